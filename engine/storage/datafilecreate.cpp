// Creating a table from checked field and key definitions, and the
// maintenance of a table's files as one unit: rename, copy and empty (delete
// is with the files in datafile.cpp).
//
// The checks are the rules every stored field and key definition obeys; they
// also complete the definitions (trimmed names, storage sizes, offsets, key
// lengths), so the caller's vectors hold the final definitions afterwards.
#include <algorithm>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/language.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"
#include "platform/os/locale.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

constexpr int MaxNameLength = 30;
constexpr int MaxPasswordLength = 15;
constexpr int MaxDescriptionLength = 50;
constexpr Word MinBlobBlockSize = 64;

AnsiString TrimmedName(const AnsiString& name) { return Trim(name).substr(0, MaxNameLength); }

}  // namespace

void TDataFile::VerifyStructureInformation(Word languageID, Word sortID, bool encrypted, const AnsiString& password,
                                           Word blobBlockSize, std::vector<TFieldDefinition>& fields,
                                           std::vector<TKeyDefinition>& keys, bool primaryKeyOptional) {
  const AnsiString file = FileName();
  if (encrypted) {
    AnsiString p = Trim(password);
    if (p.empty() || p.size() > MaxPasswordLength) RaiseError(erInvalidPassword, file);
  }
  if (languageID != 0 && !os::IsValidLocale(MakeLocaleID(languageID, sortID))) RaiseError(erNoLanguageDriver, file);
  if (fields.size() > static_cast<size_t>(MaxFieldCount)) RaiseError(erFieldLimit, file);
  // The index file holds 30 secondary keys; a 31st would only fail after the
  // files were made.
  if (keys.size() > static_cast<size_t>(MaxSecondaryKeys) + 1) RaiseError(erIndexLimit, file);
  if (blobBlockSize < MinBlobBlockSize) RaiseError(erBlobLimit, file);
  VerifyFieldInformation(languageID, sortID, true, fields);
  VerifyIndexInformation(languageID, sortID, fields, keys, primaryKeyOptional);
}

void TDataFile::VerifyFieldInformation(Word languageID, Word sortID, bool assignOffsets,
                                       std::vector<TFieldDefinition>& fields) {
  const AnsiString file = FileName();
  TLanguageSettingsScope scope(languageID, sortID);
  Cardinal offset = RecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition& f = fields[i];
    f.Name = TrimmedName(f.Name);
    if (f.Name.empty() || !IsAlpha(f.Name[0])) RaiseError(erInvalidFieldName, file, f.Name);
    for (size_t j = 0; j < fields.size(); ++j) {
      if (j == i) continue;
      if (AnsiSameText(TrimmedName(fields[j].Name), f.Name)) RaiseError(erInvalidFieldName, file, f.Name);
      if (fields[j].FieldNumber == f.FieldNumber) RaiseError(erInvalidFieldDefinition, file, f.Name);
    }
    // Only the engine's own type codes have a storage form.
    if (f.FieldType == 0 || f.FieldType > HighestFieldType) RaiseError(erInvalidFieldDefinition, file, f.Name);
    if (f.FieldType == etString || f.FieldType == etBytes || f.FieldType == etVarBytes) {
      if (f.DeclaredSize > MaxDeclaredSize) RaiseError(erInvalidFieldDefinition, file, f.Name);
    } else {
      f.DeclaredSize = 0;
    }
    for (const AnsiString* text : {&f.DefaultValue, &f.MinValue, &f.MaxValue})
      if (!VerifyExpr(*text, f.FieldType)) RaiseError(erInvalidValidityCheck, file, f.Name);
    if (f.FieldType != etBCD) f.DeclaredDecimals = 0;
    UpdateFieldSize(f);
    UpdateFieldDecimals(f);
    if (!f.IsExpression && assignOffsets) {
      if (f.IsAutoIncrement()) {
        f.Offset = RecordIdOffset;
      } else {
        f.Offset = static_cast<Word>(std::min<Cardinal>(offset, 0xFFFF));
        offset += f.StorageSize + 1u;
      }
    }
  }
}

