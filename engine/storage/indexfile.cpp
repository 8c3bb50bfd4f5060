#include "engine/storage/indexfile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "engine/storage/language.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

constexpr size_t PagesPerKey = 31;
constexpr size_t TransactionGrowth = 64;

// Bytes [from, to) of two keys.
int CompareByteRange(const Byte* a, const Byte* b, int from, int to, bool descending) {
  return to <= from ? 0 : CompareBytes(a + from, b + from, static_cast<Word>(to - from), descending);
}

// Names of keys are compared trimmed and without regard to letter case.
bool SameKeyName(const AnsiString& a, const AnsiString& b) {
  return AnsiCompareText(Trim(a), Trim(b)) == 0;
}

AnsiString CutName(const AnsiString& name) { return name.substr(0, TKeyDefinition::NameWidth - 1); }

}  // namespace

TIndexFile::TIndexFile(TIndexFileOwner* owner) : owner_(owner), header_(TIndexHeader::NewFile()) {
  capacity_.fill(PagesPerKey);
  endKey_.fill(0xFF);
}

TIndexFile::~TIndexFile() {
  // The table closes its index first as a rule; what a closed one holds goes
  // with its members.
  if (!IsOpen()) return;
  try {
    CloseFile();
  } catch (...) {
    // A destructor must not raise.
  }
}

AnsiString TIndexFile::ProperFileName(const AnsiString& name) {
  return FileNameWithExtension(name, ".IDX");
}

// --- file and header -----------------------------------------------------------

int TIndexFile::ReadAt(Cardinal offset, Byte* buffer, int length) {
  Seek(static_cast<Integer>(offset), 0);
  return Read(buffer, length, true);
}

void TIndexFile::WriteAt(Cardinal offset, const Byte* buffer, int length) {
  Seek(static_cast<Integer>(offset), 0);
  Write(buffer, length);
}

void TIndexFile::CreateFile() {
  TFileHandler::CreateFile();
  header_ = TIndexHeader::NewFile();
  MarkHeaderChanged();
  locks_.Forget();
  keyNumber_ = 0;
  UpdateInternalKeyInformation();
  ResetNavigation();
}

void TIndexFile::OpenFile() {
  TFileHandler::OpenFile();
  locks_.Forget();
  try {
    // A kept header was checked by the open that kept it, on the same file.
    if (owner_->TakeKeptIndexHeader(header_)) {
      header_.HeaderChanged = 0;
      sequence_ = 0;
    } else {
      ReadCheckedHeader();
    }
  } catch (...) {
    TFileHandler::CloseFile();
    throw;
  }
  keyNumber_ = 0;
  UpdateInternalKeyInformation();
  ResetNavigation();
}

// Reads the header at open and refuses one no index could have.
void TIndexFile::ReadCheckedHeader() {
  ReadHeader();
  if (header_.Version != IndexFileVersion) RaiseError(erWrongVersion, FileName());
  // The header's counts, lengths and page offsets size buffers and bound
  // every page access; a header that breaks them is refused here rather
  // than trusted. Names, field numbers and key lengths that merely
  // disagree with the fields are what repair mends.
  if (!header_.IsSound()) {
    if (!owner_->RepairInProgress() || !header_.IsRepairable()) RaiseError(erPageBuffersCorrupt, FileName());
    // The repair empties the index before it rebuilds the keys; until then
    // the trees are out of reach, and the key definitions wait for
    // RepairHeader.
    header_.FileSize = IndexHeaderSize;
    for (TKeyDefinition& k : header_.Keys) {
      k.RootPage = 0;
      k.FreePageHead = 0;
    }
  }
}

void TIndexFile::CloseFile() {
  if (IsOpen()) {
    ReadUnLock();
    WriteUnLock();
  }
  locks_.Forget();
  cache_.ForEach([](TBufferCache<TPage>& list) { list.clear(); });
  currentPage_ = nullptr;
  AdjustPageBuffers();
  ResetNavigation();
  TFileHandler::CloseFile();
}

void TIndexFile::ReadHeader() {
  Byte buffer[IndexHeaderSize] = {};
  int got = ReadAt(0, buffer, IndexHeaderSize);
  if (got < IndexHeaderSize) RaiseError(erReadError, FileName());
  if (owner_->Encrypted()) owner_->UnscrambleBlock(buffer, IndexHeaderSize);
  header_.Decode(buffer);
  header_.HeaderChanged = 0;
  // The trees may have changed under the position: its place among the
  // visible records is counted again when asked for.
  sequence_ = 0;
}

void TIndexFile::WriteHeader(bool force) {
  if (!force && !header_.HeaderChanged) return;
  ++header_.ChangeCounter;
  Byte buffer[IndexHeaderSize];
  header_.Encode(buffer);
  if (owner_->Encrypted()) owner_->ScrambleBlock(buffer, IndexHeaderSize);
  WriteAt(0, buffer, IndexHeaderSize);
  header_.HeaderChanged = 0;
}

bool TIndexFile::CheckForChanges() {
  Byte counter[4] = {};
  if (!owner_->ReadIndexCounter(counter) && ReadAt(0, counter, 4) < 4) RaiseError(erReadError, FileName());
  if (owner_->Encrypted()) owner_->UnscrambleBlock(counter, 4);
  if (le::GetU32(counter) == header_.ChangeCounter) return false;
  ReadHeader();
  return true;
}

void TIndexFile::ClearHeader() {
  // Cached pages describe the old trees; none of them may be written again.
  ClearPageBuffers();
  WriteAt(IndexHeaderSize, nullptr, 0);
  header_.Version = IndexFileVersion;
  header_.FileSize = IndexHeaderSize;
  header_.RecordCount = 0;
  // Every slot's chain pointed into the pages just cut away, the chains of
  // deleted keys above the key count as well.
  for (TKeyDefinition& k : header_.Keys) {
    k.RootPage = 0;
    k.FreePageHead = 0;
  }
  MarkHeaderChanged();
  UpdateInternalKeyInformation();
}

