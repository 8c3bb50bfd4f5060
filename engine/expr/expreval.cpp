/*
 * Computes the value of an expression tree for one record. EvaluateExpressionToken starts a
 * recursive walk in Evaluator, which copies each node into a result token, evaluates its operands
 * and hands them to EvaluateUnary, EvaluateBinary or EvaluateCompare; field values come from the
 * caller's callback. Comparisons answer true or false even for NULL operands, while arithmetic on
 * NULL yields NULL. An operator without a rule for its operand types leaves the result as it was,
 * so what a result holds beforehand matters. Currency sums run on whole units of 1/10000 and are
 * clamped at the end.
 */
#include "engine/expr/expreval.h"

#include <algorithm>
#include <cmath>

#include "engine/expr/exprruntime.h"

namespace vdb {

namespace {

// Dates and times are read with AsInteger too but are left out here, so the arithmetic and
// ordering rules must name them before falling back to numbers.
bool IsIntegerType(Byte t) { return t == fldSmallInt || t == fldInteger || t == fldWord; }
bool IsNumeric(Byte t) { return IsIntegerType(t) || t == fldFloat || t == fldBCD; }

// Reads the value at its own width and sign, then widens it: a fldWord of 65535 stays 65535. With
// 64 bits, the sum or product of two such values cannot overflow.
Int64 IntOf(const TFilterToken& v) {
  switch (v.DataType) {
    case fldSmallInt:
      return v.AsSmallInt();
    case fldWord:
      return v.AsWord();
    default:
      return v.AsInteger();
  }
}

// The Currency value (units of 1/10000) of a BCD operand.
Int64 CurrOf(const TFilterToken& v) { return exprrt::CompToCurr(v.AsInt64()); }

// For numbers and time stamps only; a type without its own case is read as an integer.
double FloatOf(const TFilterToken& v) {
  switch (v.DataType) {
    case fldFloat:
    case fldTimeStamp:
      return v.AsDouble();
    case fldBCD:
      return exprrt::CompToFloat(v.AsInt64());
    default:
      return double(IntOf(v));
  }
}

// Currency arithmetic runs in 128 bits, so that no sum or product of two
// values overflows before its result is brought back into range.
using Wide = __int128;

// a / b rounded half away from zero.
Wide DivRound(Wide a, Wide b) {
  // Moves the sign into a, so that the remainder test needs only a positive b; b must not be zero.
  // 25 / 10 gives q 2, r 5, and 2 * 5 >= 10 makes it 3. The step's direction comes from a because
  // q may be 0: -7 / 10 gives q 0, r -7 and ends at -1.
  if (b < 0) a = -a, b = -b;
  Wide q = a / b, r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) q += a < 0 ? -1 : 1;
  return q;
}

// Converting a double outside the range of Int64 is undefined in C++, so NaN becomes 0 and values
// from 9.2e18 up or -9.2e18 down go to the ends of the range before the cast.
Int64 RoundToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return Int64(std::round(v));  // halves away from zero
}

// Keeps the low 32 bits, so integer results wrap around: 2147483648 becomes -2147483648. Going
// through unsigned types avoids signed overflow.
Integer Wrap32(Int64 v) { return Integer(std::uint32_t(std::uint64_t(v))); }

void PutInt32(TFilterToken& r, Int64 v) { r.Put<Integer>(Wrap32(v)); }
// A Currency result beyond what Currency holds is taken at the end of its range.
void PutBCD(TFilterToken& r, Wide curr, Byte decimals) {
  const Int64 clamped = curr > INT64_MAX ? INT64_MAX : curr < INT64_MIN ? INT64_MIN : Int64(curr);
  r.Put<Int64>(exprrt::CurrToComp(clamped, decimals));
}

