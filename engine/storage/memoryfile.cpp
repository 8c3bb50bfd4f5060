#include "engine/storage/memoryfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "engine/storage/poison.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbmemory.h"

namespace vdb {

namespace {

constexpr Integer kCopyChunk = 65535;

template <typename T>
T* NewRecord() {
  return static_cast<T*>(SafeGlobalAllocPtr(GMEM_ZEROMOVEABLE, sizeof(T)));
}

// The copy buffer and the handle on the other file of a copy, released however
// the copy ends: a growth that raises part way must not leave the other file
// open for good.
struct CopyScope {
  TMemoryFile* other;
  Integer handle;
  Byte* chunk = nullptr;
  CopyScope(TMemoryFile* file, Integer h) : other(file), handle(h) {
    try {
      chunk = static_cast<Byte*>(SafeGlobalAllocPtr(GMEM_ZEROMOVEABLE, kCopyChunk));
    } catch (...) {
      other->Close(handle);
      throw;
    }
  }
  CopyScope(const CopyScope&) = delete;
  CopyScope& operator=(const CopyScope&) = delete;
  ~CopyScope() {
    SafeGlobalFreePtr(chunk);
    other->Close(handle);
  }
};

// The size from which the C library maps a block of its own.
constexpr Integer FreshMappingBytes = 128 * 1024;

// The spare buffers: at most Most of them, for all threads together, none
// smaller than Smallest (the heap hands those out cheaply) or larger than
// Largest, and their sum bounded. A buffer is taken for a need no more
// than Waste times smaller than it.
struct TSpareBuffers {
  static constexpr int Most = 8;
  static constexpr size_t Smallest = size_t{16} << 10;
  static constexpr size_t Largest = size_t{16} << 20;
  static constexpr size_t Sum = size_t{32} << 20;
  static constexpr size_t Waste = 2;
  std::mutex mutex;
  Byte* buffers[Most] = {};
  size_t capacities[Most] = {};
  int count = 0;
  size_t sum = 0;

  Byte* Take(size_t size, size_t& capacity) {
    std::lock_guard guard(mutex);
    int best = -1;
    for (int i = 0; i < count; ++i)
      if (capacities[i] >= size && capacities[i] / Waste <= std::max(size, Smallest) &&
          (best < 0 || capacities[i] < capacities[best]))
        best = i;
    if (best < 0) return nullptr;
    Byte* buffer = buffers[best];
    capacity = capacities[best];
    sum -= capacity;
    --count;
    buffers[best] = buffers[count];
    capacities[best] = capacities[count];
    VDB_UNPOISON(buffer, capacity);
    return buffer;
  }

  void Give(Byte* buffer, size_t capacity) noexcept {
    if (!buffer) return;
    if (capacity < Smallest || capacity > Largest) {
      std::free(buffer);
      return;
    }
    Byte* dropped[Most + 1] = {};
    int drops = 0;
    {
      std::lock_guard guard(mutex);
      // Smaller spares go while this one does not fit; if it still does
      // not, it goes itself.
      while (count > 0 && (count == Most || sum + capacity > Sum)) {
        int smallest = 0;
        for (int i = 1; i < count; ++i)
          if (capacities[i] < capacities[smallest]) smallest = i;
        if (capacities[smallest] >= capacity) break;
        VDB_UNPOISON(buffers[smallest], capacities[smallest]);
        dropped[drops++] = buffers[smallest];
        sum -= capacities[smallest];
        --count;
        buffers[smallest] = buffers[count];
        capacities[smallest] = capacities[count];
      }
      if (count < Most && sum + capacity <= Sum) {
        buffers[count] = buffer;
        capacities[count] = capacity;
        ++count;
        sum += capacity;
        VDB_POISON(buffer, capacity);
      } else {
        dropped[drops++] = buffer;
      }
    }
    for (int i = 0; i < drops; ++i) std::free(dropped[i]);
  }
};

// Never destroyed: a buffer given back at exit still finds it.
TSpareBuffers& SpareBuffers() {
  static TSpareBuffers* const spares = new TSpareBuffers;
  return *spares;
}

}  // namespace

Byte* TakeSpareBuffer(size_t size, size_t& capacity) { return SpareBuffers().Take(size, capacity); }

void GiveSpareBuffer(Byte* buffer, size_t capacity) noexcept { SpareBuffers().Give(buffer, capacity); }

void MakePagesPresent(void* block, size_t size) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + size) / page * page;
  if (block == nullptr || end <= first || end - first < 4 * page) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

