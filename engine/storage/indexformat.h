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

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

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

// A key's name held in place rather than on the heap: the index header's 33
// key slots are then plain bytes, copied and dropped without a string
// operation each. It takes up to Capacity characters (more than the 30 a file
// keeps, so that a name given with blanks around it is trimmed before it is
// cut); the bytes behind the name are zero, so that equal names compare equal
// byte for byte.
class TKeyName {
 public:
  static constexpr size_t Capacity = 63;

  TKeyName() = default;
  TKeyName(std::string_view s) { assign(s); }
  TKeyName(const char* s) { assign(s); }
  TKeyName(const std::string& s) { assign(s); }
  TKeyName& operator=(std::string_view s) { assign(s); return *this; }
  TKeyName& operator=(const char* s) { assign(s); return *this; }
  TKeyName& operator=(const std::string& s) { assign(s); return *this; }

  void assign(std::string_view s) {
    const size_t n = std::min(s.size(), Capacity);
    // The source may lie in this name's own bytes; an empty one may have none.
    if (n > 0) std::memmove(chars_.data(), s.data(), n);
    std::memset(chars_.data() + n, 0, chars_.size() - n);
    size_ = static_cast<Byte>(n);
  }
  void clear() { assign({}); }

  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return chars_.data(); }
  const char* c_str() const { return chars_.data(); }
  const char* begin() const { return chars_.data(); }
  const char* end() const { return chars_.data() + size_; }
  char operator[](size_t i) const { return chars_[i]; }
  std::string_view view() const { return {chars_.data(), size_}; }
  std::string str() const { return std::string(view()); }
  std::string substr(size_t pos, size_t n = std::string::npos) const { return str().substr(pos, n); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }

  bool operator==(const TKeyName&) const = default;
  friend bool operator==(const TKeyName& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TKeyName& a, const char* b) { return a.view() == b; }
  friend bool operator==(const TKeyName& a, const std::string& b) { return a.view() == b; }
  friend std::string operator+(const std::string& a, const TKeyName& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const TKeyName& b) { return a + b.str(); }
  friend std::string operator+(const TKeyName& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const TKeyName& a, const char* b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& out, const TKeyName& n) { return out << n.view(); }

 private:
  Byte size_ = 0;
  std::array<char, Capacity + 1> chars_{};  // NUL-terminated
};

struct TKeyDefinition {
  TKeyName Name;                         // at most 30 characters in a file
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
static_assert(std::is_trivially_copyable_v<TKeyDefinition>);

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
