#include "platform/os/mappedview.h"

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstring>

#include "platform/os/errors.h"

namespace os {

namespace {

// The mapping reaches a quarter beyond the size, in whole MiB, so that a
// growing file moves its mapping now and then rather than at every check.
constexpr Int64 kGrain = Int64{1} << 20;

std::size_t RoundedLength(Int64 size) {
  const Int64 wanted = size + size / 4;
  return static_cast<std::size_t>((wanted + kGrain - 1) / kGrain * kGrain);
}

}  // namespace

MappedView::~MappedView() { Unmap(); }

void MappedView::Unmap() {
  if (base_) ::munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
  valid_ = 0;
}

bool MappedView::MapLength(int Descriptor, Int64 Size) {
  const std::size_t length = RoundedLength(Size);
  void* at;
  if (base_ && length == length_) return true;
  if (base_) {
    at = ::mremap(base_, length_, length, MREMAP_MAYMOVE);
  } else {
    at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, Descriptor, 0);
  }
  if (at == MAP_FAILED) {
    FailWithErrno();
    Unmap();
    return false;
  }
  base_ = static_cast<Byte*>(at);
  length_ = length;
  return true;
}

bool MappedView::Refresh(int Descriptor) {
  // A file in memory (tmpfs) gives its pages only while the filesystem has
  // room: a read of a hole through the mapping of a full one ends the
  // process with SIGBUS, where a read of the descriptor is an error or
  // zeros. Such a file is read through its descriptor.
  if (!base_) {
    struct statfs fs;
    if (::fstatfs(Descriptor, &fs) != 0) {
      FailWithErrno();
      return false;
    }
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
  }
  struct stat st;
  if (::fstat(Descriptor, &st) != 0) {
    FailWithErrno();
    Unmap();
    return false;
  }
  const Int64 size = st.st_size;
  if (size > static_cast<Int64>(length_) && !MapLength(Descriptor, size)) return false;
  valid_ = size;
  return true;
}

void MappedView::Limit(Int64 Size) { valid_ = std::clamp<Int64>(Size, 0, valid_); }

void MappedView::Extend(Int64 Size) {
  if (Size <= valid_ || !base_) return;
  if (Size > static_cast<Int64>(length_) && !MapLength(-1, Size)) return;
  valid_ = Size;
}

bool MappedView::Read(Int64 Offset, void* Buffer, std::size_t Count) const {
  const Byte* from = At(Offset, Count);
  if (!from) return false;
  if (Count) std::memcpy(Buffer, from, Count);
  return true;
}

}  // namespace os
