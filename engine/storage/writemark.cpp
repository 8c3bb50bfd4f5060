// The data file's write mark (writemark.h).
#include "engine/storage/writemark.h"

#include "engine/storage/datafileformat.h"

namespace vdb {

// A header too short to hold the byte reads as unmarked, since a read of anything but one byte
// answers false.
bool TWriteMark::OnDisk() {
  const Integer position = data_.GetPos();
  Byte b = 0;
  data_.Seek(HeaderChangedOffset, 0);
  Integer got = data_.Read(&b, 1, true);
  data_.Seek(position, 0);
  return got == 1 && b == WriteInProgressMark;
}

// Leaves Stands() as it was: the caller records the change through SetStands.
void TWriteMark::Put(Byte value) {
  const Integer position = data_.GetPos();
  data_.Seek(HeaderChangedOffset, 0);
  data_.Write(&value, 1);
  data_.Seek(position, 0);
}

}  // namespace vdb