// The day number and milliseconds of the day of a time stamp.
void SplitTimeStamp(double ms, Int64& day, Int64& msOfDay) {
  // Rounds to whole milliseconds first. 172801500 gives day 2 and 1500 ms. Division truncates
  // toward zero, so a negative stamp has no positive part, and JoinTimeStamp still restores the
  // same total.
  Int64 total = RoundToInt64(ms);
  day = total / 86400000;
  msOfDay = total % 86400000;
}
double JoinTimeStamp(Int64 day, Int64 msOfDay) { return double(day) * kMSecsPerDay + double(msOfDay); }

// Ordering of two values of comparable types: -1, 0 or 1.
int Order(const TFilterToken& l, const TFilterToken& r, Word lang, Word sort) {
  // Needs two non-NULL values whose types Comparable has accepted; Compare checks both first. That
  // is why several lines below test only the left type.
  auto sign = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
  const Byte lt = l.DataType, rt = r.DataType;
  // The 0 and false stand where EvaluateCompare passes a node's partial length and case flag;
  // ordinary comparisons use neither.
  if (lt == fldString) return exprrt::CompareStrings(lang, sort, l.AsString(), r.AsString(), 0, false);
  if (lt == fldDate && rt == fldDate) return sign(l.AsInteger(), r.AsInteger());
  if (lt == fldTime) return sign(l.AsInteger(), r.AsInteger());
  if (lt == fldDate || lt == fldTimeStamp) {
    // A date counts as the first millisecond of its day, so date 2 equals the stamp 172800000 and
    // lies below 172800001.
    double a = lt == fldDate ? l.AsInteger() * kMSecsPerDay : l.AsDouble();
    double b = rt == fldDate ? r.AsInteger() * kMSecsPerDay : r.AsDouble();
    return sign(a, b);
  }
  if (lt == fldBoolean) return sign(l.AsBool(), r.AsBool());
  if (IsIntegerType(lt) && IsIntegerType(rt)) return sign(IntOf(l), IntOf(r));
  if (lt == fldFloat || rt == fldFloat) {
    // Compares in units of 1/10000 without rounding the float: 1.00001 becomes 10000.1 and stays
    // above a BCD 1, which is 10000.
    if (lt == fldBCD) return sign(double(CurrOf(l)), r.AsDouble() * 10000.0);
    if (rt == fldBCD) return sign(l.AsDouble() * 10000.0, double(CurrOf(r)));
    return sign(FloatOf(l), FloatOf(r));
  }
  if (lt == fldBCD && rt == fldBCD) return sign(CurrOf(l), CurrOf(r));
  // Scales the integer to currency units, so 3 becomes 30000. An integer of 32 bits times 10000
  // fits Int64 easily.
  if (lt == fldBCD) return sign(CurrOf(l), IntOf(r) * 10000);
  return sign(IntOf(l) * 10000, CurrOf(r));
}

// The pairs that Order can handle. Numbers of different types mix, as do dates and time stamps;
// booleans can be equal or different but have no order.
bool Comparable(TFilterOperator op, Byte l, Byte r) {
  if (l == fldString) return r == fldString;
  if (l == fldDate || l == fldTimeStamp) return r == fldDate || r == fldTimeStamp;
  if (l == fldTime) return r == fldTime;
  if (l == fldBoolean) return r == fldBoolean && (op == foEQ || op == foNE);
  return IsNumeric(l) && IsNumeric(r);
}

// Returns false, with out untouched, when the types have no rule. NULL is settled before the types
// are looked at, so it has an answer against any type: NULL = NULL is true, NULL <> 5 is true,
// NULL > 5 is false.
bool Compare(TFilterOperator op, const TFilterToken& l, const TFilterToken& r, Word lang, Word sort, bool& out) {
  if (op == foEQ || op == foNE) {
    if (l.IsNull || r.IsNull) {
      bool same = l.IsNull && r.IsNull;
      out = op == foEQ ? same : !same;
      return true;
    }
  } else if (l.IsNull || r.IsNull) {
    // NULL is neither above nor below anything, as an index sees it too.
    out = false;
    return true;
  }
  if (!Comparable(op, l.DataType, r.DataType)) return false;
  int c = Order(l, r, lang, sort);
  switch (op) {
    case foEQ:
      out = c == 0;
      break;
    case foNE:
      out = c != 0;
      break;
    case foGT:
      out = c > 0;
      break;
    case foLT:
      out = c < 0;
      break;
    case foGE:
      out = c >= 0;
      break;
    // Only foLE is left here, since EvaluateBinary calls this for the six comparison operators
    // alone.
    default:
      out = c <= 0;
      break;
  }
  return true;
}