void TDataFile::VerifyIndexInformation(Word languageID, Word sortID, const std::vector<TFieldDefinition>& fields,
                                       std::vector<TKeyDefinition>& keys, bool primaryKeyOptional) {
  const AnsiString file = FileName();
  TLanguageSettingsScope scope(languageID, sortID);
  if (keys.empty()) keys.emplace_back();
  for (size_t k = 0; k < keys.size(); ++k) {
    TKeyDefinition& key = keys[k];
    const bool primary = k == 0;
    const AnsiString context = primary ? AnsiString("Primary") : Trim(key.Name);
    Cardinal length = 0;
    Byte count = 0;
    for (int i = 0; i < MaxKeyFields && key.FieldNumbers[static_cast<size_t>(i)] != 0; ++i) {
      Word number = key.FieldNumbers[static_cast<size_t>(i)];
      auto f = std::find_if(fields.begin(), fields.end(), [number](const TFieldDefinition& d) { return d.FieldNumber == number; });
      if (f == fields.end()) {
        if (primary && primaryKeyOptional) break;
        RaiseError(erInvalidIndexField, file, std::to_string(number), context);
      }
      length += f->StorageSize + 1u;
      ++count;
    }
    for (int i = count; i < MaxKeyFields; ++i) {
      key.FieldNumbers[static_cast<size_t>(i)] = 0;
      key.FieldDescending[static_cast<size_t>(i)] = 0;
    }
    if (length > static_cast<Cardinal>(MaxKeyFieldBytes) || (length == 0 && (!primary || !primaryKeyOptional)))
      RaiseError(erInvalidKeySize, file, {}, context);
    if (primary) {
      key.Name.clear();
    } else {
      key.Name = Trim(key.Name);
      if (key.Name.empty() || !IsAlpha(key.Name[0])) RaiseError(erInvalidIndexName, file, {}, key.Name);
      for (size_t other = 1; other < keys.size(); ++other)
        if (other != k && AnsiSameText(Trim(keys[other].Name), key.Name)) RaiseError(erIndexExists, file, {}, key.Name);
      if (!key.Unique) length += 4;
    }
    key.FieldCount = count;
    key.KeyLength = static_cast<Word>(length);
    key.RootPage = 0;
    key.FreePageHead = 0;
  }
}

void TDataFile::CreateDataFile(Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion,
                               bool encrypted, const AnsiString& password, const AnsiString& description,
                               Word blobBlockSize, std::vector<TFieldDefinition>& fields,
                               std::vector<TKeyDefinition>& keys, bool primaryKeyOptional, bool leaveOpen) {
  if (IsOpen()) RaiseTable(erFileInUse);
  if (!Exclusive()) RaiseTable(erNeedExclusive);
  if (ReadOnly()) RaiseTable(erAccessDenied);
  VerifyStructureInformation(languageID, sortID, encrypted, password, blobBlockSize, fields, keys, primaryKeyOptional);

  // Everything about the new header is settled before a file is touched.
  TDataFileHeader header;
  header.LanguageID = languageID;
  header.SortID = sortID;
  header.UserMajorVersion = userMajorVersion;
  header.UserMinorVersion = userMinorVersion;
  header.Encrypted = encrypted ? 1 : 0;
  AnsiString stored = Trim(password).substr(0, MaxPasswordLength);
  header.Password = encrypted ? stored : AnsiString();
  header.Description = description.substr(0, MaxDescriptionLength);
  header.FieldCount = static_cast<Word>(fields.size());
  header.BlobBlockSize = blobBlockSize;
  Cardinal recordSize = RecordHeaderSize;
  Cardinal expressionLength = 0;
  for (const TFieldDefinition& f : fields) {
    if (f.FieldType == etBlob && !f.IsExpression && ++header.BlobFieldCount > MaxBlobFieldCount)
      RaiseTable(erBlobLimit);
    if (f.IsExpression) expressionLength += f.StorageSize + 1u;
    else if (!f.IsAutoIncrement()) recordSize += f.StorageSize + 1u;
  }
  if (recordSize + expressionLength > MaxLogicalRecordSize) RaiseTable(erMaxRecordSize);
  header.Version = DataFileVersion;
  header.FreeRecordHead = 0;
  header.NextRecordNumber = 1;
  header.LastRecordID = 0;
  header.RecordSize = static_cast<Word>(recordSize);
  header.ExpressionRecordLength = static_cast<Word>(expressionLength);
  header.ChangeCounter = 0;
  header.HeaderChanged = 1;

  TFileSession* session = GetCurrentFileSession();
  bool addedPassword = false;
  if (encrypted && session && !session->CheckForPassword(stored)) {
    session->AddPassword(stored);
    addedPassword = true;
  }
  auto forgetPassword = [&] {
    if (addedPassword) session->DeletePassword(stored);
  };

  // The closes inside the unit must not take a temporary table's files away.
  const bool temporary = temporary_;
  temporary_ = false;
  bool created = false;
  // Nobody else can open the new files before this returns, and a creation
  // cut short leaves no table to keep whole: its writes need no journal.
  creating_ = true;
  TScopeExit creating([&] { creating_ = false; });
  try {
    header_ = header;
    physical_ = fields;
    flags_ = GetFieldFlags(physical_);
    recordSize_ = header_.RecordSize;
    try {
      CreateFile();
    } catch (...) {
      created = IsOpen();
      throw;
    }
    created = true;
    // A journal left by an earlier table of this name is not this one's.
    const AnsiString journal = JournalFileName(FileName());
    if (!InMemory() && os::FileExists(journal) && !os::DeleteFile(journal)) RaiseTable(erCannotDelete);
    WriteFields();
    if (InMemory()) {
      // Nobody else reaches a table in memory and no kill leaves it half
      // made: it is used as creation leaves it, not closed and read back.
      ResetOpenState();
      SetUpFromHeader();
    } else {
      CloseFile();
      OpenFile();
    }
    index_->AddPrimaryKey(keys[0]);
    for (size_t k = 1; k < keys.size(); ++k) index_->AddSecondaryKey(keys[k]);
    if (!leaveOpen) CloseFile();
  } catch (...) {
    // The original failure is the one raised; a failing clean-up adds none.
    try {
      if (blob_->IsOpen()) blob_->CloseFile();
    } catch (...) {
      // The failure that led here is the one raised; the table is being given up.
    }
    try {
      if (index_->IsOpen()) index_->CloseFile();
    } catch (...) {
      // The failure that led here is the one raised; the table is being given up.
    }
    try {
      if (IsOpen()) TFileHandler::CloseFile();
    } catch (...) {
      // The failure that led here is the one raised; the table is being given up.
    }
    cache_.clear();
    current_ = nullptr;
    FreeFieldDefinitions();
    if (created) {
      try {
        DeleteDataFile();
      } catch (...) {
        // A half-made table left behind holds no data; the creation's failure is raised.
      }
    }
    forgetPassword();
    temporary_ = temporary;
    throw;
  }
  forgetPassword();
  temporary_ = temporary;
}

