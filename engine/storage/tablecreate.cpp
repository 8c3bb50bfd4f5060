// Creating a table from checked field and key definitions, and the
// maintenance of a table's files as one unit: rename, copy and empty (delete
// is with the files in datafile.cpp).
//
// The checks are the rules every stored field and key definition obeys; they
// also complete the definitions (trimmed names, storage sizes, offsets, key
// lengths), so the caller's vectors hold the final definitions afterwards.
#include "engine/storage/tablecreate.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/datafileinternals.h"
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

// The checks below run under the table's language settings, which the
// caller has put in place.
void CheckFields(TDataFile& t, bool assignOffsets, std::vector<TFieldDefinition>& fields);
void CheckKeys(TDataFile& t, const std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys,
               bool primaryKeyOptional);

}  // namespace

void TDataFile::CreateDataFile(Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion,
                               bool encrypted, const AnsiString& password, const AnsiString& description,
                               Word blobBlockSize, std::vector<TFieldDefinition>& fields,
                               std::vector<TKeyDefinition>& keys, bool primaryKeyOptional, bool leaveOpen) {
  CreateTableFiles(*this, languageID, sortID, userMajorVersion, userMinorVersion, encrypted, password, description,
                   blobBlockSize, fields, keys, primaryKeyOptional, leaveOpen);
}
void TDataFile::VerifyStructureInformation(Word languageID, Word sortID, bool encrypted, const AnsiString& password,
                                           Word blobBlockSize, std::vector<TFieldDefinition>& fields,
                                           std::vector<TKeyDefinition>& keys, bool primaryKeyOptional) {
  VerifyTableStructure(*this, languageID, sortID, encrypted, password, blobBlockSize, fields, keys, primaryKeyOptional);
}
void TDataFile::VerifyFieldInformation(Word languageID, Word sortID, bool assignOffsets,
                                       std::vector<TFieldDefinition>& fields) {
  VerifyTableFields(*this, languageID, sortID, assignOffsets, fields);
}
void TDataFile::VerifyIndexInformation(Word languageID, Word sortID, const std::vector<TFieldDefinition>& fields,
                                       std::vector<TKeyDefinition>& keys, bool primaryKeyOptional) {
  VerifyTableKeys(*this, languageID, sortID, fields, keys, primaryKeyOptional);
}
void TDataFile::RenameDataFile(const AnsiString& newName) { RenameTableFiles(*this, newName); }
void TDataFile::CopyDataFile(const AnsiString& newName, bool toDisk) { CopyTableFiles(*this, newName, toDisk); }
void TDataFile::EmptyDataFile() { EmptyTableFiles(*this); }

void VerifyTableStructure(TDataFile& t, Word languageID, Word sortID, bool encrypted, const AnsiString& password,
                          Word blobBlockSize, std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys,
                          bool primaryKeyOptional) {
  const AnsiString& file = t.FileName();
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
  TLanguageSettingsScope scope(languageID, sortID);
  CheckFields(t, true, fields);
  CheckKeys(t, fields, keys, primaryKeyOptional);
}

void VerifyTableFields(TDataFile& t, Word languageID, Word sortID, bool assignOffsets,
                       std::vector<TFieldDefinition>& fields) {
  TLanguageSettingsScope scope(languageID, sortID);
  CheckFields(t, assignOffsets, fields);
}

void VerifyTableKeys(TDataFile& t, Word languageID, Word sortID, const std::vector<TFieldDefinition>& fields,
                     std::vector<TKeyDefinition>& keys, bool primaryKeyOptional) {
  TLanguageSettingsScope scope(languageID, sortID);
  CheckKeys(t, fields, keys, primaryKeyOptional);
}