// ---- TMemoryFile ----

TMemoryFile::TMemoryFile(const AnsiString& name) : name_(name) {}

TMemoryFile::~TMemoryFile() {
  ReleaseBuffer();
  FreeLocks();
  FreeHandles();
}

TMemoryFile::HandleRecord* TMemoryFile::FindHandle(Integer handle) const {
  Integer index = GetHandlePos(handle);
  return index < 0 ? nullptr : static_cast<HandleRecord*>(handles_.Get(index));
}

Integer TMemoryFile::GetHandlePos(Integer handle) const {
  if (openCount_ < 1) return -1;
  for (Integer i = 0; i < handles_.Count(); ++i)
    if (static_cast<HandleRecord*>(handles_.Get(i))->handle == handle) return i;
  return -1;
}

Integer TMemoryFile::Open() {
  // Numbers start at 1; one above the highest open number is free.
  Integer number = 1;
  for (Integer i = 0; i < handles_.Count(); ++i)
    number = std::max(number, static_cast<HandleRecord*>(handles_.Get(i))->handle + 1);
  auto* record = NewRecord<HandleRecord>();
  record->handle = number;
  record->position = 0;
  handles_.Insert(0, record);
  ++openCount_;
  return number;
}

void TMemoryFile::Close(Integer handle) {
  Integer index = GetHandlePos(handle);
  if (index < 0) return;
  Pointer record = handles_.Get(index);
  handles_.Delete(index);
  SafeGlobalFreePtr(record);
  --openCount_;
  // A closed handle holds no locks, as with a disk file.
  for (Integer i = locks_.Count() - 1; i >= 0; --i) {
    auto* lock = static_cast<LockRecord*>(locks_.Get(i));
    if (lock->handle == handle) {
      locks_.Delete(i);
      SafeGlobalFreePtr(lock);
    }
  }
}

Integer TMemoryFile::Read(Integer handle, void* buffer, Integer count) {
  HandleRecord* h = FindHandle(handle);
  if (h == nullptr || h->position < 0 || h->position > length_ || count <= 0) return 0;
  Integer moved = std::min(count, length_ - h->position);
  if (moved > 0) std::memcpy(buffer, buffer_ + h->position, static_cast<size_t>(moved));
  h->position += moved;
  return moved;
}

Integer TMemoryFile::Write(Integer handle, const void* buffer, Integer count) {
  HandleRecord* h = FindHandle(handle);
  // A position before the start (a seek back past it) takes no bytes.
  if (h == nullptr || h->position < 0 || count < 0) return 0;
  if (count == 0) {
    ResizeFileBuffer(h->position);
    return 0;
  }
  if (h->position > INT_MAX - count) return 0;
  Integer end = h->position + count;
  // Only a gap before the position needs zeros: the bytes written cover the rest.
  if (end > length_) Resize(end, h->position);
  std::memcpy(buffer_ + h->position, buffer, static_cast<size_t>(count));
  h->position = end;
  return count;
}

Integer TMemoryFile::Seek(Integer handle, Integer offset, Word origin) {
  HandleRecord* h = FindHandle(handle);
  if (h == nullptr) return 0;
  Int64 position = offset;
  if (origin == 1) position += h->position;
  else if (origin == 2) position += length_;
  h->position = static_cast<Integer>(std::clamp<Int64>(position, INT_MIN, INT_MAX));
  return h->position;
}

bool TMemoryFile::Lock(Integer handle, Int64 offset, Int64 length) {
  if (length <= 0 || offset < 0) return false;
  Int64 first = offset;
  Int64 last = first + length - 1;
  for (Integer i = 0; i < locks_.Count(); ++i) {
    auto* lock = static_cast<LockRecord*>(locks_.Get(i));
    if ((first >= lock->first && first <= lock->last) || (lock->first >= first && lock->first <= last)) return false;
  }
  auto* lock = NewRecord<LockRecord>();
  lock->first = offset;
  lock->last = last;
  lock->length = length;
  lock->handle = handle;
  locks_.Add(lock);
  return true;
}

