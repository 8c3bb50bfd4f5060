/*
 * Converts the index file's header and its key slots between memory and their fixed byte layout,
 * builds the header of a new file, and judges whether a header read from disk can be used. The
 * header's Encode and Decode walk the slots and leave each one to TKeyDefinition. Decoding checks
 * nothing, so IsSound has to run on the result before its counts and page offsets are relied on.
 */
#include "engine/storage/indexformat.h"

#include <cstring>

#include "engine/storage/lebytes.h"

namespace vdb {

using namespace le;

void TKeyDefinition::Encode(Byte* out) const {
  std::memset(out, 0, KeyDefinitionSize);
  PutShortString(out, NameWidth, Name);
  PutU16(out + 31, KeyLength);
  out[33] = Descending;
  out[34] = CaseInsensitive;
  out[35] = Unique;
  out[36] = Compression;
  out[37] = FieldCount;
  std::memcpy(out + 38, FieldDescending.data(), MaxKeyFields);
  for (int i = 0; i < MaxKeyFields; ++i) PutU16(out + 54 + 2 * i, FieldNumbers[i]);
  PutU32(out + 86, RootPage);
  PutU32(out + 90, FreePageHead);
  // Unlike the header's reserved bytes, the tail is read back by Decode, so it survives a round
  // trip.
  std::memcpy(out + 94, Tail.data(), Tail.size());
}

void TKeyDefinition::Decode(const Byte* in) {
  Name.assign(ShortStringView(in, NameWidth));
  KeyLength = GetU16(in + 31);
  Descending = in[33];
  CaseInsensitive = in[34];
  Unique = in[35];
  Compression = in[36];
  FieldCount = in[37];
  std::memcpy(FieldDescending.data(), in + 38, MaxKeyFields);
  for (int i = 0; i < MaxKeyFields; ++i) FieldNumbers[i] = GetU16(in + 54 + 2 * i);
  RootPage = GetU32(in + 86);
  FreePageHead = GetU32(in + 90);
  std::memcpy(Tail.data(), in + 94, Tail.size());
}

void TIndexHeader::Encode(Byte* out) const {
  std::memset(out, 0, IndexHeaderSize);
  PutU32(out, ChangeCounter);
  std::memcpy(out + 4, Reserved4.data(), 4);
  out[8] = Version;
  PutU32(out + 9, FileSize);
  out[13] = SecondaryKeyCount;
  // Slot i starts at 14 + 120 * i: the system key's slot 31 at 3734, and slot 32 ends at 3974,
  // where the record count begins.
  for (int i = 0; i < KeySlotCount; ++i) Keys[i].Encode(out + 14 + KeyDefinitionSize * i);
  PutU32(out + 3974, RecordCount);
  out[3978] = NoPrimaryKey;
  out[3979] = HeaderChanged;
  std::memcpy(out + 3980, ReservedTail.data(), ReservedTail.size());
}

// The reserved bytes (4..7, slot 32, 3980 on) are not read: they are
// written as zero whatever a file held there.
void TIndexHeader::Decode(const Byte* in) {
  ChangeCounter = GetU32(in);
  Reserved4.fill(0);
  Version = in[8];
  FileSize = GetU32(in + 9);
  SecondaryKeyCount = in[13];
  for (int i = 0; i < KeySlotCount - 1; ++i) Keys[i].Decode(in + 14 + KeyDefinitionSize * i);
  Keys[KeySlotCount - 1] = TKeyDefinition{};
  RecordCount = GetU32(in + 3974);
  NoPrimaryKey = in[3978];
  HeaderChanged = in[3979];
  ReservedTail.fill(0);
}

void TIndexHeader::SetSystemKey() {
  TKeyDefinition& k = Keys[SystemKeyNumber];
  // Both offsets must be saved before the reset below, or the system key's tree and free chain
  // would be lost.
  Cardinal root = k.RootPage;
  Cardinal free = k.FreePageHead;
  k = TKeyDefinition{};
  k.Name = SystemKeyName;
  k.KeyLength = SystemKeyLength;
  k.Compression = icNone;
  k.RootPage = root;
  k.FreePageHead = free;
}

TIndexHeader TIndexHeader::NewFile() {
  // Made once and copied: the header is plain bytes, and the copy moves
  // them in wide blocks.
  static const TIndexHeader* const fresh = [] {
    auto* h = new TIndexHeader;
    h->SetSystemKey();
    return h;
  }();
  // Returns a copy, so a caller's changes never reach the shared header.
  return *fresh;
}

bool TIndexHeader::IsSound(std::string* reason) const {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  if (SecondaryKeyCount > MaxSecondaryKeys) return fail("secondary key count");
  if (FileSize < IndexHeaderSize || FileSize % IndexPageSize != 0) return fail("file size");
  auto pageOk = [&](Cardinal offset) {
    // Zero means no page. Both values being multiples of 4096, an offset below the file size has
    // its whole page inside: with a size of 8192, 4096 passes and 8192 fails.
    return offset == 0 || (offset % IndexPageSize == 0 && offset < FileSize);
  };
  // Slots above the key count hold only free chains of deleted keys.
  for (int s = 0; s < KeySlotCount - 1; ++s) {
    const TKeyDefinition& k = Keys[s];
    // With two secondary keys, slots 0, 1, 2 and 31 are active.
    bool active = s <= SecondaryKeyCount || s == SystemKeyNumber;
    if (!pageOk(k.FreePageHead)) return fail("free chain of key " + std::to_string(s));
    if (!active) continue;
    if (k.KeyLength > MaxKeyLength) return fail("length of key " + std::to_string(s));
    if (k.FieldCount > MaxKeyFields) return fail("fields of key " + std::to_string(s));
    if (k.Compression > icFull) return fail("compression of key " + std::to_string(s));
    if (!pageOk(k.RootPage)) return fail("root of key " + std::to_string(s));
    // A zero length is accepted only while the key has no root page.
    if (k.RootPage != 0 && k.KeyLength == 0) return fail("empty key " + std::to_string(s));
  }
  return true;
}

// Repeats just the two IsSound checks that rule out repair, so a sound header passes too.
bool TIndexHeader::IsRepairable() const {
  if (SecondaryKeyCount > MaxSecondaryKeys) return false;
  for (int s = 0; s < KeySlotCount - 1; ++s) {
    bool active = s <= SecondaryKeyCount || s == SystemKeyNumber;
    if (active && Keys[s].Compression > icFull) return false;
  }
  return true;
}

// The division rounds down: a 5-byte key gives 4083 / 15 = 272 inner entries and 4083 / 11 = 371
// leaf entries. At MaxKeyLength both give 3.
int InnerPageCapacity(int keyLength) { return PageDataSize / (keyLength + 10); }
int LeafPageCapacity(int keyLength) { return PageDataSize / (keyLength + 6); }

}  // namespace vdb
