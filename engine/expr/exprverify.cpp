/*
 * Types an expression tree in place, from the leaves up. VerifyExpressionToken runs a Verifier,
 * whose Verify picks a method by node class; that method verifies the operands, tests their types
 * against the operator and stores the type of the result in the node. Columns get their type from
 * the caller's lookup, which is also tried for quoted strings, since these may name a column;
 * where text is wanted, the constant is put back. The type rules at the top keep no state, and
 * ConvertConstant stands apart from the pass.
 */
#include "engine/expr/exprverify.h"

#include <algorithm>
#include <cmath>

#include "engine/expr/exprruntime.h"

namespace vdb {

namespace {

bool IsNumeric(Byte t) {
  return t == fldSmallInt || t == fldInteger || t == fldFloat || t == fldBCD || t == fldWord;
}
bool IsIntegerType(Byte t) { return t == fldSmallInt || t == fldInteger || t == fldWord; }
bool IsDateTimeType(Byte t) { return t == fldDate || t == fldTime || t == fldTimeStamp; }
// Holds only while foEQ to foLE form one unbroken run in the enum.
bool IsComparison(TFilterOperator op) { return op >= foEQ && op <= foLE; }

}  // namespace

Byte FixedTypeSize(Byte type) {
  switch (type) {
    case fldBoolean:
    case fldSmallInt:
    case fldWord:
      return 2;
    case fldDate:
    case fldInteger:
    case fldTime:
      return 4;
    case fldFloat:
    case fldBCD:
    case fldTimeStamp:
      return 8;
    default:
      return 0;
  }
}

bool CheckUnaryTypes(TFilterOperator op, Byte t) {
  switch (op) {
    case foISBLANK:
    case foNOTBLANK:
    case foNOT:
      return t == fldBoolean;
    // fldWord is absent here though foPLUS takes it: the result keeps the operand's type, and an
    // unsigned type cannot hold a negative value.
    case foMINUS:
      return t == fldDate || t == fldSmallInt || t == fldInteger || t == fldFloat || t == fldBCD ||
             t == fldTime || t == fldTimeStamp;
    case foPLUS:
      return t == fldDate || IsNumeric(t) || t == fldTime || t == fldTimeStamp;
    default:
      return false;
  }
}

Byte GetUnaryResultDataType(TFilterOperator op, Byte t) {
  switch (op) {
    case foISBLANK:
    case foNOTBLANK:
    case foNOT:
      return fldBoolean;
    case foMINUS:
    case foPLUS:
      return t;
    default:
      return fldNone;
  }
}

Byte GetUnaryResultSubType(TFilterOperator op, Byte subType) {
  return op == foMINUS || op == foPLUS ? subType : 0;
}

// Operand order matters: 5 + date passes but 5 - date does not, and timestamp - date passes while
// date - timestamp does not. Equality also takes fldNone on the right; the ordering operators
// refuse it, and fldNone on the left is refused throughout.
bool CheckBinaryTypes(TFilterOperator op, Byte l, Byte r) {
  switch (op) {
    case foEQ:
    case foNE:
      if (l == fldString) return r == fldNone || r == fldString;
      if (l == fldDate || l == fldTimeStamp) return r == fldNone || r == fldDate || r == fldTimeStamp;
      if (l == fldBoolean) return r == fldNone || r == fldBoolean;
      if (IsNumeric(l)) return r == fldNone || IsNumeric(r);
      if (l == fldTime) return r == fldNone || r == fldTime;
      return false;
    case foGT:
    case foLT:
    case foGE:
    case foLE:
      if (l == fldString) return r == fldString;
      if (l == fldDate || l == fldTimeStamp) return r == fldDate || r == fldTimeStamp;
      if (IsNumeric(l)) return IsNumeric(r);
      if (l == fldTime) return r == fldTime;
      return false;
    case foAND:
    case foOR:
      return l == fldBoolean && r == fldBoolean;
    case foADD:
      if (l == fldString) return r == fldString;
      if (IsDateTimeType(l)) return IsIntegerType(r);
      if (IsIntegerType(l)) return r == fldDate || IsNumeric(r) || r == fldTime || r == fldTimeStamp;
      if (l == fldFloat || l == fldBCD) return IsNumeric(r);
      return false;
    case foSUB:
      if (l == fldDate) return r == fldDate || IsIntegerType(r);
      if (l == fldTime) return r == fldTime || IsIntegerType(r);
      if (l == fldTimeStamp) return r == fldDate || r == fldTime || r == fldTimeStamp || IsIntegerType(r);
      if (IsNumeric(l)) return IsNumeric(r);
      return false;
    case foMUL:
    case foDIV:
      return IsNumeric(l) && IsNumeric(r);
    default:
      return false;
  }
}

Byte GetBinaryResultDataType(TFilterOperator op, Byte l, Byte r) {
  if (IsComparison(op) || op == foAND || op == foOR) return fldBoolean;
  if (op != foADD && op != foSUB && op != foMUL && op != foDIV) return fldNone;
  if (l == fldFloat && IsNumeric(r)) return fldFloat;
  if (l == fldBCD) {
    if (r == fldFloat) return fldFloat;
    if (IsIntegerType(r) || r == fldBCD) return fldBCD;
    return fldNone;
  }
  switch (op) {
    case foADD:
      if (l == fldString && r == fldString) return fldString;
      if (IsDateTimeType(l) && IsIntegerType(r)) return l;
      if (IsIntegerType(l)) {
        if (IsIntegerType(r)) return fldInteger;
        if (r == fldDate || r == fldFloat || r == fldBCD || r == fldTime || r == fldTimeStamp) return r;
      }
      return fldNone;
    case foSUB:
      if (l == fldDate) return r == fldDate ? fldInteger : IsIntegerType(r) ? fldDate : fldNone;
      if (l == fldTime) return r == fldTime ? fldInteger : IsIntegerType(r) ? fldTime : fldNone;
      if (l == fldTimeStamp) {
        if (r == fldDate || r == fldTime) return fldInteger;
        if (IsIntegerType(r)) return fldTimeStamp;
        if (r == fldTimeStamp) return fldFloat;
        return fldNone;
      }
      if (IsIntegerType(l)) {
        // A 16-bit unsigned left operand keeps its type.
        if (IsIntegerType(r)) return l == fldWord ? fldWord : fldInteger;
        if (r == fldFloat || r == fldBCD) return r;
      }
      return fldNone;
    case foMUL:
      if (IsIntegerType(l)) {
        if (IsIntegerType(r)) return fldInteger;
        if (r == fldFloat || r == fldBCD) return r;
      }
      return fldNone;
    default:  // foDIV
      if (IsIntegerType(l)) {
        if (IsIntegerType(r) || r == fldFloat) return fldFloat;
        if (r == fldBCD) return fldBCD;
      }
      return fldNone;
  }
}

// Money carries through sums and products from either side: price * 2 and 2 * price are both
// money. For foSUB and foDIV only a money left operand counts, so price / 2 is money and 100 -
// price has subtype 0.
Byte GetBinaryResultSubType(TFilterOperator op, Byte leftType, Byte leftSubType, Byte rightSubType,
                            Byte rightType) {
  (void)leftType;
  bool first = leftSubType == fldstMoney && IsNumeric(rightType);
  bool second = leftSubType == 0 && rightSubType == fldstMoney;
  switch (op) {
    case foADD:
    case foMUL:
      return first || second ? fldstMoney : 0;
    case foSUB:
    case foDIV:
      return first ? fldstMoney : 0;
    default:
      return 0;
  }
}

// Takes over x, so the caller must store the result where x was linked, as VerifyCondition does.
// The new nodes are typed here because Verify does not visit them in the same pass. x is linked
// last, so an exception before that leaves it with the caller.
TFilterToken* TransformBooleanExpression(TFilterToken* x) {
  TokenPtr eq = NewFilterToken();
  eq->NodeClass = fnBINARY;
  eq->Operator = foEQ;
  eq->Text = "=";
  eq->DataType = fldBoolean;
  eq->Size = 2;
  TokenPtr t = NewFilterToken();
  t->NodeClass = fnCONST;
  t->Text = "True";
  t->DataType = fldBoolean;
  t->Size = 2;
  t->PutBool(true);
  eq->Right = t.release();
  eq->Left = x;
  return eq.release();
}

namespace {

// Truncates toward zero, saturating where the value cannot be held.
Int64 TruncToInt64(double v) {
  // NaN becomes 0. The limits lie just inside the 64-bit range of about 9.223e18, because
  // converting a double outside that range is undefined in C++. So -3.9 gives -3 and 1e19 gives
  // INT64_MAX.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return Int64(v);
}

}  // namespace

// Picks a rule by target type, then by source type. Equal types have no rule outside the 16-bit
// group, so fldInteger to fldInteger copies nothing. The values are moved with memcpy and need no
// alignment. For a BCD target, to.Decimals must be set beforehand.
void ConvertConstant(const TFilterToken& from, const Byte* fv, const TFilterToken& to, Byte* tv) {
  auto get16s = [&] { SmallInt v; std::memcpy(&v, fv, 2); return Int64(v); };
  auto get16u = [&] { Word v; std::memcpy(&v, fv, 2); return Int64(v); };
  auto get32 = [&] { Integer v; std::memcpy(&v, fv, 4); return Int64(v); };
  auto getd = [&] { double v; std::memcpy(&v, fv, 8); return v; };
  auto get64 = [&] { Int64 v; std::memcpy(&v, fv, 8); return v; };
  auto put16 = [&](Int64 v) { Word w = Word(v); std::memcpy(tv, &w, 2); };
  auto put32 = [&](Int64 v) { Integer i = Integer(std::uint32_t(v)); std::memcpy(tv, &i, 4); };
  auto putd = [&](double v) { std::memcpy(tv, &v, 8); };
  auto put64 = [&](Int64 v) { std::memcpy(tv, &v, 8); };
  // The whole units of a BCD value, truncated.
  auto bcdUnits = [&] { return exprrt::CompToCurr(get64()) / 10000; };

  const Byte f = from.DataType;
  switch (to.DataType) {
    case fldDate:
      if (f == fldTimeStamp) put32(TruncToInt64(getd() / kMSecsPerDay));
      break;
    case fldSmallInt:
    case fldWord:
      if (f == fldSmallInt || f == fldWord) put16(get16u());
      else if (f == fldInteger) put16(get32());
      else if (f == fldFloat) put16(TruncToInt64(getd()));
      else if (f == fldBCD) put16(bcdUnits());
      break;
    case fldInteger:
      // Widening has to respect the sign, hence two readers: the bytes of -1 give -1 from
      // fldSmallInt but 65535 from fldWord.
      if (f == fldSmallInt) put32(get16s());
      else if (f == fldWord) put32(get16u());
      else if (f == fldFloat) put32(TruncToInt64(getd()));
      else if (f == fldBCD) put32(bcdUnits());
      break;
    case fldFloat:
      if (f == fldSmallInt) putd(double(get16s()));
      else if (f == fldWord) putd(double(get16u()));
      else if (f == fldInteger) putd(double(get32()));
      else if (f == fldBCD) putd(exprrt::CompToFloat(get64()));
      break;
    case fldBCD:
      if (f == fldSmallInt) put64(exprrt::CurrToComp(get16s() * 10000, to.Decimals));
      else if (f == fldWord) put64(exprrt::CurrToComp(get16u() * 10000, to.Decimals));
      else if (f == fldInteger) put64(exprrt::CurrToComp(get32() * 10000, to.Decimals));
      else if (f == fldFloat) put64(exprrt::FloatToComp(getd(), to.Decimals));
      break;
    case fldTimeStamp:
      if (f == fldDate) putd(double(get32()) * kMSecsPerDay);
      break;
    default:
      break;
  }
}

namespace {

const char* KindName(const TFilterToken* t) {
  switch (t->NodeClass) {
    case fnFIELD:
      return "column";
    case fnCONST:
      return "constant";
    case fnFUNC:
      return "function";
    default:
      return "expression";
  }
}

const char* ExtOperatorName(TFilterOperator op) {
  switch (op) {
    case foLIKE:
      return "LIKE";
    case foNOTLIKE:
      return "NOT LIKE";
    case foIN:
      return "IN";
    case foNOTIN:
      return "NOT IN";
    case foBETWEEN:
      return "BETWEEN";
    default:
      return "NOT BETWEEN";
  }
}

const char* AggregateName(TFilterOperator op) {
  switch (op) {
    case foSUM:
      return "SUM";
    case foMIN:
      return "MIN";
    case foMAX:
      return "MAX";
    default:
      return "AVG";
  }
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Keeps references to the context text and the lookup, so it must not outlive them;
// VerifyExpressionToken creates it as a temporary for a single call.
class Verifier {
 public:
  Verifier(Word code, const std::string& context, void* clientData, const TFieldLookupCallback& lookup)
      : code_(code), context_(context), client_(clientData), lookup_(lookup) {}

  void Verify(TFilterToken* t);

 private:
  // Ends the pass at the first error. Callers go on as if the tested condition held, so this must
  // never return.
  [[noreturn]] void Fail(const std::string& message) const {
    exprrt::RaiseExprError(code_, message + " in " + context_);
  }
  // Without a callback no name is found: quoted strings stay text and a plain column raises the
  // invalid column error.
  bool Lookup(TFilterToken* t) const { return lookup_ && lookup_(client_, t); }
  void ResolveStringConstant(TFilterToken* t);
  static void RestoreConstant(TFilterToken* t);
  // Verifies *slot and, when it is a boolean column, replaces it by slot = TRUE.
  void VerifyCondition(TFilterToken*& slot);
  void ConvertDateLiteral(TFilterToken* literal, const TFilterToken* typed);
  void VerifyUnary(TFilterToken* t);
  void VerifyBinary(TFilterToken* t);
  void VerifyField(TFilterToken* t);
  void VerifyFunction(TFilterToken* t);
  void VerifyExtBinary(TFilterToken* t);
  // An IN value or BETWEEN bound: a constant, or a sign applied to one.
  void VerifyListValue(TFilterToken* left, TFilterToken* value, const char* op);

  Word code_;
  const std::string& context_;
  void* client_;
  const TFieldLookupCallback& lookup_;
};

// Tries a quoted string as a column name. The type data is saved before the lookup because a hit
// overwrites those fields, and RestoreConstant needs them. A miss clears FieldName and the node
// stays a constant. An empty string is not looked up.
void Verifier::ResolveStringConstant(TFilterToken* t) {
  t->FieldName = t->AsString();
  if (t->FieldName.empty()) return;
  t->ConstDataType = t->DataType;
  t->ConstSubType = t->SubType;
  t->ConstSize = t->Size;
  t->ConstDecimals = t->Decimals;
  if (Lookup(t)) {
    t->NodeClass = fnFIELD;
    t->WasConstant = true;
  } else {
    t->FieldName.clear();
  }
}

// Undoes a hit of ResolveStringConstant and leaves other nodes alone, so callers need no test of
// their own. Value is not restored, which relies on the lookup leaving it untouched.
void Verifier::RestoreConstant(TFilterToken* t) {
  if (!(t->NodeClass == fnFIELD && t->WasConstant)) return;
  t->NodeClass = fnCONST;
  t->WasConstant = false;
  t->FieldName.clear();
  t->FieldNumber = 0;
  t->DataType = t->ConstDataType;
  t->SubType = t->ConstSubType;
  t->Size = t->ConstSize;
  t->Decimals = t->ConstDecimals;
}

// Takes the link by reference so that the parent ends up pointing at the new node. Verify runs
// first, since a column's type is unknown until the lookup and a quoted string may only then
// become a column. A boolean function is wrapped too.
void Verifier::VerifyCondition(TFilterToken*& slot) {
  Verify(slot);
  if ((slot->NodeClass == fnFIELD || slot->NodeClass == fnFUNC) && slot->DataType == fldBoolean)
    slot = TransformBooleanExpression(slot);
}

void Verifier::ConvertDateLiteral(TFilterToken* literal, const TFilterToken* typed) {
  Byte out[8] = {};
  bool ok = false;
  // A parser exception ends in the same error as a plain refusal, with code_ and the context name.
  try {
    ok = exprrt::ConvertStringToDateTime(literal->AsString(), typed->DataType, out);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) Fail("Date, time, or timestamp expression expected, instead found " + Quoted(literal->Text));
  // The text has been read by now. It may be longer than the 4 or 8 bytes that replace it, so the
  // whole buffer is cleared first.
  std::memset(literal->Value, 0, sizeof literal->Value);
  std::memcpy(literal->Value, out, FixedTypeSize(typed->DataType));
  literal->DataType = typed->DataType;
  literal->Size = typed->Size ? typed->Size : FixedTypeSize(typed->DataType);
  literal->Decimals = typed->Decimals;
  literal->IsNull = false;
}

// Dispatches by node class and recurses through the methods below. A string parameter is not
// looked up, so a value that happens to equal a column name stays text. Classes without a branch
// are neither entered nor typed.
void Verifier::Verify(TFilterToken* t) {
  switch (t->NodeClass) {
    case fnCONST:
      if (t->DataType == fldString && !t->IsParameter) ResolveStringConstant(t);
      return;
    case fnUNARY:
      VerifyUnary(t);
      return;
    case fnBINARY:
      VerifyBinary(t);
      return;
    case fnFIELD:
      VerifyField(t);
      return;
    case fnFUNC:
      VerifyFunction(t);
      return;
    case fnEXTBINARY:
      VerifyExtBinary(t);
      return;
    default:
      return;
  }
}

void Verifier::VerifyUnary(TFilterToken* t) {
  VerifyCondition(t->Left);
  TFilterToken* x = t->Left;
  if (!CheckUnaryTypes(t->Operator, x->DataType))
    Fail("Type mismatch between " + Quoted(t->Text) + " operator and " + Quoted(x->Text));
  t->DataType = GetUnaryResultDataType(t->Operator, x->DataType);
  t->SubType = GetUnaryResultSubType(t->Operator, x->SubType);
  t->Size = x->Size;
  t->Decimals = x->Decimals;
  if (t->DataType == fldBoolean) t->Size = 2;
}

// The order of steps matters: operands first, then strings taken for columns are put back, then
// date text is converted, and only then are the types checked and the result typed.
void Verifier::VerifyBinary(TFilterToken* t) {
  // AND and OR need conditions, so a bare boolean column Active becomes Active = TRUE. Other
  // operators take the column itself; wrapping there would turn Active = TRUE into (Active = TRUE)
  // = TRUE.
  if (t->Operator == foAND || t->Operator == foOR) {
    VerifyCondition(t->Left);
    VerifyCondition(t->Right);
  } else {
    Verify(t->Left);
    Verify(t->Right);
  }
  // Fetched only now, because VerifyCondition may have put new nodes into both links.
  TFilterToken* l = t->Left;
  TFilterToken* r = t->Right;
  if (l->NodeClass == fnFIELD && r->NodeClass == fnFIELD) {
    // 'A' = 'B' where both name columns: column A against the text B.
    if (r->WasConstant)
      RestoreConstant(r);
    else if (l->WasConstant)
      RestoreConstant(l);
  }
  // Runs after the restore above, so text that also names a column can still become a date when
  // the other side is a date, time or timestamp.
  if (l->NodeClass == fnCONST || r->NodeClass == fnCONST) {
    if (IsDateTimeType(l->DataType) && r->DataType == fldString && r->NodeClass == fnCONST)
      ConvertDateLiteral(r, l);
    else if (IsDateTimeType(r->DataType) && l->DataType == fldString && l->NodeClass == fnCONST)
      ConvertDateLiteral(l, r);
  }
  if (!CheckBinaryTypes(t->Operator, l->DataType, r->DataType))
    Fail("Type mismatch between " + std::string(KindName(l)) + " " + Quoted(l->Text) + " and " + KindName(r) +
         " " + Quoted(r->Text));
  t->SubType = GetBinaryResultSubType(t->Operator, l->DataType, l->SubType, r->SubType, r->DataType);
  if (t->Operator == foADD && l->DataType == fldString && r->DataType == fldString) {
    // A concatenation holds at most what a value holds.
    t->DataType = fldString;
    // Size counts the terminator, hence the - 1: two five-character strings have Size 6 each and
    // give 6 + 6 - 1 = 11.
    t->Size = Byte(std::min(int(l->Size) + int(r->Size) - 1, kValueBufferSize));
    t->Decimals = 0;
    return;
  }
  t->DataType = GetBinaryResultDataType(t->Operator, l->DataType, r->DataType);
  // A result has the width of its own type: 7 / 2 is a double even though
  // both operands are four bytes wide.
  t->Size = FixedTypeSize(t->DataType);
  if (t->Size == 0) t->Size = std::max(l->Size, r->Size);
  t->Decimals = std::max(l->Decimals, r->Decimals);
}

void Verifier::VerifyField(TFilterToken* t) {
  // The star of COUNT(*) names no column, and a node with WasConstant already got its type in
  // ResolveStringConstant.
  if (t->FieldName == "*" || t->WasConstant) return;
  if (!Lookup(t))
    Fail("Invalid column name " + Quoted(t->FieldName) + " or table correlation name " + Quoted(t->TableName) +
         " specified");
}

// Left holds the main argument, Right a second one, and a third hangs on Right of the second. The
// extra arguments are tested directly and not passed to Verify, so a trim character that spells a
// column name is not looked up.
void Verifier::VerifyFunction(TFilterToken* t) {
  switch (t->Operator) {
    case foSUM:
    case foMIN:
    case foMAX:
    case foAVG: {
      Verify(t->Left);
      Byte a = t->Left->DataType;
      if (!(a == fldDate || IsNumeric(a) || a == fldTime || a == fldTimeStamp))
        Fail(std::string(AggregateName(t->Operator)) +
             " aggregate function must contain a numeric, date, time, or timestamp expression");
      t->DataType = a;
      t->SubType = t->Left->SubType;
      t->Size = t->Left->Size;
      t->Decimals = t->Left->Decimals;
      return;
    }
    case foCOUNT:
      Verify(t->Left);
      t->DataType = fldInteger;
      t->Size = 4;
      t->Decimals = 0;
      return;
    case foUPPER:
    case foLOWER:
      Verify(t->Left);
      if (t->Left->DataType != fldString)
        Fail(std::string("Type mismatch between ") + (t->Operator == foUPPER ? "UPPER" : "LOWER") +
             " function and function argument");
      t->DataType = fldString;
      t->Size = t->Left->Size;
      t->Decimals = 0;
      return;
    case foSUBSTRING: {
      Verify(t->Left);
      if (t->Left->DataType != fldString) Fail("Expression argument of SUBSTRING function must be a string");
      const TFilterToken* from = t->Right;
      auto isIntConst = [](const TFilterToken* x) {
        return x && x->NodeClass == fnCONST && x->DataType == fldInteger;
      };
      if (!isIntConst(from)) Fail("FROM argument of SUBSTRING function must be an integer constant");
      if (from->AsInteger() < 1 || from->AsInteger() > 250)
        Fail("FROM argument of SUBSTRING function must be an integer constant between 1 and 250");
      // What is left of the argument from the start position on, never below
      // an empty string; with FOR, the count asked for.
      int length = std::max(int(t->Left->Size) - from->AsInteger(), 0);
      if (const TFilterToken* count = from->Right) {
        if (!isIntConst(count)) Fail("FOR argument of SUBSTRING function must be an integer constant");
        if (count->AsInteger() < 1 || count->AsInteger() > 250)
          Fail("FOR argument of SUBSTRING function must be an integer constant between 1 and 250");
        length = count->AsInteger();
      }
      t->DataType = fldString;
      // Size includes the terminator. A five-character argument has Size 6: FROM 2 leaves 6 - 2 =
      // 4 characters and Size 5, FROM 9 leaves 0 and Size 1, and FROM 2 FOR 3 gives Size 4.
      t->Size = Byte(std::min(length, kMaxValueString) + 1);
      t->Decimals = 0;
      return;
    }
    case foTRIMLEADING:
    case foTRIMTRAILING:
    case foTRIMBOTH: {
      Verify(t->Left);
      if (t->Left->DataType != fldString) Fail("FROM argument of TRIM function must be a string");
      const TFilterToken* c = t->Right;
      // Size 2 is one character and its terminator, so a longer string fails.
      if (!(c && c->NodeClass == fnCONST && c->DataType == fldString && c->Size == 2))
        Fail("Trim character argument of TRIM function must be a single character constant");
      t->DataType = fldString;
      t->Size = t->Left->Size;
      t->Decimals = 0;
      return;
    }
    case foEXTRACTYEAR:
    case foEXTRACTMONTH:
    case foEXTRACTDAY:
      Verify(t->Left);
      if (t->Left->DataType != fldDate && t->Left->DataType != fldTimeStamp)
        Fail("FROM argument of EXTRACT function must be a date or date and time");
      t->DataType = fldInteger;
      t->Size = 4;
      t->Decimals = 0;
      return;
    default:
      return;
  }
}

// Checks one value by the rules of left = value. Date text is converted first: the node is then no
// longer a string, so Verify does not look it up as a column. A signed constant such as -5 is a
// unary node and gets its type from VerifyUnary.
void Verifier::VerifyListValue(TFilterToken* left, TFilterToken* value, const char* op) {
  if (IsDateTimeType(left->DataType) && value->NodeClass == fnCONST && value->DataType == fldString)
    ConvertDateLiteral(value, left);
  bool constant = value->NodeClass == fnCONST ||
                  (value->NodeClass == fnUNARY && value->Left && value->Left->NodeClass == fnCONST);
  if (!constant)
    Fail(std::string("Constant expression expected after ") + op + " operator, instead found " +
         Quoted(value->Text));
  // The value keeps its link to the next one through Right.
  TFilterToken* next = value->Right;
  if (value->NodeClass == fnUNARY) value->Right = nullptr;
  Verify(value);
  value->Right = next;
  // A string in this place means its text, so one that also names a column is turned back.
  RestoreConstant(value);
  if (!CheckBinaryTypes(foEQ, left->DataType, value->DataType))
    Fail(std::string("Type mismatch between ") + op + " operator and expression " + Quoted(value->Text));
}

void Verifier::VerifyExtBinary(TFilterToken* t) {
  const char* op = ExtOperatorName(t->Operator);
  Verify(t->Left);
  TFilterToken* left = t->Left;
  switch (t->Operator) {
    case foLIKE:
    case foNOTLIKE: {
      if (left->DataType != fldString)
        Fail(std::string("Type mismatch between ") + op + " operator and expression " + Quoted(left->Text));
      TFilterToken* pattern = t->Right;
      // The class is tested before Verify, which may turn the constant into a column;
      // RestoreConstant then brings the pattern back as text.
      if (pattern->NodeClass != fnCONST)
        Fail(std::string("Constant expression expected after ") + op + " operator, instead found " +
             Quoted(pattern->Text));
      Verify(pattern);
      RestoreConstant(pattern);
      if (pattern->DataType != fldString)
        Fail(std::string("Type mismatch between ") + op + " operator and expression " + Quoted(pattern->Text));
      break;
    }
    case foIN:
    case foNOTIN:
      // The values form a chain through Right, which VerifyListValue puts back before it returns,
      // so the loop can step on. An empty list passes.
      for (TFilterToken* v = t->Right; v; v = v->Right) VerifyListValue(left, v, op);
      break;
    case foBETWEEN:
    case foNOTBETWEEN:
      // The upper bound hangs on Right of the lower one, and both must be present.
      VerifyListValue(left, t->Right, op);
      VerifyListValue(left, t->Right->Right, op);
      break;
    default:
      break;
  }
  t->DataType = fldBoolean;
  t->Size = 2;
  t->Decimals = 0;
}

}  // namespace

// The root goes to Verify and not to VerifyCondition, so the caller's pointer stays the root and a
// lone boolean column is not turned into a comparison. A null token is accepted and does nothing.
// After an error the tree may be partly completed, since changes are not rolled back.
void VerifyExpressionToken(Word errorCode, const std::string& context, TFilterToken* token, void* clientData,
                           const TFieldLookupCallback& lookup) {
  if (!token) return;
  Verifier(errorCode, context, clientData, lookup).Verify(token);
}

}  // namespace vdb
