// The data file (".DAT") byte for byte: the 127-byte table header, the
// 768-byte field definitions that follow it, and the record layout every
// record buffer shares.
//
//   offset 0                      header (TDataFileHeader)
//   offset 127 + 768 * (n - 1)    field definition n (TFieldDefinition)
//   offset 127 + 768 * fields     record 1, then record 2 ... each of the
//                                 physical record size
//
// A record: byte 0 deleted flag (0 live, 1 on the free chain), bytes 1..4 its
// own record number or, when deleted, the next slot of the free chain, bytes
// 5..8 the record ID, then each stored field as a null-indicator byte followed
// by its storage bytes. Auto-increment fields have no storage of their own:
// they are the record ID at offset 5. Expression fields live behind the
// physical record in memory only.
//
// All integers are little-endian. The structures here are plain values: the
// data file reads them from and writes them to the file through Encode and
// Decode, and scrambles the parts that an encrypted table keeps scrambled.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/rtl/types.h"

namespace vdb {

constexpr int DataHeaderSize = 127;
constexpr int FieldDefinitionSize = 768;
constexpr int MaxFieldCount = 1024;
constexpr int MaxBlobFieldCount = 32;
constexpr Byte DataFileVersion = 3;
constexpr int RecordHeaderSize = 9;
// Byte 113 of the header holds 0 or 1 (the header-changed flag as written,
// ignored by readers). While this engine writes a table's files it holds
// this mark instead; a mark that outlives its writer means the files were
// left half-written (datafilecrash.cpp).
constexpr int HeaderChangedOffset = 113;
constexpr Byte WriteInProgressMark = 0x80;
constexpr int RecordIdOffset = 5;
constexpr int MaxLogicalRecordSize = 65535;
// Highest record number and file size a table grows to.
constexpr Cardinal MaxRecordNumber = 100000000u;
constexpr Int64 MaxDataFileBytes = 2000000000;
// The header stores the last-updated time as the platform's day count minus
// this many days.
constexpr double LastUpdatedBias = 693594.0;

// Engine field type codes, the numbering stored in a field definition.
enum : Byte {
  etString = 1,      // zero-terminated characters
  etDate = 2,
  etBlob = 3,        // reference into the BLOB file
  etBoolean = 4,
  etInt16 = 5,
  etInt32 = 6,       // with subtype stAutoInc an auto-increment field
  etFloat = 7,
  etBCD = 8,
  etBytes = 9,
  etTime = 10,
  etTimeStamp = 11,
  etUInt16 = 12,
  etUInt32 = 13,
  etFloat80 = 14,    // 10-byte floating point, stored raw
  etVarBytes = 15,
};
constexpr Byte stAutoInc = 29;
constexpr Byte HighestFieldType = etVarBytes;
// The largest declared size of a text or bytes field: its value and
// terminator fit the engine's value buffers.
constexpr Byte MaxDeclaredSize = 250;

struct TDataFileHeader {
  Cardinal ChangeCounter = 0;
  Cardinal BlobBlockSize = 0;        // as stored; see BlobBlockSizeInEffect
  Byte Version = DataFileVersion;
  Cardinal FreeRecordHead = 0;       // most recently deleted slot, 0 = none
  Cardinal NextRecordNumber = 1;     // records used = this - 1
  Cardinal LastRecordID = 0;
  Word RecordSize = 0;               // physical record size
  Word FieldCount = 0;
  Word BlobFieldCount = 0;
  double LastUpdated = 0;            // day count minus LastUpdatedBias
  std::string Description;           // stored characters (scrambled when encrypted)
  Byte Encrypted = 0;
  std::string Password;              // stored characters (scrambled when encrypted)
  Word LanguageID = 0;
  Word SortID = 0;
  Word UserMajorVersion = 0;
  Word UserMinorVersion = 0;
  Word ExpressionRecordLength = 0;
  Byte HeaderChanged = 0;
  std::array<Byte, 13> Reserved{};

  static constexpr int DescriptionWidth = 51;
  static constexpr int PasswordWidth = 16;

  void Encode(Byte* out) const;         // writes DataHeaderSize bytes
  void Decode(const Byte* in);          // reads DataHeaderSize bytes

