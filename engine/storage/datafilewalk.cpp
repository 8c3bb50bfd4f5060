// Reads that go around the record cache: runs of records read in place or
// into a caller's buffer for a scan, and a walk's read ahead along an index,
// which places the records of the keys that follow from the file's mapping
// or with one read per span of neighbouring records.
#include <algorithm>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbmemory.h"

namespace vdb {

namespace {

// Records of a walk's read ahead that lie at most ReadSpanGapBytes apart are
// read with one request of at most ReadSpanBytes.
constexpr Cardinal ReadSpanGapBytes = 8192;
constexpr Cardinal ReadSpanBytes = 256 * 1024;

}  // namespace

Integer TDataFile::ReadRecordRun(Integer first, Integer count, Byte* out) {
  const Int64 next = header_.NextRecordNumber;
  if (first < 1 || count < 1 || first >= next) return 0;
  count = static_cast<Integer>(std::min<Int64>(count, next - first));
  const size_t wanted = static_cast<size_t>(count) * recordSize_;
  // The records land packed at the start of out and are then moved apart,
  // the last first: no buffer of the run's size is made for every read.
  Seek(static_cast<Integer>(RecordOffset(first)), 0);
  const Integer present = Read(out, static_cast<Integer>(wanted), true) / recordSize_;
  ++DiskReads;
  const size_t stride = bufferSize_;
  if (stride != recordSize_)
    for (Integer k = present; k-- > 1;)
      std::memmove(out + static_cast<size_t>(k) * stride, out + static_cast<size_t>(k) * recordSize_, recordSize_);
  Integer delivered = 0;
  for (; delivered < count; ++delivered) {
    const Integer n = first + delivered;
    Byte* to = out + static_cast<size_t>(delivered) * stride;
    // A cached buffer may hold changes not yet written.
    if (TRecord* r = cache_.Peek(static_cast<Cardinal>(n))) {
      std::memcpy(to, r->GetRecordBufferPtr(), stride);
      if (!r->ExpressionsCalculated()) CalculateExpressionFields(to);
      continue;
    }
    if (delivered >= present) break;
    std::memset(to + recordSize_, 0, stride - recordSize_);
    if (header_.Encrypted) ScrambleRun(to, recordSize_, ContentScramblePair);
    if (to[0] == 0) le::PutU32(to + 1, static_cast<Cardinal>(n));
    CalculateExpressionFields(to);
  }
  return delivered;
}

const Byte* TDataFile::MappedRecordRun(Integer first, Integer& count) {
  const Int64 next = header_.NextRecordNumber;
  if (first < 1 || count < 1 || first >= next || header_.Encrypted || bufferSize_ != recordSize_ ||
      layout_.Flags().HasExpressionFields) {
    count = 0;
    return nullptr;
  }
  count = static_cast<Integer>(std::min<Int64>(count, next - first));
  // A cached buffer may hold changes not yet written: the run ends before it.
  // Without any such buffer every cached record is the file's bytes (under
  // the caller's lock, whose change detection dropped what others changed).
  Integer clean = 0;
  if (cache_.size() == 0 || !cache_.AnyListed([](const TRecord& r) { return r.Modified(); })) clean = count;
  else
    while (clean < count && !cache_.Peek(static_cast<Cardinal>(first + clean))) ++clean;
  if (clean == 0) {
    // The first is cached: that one is read otherwise, the next may be mapped.
    count = MappedBytes(static_cast<Integer>(RecordOffset(first)), recordSize_) ? 1 : 0;
    return nullptr;
  }
  const Byte* bytes = MappedBytes(static_cast<Integer>(RecordOffset(first)), static_cast<Integer>(clean) * recordSize_);
  count = bytes ? clean : 0;
  return bytes;
}

const Byte* TDataFile::CachedRecordBytes(Integer recordNumber) {
  const TRecord* r = recordNumber > 0 ? cache_.Peek(static_cast<Cardinal>(recordNumber)) : nullptr;
  if (!r || (!r->ExpressionsCalculated() && layout_.Flags().HasExpressionFields)) return nullptr;
  return r->GetRecordBufferPtr();
}

// Records that follow in index order lie anywhere in the file: each run of
// neighbours is one read, the record asked for among them. A failure here
// only leaves records to be read when the walk reaches them.
TRecord* TDataFile::ReadFollowingRecords(Integer recordNumber, Byte direction) {
  following_.clear();
  walkRun_.clear();
  walkNext_ = 0;
  // Bounded by the cache, not by the read ahead of one request: the records
  // are read in runs of neighbours anyway. Each read is one lock taken and
  // one change detection, so the walk fills all the cache but a buffer for
  // a record in use besides the one asked for.
  const size_t limit = std::min<size_t>(capacity_ >= 8 ? capacity_ - 2 : capacity_ * 3 / 4, WalkRunRecords);
  index_->GetFollowingRecords(static_cast<Integer>(limit), direction, following_, true);
  const Cardinal asked = static_cast<Cardinal>(recordNumber);
  following_.insert(following_.begin(), asked);
  try {
    if (PlaceMappedFollowing()) {
      // The record asked for is the run's first step.
      if (!walkRun_.empty() && walkRun_.front().recordNumber == asked) walkNext_ = 1;
      return cache_.Find(asked);
    }
  } catch (const EVDBEngineError&) {
    return nullptr;
  }
  // The reads below take runs of neighbours: in ascending order, once each.
  // A forward walk by record number finds them in order already: the record
  // asked for only needs its place among them.
  if (std::is_sorted(following_.begin() + 1, following_.end())) {
    following_.erase(following_.begin());
    following_.insert(std::upper_bound(following_.begin(), following_.end(), asked), asked);
  } else {
    std::sort(following_.begin(), following_.end());
  }
  following_.erase(std::unique(following_.begin(), following_.end()), following_.end());
  const Cardinal next = header_.NextRecordNumber;
  // Records a few apart are read with one request, the ones between them
  // left out of the cache: a read costs far more than the bytes it spans.
  const Cardinal gap = std::max<Cardinal>(ReadSpanGapBytes / recordSize_, 1);
  const Cardinal span = std::max<Cardinal>(ReadSpanBytes / recordSize_, 1);
  size_t i = 0;
  try {
    while (i < following_.size()) {
      Cardinal first = following_[i];
      size_t j = i + 1;
      while (j < following_.size() && following_[j] - following_[j - 1] <= gap && following_[j] - first < span) ++j;
      Cardinal count = following_[j - 1] - first + 1;
      const size_t from = i;
      i = j;
      if (first == 0 || first >= next || count > next - first) continue;
      // Records already cached all are left as they are.
      bool cached = true;
      for (size_t k = from; k < j && cached; ++k) cached = cache_.Peek(following_[k]) != nullptr;
      if (!cached)
        ReadRecordBuffers(static_cast<Integer>(first), static_cast<Integer>(count), ReadForward,
                          following_.data() + from, j - from);
    }
  } catch (const EVDBEngineError&) {
    return nullptr;
  }
  // The record asked for becomes the most recently used.
  return cache_.Find(static_cast<Cardinal>(recordNumber));
}

namespace {

// Asks the processor for the cache lines of [p, p + bytes), bytes read once:
// kept out of the outer caches where the processor allows, so that they do
// not push out the buffers read next.
void PrefetchOnce(const void* p, size_t bytes) {
  const char* c = static_cast<const char*>(p);
  for (size_t k = 0; k < bytes; k += 64) __builtin_prefetch(c + k, 0, 0);
}

}  // namespace

bool TDataFile::PlaceMappedFollowing() {
  // following_ is in the walk's order and may name a record twice; a
  // damaged index may name records the file does not hold, which are left
  // out as by the reads.
  const Cardinal next = header_.NextRecordNumber;
  auto held = [next](Cardinal n) { return n != 0 && n < next; };
  Cardinal first = next, last = 0;
  for (const Cardinal n : following_) {
    if (!held(n)) continue;
    first = std::min(first, n);
    last = std::max(last, n);
  }
  if (last == 0) return false;
  const Int64 span = static_cast<Int64>(last - first + 1) * recordSize_;
  if (span > INT32_MAX) return false;
  const Integer offset = static_cast<Integer>(RecordOffset(static_cast<Integer>(first)));
  if (!MappedBytes(offset, static_cast<Integer>(span))) return false;
  // The records already cached are kept as they are, at the front, so that
  // the buffers taken for the others are never theirs; those taken stay in
  // the batch until the run is placed, for the same reason.
  for (const Cardinal n : following_)
    if (TRecord* r = held(n) ? cache_.Peek(n) : nullptr) cache_.MoveToFront(r);
  std::vector<TRecord*>& placed = batch_;
  placed.clear();
  // Taking a buffer may write changed ones, and a write may move the
  // mapping: the buffers are all taken before the bytes are looked at.
  const Byte* bytes = nullptr;
  try {
    for (const Cardinal n : following_) {
      if (!held(n)) continue;
      if (cache_.Peek(n)) {
        walkRun_.push_back({n, nullptr});
        continue;
      }
      TRecord* r = TakeBuffer(true);
      r->SetRecordNumber(static_cast<Integer>(n));
      r->SetInBatch(true);
      placed.push_back(r);
      walkRun_.push_back({n, r});
    }
    walkDrops_ = cache_.Drops();
    bytes = MappedBytes(offset, static_cast<Integer>(span));
  } catch (...) {
    walkRun_.clear();
    for (TRecord* r : placed) {
      r->SetRecordNumber(0);
      r->SetInBatch(false);
    }
    throw;
  }
  auto source = [&](const TRecord* r) {
    return bytes + static_cast<size_t>(static_cast<Cardinal>(r->RecordNumber()) - first) * recordSize_;
  };
  for (size_t k = 0; k < placed.size(); ++k) {
    TRecord* r = placed[k];
    if (bytes) {
      if (k + 1 < placed.size()) PrefetchOnce(source(placed[k + 1]), recordSize_);
      r->Read(source(r));
    } else {
      r->SetRecordNumber(0);
    }
    r->SetInBatch(false);
  }
  if (!bytes) {
    walkRun_.clear();
    return false;
  }
  ++CacheMissReads;
  ++DiskReads;
  return true;
}

TRecord* TDataFile::NextWalkStep(Cardinal recordNumber) {
  if (walkNext_ >= walkRun_.size() || walkRun_[walkNext_].recordNumber != recordNumber) return nullptr;
  TRecord* r = walkRun_[walkNext_++].record;
  // The step after this one finds its buffer's head in the processor's cache.
  if (walkNext_ < walkRun_.size() && walkRun_[walkNext_].record) __builtin_prefetch(walkRun_[walkNext_].record);
  if (!r || cache_.Drops() != walkDrops_ || r->CacheKey() != recordNumber) return nullptr;
  // The run's buffers went to the front in the walk's order as they were
  // placed: the steps in that order leave them there, since moving each to
  // the front in turn would end in the same order. One parked since (changed
  // while a later buffer was taken) is taken back as by any hit.
  if (r->cacheEntry_.parked) cache_.MoveToFront(r);
  return r;
}

}  // namespace vdb
