// MappedView: a read-only shared mapping of the start of an open file, for
// reading without a system call per transfer.
//
// A file on tmpfs is not mapped (Refresh refuses it): a read of a hole
// through such a mapping faults when the filesystem is full.
//
// The view knows how many bytes of the file it may read (Valid): the size the
// file had when it was last checked, raised by the owner's own writes and
// lowered by its own cuts. Nothing past Valid is ever read, so a file that
// shrank since the check is never touched beyond its old end unless a writer
// cut it without telling the owner (then the access may fault). The owner
// rechecks whenever it learns that someone else may have changed the size.
//
// The mapping covers the valid bytes rounded up with room to grow, and moves
// (mremap) only when the file outgrows it: no large reservation is made, so
// unmapping a view of a small file costs little.
//
// A view is used by one thread at a time.
#pragma once

#include <cstddef>

#include "platform/rtl/types.h"

namespace os {

class MappedView {
 public:
  MappedView() = default;
  ~MappedView();
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  // Checks the size of the file behind Descriptor (fstat) and maps enough of
  // it to read all of it, keeping the mapping when it is large enough (a
  // mapping that grows may move). An
  // empty file is valid with nothing mapped. False with LastError set when
  // the size cannot be read or the mapping is refused; the view then holds
  // nothing.
  bool Refresh(int Descriptor);
  // Lowers the valid bytes to Size (the owner cut the file there).
  void Limit(Int64 Size);
  // Raises the valid bytes to Size (the owner wrote up to there), growing
  // the mapping when it is too short. Nothing happens while nothing is
  // mapped; a refused growth leaves nothing mapped (LastError set).
  void Extend(Int64 Size);
  // Releases the mapping; harmless when there is none.
  void Unmap();

  bool IsMapped() const { return base_ != nullptr; }
  Int64 Valid() const { return valid_; }
  Int64 MappedLength() const { return static_cast<Int64>(length_); }
  // Copies Count bytes from Offset when all of them lie within the valid
  // bytes; otherwise copies nothing and returns false.
  bool Read(Int64 Offset, void* Buffer, std::size_t Count) const;
  // The bytes at Offset when Count of them lie within the valid bytes, else
  // null. The pointer stays good until the next Refresh, Extend or Unmap.
  const Byte* At(Int64 Offset, std::size_t Count) const {
    if (Offset < 0 || Offset > valid_ || static_cast<Int64>(Count) > valid_ - Offset) return nullptr;
    return base_ + Offset;
  }

 private:
  // Maps Size bytes rounded up, moving an existing mapping (Descriptor is
  // then unused).
  bool MapLength(int Descriptor, Int64 Size);

  Byte* base_ = nullptr;
  std::size_t length_ = 0;
  Int64 valid_ = 0;
};

}  // namespace os