  // The block size the BLOB file uses: a stored 0 stands for 512, and only
  // the low two bytes count.
  Cardinal BlobBlockSizeInEffect() const;
};

// "1.00", "1.02", "1.04", "1.08" for version codes 0..3, "" for others.
std::string VersionText(Byte version);

struct TFieldDefinition {
  Word FieldNumber = 0;
  std::string Name;                  // at most 30 characters
  std::string Description;           // at most 50 characters
  Byte FieldType = 0;
  Byte SubType = 0;
  Byte DeclaredSize = 0;
  Byte DeclaredDecimals = 0;
  Byte StorageSize = 0;
  Byte StorageDecimals = 0;
  Word Offset = 0;                   // of the null-indicator byte
  Byte Required = 0;
  Byte Attribute2 = 0;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  Byte IsExpression = 0;
  std::string ExpressionText;
  // The parsed expression of an expression field; memory only, never stored.
  void* Expression = nullptr;
  std::array<Byte, 260> Reserved{};

  static constexpr int NameWidth = 31;
  static constexpr int DescriptionWidth = 51;
  static constexpr int ValueTextWidth = 51;
  static constexpr int ExpressionWidth = 256;

  void Encode(Byte* out) const;         // writes FieldDefinitionSize bytes
  void Decode(const Byte* in);          // reads them; Expression becomes null

  bool IsAutoIncrement() const { return FieldType == etInt32 && SubType == stAutoInc; }
  // Neither an expression nor an auto-increment field: it has bytes of its
  // own in the stored record.
  bool IsStored() const { return !IsExpression && !IsAutoIncrement(); }
};

// Storage bytes of a field of the given type and declared size.
Byte FieldStorageSize(Byte fieldType, Byte declaredSize);

struct TRecordLayout {
  Cardinal PhysicalRecordSize = RecordHeaderSize;
  Cardinal ExpressionRecordLength = 0;
  Cardinal LogicalRecordSize() const { return PhysicalRecordSize + ExpressionRecordLength; }
};

// Gives every stored field its offset in definition order from 9 and every
// auto-increment field offset 5, and sums the record sizes. Expression
// fields keep their offsets (the logical layout places them).
TRecordLayout AssignFieldOffsets(std::vector<TFieldDefinition>& fields);

// The field-definition area of a file: 768 bytes per field, in order.
std::vector<Byte> EncodeFieldDefinitions(const std::vector<TFieldDefinition>& fields);
std::vector<TFieldDefinition> DecodeFieldDefinitions(const Byte* in, int count);

// --- the file ----------------------------------------------------------------
//
// An encrypted table keeps its field-definition area and every record
// scrambled with the content pair, and the characters (not the length bytes)
// of its description and password with the password pair. The header itself
// is never scrambled as a whole. The pairs are fixed for every table.

struct TScramblePair {
  Byte Key1;
  Byte Key2;
};
constexpr TScramblePair ContentScramblePair{0x6B, 0x2D};
constexpr TScramblePair PasswordScramblePair{0xC4, 0x39};

// Scrambles (or unscrambles: the routine is its own inverse) a run of bytes of
// any length as one block.
void ScrambleRun(Byte* bytes, size_t length, TScramblePair pair);

// What the field definitions say about the table as a whole.
struct TFieldFlags {
  bool HasValidityChecks = false;  // some field is required or has a minimum or maximum
  bool HasDefaults = false;
  bool HasExpressionFields = false;
};
TFieldFlags GetFieldFlags(const std::vector<TFieldDefinition>& fields);

}  // namespace vdb

namespace vdb {
class TFileHandler;

// Reads the header at offset 0; the description and password come back plain
// and the header-changed flag cleared.
// WriteMark, when given, receives the header's write-in-progress byte as read
// (the decoded header keeps HeaderChanged for this process's own changes).
void ReadDataHeader(TFileHandler& file, TDataFileHeader& header, Byte* WriteMark = nullptr);
// When forced or changed: counts the change, stamps the time (a day count,
// stored less LastUpdatedBias) and writes the header. Returns whether it wrote.
bool WriteDataHeader(TFileHandler& file, TDataFileHeader& header, bool force, TDateTime now);
// Empties the table: cuts the file after the field definitions and resets the
// counters and the free-record chain; the header is marked changed.
void ClearDataHeader(TFileHandler& file, TDataFileHeader& header);
// The field definitions of the header's field count.
std::vector<TFieldDefinition> ReadFieldDefinitions(TFileHandler& file, const TDataFileHeader& header);
void WriteFieldDefinitions(TFileHandler& file, const TDataFileHeader& header,
                           const std::vector<TFieldDefinition>& fields);

// Offset of record n (from 1) in a data file.
inline Int64 RecordFileOffset(Cardinal recordNumber, int fieldCount, Cardinal recordSize) {
  return DataHeaderSize + static_cast<Int64>(FieldDefinitionSize) * fieldCount +
         static_cast<Int64>(recordNumber - 1) * recordSize;
}

}  // namespace vdb
