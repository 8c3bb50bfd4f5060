/*
 * Works out bottom-up how far a table's indexes can serve a condition tree, and writes the level
 * into each node it visits. A leaf condition on a field makes the probe switch to a fitting index
 * and may then count the matching records through it; AND, OR and NOT combine their operands'
 * levels. Rating moves the probe's current index as it goes, so the entry point saves that index
 * first and puts it back.
 */
#include "engine/expr/exprrating.h"

#include <utility>

#include "platform/rtl/scope.h"

namespace vdb {

namespace {

bool IsFieldOrUpperField(const TFilterToken* t) { return t && (t->NodeClass == fnFIELD || IsUpperField(t)); }
// Call this only after IsFieldOrUpperField has accepted the token, since anything that is not a
// field is taken to have one at Left.
const TFilterToken* FieldOf(const TFilterToken* t) { return t->NodeClass == fnFIELD ? t : t->Left; }

class Rater {
 public:
  Rater(TIndexProbe& ix, bool weigh) : ix_(ix), weigh_(weigh) {}

  TOptimizeLevel Rate(TFilterOperator parent, TFilterToken* t) {
    TOptimizeLevel level = RateNode(parent, t);
    t->OptimizeLevel = level;
    return level;
  }

 private:
  TOptimizeLevel RateNode(TFilterOperator parent, TFilterToken* t) {
    switch (t->NodeClass) {
      case fnUNARY:
        if (t->Operator == foISBLANK || t->Operator == foNOTBLANK) {
          if (!t->Left || t->Left->NodeClass != fnFIELD) return olNone;
          // A null test does not depend on letter case, so an index of either kind will do.
          if (!ix_.ChangeToIndexForField(t->Left->FieldNumber, false, true)) return olNone;
          return Weigh(parent, t->Operator, t->Left, nullptr, 0);
        }
        if (t->Operator == foNOT || t->Operator == foMINUS || t->Operator == foPLUS)
          return t->Left ? Rate(t->Operator, t->Left) : olNone;
        return olNone;
      case fnBINARY:
        // The range test relies on foEQ to foLE being consecutive in the enumeration.
        if (t->Operator >= foEQ && t->Operator <= foLE) return Comparison(parent, t, false, 0);
        if (t->Operator == foAND) return And(t);
        if (t->Operator == foOR) {
          // Both sides are rated before the test so that each gets its level stored. One unserved
          // side spoils the whole OR, because an index walk on the other side would miss records
          // that only this one accepts.
          TOptimizeLevel l = Rate(foOR, t->Left), r = Rate(foOR, t->Right);
          return l == olFull && r == olFull ? olFull : olNone;
        }
        return olNone;
      case fnCOMPARE:
        return Comparison(parent, t, t->CaseInsensitive, t->PartialLength);
      case fnEXTBINARY:
        switch (t->Operator) {
          case foIN:
          case foNOTIN:
          case foBETWEEN:
          case foNOTBETWEEN: {
            if (!IsFieldOrUpperField(t->Left)) return olNone;
            const bool upper = t->Left->NodeClass != fnFIELD;
            if (!ix_.ChangeToIndexForField(FieldOf(t->Left)->FieldNumber, upper, false)) return olNone;
            return Weigh(parent, t->Operator, t->Left, t->Right, 0);
          }
          default:
            return olNone;
        }
      default:
        return olNone;
    }
  }

  // field op constant, or UPPER(field) op constant.
  TOptimizeLevel Comparison(TFilterOperator parent, TFilterToken* t, bool caseInsensitive, Byte partial) {
    if (!IsFieldOrUpperField(t->Left) || !t->Right || t->Right->NodeClass != fnCONST) return olNone;
    const bool upper = t->Left->NodeClass != fnFIELD;
    // UPPER(field) wants a case-insensitive index; a compare node says itself.
    const bool ci = upper ? true : t->NodeClass == fnCOMPARE ? caseInsensitive : false;
    if (!ix_.ChangeToIndexForField(FieldOf(t->Left)->FieldNumber, ci, false)) return olNone;
    return Weigh(parent, t->Operator, t->Left, t->Right, partial);
  }

  TOptimizeLevel And(TFilterToken* t) {
    TOptimizeLevel l = Rate(foAND, t->Left), r = Rate(foAND, t->Right);
    // The better-served side goes first.
    if ((l == olPartial && r == olFull) || (l == olNone && r == olFull) || (l == olNone && r == olPartial)) {
      // This reorders the caller's tree in place. With olNone on the left and olFull on the right,
      // the sides trade places and the AND rates olPartial.
      std::swap(t->Left, t->Right);
      std::swap(l, r);
    }
    if (l == olFull && r == olFull) return olFull;
    if (l == olNone && r == olNone) return olNone;
    return olPartial;
  }

  // The count runs through the probe's current index, so the caller must have selected the field's
  // index just before.
  TOptimizeLevel Weigh(TFilterOperator parent, TFilterOperator op, const TFilterToken* field,
                       const TFilterToken* constant, Byte partial) {
    if (!weigh_ || parent == foNOTDEFINED) return olFull;
    // Index keys hold a true boolean as 1; the engine's true constant is 0xFFFF.
    TokenPtr stored;
    if (constant && constant->DataType == fldBoolean) {
      stored.reset(CopyExpressionTokens(constant));
      // BETWEEN bounds and IN values chain through Right, so every one is converted, in a copy
      // that leaves the condition itself untouched.
      for (TFilterToken* v = stored.get(); v; v = v->Right)
        if (v->DataType == fldBoolean) v->Put<Word>(v->AsBool() ? 1 : 0);
      constant = stored.get();
    }
    Integer count = ix_.GetOptimizationCount(op, field, constant, partial);
    Integer records = ix_.GetRecordCount();
    // The limit is cut to a whole number: with 5 records it is 4, so a count of 5 gives olNone and
    // 4 gives olFull. With no records, a zero count still rates olFull.
    return count > Integer(records * 0.9) ? olNone : olFull;
  }

  TIndexProbe& ix_;
  bool weigh_;
};

}  // namespace

TOptimizeLevel GetOptimizeLevel(TIndexProbe& indexFile, TFilterOperator parentOperator, TFilterToken* token,
                                bool weigh) {
  if (!token) return olNone;
  const Byte saved = indexFile.CurrentIndex();
  TCleanup restore([&] { indexFile.RestoreIndex(saved); });
  const TOptimizeLevel level = Rater(indexFile, weigh).Rate(parentOperator, token);
  restore.Close();
  return level;
}

}  // namespace vdb
