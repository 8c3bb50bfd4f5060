// Streams over engine data:
//   - TVDBBlobStream reads and writes one BLOB field of the record buffer an
//     engine dataset is working on (the active record, or the record a
//     filter or a calculation is looking at), through the table's BLOB
//     operations. Its changes reach the table when the record is posted.
//   - TMemoryDataFileStream reads or writes the whole image of a table open
//     in memory: u32 length and the data file, u32 length and the index
//     file, and with BLOB fields u32 length and the BLOB file.
// Every engine failure raises EVDBEngineError; reading past the end of a
// BLOB returns the bytes there are.
//
// Reading a record and its BLOBs while another process commits: a reader
// keeps no snapshot of the table across another process's commit. Opening a
// BLOB to read it (a stream in bmRead, or the field's AsString) reads it
// from the version of the record the table holds at that moment, and brings
// the other fields of the record buffer to that same version. A record's
// fields and its BLOB are therefore one version when the BLOB is read first
// and the fields after it, or when the fields are read again after the BLOB;
// field values taken from the buffer before the BLOB was opened can be of an
// older version than the BLOB.
#pragma once

#include "engine/dataset/dbdataset.h"
#include "platform/db/db.h"
#include "platform/rtl/streams.h"

namespace vdb {

class TVDBBlobStream : public TStream {
  VELMORA_CLASS(TVDBBlobStream, TStream)
 public:
  // Field must belong to an engine dataset (EInvalidCast otherwise). Without
  // a record buffer the stream stays unopened: it reads 0 bytes and writes
  // nothing. Writing needs the dataset in edit or insert mode and a field
  // that can be modified; bmWrite starts with an empty BLOB.
  TVDBBlobStream(TBlobField* Field, TBlobStreamMode Mode);
  // Marks the field modified after a write (else releases the BLOB) and
  // tells the dataset that the field changed.
  ~TVDBBlobStream() override;
  TVDBBlobStream(const TVDBBlobStream&) = delete;
  TVDBBlobStream& operator=(const TVDBBlobStream&) = delete;

  Int64 Read(void* Buffer, Int64 Count) override;
  // Raises when the table cannot take the bytes; a stream opened for
  // reading refuses to write.
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, Word Origin) override;
  // Cuts the BLOB at the position.
  void Truncate();
  Integer GetBlobSize();
  bool Opened() const { return opened_; }

 private:
  TBlobField* field_;
  TVDBDataSet* dataSet_;
  TRecordBuffer buffer_ = nullptr;
  Word fieldNo_;
  bool opened_ = false;
  // The BLOB was open already, holding the edited record's changes.
  bool held_ = false;
  bool modified_ = false;
  Integer position_ = 0;
  TBlobStreamMode mode_;
};

enum TMemoryDataFileStreamMode { msRead, msWrite };

class TMemoryDataFileStream : public TStream {
  VELMORA_CLASS(TMemoryDataFileStream, TStream)
 public:
  // msRead takes the table's image to read from; msWrite starts an empty
  // image that EndImage puts into the table.
  TMemoryDataFileStream(TDataFile* DataFile, TMemoryDataFileStreamMode Mode);
  // Lets go of an image EndImage did not end: an image written part-way
  // changes nothing in the table.
  ~TMemoryDataFileStream() override;
  TMemoryDataFileStream(const TMemoryDataFileStream&) = delete;
  TMemoryDataFileStream& operator=(const TMemoryDataFileStream&) = delete;

  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, Word Origin) override;
  void Truncate();
  Integer GetMemoryDataFileSize();
  // In msWrite the image written replaces the table's contents, checked
  // whole first (a broken image raises and changes nothing); in msRead the
  // image is let go.
  void EndImage();

 private:
  TDataFile* dataFile_;
  Integer position_ = 0;
  TMemoryDataFileStreamMode mode_;
  bool ended_ = false;
};

}  // namespace vdb