void TIndexFile::SetHeaderRecordCount(Cardinal count) {
  if (header_.RecordCount != count) { header_.RecordCount = count; MarkHeaderChanged(); }
}
void TIndexFile::SetFileSize(Cardinal size) {
  if (header_.FileSize != size) { header_.FileSize = size; MarkHeaderChanged(); }
}
Cardinal TIndexFile::GetRootPtr() const { return Slot(keyNumber_).RootPage; }
void TIndexFile::SetRootPtr(Cardinal offset) {
  TKeyDefinition& k = Slot(keyNumber_);
  if (k.RootPage != offset) { k.RootPage = offset; MarkHeaderChanged(); }
}
Cardinal TIndexFile::GetNextFreePagePtr() const {
  Cardinal head = Slot(keyNumber_).FreePageHead;
  return head != 0 ? head : header_.FileSize;
}
void TIndexFile::SetNextFreePagePtr(Cardinal offset) {
  TKeyDefinition& k = Slot(keyNumber_);
  if (k.FreePageHead != offset) { k.FreePageHead = offset; MarkHeaderChanged(); }
}
void TIndexFile::SetNoPrimaryKey(bool none) {
  Byte v = none ? 1 : 0;
  if (header_.NoPrimaryKey != v) { header_.NoPrimaryKey = v; MarkHeaderChanged(); }
}
void TIndexFile::SetKeyCount(Byte count) {
  if (header_.SecondaryKeyCount != count) { header_.SecondaryKeyCount = count; MarkHeaderChanged(); }
}

// --- current key ----------------------------------------------------------------

void TIndexFile::SetKeyIndex(Byte number) {
  if (number == keyNumber_) return;
  keyNumber_ = number;
  if (number != PhysicalOrderKey) UpdateInternalKeyInformation();
  else keyNameBlank_ = false;
}

void TIndexFile::SetKeyName(const AnsiString& name) {
  if (AnsiCompareText(Trim(name), Trim(KeyName())) == 0) return;
  SetKeyIndex(0);
  keyNameBlank_ = true;
  if (Trim(name).empty()) return;
  for (Byte s = 1; s <= header_.SecondaryKeyCount; ++s) {
    if (SameKeyName(header_.Keys[s].Name, name)) {
      SetKeyIndex(s);
      keyNameBlank_ = false;
      return;
    }
  }
}

void TIndexFile::UpdateInternalKeyInformation() {
  const TKeyDefinition& k = Slot(keyNumber_ == PhysicalOrderKey ? 0 : keyNumber_);
  // The name follows the key whichever way it was chosen (KeyName reads it
  // from the key's slot), so that choosing a key by name later compares
  // against the key actually in use.
  keyNameBlank_ = false;
  keyLength_ = k.KeyLength;
  keyFieldCount_ = k.FieldCount;
  keyCompression_ = k.Compression;
  keyDescending_ = k.Descending != 0;
  keyUnique_ = k.Unique != 0;
  keyCaseInsensitive_ = k.CaseInsensitive != 0;
}

Byte TIndexFile::GetKeyFieldCount(Byte number) const { return Slot(number).FieldCount; }
bool TIndexFile::GetKeyUnique(Byte number) const { return Slot(number).Unique != 0; }
bool TIndexFile::GetKeyDescending(Byte number) const { return Slot(number).Descending != 0; }
bool TIndexFile::GetKeyFieldDescending(int n) const {
  if (n < 1 || n > MaxKeyFields) return false;
  return Slot(keyNumber_).FieldDescending[static_cast<size_t>(n - 1)] != 0;
}
std::array<Word, MaxKeyFields> TIndexFile::GetKeyFields() const { return Slot(keyNumber_).FieldNumbers; }
void TIndexFile::GetKeyDefinition(Byte number, TKeyDefinition& definition) const { definition = Slot(number); }

// --- key comparison ---------------------------------------------------------------
//
// A key is, per field, a null-indicator byte and the field's storage bytes.
// Without a language every byte compares unsigned. With one, the text of a
// string field compares through the locale; the bytes between texts
// (indicators, other fields, the record ID of a non-unique key) still
// compare as bytes.

int TIndexFile::CompareKeys(const Byte* key1, const Byte* key2, Word length, bool descending,
                            const TKeyDefinition* definition) const {
  if (KeysCompareAsBytes()) return CompareBytes(key1, key2, length, descending);
  const TKeyDefinition& k = definition ? *definition : Slot(keyNumber_);
  int compared = 0;
  int offset = 0;
  for (int i = 0; i < k.FieldCount && i < MaxKeyFields && offset < length; ++i) {
    const TFieldDefinition* field = owner_->FindPhysicalField(k.FieldNumbers[static_cast<size_t>(i)]);
    if (!field) break;
    int size = 1 + field->StorageSize;
    if (field->FieldType == etString) {
      int c = CompareByteRange(key1, key2, compared, offset + 1, descending);
      if (c != 0) return c;
      int textLength = std::min<int>(field->StorageSize, length - offset - 1);
      if (textLength > 0) {
        c = owner_->CompareLocaleText(key1 + offset + 1, textLength, key2 + offset + 1, textLength);
        if (c != 0) {
          c = c < 0 ? -1 : 1;
          return descending || k.FieldDescending[static_cast<size_t>(i)] ? -c : c;
        }
      }
      compared = std::min<int>(offset + size, length);
    }
    offset += size;
  }
  return CompareByteRange(key1, key2, compared, length, descending);
}

// --- page cache --------------------------------------------------------------------

TPage* TIndexFile::TakeSlot() {
  if (SharingRoom()) return TakeSharedSlot();
  if (CurrentList().size() < capacity_[static_cast<size_t>(CacheSlot())]) return AddPage();
  return ClearLastPage();
}

size_t TIndexFile::CachedPageCount() const {
  size_t pages = 0;
  cache_.ForEachMade([&](size_t, const TBufferCache<TPage>& list) { pages += list.size(); });
  return pages;
}

size_t TIndexFile::PagesOnProbation() const {
  size_t pages = 0;
  cache_.ForEachMade([&](size_t, const TBufferCache<TPage>& list) { pages += list.OnProbation(); });
  return pages;
}

std::uint64_t TIndexFile::LeastKeptUse(int* slot) const {
  std::uint64_t least = 0;
  int at = -1;
  cache_.ForEachMade([&](size_t s, TBufferCache<TPage>& list) {
    const TPage* kept = list.LeastKept();
    if (kept && (at < 0 || kept->LastUse() < least)) {
      least = kept->LastUse();
      at = static_cast<int>(s);
    }
  });
  if (slot) *slot = at;
  return least;
}

void TIndexFile::DemoteLeastKept() {
  int slot = -1;
  LeastKeptUse(&slot);
  if (slot >= 0) cache_[static_cast<size_t>(slot)].DemoteLeastKept();
}