// A NULL side counts as empty text: 'abc' + NULL gives 'abc'. Only two NULLs give NULL.
void Concatenate(const TFilterToken& l, const TFilterToken& r, TFilterToken& result) {
  std::string a = l.IsNull ? std::string() : l.AsString();
  std::string b = r.IsNull ? std::string() : r.AsString();
  result.PutString(a + b);  // cut to what a value holds
  // Set after PutString, so that this line has the last word on the NULL flag.
  result.IsNull = l.IsNull && r.IsNull;
}

// + - * / on numbers, dates and times. Returns false for a pair without a rule.
bool Arithmetic(TFilterOperator op, const TFilterToken& l, const TFilterToken& r, TFilterToken& res) {
  // Expects non-NULL operands, which EvaluateBinary ensures. Rules for dates, times and stamps
  // come first; whatever they don't take must be a pair of numbers.
  const Byte lt = l.DataType, rt = r.DataType;
  const bool li = IsIntegerType(lt), ri = IsIntegerType(rt);
  if (op == foADD || op == foSUB) {
    const Int64 sign = op == foADD ? 1 : -1;
    // Dates and times with a count of days or milliseconds.
    if ((lt == fldDate || lt == fldTime) && ri) return PutInt32(res, l.AsInteger() + sign * IntOf(r)), true;
    if (op == foADD && li && (rt == fldDate || rt == fldTime)) return PutInt32(res, IntOf(l) + r.AsInteger()), true;
    // Adds whole days to the day part and keeps the time of day: day 2 at 1500 ms plus 3 gives day
    // 5 at 1500 ms.
    if (lt == fldTimeStamp && ri) {
      Int64 day, ms;
      SplitTimeStamp(l.AsDouble(), day, ms);
      return res.Put<double>(JoinTimeStamp(day + sign * IntOf(r), ms)), true;
    }
    if (op == foADD && li && rt == fldTimeStamp) {
      Int64 day, ms;
      SplitTimeStamp(r.AsDouble(), day, ms);
      return res.Put<double>(JoinTimeStamp(day + IntOf(l), ms)), true;
    }
    if (op == foSUB) {
      if ((lt == fldDate && rt == fldDate) || (lt == fldTime && rt == fldTime))
        return PutInt32(res, Int64(l.AsInteger()) - r.AsInteger()), true;
      // Only the matching part of the stamp takes part. For day 5 at 3000 ms, subtracting date 2
      // gives 3 days, and subtracting a time of 1000 gives 2000 ms.
      if (lt == fldTimeStamp && (rt == fldDate || rt == fldTime)) {
        Int64 day, ms;
        SplitTimeStamp(l.AsDouble(), day, ms);
        return PutInt32(res, (rt == fldDate ? day : ms) - r.AsInteger()), true;
      }
      if (lt == fldTimeStamp && rt == fldTimeStamp) return res.Put<double>(l.AsDouble() - r.AsDouble()), true;
    }
  }
  // Pairs such as a date and a float end here, with res untouched.
  if (!IsNumeric(lt) || !IsNumeric(rt)) return false;
  switch (op) {
    case foADD:
    case foSUB: {
      const Int64 sign = op == foADD ? 1 : -1;
      if (li && ri) return PutInt32(res, IntOf(l) + sign * IntOf(r)), true;
      // A BCD on the left with a float on the right is left out here and handled by the next rule.
      if (lt == fldFloat || (rt == fldFloat && lt != fldBCD))
        return res.Put<double>(op == foADD ? FloatOf(l) + FloatOf(r) : FloatOf(l) - FloatOf(r)), true;
      if (lt == fldBCD && rt == fldFloat)
        return res.Put<double>(exprrt::CompToFloat(l.AsInt64()) + sign * r.AsDouble()), true;
      // Both sides are brought to units of 1/10000 before adding: 2 + 1.5 is 20000 + 15000 =
      // 35000. The result takes its decimals from the BCD operand, or from the left one when both
      // are BCD.
      if (li) return PutBCD(res, Wide(IntOf(l)) * 10000 + sign * Wide(CurrOf(r)), r.Decimals), true;
      if (ri) return PutBCD(res, Wide(CurrOf(l)) + sign * Wide(IntOf(r)) * 10000, l.Decimals), true;
      return PutBCD(res, Wide(CurrOf(l)) + sign * Wide(CurrOf(r)), l.Decimals), true;
    }
    case foMUL:
      // The 64-bit product is exact, then wraps to 32 bits: 65536 * 65536 becomes 0.
      if (li && ri) return PutInt32(res, IntOf(l) * IntOf(r)), true;
      if (lt == fldFloat || rt == fldFloat) return res.Put<double>(FloatOf(l) * FloatOf(r)), true;
      // The integer stays unscaled, because only one factor may carry the 10000: 2.5 * 3 is 25000
      // * 3 = 75000, which is 7.5.
      if (li) return PutBCD(res, Wide(CurrOf(r)) * IntOf(l), r.Decimals), true;
      if (ri) return PutBCD(res, Wide(CurrOf(l)) * IntOf(r), l.Decimals), true;
      // Both factors carry the scale, so one 10000 is divided out again: 1.5 * 2.5 is 15000 *
      // 25000 / 10000 = 37500, which is 3.75.
      return PutBCD(res, DivRound(Wide(CurrOf(l)) * CurrOf(r), 10000), l.Decimals), true;
    case foDIV: {
      // Division by zero yields NULL rather than an error. The test must precede the divisions
      // below, since DivRound cannot take a zero divisor.
      const bool zero = rt == fldFloat ? r.AsDouble() == 0.0 : rt == fldBCD ? CurrOf(r) == 0 : IntOf(r) == 0;
      if (zero) {
        res.IsNull = true;
        return true;
      }
      // Two integers divide as doubles, so 7 / 2 is 3.5.
      if ((li && ri) || lt == fldFloat || rt == fldFloat) return res.Put<double>(FloatOf(l) / FloatOf(r)), true;
      // The first 10000 scales the integer, the second makes up for the one the divisor cancels: 3
      // / 1.5 is 300000000 / 15000 = 20000, which is 2.
      if (li) return PutBCD(res, DivRound(Wide(IntOf(l)) * 10000 * 10000, CurrOf(r)), r.Decimals), true;
      // An unscaled divisor leaves the scale alone: 10 / 4 is 100000 / 4 = 25000, which is 2.5.
      if (ri) return PutBCD(res, DivRound(CurrOf(l), IntOf(r)), l.Decimals), true;
      return PutBCD(res, DivRound(Wide(CurrOf(l)) * 10000, CurrOf(r)), l.Decimals), true;
    }
    default:
      return false;
  }
}

}  // namespace

