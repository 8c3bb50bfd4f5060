#include "engine/dataset/dbblobstream.h"

#include <algorithm>
#include <limits>

#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"
#include "platform/db/dbconsts.h"

namespace vdb {

using namespace dbconsts;

namespace {

// Open modes of a BLOB: read only, and read and write.
constexpr Byte BlobOpenRead = 0;
constexpr Byte BlobOpenReadWrite = 2;

Integer ClampCount(Int64 Count) {
  return static_cast<Integer>(std::clamp<Int64>(Count, 0, std::numeric_limits<Integer>::max()));
}

Integer ClampPosition(Int64 Position) {
  return static_cast<Integer>(
      std::clamp<Int64>(Position, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
}

// The position a seek from Origin by Offset lands on; Size is asked only
// when the seek counts from the end.
template <class SizeOf>
Integer SeekPosition(Integer Position, Int64 Offset, Word Origin, SizeOf Size) {
  switch (Origin) {
    case soFromBeginning: return ClampPosition(Offset);
    case soFromCurrent: return ClampPosition(Position + Offset);
    case soFromEnd: return ClampPosition(Size() + Offset);
    default: return Position;
  }
}

TVDBDataSet* EngineDataSetOf(TBlobField* Field) {
  auto* dataSet = dynamic_cast<TVDBDataSet*>(Field->DataSet());
  if (dataSet == nullptr) throw EInvalidCast("Invalid class typecast");
  return dataSet;
}

}  // namespace

// ---- TVDBBlobStream ---------------------------------------------------------------------------------

TVDBBlobStream::TVDBBlobStream(TBlobField* Field, TBlobStreamMode Mode)
    : field_(Field), dataSet_(EngineDataSetOf(Field)), fieldNo_(static_cast<Word>(Field->FieldNo())), mode_(Mode) {
  buffer_ = dataSet_->GetActiveRecBuf();
  if (buffer_ == nullptr || dataSet_->Handle() == nullptr) return;
  // A changed BLOB stays open in the buffer of the record being edited until
  // the record is posted or cancelled. The field's Modified flag is the
  // dataset's, not the buffer's: another buffered row (one a grid reads while
  // a record is in edit) holds no open BLOB and opens its own for the stream.
  held_ = field_->Modified() && dataSet_->Handle()->ValidBlobHandle(true, fieldNo_, reinterpret_cast<Byte*>(buffer_));
  if (!held_) {
    if (Mode != bmRead) {
      if (field_->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field_->DisplayName()}, dataSet_);
      if (dataSet_->State() != dsEdit && dataSet_->State() != dsInsert) DatabaseError(SNotEditing, dataSet_);
    }
    Check(dataSet_->Handle()->OpenBlob(true, fieldNo_, reinterpret_cast<Byte*>(buffer_),
                                       Mode == bmRead ? BlobOpenRead : BlobOpenReadWrite));
  }
  opened_ = true;
  if (Mode == bmWrite) {
    try {
      Truncate();
    } catch (...) {
      // Nothing was written: the BLOB is let go again.
      if (!held_) dataSet_->Handle()->FreeBlob(true, fieldNo_, reinterpret_cast<Byte*>(buffer_));
      opened_ = false;
      throw;
    }
  }
}

TVDBBlobStream::~TVDBBlobStream() {
  if (opened_) {
    if (modified_) field_->SetModified(true);
    if (!held_ && !modified_ && dataSet_->Handle() != nullptr) {
      try {
        dataSet_->Handle()->FreeBlob(true, fieldNo_, reinterpret_cast<Byte*>(buffer_));
      } catch (...) {
        // A BLOB read and left unchanged: freeing its buffer only lets go of memory.
      }
    }
  }
  if (modified_) {
    try {
      dataSet_->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (...) {
      HandleException(dataSet_);
    }
  }
}

Int64 TVDBBlobStream::Read(void* Buffer, Int64 Count) {
  if (!opened_ || position_ < 0 || Count <= 0) return 0;
  Integer bytesRead = 0;
  Word result = dataSet_->Handle()->GetBlob(true, fieldNo_, reinterpret_cast<const Byte*>(buffer_), position_,
                                            static_cast<Byte*>(Buffer), ClampCount(Count), bytesRead);
  switch (result) {
    case 0:
    case erEndOfBlob:
      position_ += bytesRead;
      break;
    case erInvalidBlobOffset:
      break;
    default:
      DbiError(result);
  }
  return bytesRead;
}

Int64 TVDBBlobStream::Write(const void* Buffer, Int64 Count) {
  if (!opened_) return 0;
  if (mode_ == bmRead) DatabaseErrorFmt(SFieldReadOnly, {field_->DisplayName()}, dataSet_);
  const Integer count = ClampCount(Count);
  Check(dataSet_->Handle()->PutBlob(true, fieldNo_, reinterpret_cast<const Byte*>(buffer_), position_,
                                    static_cast<const Byte*>(Buffer), count));
  position_ += count;
  modified_ = true;
  return count;
}

Int64 TVDBBlobStream::Seek(Int64 Offset, Word Origin) {
  position_ = SeekPosition(position_, Offset, Origin, [this] { return GetBlobSize(); });
  return position_;
}

void TVDBBlobStream::Truncate() {
  if (!opened_) return;
  if (mode_ == bmRead) DatabaseErrorFmt(SFieldReadOnly, {field_->DisplayName()}, dataSet_);
  Check(dataSet_->Handle()->TruncateBlob(true, fieldNo_, reinterpret_cast<const Byte*>(buffer_),
                                         std::max<Integer>(position_, 0)));
  modified_ = true;
}

Integer TVDBBlobStream::GetBlobSize() {
  if (!opened_) return 0;
  Integer size = 0;
  Check(dataSet_->Handle()->GetBlobSize(true, fieldNo_, reinterpret_cast<const Byte*>(buffer_), size));
  return size;
}

TStream* TVDBDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  auto* blob = dynamic_cast<TBlobField*>(Field);
  if (blob == nullptr) throw EInvalidCast("Invalid class typecast");
  return new TVDBBlobStream(blob, Mode);
}

// ---- TMemoryDataFileStream ------------------------------------------------------------------------

TMemoryDataFileStream::TMemoryDataFileStream(TDataFile* DataFile, TMemoryDataFileStreamMode Mode)
    : dataFile_(DataFile), mode_(Mode) {
  if (Mode == msWrite) {
    dataFile_->BeginBufferSave();
    Truncate();
  } else {
    dataFile_->BeginBufferLoad();
  }
}

TMemoryDataFileStream::~TMemoryDataFileStream() {
  // An image EndImage did not end (a read or write of it failed) is let go:
  // one written part-way, or not at all, leaves the table's records as they are.
  if (ended_) return;
  if (mode_ == msWrite)
    dataFile_->DiscardBufferSave();
  else
    dataFile_->EndBufferLoad();
}

void TMemoryDataFileStream::EndImage() {
  if (ended_) return;
  ended_ = true;
  if (mode_ == msWrite)
    dataFile_->EndBufferSave();
  else
    dataFile_->EndBufferLoad();
}

Int64 TMemoryDataFileStream::Read(void* Buffer, Int64 Count) {
  if (Count <= 0 || position_ < 0) return 0;
  Integer n = dataFile_->LoadFromBuffer(static_cast<Byte*>(Buffer), position_, ClampCount(Count));
  position_ += n;
  return n;
}

Int64 TMemoryDataFileStream::Write(const void* Buffer, Int64 Count) {
  if (Count <= 0) return 0;
  Integer n = dataFile_->SaveToBuffer(static_cast<const Byte*>(Buffer), position_, ClampCount(Count));
  position_ += n;
  return n;
}

Int64 TMemoryDataFileStream::Seek(Int64 Offset, Word Origin) {
  position_ = SeekPosition(position_, Offset, Origin, [this] { return GetMemoryDataFileSize(); });
  return position_;
}

void TMemoryDataFileStream::Truncate() { dataFile_->SaveToBuffer(nullptr, position_, 0); }

Integer TMemoryDataFileStream::GetMemoryDataFileSize() { return dataFile_->GetBufferSize(); }

// ---- the table's image on a stream ---------------------------------------------------------------

void TVDBDataSet::SaveToStream(TStream* Stream) {
  CheckBrowseMode();
  FlushBuffers();
  TMemoryDataFileStream image(handle_, msRead);
  Stream->CopyFrom(image, 0);
  image.EndImage();
}

void TVDBDataSet::LoadFromStream(TStream* Stream) {
  CheckBrowseMode();
  {
    TMemoryDataFileStream image(handle_, msWrite);
    image.CopyFrom(*Stream, 0);
    image.EndImage();
  }
  fieldSlots_.clear();
  // The table holds other records now: its range and filter bitmaps are
  // built again over them, and the dataset's own filters stay in force.
  if (exprFilter_ != nullptr || funcFilter_ != nullptr) {
    if (Filtered()) {
      ActivateFilters();
    } else {
      // Filters the table dropped with its old contents are made again.
      for (TFilter** slot : {&exprFilter_, &funcFilter_}) {
        if (*slot == nullptr || handle_->DeactivateFilter(*slot) == 0) continue;
        *slot = nullptr;
        *slot = slot == &exprFilter_ ? CreateExprFilter(Filter(), FilterOptions(), 0) : CreateFuncFilter(1);
      }
    }
  }
  handle_->RefreshRangeAndFilters();
  handle_->SetToBegin();
  CursorPosChanged();
  try {
    UpdateCursorPos();
  } catch (const EDatabaseError&) {
    // The record shown before is not in the new contents.
    CursorPosChanged();
    handle_->SetToBegin();
  }
  Resync({});
}

}  // namespace vdb
