// The index file (".IDX") byte for byte.
//
// A 4096-byte header at offset 0, then pages of exactly 4096 bytes; a page is
// named by its byte offset (0 = no page). The header holds the change counter,
// the version (3), the file size (where the next appended page goes), the
// number of secondary keys, 33 key slots of 120 bytes (0 primary, 1..30
// secondary, 31 the system key "Sys Deleted", 32 reserved), the live-record
// count and two flags. Each key is a B-tree of its own with a free-page chain
// of its own, headed in its slot.
//
// Page: u8 type (0 root with links, 1 inner, 2 leaf, 3 root leaf), u16 entry
// count (0 on a free page), u32 left sibling, u32 right sibling (on a free
// page: the next free page), u16 bytes of the data area used (compressed
// leaves only), then 4083 bytes of packed entries. Inner entries are
// key + u32 child + u32 keys in the child's subtree; leaf entries are the key,
// compressed as the key's TIndexCompression says, + u32 record number. The
// leaf codec lives with TPage (indexpage.cpp).
#pragma once

#include <array>
#include <string>

#include "platform/rtl/types.h"

namespace vdb {

constexpr int IndexHeaderSize = 4096;
constexpr int IndexPageSize = 4096;
constexpr int PageHeaderSize = 13;
constexpr int PageDataSize = IndexPageSize - PageHeaderSize;  // 4083
constexpr Byte IndexFileVersion = 3;
constexpr int KeyDefinitionSize = 120;
constexpr int KeySlotCount = 33;
constexpr int MaxSecondaryKeys = 30;
constexpr int MaxKeyFields = 16;
constexpr Byte SystemKeyNumber = 31;
constexpr Byte PhysicalOrderKey = 255;
constexpr Word SystemKeyLength = 5;
// Longest key of any index: 1036 bytes of fields plus the 4-byte record ID
// of a non-unique secondary key. Key and range buffers are this size.
constexpr int MaxKeyFieldBytes = 1036;
constexpr int MaxKeyLength = 1040;
// Pages are not appended beyond this offset.
constexpr Cardinal MaxIndexFileOffset = 2000000000u;
inline const char* const SystemKeyName = "Sys Deleted";

enum TIndexCompression : Byte {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

enum TPageType : Byte {
  ptRoot = 0,       // root page with child links
  ptInner = 1,      // child links, not root
  ptLeaf = 2,       // leaf, not root
  ptRootLeaf = 3,   // root that is also a leaf
};

struct TKeyDefinition {
  std::string Name;                      // at most 30 characters
  Word KeyLength = 0;                    // 0 in an empty slot
  Byte Descending = 0;
  Byte CaseInsensitive = 0;
  Byte Unique = 0;
  Byte Compression = icNone;
  Byte FieldCount = 0;
  std::array<Byte, MaxKeyFields> FieldDescending{};
  std::array<Word, MaxKeyFields> FieldNumbers{};
  Cardinal RootPage = 0;
  Cardinal FreePageHead = 0;
  std::array<Byte, 26> Tail{};           // bytes 94..119, zero

  static constexpr int NameWidth = 31;

  void Encode(Byte* out) const;          // KeyDefinitionSize bytes
  void Decode(const Byte* in);

  bool operator==(const TKeyDefinition&) const = default;
};

struct TIndexHeader {
  Cardinal ChangeCounter = 0;
  std::array<Byte, 4> Reserved4{};
  Byte Version = IndexFileVersion;
  Cardinal FileSize = IndexHeaderSize;
  Byte SecondaryKeyCount = 0;
  std::array<TKeyDefinition, KeySlotCount> Keys{};
  Cardinal RecordCount = 0;
  Byte NoPrimaryKey = 0;
  Byte HeaderChanged = 0;
  std::array<Byte, 116> ReservedTail{};

  void Encode(Byte* out) const;          // IndexHeaderSize bytes
  void Decode(const Byte* in);

  // The header of a new index file: version 3, no pages, the system key in
  // slot 31.
  static TIndexHeader NewFile();
  // Sets slot 31 to the system key, keeping its root and free chain.
  void SetSystemKey();

  // Whether the header can be used without risk: key count, key lengths,
  // field counts and page offsets within bounds. Field numbers, names and
  // lengths that disagree with the fields are left to repair.
  bool IsSound(std::string* reason = nullptr) const;
  // Whether what IsSound finds is damage that emptying the index and
  // repairing its key definitions mends: page offsets, the file size, key
  // lengths and field counts. A key count above 30 or an unknown
  // compression is not.
  bool IsRepairable() const;
};

// Entries of a page: inner pages and uncompressed leaves have a fixed
// capacity; compressed leaves have none (0 here) and fill by bytes.
int InnerPageCapacity(int keyLength);
int LeafPageCapacity(int keyLength);

}  // namespace vdb