void EvaluateUnary(TFilterOperator op, const TFilterToken& x, TFilterToken& result) {
  switch (op) {
    case foISBLANK:
      result.PutBool(x.IsNull);
      return;
    case foNOTBLANK:
      result.PutBool(!x.IsNull);
      return;
    case foNOT:
      result.PutBool(x.AsWord() == 0);
      return;
    case foMINUS:
    case foPLUS: {
      const bool neg = op == foMINUS;
      result.IsNull = x.IsNull;
      switch (x.DataType) {
        case fldDate:
        case fldInteger:
        case fldTime:
          // Negates in 64 bits, because the lowest Integer has no positive counterpart; it wraps
          // back to itself.
          result.Put<Integer>(neg ? Wrap32(-Int64(x.AsInteger())) : x.AsInteger());
          return;
        case fldSmallInt:
        case fldWord:
          // One 16-bit negation serves both types: 5 becomes 65531, the bit pattern of -5 in a
          // SmallInt.
          result.Put<Word>(neg ? Word(-x.AsWord()) : x.AsWord());
          return;
        case fldFloat:
        case fldTimeStamp:
          result.Put<double>(neg ? -x.AsDouble() : x.AsDouble());
          return;
        case fldBCD:
          PutBCD(result, neg ? -Wide(CurrOf(x)) : Wide(CurrOf(x)), x.Decimals);
          return;
        default:
          return;
      }
    }
    default:
      return;
  }
}