namespace {

void CheckFields(TDataFile& t, bool assignOffsets, std::vector<TFieldDefinition>& fields) {
  const AnsiString& file = t.FileName();
  // Every name is compared trimmed, so each is trimmed once, first.
  for (TFieldDefinition& f : fields) f.Name = TrimmedName(f.Name);
  Cardinal offset = RecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition& f = fields[i];
    if (f.Name.empty() || !IsAlpha(f.Name[0])) RaiseError(erInvalidFieldName, file, f.Name);
    for (size_t j = 0; j < fields.size(); ++j) {
      if (j == i) continue;
      if (AnsiSameText(fields[j].Name, f.Name)) RaiseError(erInvalidFieldName, file, f.Name);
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
    t.UpdateFieldSize(f);
    t.UpdateFieldDecimals(f);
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

void CheckKeys(TDataFile& t, const std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys,
               bool primaryKeyOptional) {
  const AnsiString& file = t.FileName();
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

}  // namespace

void CreateTableFiles(TDataFile& t, Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion,
                      bool encrypted, const AnsiString& password, const AnsiString& description, Word blobBlockSize,
                      std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys, bool primaryKeyOptional,
                      bool leaveOpen) {
  if (t.IsOpen()) t.RaiseTable(erFileInUse);
  if (!t.Exclusive()) t.RaiseTable(erNeedExclusive);
  if (t.ReadOnly()) t.RaiseTable(erAccessDenied);
  VerifyTableStructure(t, languageID, sortID, encrypted, password, blobBlockSize, fields, keys, primaryKeyOptional);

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
      t.RaiseTable(erBlobLimit);
    if (f.IsExpression) expressionLength += f.StorageSize + 1u;
    else if (!f.IsAutoIncrement()) recordSize += f.StorageSize + 1u;
  }
  if (recordSize + expressionLength > MaxLogicalRecordSize) t.RaiseTable(erMaxRecordSize);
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
  const bool temporary = t.Temporary();
  TDataFileInternals::Temporary(t) = false;
  bool created = false;
  // Nobody else can open the new files before this returns, and a creation
  // cut short leaves no table to keep whole: its writes need no journal.
  TDataFileInternals::Creating(t) = true;
  TScopeExit creating([&] { TDataFileInternals::Creating(t) = false; });
  try {
    t.MutableHeader() = header;
    TDataFileInternals::Fields(t) = fields;
    TDataFileInternals::Flags(t) = GetFieldFlags(t.PhysicalFields());
    TDataFileInternals::RecordSize(t) = t.MutableHeader().RecordSize;
    try {
      t.CreateFile();
    } catch (...) {
      created = t.IsOpen();
      throw;
    }
    created = true;
    // A journal left by an earlier table of this name is not this one's.
    if (!t.InMemory()) {
      const AnsiString journal = t.JournalFileName(t.FileName());
      if (os::FileExists(journal) && !os::DeleteFile(journal)) t.RaiseTable(erCannotDelete);
    }
    t.WriteFields();
    if (t.InMemory()) {
      // Nobody else reaches a table in memory and no kill leaves it half
      // made: it is used as creation leaves it, not closed and read back.
      TDataFileInternals::ResetOpenState(t);
      TDataFileInternals::SetUpFromHeader(t);
    } else {
      t.CloseFile();
      t.OpenFile();
    }
    t.IndexFile().AddPrimaryKey(keys[0]);
    for (size_t k = 1; k < keys.size(); ++k) t.IndexFile().AddSecondaryKey(keys[k]);
    if (!leaveOpen) t.CloseFile();
  } catch (...) {
    // The original failure is the one raised; a failing clean-up adds none.
    try {
      if (t.BlobFile().IsOpen()) t.BlobFile().CloseFile();
    } catch (...) {
      // The failure that led here is the one raised; the table is being given up.
    }
    try {
      if (t.IndexFile().IsOpen()) t.IndexFile().CloseFile();
    } catch (...) {
      // The failure that led here is the one raised; the table is being given up.
    }
    try {
      if (t.IsOpen()) t.TFileHandler::CloseFile();
    } catch (...) {
      // The failure that led here is the one raised; the table is being given up.
    }
    TDataFileInternals::ClearRecordCache(t);
    t.SetCurrentRecord(nullptr);
    t.FreeFieldDefinitions();
    if (created) {
      try {
        t.DeleteDataFile();
      } catch (...) {
        // A half-made table left behind holds no data; the creation's failure is raised.
      }
    }
    forgetPassword();
    TDataFileInternals::Temporary(t) = temporary;
    throw;
  }
  forgetPassword();
  TDataFileInternals::Temporary(t) = temporary;
}

void RenameTableFiles(TDataFile& t, const AnsiString& newName) {
  const AnsiString oldName = t.FileName();
  for (TFileHandler* f : {static_cast<TFileHandler*>(&t.IndexFile()), static_cast<TFileHandler*>(&t.BlobFile())}) {
    f->SetFileName(oldName);
    f->SetInMemory(t.InMemory());
  }
  const bool withBlob = t.BlobFile().Exists();
  t.TFileHandler::RenameFile(newName);
  try {
    t.IndexFile().RenameFile(newName);
  } catch (...) {
    // Back under the old name, so the table stays in one piece.
    try {
      t.TFileHandler::RenameFile(oldName);
    } catch (...) {
      // The rename's failure is raised; the files stay whole under whichever name they have.
    }
    throw;
  }
  if (!withBlob) return;
  try {
    t.BlobFile().RenameFile(newName);
  } catch (...) {
    try {
      t.IndexFile().RenameFile(oldName);
      t.TFileHandler::RenameFile(oldName);
    } catch (...) {
      // The rename's failure is raised; the files stay whole under whichever name they have.
    }
    throw;
  }
}

void CopyTableFiles(TDataFile& t, const AnsiString& newName, bool toDisk) {
  if (!t.IsOpen() || t.TransactionLocked()) return;
  const bool before = t.ReadLocked();
  t.ReadLockDataFile();
  const bool locked = !before && t.ReadLocked();
  TCleanup unlock([&t, locked] {
    if (locked) t.ReadUnlockDataFile();
  });
  t.ReleaseBuffers();
  t.FlushBuffers(false, false, false);
  t.UseCurrentRecord();
  if (toDisk) {
    t.TFileHandler::CopyToDiskFile(t.ProperFileName(newName));
    t.IndexFile().CopyToDiskFile(t.IndexFile().ProperFileName(newName));
    if (t.HasBlobFields()) t.BlobFile().CopyToDiskFile(t.BlobFile().ProperFileName(newName));
  } else {
    t.TFileHandler::CopyFile(t.ProperFileName(newName));
    t.IndexFile().CopyFile(t.IndexFile().ProperFileName(newName));
    if (t.HasBlobFields()) t.BlobFile().CopyFile(t.BlobFile().ProperFileName(newName));
  }
  unlock.Close();
}

void EmptyTableFiles(TDataFile& t) {
  if (!t.IsOpen()) return;
  if (!t.Exclusive()) t.RaiseTable(erNeedExclusive);
  if (t.ReadOnly()) t.RaiseTable(erAccessDenied);
  t.FreeBlobs();
  t.ClearHeader();
  t.FreeRecordBuffers();
  if (t.IndexFile().IsOpen()) {
    t.IndexFile().ClearHeader();
    t.IndexFile().FreePageBuffers();
  }
  if (t.HasBlobFields() && t.BlobFile().IsOpen()) {
    t.BlobFile().ClearHeader();
    t.BlobFile().FreeBlockBuffers();
  }
  t.SetToBegin();
}

}  // namespace vdb
