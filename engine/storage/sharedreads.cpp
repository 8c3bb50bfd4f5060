#include "engine/storage/sharedreads.h"

#include "engine/storage/indexpage.h"
#include "platform/os/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace vdb {

namespace {

// Bytes kept by all sets together.
std::atomic<size_t> keptBytes{0};

struct TFileKey {
  unsigned long long Device;
  unsigned long long Inode;
  bool operator==(const TFileKey&) const = default;
};

struct TFileKeyHash {
  size_t operator()(const TFileKey& k) const { return std::hash<unsigned long long>()(k.Inode * 31 + k.Device); }
};

// Sets no table holds are dropped, the least recently used first, beyond
// this many or beyond three quarters of the budget.
constexpr size_t MostIdleSets = 64;
// A set that maps its file holds the file open (a removed file keeps its
// space, its disk stays in use): beyond this many sets no table holds, the
// least recently used let go of their mappings.
constexpr size_t MostIdleMappings = 8;

}  // namespace

struct TSharedReadsRegistry {
  std::mutex Mutex;
  std::unordered_map<TFileKey, std::shared_ptr<TSharedReads>, TFileKeyHash> Sets;
  unsigned long long Clock = 0;

  static TSharedReadsRegistry& Get() {
    static TSharedReadsRegistry* registry = new TSharedReadsRegistry;
    return *registry;
  }

  // Called with Mutex held.
  void Trim() {
    while (Sets.size() > MostIdleSets || keptBytes.load() > TSharedReads::Budget / 4 * 3) {
      auto oldest = Sets.end();
      for (auto it = Sets.begin(); it != Sets.end(); ++it)
        if (it->second.use_count() == 1 && (oldest == Sets.end() || it->second->lastUse_ < oldest->second->lastUse_))
          oldest = it;
      if (oldest == Sets.end()) break;
      {
        std::lock_guard<std::mutex> lock(oldest->second->mutex_);
        oldest->second->DropBlocks();
      }
      Sets.erase(oldest);
    }
    std::vector<TSharedReads*> mapped;
    for (auto& [key, set] : Sets)
      if (set.use_count() == 1 && set->head_.IsMapped()) mapped.push_back(set.get());
    if (mapped.size() <= MostIdleMappings) return;
    std::sort(mapped.begin(), mapped.end(),
              [](const TSharedReads* a, const TSharedReads* b) { return a->lastUse_ < b->lastUse_; });
    for (size_t i = 0; i + MostIdleMappings < mapped.size(); ++i) {
      std::lock_guard<std::mutex> lock(mapped[i]->mutex_);
      mapped[i]->head_.Unmap();
      mapped[i]->counterReads_ = 0;
    }
  }
};

std::shared_ptr<TSharedReads> TSharedReads::Attach(int descriptor) {
  // The open that gave the descriptor has just looked, with its share
  // markers in place; a descriptor opened otherwise is asked here.
  os::FileStatus status;
  if (!os::File::DescriptorStatus(descriptor, status)) return nullptr;
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // Changed in this tick: a later write in the same tick would leave the
  // same time behind.
  const bool settled = status.ChangeSeconds < now.tv_sec ||
                       (status.ChangeSeconds == now.tv_sec && status.ChangeNanoseconds < now.tv_nsec);
  const TFileKey key{status.Device, status.Inode};
  TSharedReadsRegistry& registry = TSharedReadsRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.Mutex);
  auto it = registry.Sets.find(key);
  if (it != registry.Sets.end()) {
    TSharedReads& set = *it->second;
    if (settled && set.changeSeconds_ == status.ChangeSeconds && set.changeNanoseconds_ == status.ChangeNanoseconds &&
        set.size_ == static_cast<long long>(status.Size)) {
      set.lastUse_ = ++registry.Clock;
      return it->second;
    }
    {
      std::lock_guard<std::mutex> setLock(set.mutex_);
      set.DropBlocks();
    }
    registry.Sets.erase(it);
  }
  if (!settled) return nullptr;
  registry.Trim();
  auto set = std::make_shared<TSharedReads>();
  set->device_ = key.Device;
  set->inode_ = key.Inode;
  set->changeSeconds_ = status.ChangeSeconds;
  set->changeNanoseconds_ = status.ChangeNanoseconds;
  set->size_ = static_cast<long long>(status.Size);
  set->lastUse_ = ++registry.Clock;
  registry.Sets.emplace(key, set);
  return set;
}

void TSharedReads::ForgetAll() {
  TSharedReadsRegistry& registry = TSharedReadsRegistry::Get();
  std::lock_guard<std::mutex> lock(registry.Mutex);
  for (auto& [key, set] : registry.Sets) {
    std::lock_guard<std::mutex> setLock(set->mutex_);
    set->DropBlocks();
  }
  registry.Sets.clear();
}

void TSharedReads::DropBlocks() {
  keptBytes -= bytes_;
  bytes_ = 0;
  blocks_.clear();
  start_.reset();
  pages_.clear();
}

std::shared_ptr<const TPageImage> TSharedReads::KeptPage(Cardinal dataCounter, Cardinal indexCounter, Int64 offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  UseCounters(dataCounter, indexCounter);
  const auto found = pages_.find(offset);
  return found == pages_.end() ? nullptr : found->second;
}