// The result must hold a sensible value on entry, since a pair of types without a rule leaves it
// unchanged. Extended relies on this by putting false in first.
void EvaluateBinary(TFilterOperator op, const TFilterToken& l, const TFilterToken& r, TFilterToken& result,
                    Word lang, Word sort) {
  switch (op) {
    case foEQ:
    case foNE:
    case foGT:
    case foLT:
    case foGE:
    case foLE: {
      bool out;
      // The variable out is set only when Compare returns true, so it must not be read otherwise.
      if (Compare(op, l, r, lang, sort, out)) result.PutBool(out);
      return;
    }
    case foAND:
      result.PutBool(l.AsBool() && r.AsBool());
      return;
    case foOR:
      result.PutBool(l.AsBool() || r.AsBool());
      return;
    case foADD:
      // Has to come before the NULL test below, which would turn 'abc' + NULL into NULL.
      if (l.DataType == fldString && r.DataType == fldString) {
        Concatenate(l, r, result);
        return;
      }
      [[fallthrough]];
    case foSUB:
    case foMUL:
    case foDIV: {
      // Arithmetic on a NULL operand has no value.
      if (l.IsNull || r.IsNull) {
        result.IsNull = true;
        return;
      }
      Arithmetic(op, l, r, result);
      return;
    }
    default:
      return;
  }
}

// Serves fnCOMPARE nodes, which carry a partial length and a case flag. Other operators than = and
// <>, and typed operands that are not both texts, leave the result as it was unless a NULL decides
// first.
void EvaluateCompare(TFilterOperator op, Byte partialLength, bool caseInsensitive, const TFilterToken& l,
                     const TFilterToken& r, TFilterToken& result, Word lang, Word sort) {
  if (op != foEQ && op != foNE) return;
  if (l.IsNull || r.IsNull) {
    bool same = l.IsNull && r.IsNull;
    result.PutBool(op == foEQ ? same : !same);
    return;
  }
  if (l.DataType == fldNone || r.DataType == fldNone) {
    const TFilterToken& other = l.DataType == fldNone ? r : l;
    result.PutBool(op == foEQ ? other.IsNull : !other.IsNull);
    return;
  }
  if (l.DataType != fldString || r.DataType != fldString) return;
  int c = exprrt::CompareStrings(lang, sort, l.AsString(), r.AsString(), partialLength, caseInsensitive);
  result.PutBool(op == foEQ ? c == 0 : c != 0);
}

namespace {

// Lives for one call only: it keeps a reference to the callback and the bare record pointer, and
// passes the record on without reading it.
struct Evaluator {
  const Byte* record;
  void* client;
  const TFieldValueCallback& callback;
  Word lang, sort;

