// Expression trees: the one record that is a parsed node, a constant and an
// evaluated value at once, the enumerations that classify it, and the tree
// operations every user of expressions shares (copy, free, field search).
//
// Node shapes (Left / Right):
//   NOT x, -x, +x                      fnUNARY          x / nil
//   x op y (compare, AND, OR, + - * /) fnBINARY         x / y
//   x IS [NOT] NULL                    fnBINARY EQ/NE   x / NULL constant
//   x [NOT] LIKE p                     fnEXTBINARY      x / p
//   x [NOT] IN (e1, e2, ...)           fnEXTBINARY      x / e1, e1->Right = e2 ...
//   x [NOT] BETWEEN a AND b            fnEXTBINARY      x / a, a->Right = b
//   UPPER(x), LOWER(x)                 fnFUNC           x / nil
//   SUBSTRING(x FROM n [FOR m])        fnFUNC           x / n, n->Right = m
//   TRIM(LEADING|TRAILING|BOTH c FROM x) fnFUNC         x / c
//   EXTRACT(YEAR|MONTH|DAY FROM x)     fnFUNC           x / nil
//   SUM/COUNT/MIN/MAX/AVG(x)           fnFUNC           x / nil
// Values chained through Right (IN values, BETWEEN bounds, the SUBSTRING FROM
// operand) never have a Right operand of their own; type checking makes sure
// of it by demanding constants there.
//
// A tree owns its nodes through Left and Right. Value tokens made by
// evaluation have no children and belong to whoever supplied them.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/rtl/types.h"

namespace vdb {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "expression values are stored little-endian");

// Values 0 to 11 equal the framework's filter-buffer node classes.
enum TFilterNodeClass : Integer {
  fnNULL = 0,
  fnUNARY = 1,
  fnBINARY = 2,
  fnCOMPARE = 3,
  fnFIELD = 4,
  fnCONST = 5,
  fnTUPLE = 6,
  fnCONTINUE = 7,
  fnUDF = 8,
  fnLIST = 9,
  fnFUNC = 10,
  fnLISTELEM = 11,
  fnEXTBINARY = 12,
};

enum TFilterOperator : Integer {
  foNOTDEFINED = 0,
  foISBLANK,
  foNOTBLANK,
  foEQ,
  foNE,
  foGT,
  foLT,
  foGE,
  foLE,
  foNOT,
  foAND,  // 10
  foOR,
  foTUPLE,
  foFIELD,
  foCONST,
  foMINUS,
  foPLUS,
  foADD,
  foSUB,
  foMUL,
  foDIV,  // 20
  foMOD,
  foREM,
  foSUM,
  foCOUNT,
  foMIN,
  foMAX,
  foAVG,
  foCONT,
  foUDF,
  foCONTINUE,  // 30
  foLIKE,
  foIN,
  foLIST,
  foUPPER,
  foLOWER,
  foFUNC,
  foLISTELEM,
  foASSIGN,
  foBETWEEN,
  foNOTBETWEEN,  // 40
  foNOTLIKE,
  foNOTIN,
  foSUBSTRING,
  foTRIMLEADING,
  foTRIMTRAILING,
  foTRIMBOTH,
  foCAST,
  foEXTRACTYEAR,
  foEXTRACTMONTH,
  foEXTRACTDAY,  // 50
};

enum TOptimizeLevel : Byte { olFull = 0, olPartial = 1, olNone = 2 };

enum TParseModifiers : Byte {
  pmAllowAggregates = 0,
  pmAllowAllFields = 1,
  pmAllowExtPredicates = 2,
  pmAllowParameters = 3,
};

// A set of TParseModifiers, bit n standing for value n.
struct TParseOptions {
  Byte bits = 0;

  constexpr TParseOptions() = default;
  constexpr TParseOptions(std::initializer_list<TParseModifiers> mods) {
    for (TParseModifiers m : mods) bits |= Byte(1u << m);
  }
  constexpr bool Contains(TParseModifiers m) const { return bits & (1u << m); }
};

enum TDataLinkType : Byte {
  ltNone = 0,
  ltInner = 1,
  ltLeftOuter = 2,
  ltRightOuter = 3,
  ltFullOuter = 4,
};

