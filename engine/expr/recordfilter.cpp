/*
 * Decides which records pass a table's filters and keeps the answer as bitmaps with one bit per
 * record slot. A rebuild refreshes the range bitmap and the bitmap of live records, combines them
 * into a base, and lets the active filters narrow it by walking an index or reading records.
 * RebuildFilterBitmap then ANDs the results and counts them, so it has to follow UpdateAllFilters
 * or UpdateFilter. A record or index page that could not be read sets `restart`, which travels up
 * to the rebuild loop and starts the pass again. Single writes and deletions adjust the bitmaps
 * without a rebuild.
 */
#include "engine/expr/recordfilter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/expr/compiledfilter.h"
#include "engine/expr/expreval.h"
#include "engine/expr/exprruntime.h"
#include "engine/expr/filterbuffer.h"
#include "engine/storage/indexpage.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/scope.h"

namespace vdb {

namespace {

using KeyBuffer = std::array<Byte, kFilterKeySize>;

Integer Len(const std::vector<Byte>& b) { return static_cast<Integer>(b.size()); }

// Added bytes are 0, so records that a bitmap did not reach before start out as not selected. A
// negative size counts as 0.
void Resize(std::vector<Byte>& b, Integer size) { b.resize(static_cast<size_t>(std::max<Integer>(size, 0)), 0); }

// Inverts the whole last byte too, which turns on spare bits behind the last record as well as the
// slots of deleted records. Readers of a bitmap must therefore stop at the number of records used,
// and the base bitmap has to remove the deleted ones.
void Not(std::vector<Byte>& b) { NotBitmap(b.data(), b.data(), Len(b)); }

// a AND b over a's length, b's missing bytes counting as 0.
void And(std::vector<Byte>& a, const std::vector<Byte>& b) {
  const Integer common = std::min(Len(a), Len(b));
  AndBitmap(b.data(), a.data(), common);
  std::fill(a.begin() + common, a.end(), 0);
}

// Only the bytes both bitmaps have are combined: a keeps its length and extra bytes in b are
// ignored.
void Or(std::vector<Byte>& a, const std::vector<Byte>& b) { OrBitmap(b.data(), a.data(), std::min(Len(a), Len(b))); }

bool IsOrdering(TFilterOperator op) { return op == foGT || op == foLT || op == foGE || op == foLE; }

// UPPER(field) holds the field node on its left; index and field lookups need that inner node.
const TFilterToken* FieldOf(const TFilterToken* t) { return IsUpperField(t) ? t->Left : t; }

// The bytes of a prefix read as one big-endian number, one step up or down;
// false when it would leave the range of the prefix.
bool StepPrefix(Byte* key, int length, bool up) {
  // Works from the last byte with carry or borrow: 12 FF steps up to 13 00, and 12 00 steps down
  // to 11 FF. FF FF has no step up, so the result is false and the key is left as it was. A length
  // of 0 gives false as well.
  for (int i = length - 1; i >= 0; --i) {
    if (up ? key[i] != 0xFF : key[i] != 0x00) {
      key[i] = static_cast<Byte>(up ? key[i] + 1 : key[i] - 1);
      for (int j = i + 1; j < length; ++j) key[j] = up ? 0x00 : 0xFF;
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- rebuild scope ------------------------------------------------------------------

class TRecordFilters::RebuildScope {
 public:
  // Scopes nest. The outermost one clears the error left from before, inner ones leave it alone,
  // so one exception at most is shown for the whole nest.
  explicit RebuildScope(TRecordFilters& owner) : owner_(owner) {
    if (owner_.rebuildDepth_++ == 0) owner_.callbackError_ = nullptr;
  }
  ~RebuildScope() {
    if (--owner_.rebuildDepth_ == 0 && owner_.callbackError_) {
      // The error moves to a local first. The depth is already 0 here, so a filter operation
      // started by the handler opens an outermost scope of its own and resets the member.
      std::exception_ptr error = owner_.callbackError_;
      owner_.callbackError_ = nullptr;
      try {
        owner_.table_.ShowFilterException(error);
      } catch (...) {
        // Showing an error must not end the rebuild that is unwinding.
      }
    }
  }
  RebuildScope(const RebuildScope&) = delete;
  RebuildScope& operator=(const RebuildScope&) = delete;

 private:
  TRecordFilters& owner_;
};

// Raises the rebuild guard (here and on the index file) for its life.
class TRecordFilters::RebuildGuard {
 public:
  explicit RebuildGuard(TRecordFilters& owner) : owner_(owner) {
    owner_.rebuilding_ = true;
    owner_.table_.SetRebuildingFilters(true);
  }
  // Runs on every way out, exceptions included. The flags are lowered before the new state is
  // published.
  ~RebuildGuard() {
    owner_.rebuilding_ = false;
    owner_.table_.SetRebuildingFilters(false);
    owner_.table_.FilterStateChanged(owner_);
  }
  RebuildGuard(const RebuildGuard&) = delete;
  RebuildGuard& operator=(const RebuildGuard&) = delete;

 private:
  TRecordFilters& owner_;
};

// ---- TFilter ----------------------------------------------------------------------------

TFilter::TFilter(TRecordFilters* indexFile) : IndexFile(indexFile) {}

TFilter::~TFilter() {
  if (OwnsTokens) FreeExpressionTokens(Tokens);
}

// Starts from the base, so records that are deleted or outside the range are already off and a
// scan need not read them. For an expression, OptimizeLevel afterwards holds what the evaluation
// achieved, which may be less than the earlier rating promised.
void TFilter::Update(const std::vector<Byte>& base, Integer size, bool& restart) {
  restart = false;
  Bitmap = base;
  Resize(Bitmap, size);
  if (IsCallback) {
    OptimizeLevel = olNone;
    BuildNonIndexedBitmap(Bitmap, nullptr, foAND, restart);
  } else {
    OptimizeLevel = EvaluateFilter(Bitmap, Tokens, foAND, restart);
  }
}

// Tests one written record without touching the others. The bit is turned on first and taken back
// when the record fails. Record n lives in byte (n - 1) / 8, so record 9 is the first of byte 1; a
// number beyond the bitmap is ignored.
void TFilter::UpdateRecord(Integer size, Integer recordNumber, const Byte* recordBuffer) {
  Resize(Bitmap, size);
  if (recordNumber < 1 || (recordNumber - 1) / 8 >= Len(Bitmap)) return;
  TurnRecordBitOn(recordNumber, Bitmap.data());
  if (!EvaluateFilterForRecord(recordBuffer, recordNumber, IsCallback ? nullptr : Tokens))
    TurnRecordBitOff(recordNumber, Bitmap.data());
}

void TFilter::DeleteRecord(Integer recordNumber) {
  if (recordNumber >= 1 && (recordNumber - 1) / 8 < Len(Bitmap)) TurnRecordBitOff(recordNumber, Bitmap.data());
}

void TFilter::ResetFilterExpression(const Byte* buffer, size_t bufferSize, TFilterToken* tokens) {
  TokenPtr converted;
  // The buffer is converted before the old tree is released, so a buffer that raises an error
  // leaves the filter's present expression in place.
  if (buffer) converted = IndexFile->ConvertBuffer(buffer, bufferSize);
  if (OwnsTokens) FreeExpressionTokens(Tokens);
  Tokens = nullptr;
  if (converted) {
    Tokens = converted.release();
    OwnsTokens = true;
  } else {
    Tokens = tokens;
    // A tree passed in directly follows the ownership agreed when the filter was added, because
    // this call has no ownership argument of its own.
    OwnsTokens = givenTokensOwned_;
  }
  // This renews just the rating. The filter's bitmap still reflects the old expression until the
  // filter is updated.
  OptimizeLevel = GetOptimizeLevel(*IndexFile, foNOTDEFINED, Tokens, false);
}

// Answers for one record, by callback or by expression tree. Where there is nothing to ask,
// neither callback nor tree, the record passes.
bool TFilter::EvaluateFilterForRecord(const Byte* recordBuffer, Integer recordNumber, const TFilterToken* token) {
  if (IsCallback) {
    if (!Callback) return true;
    try {
      // Only the low byte of the callback's result counts: 0x0100 rejects the record, 0x0001
      // accepts it.
      return (Callback(ClientData, recordBuffer, recordNumber) & 0xFF) != 0;
    } catch (...) {
      // A callback that throws does not end the scan. The exception is noted for the enclosing
      // rebuild scope and the record counts as passing.
      IndexFile->NoteCallbackException(std::current_exception());
      return true;
    }
  }
  if (!token) return true;
  TFilterTable& table = IndexFile->Table();
  TFilterToken result;
  EvaluateExpressionToken(
      token, recordBuffer, nullptr,
      [&table](void*, const Byte* record, TFilterToken* value) {
        // The value buffer is cleared first, so a field shorter than the buffer leaves no bytes of
        // an earlier value behind it.
        std::memset(value->Value, 0, sizeof value->Value);
        bool isNull = true;
        table.GetFilterField(value->FieldNumber, record, value->Value, isNull);
        value->IsNull = isNull;
        return true;
      },
      &result, table.GetLanguageID(), table.GetSortID());
  return result.AsWord() != 0;
}

// Tests records by reading them. Under foAND the bits that are on name the candidates, and failing
// ones are turned off. Under another operator the incoming bits are discarded and the whole file
// is tested. A record that cannot be read sets restart and leaves the bitmap half done, to be
// thrown away by the caller.
void TFilter::BuildNonIndexedBitmap(std::vector<Byte>& bitmap, const TFilterToken* token, TFilterOperator op,
                                    bool& restart) {
  restart = false;
  TFilterTable& table = IndexFile->Table();
  const Integer used = table.GetPhysicalRecordsUsed();
  const Integer size = Len(bitmap);
  if (size == 0) return;
  // Comparisons of fields with constants are compiled once for the scan,
  // which then reads the records in place a run at a time (nothing between
  // two records can move them) and asks for the fields a few records ahead.
  std::unique_ptr<TCompiledFilter> compiled;
  // Compile may yield nothing for a tree it cannot handle; the evaluator then does the work.
  // Callbacks are not compiled.
  if (!IsCallback && token) compiled = TCompiledFilter::Compile(token, table);
  auto passes = [&](const Byte* record, Integer n) {
    return compiled ? compiled->Test(record) : EvaluateFilterForRecord(record, n, token);
  };
  constexpr Integer Ahead = 8;
  // Runs are asked for in bounded lengths, so that their bytes stay well
  // inside what one request can count.
  constexpr Integer RunRecords = 4096;
  bool runs = compiled != nullptr;
  const Byte* run = nullptr;
  Integer runFirst = 0, runCount = 0;
  size_t stride = 0;
  // Delivers record n from the current run, asking for a new run when n lies outside it. Whatever
  // the runs do not cover is read singly through ReadFilterRecord.
  auto read = [&](Integer n, const Byte*& record) {
    if (runs && (n < runFirst || n >= runFirst + runCount)) {
      runFirst = n;
      // The run is cut at the last record: with 10000 records used and n at 8193, 1808 are
      // requested rather than 4096.
      runCount = std::min<Integer>(used - n + 1, RunRecords);
      run = table.FilterRecordRun(n, runCount, stride);
      if (!run) {
        // A null run with count 1 means that just this record is unavailable in place, so the next
        // one may ask again. Any other count ends the requests for this scan.
        runs = runCount == 1;
        runCount = 0;
      }
    }
    if (!run || n < runFirst || n >= runFirst + runCount) return table.ReadFilterRecord(n, record);
    record = run + static_cast<size_t>(n - runFirst) * stride;
    const Integer ahead = n + Ahead;
    // Records whose bit is off will be skipped under foAND, so fetching them ahead would be
    // wasted. Record 18 is bit 17, found in byte 17 >> 3 = 2 at position 17 & 7 = 1.
    if (ahead < runFirst + runCount &&
        (op != foAND || ((bitmap[static_cast<size_t>(ahead - 1) >> 3] >> ((ahead - 1) & 7)) & 1) != 0)) {
      const Byte* next = run + static_cast<size_t>(ahead - runFirst) * stride;
      // The full scan also looks at byte 0 of each record for the deleted mark, so that byte is
      // fetched along with the compared fields.
      if (op != foAND) __builtin_prefetch(next);
      compiled->Prefetch(next);
    }
    return true;
  };
  if (op == foAND && compiled) {
    // Nothing but this loop changes the bitmap while a compiled filter runs
    // (no callback): its bits are taken a byte at a time.
    Byte* bits = bitmap.data();
    const Int64 last = std::min<Int64>(used, static_cast<Int64>(size) * 8);
    for (Int64 byte = 0; byte * 8 < last; ++byte) {
      // `pending` is a copy, so clearing bits in the bitmap does not disturb the loop. Each round
      // takes the lowest bit and removes it: 00010100 in byte 1 yields bits 2 and 4, that is
      // records 11 and 13.
      for (unsigned pending = bits[byte]; pending != 0; pending &= pending - 1) {
        const int bit = std::countr_zero(pending);
        const Integer n = static_cast<Integer>(byte * 8 + bit + 1);
        // Spare bits behind the last record can be on after an inversion and must not be read as
        // records.
        if (n > last) break;
        const Byte* record = nullptr;
        if (!read(n, record)) {
          restart = true;
          return;
        }
        if (!compiled->Test(record)) bits[byte] = static_cast<Byte>(bits[byte] & ~(1u << bit));
      }
    }
    return;
  }
  if (op == foAND) {
    Integer n = 0;
    // This walk serves callbacks and trees that could not be compiled. n starts at 0 and is moved
    // to the next bit that is on.
    while (GetNextRecordBitTurnedOn(bitmap.data(), size, used, n)) {
      const Byte* record = nullptr;
      if (!read(n, record)) {
        restart = true;
        return;
      }
      if (!passes(record, n)) TurnRecordBitOff(n, bitmap.data());
    }
    return;
  }
  // A scan under NOT or OR cannot rely on the incoming bits, so it starts with all slots on and
  // turns off the live records that fail.
  SetBitmap(bitmap.data(), size);
  for (Integer n = 1; n <= used && (n - 1) / 8 < size; ++n) {
    const Byte* record = nullptr;
    if (!read(n, record)) {
      restart = true;
      return;
    }
    if (record[0] != 0) continue;  // deleted: the base bitmap leaves it out
    if (!passes(record, n)) TurnRecordBitOff(n, bitmap.data());
  }
}

namespace {

// Whether the constant can be put in key form for the field as it stands:
// a constant node (not an expression such as -1) of the field's own type (Booleans of either form) and, for a string, not
// longer than the field can hold (a cut constant would match other keys).
bool IndexableConstant(const TFieldDefinition& field, const TFilterToken* constant) {
  // Having no constant is acceptable: blank tests need none. A NULL constant is too, because it is
  // turned into a blank test before a key is built.
  if (!constant) return true;
  if (constant->NodeClass != fnCONST) return false;
  if (constant->IsNull) return true;
  // A parameter that has no type yet cannot be brought into key form.
  if (constant->IsParameter && constant->DataType == fldNone) return false;
  if (constant->DataType != field.FieldType) return false;
  // Strictly less leaves room for the terminating zero: a storage size of 11 accepts up to 10
  // characters.
  if (field.FieldType == fldString)
    return constant->AsString().size() < size_t(std::max<int>(field.StorageSize, 1));
  return true;
}

// Whether the table's language upper-cases the constant into another text
// (a case-insensitive key holds the upper-cased form).
bool HasLowerCase(TFilterTable& table, const TFilterToken* constant) {
  if (!constant || constant->IsNull || constant->DataType != fldString) return false;
  const std::string s = constant->AsString();
  // 'Abc' becomes 'ABC' and gives true; '123' stays the same and gives false. The conversion
  // follows the table's language and sort, as the keys do.
  return exprrt::BuildUpperString(table.GetLanguageID(), table.GetSortID(), s) != s;
}

}  // namespace

// Evaluates a tree node into the bitmap and returns how far indexes served it. A node rated olNone
// is read as a whole, together with its operands. An index walk replaces the bitmap without regard
// to the incoming bits, so a result may hold records outside the base; RebuildFilterBitmap removes
// them. parentOp decides whether a scan may limit itself to bits already on.
TOptimizeLevel TFilter::EvaluateFilter(std::vector<Byte>& bitmap, TFilterToken* token, TFilterOperator parentOp,
                                       bool& restart) {
  restart = false;
  // Without a tree the bitmap stays as the base, so the filter excludes nothing.
  if (bitmap.empty() || !token) return olNone;
  TRecordFilters& filters = *IndexFile;
  TIndexFile& ix = filters.Index();
  auto scan = [&](TFilterOperator op) {
    BuildNonIndexedBitmap(bitmap, token, op, restart);
    return olNone;
  };
  const TOptimizeLevel level = token->OptimizeLevel;

  // A comparison served by an index: the field's index is chosen for the
  // walk and the old key put back afterwards. When no index fits any more
  // (the rating is older than the table's keys) or the constant has no key
  // form for the field, the records are read instead.
  auto indexed = [&](const TFilterToken* fieldToken, bool caseInsensitive, bool anyCase,
                     const std::function<void(const TFieldDefinition&)>& build) -> bool {
    const TFieldDefinition* field = filters.Table().FindFilterField(fieldToken->FieldNumber);
    if (!field) return false;
    const Byte savedKey = ix.KeyIndex();
    // Set up before the index is switched, so the old key returns after the build, after a failed
    // switch and after an exception alike.
    TScopeExit restoreKey([&] { ix.SetKeyIndex(savedKey); });
    if (!filters.ChangeToIndexForField(fieldToken->FieldNumber, caseInsensitive, anyCase)) return false;
    build(*field);
    return true;
  };

  switch (token->NodeClass) {
    case fnUNARY:
      switch (token->Operator) {
        case foISBLANK:
        case foNOTBLANK: {
          if (level == olNone || !token->Left || token->Left->NodeClass != fnFIELD) return scan(parentOp);
          // Whether a value is blank does not depend on letter case, so an index of either kind
          // will do.
          bool done = indexed(token->Left, false, true, [&](const TFieldDefinition&) {
            BuildIndexedBitmap(bitmap, token->Operator, token->Left, nullptr, 0, restart);
          });
          return done ? olFull : scan(parentOp);
        }
        case foNOT: {
          if (level == olNone) return scan(foNOT);
          std::vector<Byte> operand = bitmap;
          // A leaf operand that has to be read gets foNOT as its parent, so all records are tested
          // instead of those already on; inverting a narrowed answer would select records that had
          // merely not been looked at.
          TOptimizeLevel result = EvaluateFilter(operand, token->Left, foNOT, restart);
          if (restart) return result;
          Not(operand);
          bitmap = std::move(operand);
          return result;
        }
        case foMINUS:
        case foPLUS: {
          if (level == olNone) return scan(token->Operator);
          // A sign selects no records by itself. Its operand is evaluated on a copy and the bitmap
          // stays as it came.
          std::vector<Byte> discarded = bitmap;
          return EvaluateFilter(discarded, token->Left, token->Operator, restart);
        }
        default:
          return olNone;
      }
    case fnBINARY:
      switch (token->Operator) {
        case foEQ:
        case foNE:
        case foGT:
        case foLT:
        case foGE:
        case foLE: {
          if (level == olNone || !token->Left || !token->Right) return scan(parentOp);
          const bool upper = IsUpperField(token->Left);
          const TFilterToken* field = FieldOf(token->Left);
          const TFieldDefinition* def = filters.Table().FindFilterField(field->FieldNumber);
          // Checked before an index is chosen: a constant without a usable key form would make the
          // walk select the wrong records, whereas reading compares the values themselves.
          if (!def || !IndexableConstant(*def, token->Right)) return scan(parentOp);
          // A case-insensitive index holds upper-case keys: UPPER(field)
          // compared with lower-case letters is answered by reading.
          if (upper && HasLowerCase(filters.Table(), token->Right)) return scan(parentOp);
          bool done = indexed(field, upper, false, [&](const TFieldDefinition&) {
            BuildIndexedBitmap(bitmap, token->Operator, field, token->Right, 0, restart);
          });
          if (!done) return scan(parentOp);
          // For foNE with a value, the walk has marked the records that are equal, and the
          // inversion selects the rest, NULLs included. With a NULL constant the walk has already
          // marked the non-blank records, so inverting would be wrong.
          if (!restart && token->Operator == foNE && !token->Right->IsNull) Not(bitmap);
          return olFull;
        }
        case foAND: {
          if (level == olNone) return scan(foAND);
          TFilterToken* left = token->Left;
          TFilterToken* right = token->Right;
          // The better indexed side goes first, so that the other side, if it must be read, has
          // fewer records to test. With an unindexed left and an indexed right that leaves 50 of
          // 10000 records, the scan reads 50.
          if ((left->OptimizeLevel == olNone && right->OptimizeLevel != olNone) ||
              (left->OptimizeLevel == olPartial && right->OptimizeLevel == olFull))
            std::swap(left, right);
          std::vector<Byte> a = bitmap;
          TOptimizeLevel l = EvaluateFilter(a, left, foAND, restart);
          if (restart) return olNone;
          // The second side starts from the first one's result. The And below is still required,
          // since an index walk overwrites b instead of narrowing it.
          std::vector<Byte> b = a;
          TOptimizeLevel r = EvaluateFilter(b, right, foAND, restart);
          if (restart) return olNone;
          And(a, b);
          bitmap = std::move(a);
          if (l == olFull && r == olFull) return olFull;
          if (l == olNone && r == olNone) return olNone;
          return olPartial;
        }
        case foOR: {
          // Unless the whole node is rated olFull, a scan is needed anyway, so both sides are
          // tested together in one pass over the file.
          if (level != olFull) return scan(foOR);
          std::vector<Byte> a = bitmap;
          EvaluateFilter(a, token->Left, foOR, restart);
          if (restart) return olNone;
          // The right side must not be limited by what the left found. It starts with all bits on;
          // slots outside the base disappear when the base is ANDed in later.
          std::vector<Byte> b(bitmap.size(), 0xFF);
          EvaluateFilter(b, token->Right, foOR, restart);
          if (restart) return olNone;
          Or(a, b);
          bitmap = std::move(a);
          return olFull;
        }
        default:
          return scan(parentOp);
      }
    case fnCOMPARE: {
      if (level == olNone || !token->Left || !token->Right) return scan(parentOp);
      // Either way of writing a case-insensitive comparison, UPPER on the field or the node's own
      // flag, asks for a case-insensitive index.
      const bool ci = IsUpperField(token->Left) || token->CaseInsensitive;
      const TFilterToken* field = FieldOf(token->Left);
      const TFieldDefinition* def = filters.Table().FindFilterField(field->FieldNumber);
      if (!def || !IndexableConstant(*def, token->Right)) return scan(parentOp);
      bool done = indexed(field, ci, false, [&](const TFieldDefinition&) {
        BuildIndexedBitmap(bitmap, token->Operator, field, token->Right, token->PartialLength, restart);
      });
      if (!done) return scan(parentOp);
      if (!restart && token->Operator == foNE && !token->Right->IsNull) Not(bitmap);
      return olFull;
    }
    case fnEXTBINARY:
      switch (token->Operator) {
        case foIN:
        case foNOTIN:
        case foBETWEEN:
        case foNOTBETWEEN: {
          if (level == olNone || !token->Left || !token->Right) return scan(parentOp);
          const bool upper = IsUpperField(token->Left);
          const TFilterToken* field = FieldOf(token->Left);
          const TFieldDefinition* def = filters.Table().FindFilterField(field->FieldNumber);
          if (!def) return scan(parentOp);
          // The values of the list are chained through Right. One that is NULL or has no key form
          // sends the whole condition to a scan, because a partly indexed list would miss records.
          for (const TFilterToken* v = token->Right; v; v = v->Right)
            if (!IndexableConstant(*def, v) || v->IsNull || (upper && HasLowerCase(filters.Table(), v)))
              return scan(parentOp);
          const bool in = token->Operator == foIN || token->Operator == foNOTIN;
          bool done = indexed(field, upper, false, [&](const TFieldDefinition&) {
            if (in) {
              BuildIndexedBitmap(bitmap, foEQ, field, token->Right, 0, restart);
              std::vector<Byte> work(bitmap.size(), 0);
              // The first value went straight into the bitmap. The work bitmap can be reused for
              // the others because BuildIndexedBitmap clears its target before each walk.
              for (const TFilterToken* v = token->Right->Right; v && !restart; v = v->Right) {
                BuildIndexedBitmap(work, foEQ, field, v, 0, restart);
                Or(bitmap, work);
              }
            } else {
              // BETWEEN 5 AND 9 is the records >= 5 ANDed with those <= 9. Without a second bound
              // just the lower one applies.
              std::vector<Byte> work(bitmap.size(), 0);
              BuildIndexedBitmap(work, foGE, field, token->Right, 0, restart);
              if (restart) return;
              const TFilterToken* upperBound = token->Right->Right;
              if (upperBound) {
                BuildIndexedBitmap(bitmap, foLE, field, upperBound, 0, restart);
                And(bitmap, work);
              } else {
                bitmap = work;
              }
            }
          });
          if (!done) return scan(parentOp);
          if (!restart && (token->Operator == foNOTIN || token->Operator == foNOTBETWEEN)) Not(bitmap);
          return olFull;
        }
        default:
          return scan(parentOp);
      }
    default:
      return olNone;
  }
}

// Turns a comparison into a low and a high key and marks the records between them, walking
// whichever is smaller, the range or what lies outside it. The index for the field must already be
// the current one. For foNE with a value it marks the equal records and leaves the inversion to
// EvaluateFilter.
void TFilter::BuildIndexedBitmap(std::vector<Byte>& bitmap, TFilterOperator op, const TFilterToken* fieldToken,
                                 const TFilterToken* constant, Byte partialLength, bool& restart) {
  restart = false;
  TRecordFilters& filters = *IndexFile;
  TIndexFile& ix = filters.Index();
  const TFieldDefinition* field = filters.Table().FindFilterField(fieldToken->FieldNumber);
  // Cleared before the early returns, so that a comparison nothing can satisfy yields no records.
  std::fill(bitmap.begin(), bitmap.end(), 0);
  if (!field) return;
  KeyBuffer low{}, high{};
  const bool hasValue = constant && !constant->IsNull;
  if (hasValue) {
    TKeyDefinition key;
    ix.GetKeyDefinition(ix.KeyIndex(), key);
    Byte value[kValueBufferSize];
    std::memcpy(value, constant->Value, sizeof value);
    // Stored Booleans hold true as 1, whatever form the constant has.
    if (field->FieldType == fldBoolean) {
      // A true written as 0xFFFF becomes 1 here; otherwise its key would match no stored value.
      Word b = (value[0] | value[1]) != 0 ? 1 : 0;
      std::memcpy(value, &b, sizeof b);
    }
    // The constant takes the letter case of the index in use. Its form is built as ascending even
    // for a descending key; BuildRangeFromConstant exchanges the two ends instead.
    filters.Table().PrepareDataForIndex(*field, value, low.data(), key.CaseInsensitive != 0, false);
  } else if (op == foEQ || op == foLIKE) {
    // A NULL constant has no value to build a key from, so equality becomes a test of the null
    // byte and inequality its opposite.
    op = foISBLANK;
  } else if (op == foNE || op == foNOTLIKE) {
    op = foNOTBLANK;
  } else if (IsOrdering(op)) {
    return;  // nothing is above or below NULL
  }
  const Word keyLength = ix.CurrentKeyLength();
  const bool descending = ix.CurrentKeyDescending();
  if (!TRecordFilters::BuildRangeFromConstant(op, field->FieldType, field->StorageSize, partialLength, descending,
                                              low.data(), high.data(), keyLength))
    return;
  const Integer count = filters.CountIndexedRecords(low.data(), high.data(), restart);
  if (restart) return;
  const Integer live = static_cast<Integer>(ix.GetHeaderRecordCount());
  // With 1000 records and 300 in the range, the range is walked; with 700, walking the 300 outside
  // it and inverting gives the same answer for less work.
  if (count <= live - count) {
    filters.NavigateIndexedRecords(low.data(), high.data(), bitmap, restart);
    return;
  }
  // The complement is smaller: mark it and invert.
  const int prefix = (partialLength > 0 || op == foISBLANK || op == foNOTBLANK) ? partialLength + 1
                                                                                 : field->StorageSize + 1;
  std::vector<Byte> work(bitmap.size(), 0);
  if (op == foISBLANK || op == foNOTBLANK) {
    KeyBuffer a{}, b{};
    // This is the opposite of the range asked for: keys carry 1 in the null byte for a value and 0
    // for NULL, so ISBLANK walks the values here and inverts.
    a[0] = b[0] = op == foISBLANK ? 1 : 0;
    const Byte minFill = descending ? 0xFF : 0x00;
    std::fill(a.begin() + 1, a.begin() + keyLength, minFill);
    std::fill(b.begin() + 1, b.begin() + keyLength, static_cast<Byte>(~minFill));
    filters.NavigateIndexedRecords(a.data(), b.data(), work, restart);
    if (restart) return;
    bitmap = std::move(work);
    Not(bitmap);
    return;
  }
  // Below the low key and above the high key, in key order.
  const Byte minByte = descending ? 0xFF : 0x00;
  const Byte maxByte = static_cast<Byte>(~minByte);
  const int p = std::min<int>(prefix, keyLength);
  KeyBuffer lowest{}, belowLow = low, aboveHigh = high, highest{};
  std::fill(lowest.begin(), lowest.begin() + keyLength, minByte);
  std::fill(highest.begin(), highest.begin() + keyLength, maxByte);
  std::vector<Byte> below(bitmap.size(), 0);
  // Finds the last key before the range. For an ascending key 01 05 with a prefix of 2 that is 01
  // 04, padded with FF. NULL keys start with 00 and so fall on this side. If no step is possible,
  // nothing lies before the range.
  if (StepPrefix(belowLow.data(), p, descending)) {
    std::fill(belowLow.begin() + p, belowLow.begin() + keyLength, maxByte);
    filters.NavigateIndexedRecords(lowest.data(), belowLow.data(), below, restart);
    if (restart) return;
  }
  // The mirror image: 01 09 becomes 01 0A, padded with 00, the first key behind the range.
  if (StepPrefix(aboveHigh.data(), p, !descending)) {
    std::fill(aboveHigh.begin() + p, aboveHigh.begin() + keyLength, minByte);
    filters.NavigateIndexedRecords(aboveHigh.data(), highest.data(), work, restart);
    if (restart) return;
  }
  Or(below, work);
  // Inverting the two outer parts leaves the range itself, along with slots that have no key in
  // the index; the base bitmap takes those out.
  Not(below);
  bitmap = std::move(below);
}

// ---- TRecordFilters: the list ----------------------------------------------------------

TRecordFilters::TRecordFilters(TFilterTable& table) : table_(table) {}

TRecordFilters::~TRecordFilters() = default;

// Compares addresses without following the handle, so a handle to a filter already dropped is
// simply not found.
TFilter* TRecordFilters::Find(TFilter* handle) const {
  for (const auto& f : filters_)
    if (f.get() == handle) return handle;
  return nullptr;
}

TokenPtr TRecordFilters::ConvertBuffer(const Byte* buffer, size_t size) {
  return ConvertFilterToTokens(buffer, size,
                               [this](const std::string& name) { return table_.FindFilterFieldByName(name); });
}

// A buffer takes precedence over tokens, and a filter counts as a callback filter just when
// neither is given. Having none of the three returns an error code, while too many filters raises
// one. If the buffer cannot be converted, the exception leaves the list unchanged and handle null.
// The position in the list matters to filters with RestrictToEarlier.
Word TRecordFilters::AddFilter(void* clientData, const Byte* buffer, size_t bufferSize, TFilterToken* tokens,
                               bool ownsTokens, TFilterCallback callback, bool restrictToEarlier,
                               TFilter*& handle) {
  handle = nullptr;
  if (!buffer && !tokens && !callback) return erInvalidFilter;
  if (GetFilterCount() >= kMaxFilters) RaiseError(erTooManyFilters);
  auto filter = std::make_unique<TFilter>(this);
  filter->ClientData = clientData;
  filter->RestrictToEarlier = restrictToEarlier;
  if (!buffer && !tokens) {
    filter->IsCallback = true;
    filter->Callback = std::move(callback);
    filter->OptimizeLevel = olNone;
  } else {
    filter->Callback = std::move(callback);
    if (buffer) {
      filter->Tokens = ConvertBuffer(buffer, bufferSize).release();
      filter->OwnsTokens = true;
    } else {
      filter->Tokens = tokens;
      filter->OwnsTokens = ownsTokens;
      // Remembered apart from OwnsTokens, which changes when a later ResetFilter brings a buffer.
      filter->givenTokensOwned_ = ownsTokens;
    }
    filter->OptimizeLevel = GetOptimizeLevel(*this, foNOTDEFINED, filter->Tokens, false);
  }
  handle = filter.get();
  filters_.push_back(std::move(filter));
  return 0;
}

Word TRecordFilters::ResetFilter(const Byte* buffer, size_t bufferSize, TFilterToken* tokens, TFilter* handle) {
  if (!buffer && !tokens) return erInvalidFilter;
  TFilter* f = Find(handle);
  // An inactive filter is refused with the same code as an unknown handle.
  if (!f || !f->Active) return erInvalidFilterHandle;
  f->ResetFilterExpression(buffer, bufferSize, tokens);
  return 0;
}

// A null handle drops the whole list. Dropping one filter does not recompute the combined bitmap
// while others remain active; that is left to RebuildFilterBitmap.
Word TRecordFilters::DropFilter(TFilter* handle) {
  if (!handle) {
    DropAllFilters();
    return 0;
  }
  auto it = std::find_if(filters_.begin(), filters_.end(), [handle](const auto& f) { return f.get() == handle; });
  if (it == filters_.end()) return erInvalidFilterHandle;
  filters_.erase(it);
  CheckForActiveFilters();
  return 0;
}

// A null handle stands for all filters. Activation just marks them; their bitmaps are built by a
// following update.
Word TRecordFilters::ActivateFilter(TFilter* handle) {
  if (handle && !Find(handle)) return erInvalidFilterHandle;
  for (auto& f : filters_)
    if (!handle || f.get() == handle) f->Activate();
  CheckForActiveFilters();
  return 0;
}

Word TRecordFilters::DeactivateFilter(TFilter* handle) {
  if (handle && !Find(handle)) return erInvalidFilterHandle;
  for (auto& f : filters_)
    if (!handle || f.get() == handle) f->Deactivate();
  CheckForActiveFilters();
  return 0;
}

void TRecordFilters::DropAllFilters() {
  filters_.clear();
  CheckForActiveFilters();
}

void TRecordFilters::CheckForActiveFilters() {
  filtersInEffect_ = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
  // Physical order always runs over the bitmaps, so that deleted records
  // are skipped.
  if (!filtersInEffect_ && Index().IsPhysicalOrder()) filtersInEffect_ = true;
  if (!filtersInEffect_) {
    // Swapping with an empty vector releases the memory, which clear() need not do. The empty
    // filterBitmap_ also tells UpdateFilter later that a full build is due.
    std::vector<Byte>().swap(filterBitmap_);
    std::vector<Byte>().swap(rangeBitmap_);
    std::vector<Byte>().swap(deletedBitmap_);
    filteredRecordCount_ = 0;
  }
  table_.FilterStateChanged(*this);
}

// Judges the whole list, inactive filters included: one olFull and one olNone together give
// olPartial, and an empty list gives olNone.
TOptimizeLevel TRecordFilters::GetFilterOptimizeLevel() const {
  if (filters_.empty()) return olNone;
  bool allFull = true, allNone = true;
  for (const auto& f : filters_) {
    allFull = allFull && f->OptimizeLevel == olFull;
    allNone = allNone && f->OptimizeLevel == olNone;
  }
  return allFull ? olFull : allNone ? olNone : olPartial;
}

void TRecordFilters::Close() {
  DropAllFilters();
  // Needed even after DropAllFilters, which keeps the bitmaps and filtersInEffect_ when the table
  // is in physical order.
  std::vector<Byte>().swap(filterBitmap_);
  std::vector<Byte>().swap(rangeBitmap_);
  std::vector<Byte>().swap(deletedBitmap_);
  filtersInEffect_ = false;
  filteredRecordCount_ = 0;
  table_.FilterStateChanged(*this);
}

// ---- TRecordFilters: bitmaps -------------------------------------------------------------

Integer TRecordFilters::BitmapSize() { return table_.GetPhysicalRecordsUsed() / 8 + 1; }

// The starting point for the filters: records that are live and within the range. Despite its
// name, deletedBitmap_ has a bit on for a live record. Both bitmaps must have been updated first.
// BitmapSize gives 17 records 17 / 8 + 1 = 3 bytes.
std::vector<Byte> TRecordFilters::BaseBitmap() {
  std::vector<Byte> base = deletedBitmap_;
  Resize(base, BitmapSize());
  if (table_.RangeInEffect()) And(base, rangeBitmap_);
  return base;
}

void TRecordFilters::NoteCallbackException(std::exception_ptr error) {
  // The first exception is kept and later ones are ignored, so a callback failing on thousands of
  // records reports once.
  if (!callbackError_) callbackError_ = error;
  // Outside a rebuild (one record written) there is nothing to wait for.
  if (rebuildDepth_ == 0) {
    RebuildScope scope(*this);
    // The scope's constructor has just cleared the member, so the error is stored again; it is
    // shown as soon as the scope ends on the next line.
    callbackError_ = error;
  }
}

// Rebuilds the range, live and active filters' own bitmaps, but not their combination. The active
// filters get the same base here; narrowing by earlier filters takes place in UpdateFilter.
// Nothing is done while a rebuild runs or the range is being recomputed.
void TRecordFilters::UpdateAllFilters() {
  if (rebuilding_ || table_.RangeUpdating()) return;
  RebuildScope scope(*this);
  // Declared after the scope and so destroyed before it: the rebuild flags are down again by the
  // time a callback's exception is shown.
  RebuildGuard guard(*this);
  bool restart;
  do {
    restart = false;
    // Taken anew on each pass, since the number of records may have changed before a restart.
    const Integer size = BitmapSize();
    if (filtersInEffect_) Resize(filterBitmap_, size);
    UpdateRangeBitmap(restart);
    // `continue` in a do-while goes to the condition, so with restart set the pass begins again
    // from the top.
    if (restart) continue;
    UpdateDeletedBitmap(restart);
    if (restart) continue;
    const std::vector<Byte> base = BaseBitmap();
    for (auto& f : filters_) {
      if (!f->Active) continue;
      f->Update(base, size, restart);
      if (restart) break;
    }
  } while (restart);
}

// Rebuilds one filter against fresh range and live bitmaps. An inactive filter, or a rebuild
// already under way, returns 0 with nothing done.
Word TRecordFilters::UpdateFilter(TFilter* handle) {
  if (rebuilding_ || table_.RangeUpdating()) return 0;
  TFilter* f = Find(handle);
  if (!f) return erInvalidFilterHandle;
  if (!f->Active) return 0;
  // No bitmaps exist yet, so the other active filters need theirs built as well.
  if (filterBitmap_.empty()) {
    UpdateAllFilters();
    return 0;
  }
  RebuildScope scope(*this);
  RebuildGuard guard(*this);
  bool restart;
  do {
    restart = false;
    const Integer size = BitmapSize();
    Resize(filterBitmap_, size);
    UpdateRangeBitmap(restart);
    if (restart) continue;
    UpdateDeletedBitmap(restart);
    if (restart) continue;
    std::vector<Byte> base = BaseBitmap();
    // The base is cut down to what the active filters earlier in the list let through, so this one
    // does not test records they reject. Its result then depends on their bitmaps, which should be
    // up to date first.
    if (f->RestrictToEarlier) {
      for (auto& other : filters_) {
        if (other.get() == f) break;
        if (other->Active) And(base, other->Bitmap);
      }
    }
    f->Update(base, size, restart);
  } while (restart);
  return 0;
}

// Combines existing bitmaps without evaluating a filter, and publishes the result for navigation.
// This is where bits outside the base, left by inverted index walks, are removed.
void TRecordFilters::RebuildFilterBitmap() {
  if (rebuilding_ || table_.RangeUpdating() || !filtersInEffect_) return;
  const Integer size = BitmapSize();
  if (size < 1) {
    filteredRecordCount_ = 0;
    table_.FilterStateChanged(*this);
    return;
  }
  filterBitmap_ = BaseBitmap();
  for (auto& f : filters_)
    if (f->Active) And(filterBitmap_, f->Bitmap);
  // Counting stops at the number of records used, because spare bits in the last byte may be on.
  filteredRecordCount_ =
      GetRecordBitsTurnedOn(filterBitmap_.data(), Len(filterBitmap_), table_.GetPhysicalRecordsUsed());
  table_.FilterStateChanged(*this);
}

void TRecordFilters::UpdateRangeBitmap(bool& restart) {
  restart = false;
  if (!table_.RangeInEffect()) {
    std::vector<Byte>().swap(rangeBitmap_);
    return;
  }
  TIndexFile& ix = Index();
  Resize(rangeBitmap_, BitmapSize());
  const Integer first = table_.RangeFirstSequence(), last = table_.RangeLastSequence();
  // Sequence numbers 11 to 30 make 20 records. A number below 1 means that the range has no such
  // key and counts as none.
  const Integer count = first >= 1 && last >= 1 ? std::max<Integer>(last - first + 1, 0) : 0;
  const Integer live = static_cast<Integer>(ix.GetHeaderRecordCount());
  const Byte* begin = table_.RangeBeginKey();
  const Byte* end = table_.RangeEndKey();
  // As with the indexed conditions, the smaller side is walked: the range itself, or the two parts
  // outside it followed by an inversion.
  if (count <= live - count) {
    NavigateIndexedRecords(begin, end, rangeBitmap_, restart);
    return;
  }
  const Word length = std::min<Word>(ix.CurrentKeyLength(), kFilterKeySize);
  const bool descending = ix.CurrentKeyDescending();
  const Byte minByte = descending ? 0xFF : 0x00;
  KeyBuffer lowest{}, highest{}, beforeBegin{}, afterEnd{};
  std::fill(lowest.begin(), lowest.begin() + length, minByte);
  std::fill(highest.begin(), highest.begin() + length, static_cast<Byte>(~minByte));
  // The full key length is stepped here, so no padding is needed afterwards: a begin key 05 00
  // gives 04 FF as the last key before the range.
  std::memcpy(beforeBegin.data(), begin, length);
  std::memcpy(afterEnd.data(), end, length);
  std::vector<Byte> below(rangeBitmap_.size(), 0), above(rangeBitmap_.size(), 0);
  // A begin key at the very start (or an end key at the very end) leaves
  // nothing on that side.
  if (StepPrefix(beforeBegin.data(), length, descending)) {
    NavigateIndexedRecords(lowest.data(), beforeBegin.data(), below, restart);
    if (restart) return;
  }
  if (StepPrefix(afterEnd.data(), length, !descending)) {
    NavigateIndexedRecords(afterEnd.data(), highest.data(), above, restart);
    if (restart) return;
  }
  Or(below, above);
  Not(below);
  rangeBitmap_ = std::move(below);
}

// Leaves a bit on for each live record, choosing the cheapest of the available sources: the
// records' status bytes, the plain counts, or a walk of the system key.
void TRecordFilters::UpdateDeletedBitmap(bool& restart) {
  restart = false;
  const Integer size = BitmapSize();
  Resize(deletedBitmap_, size);
  TIndexFile& ix = Index();
  const Integer used = table_.GetPhysicalRecordsUsed();
  if (ix.GetNoPrimaryKey()) {
    // Such a table keeps no system key: the records' own status bytes tell
    // which are live.
    ClearBitmap(deletedBitmap_.data(), size);
    for (Integer n = 1; n <= used; ++n) {
      const Byte* record = nullptr;
      if (!table_.ReadFilterRecord(n, record)) {
        restart = true;
        return;
      }
      if (record[0] == 0) TurnRecordBitOn(n, deletedBitmap_.data());
    }
    return;
  }
  const Integer live = static_cast<Integer>(ix.GetHeaderRecordCount());
  if (used >= 0 && live == used) {
    // Every slot holds a live record (the index counts as many as the file
    // has slots): no walk of the system key tells more.
    ClearBitmap(deletedBitmap_.data(), size);
    // For 20 records, 2 whole bytes are set at once and records 17 to 20 singly, so the spare bits
    // of the last byte stay off.
    const Integer whole = used / 8;
    if (whole > 0) SetBitmap(deletedBitmap_.data(), whole);
    for (Integer n = whole * 8 + 1; n <= used; ++n) TurnRecordBitOn(n, deletedBitmap_.data());
    return;
  }
  const Byte savedKey = ix.KeyIndex();
  TScopeExit restoreKey([&] { ix.SetKeyIndex(savedKey); });
  ix.SetKeyIndex(SystemKeyNumber);
  KeyBuffer deletedLow{}, deletedHigh{};
  // The system key begins with 1 for a deleted record and 0 for a live one; the four bytes behind
  // it are left to span their whole range.
  deletedLow[0] = deletedHigh[0] = 1;
  std::fill(deletedHigh.begin() + 1, deletedHigh.begin() + 5, 0xFF);
  const Integer deleted = CountIndexedRecords(deletedLow.data(), deletedHigh.data(), restart);
  if (restart) return;
  if (deleted <= live - deleted) {
    NavigateIndexedRecords(deletedLow.data(), deletedHigh.data(), deletedBitmap_, restart);
    if (restart) return;
    // The deleted records were marked, so the inversion makes a set bit mean live, as the walk in
    // the other branch does directly.
    Not(deletedBitmap_);
  } else {
    KeyBuffer liveLow{}, liveHigh{};
    std::fill(liveHigh.begin() + 1, liveHigh.begin() + 5, 0xFF);
    NavigateIndexedRecords(liveLow.data(), liveHigh.data(), deletedBitmap_, restart);
  }
}

// Adjusts the range, live and active filters' bitmaps for one record that was written. The
// combined bitmap is only resized, so a new record's bit there stays off until RebuildFilterBitmap
// runs.
void TRecordFilters::UpdateRecordInBitmap(Integer recordNumber, const Byte* recordBuffer) {
  if (!filtersInEffect_ || recordNumber < 1) return;
  RebuildScope scope(*this);
  const Integer size = BitmapSize();
  Resize(filterBitmap_, size);
  Resize(deletedBitmap_, size);
  if (table_.RangeInEffect()) {
    Resize(rangeBitmap_, size);
    TIndexFile& ix = Index();
    KeyBuffer key{};
    table_.GetKeyValues(recordBuffer, key.data());
    const Word length = ix.CurrentKeyLength();
    const bool descending = ix.CurrentKeyDescending();
    // Both ends belong to the range. The comparison is told about descending keys, so the same two
    // tests hold for either direction.
    const bool inside = ix.CompareKeys(key.data(), table_.RangeBeginKey(), length, descending, nullptr) >= 0 &&
                        ix.CompareKeys(key.data(), table_.RangeEndKey(), length, descending, nullptr) <= 0;
    if (inside)
      TurnRecordBitOn(recordNumber, rangeBitmap_.data());
    else
      TurnRecordBitOff(recordNumber, rangeBitmap_.data());
  }
  TurnRecordBitOn(recordNumber, deletedBitmap_.data());
  for (auto& f : filters_)
    if (f->Active) f->UpdateRecord(size, recordNumber, recordBuffer);
  table_.FilterStateChanged(*this);
}

// Unlike a write, a deletion can be applied to the combined bitmap at once, since a deleted record
// is out whatever the filters say. Bitmaps that do not reach the record are left alone.
void TRecordFilters::DeleteRecordInBitmap(Integer recordNumber) {
  if (!filtersInEffect_ || filterBitmap_.empty() || recordNumber < 1) return;
  auto off = [recordNumber](std::vector<Byte>& b) {
    if ((recordNumber - 1) / 8 < Len(b)) TurnRecordBitOff(recordNumber, b.data());
  };
  if (table_.RangeInEffect()) off(rangeBitmap_);
  off(deletedBitmap_);
  for (auto& f : filters_)
    if (f->Active) f->DeleteRecord(recordNumber);
  // Only a record that was visible leaves the count; navigation must not
  // land on it before the next rebuild either.
  if ((recordNumber - 1) / 8 < Len(filterBitmap_) && IsRecordBitOn(recordNumber, filterBitmap_.data())) {
    TurnRecordBitOff(recordNumber, filterBitmap_.data());
    if (filteredRecordCount_ > 0) --filteredRecordCount_;
  }
  table_.FilterStateChanged(*this);
}

// ---- index walks -------------------------------------------------------------------------

Integer TRecordFilters::CountIndexedRecords(const Byte* start, const Byte* end, bool& restart) {
  // Counts by position instead of walking: it finds the sequence numbers of the first key not
  // below start and the last not above end. Positions 11 and 30 give 20. The cost is two descents,
  // however many records lie between. When restart is set, the 0 returned is no count.
  restart = false;
  TIndexFile& ix = Index();
  const Word length = ix.CurrentKeyLength();
  const bool descending = ix.CurrentKeyDescending();
  if (ix.CompareKeys(start, end, length, descending, nullptr) > 0) return 0;
  auto position = [&](const Byte* key, bool begin) -> Integer {
    TPage* page = nullptr;
    Cardinal count = 0;
    if (!ix.DescendToRangeKey(key, begin, page, count, restart)) return 0;
    Integer pos = static_cast<Integer>(count) + 1;
    // The descent may stop on an entry just outside the range. The position then moves one entry
    // inward, or becomes 0 when no neighbouring page exists on that side and so no key is left.
    const int c = ix.CompareKeys(page->GetKeyEntryPtr(false), key, length, descending, nullptr);
    if (begin && c < 0) pos = page->RightPageOffset() != 0 ? pos + 1 : 0;
    if (!begin && c > 0) pos = page->LeftPageOffset() != 0 ? pos - 1 : 0;
    // The page is given back after the last look at it; both offsets are read before this point.
    ix.PutPage(page);
    return pos;
  };
  const Integer first = position(start, true);
  if (restart) return 0;
  const Integer last = position(end, false);
  if (restart) return 0;
  if (first < 1 || last < 1) return 0;
  return std::max<Integer>(last - first + 1, 0);
}

void TRecordFilters::NavigateIndexedRecords(const Byte* start, const Byte* end, std::vector<Byte>& bitmap,
                                            bool& restart) {
  // Marks the records of the keys from start to end on the current index. Clearing first lets
  // callers reuse a work bitmap. If the walk cannot be completed, restart is set and the bits
  // marked so far are of no use.
  std::fill(bitmap.begin(), bitmap.end(), 0);
  Byte* bits = bitmap.data();
  const Cardinal size = static_cast<Cardinal>(bitmap.size());
  restart = !Index().WalkKeyRange(start, end,
                                  [bits, size](Cardinal record) { TPage::MarkRecordBit(bits, size, record); });
}

// On entry lowKey holds the constant in ascending key form, with nothing but zeros for a blank
// test. On return the two keys enclose the matching entries in the order of the index. False means
// that no value can match, such as one greater than the highest possible.
bool TRecordFilters::BuildRangeFromConstant(TFilterOperator op, Byte fieldType, Byte fieldSize, Byte partialLength,
                                            bool descending, Byte* lowKey, Byte* highKey, Word keyLength) {
  const int length = std::min<int>(keyLength, kFilterKeySize);
  const int significant = fieldType == fldString ? fieldSize : fieldSize + 1;
  // Steps on the value bytes only: the null byte is set below. A value at
  // the very top (bottom) has nothing above (below) it.
  if (op == foGT && !StepPrefix(lowKey + 1, significant - 1, true)) return false;
  // The strict operators move to the neighbouring value, after which they can be treated as
  // inclusive: > 00 05 becomes >= 00 06, and < 00 05 becomes <= 00 04. For a string the last byte
  // of the field is left out of the step.
  if (op == foLT && !StepPrefix(lowKey + 1, significant - 1, false)) return false;
  if (op == foLT || op == foLE) {
    // For < and <= the constant is the upper end, so it moves to the high key and the low key
    // starts at the smallest value.
    std::memcpy(highKey, lowKey, size_t(length));
    std::memset(lowKey, 0, size_t(length));
  } else {
    std::memset(highKey + 1, 0xFF, size_t(std::max(length - 1, 0)));
  }
  // A null byte of 1 at both ends keeps NULL keys, which have 0 there, out of ranges that are open
  // downwards. ISBLANK keeps the 0 and finds just those.
  if (op != foISBLANK) lowKey[0] = highKey[0] = 1;
  const int prefix = std::min<int>(
      (partialLength > 0 || op == foISBLANK || op == foNOTBLANK) ? partialLength + 1 : fieldSize + 1, length);
  if (op == foISBLANK || op == foNOTBLANK || op == foEQ || op == foNE) {
    // Equality and blank tests have the same prefix at both ends; only the filling behind it
    // differs. foNE gets the range of the equal records as well, which callers then invert or
    // subtract.
    std::memcpy(highKey, lowKey, size_t(length));
  } else if (descending) {
    // A descending index runs from large to small, so the larger value has to be the starting key.
    for (int i = 0; i < length; ++i) std::swap(lowKey[i], highKey[i]);
  }
  // What lies behind the prefix may have any value, including further fields of the key. With a
  // partial length of 2 the prefix is 3 bytes, the null byte and two characters; for a blank test
  // without one it is the null byte alone.
  std::memset(lowKey + prefix, descending ? 0xFF : 0x00, size_t(length - prefix));
  std::memset(highKey + prefix, descending ? 0x00 : 0xFF, size_t(length - prefix));
  return true;
}

// ---- TIndexProbe ------------------------------------------------------------------------

Byte TRecordFilters::CurrentIndex() { return Index().KeyIndex(); }

void TRecordFilters::RestoreIndex(Byte index) { Index().SetKeyIndex(index); }

// Makes the first suitable index current and leaves it so; callers put the old one back. Only a
// key's first field counts, because a range on a later field is not contiguous in the index.
bool TRecordFilters::ChangeToIndexForField(Word fieldNumber, bool caseInsensitive, bool anyCase) {
  TIndexFile& ix = Index();
  if (ix.GetNoPrimaryKey()) return false;
  const TFieldDefinition* field = table_.FindFilterField(fieldNumber);
  const bool isString = field && field->FieldType == fldString;
  for (int k = 0; k <= ix.GetKeyCount(); ++k) {
    TKeyDefinition def;
    ix.GetKeyDefinition(static_cast<Byte>(k), def);
    if (def.KeyLength == 0 || def.FieldCount == 0 || def.FieldNumbers[0] != fieldNumber) continue;
    // A first field stored inverted inside an ascending key cannot be
    // walked with the plain key form of a constant.
    if (def.FieldDescending[0] != 0 && def.Descending == 0) continue;
    // Letter case matters for strings alone: a case-insensitive index cannot answer an exact
    // comparison, nor the other way round. For other types the flag is ignored.
    if (anyCase || (def.CaseInsensitive != 0) == caseInsensitive || !isString) {
      ix.SetKeyIndex(static_cast<Byte>(k));
      return true;
    }
  }
  return false;
}

// Tells how many records a condition would select, from index positions and without reading
// records. The field's index must be the current one. Returning the full record count signals that
// the index brings no gain.
Integer TRecordFilters::GetOptimizationCount(TFilterOperator op, const TFilterToken* fieldToken,
                                             const TFilterToken* constant, Byte partialLength) {
  const bool upper = IsUpperField(fieldToken);
  fieldToken = FieldOf(fieldToken);
  const TFieldDefinition* field = table_.FindFilterField(fieldToken->FieldNumber);
  if (!field) return 0;
  TIndexFile& ix = Index();
  const Integer live = static_cast<Integer>(ix.GetHeaderRecordCount());
  // A constant the filter cannot walk the index with (EvaluateFilter reads
  // the records instead) leaves the index nothing to select.
  for (const TFilterToken* v = constant; v; v = v->Right) {
    if (!IndexableConstant(*field, v) || (upper && HasLowerCase(table_, v))) return live;
    // Only the list operators use the chain of constants; for others the first one is checked and
    // the rest is not looked at.
    if (op != foIN && op != foNOTIN && op != foBETWEEN && op != foNOTBETWEEN) break;
  }
  auto countOne = [&](TFilterOperator o, const TFilterToken* c) -> Integer {
    // Treats NULL constants and Booleans just as BuildIndexedBitmap does. The two have to stay in
    // step, or the count would describe another set of records than the walk selects.
    const bool hasValue = c && !c->IsNull;
    if (!hasValue) {
      if (o == foEQ || o == foLIKE) o = foISBLANK;
      else if (o == foNE || o == foNOTLIKE) o = foNOTBLANK;
      else if (IsOrdering(o)) return 0;
    }
    Integer result = 0;
    bool restart;
    do {
      // The keys are built again on each attempt, because BuildRangeFromConstant changes them in
      // place.
      KeyBuffer low{}, high{};
      if (hasValue) {
        TKeyDefinition key;
        ix.GetKeyDefinition(ix.KeyIndex(), key);
        Byte value[kValueBufferSize];
        std::memcpy(value, c->Value, sizeof value);
        if (field->FieldType == fldBoolean) {
          Word b = (value[0] | value[1]) != 0 ? 1 : 0;
          std::memcpy(value, &b, sizeof b);
        }
        table_.PrepareDataForIndex(*field, value, low.data(), key.CaseInsensitive != 0, false);
      }
      restart = false;
      if (!BuildRangeFromConstant(o, field->FieldType, field->StorageSize, partialLength, ix.CurrentKeyDescending(),
                                  low.data(), high.data(), ix.CurrentKeyLength()))
        return 0;
      result = CountIndexedRecords(low.data(), high.data(), restart);
    } while (restart);
    return result;
  };
  switch (op) {
    case foIN:
    case foNOTIN: {
      // A value listed twice selects its records once.
      Integer n = 0;
      // Each value is compared with those before it, so IN (3, 5, 3) adds the counts for 3 and 5
      // once. The quadratic search does no index access.
      for (const TFilterToken* v = constant; v; v = v->Right) {
        bool repeated = false;
        for (const TFilterToken* w = constant; w != v && !repeated; w = w->Right)
          repeated = w->IsNull == v->IsNull && w->DataType == v->DataType &&
                     std::memcmp(w->Value, v->Value, sizeof v->Value) == 0;
        if (!repeated) n += countOne(foEQ, v);
      }
      // Clamped at 0, since the record count and the index positions are read at different
      // moments.
      return op == foIN ? n : std::max<Integer>(live - n, 0);
    }
    case foBETWEEN:
    case foNOTBETWEEN: {
      if (!constant || !constant->Right) return 0;
      // Counted from outside: with 100 non-blank records, 20 below and 30 above, 50 lie between.
      // Bounds in the wrong order overlap, for instance 70 below and 60 above, and the clamp turns
      // -30 into 0.
      Integer below = countOne(foLT, constant), above = countOne(foGT, constant->Right);
      Integer notNull = countOne(foNOTBLANK, nullptr);
      Integer inside = std::max<Integer>(notNull - below - above, 0);
      return op == foBETWEEN ? inside : std::max<Integer>(live - inside, 0);
    }
    case foNE:
      // The index walk marks the equal records and inverts: the rest,
      // NULLs included, is what the condition selects.
      if (constant && !constant->IsNull) return std::max<Integer>(live - countOne(foEQ, constant), 0);
      return countOne(op, constant);
    default:
      return countOne(op, constant);
  }
}

}  // namespace vdb