  // The value-bearing part of a node; the texts matter only to fields,
  // whose callback may look at their names.
  static void Start(const TFilterToken& node, TFilterToken& result) {
    // Copies the members one by one for nodes other than fields, which spares copying the texts. A
    // member added to TFilterToken that evaluation needs must be added here too, or results will
    // lack it.
    if (node.NodeClass == fnFIELD) {
      result = node;
    } else {
      result.NodeClass = node.NodeClass;
      result.Operator = node.Operator;
      result.OptimizeLevel = node.OptimizeLevel;
      result.FieldNumber = node.FieldNumber;
      result.SourceTable = node.SourceTable;
      std::memcpy(result.Value, node.Value, sizeof node.Value);
      result.IsNull = node.IsNull;
      result.IsParameter = node.IsParameter;
      result.PartialLength = node.PartialLength;
      result.CaseInsensitive = node.CaseInsensitive;
      result.DataType = node.DataType;
      result.SubType = node.SubType;
      result.Size = node.Size;
      result.Decimals = node.Decimals;
    }
    result.Left = result.Right = nullptr;
  }

  // Recursion is as deep as the tree. Start runs first so that the node's own value stands
  // wherever no rule applies.
  void Eval(const TFilterToken* t, TFilterToken& result) {
    Start(*t, result);
    switch (t->NodeClass) {
      case fnUNARY: {
        TFilterToken x;
        Eval(t->Left, x);
        EvaluateUnary(t->Operator, x, result);
        break;
      }
      case fnBINARY: {
        // The right operand goes first. If it is false under AND or true under OR, it becomes the
        // answer and the left side is never evaluated, so no callback runs for the left side's
        // fields.
        TFilterToken r;
        Eval(t->Right, r);
        if ((t->Operator == foAND && !r.AsBool()) || (t->Operator == foOR && r.AsBool())) {
          Start(r, result);
          break;
        }
        TFilterToken l;
        Eval(t->Left, l);
        EvaluateBinary(t->Operator, l, r, result, lang, sort);
        break;
      }
      case fnCOMPARE: {
        TFilterToken l, r;
        Eval(t->Left, l);
        Eval(t->Right, r);
        EvaluateCompare(t->Operator, t->PartialLength, t->CaseInsensitive, l, r, result, lang, sort);
        break;
      }
      case fnFIELD:
        // The callback receives a full copy of the field's node and fills in the record's value;
        // without a callback the node's own value stands.
        if (callback) callback(client, record, &result);
        break;
      case fnFUNC:
        Function(t, result);
        break;
      case fnEXTBINARY:
        Extended(t, result);
        break;
      default:
        break;
    }
    // Whatever the node was, its result is now a plain value without links into the tree.
    result.NodeClass = fnCONST;
    result.Left = result.Right = nullptr;
  }

  // The result's DataType and Size stay the node's; only the value and NULL
  // flag come from the argument.
  void Argument(const TFilterToken* t, TFilterToken& result) {
    TFilterToken a;
    Eval(t->Left, a);
    std::memcpy(result.Value, a.Value, sizeof a.Value);
    result.IsNull = a.IsNull;
  }