bool TMemoryFile::Unlock(Integer handle, Int64 offset, Int64 length) {
  for (Integer i = 0; i < locks_.Count(); ++i) {
    auto* lock = static_cast<LockRecord*>(locks_.Get(i));
    if (lock->first == offset && lock->length == length && lock->handle == handle) {
      locks_.Delete(i);
      SafeGlobalFreePtr(lock);
      return true;
    }
  }
  return false;
}

void TMemoryFile::ResizeFileBuffer(Integer newLength) { Resize(newLength, newLength); }

void TMemoryFile::Resize(Integer newLength, Integer zeroEnd) {
  if (newLength < 0) newLength = 0;
  Int64 wanted = (static_cast<Int64>(newLength) + MemoryFileBlockSize - 1) / MemoryFileBlockSize * MemoryFileBlockSize;
  if (wanted > INT_MAX) RaiseError(erInvalidMemoryFileLength, name_);
  if (wanted == 0) {
    ReleaseBuffer();
    allocated_ = 0;
    length_ = 0;
    return;
  }
  if (wanted > capacity_ || wanted < allocated_) {
    // A file that keeps growing (a table filled record by record) reserves
    // half as much again, so that its bytes are not copied once per step.
    Int64 reserve = wanted;
    if (wanted > allocated_ && allocated_ > 0)
      reserve = std::min<Int64>(std::max<Int64>(wanted, Int64{allocated_} + allocated_ / 2), INT_MAX);
    Reallocate(static_cast<Integer>(reserve));
  }
  allocated_ = static_cast<Integer>(wanted);
  // Bytes left over from an earlier, longer length must not come back.
  zeroEnd = std::min(zeroEnd, newLength);
  if (zeroEnd > length_) std::memset(buffer_ + length_, 0, static_cast<size_t>(zeroEnd - length_));
  length_ = newLength;
}

void TMemoryFile::Reserve(Integer length) {
  Int64 wanted = (static_cast<Int64>(length) + MemoryFileBlockSize - 1) / MemoryFileBlockSize * MemoryFileBlockSize;
  if (wanted <= capacity_ || wanted > INT_MAX) return;
  Reallocate(static_cast<Integer>(wanted));
}

void TMemoryFile::Reallocate(Integer size) {
  // Bytes past the length are zeroed as the length reaches them, so a
  // spare's old bytes never show, and a move keeps only those before it.
  size_t spareCapacity = 0;
  Byte* spare = size > capacity_ ? TakeSpareBuffer(static_cast<size_t>(size), spareCapacity) : nullptr;
  if (spare && spareCapacity <= static_cast<size_t>(INT_MAX)) {
    if (length_ > 0) std::memcpy(spare, buffer_, static_cast<size_t>(length_));
    ReleaseBuffer();
    buffer_ = spare;
    capacity_ = static_cast<Integer>(spareCapacity);
    return;
  }
  GiveSpareBuffer(spare, spareCapacity);
  void* block = std::realloc(buffer_, static_cast<size_t>(size));
  if (block == nullptr) RaiseError(erOutOfMemory);  // the old buffer stays
  buffer_ = static_cast<Byte*>(block);
  // A small block comes from the heap, whose pages are mostly in use
  // already (asking the kernel costs more than it saves); a large one is
  // mapped fresh, each page faulting on its first touch.
  if (size > capacity_ && size >= FreshMappingBytes)
    MakePagesPresent(buffer_ + capacity_, static_cast<size_t>(size - capacity_));
  capacity_ = size;
}

void TMemoryFile::ReleaseBuffer() noexcept {
  GiveSpareBuffer(buffer_, static_cast<size_t>(capacity_));
  buffer_ = nullptr;
  capacity_ = 0;
}

void TMemoryFile::FreeLocks() {
  for (Integer i = locks_.Count() - 1; i >= 0; --i) {
    Pointer lock = locks_.Get(i);
    SafeGlobalFreePtr(lock);
  }
  locks_.Clear();
}