TPage* TIndexFile::TakeSharedSlot() {
  // The page that goes is the least recently used on probation of all
  // keys' pages, else the least recently used kept page of a key above its
  // usual room (or of the current key).
  if (CachedPageCount() < sharedRoom_) return AddPage();
  const int current = CacheSlot();
  int oldest = -1;
  TPage* victim = nullptr;
  bool fromProbation = false;
  cache_.ForEachMade([&](size_t s, TBufferCache<TPage>& list) {
    TPage* least = list.Least();
    if (!least) return;
    const bool probation = list.OnProbation() > 0;
    // A key's kept pages within its usual room stay.
    if (!probation && list.size() <= PagesPerKey && static_cast<int>(s) != current) return;
    if (!victim || (probation && !fromProbation) ||
        (probation == fromProbation && least->LastUse() < victim->LastUse())) {
      victim = least;
      oldest = static_cast<int>(s);
      fromProbation = probation;
    }
  });
  if (!victim) return AddPage();
  auto& from = cache_[static_cast<size_t>(oldest)];
  if (victim->UseCount() != 0) {
    // Held by a search under way: the least recently used one free.
    victim = nullptr;
    for (auto it = from.Items().rbegin(); it != from.Items().rend() && !victim; ++it)
      if ((*it)->UseCount() == 0) victim = it->get();
    if (!victim) return AddPage();
  }
  if (victim->Changed() && victim->PageOffset() != 0) WritePages({victim});
  NoteEvicted(victim);
  TPage* page = nullptr;
  if (oldest == current) {
    from.MoveToFront(victim);
    page = ReusePage(victim);
  } else {
    if (victim == currentPage_) currentPage_ = nullptr;
    from.Drop(victim);
    page = AddPage();
  }
  if (PagesOnProbation() < ProbationFloor()) DemoteLeastKept();
  return page;
}

void TIndexFile::NoteEvicted(const TPage* page) {
  if (page->PageOffset() == 0) return;
  const size_t at = page->PageOffset() / IndexPageSize;
  if (at >= evictedUse_.size()) evictedUse_.resize(std::max<size_t>(at + 1, header_.FileSize / IndexPageSize));
  evictedUse_[at] = page->LastUse() <= UINT32_MAX ? static_cast<std::uint32_t>(page->LastUse()) : 0;
}

std::uint64_t TIndexFile::TakeEvictedUse(Cardinal offset) {
  const size_t at = offset / IndexPageSize;
  if (at >= evictedUse_.size()) return 0;
  return std::exchange(evictedUse_[at], 0u);
}

void TIndexFile::PlaceSharedPage(TPage* page, std::uint64_t previousUse) {
  // Uses closer together than this are one visit (the searches of one
  // change passing the same page, a walk along a leaf's keys).
  constexpr std::uint64_t OneVisit = 256;
  auto& list = CurrentList();
  // Weighed among the pages on probation, not against itself.
  list.ToProbation(page);
  if (previousUse != 0 && previousUse + OneVisit < useTick_ && previousUse > LeastKeptUse()) {
    // Used again sooner than the least recently used kept page was: kept,
    // and that one goes on probation.
    list.MoveToFront(page);
    if (PagesOnProbation() < ProbationFloor()) DemoteLeastKept();
  }
}

TPage* TIndexFile::AddPage() {
  TPage* page = CurrentList().AddFront(TBufferCache<TPage>::Owned(TPage::Create(this, pagePool_)));
  page->Initialize();
  return page;
}

TPage* TIndexFile::ReusePage(TPage* page) {
  if (page == currentPage_) currentPage_ = nullptr;
  page->ClearUseCount();
  page->Initialize();
  page->SetPageOffset(0);
  return page;
}

bool TIndexFile::GetPage(Cardinal offset, bool headerOnly, TPage*& page) {
  page = nullptr;
  if (offset == 0) return false;
  if (offset % IndexPageSize != 0 || offset > header_.FileSize) RaiseError(erPageBuffersCorrupt, FileName());
  if (offset != header_.FileSize) {
    // Most pages asked for are cached: that way is kept short.
    auto& list = CurrentList();
    page = list.Peek(offset);
    if (page) {
      const std::uint64_t previousUse = page->LastUse();
      page->SetLastUse(++useTick_);
      if (TBufferCache<TPage>::IsOnProbation(page) && SharingRoom()) PlaceSharedPage(page, previousUse);
      else list.MoveToFront(page);
      page->IncUseCount();
      return true;
    }
  }
  return GetUncachedPage(offset, headerOnly, page);
}

bool TIndexFile::GetUncachedPage(Cardinal offset, bool headerOnly, TPage*& page) {
  if (offset == header_.FileSize) {
    if (header_.FileSize > MaxIndexFileOffset) RaiseError(erTableFull, owner_->DataFileName());
    page = TakeSlot();
    page->SetPageOffset(offset);
    page->SetChanged();
    page->SetLastUse(++useTick_);
    if (SharingRoom()) PlaceSharedPage(page, 0);
    SetFileSize(header_.FileSize + IndexPageSize);
  } else {
    if (!owner_->StrictChangeDetection() && owner_->ReadLockDataFile()) return false;
    page = TakeSlot();
    ReadPageBuffer(page, offset, headerOnly);
    page->SetLastUse(++useTick_);
    if (SharingRoom()) PlaceSharedPage(page, TakeEvictedUse(offset));
  }
  page->IncUseCount();
  return true;
}

TPage* TIndexFile::ReadAheadPage(Cardinal offset, bool read, bool& wasRead) {
  wasRead = false;
  if (offset == 0 || offset % IndexPageSize != 0 || offset >= header_.FileSize) return nullptr;
  auto& list = CurrentList();
  if (TPage* cached = list.Peek(offset)) return cached;
  if (!read || owner_->TransactionWriteLocked()) return nullptr;
  TPage* page = nullptr;
  if (list.size() < capacity_[static_cast<size_t>(CacheSlot())]) {
    page = AddPage();
  } else {
    page = list.TakeLeastRecent([](const TPage& p) { return !p.Changed() && p.UseCount() == 0; },
                                [](const TPage&) { return false; });
    if (!page) return nullptr;
    ReusePage(page);
  }
  try {
    ReadPageBuffer(page, offset, false);
  } catch (const EVDBEngineError&) {
    return nullptr;
  }
  wasRead = true;
  return page;
}

void TIndexFile::ReadPageBuffer(TPage* page, Cardinal offset, bool headerOnly) {
  ++pagesRead_;
  if (!headerOnly) {
    const std::shared_ptr<const TPageImage> image = owner_->KeptPageImage(offset);
    if (image && page->TakeImage(*image)) {
      page->SetPageOffset(offset);
      return;
    }
  }
  // A page of a plain file is decoded where the file's mapping holds it.
  const Byte* from = owner_->Encrypted() ? nullptr : MappedBytes(static_cast<Integer>(offset), IndexPageSize);
  Byte buffer[IndexPageSize];
  if (!from) {
    std::memset(buffer, 0, IndexPageSize);
    int got = owner_->Encrypted() ? -1 : owner_->ReadKeptIndexBytes(offset, IndexPageSize, buffer);
    if (got != IndexPageSize) got = ReadAt(offset, buffer, IndexPageSize);
    if (got < IndexPageSize && !Exclusive() && !owner_->TransactionWriteLocked())
      RaiseError(erReadError, FileName());
    if (owner_->Encrypted()) owner_->UnscrambleBlock(buffer, IndexPageSize);
    from = buffer;
  }
  try {
    page->Read(from, headerOnly);
  } catch (...) {
    page->Initialize();
    page->SetPageOffset(0);
    throw;
  }
  page->SetPageOffset(offset);
  if (!headerOnly && owner_->KeepsPageImages()) owner_->KeepPageImage(offset, std::make_shared<const TPageImage>(page->Image()));
}