  void Function(const TFilterToken* t, TFilterToken& result) {
    switch (t->Operator) {
      case foSUM:
      case foCOUNT:
      case foMIN:
      case foMAX:
      case foAVG:
        // No totals are kept here: an aggregate gives its argument's value for this record.
        Argument(t, result);
        break;
      case foUPPER:
      case foLOWER: {
        Argument(t, result);
        std::string s = result.AsString();
        result.PutString(t->Operator == foUPPER ? exprrt::BuildUpperString(lang, sort, s)
                                                : exprrt::BuildLowerString(lang, sort, s));
        break;
      }
      case foSUBSTRING: {
        Argument(t, result);
        std::string s = result.AsString();
        // Start and length are read straight from their nodes, not evaluated. Start counts from 1:
        // 'Canada' from 2 for 3 gives 'ana'. A missing start means 1, a missing length the whole
        // text.
        Int64 start = t->Right ? t->Right->AsInteger() : 1;
        Int64 length = t->Right && t->Right->Right ? t->Right->Right->AsInteger() : Int64(s.size());
        if (start < 1) start = 1;
        if (length < 0) length = 0;
        // substr throws for a position beyond the end, so a start past the last character gives an
        // empty text instead. A length that runs over is cut by substr itself.
        result.PutString(size_t(start) > s.size() ? std::string() : s.substr(size_t(start - 1), size_t(length)));
        break;
      }
      case foTRIMLEADING:
      case foTRIMTRAILING:
      case foTRIMBOTH: {
        Argument(t, result);
        char c = t->Right ? char(t->Right->Value[0]) : ' ';
        std::string s = result.AsString();
        result.PutString(t->Operator == foTRIMLEADING    ? exprrt::LeftTrim(s, c)
                         : t->Operator == foTRIMTRAILING ? exprrt::RightTrim(s, c)
                                                         : exprrt::AllTrim(s, c));
        break;
      }
      case foEXTRACTYEAR:
      case foEXTRACTMONTH:
      case foEXTRACTDAY: {
        // Evaluated into a token of its own, not through Argument, because the argument's type
        // decides how the day is found.
        TFilterToken a;
        Eval(t->Left, a);
        Int64 day = 0, ms = 0;
        if (a.DataType == fldTimeStamp)
          SplitTimeStamp(a.AsDouble(), day, ms);
        else
          day = a.AsInteger();
        Word y = 0, m = 0, d = 0;
        // A day outside these bounds is not decoded, and the year, month and day stay 0.
        if (day >= 1 && day <= 3652059) exprrt::DecodeDayNumber(Integer(day), y, m, d);
        result.Put<Integer>(t->Operator == foEXTRACTYEAR ? y : t->Operator == foEXTRACTMONTH ? m : d);
        // The year of no date is no year.
        result.IsNull = a.IsNull;
        break;
      }
      default:
        break;
    }
  }

  void Extended(const TFilterToken* t, TFilterToken& result) {
    TFilterToken l, r;
    Eval(t->Left, l);
    bool match = false;
    switch (t->Operator) {
      case foLIKE:
      case foNOTLIKE:
        Eval(t->Right, r);
        // A NULL text or pattern never matches, so LIKE gives false and NOT LIKE gives true.
        match = !l.IsNull && !r.IsNull && exprrt::LikeMatch(l.AsString(), r.AsString());
        result.PutBool(t->Operator == foLIKE ? match : !match);
        return;
      case foIN:
      case foNOTIN:
        // The values are chained through Right, and the loop stops at the first match. NULL in the
        // list matches a NULL on the left, as = does.
        for (const TFilterToken* v = t->Right; v && !match; v = v->Right) {
          Eval(v, r);
          TFilterToken eq;
          eq.PutBool(false);
          EvaluateBinary(foEQ, l, r, eq, lang, sort);
          match = eq.AsBool();
        }
        result.PutBool(t->Operator == foIN ? match : !match);
        return;
      case foBETWEEN:
      case foNOTBETWEEN: {
        TFilterToken cmp;
        // Starts as false so that a lower bound of a type without a rule counts as not met.
        cmp.PutBool(false);
        Eval(t->Right, r);
        EvaluateBinary(foGE, l, r, cmp, lang, sort);
        // The upper bound is evaluated only if the lower one holds; both are inclusive. For 5
        // between 1 and 3, the first step leaves true and the second turns it false.
        // TCompiledFilter mirrors this order and the value carried between the steps.
        if (cmp.AsBool()) {
          Eval(t->Right->Right, r);
          EvaluateBinary(foLE, l, r, cmp, lang, sort);
        }
        match = cmp.AsBool();
        result.PutBool(t->Operator == foBETWEEN ? match : !match);
        return;
      }
      default:
        return;
    }
  }
};

}  // namespace

void EvaluateExpressionToken(const TFilterToken* token, const Byte* recordBuffer, void* clientData,
                             const TFieldValueCallback& fieldCallback, TFilterToken* result, Word languageId,
                             Word sortId) {
  // With no token or no result nothing is written. The result must not be a node of the tree
  // itself, because Start clears its links before the operands are visited.
  if (!token || !result) return;
  Evaluator{recordBuffer, clientData, fieldCallback, languageId, sortId}.Eval(token, *result);
}

}  // namespace vdb
