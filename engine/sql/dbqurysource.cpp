// Query sources and join links: the tables a statement reads, the links that
// join them, the planning that turns conditions into links and decides the
// reading order, and the nested-loop reading of combined rows.
//
// Links form a tree rooted at the driving table (the first in join order):
// every other table is the target of exactly one link. A combined row is the
// current record of every table. Reading a table with links goes like an
// odometer: for each of its own records, every link's target yields the rows
// that match it (the last link varying fastest); an inner link that yields
// nothing drops the record, an outer link yields one blank row instead.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <span>

#include "engine/expr/expreval.h"
#include "engine/expr/exprverify.h"
#include "engine/expr/recordfilter.h"
#include "engine/sql/dbqury.h"
#include "engine/storage/language.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

bool IsComparison(const TFilterToken* t) {
  return t && t->NodeClass == fnBINARY && t->Operator >= foEQ && t->Operator <= foLE;
}

TFilterOperator Mirror(TFilterOperator op) {
  switch (op) {
    case foGT: return foLT;
    case foLT: return foGT;
    case foGE: return foLE;
    case foLE: return foGE;
    default: return op;
  }
}

const char* OperatorText(TFilterOperator op) {
  switch (op) {
    case foEQ: return "=";
    case foNE: return "< >";
    case foGT: return ">";
    case foLT: return "<";
    case foGE: return "> =";
    default: return "< =";
  }
}

// Exchanges the operands of a comparison, keeping its meaning.
void MirrorComparison(TFilterToken* t) {
  std::swap(t->Left, t->Right);
  t->Operator = Mirror(t->Operator);
  t->Text = OperatorText(t->Operator);
}


// Nodes whose Right is a chain of values rather than an operand.
bool HasValueChain(const TFilterToken* t) {
  return (t->NodeClass == fnEXTBINARY &&
          (t->Operator == foIN || t->Operator == foNOTIN || t->Operator == foBETWEEN ||
           t->Operator == foNOTBETWEEN)) ||
         (t->NodeClass == fnFUNC && t->Operator == foSUBSTRING);
}

// Calls fn for every field node of a tree.
template <typename Fn>
void ForEachField(TFilterToken* t, Fn&& fn) {
  for (; t; t = t->Right) {
    if (t->NodeClass == fnFIELD) fn(t);
    ForEachField(t->Left, fn);
  }
}

bool RefersTo(const TFilterToken* t, const TSourceDataFile* table) {
  for (; t; t = t->Right) {
    if (t->NodeClass == fnFIELD && t->SourceTable == table) return true;
    if (RefersTo(t->Left, table)) return true;
  }
  return false;
}

void Fail(const std::string& message) { RaiseError(erSQL, "", "", "", message); }

