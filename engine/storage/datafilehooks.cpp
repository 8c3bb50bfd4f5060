// How a BLOB field of a record buffer holds its first block.
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"

namespace vdb {

// A BLOB field holds its first block's offset behind a null indicator that
// says whether there is one.
void TDataFile::PutBlobField(Word fieldNumber, bool logical, Byte* recordBuffer, Cardinal firstBlock) {
  const TFieldDefinition* f = logical ? LogicalField(fieldNumber) : PhysicalField(fieldNumber);
  if (!f || f->FieldType != etBlob || static_cast<Cardinal>(f->Offset) + 5 > bufferSize_) return;
  recordBuffer[f->Offset] = firstBlock != 0 ? 1 : 0;
  le::PutU32(recordBuffer + f->Offset + 1, firstBlock);
}

}  // namespace vdb
