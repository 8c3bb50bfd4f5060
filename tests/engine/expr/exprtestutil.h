// Helpers shared by the expression tests: trees rendered as S-expressions,
// parsing a text in one call, and catching an engine error's message.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/expr/exprparser.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/rtl/exceptions.h"

namespace exprtest {

// (OP operand ...) with chained values as further operands; fields by name,
// constants by value ('text', 12, 1.5f, TRUE, NULL, ?).
inline std::string Render(const vdb::TFilterToken* token);

const vdb::TParseOptions kAllowAll{vdb::pmAllowAggregates, vdb::pmAllowAllFields, vdb::pmAllowExtPredicates,
                                   vdb::pmAllowParameters};

// Parses a whole text at level 1; fails the test when tokens are left over.
inline vdb::TokenPtr Parse(const std::string& text, vdb::TParseOptions options = kAllowAll);

using namespace vdb;


using namespace vdb;

namespace detail {

inline const char* OperatorName(TFilterOperator op) {
  static const char* const kNames[] = {
      "NOTDEFINED", "ISBLANK", "NOTBLANK", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT", "AND", "OR", "TUPLE",
      "FIELD", "CONST", "MINUS", "PLUS", "ADD", "SUB", "MUL", "DIV", "MOD", "REM", "SUM", "COUNT", "MIN",
      "MAX", "AVG", "CONT", "UDF", "CONTINUE", "LIKE", "IN", "LIST", "UPPER", "LOWER", "FUNC", "LISTELEM",
      "ASSIGN", "BETWEEN", "NOTBETWEEN", "NOTLIKE", "NOTIN", "SUBSTRING", "TRIMLEADING", "TRIMTRAILING",
      "TRIMBOTH", "CAST", "EXTRACTYEAR", "EXTRACTMONTH", "EXTRACTDAY"};
  return op >= 0 && op <= foEXTRACTDAY ? kNames[op] : "?";
}

inline std::string RenderOne(const TFilterToken* t) {
  if (!t) return "nil";
  switch (t->NodeClass) {
    case fnCONST: {
      if (t->IsParameter) return "?";
      if (t->IsNull && t->DataType == fldNone) return "NULL";
      char buf[64];
      switch (t->DataType) {
        case fldString:
          return "'" + t->AsString() + "'";
        case fldInteger:
          return std::to_string(t->AsInteger());
        case fldFloat:
          std::snprintf(buf, sizeof buf, "%gf", t->AsDouble());
          return buf;
        case fldBoolean:
          return t->AsBool() ? "TRUE" : "FALSE";
        case fldDate:
          return "date:" + std::to_string(t->AsInteger());
        case fldTimeStamp:
          return "timestamp";
        default:
          return "const" + std::to_string(t->DataType);
      }
    }
    case fnFIELD:
      return t->TableName.empty() ? t->FieldName : t->TableName + "." + t->FieldName;
    case fnBINARY:
    case fnCOMPARE:
      return std::string("(") + OperatorName(t->Operator) + " " + Render(t->Left) + " " + Render(t->Right) + ")";
    default: {
      std::string s = std::string("(") + OperatorName(t->Operator) + " " + Render(t->Left);
      // How many values hang on the Right chain: all for IN, two for BETWEEN
      // and SUBSTRING, one elsewhere.
      int chain = t->NodeClass == fnUNARY ? 0
                  : (t->Operator == foIN || t->Operator == foNOTIN) ? 1 << 30
                  : (t->Operator == foBETWEEN || t->Operator == foNOTBETWEEN || t->Operator == foSUBSTRING) ? 2
                  : 1;
      for (const TFilterToken* v = t->Right; v && chain-- > 0; v = v->Right)
        s += " " + (chain == 0 ? Render(v) : RenderOne(v));
      return s + ")";
    }
  }
}

}  // namespace detail
using detail::RenderOne;
using detail::OperatorName;

inline std::string Render(const TFilterToken* token) { return RenderOne(token); }

inline TokenPtr Parse(const std::string& text, TParseOptions options) {
  TExpressionParser parser;
  parser.SetExpression(text);
  parser.NextToken();
  TokenPtr tree(parser.ParseExpression1(options, "test"));
  EXPECT_EQ(parser.TokenKind(), tkEnd) << "left over in: " << text << " at '" << parser.TokenAsString() << "'";
  return tree;
}

inline std::string SqlErrorOf(const std::function<void()>& action) {
  // The whole message is the error's free-text context; the exception's own
  // text is cut to the engine's message length.
  const bool started = !IsVDBInitialized();
  if (started) InitializeVDB();
  std::string result = "<no error>";
  try {
    action();
  } catch (const EVDBEngineError& e) {
    result = e.Errors(0).ErrorCode() == erSQL ? GetCurrentFileSession()->FreeTextContext
                                              : "code " + std::to_string(e.Errors(0).ErrorCode());
  }
  if (started) ExitVDB();
  return result;
}



// The free text of the SQL error that `action` raises, or "<no error>".
inline std::string SqlErrorOf(const std::function<void()>& action);

}  // namespace exprtest