// A value of a whole-number type as a key.
bool WholeNumber(Byte type, const Byte* value, long long& key) {
  switch (type) {
    case fldSmallInt: {
      SmallInt v;
      std::memcpy(&v, value, sizeof v);
      key = v;
      return true;
    }
    case fldWord: {
      Word v;
      std::memcpy(&v, value, sizeof v);
      key = v;
      return true;
    }
    case fldInteger: {
      Integer v;
      std::memcpy(&v, value, sizeof v);
      key = v;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

TFilterToken* JoinConditions(TFilterToken* left, TFilterToken* right) {
  if (!left) return right;
  TokenPtr node = NewFilterToken();
  node->NodeClass = fnBINARY;
  node->Operator = foAND;
  node->DataType = fldBoolean;
  node->Size = 2;
  node->Text = "AND";
  node->Left = left;
  node->Right = right;
  return node.release();
}

TFilterToken* CopyConditionTree(const TFilterToken* token) {
  TFilterToken* head = nullptr;
  TFilterToken** slot = &head;
  try {
    for (; token; token = token->Right) {
      TokenPtr copy(new TFilterToken(*token));
      copy->Left = copy->Right = nullptr;
      copy->Left = CopyConditionTree(token->Left);
      *slot = copy.release();
      slot = &(*slot)->Right;
    }
  } catch (...) {
    FreeExpressionTokens(head);
    throw;
  }
  return head;
}

// --- TSourceDataLink -------------------------------------------------------------------

TSourceDataLink::TSourceDataLink(TSourceDataFile* owner, TDataLinkType type, TFilterOperator op,
                                 TFilterToken* condition, TSourceDataFile* target)
    : Owner(owner), LinkType(type), Operator(op), Target(target), Condition(condition) {}

TSourceDataLink::~TSourceDataLink() {
  FreeLinkFilterHandle();
  FreeExpressionTokens(Condition);
}

void TSourceDataLink::FreeLinkFilterHandle() {
  if (FilterHandle && Target->DataFile->IsOpen()) Target->DataFile->DropFilter(FilterHandle);
  FilterHandle = nullptr;
}

void TSourceDataLink::BuildLinkFilter() {
  TFilterToken* tree = BuildNextLinkFilter(Condition);
  TDataFile& target = *Target->DataFile;
  if (!FilterHandle) {
    Word result = target.AddFilter(nullptr, nullptr, 0, tree, true, {}, true, FilterHandle);
    if (result != 0) {
      FreeExpressionTokens(tree);
      FilterHandle = nullptr;
      RaiseError(result, target.FileName());
    }
    result = target.ActivateFilter(FilterHandle);
    if (result != 0) RaiseError(result, target.FileName());
  } else {
    Word result = target.ResetFilter(nullptr, 0, tree, FilterHandle);
    if (result != 0) {
      FreeExpressionTokens(tree);
      RaiseError(result, target.FileName());
    }
  }
}

// A copy of the condition for the source's current row. A comparison between
// a target operand and a source-only operand keeps the target side as the
// column side and gets the other evaluated now; any other source column
// becomes its current value.
TFilterToken* TSourceDataLink::BuildNextLinkFilter(const TFilterToken* t) {
  if (!t) return nullptr;
  if (IsComparison(t)) {
    const bool lt = RefersTo(t->Left, Target), rt = RefersTo(t->Right, Target);
    const bool ls = RefersTo(t->Left, Owner), rs = RefersTo(t->Right, Owner);
    if ((lt && !ls && rs && !rt) || (rt && !rs && ls && !lt)) {
      const bool targetLeft = lt;
      const TFilterToken* column = targetLeft ? t->Left : t->Right;
      const TFilterToken* value = targetLeft ? t->Right : t->Left;
      TokenPtr node = NewFilterToken();
      *node = *t;
      node->Left = node->Right = nullptr;
      node->Operator = targetLeft ? t->Operator : Mirror(t->Operator);
      node->Text = OperatorText(node->Operator);
      node->Left = BuildNextLinkFilter(column);
      node->Right = Owner->Owner->EvaluateConstant(column, value);
      return node.release();
    }
  }
  if (t->NodeClass == fnFIELD && t->SourceTable != Target) return Owner->Owner->EvaluateConstant(t, t);
  TokenPtr node = NewFilterToken();
  *node = *t;
  node->Left = node->Right = nullptr;
  node->Left = BuildNextLinkFilter(t->Left);
  if (HasValueChain(t)) {
    TFilterToken* tail = node.get();
    for (const TFilterToken* v = t->Right; v; v = v->Right) {
      TokenPtr element = NewFilterToken();
      *element = *v;
      element->Left = element->Right = nullptr;
      element->Left = BuildNextLinkFilter(v->Left);
      tail->Right = element.release();
      tail = tail->Right;
    }
  } else {
    node->Right = BuildNextLinkFilter(t->Right);
  }
  return node.release();
}

size_t TSourceDataLink::TKeyGroups::Home(long long key) const {
  // Fibonacci hashing: the high bits of the product, as many as the table's
  // size needs.
  const std::uint64_t mixed = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed >> (64 - std::countr_zero(slots_.size())));
}

Integer TSourceDataLink::TKeyGroups::Take(long long key, Integer fresh, bool& added) {
  // At most half full, so that a probe ends soon.
  if (2 * (used_ + 1) > slots_.size()) {
    TScratchBytes old;
    old.Swap(bytes_);
    const std::span<const TSlot> was = slots_;
    const size_t size = std::max<size_t>(64, was.size() * 2);
    bytes_.reserve(size * sizeof(TSlot));
    slots_ = std::span<TSlot>(reinterpret_cast<TSlot*>(bytes_.data()), size);
    std::fill(slots_.begin(), slots_.end(), TSlot{0, -1});
    for (const TSlot& slot : was) {
      if (slot.group < 0) continue;
      size_t at = Home(slot.key);
      while (slots_[at].group >= 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }
  size_t at = Home(key);
  for (;; at = (at + 1) & (slots_.size() - 1)) {
    TSlot& slot = slots_[at];
    if (slot.group < 0) break;
    if (slot.key == key) {
      added = false;
      return slot.group;
    }
  }
  slots_[at] = {key, fresh};
  ++used_;
  added = true;
  return fresh;
}

Integer TSourceDataLink::TKeyGroups::Find(long long key) const {
  if (slots_.empty()) return -1;
  for (size_t at = Home(key);; at = (at + 1) & (slots_.size() - 1)) {
    const TSlot& slot = slots_[at];
    if (slot.group < 0) return -1;
    if (slot.key == key) return slot.group;
  }
}

void TSourceDataLink::ResetKeyed() {
  keyedState_ = TKeyedState::Undecided;
  keyColumn_ = keyValue_ = nullptr;
  keyedRows_.Release();
  keyedOrder_.Release();
  std::vector<Integer>().swap(keyedStarts_);
  keyedGroups_.Clear();
  Target->ReadFromMemory(nullptr, 0, nullptr, nullptr, nullptr);
}

std::vector<TRowSpan> TSourceDataLink::NeededSpans() const {
  TDataFile& file = *Target->DataFile;
  const size_t size = file.RecordBufferSize();
  const std::vector<TRowSpan> whole{{0, size}};
  // Expression fields are calculated from the others.
  if (file.HasExpressionFields()) return whole;
  // Every field of the target a column, a condition or a link reads.
  TDataQuery& query = *Owner->Owner;
  std::vector<Word> fields;
  bool unknown = false;
  auto note = [&](const TFilterToken* t) {
    if (t->SourceTable != Target) return;
    if (t->FieldName == "*" || t->FieldNumber == 0) unknown = true;
    else fields.push_back(t->FieldNumber);
  };
  for (const auto& c : query.ResultFields) {
    if (c->Source == Target) {
      if (c->SourceField == 0) unknown = true;
      else fields.push_back(c->SourceField);
    }
    ForEachField(c->Expression.get(), note);
  }
  for (const auto& c : query.ScanExpression) ForEachField(c.Tree, note);
  ForEachField(query.WhereTree, note);
  for (const auto& o : query.OuterJoins) ForEachField(o.Condition, note);
  // This link's own condition is not evaluated while its rows come from
  // memory.
  for (const auto& s : query.Sources)
    for (const auto& link : s->Links)
      if (link.get() != this) ForEachField(link->Condition, note);
  if (unknown) return whole;
  // Each field's bytes where the table reads them (TDataFile::GetField).
  std::vector<TRowSpan> spans;
  for (const Word n : fields) {
    const TFieldDefinition* f = nullptr;
    if (file.NoNewRecordIDs()) {
      for (int i = 1; i <= file.FieldCount() && !f; ++i)
        if (const TFieldDefinition* c = file.PhysicalField(i); c && c->FieldNumber == n) f = c;
    } else {
      f = file.PhysicalField(n);
    }
    if (!f) return whole;
    const TRowSpan span = f->IsAutoIncrement() ? TRowSpan{RecordIdOffset, 4}
                                               : TRowSpan{f->Offset, size_t{1} + f->StorageSize};
    if (span.Offset + span.Length > size) return whole;
    spans.push_back(span);
  }
  // Sorted, with spans that meet or lie a few bytes apart joined.
  std::sort(spans.begin(), spans.end(), [](const TRowSpan& a, const TRowSpan& b) { return a.Offset < b.Offset; });
  std::vector<TRowSpan> joined;
  size_t kept = 0;
  for (const TRowSpan& span : spans) {
    if (!joined.empty() && span.Offset <= joined.back().Offset + joined.back().Length + 8) {
      TRowSpan& last = joined.back();
      last.Length = std::max(last.Length, span.Offset + span.Length - last.Offset);
    } else {
      joined.push_back(span);
    }
  }
  for (const TRowSpan& span : joined) kept += span.Length;
  // Little saved is not worth a copy per span.
  if (kept * 4 > size * 3) return whole;
  return joined;
}

bool TSourceDataLink::LoadKeyed() {
  TDataFile& file = *Target->DataFile;
  TDataQuery& query = *Owner->Owner;
  const size_t size = file.RecordBufferSize();
  keyedSpans_ = NeededSpans();
  size_t rowSize = 0;
  for (const TRowSpan& span : keyedSpans_) rowSize += span.Length;
  keyedRowSize_ = rowSize;
  // A row costs its bytes and two numbers: its key's group and its place.
  const size_t most = TDataQuery::KeyedJoinLimit / (rowSize + 2 * sizeof(Integer));
  size_t count = 0, capacity = 0;
  // Each row's group first, in keyedOrder_.
  std::vector<Integer> place;  // rows per group, then where the next goes
  // Room for `wanted` rows (at least one), false beyond the limit.
  auto reserve = [&](size_t wanted) {
    wanted = std::max<size_t>(wanted, 1);
    if (wanted <= capacity) return true;
    if (wanted > most) return false;
    const size_t grown = std::min(std::max(wanted, capacity * 2), most);
    keyedRows_.reserve(std::max<size_t>(grown * rowSize, 1));
    keyedOrder_.reserve(grown * sizeof(Integer));
    capacity = grown;
    return true;
  };
  // Keeps a row's spans and its key's group (each key gets one as it is
  // first met); false when the rows outgrow the limit.
  Byte value[kValueBufferSize] = {};
  auto take = [&](const Byte* record) {
    bool isNull = true;
    file.GetField(false, keyColumn_->FieldNumber, record, value, isNull);
    // A NULL equals nothing: the row never matches.
    long long key = 0;
    if (isNull || !WholeNumber(keyColumn_->DataType, value, key)) return true;
    if (!reserve(count + 1)) return false;
    Byte* to = keyedRows_.grow(rowSize);
    for (const TRowSpan& span : keyedSpans_) {
      std::memcpy(to, record + span.Offset, span.Length);
      to += span.Length;
    }
    bool added = false;
    const Integer group = keyedGroups_.Take(key, static_cast<Integer>(place.size()), added);
    if (added) place.push_back(0);
    ++place[static_cast<size_t>(group)];
    std::memcpy(keyedOrder_.grow(sizeof(Integer)), &group, sizeof(Integer));
    ++count;
    return true;
  };
  // Without a filter or a range every live record is a row: the file is
  // read in runs, each under one read lock.
  query.ReadFrom(Target);
  const size_t expected = static_cast<size_t>(std::max<Integer>(file.GetRecordCount(), 0));
  if (!reserve(expected <= most ? expected : 1024)) return false;
  const bool runs = !file.GetFiltersInEffect() && !file.GetRangeInEffect() &&
                    (file.ReadLocked() || file.UserReadLocked() || file.Exclusive());
  if (runs) {
    // Each run is read in place where the file's mapping holds it; else it
    // is copied into a buffer, made when first needed, of no more records
    // than the file holds, which the copy writes before anything reads it.
    const Integer perRun = static_cast<Integer>(
        std::clamp<size_t>((size_t{256} << 10) / std::max<size_t>(file.PhysicalRecordSize(), 1), 1, 4096));
    TScratchBytes landing;
    for (Integer next = 1;;) {
      query.EndReadRun();
      query.ReadFrom(Target);
      if (next > file.GetPhysicalRecordsUsed()) break;
      Integer delivered = perRun;
      size_t stride = file.PhysicalRecordSize();
      const Byte* records = file.MappedRecordRun(next, delivered);
      if (!records && delivered == 1) {
        // The first is cached: its buffer is the record, the next may be
        // mapped.
        records = file.CachedRecordBytes(next);
        stride = size;
      }
      if (!records) {
        const Integer most = std::clamp<Integer>(file.GetPhysicalRecordsUsed() - next + 1, 1, perRun);
        landing.reserve(static_cast<size_t>(most) * size);
        delivered = file.ReadRecordRun(next, most, landing.data());
        records = landing.data();
        stride = size;
      }
      if (delivered <= 0) break;
      for (Integer i = 0; i < delivered; ++i) {
        const Byte* record = records + static_cast<size_t>(i) * stride;
        if (record[0] == 0 && !take(record)) return false;
      }
      next += delivered;
    }
    query.EndReadRun();
  } else {
    std::vector<Byte> buffer(size);
    file.SetToBegin();
    while (true) {
      query.ReadFrom(Target);
      if (file.GetNextRecord(buffer.data()) != 0) break;
      if (!take(buffer.data())) return false;
    }
  }
  // The row numbers placed group by group, each group's in reading order.
  keyedStarts_.assign(place.size() + 1, 0);
  for (size_t g = 0; g < place.size(); ++g) {
    keyedStarts_[g + 1] = keyedStarts_[g] + place[g];
    place[g] = keyedStarts_[g];
  }
  // Each row's place, then, turned inside out where it is (one cycle of the
  // permutation at a time, a visited place marked by its complement), the
  // row at each place: no second array of row numbers.
  Integer* order = reinterpret_cast<Integer*>(keyedOrder_.data());
  for (size_t i = 0; i < count; ++i) order[i] = place[static_cast<size_t>(order[i])]++;
  for (size_t i = 0; i < count; ++i) {
    if (order[i] < 0) continue;
    Integer previous = static_cast<Integer>(i);
    Integer at = order[i];
    while (at != static_cast<Integer>(i)) {
      const Integer next = order[static_cast<size_t>(at)];
      order[static_cast<size_t>(at)] = ~previous;
      previous = at;
      at = next;
    }
    order[i] = ~previous;
  }
  for (size_t i = 0; i < count; ++i) order[i] = ~order[i];
  return true;
}

bool TSourceDataLink::FindKeyed() {
  Target->ReadFromMemory(nullptr, 0, nullptr, nullptr, nullptr);
  if (keyedState_ == TKeyedState::Undecided) {
    keyedState_ = TKeyedState::Off;
    const TFilterToken* c = Condition;
    if (Owner->Owner->StatementKind == skSelect && Target->Links.empty() && !Target->DataFile->HasBlobFields() &&
        c && IsComparison(c) && c->Operator == foEQ) {
      for (auto [column, value] : {std::pair{c->Left, c->Right}, std::pair{c->Right, c->Left}}) {
        if (column && column->NodeClass == fnFIELD && column->SourceTable == Target && !RefersTo(value, Target) &&
            (column->DataType == fldSmallInt || column->DataType == fldWord || column->DataType == fldInteger)) {
          keyColumn_ = column;
          keyValue_ = value;
          break;
        }
      }
      if (keyColumn_) {
        if (LoadKeyed()) {
          keyedState_ = TKeyedState::Loaded;
        } else {
          ResetKeyed();
          keyedState_ = TKeyedState::Off;
        }
      }
    }
  }
  if (keyedState_ != TKeyedState::Loaded) return false;
  long long key = 0;
  if (keyValue_->NodeClass == fnFIELD && keyValue_->SourceTable == Owner) {
    // A whole-number column of the source compares as it is.
    Byte value[kValueBufferSize] = {};
    bool isNull = true;
    Owner->DataFile->GetField(false, keyValue_->FieldNumber, Owner->RecordBuffer.data(), value, isNull);
    if (isNull || !WholeNumber(keyValue_->DataType, value, key)) return false;
  } else {
    // The value the filter would compare with: a NULL, or one that is no
    // whole number of the column's type, goes the filter's way.
    TokenPtr constant(Owner->Owner->EvaluateConstant(keyColumn_, keyValue_));
    if (constant->IsNull || constant->DataType != keyColumn_->DataType ||
        !WholeNumber(constant->DataType, constant->Value, key))
      return false;
  }
  const Integer* order = reinterpret_cast<const Integer*>(keyedOrder_.data());
  const Integer group = keyedGroups_.Find(key);
  if (group < 0) {
    Target->ReadFromMemory(keyedRows_.data(), keyedRowSize_, &keyedSpans_, order, order);
  } else {
    const size_t g = static_cast<size_t>(group);
    Target->ReadFromMemory(keyedRows_.data(), keyedRowSize_, &keyedSpans_, order + keyedStarts_[g],
                           order + keyedStarts_[g + 1]);
  }
  return true;
}

// --- TSourceDataFile ---------------------------------------------------------------------

TSourceDataFile::TSourceDataFile(TDataQuery* owner) : Owner(owner), DataFile(std::make_unique<TDataFile>()) {}

TSourceDataFile::~TSourceDataFile() {
  FreeDataLinks();
  FreeRecordBuffer();
  if (DataFile) {
    DataFile->QueryResult = false;
    try {
      DataFile->CloseFile();
    } catch (...) {
      // Closing a table that failed half-way must not end the program.
    }
  }
}

void TSourceDataFile::SetTableName(const std::string& name) {
  if (DataFile->IsOpen()) return;
  const bool hasDirectory = name.find_first_of("/\\") != std::string::npos;
  if (hasDirectory || Owner->DataPath.empty())
    TableName = name;
  else
    TableName = RemoveFS(Owner->DataPath) + "/" + name;
  if (CorrelationName.empty()) CorrelationName = StripFilePathAndExtension(name);
}

void TSourceDataFile::SetAliasName(const std::string& name) {
  if (DataFile->IsOpen()) return;
  CorrelationName = name;
}

void TSourceDataFile::Open(TObject* passwordObject, const std::function<bool(TObject*)>& passwordCallback,
                           Byte lockRetryCount, Word lockWaitTime, bool writable, bool strictChangeDetection) {
  TDataFile& f = *DataFile;
  f.SetFileName(TableName);
  f.SetReadOnly(!writable);
  f.SetExclusive(false);
  f.LockRetryCount = lockRetryCount;
  f.LockWaitTime = lockWaitTime;
  f.SetInMemory(InMemory);
  // Not marked as a query source: that mark makes every read take a whole
  // read-ahead block, even where a selective filter skips nearly all of it;
  // the table's own read-ahead takes the run of rows the filter lets through.
  f.QuerySource = false;
  // A statement opens its sources each time it runs: what one run read
  // serves the next while the table is unchanged.
  f.SharedReads = !writable;
  f.SetStrictChangeDetection(strictChangeDetection);
  f.SetPasswordCallback(passwordObject, passwordCallback);
  {
    TScopeExit forget([&] { f.SetPasswordCallback(nullptr, {}); });
    f.OpenFile();
  }
  // Every reading of a source starts at its beginning: the key is chosen
  // now, the position when the rows are read.
  f.SetKeyIndexBeforeReading(255);
  RecordBuffer.clear();
}

void TSourceDataFile::InitializeRecordBuffer() { RecordBuffer.assign(DataFile->RecordBufferSize(), 0); }

Word TSourceDataFile::FindField(const std::string& name) const {
  const auto& fields = DataFile->PhysicalFields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (SameName(fields[i].Name, name)) return static_cast<Word>(i + 1);
  return 0;
}

Word TSourceDataFile::FindFirstFieldName(std::string& name) const {
  const auto& fields = DataFile->PhysicalFields();
  if (fields.empty()) return 0;
  name = fields.front().Name;
  return 1;
}

void TSourceDataFile::AddLink(TDataLinkType type, TFilterOperator op, TFilterToken* condition,
                              TSourceDataFile* target) {
  for (auto& link : Links) {
    if (link->Target != target || !(link->LinkType == type || link->LinkType == ltNone)) continue;
    if (type == ltNone) return;
    if (link->LinkType == ltNone) {
      link->LinkType = type;
      link->Operator = op;
    }
    link->Condition = JoinConditions(link->Condition, condition);
    return;
  }
  Links.push_back(std::make_unique<TSourceDataLink>(this, type, op, condition, target));
}

void TSourceDataFile::VerifyLinks() {
  for (auto& link : Links)
    if (link->LinkType != ltNone && link->Condition) Owner->VerifyCondition(link->Condition);
}

bool TSourceDataFile::IsLinkedTo(const TSourceDataFile* target) const {
  for (const auto& link : Links)
    if (link->Target == target && link->LinkType != ltNone) return true;
  return false;
}

void TSourceDataFile::FreeDataLinks() {
  while (!Links.empty()) Links.pop_back();
}

int TSourceDataFile::CompareOutputOrders(const TSourceDataFile* a, const TSourceDataFile* b) {
  return a->OutputOrder < b->OutputOrder ? -1 : a->OutputOrder > b->OutputOrder ? 1 : 0;
}

int TSourceDataFile::CompareJoinOrders(const TSourceDataFile* a, const TSourceDataFile* b) {
  return a->JoinOrder < b->JoinOrder ? -1 : a->JoinOrder > b->JoinOrder ? 1 : 0;
}

bool TSourceDataFile::FirstRecordRead() {
  if (rangeActive_) {
    rangeNext_ = 0;
    rangeCurrent_ = 0;
  } else if (!memoryRows_) {
    DataFile->SetToBegin();
  }
  hasOwnRow_ = false;
  scan_ = TScan::Undecided;
  scanCurrent_ = 0;
  return true;
}

// Every live record in record order is what the cursor gives a table in
// physical order without filter or range; under a read run (or alone with
// the table) each record is read where it lies, the next after the
// current one, as the cursor's step would find it.
bool TSourceDataFile::ScanPhysically() {
  TDataFile& f = *DataFile;
  return Owner->StatementKind == skSelect && this == Owner->DrivingTable() && !rangeActive_ && !memoryRows_ &&
         !f.GetFiltersInEffect() && !f.GetRangeInEffect() && !f.HasBlobFields() && f.IndexFile().IsPhysicalOrder() &&
         (f.ReadLocked() || f.UserReadLocked() || f.Exclusive());
}

bool TSourceDataFile::ReadScanRecord() {
  for (;;) {
    const Integer n = scanCurrent_ + 1;
    if (!DataFile->ReadRecordInto(n, RecordBuffer.data())) return false;
    scanCurrent_ = n;
    // A deleted record (byte 0 set) is no row.
    if (RecordBuffer[0] == 0) return true;
  }
}

void TSourceDataFile::StartKeyRange(Byte key, const Byte* low, const Byte* high) {
  rangeKey_ = key;
  std::memcpy(rangeLow_.data(), low, rangeLow_.size());
  std::memcpy(rangeHigh_.data(), high, rangeHigh_.size());
  rangeActive_ = true;
  rangeStale_ = false;
  rangeNext_ = 0;
  rangeCurrent_ = 0;
  CollectKeyRange();
}

void TSourceDataFile::EndKeyRange() {
  rangeActive_ = false;
  rangeStale_ = false;
  rangeRecords_.clear();
  rangeNext_ = 0;
  rangeCurrent_ = 0;
}

Integer TSourceDataFile::RowCount() {
  return rangeActive_ ? static_cast<Integer>(rangeRecords_.size()) : DataFile->GetRecordCount();
}

Integer TSourceDataFile::CurrentRecordNumber() {
  if (scan_ == TScan::Records) return scanCurrent_;
  return rangeActive_ ? rangeCurrent_ : DataFile->GetPhysicalRecordNumber();
}

// The record numbers of the keys from rangeLow_ to rangeHigh_; a walk that
// meets a page not delivered starts again.
void TSourceDataFile::CollectKeyRange() {
  TIndexFile& ix = DataFile->IndexFile();
  const Byte saved = ix.KeyIndex();
  TScopeExit restore([&] { ix.SetKeyIndex(saved); });
  ix.SetKeyIndex(rangeKey_);
  const Cardinal used = static_cast<Cardinal>(std::max<Integer>(DataFile->GetPhysicalRecordsUsed(), 0));
  auto take = [this, used](Cardinal record) {
    if (record > 0 && record <= used) rangeRecords_.push_back(record);
  };
  // Room for a short range at once rather than a step per doubling.
  rangeRecords_.reserve(64);
  do {
    rangeRecords_.clear();
  } while (!ix.WalkKeyRange(rangeLow_.data(), rangeHigh_.data(), take));
  std::sort(rangeRecords_.begin(), rangeRecords_.end());
  rangeRecords_.erase(std::unique(rangeRecords_.begin(), rangeRecords_.end()), rangeRecords_.end());
}

// The next record of the key range into the record buffer, under the read
// run ReadOwnRecord took; after a change the range is walked again and
// reading goes on after the current record.
bool TSourceDataFile::ReadRangeRecord() {
  for (;;) {
    if (rangeStale_) {
      rangeStale_ = false;
      CollectKeyRange();
      rangeNext_ = static_cast<size_t>(
          std::upper_bound(rangeRecords_.begin(), rangeRecords_.end(), static_cast<Cardinal>(rangeCurrent_)) -
          rangeRecords_.begin());
    }
    if (rangeNext_ >= rangeRecords_.size()) return false;
    const Integer n = static_cast<Integer>(rangeRecords_[rangeNext_++]);
    // A deleted record (byte 0 set) is no row.
    if (!DataFile->ReadRecordInto(n, RecordBuffer.data()) || RecordBuffer[0] != 0) continue;
    rangeCurrent_ = n;
    return true;
  }
}

bool TSourceDataFile::ReadOwnRecord() {
  if (RecordBuffer.empty()) InitializeRecordBuffer();
  if (memoryRows_) {
    if (memoryNext_ == memoryEnd_) return false;
    // The rows lie apart: the one after next is fetched while this row is
    // processed.
    if (memoryEnd_ - memoryNext_ > 2) {
      const Byte* ahead = memoryRows_ + static_cast<size_t>(memoryNext_[2]) * memoryRowSize_;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + memoryRowSize_ - 1);
    }
    const Byte* from = memoryRows_ + static_cast<size_t>(*memoryNext_++) * memoryRowSize_;
    for (const TRowSpan& span : *memorySpans_) {
      std::memcpy(RecordBuffer.data() + span.Offset, from, span.Length);
      from += span.Length;
    }
    return true;
  }
  Owner->ReadFrom(this);
  if (rangeActive_) return ReadRangeRecord();
  if (scan_ == TScan::Undecided) scan_ = ScanPhysically() ? TScan::Records : TScan::Cursor;
  if (scan_ == TScan::Records) return ReadScanRecord();
  return DataFile->GetNextRecord(RecordBuffer.data()) == 0;
}

bool TSourceDataFile::LinkFirst(size_t i) {
  TSourceDataLink& link = *Links[i];
  link.OuterRow = false;
  link.Matched = false;
  if (link.LinkType != ltNone && !link.FindKeyed()) {
    Owner->ReadFrom(link.Target);
    link.BuildLinkFilter();
  }
  link.Target->FirstRecordRead();
  if (link.Target->NextRecordRead()) {
    link.Matched = true;
    return true;
  }
  if (link.LinkType == ltLeftOuter) {
    link.Target->BlankRow();
    link.OuterRow = true;
    link.Matched = true;
    return true;
  }
  return false;
}

bool TSourceDataFile::LinkNext(size_t i) {
  TSourceDataLink& link = *Links[i];
  if (link.OuterRow) return false;
  return link.Target->NextRecordRead();
}

bool TSourceDataFile::NextRecordRead() {
  const size_t k = Links.size();
  while (true) {
    if (hasOwnRow_) {
      // The last link varies fastest; an earlier link that moves restarts the
      // later ones, which depend only on this table's row.
      for (size_t i = k; i-- > 0;) {
        if (!LinkNext(i)) continue;
        bool complete = true;
        for (size_t j = i + 1; j < k && complete; ++j) complete = LinkFirst(j);
        if (complete) return true;
        break;
      }
      hasOwnRow_ = false;
    }
    if (!ReadOwnRecord()) return false;
    hasOwnRow_ = true;
    bool complete = true;
    for (size_t j = 0; j < k && complete; ++j) complete = LinkFirst(j);
    if (complete) {
      if (k == 0) hasOwnRow_ = false;
      return true;
    }
    hasOwnRow_ = false;
  }
}

void TSourceDataFile::BlankRow() {
  if (RecordBuffer.empty()) InitializeRecordBuffer();
  DataFile->InitRecord(RecordBuffer.data());
  for (auto& link : Links) link->Target->BlankRow();
}

// --- planning ------------------------------------------------------------------------------

bool TDataQuery::FirstRecordRead() { return DrivingTable() && DrivingTable()->FirstRecordRead(); }
bool TDataQuery::NextRecordRead() { return DrivingTable() && DrivingTable()->NextRecordRead(); }

void TDataQuery::PrepareNextJoinExpression(TDataLinkType type, TFilterToken* t) {
  if (!t) return;
  if (IsComparison(t)) {
    if (ContainsFields(t->Left) && ContainsFields(t->Right)) t->JoinType = type;
    return;
  }
  if ((t->NodeClass == fnUNARY && t->Operator == foNOT) ||
      (t->NodeClass == fnBINARY && (t->Operator == foAND || t->Operator == foOR))) {
    PrepareNextJoinExpression(type, t->Left);
    if (t->NodeClass == fnBINARY) PrepareNextJoinExpression(type, t->Right);
  }
}

bool TDataQuery::ContainsFields(const TFilterToken* t) {
  for (; t; t = t->Right) {
    if (t->NodeClass == fnFIELD) return true;
    if (ContainsFields(t->Left)) return true;
  }
  return false;
}

bool TDataQuery::ContainsOrs(const TFilterToken* t) {
  if (!t) return false;
  if (t->NodeClass == fnBINARY && t->Operator == foOR) return true;
  if (t->NodeClass == fnUNARY && t->Operator == foNOT) return !ContainsOrs(t->Left);
  return false;
}

bool TDataQuery::ContainsJoins(const TFilterToken* t) {
  if (!t) return false;
  if (IsComparison(t)) return ContainsFields(t->Left) && ContainsFields(t->Right);
  if (t->NodeClass == fnUNARY && t->Operator == foNOT) return ContainsJoins(t->Left);
  if (t->NodeClass == fnBINARY && (t->Operator == foAND || t->Operator == foOR))
    return ContainsJoins(t->Left) || ContainsJoins(t->Right);
  return false;
}

bool TDataQuery::ResolveField(TFilterToken* token) {
  if (token->FieldName == "*") return false;
  Word number = 0;
  TSourceDataFile* source = FindSourceDataFileForField(token->TableName, token->FieldName, number);
  if (!source || number == 0) return false;
  const TFieldDefinition& f = source->DataFile->PhysicalFields()[number - 1];
  token->SourceTable = source;
  token->TableName = source->CorrelationName;
  token->FieldNumber = number;
  token->DataType = f.FieldType;
  token->SubType = f.SubType;
  token->Size = f.StorageSize;
  token->Decimals = f.StorageDecimals;
  return true;
}

void TDataQuery::ReadFieldValue(TFilterToken* token) {
  auto* source = static_cast<TSourceDataFile*>(token->SourceTable);
  std::memset(token->Value, 0, sizeof token->Value);
  if (!source || source->RecordBuffer.empty()) {
    token->IsNull = true;
    return;
  }
  bool isNull = true;
  source->DataFile->GetField(false, token->FieldNumber, source->RecordBuffer.data(), token->Value, isNull);
  token->IsNull = isNull;
}

bool TDataQuery::ContainsMultipleDataSources(TFilterToken* token, TSourceDataFile*& table) {
  table = nullptr;
  bool multiple = false;
  ForEachField(token, [&](TFilterToken* f) {
    if (f->FieldName == "*") return;
    if (!f->SourceTable && !ResolveField(f)) {
      if (!f->TableName.empty() && !FindSourceDataFile(f->TableName))
        Fail("Table correlation name '" + f->TableName + "'" +
             " referenced in WHERE clause is not defined in the FROM clause");
      Fail("Invalid column name '" + f->FieldName + "' or table correlation name '" + f->TableName +
           "' specified in WHERE or JOIN clause");
    }
    auto* s = static_cast<TSourceDataFile*>(f->SourceTable);
    if (!table)
      table = s;
    else if (table != s)
      multiple = true;
  });
  return multiple;
}

void TDataQuery::VerifyCondition(TFilterToken* tree) {
  if (!tree) return;
  TLanguageSettingsScope defaults(0, 0);
  VerifyExpressionToken(erSQL, "WHERE or JOIN clause", tree, this,
                        [](void* self, TFilterToken* t) { return static_cast<TDataQuery*>(self)->ResolveField(t); });
  if (tree->DataType != fldBoolean) Fail("WHERE or JOIN clause must be a boolean expression");
}

void TDataQuery::AddScanTokens(TFilterToken* tree) {
  TSourceDataFile* table = nullptr;
  const bool multiple = ContainsMultipleDataSources(tree, table);
  // A condition on one table reads under that table's language, as its
  // filter would.
  if (table && !multiple)
    ScanExpression.push_back({tree, table->DataFile->GetLanguageID(), table->DataFile->GetSortID()});
  else
    ScanExpression.push_back({tree, LanguageId, SortId});
  ScanFlag = true;
}

void TDataQuery::SetupDefaultDataLinks() {
  for (size_t i = 0; i + 1 < Sources.size(); ++i) Sources[i]->AddLink(ltNone, foNOTDEFINED, nullptr, Sources[i + 1].get());
}

// The ON conditions of outer joins become the links from the preserved table
// to the optional one; the whole condition decides which optional rows match.
void TDataQuery::SetupOuterJoinLinks() {
  for (TOuterJoin& join : OuterJoins) {
    std::set<TSourceDataFile*> tables;
    ForEachField(join.Condition, [&](TFilterToken* f) {
      TSourceDataFile* t = nullptr;
      ContainsMultipleDataSources(f, t);
      if (t) tables.insert(t);
    });
    TSourceDataFile* preserved = nullptr;
    TSourceDataFile* optional = nullptr;
    auto other = [&](TSourceDataFile* self) -> TSourceDataFile* {
      TSourceDataFile* found = nullptr;
      for (TSourceDataFile* t : tables) {
        if (t == self) continue;
        if (found)
          Fail("The outer join condition can only refer to the two joined tables in WHERE or JOIN clause");
        found = t;
      }
      if (!found) {
        // Only the joined table is named: the table written before it.
        for (auto& s : Sources)
          if (s->OutputOrder + 1 == self->OutputOrder) found = s.get();
        if (!found)
          for (auto& s : Sources)
            if (s.get() != self) {
              found = s.get();
              break;
            }
      }
      return found;
    };
    if (join.Type == ltLeftOuter) {
      optional = join.Joined;
      preserved = other(optional);
    } else {
      preserved = join.Joined;
      optional = other(preserved);
    }
    if (!preserved || !optional || optional->OuterTarget)
      Fail("Internal join error attempting to validate table correlation names involved in join");
    optional->OuterTarget = true;
    if (optional->JoinOrder <= preserved->JoinOrder) optional->JoinOrder = static_cast<Word>(preserved->JoinOrder + 1);
    preserved->AddLink(ltLeftOuter, foNOTDEFINED, join.Condition, optional);
    join.Condition = nullptr;
  }
  OuterJoins.clear();
}

namespace {

// The reduction of one WHERE node; true when the node was consumed (moved
// into a link or the scan expression, or freed).
struct Reducer {
  TDataQuery& q;

  bool OnOptional(TFilterToken* t) {
    bool optional = false;
    ForEachField(t, [&](TFilterToken* f) {
      if (f->SourceTable && static_cast<TSourceDataFile*>(f->SourceTable)->OuterTarget) optional = true;
    });
    return optional;
  }

  bool Reduce(TFilterToken*& node) {
    TSourceDataFile* table = nullptr;
    const bool multiple = q.ContainsMultipleDataSources(node, table);
    if (node->NodeClass == fnBINARY && node->Operator == foAND) {
      const bool left = Reduce(node->Left);
      const bool right = Reduce(node->Right);
      if (left && right) {
        node->Left = node->Right = nullptr;
        FreeExpressionTokens(node);
        node = nullptr;
        return true;
      }
      if (left || right) {
        TFilterToken* keep = left ? node->Right : node->Left;
        node->Left = node->Right = nullptr;
        FreeExpressionTokens(node);
        node = keep;
      }
      return false;
    }
    // A condition on the optional table of an outer join applies to the
    // joined rows, blank ones included; so does anything spanning tables
    // that is no plain two-table comparison (NOT and OR go whole: a part
    // taken out of them would change their meaning).
    if (multiple && IsComparison(node) && ContainsFields(node->Left) && ContainsFields(node->Right) &&
        !OnOptional(node))
      return Link(node);
    if (multiple || (OnOptional(node) && table)) {
      q.AddScanTokens(node);
      node = nullptr;
      return true;
    }
    if (IsComparison(node) && !ContainsFields(node->Left) && ContainsFields(node->Right)) MirrorComparison(node);
    return false;
  }

  static bool ContainsFields(const TFilterToken* t) { return TDataQuery::ContainsFields(t); }

  // Whether the typed links, taken either way, lead from one table to the
  // other.
  bool Joined(const TSourceDataFile* from, const TSourceDataFile* to) const {
    std::set<const TSourceDataFile*> seen{from};
    std::vector<const TSourceDataFile*> todo{from};
    while (!todo.empty()) {
      const TSourceDataFile* t = todo.back();
      todo.pop_back();
      if (t == to) return true;
      for (const auto& s : q.Sources)
        for (const auto& link : s->Links) {
          if (link->LinkType == ltNone) continue;
          const TSourceDataFile* next = s.get() == t ? link->Target : link->Target == t ? s.get() : nullptr;
          if (next && seen.insert(next).second) todo.push_back(next);
        }
    }
    return false;
  }

  bool Link(TFilterToken*& node) {
    TSourceDataFile* a = nullptr;
    TSourceDataFile* b = nullptr;
    if (q.ContainsMultipleDataSources(node->Left, a) || q.ContainsMultipleDataSources(node->Right, b))
      Fail("The join condition cannot contain multiple table correlation names in either the left or right "
           "operand in WHERE or JOIN clause");
    if (!a || !b) Fail("Internal join error attempting to validate table correlation names involved in join");
    // A condition between two tables that links already join some other way
    // closes a cycle: as a link it would make a table the target of its own
    // chain. It is checked on each combined row instead.
    if (!a->IsLinkedTo(b) && !b->IsLinkedTo(a) && Joined(a, b)) {
      q.AddScanTokens(node);
      node = nullptr;
      return true;
    }
    const TDataLinkType type = ltInner;
    bool reverse;
    if (a->IsLinkedTo(b)) {
      reverse = false;
      if (a->JoinOrder > b->JoinOrder) b->JoinOrder = static_cast<Word>(a->JoinOrder + 1);
    } else if (b->IsLinkedTo(a)) {
      reverse = true;
      if (b->JoinOrder > a->JoinOrder) a->JoinOrder = static_cast<Word>(b->JoinOrder + 1);
    } else if (a->JoinOrder <= b->JoinOrder) {
      reverse = q.IsTargetOfLink(nullptr, b) && !q.IsTargetOfLink(nullptr, a);
      if (reverse) a->JoinOrder = static_cast<Word>(b->JoinOrder + 1);
    } else if (q.IsTargetOfLink(nullptr, a)) {
      reverse = false;
      b->JoinOrder = static_cast<Word>(a->JoinOrder + 1);
    } else {
      reverse = true;
    }
    if (reverse) {
      MirrorComparison(node);
      std::swap(a, b);
    }
    a->AddLink(type, node->Operator, node, b);
    node = nullptr;
    return true;
  }
};

}  // namespace

void TDataQuery::ReduceWhereExpression() {
  if (!WhereTree) return;
  Reducer r{*this};
  if (r.Reduce(WhereTree)) {
    WhereTree = nullptr;
    HasCondition = false;
  }
}

namespace {

// Whether `column` is a field of `table` of a whole-number type that alone
// makes up one of its unique keys: an equality on it matches one row at
// most.
bool UniqueWholeNumberColumn(const TFilterToken* column, const TSourceDataFile* table) {
  if (!column || column->NodeClass != fnFIELD || column->SourceTable != table) return false;
  if (column->DataType != fldSmallInt && column->DataType != fldWord && column->DataType != fldInteger) return false;
  TDataFile& file = *table->DataFile;
  if (!file.IsOpen() || file.NoKeyViolationCheck) return false;
  TIndexFile& ix = file.IndexFile();
  if (ix.GetNoPrimaryKey()) return false;
  for (int k = 0; k <= ix.GetKeyCount(); ++k) {
    TKeyDefinition d;
    ix.GetKeyDefinition(static_cast<Byte>(k), d);
    if (d.Unique != 0 && d.FieldCount == 1 && d.FieldNumbers[0] == column->FieldNumber) return true;
  }
  return false;
}

// Whether a condition, as a whole, lets at most one row of `table` match:
// one of its ANDed parts is an equality between such a column of the table
// and a value that reads nothing of the table.
bool TiesToOneRow(const TFilterToken* condition, const TSourceDataFile* table) {
  std::vector<const TFilterToken*> todo{condition};
  while (!todo.empty()) {
    const TFilterToken* t = todo.back();
    todo.pop_back();
    if (!t) continue;
    if (t->NodeClass == fnBINARY && t->Operator == foAND) {
      todo.push_back(t->Left);
      todo.push_back(t->Right);
      continue;
    }
    if (!IsComparison(t) || t->Operator != foEQ) continue;
    if ((UniqueWholeNumberColumn(t->Left, table) && !RefersTo(t->Right, table)) ||
        (UniqueWholeNumberColumn(t->Right, table) && !RefersTo(t->Left, table)))
      return true;
  }
  return false;
}

}  // namespace

double TDataQuery::CombinedRowsBound() const {
  // A table tied to one row of another adds no rows: its row follows from
  // that one's (or is blank with it). Each link ties one table at most, so
  // the ties form no cycle along the links' tree.
  std::set<const TSourceDataFile*> tied;
  for (const auto& s : Sources)
    for (const auto& link : s->Links) {
      if ((link->LinkType != ltInner && link->LinkType != ltLeftOuter) || !link->Condition) continue;
      // An outer link's preserved table keeps its rows that match nothing.
      if (!tied.count(link->Target) && TiesToOneRow(link->Condition, link->Target))
        tied.insert(link->Target);
      else if (link->LinkType == ltInner && !tied.count(s.get()) && TiesToOneRow(link->Condition, s.get()))
        tied.insert(s.get());
    }
  double rows = 1;
  for (const auto& s : Sources)
    if (!tied.count(s.get())) rows *= std::max<double>(1, s->DataFile->GetRecordCount());
  return rows;
}

bool TDataQuery::IsTargetOfLink(const TSourceDataLink* except, const TSourceDataFile* table) const {
  for (const auto& s : Sources)
    for (const auto& link : s->Links)
      if (link.get() != except && link->Target == table && link->LinkType != ltNone) return true;
  return false;
}

void TDataQuery::SortJoinOrders() {
  // Stable: equal join orders keep the order of the text, so plans (and the
  // row order without ORDER BY) are reproducible.
  std::stable_sort(Sources.begin(), Sources.end(), [](const auto& a, const auto& b) {
    return TSourceDataFile::CompareJoinOrders(a.get(), b.get()) < 0;
  });
  for (size_t i = 0; i < Sources.size(); ++i) Sources[i]->JoinOrder = static_cast<Word>(i + 1);
}

void TDataQuery::ReduceDefaultDataLinks() {
  TSourceDataFile* driving = DrivingTable();
  for (auto& s : Sources) {
    for (size_t i = s->Links.size(); i-- > 0;) {
      TSourceDataLink* link = s->Links[i].get();
      if (!IsTargetOfLink(link, link->Target)) {
        if (link->LinkType == ltNone && link->Target == driving) s->Links.erase(s->Links.begin() + i);
      } else if (link->LinkType == ltNone) {
        s->Links.erase(s->Links.begin() + i);
      } else {
        Fail("Internal join error - table correlation name \"" + link->Target->CorrelationName +
             "\" is target of multiple join conditions in WHERE or JOIN clause");
      }
    }
  }
  // Every table but the driving one must be reached by exactly one link from
  // the driving table; anything else would read rows twice or never.
  std::set<const TSourceDataFile*> reached;
  std::vector<const TSourceDataFile*> todo{driving};
  while (!todo.empty()) {
    const TSourceDataFile* t = todo.back();
    todo.pop_back();
    if (!t || !reached.insert(t).second)
      Fail("Internal join error attempting to validate table correlation names involved in join");
    for (const auto& link : t->Links) todo.push_back(link->Target);
  }
  if (reached.size() != Sources.size())
    Fail("Internal join error attempting to validate table correlation names involved in join");
}

TFilterToken* TDataQuery::EvaluateConstant(const TFilterToken* reference, const TFilterToken* expression) {
  TokenPtr result = NewFilterToken();
  EvaluateExpressionToken(
      expression, nullptr, this, [](void*, const Byte*, TFilterToken* v) {
        ReadFieldValue(v);
        return true;
      },
      result.get(), LanguageId, SortId);
  TokenPtr constant = NewFilterToken();
  constant->NodeClass = fnCONST;
  constant->Text = expression->Text;
  constant->DataType = expression->DataType;
  constant->SubType = expression->SubType;
  constant->Size = expression->Size;
  constant->Decimals = expression->Decimals;
  constant->IsNull = result->IsNull;
  std::memcpy(constant->Value, result->Value, sizeof constant->Value);
  if (!constant->IsNull && constant->DataType != fldString && constant->DataType != reference->DataType &&
      reference->DataType != fldString && reference->DataType != fldNone) {
    // Take the reference's type only when the value survives the way there
    // and back: 2.5 compared with an integer column stays 2.5.
    Byte there[kValueBufferSize] = {};
    Byte back[kValueBufferSize] = {};
    ConvertConstant(*constant, constant->Value, *reference, there);
    TFilterToken as = *reference;
    as.Left = as.Right = nullptr;
    ConvertConstant(as, there, *constant, back);
    as.Left = as.Right = nullptr;
    const Byte width = FixedTypeSize(constant->DataType);
    if (width && std::memcmp(back, constant->Value, width) == 0) {
      std::memset(constant->Value, 0, sizeof constant->Value);
      std::memcpy(constant->Value, there, sizeof there);
      constant->DataType = reference->DataType;
      constant->SubType = reference->SubType;
      constant->Size = reference->Size;
      constant->Decimals = reference->Decimals;
    }
  }
  return constant.release();
}

void TDataQuery::ResetAllSourceFilters() {
  for (auto& s : Sources) {
    for (auto& link : s->Links) {
      link->FilterHandle = nullptr;
      link->ResetKeyed();
    }
    if (s->DataFile->IsOpen()) s->DataFile->DropFilter(nullptr);
  }
  liveFilters_.clear();
}

}  // namespace vdb