TPage* TIndexFile::FetchPage(Cardinal offset) {
  TPage* page = nullptr;
  if (!GetPage(offset, false, page) || !page) RaiseError(erPageBuffersCorrupt, FileName());
  return page;
}

void TIndexFile::PutPage(TPage* page) {
  if (page) page->DecUseCount();
}

TPage* TIndexFile::ClearLastPage() {
  auto& list = CurrentList();
  // Pages a transaction changed stay until it ends: parked, they are not
  // looked at again by the next search.
  auto findClean = [&]() -> TPage* {
    return list.TakeLeastRecent([](const TPage& p) { return !p.Changed() && p.UseCount() == 0; },
                                [this](const TPage& p) { return p.Changed() && owner_->TransactionWriteLocked(); });
  };
  TPage* found = nullptr;
  // Outside a transaction a leaf goes before the inner pages: every search
  // passes through those, while the leaves it lands on are scattered.
  if (!owner_->TransactionWriteLocked())
    found = list.TakeLeastRecent([](const TPage& p) { return !p.Changed() && p.UseCount() == 0 && p.IsLeaf(); },
                                 [](const TPage&) { return false; });
  if (!found) found = findClean();
  if (!found && !owner_->TransactionWriteLocked()) {
    // The changed pages of the least recently used quarter go together, in
    // file order: the searches that follow find clean pages for a while,
    // and neighbouring pages go with one write.
    std::vector<TPage*> oldest;
    const size_t quarter = std::max<size_t>(1, list.size() / 4);
    size_t seen = 0;
    for (auto it = list.Items().rbegin(); it != list.Items().rend() && (seen < quarter || oldest.empty()); ++it, ++seen)
      if ((*it)->Changed() && (*it)->UseCount() == 0 && (*it)->PageOffset() != 0) oldest.push_back(it->get());
    if (!oldest.empty()) {
      std::sort(oldest.begin(), oldest.end(), [](TPage* a, TPage* b) { return a->PageOffset() < b->PageOffset(); });
      WritePages(oldest);
    }
    found = findClean();
  }
  if (found) return ReusePage(found);
  if (owner_->TransactionWriteLocked()) {
    capacity_[static_cast<size_t>(CacheSlot())] += TransactionGrowth;
    return AddPage();
  }
  RaiseError(erPageBuffersCorrupt, FileName());
}

void TIndexFile::FlushLastPageBuffer(TPage* page) { WritePages({page}); }

// Writes pages given in offset order, each run of neighbouring pages with one
// write.
void TIndexFile::WritePages(const std::vector<TPage*>& pages) {
  size_t i = 0;
  // Long runs go in pieces through one buffer (see WriteStagingBytes); each
  // page writes all of its bytes.
  const size_t most = WriteStagingBytes / IndexPageSize;
  while (i < pages.size()) {
    size_t j = i + 1;
    while (j < pages.size() && j - i < most && pages[j]->PageOffset() == pages[j - 1]->PageOffset() + IndexPageSize) ++j;
    const size_t bytes = (j - i) * IndexPageSize;
    Byte* buffer = StagingBuffer(bytes);
    for (size_t k = i; k < j; ++k) {
      Byte* block = buffer + (k - i) * IndexPageSize;
      pages[k]->Write(block);
      if (owner_->Encrypted()) owner_->ScrambleBlock(block, IndexPageSize);
    }
    WriteAt(pages[i]->PageOffset(), buffer, static_cast<int>(bytes));
    i = j;
  }
}

bool TIndexFile::FlushPageBuffers() {
  // Every slot's list, not only the active keys': pages of a key whose slot
  // moved or was dropped must reach the disk too.
  std::vector<TPage*> dirty;
  cache_.ForEach([&](TBufferCache<TPage>& list) {
    for (auto& p : list.Items())
      if (p->Changed() && p->UseCount() == 0 && p->PageOffset() != 0) dirty.push_back(p.get());
    list.UnparkAll();
  });
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(), [](TPage* a, TPage* b) { return a->PageOffset() < b->PageOffset(); });
  WritePages(dirty);
  return true;
}

size_t TIndexFile::CachedPageBytes() const { return CachedPageCount() * (IndexPageSize + 128); }

void TIndexFile::FlushAndAdjustPageBuffers(const std::function<void(size_t cachedBytes)>& beforeRun) {
  struct TCached {
    TPage* page;
    size_t slot;
    bool kept;  // among the most recently used pages AdjustPageBuffers keeps
  };
  std::vector<TCached> dirty, spare;
  for (size_t s = 0; s < cache_.size(); ++s) {
    if (!cache_.Made(s)) continue;
    auto& list = cache_[s];
    list.UnparkAll();
    size_t position = 0;
    for (auto& p : list.Items()) {
      const bool kept = position++ < PagesPerKey;
      if (p->Changed() && p->UseCount() == 0 && p->PageOffset() != 0) dirty.push_back({p.get(), s, kept});
      else if (!kept && !p->Changed() && p->UseCount() == 0) spare.push_back({p.get(), s, kept});
    }
  }
  auto letGo = [&](const TCached& c) {
    if (c.page == currentPage_) currentPage_ = nullptr;
    cache_[c.slot].Drop(c.page);
  };
  // Clean pages beyond the room have nothing to write.
  for (const TCached& c : spare) letGo(c);
  std::sort(dirty.begin(), dirty.end(),
            [](const TCached& a, const TCached& b) { return a.page->PageOffset() < b.page->PageOffset(); });
  const size_t most = WriteStagingBytes / IndexPageSize;
  std::vector<TPage*> run;
  for (size_t i = 0; i < dirty.size(); i += most) {
    const size_t end = std::min(dirty.size(), i + most);
    run.clear();
    for (size_t k = i; k < end; ++k) run.push_back(dirty[k].page);
    if (beforeRun) beforeRun(CachedPageBytes());
    WritePages(run);
    for (size_t k = i; k < end; ++k)
      if (!dirty[k].kept) letGo(dirty[k]);
  }
  AdjustPageBuffers();
}

