// Type checking of expression trees: which operand types each operator takes
// and what it yields, the verification pass that resolves columns, converts
// date and time literals and types every node, the conversion of constants
// between numeric and date types, and the rating of a condition against a
// table's indexes.
#pragma once

#include <functional>
#include <string>

#include "engine/expr/exprtoken.h"

namespace vdb {

// Resolves token->FieldName (and TableName) to a column: fills FieldNumber,
// DataType, SubType, Size and Decimals and answers true, or answers false
// when no column has that name.
using TFieldLookupCallback = std::function<bool(void* clientData, TFilterToken* token)>;

bool CheckUnaryTypes(TFilterOperator op, Byte type);
Byte GetUnaryResultDataType(TFilterOperator op, Byte type);
Byte GetUnaryResultSubType(TFilterOperator op, Byte subType);
bool CheckBinaryTypes(TFilterOperator op, Byte left, Byte right);
Byte GetBinaryResultDataType(TFilterOperator op, Byte left, Byte right);
Byte GetBinaryResultSubType(TFilterOperator op, Byte leftType, Byte leftSubType, Byte rightSubType,
                            Byte rightType);

// Width in bytes of a value of a fixed-width type (0 for strings and others).
Byte FixedTypeSize(Byte type);

// Verifies and completes a tree in place; every failure raises errorCode
// with its message and the context name. Nodes already completed keep their
// types.
void VerifyExpressionToken(Word errorCode, const std::string& context, TFilterToken* token, void* clientData,
                           const TFieldLookupCallback& lookup);

// A new node `x = TRUE` owning x.
TFilterToken* TransformBooleanExpression(TFilterToken* x);

// Converts the value at fromValue (of from's DataType) into toValue in to's
// DataType and Decimals; pairs without a rule leave toValue as it was.
void ConvertConstant(const TFilterToken& from, const Byte* fromValue, const TFilterToken& to, Byte* toValue);

}  // namespace vdb
