// Helpers shared by the expression tests: trees rendered as S-expressions,
// parsing a text in one call, and catching an engine error's message.
#pragma once

#include <strings.h>

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/expr/expreval.h"
#include "engine/expr/exprparser.h"
#include "engine/expr/exprverify.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"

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
  // Literals are read under the settings the statement parser installs for
  // a table without a language; the user's own may differ.
  TFormatSettingsScope settings(UsEnglishFormatSettings());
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
    result = e.Errors(0).ErrorCode() == erSQL ? e.Errors(0).FreeTextContext()
                                              : "code " + std::to_string(e.Errors(0).ErrorCode());
  }
  if (started) ExitVDB();
  return result;
}



// The free text of the SQL error that `action` raises, or "<no error>".
inline std::string SqlErrorOf(const std::function<void()>& action);


// ---- A small table for verification and evaluation ----

struct TestColumn {
  const char* name;
  Byte type;
  Byte size;
  Byte decimals;
  Byte subtype;
};

// The N columns hold NULL in the test row.
inline const std::vector<TestColumn>& TestColumns() {
  static const std::vector<TestColumn> columns = {
      {"Name", fldString, 31, 0, 0},    {"City", fldString, 21, 0, 0},   {"Smith", fldString, 11, 0, 0},
      {"Long", fldString, 201, 0, 0},   {"Qty", fldInteger, 4, 0, 0},    {"Small", fldSmallInt, 2, 0, 0},
      {"W", fldWord, 2, 0, 0},          {"Price", fldFloat, 8, 0, 0},    {"Amount", fldBCD, 8, 2, fldstMoney},
      {"Rate", fldBCD, 8, 4, 0},        {"BirthDate", fldDate, 4, 0, 0}, {"T", fldTime, 4, 0, 0},
      {"Stamp", fldTimeStamp, 8, 0, 0}, {"Paid", fldBoolean, 2, 0, 0},   {"Notes", fldBlob, 10, 0, 0},
      {"Raw", fldBytes, 8, 0, 0},       {"NQty", fldInteger, 4, 0, 0},   {"NName", fldString, 31, 0, 0},
      {"NDate", fldDate, 4, 0, 0},      {"NPrice", fldFloat, 8, 0, 0},   {"NPaid", fldBoolean, 2, 0, 0},
      {"NStamp", fldTimeStamp, 8, 0, 0}, {"Day2", fldDate, 4, 0, 0},     {"Empty", fldString, 31, 0, 0},
  };
  return columns;
}

inline bool TestLookup(void*, TFilterToken* t) {
  if (!t->TableName.empty() && strcasecmp(t->TableName.c_str(), "t") != 0) return false;
  const auto& columns = TestColumns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const TestColumn& c = columns[i];
    if (strcasecmp(c.name, t->FieldName.c_str()) != 0) continue;
    t->FieldNumber = Word(i + 1);
    t->DataType = c.type;
    t->Size = c.size;
    t->Decimals = c.decimals;
    t->SubType = c.subtype;
    return true;
  }
  return false;
}

inline TokenPtr Verified(const std::string& text) {
  TFormatSettingsScope settings(UsEnglishFormatSettings());
  TokenPtr t = Parse(text);
  VerifyExpressionToken(erSQLCode, "test", t.get(), nullptr, TestLookup);
  return t;
}

// One record: a value per field number; a missing field is NULL with a
// zeroed buffer.
struct TestRow {
  std::map<int, TFilterToken> values;

  template <typename T>
  TestRow& Set(const char* name, T v) {
    TFilterToken t;
    t.Put(v);
    values[Number(name)] = t;
    return *this;
  }
  TestRow& SetString(const char* name, const std::string& s) {
    TFilterToken t;
    t.PutString(s);
    t.IsNull = s.empty();
    values[Number(name)] = t;
    return *this;
  }
  static int Number(const char* name) {
    TFilterToken probe;
    probe.FieldName = name;
    EXPECT_TRUE(TestLookup(nullptr, &probe)) << name;
    return probe.FieldNumber;
  }
  void Fill(TFilterToken* t) const {
    auto it = values.find(t->FieldNumber);
    std::memset(t->Value, 0, sizeof t->Value);
    t->IsNull = it == values.end();
    if (it != values.end()) {
      std::memcpy(t->Value, it->second.Value, sizeof t->Value);
      t->IsNull = it->second.IsNull;
    }
  }
};

// Day numbers of a few dates (1 January of year 1 is day 1).
constexpr Integer kDay1999_12_31 = 730119;
constexpr Integer kDay2000_03_15 = 730194;

inline const TestRow& DefaultRow() {
  static const TestRow row = [] {
    TestRow r;
    r.SetString("Name", "Smith").SetString("City", "Paris").SetString("Smith", "x");
    r.SetString("Long", std::string(200, 'L'));
    r.Set("Qty", Integer(7)).Set("Small", SmallInt(-3)).Set("W", Word(65535)).Set("Price", 2.5);
    r.Set("Amount", Int64(12342)).Set("Rate", Int64(50004));  // 12.34 and 0.5
    r.Set("BirthDate", kDay1999_12_31).Set("T", Integer(13 * 3600000 + 30 * 60000));
    r.Set("Stamp", kDay2000_03_15 * kMSecsPerDay + 23 * 3600000.0 + 59 * 60000.0);
    r.Set("Paid", Word(1)).Set("Day2", Integer(kDay1999_12_31 + 45));
    r.SetString("Empty", "");
    return r;
  }();
  return row;
}

inline TFilterToken Evaluate(const TFilterToken* tree, const TestRow& row = DefaultRow(), int* calls = nullptr) {
  TFilterToken result;
  EvaluateExpressionToken(
      tree, nullptr, nullptr,
      [&](void*, const Byte*, TFilterToken* t) {
        if (calls) ++*calls;
        row.Fill(t);
        return true;
      },
      &result, 0, 0);
  return result;
}

// A value as text: NULL, 'text', 12, 2.5f, TRUE, bcd:12.3400, date:N, time:N, ts:N.
inline std::string ValueText(const TFilterToken& v) {
  if (v.IsNull) return "NULL";
  char buf[64];
  switch (v.DataType) {
    case fldString:
      return "'" + v.AsString() + "'";
    case fldSmallInt:
      return std::to_string(v.AsSmallInt());
    case fldWord:
      return std::to_string(v.AsWord());
    case fldInteger:
      return std::to_string(v.AsInteger());
    case fldFloat:
      std::snprintf(buf, sizeof buf, "%.10gf", v.AsDouble());
      return buf;
    case fldBoolean:
      return v.AsBool() ? "TRUE" : "FALSE";
    case fldBCD: {
      Int64 comp = v.AsInt64();
      std::snprintf(buf, sizeof buf, "bcd:%lld/%d", (long long)(comp / 10), int((comp < 0 ? -comp : comp) % 10));
      return buf;
    }
    case fldDate:
      return "date:" + std::to_string(v.AsInteger());
    case fldTime:
      return "time:" + std::to_string(v.AsInteger());
    case fldTimeStamp:
      std::snprintf(buf, sizeof buf, "ts:%.0f", v.AsDouble());
      return buf;
    default:
      return "type" + std::to_string(v.DataType);
  }
}

inline std::string EvaluateText(const std::string& text, const TestRow& row = DefaultRow()) {
  TokenPtr t = Verified(text);
  return ValueText(Evaluate(t.get(), row));
}

}  // namespace exprtest