void TIndexFile::FreePageBuffers() {
  NoteAllTreesChanged();
  cache_.ForEach([](TBufferCache<TPage>& list) { list.clear(); });
  currentPage_ = nullptr;
  AdjustPageBuffers();
}

void TIndexFile::ClearPageBuffers() {
  NoteAllTreesChanged();
  cache_.ForEach([](TBufferCache<TPage>& list) {
    for (auto& p : list.Items()) {
      p->ClearUseCount();
      p->Initialize();
      p->SetPageOffset(0);
    }
    list.ForgetKeys();
    list.UnparkAll();
  });
  currentPage_ = nullptr;
}

void TIndexFile::ReleasePageBuffers() { ++useEpoch_; }

void TIndexFile::AdjustPageBuffers() {
  for (size_t s = 0; s < cache_.size(); ++s) {
    if (cache_.Pages(s) > PagesPerKey) {
      size_t i = 0;
      for (auto& p : cache_[s].Items())
        if (i++ >= PagesPerKey && p.get() == currentPage_) currentPage_ = nullptr;
      cache_[s].Truncate(PagesPerKey);
    }
    capacity_[s] = PagesPerKey;
    if (auto* list = cache_.Made(s)) list->EndProbation();
  }
  sharedRoom_ = 0;
  std::vector<std::uint32_t>().swap(evictedUse_);
}

void TIndexFile::WidenPageBuffers(size_t pages) {
  size_t used = 0;
  for (size_t s = 0; s < cache_.size(); ++s)
    if (cache_.Pages(s) > 0) ++used;
  const size_t each = pages / std::max<size_t>(used, 1);
  for (size_t s = 0; s < cache_.size(); ++s) capacity_[s] = std::max({capacity_[s], cache_.Pages(s), each});
  size_t cached = 0;
  for (size_t s = 0; s < cache_.size(); ++s) cached += cache_.Pages(s);
  sharedRoom_ = std::max(pages, cached);
}

void TIndexFile::GetNextFreePage(TPage*& page) {
  Cardinal offset = GetNextFreePagePtr();
  bool fromChain = offset != header_.FileSize;
  page = nullptr;
  if (!GetPage(offset, fromChain, page) || !page) RaiseError(erPageBuffersCorrupt, FileName());
  if (fromChain) {
    Cardinal next = page->RightPageOffset();
    if (next != 0 && (next % IndexPageSize != 0 || next >= header_.FileSize)) {
      PutPage(page);
      RaiseError(erPageBuffersCorrupt, FileName());
    }
    SetNextFreePagePtr(next);
  }
  page->Initialize();
  page->SetChanged();
}

void TIndexFile::SetNextFreePage(TPage* page) {
  page->SetNumberOfKeyEntries(0);
  page->SetLeftPageOffset(0);
  page->SetRightPageOffset(Slot(keyNumber_).FreePageHead);
  page->SetParentOffset(0);
  page->SetFree(true);
  SetNextFreePagePtr(page->PageOffset());
}

bool TIndexFile::GetRootPage(bool current, TPage*& page, bool& restart) {
  page = nullptr;
  restart = false;
  Cardinal root = GetRootPtr();
  if (root == 0) return false;
  if (!GetPage(root, false, page)) {
    restart = true;
    return false;
  }
  page->SetParentOffset(0);
  if (current) page->FirstKeyEntry(true);
  else page->FirstKeyEntry(false);
  return true;
}

bool TIndexFile::SwapPage(TPage*& page, Cardinal offset) {
  PutPage(page);
  page = nullptr;
  return GetPage(offset, false, page);
}

bool TIndexFile::GotoRightPage(bool current, TPage*& page, bool& restart) {
  restart = false;
  Cardinal right = page->RightPageOffset();
  if (right == 0) return false;
  if (!SwapPage(page, right)) {
    restart = true;
    return false;
  }
  page->FirstKeyEntry(current);
  return true;
}

bool TIndexFile::GotoLeftPage(bool current, TPage*& page, bool& restart) {
  restart = false;
  Cardinal left = page->LeftPageOffset();
  if (left == 0) return false;
  if (!SwapPage(page, left)) {
    restart = true;
    return false;
  }
  page->LastKeyEntry(current);
  return true;
}

// --- key maintenance ------------------------------------------------------------------

AnsiString TIndexFile::IndexContextName() const {
  return keyNumber_ == 0 ? AnsiString("Primary") : Slot(keyNumber_).Name.str();
}

namespace {

// The pages of a path from the root down, held while the path is in use.
// Every change of a key goes through it: kept inline.
class THeldPath {
 public:
  [[gnu::always_inline]] void Push(TPage* page) {
    if (size_ < Fixed) fixed_[size_] = page;
    else more_.push_back(page);
    ++size_;
  }
  TPage* operator[](size_t i) const { return i < Fixed ? fixed_[i] : more_[i - Fixed]; }
  size_t size() const { return size_; }
  // Gives back every page.
  [[gnu::always_inline]] void Release(TIndexFile& index) {
    for (size_t i = 0; i < size_; ++i) index.PutPage((*this)[i]);
    size_ = 0;
    more_.clear();
  }

 private:
  static constexpr size_t Fixed = 16;
  std::array<TPage*, Fixed> fixed_{};
  std::vector<TPage*> more_;
  size_t size_ = 0;
};

}  // namespace

void TIndexFile::AddIndexKey(const Byte* key, Cardinal recordNumber) {
  NoteTreeChange();
  if (GetRootPtr() == 0) {
    TPage* page = nullptr;
    GetNextFreePage(page);
    page->SetPageType(ptRootLeaf);
    page->SetCurrentPosition(0);
    page->InsertKeyEntry(key);
    page->SetRecordNumber(recordNumber);
    page->CalculateCompressedSize();
    SetRootPtr(page->PageOffset());
    PutPage(page);
    return;
  }
  // Every page of the path stays held until the key is in: a split or a
  // new first key goes up the path by each page's parent and the entry it
  // took, which a page read again would not know.
  THeldPath path;
  TScopeExit putBack([&] { path.Release(*this); });
  TPage* page = FetchPage(GetRootPtr());
  path.Push(page);
  page->SetParentOffset(0);
  while (page->HasLinks()) {
    bool beforeFirst = page->InsertScan(key) == 0;
    if (beforeFirst) page->SetCurrentPosition(1);
    page->SetLowerKeyEntryCount(page->GetLowerKeyEntryCount() + 1);
    Cardinal child = page->GetRecordNumber();
    // The key goes before every key of the first child: the position stays
    // before the first entry so that the new first key moves up the tree.
    if (beforeFirst) page->SetCurrentPosition(0);
    TPage* next = FetchPage(child);
    path.Push(next);
    next->SetParentOffset(page->PageOffset());
    page = next;
  }
  page->InsertScan(key);
  page->InsertIndexKey(key, recordNumber, 0);
}