// Engine field type codes as stored in the data file's field definitions.
enum : Byte {
  fldNone = 0,
  fldString = 1,
  fldDate = 2,
  fldBlob = 3,
  fldBoolean = 4,
  fldSmallInt = 5,
  fldInteger = 6,
  fldFloat = 7,
  fldBCD = 8,
  fldBytes = 9,
  fldTime = 10,
  fldTimeStamp = 11,
  fldWord = 12,
};

// Subtype of a money value.
constexpr Byte fldstMoney = 21;

constexpr int kValueBufferSize = 255;
// Longest string a value can hold: the buffer less its terminator.
constexpr int kMaxValueString = kValueBufferSize - 1;
// The word written for a true boolean value.
constexpr Word kTrueWord = 0xFFFF;
constexpr double kMSecsPerDay = 86400000.0;

// A token's value bytes: a plain buffer that stands for its first byte
// wherever a pointer is wanted, copied with its token as one block (a bare
// array member is copied byte by byte, and trees are copied per statement).
struct TTokenValue {
  Byte Bytes[kValueBufferSize] = {};
  operator Byte*() { return Bytes; }
  operator const Byte*() const { return Bytes; }
};
static_assert(sizeof(TTokenValue) == kValueBufferSize);

struct TFilterToken {
  std::string Text;  // as written; operator texts of two tokens are joined by a blank
  TFilterNodeClass NodeClass = fnNULL;
  TFilterOperator Operator = foNOTDEFINED;
  TOptimizeLevel OptimizeLevel = olFull;
  TDataLinkType JoinType = ltNone;  // the join a comparison of a SQL condition stands for
  std::string FieldName;            // column name ("c" of "t.c"), or "*"
  Word FieldNumber = 0;
  std::string TableName;  // correlation name of a qualified column
  void* SourceTable = nullptr;
  TTokenValue Value;
  bool IsNull = false;
  bool IsParameter = false;
  Byte PartialLength = 0;  // compare nodes: leading characters compared (0 = all)
  bool CaseInsensitive = false;
  Byte DataType = fldNone;
  Byte SubType = 0;
  Byte Size = 0;  // bytes; for strings the characters plus the terminator
  Byte Decimals = 0;
  bool WasConstant = false;  // a string constant that turned out to name a column
  Byte ConstDataType = 0;
  Byte ConstSubType = 0;
  Byte ConstSize = 0;
  Byte ConstDecimals = 0;
  TFilterToken* Left = nullptr;
  TFilterToken* Right = nullptr;

  // Typed views of Value (little-endian, unaligned).
  template <typename T>
  T Get() const {
    T v;
    std::memcpy(&v, Value, sizeof v);
    return v;
  }
  template <typename T>
  void Put(T v) {
    std::memcpy(Value, &v, sizeof v);
  }
  Word AsWord() const { return Get<Word>(); }
  SmallInt AsSmallInt() const { return Get<SmallInt>(); }
  Integer AsInteger() const { return Get<Integer>(); }
  double AsDouble() const { return Get<double>(); }
  Int64 AsInt64() const { return Get<Int64>(); }
  bool AsBool() const { return AsWord() != 0; }
  void PutBool(bool b) { Put<Word>(b ? kTrueWord : 0); }
  // The zero-terminated text in Value (never reads past the buffer).
  std::string AsString() const;
  // Stores a text cut to the buffer, zero-terminated; clears the rest.
  void PutString(const std::string& s);
};

// Frees a whole tree; nil does nothing. Children first, Left before Right.
void FreeExpressionTokens(TFilterToken* token);

struct TokenDeleter {
  void operator()(TFilterToken* t) const { FreeExpressionTokens(t); }
};
// Owns a tree until it is handed on with release().
using TokenPtr = std::unique_ptr<TFilterToken, TokenDeleter>;

// A zero-filled node.
TokenPtr NewFilterToken();

// Deep copy of a tree, value chains included; nil gives nil.
TFilterToken* CopyExpressionTokens(const TFilterToken* token);

// The first field node of a tree, or nil. Compare nodes are not searched.
TFilterToken* GetFieldToken(TFilterToken* token);

// UPPER applied directly to a field.
bool IsUpperField(const TFilterToken* token);

// foSUM .. foCOUNT for the aggregate's name in any case, else foNOTDEFINED.
TFilterOperator GetOperatorForAggregate(const std::string& name);

}  // namespace vdb
