// Little-endian reads and writes at arbitrary (unaligned) offsets of a byte
// buffer, and the fixed-width short strings of the table files: one length
// byte, then the characters, in a field of fixed width.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/types.h"

namespace vdb::le {

inline Word GetU16(const Byte* p) { return static_cast<Word>(p[0] | (p[1] << 8)); }
inline Cardinal GetU32(const Byte* p) {
  return static_cast<Cardinal>(p[0]) | (static_cast<Cardinal>(p[1]) << 8) |
         (static_cast<Cardinal>(p[2]) << 16) | (static_cast<Cardinal>(p[3]) << 24);
}
inline void PutU16(Byte* p, Word v) {
  p[0] = static_cast<Byte>(v);
  p[1] = static_cast<Byte>(v >> 8);
}
inline void PutU32(Byte* p, Cardinal v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}
inline double GetF64(const Byte* p) {
  std::uint64_t bits = static_cast<std::uint64_t>(GetU32(p)) |
                       (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
inline void PutF64(Byte* p, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PutU32(p, static_cast<Cardinal>(bits));
  PutU32(p + 4, static_cast<Cardinal>(bits >> 32));
}

// A short string in a field of `width` bytes holds at most width - 1
// characters. A length byte beyond that (a damaged file) is read as the
// longest string that fits.
inline std::string_view ShortStringView(const Byte* p, int width) {
  int len = p[0];
  if (len > width - 1) len = width - 1;
  return std::string_view(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(len));
}
inline std::string GetShortString(const Byte* p, int width) { return std::string(ShortStringView(p, width)); }
// Writes the string cut to width - 1 characters; the bytes behind it are zero.
inline void PutShortString(Byte* p, int width, std::string_view s) {
  size_t len = s.size();
  if (len > static_cast<size_t>(width - 1)) len = static_cast<size_t>(width - 1);
  std::memset(p, 0, static_cast<size_t>(width));
  p[0] = static_cast<Byte>(len);
  std::memcpy(p + 1, s.data(), len);
}

}  // namespace vdb::le