void TMemoryFile::FreeHandles() {
  for (Integer i = handles_.Count() - 1; i >= 0; --i) {
    Pointer record = handles_.Get(i);
    SafeGlobalFreePtr(record);
  }
  handles_.Clear();
  openCount_ = 0;
}

// ---- TMemoryFileList ----

TMemoryFileList::~TMemoryFileList() {
  for (Integer i = files_.Count() - 1; i >= 0; --i) delete static_cast<TMemoryFile*>(files_.Get(i));
  files_.Clear();
}

TMemoryFile* TMemoryFileList::FindMemoryFile(const AnsiString& name) const {
  for (Integer i = 0; i < files_.Count(); ++i) {
    auto* file = static_cast<TMemoryFile*>(files_.Get(i));
    if (SameFileName(file->Name(), name)) return file;
  }
  return nullptr;
}

namespace {

// Whether the name without its directory and extension is blank, told in
// place: every table's files are created by name.
bool BlankBaseName(std::string_view name) {
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return name.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

Integer TMemoryFileList::CreateMemoryFile(const AnsiString& name, TMemoryFile*& file) {
  if (BlankBaseName(name)) return -erInvalidFileName;
  file = FindMemoryFile(name);
  if (file != nullptr) {
    if (file->OpenCount() > 0) {
      file = nullptr;
      return -erAccessDenied;
    }
    file->ResizeFileBuffer(0);
  } else {
    file = new TMemoryFile(name);
    files_.Add(file);
  }
  file->SetExclusive(true);
  return file->Open();
}

Integer TMemoryFileList::OpenMemoryFile(const AnsiString& name, TMemoryFile*& file, bool exclusive) {
  file = FindMemoryFile(name);
  if (file == nullptr) return -erInvalidFileName;
  if (file->OpenCount() == 0) {
    file->SetExclusive(exclusive);
  } else if (file->Exclusive() || exclusive) {
    file = nullptr;
    return -erAccessDenied;
  }
  return file->Open();
}

bool TMemoryFileList::RenameMemoryFile(const AnsiString& oldName, const AnsiString& newName) {
  TMemoryFile* file = FindMemoryFile(oldName);
  if (file == nullptr || file->OpenCount() > 0) return false;
  TMemoryFile* other = FindMemoryFile(newName);
  if (other != nullptr && other != file) return false;  // never replace another file
  file->SetName(newName);
  return true;
}

Integer TMemoryFileList::CopyMemoryFile(TMemoryFile* file, Integer handle, const AnsiString& copyName) {
  if (file->GetHandlePos(handle) < 0) return -erReadError;
  TMemoryFile* copy = nullptr;
  Integer copyHandle = CreateMemoryFile(copyName, copy);
  if (copyHandle < 0) return copyHandle;
  CopyScope scope(copy, copyHandle);
  file->Seek(handle, 0, 0);
  for (;;) {
    Integer got = file->Read(handle, scope.chunk, kCopyChunk);
    if (got > 0 && copy->Write(copyHandle, scope.chunk, got) != got) return -erWriteError;
    if (got < kCopyChunk) return 0;
  }
}

Integer TMemoryFileList::CopyFromMemoryFile(TMemoryFile* file, Integer handle, const AnsiString& fromName) {
  if (file->GetHandlePos(handle) < 0) return -erWriteError;
  TMemoryFile* from = nullptr;
  Integer fromHandle = OpenMemoryFile(fromName, from, true);
  if (fromHandle < 0) return fromHandle;
  CopyScope scope(from, fromHandle);
  file->Seek(handle, 0, 0);
  for (;;) {
    Integer got = from->Read(fromHandle, scope.chunk, kCopyChunk);
    if (got > 0 && file->Write(handle, scope.chunk, got) != got) return -erWriteError;
    if (got < kCopyChunk) return 0;
  }
}

bool TMemoryFileList::DeleteMemoryFile(const AnsiString& name) {
  TMemoryFile* file = FindMemoryFile(name);
  if (file == nullptr || file->OpenCount() > 0) return false;
  files_.Remove(file);
  delete file;
  return true;
}

bool TMemoryFileList::MemoryFileExists(const AnsiString& name) const { return FindMemoryFile(name) != nullptr; }

}  // namespace vdb
