// What the parts of one open table (its layout, locks and transaction) are
// given of it instead of the table: the data file's handler, whose name is
// the context of every error about the table and whose modes decide which
// locks act; the data file's header as the table last read or changed it;
// and its index and BLOB files. Anything else a part needs of the table
// comes through a narrow interface its own header declares (TLockClient in
// tablelocks.h, TTableCaches in tabletransaction.h), which TDataFile
// implements; so no part includes datafile.h, and each can be made and
// tested over plain file handlers.
//
// Invariants:
//   - the context names objects that live as long as the table object that
//     owns its parts, and it is made once and never pointed elsewhere;
//   - the header is read-only here: only the table reads, changes and writes
//     it, and a part sees each change at once.
#pragma once

#include "engine/storage/blobfile.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/types.h"

namespace vdb {

class TTableContext {
 public:
  TTableContext(TFileHandler& data, const TDataFileHeader& header, TIndexFile& index, TBlobFile& blob)
      : data_(data), header_(header), index_(index), blob_(blob) {}
  TTableContext(const TTableContext&) = delete;
  TTableContext& operator=(const TTableContext&) = delete;

  // The data file: its name, modes, lock bytes and bytes.
  TFileHandler& Data() const { return data_; }
  const TDataFileHeader& Header() const { return header_; }
  TIndexFile& Index() const { return index_; }
  TBlobFile& Blob() const { return blob_; }

  const AnsiString& FileName() const { return data_.FileName(); }
  // Raises code with the table's name as the data-file context.
  [[noreturn]] void Raise(Word code) const { RaiseError(code, data_.FileName()); }
  bool HasBlobFields() const { return header_.BlobFieldCount > 0; }
  // The BLOB file takes part: the table has BLOB fields and the file is open.
  bool BlobFileOpen() const { return HasBlobFields() && blob_.IsOpen(); }

 private:
  TFileHandler& data_;
  const TDataFileHeader& header_;
  TIndexFile& index_;
  TBlobFile& blob_;
};

}  // namespace vdb