namespace {

// Descends from the root to a leaf along the entries SearchScan picks for
// key and tells whether the leaf holds it. The path keeps the pages passed,
// all of them with wholePath, else the leaf alone; a page that is not
// delivered starts the descent again from the root. An empty tree leaves
// the path empty.
bool SearchDescent(TIndexFile& index, const Byte* key, bool wholePath, THeldPath& path) {
  for (;;) {
    TPage* page = nullptr;
    bool restart = false;
    if (!index.GetRootPage(true, page, restart)) {
      if (restart) continue;
      return false;
    }
    path.Push(page);
    try {
      for (;;) {
        const bool found = page->SearchScan(key);
        if (page->IsLeaf()) return found;
        const Cardinal child = page->GetRecordNumber();
        const Cardinal parent = page->PageOffset();
        if (!wholePath) path.Release(index);
        page = nullptr;
        if (!index.GetPage(child, false, page)) break;
        path.Push(page);
        page->SetParentOffset(parent);
      }
    } catch (...) {
      path.Release(index);
      throw;
    }
    path.Release(index);
  }
}

// Takes the key off the leaf at the end of `path`, each page above counting
// one entry less below its link; every page of the path stands on the entry
// the descent took. The path stays held until the key is off: a merge or a
// new first key goes up the path by each page's parent and the entry it
// took, which a page read again would not know (on a failure every page is
// given back).
void TakeKeyAlongPath(TIndexFile& index, THeldPath& path) {
  const size_t leaf = path.size() - 1;
  try {
    for (size_t i = 0; i < leaf; ++i) {
      TPage* page = path[i];
      page->SetLowerKeyEntryCount(page->GetLowerKeyEntryCount() - 1);
    }
    path[leaf]->DeleteIndexKey();
  } catch (...) {
    path.Release(index);
    throw;
  }
}

}  // namespace

bool TIndexFile::SearchIndexKeys(const Byte* key) {
  THeldPath path;
  const bool found = SearchDescent(*this, key, false, path);
  path.Release(*this);
  return found;
}

void TIndexFile::CheckForKeyViolation(const Byte* key) {
  if (keyNumber_ != 0 && !keyUnique_) return;
  if (SearchIndexKeys(key)) RaiseError(erKeyViolation, FileName(), {}, IndexContextName());
}

void TIndexFile::RemoveIndexKey(const Byte* key) {
  if (RemoveAlongKeptPath(key)) return;
  // One descent finds the key and holds the pages of its path; then each
  // page above the leaf counts one entry less below its link, and the leaf
  // gives up the entry.
  THeldPath path;
  if (!SearchDescent(*this, key, true, path)) {
    path.Release(*this);
    RaiseError(erKeyNotFound, FileName(), {}, IndexContextName());
  }
  NoteTreeChange();
  // The descent left each page of the path on the entry it took: no page
  // looks for the key again.
  TakeKeyAlongPath(*this, path);
  path.Release(*this);
}

bool TIndexFile::RemoveAlongKeptPath(const Byte* key) {
  const TKeptPath& kept = keptPath_;
  if (kept.depth == 0 || kept.key != keyNumber_ || kept.changes != SlotChanges() || kept.root != GetRootPtr() ||
      !HasPosition() || positionOffset_ != kept.offsets[static_cast<size_t>(kept.depth - 1)] ||
      positionSlot_ != kept.entries[static_cast<size_t>(kept.depth - 1)] ||
      std::memcmp(positionEntry_.data(), key, keyLength_) != 0)
    return false;
  // The pages of the path, each checked to lead to the next and the leaf to
  // hold the key at the kept place; any doubt takes the usual descent.
  THeldPath path;
  Cardinal parent = 0;
  for (int d = 0; d < kept.depth; ++d) {
    TPage* page = nullptr;
    if (!GetPage(kept.offsets[static_cast<size_t>(d)], false, page)) {
      path.Release(*this);
      return false;
    }
    path.Push(page);
    const Word slot = kept.entries[static_cast<size_t>(d)];
    const bool last = d == kept.depth - 1;
    if (page->IsLeaf() != last || slot < 1 || slot > page->NumberOfKeyEntries() ||
        (!last && page->RecordAt(slot) != kept.offsets[static_cast<size_t>(d + 1)]) ||
        (last && (page->RecordAt(slot) != positionRecord_ || std::memcmp(page->KeyAt(slot), key, keyLength_) != 0))) {
      path.Release(*this);
      return false;
    }
    page->SetParentOffset(parent);
    page->SetCurrentPosition(slot);
    parent = page->PageOffset();
  }
  keptPath_.depth = 0;
  NoteTreeChange();
  const size_t leaf = path.size() - 1;
  TPage* leafPage = path[leaf];
  const Cardinal leafOffset = leafPage->PageOffset();
  const Word slot = leafPage->CurrentPosition();
  const Word count = leafPage->NumberOfKeyEntries();
  const Cardinal left = leafPage->LeftPageOffset(), right = leafPage->RightPageOffset();
  TakeKeyAlongPath(*this, path);
  // The leaf gave up that entry alone (no split, no merge, no borrowing): the
  // entries after it moved up one place, so the key's next entry stands in its
  // slot (or, past the leaf's end, first on the right sibling).
  if (leafPage->PageOffset() == leafOffset && leafPage->IsLeaf() && leafPage->NumberOfKeyEntries() + 1 == count &&
      leafPage->LeftPageOffset() == left && leafPage->RightPageOffset() == right && positionOrdinal_ >= slot) {
    removedPlace_.key = keyNumber_;
    removedPlace_.changes = SlotChanges();
    removedPlace_.offset = leafOffset;
    removedPlace_.slot = slot;
    removedPlace_.before = positionOrdinal_ - slot;
    std::memcpy(removedPlace_.bytes.data(), key, keyLength_);
  }
  path.Release(*this);
  return true;
}

// --- key ranges --------------------------------------------------------------------------

bool TIndexFile::DescendToRangeKey(const Byte* key, bool begin, TPage*& page, Cardinal& count, bool& restart) {
  count = 0;
  bool r = false;
  if (!GetRootPage(false, page, r)) {
    restart = r;
    return false;
  }
  for (;;) {
    if (page->NumberOfKeyEntries() == 0) {
      PutPage(page);
      page = nullptr;
      return false;
    }
    if (begin)
      page->BeginRangeScan(count, key);
    else
      page->EndRangeScan(count, key);
    if (page->IsLeaf()) return true;
    const Cardinal parent = page->PageOffset();
    if (!SwapPage(page, page->GetWorkRecordNumber())) {
      restart = true;
      return false;
    }
    page->SetParentOffset(parent);
  }
}

