// Evaluation of a verified expression tree for one record. Field values come
// from the caller's callback, so the evaluator knows nothing of record
// layouts. Every type pair that verification admits has a defined result;
// there are no exceptions on this path.
//
// NULL: = and <> treat NULL as a value (NULL = NULL holds, x <> NULL holds
// for every non-NULL x); an ordering comparison, BETWEEN, LIKE or IN with a
// NULL operand is false (their negations true); arithmetic on a NULL number,
// date or time is NULL; concatenation treats a NULL string as empty; a
// division by zero is NULL.
#pragma once

#include <functional>

#include "engine/expr/exprtoken.h"

namespace vdb {

// Fills valueToken's Value and IsNull from the record for the field it names
// (FieldNumber). The answer is not used.
using TFieldValueCallback =
    std::function<bool(void* clientData, const Byte* recordBuffer, TFilterToken* valueToken)>;

// Evaluates the tree at token into result, a value token with no children.
// languageId and sortId choose the string comparison and case mapping.
void EvaluateExpressionToken(const TFilterToken* token, const Byte* recordBuffer, void* clientData,
                             const TFieldValueCallback& fieldCallback, TFilterToken* result, Word languageId,
                             Word sortId);

// The workers; each writes result's Value (and IsNull where a result is NULL).
void EvaluateUnary(TFilterOperator op, const TFilterToken& operand, TFilterToken& result);
void EvaluateBinary(TFilterOperator op, const TFilterToken& left, const TFilterToken& right, TFilterToken& result,
                    Word languageId, Word sortId);
void EvaluateCompare(TFilterOperator op, Byte partialLength, bool caseInsensitive, const TFilterToken& left,
                     const TFilterToken& right, TFilterToken& result, Word languageId, Word sortId);

}  // namespace vdb