void TDataFile::RenameDataFile(const AnsiString& newName) {
  const AnsiString oldName = FileName();
  for (TFileHandler* f : {static_cast<TFileHandler*>(index_.get()), static_cast<TFileHandler*>(blob_.get())}) {
    f->SetFileName(oldName);
    f->SetInMemory(InMemory());
  }
  const bool withBlob = blob_->Exists();
  TFileHandler::RenameFile(newName);
  try {
    index_->RenameFile(newName);
  } catch (...) {
    // Back under the old name, so the table stays in one piece.
    try {
      TFileHandler::RenameFile(oldName);
    } catch (...) {
      // The rename's failure is raised; the files stay whole under whichever name they have.
    }
    throw;
  }
  if (!withBlob) return;
  try {
    blob_->RenameFile(newName);
  } catch (...) {
    try {
      index_->RenameFile(oldName);
      TFileHandler::RenameFile(oldName);
    } catch (...) {
      // The rename's failure is raised; the files stay whole under whichever name they have.
    }
    throw;
  }
}

void TDataFile::CopyDataFile(const AnsiString& newName, bool toDisk) {
  if (!IsOpen() || transactionLocked_) return;
  const bool before = readLocked_;
  ReadLockDataFile();
  const bool locked = !before && readLocked_;
  try {
    ReleaseBuffers();
    FlushBuffers(false, false, false);
    UseCurrentRecord();
    if (toDisk) {
      TFileHandler::CopyToDiskFile(ProperFileName(newName));
      index_->CopyToDiskFile(index_->ProperFileName(newName));
      if (HasBlobFields()) blob_->CopyToDiskFile(blob_->ProperFileName(newName));
    } else {
      TFileHandler::CopyFile(ProperFileName(newName));
      index_->CopyFile(index_->ProperFileName(newName));
      if (HasBlobFields()) blob_->CopyFile(blob_->ProperFileName(newName));
    }
  } catch (...) {
    if (locked) ReadUnlockDataFile();
    throw;
  }
  if (locked) ReadUnlockDataFile();
}

void TDataFile::EmptyDataFile() {
  if (!IsOpen()) return;
  if (!Exclusive()) RaiseTable(erNeedExclusive);
  if (ReadOnly()) RaiseTable(erAccessDenied);
  FreeBlobs();
  ClearHeader();
  FreeRecordBuffers();
  if (index_->IsOpen()) {
    index_->ClearHeader();
    index_->FreePageBuffers();
  }
  if (HasBlobFields() && blob_->IsOpen()) {
    blob_->ClearHeader();
    blob_->FreeBlockBuffers();
  }
  SetToBegin();
}

}  // namespace vdb