bool TIndexFile::BeginKeyWalk(const Byte* start, const Byte* end, TPage*& page, bool& restart) {
  if (CompareKeys(start, end, keyLength_, keyDescending_, nullptr) > 0) return false;
  Cardinal below = 0;
  if (!DescendToRangeKey(start, true, page, below, restart)) return false;
  // The range scan stops on the leaf's last key when every key is below
  // start: the walk begins after it.
  if (CompareKeys(page->GetKeyEntryPtr(false), start, keyLength_, keyDescending_, nullptr) < 0)
    page->SetWorkPosition(static_cast<Word>(page->WorkPosition() + 1));
  return true;
}

// --- key definitions -------------------------------------------------------------------

void TIndexFile::RequireExclusive() const {
  if (!Exclusive()) RaiseError(erNeedExclusive, owner_->DataFileName());
}

void TIndexFile::CheckKeyFields(const TKeyDefinition& definition, const AnsiString& indexContext) const {
  for (int i = 0; i < definition.FieldCount; ++i) {
    const TFieldDefinition* field = owner_->FindPhysicalField(definition.FieldNumbers[static_cast<size_t>(i)]);
    if (!field || field->FieldType == etBlob)
      RaiseError(erInvalidIndexFieldType, owner_->DataFileName(), {}, indexContext);
  }
}

void TIndexFile::SetKeyDefinition(Byte number, const TKeyDefinition& definition) {
  RequireExclusive();
  TKeyDefinition& k = Slot(number);
  Cardinal free = k.FreePageHead;
  k = definition;
  k.Name = CutName(definition.Name);
  k.RootPage = 0;
  k.Tail.fill(0);
  k.FreePageHead = free;
  MarkHeaderChanged();
  if (number == keyNumber_) UpdateInternalKeyInformation();
}

void TIndexFile::UpdateKeyDefinition(Byte number, const TKeyDefinition& definition) {
  RequireExclusive();
  TKeyDefinition& k = Slot(number);
  k.Name = CutName(definition.Name);
  k.FieldNumbers = definition.FieldNumbers;
  MarkHeaderChanged();
  if (number == keyNumber_) UpdateInternalKeyInformation();
}

void TIndexFile::ClearKeyDefinition(TKeyDefinition& definition) {
  RequireExclusive();
  Cardinal free = definition.FreePageHead;
  definition = TKeyDefinition{};
  definition.FreePageHead = free;
}

void TIndexFile::AddPrimaryKey(const TKeyDefinition& definition) {
  RequireExclusive();
  if (header_.Keys[0].KeyLength > 0) RaiseError(erPrimaryIndexExists, owner_->DataFileName());
  if (definition.FieldCount > MaxKeyFields) RaiseError(erIndexLimit, owner_->DataFileName());
  // Every check runs before the header changes, so a refused key leaves it
  // as it was.
  if (definition.FieldCount > 0) {
    CheckKeyFields(definition, "Primary");
    if (definition.KeyLength > MaxKeyLength) RaiseError(erInvalidKeySize, owner_->DataFileName(), {}, "Primary");
  }
  TKeyDefinition& k = header_.Keys[0];
  if (definition.FieldCount > 0) {
    Cardinal free = k.FreePageHead;
    k = definition;
    k.Name.clear();
    k.RootPage = 0;
    k.FreePageHead = free;
    k.Tail.fill(0);
    header_.NoPrimaryKey = 0;
  } else {
    ClearKeyDefinition(k);
    header_.NoPrimaryKey = 1;
  }
  MarkHeaderChanged();
  if (keyNumber_ == 0) UpdateInternalKeyInformation();
}

void TIndexFile::AddSecondaryKey(const TKeyDefinition& definition) {
  RequireExclusive();
  const AnsiString file = owner_->DataFileName();
  const AnsiString name = CutName(Trim(definition.Name));
  if (header_.SecondaryKeyCount >= MaxSecondaryKeys) RaiseError(erIndexLimit, file, {}, name);
  if (definition.FieldCount > MaxKeyFields) RaiseError(erIndexLimit, file, {}, name);
  if (name.empty()) RaiseError(erIndexNameMissing, file);
  if (!IsAlpha(name[0])) RaiseError(erInvalidIndexName, file, {}, name);
  for (Byte s = 1; s <= header_.SecondaryKeyCount; ++s)
    if (SameKeyName(header_.Keys[s].Name, name)) RaiseError(erIndexExists, file, {}, name);
  CheckKeyFields(definition, name);
  if (definition.KeyLength > MaxKeyLength) RaiseError(erInvalidKeySize, file, {}, name);
  Byte slot = static_cast<Byte>(header_.SecondaryKeyCount + 1);
  TKeyDefinition& k = header_.Keys[slot];
  Cardinal free = k.FreePageHead;
  k = definition;
  k.Name = name;
  k.RootPage = 0;
  k.FreePageHead = free;
  k.Tail.fill(0);
  header_.SecondaryKeyCount = slot;
  MarkHeaderChanged();
  if (keyNumber_ == slot) UpdateInternalKeyInformation();
}

void TIndexFile::DeleteNextIndexPage(Cardinal offset) {
  TPage* page = FetchPage(offset);
  TScopeExit putBack([&] { PutPage(page); });
  // A page met twice belongs to a damaged tree; freeing it again would
  // link the free chain into a loop.
  if (page->IsFree()) RaiseError(erPageBuffersCorrupt, FileName());
  if (page->HasLinks()) {
    std::vector<Cardinal> children;
    for (Word i = 1; i <= page->NumberOfKeyEntries(); ++i) children.push_back(page->RecordAt(i));
    for (Cardinal child : children) DeleteNextIndexPage(child);
  }
  SetNextFreePage(page);
}