void TSharedReads::KeepPage(Cardinal dataCounter, Cardinal indexCounter, Int64 offset,
                            std::shared_ptr<const TPageImage> image) {
  const size_t bytes = sizeof(TPageImage) + image->Entries.size();
  std::lock_guard<std::mutex> lock(mutex_);
  UseCounters(dataCounter, indexCounter);
  if (pages_.contains(offset) || keptBytes.load() + bytes > Budget) return;
  pages_.emplace(offset, std::move(image));
  bytes_ += bytes;
  keptBytes += bytes;
}

std::shared_ptr<const TKeptStart> TSharedReads::KeptStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  return start_;
}

void TSharedReads::KeepStart(Cardinal dataCounter, Cardinal indexCounter, std::shared_ptr<const TKeptStart> start) {
  std::lock_guard<std::mutex> lock(mutex_);
  UseCounters(dataCounter, indexCounter);
  start_ = std::move(start);
}

bool TSharedReads::ReadCounter(int descriptor, Byte* into) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!head_.IsMapped()) {
    // A set read once is not worth a mapping; one read again is.
    if (headRefused_ || ++counterReads_ < 2) return false;
    headRefused_ = true;
    // The mapping holds the description it was made through, and with it
    // that description's locks: it is made through a description of its
    // own (reopened through the descriptor, so the same file), which holds
    // none.
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const int own = ::open(link, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (own < 0) return false;
    // Only the size the set was made for, with its counter in it.
    const bool mapped = size_ >= 4 && head_.Refresh(own) && head_.IsMapped() && head_.Valid() == size_;
    ::close(own);
    if (!mapped) {
      head_.Unmap();
      return false;
    }
    headRefused_ = false;
  }
  return head_.Read(0, into, 4);
}

void TSharedReads::UseCounters(Cardinal dataCounter, Cardinal indexCounter) {
  if (countersKnown_ && dataCounter == dataCounter_ && indexCounter == indexCounter_) return;
  DropBlocks();
  countersKnown_ = true;
  dataCounter_ = dataCounter;
  indexCounter_ = indexCounter;
}

Integer TSharedReads::Read(int descriptor, Cardinal dataCounter, Cardinal indexCounter, Int64 offset, Integer count,
                           Byte* into) {
  if (count <= 0 || offset < 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // A start kept under the same counters stays.
  UseCounters(dataCounter, indexCounter);
  const Int64 end = offset + count;
  const Int64 firstBlock = offset / static_cast<Int64>(BlockBytes);
  const Int64 lastBlock = (end - 1) / static_cast<Int64>(BlockBytes);
  std::vector<Byte> run;
  Integer delivered = 0;
  for (Int64 b = firstBlock; b <= lastBlock;) {
    auto found = blocks_.find(b);
    const TBlock* block = found == blocks_.end() ? nullptr : &found->second;
    if (!block) {
      // The missing blocks up to the next kept one are read with one request.
      Int64 runEnd = b + 1;
      while (runEnd <= lastBlock && blocks_.find(runEnd) == blocks_.end()) ++runEnd;
      const size_t runBytes = static_cast<size_t>(runEnd - b) * BlockBytes;
      run.resize(runBytes);
      size_t got = 0;
      while (got < runBytes) {
        const ssize_t n = pread(descriptor, run.data() + got, runBytes - got,
                                static_cast<off_t>(b * static_cast<Int64>(BlockBytes) + static_cast<Int64>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      // Each block read is kept while the budget allows, then delivered.
      for (Int64 k = b; k < runEnd; ++k) {
        const size_t at = static_cast<size_t>(k - b) * BlockBytes;
        const size_t length = got > at ? std::min(BlockBytes, got - at) : 0;
        const Int64 from = std::max(offset, k * static_cast<Int64>(BlockBytes));
        const Int64 to = std::min(end, k * static_cast<Int64>(BlockBytes) + static_cast<Int64>(length));
        if (to > from) {
          std::memcpy(into + (from - offset), run.data() + at + static_cast<size_t>(from - k * static_cast<Int64>(BlockBytes)),
                      static_cast<size_t>(to - from));
          delivered += static_cast<Integer>(to - from);
        }
        if (length > 0 && keptBytes.load() + BlockBytes <= Budget) {
          TBlock& kept = blocks_[k];
          kept.Bytes = std::make_unique_for_overwrite<Byte[]>(BlockBytes);
          std::memcpy(kept.Bytes.get(), run.data() + at, length);
          kept.Length = length;
          bytes_ += BlockBytes;
          keptBytes += BlockBytes;
        }
        if (length < BlockBytes) return delivered;
      }
      b = runEnd;
      continue;
    }
    const Int64 from = std::max(offset, b * static_cast<Int64>(BlockBytes));
    const Int64 to = std::min(end, b * static_cast<Int64>(BlockBytes) + static_cast<Int64>(block->Length));
    if (to > from) {
      std::memcpy(into + (from - offset), block->Bytes.get() + (from - b * static_cast<Int64>(BlockBytes)),
                  static_cast<size_t>(to - from));
      delivered += static_cast<Integer>(to - from);
    }
    if (block->Length < BlockBytes) return delivered;
    ++b;
  }
  return delivered;
}

}  // namespace vdb