void TIndexFile::DeletePrimarySecondaryKey(bool removeSlot) {
  RequireExclusive();
  const Byte number = keyNumber_;
  if (number == PhysicalOrderKey || number == SystemKeyNumber) return;
  // A slot above the key count holds no key, only the chain of one deleted
  // earlier; rotating it in would overwrite the last active key.
  if (number > header_.SecondaryKeyCount) return;
  if (GetRootPtr() != 0) {
    DeleteNextIndexPage(GetRootPtr());
    SetRootPtr(0);
  }
  // Slots are about to move: every cached page goes to disk and the cache is
  // emptied, so that no key reads a stale copy of a page held in another
  // slot's list. Pages still held go to disk too: the cache is dropped.
  ReleasePageBuffers();
  FlushPageBuffers();
  FreePageBuffers();
  if (number == 0) {
    SetNoPrimaryKey(true);
    ClearKeyDefinition(header_.Keys[0]);
  } else if (removeSlot) {
    // Only the active slots rotate: the following keys move down one slot
    // and the deleted definition, with its free chain, takes the last active
    // slot. Slots above hold chains of keys deleted earlier and stay.
    const Byte count = header_.SecondaryKeyCount;
    TKeyDefinition deleted = header_.Keys[number];
    for (Byte s = number; s < count; ++s) header_.Keys[s] = header_.Keys[s + 1];
    header_.Keys[count] = deleted;
    header_.SecondaryKeyCount = static_cast<Byte>(count - 1);
  } else {
    ClearKeyDefinition(header_.Keys[number]);
  }
  MarkHeaderChanged();
  UpdateInternalKeyInformation();
}

void TIndexFile::RepairHeader() {
  const AnsiString file = owner_->DataFileName();
  for (Byte s = 0; s <= header_.SecondaryKeyCount && s <= MaxSecondaryKeys; ++s) {
    TKeyDefinition& k = header_.Keys[s];
    auto which = [&](const char* primary, const AnsiString& secondaryPrefix) {
      return s == 0 ? AnsiString(primary) : secondaryPrefix + k.Name;
    };
    // 1. Fields that no longer exist leave the key, and so does a BLOB field,
    // which no key may hold.
    Cardinal size = 0;
    int pos = 0;
    while (pos < MaxKeyFields && k.FieldNumbers[static_cast<size_t>(pos)] != 0) {
      Word number = k.FieldNumbers[static_cast<size_t>(pos)];
      const TFieldDefinition* field = owner_->FindPhysicalField(number);
      if (field && field->FieldType != etBlob) {
        size += field->StorageSize + 1u;
        ++pos;
        continue;
      }
      if (s == 0 && header_.NoPrimaryKey) break;
      // Each field's descending flag goes with it.
      for (int i = pos; i < MaxKeyFields - 1; ++i) {
        k.FieldNumbers[static_cast<size_t>(i)] = k.FieldNumbers[static_cast<size_t>(i + 1)];
        k.FieldDescending[static_cast<size_t>(i)] = k.FieldDescending[static_cast<size_t>(i + 1)];
      }
      k.FieldNumbers[MaxKeyFields - 1] = 0;
      k.FieldDescending[MaxKeyFields - 1] = 0;
      owner_->DoRepairLog("Invalid field number " + IntToStr(number) +
                          which(" in primary index, field removed", " in secondary index ") +
                          (s == 0 ? "" : ", field removed"));
    }
    // 2. Sizes that cannot be mended are reported and left alone. A key left
    // without a field defines no order any more and goes (below): left in
    // place it would keep the table from opening.
    const bool noField = size == 0 && (s > 0 || !header_.NoPrimaryKey);
    if (noField) {
      owner_->DoRepairLog("Invalid key size of 0" + which(" for primary index", " for secondary index ") +
                          ", error fixed - index removed");
      continue;
    }
    bool unfixable = size > static_cast<Cardinal>(MaxKeyFieldBytes);
    if (unfixable)
      owner_->DoRepairLog("Invalid key size of " + IntToStr(size) +
                          which(" for primary index, error not fixed", " for secondary index ") +
                          (s == 0 ? "" : ", error not fixed"));
    // 3. Names. A mended name keeps the rules a new index's name is held
    // to (a letter first, no two alike), so that the next repair finds it
    // sound and a restructure accepts it: an underscore in front would
    // break the first rule again.
    if (s == 0) {
      k.Name.clear();
    } else {
      k.Name = Trim(k.Name);
      if (k.Name.empty() || !IsAlpha(k.Name[0])) {
        k.Name = CutName("Index_" + k.Name);
        owner_->DoRepairLog("Invalid index name for secondary index " + k.Name +
                            ", error fixed - added underscore");
      }
      auto taken = [&](const AnsiString& name) {
        for (Byte o = 1; o <= header_.SecondaryKeyCount && o <= MaxSecondaryKeys; ++o)
          if (o != s && SameKeyName(header_.Keys[o].Name, name)) return true;
        return false;
      };
      if (taken(k.Name)) {
        // Underscores at the end, as many as it takes; a name that has no
        // room left for them gives way to a numbered one.
        const AnsiString stem = k.Name;
        const size_t width = TKeyDefinition::NameWidth - 1;
        AnsiString name;
        for (size_t n = 1;; ++n) {
          name = n < width ? stem.substr(0, std::min(stem.size(), width - n)) + AnsiString(n, '_')
                           : "Index" + IntToStr(static_cast<Integer>(n));
          if (!taken(name)) break;
        }
        k.Name = name;
        owner_->DoRepairLog("Duplicate index name for secondary index " + k.Name +
                            ", error fixed - added underscore");
      }
    }
    // 4. The record ID that ends a non-unique secondary key.
    if (s > 0 && !k.Unique) size += 4;
    // 5. The stored length follows the fields.
    if (!unfixable && k.KeyLength != size) {
      owner_->DoRepairLog("Invalid key size of " + IntToStr(k.KeyLength) +
                          which(" for primary index, error fixed", " for secondary index ") +
                          (s == 0 ? "" : ", error fixed"));
      k.KeyLength = static_cast<Word>(size);
    }
    // 6.
    k.FieldCount = static_cast<Byte>(pos);
  }
  // The keys left without a field, highest slot first so that the slots
  // still to look at stay where they are. The trees are empty here; a
  // removed secondary key keeps its free chain in the slot it ends in.
  for (Byte s = std::min<Byte>(header_.SecondaryKeyCount, MaxSecondaryKeys); s >= 1; --s) {
    if (header_.Keys[s].FieldNumbers[0] != 0) continue;
    const Byte count = header_.SecondaryKeyCount;
    TKeyDefinition removed = header_.Keys[s];
    for (Byte o = s; o < count; ++o) header_.Keys[o] = header_.Keys[o + 1];
    header_.Keys[count] = removed;
    ClearKeyDefinition(header_.Keys[count]);
    header_.SecondaryKeyCount = static_cast<Byte>(count - 1);
  }
  if (!header_.NoPrimaryKey && header_.Keys[0].FieldNumbers[0] == 0) {
    header_.NoPrimaryKey = true;
    ClearKeyDefinition(header_.Keys[0]);
  }
  header_.SetSystemKey();
  UpdateInternalKeyInformation();
  MarkHeaderChanged();
}

}  // namespace vdb
