// dBase tables made byte by byte for the tests and the fuzz run, and the
// mutations the fuzz run applies to them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dbffixture {

struct DbfField {
  std::string name;
  char type;
  int length;
};

inline void PutLE(std::string& s, std::size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A table of `version` with the fields and records given (a record whose
// first value is "*" is flagged deleted and holds the values after it);
// `backlink` bytes follow the descriptors' terminator inside the header, as
// Visual FoxPro writes its database link. Ends with the 0x1A marker.
inline std::string MakeDbf(unsigned char version, const std::vector<DbfField>& fields,
                           const std::vector<std::vector<std::string>>& records, int backlink = 0) {
  const std::size_t header = 32 + 32 * fields.size() + 1 + static_cast<std::size_t>(backlink);
  std::size_t record = 1;
  for (const DbfField& f : fields) record += static_cast<std::size_t>(f.length);
  std::string s(header, '\0');
  s[0] = static_cast<char>(version);
  s[1] = 126;  // last update: 2026-12-13
  s[2] = 12;
  s[3] = 13;
  PutLE(s, 4, static_cast<uint32_t>(records.size()), 4);
  PutLE(s, 8, static_cast<uint32_t>(header), 2);
  PutLE(s, 10, static_cast<uint32_t>(record), 2);
  s[29] = 0x03;  // Windows ANSI
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t at = 32 + 32 * i;
    s.replace(at, fields[i].name.size(), fields[i].name);
    s[at + 11] = fields[i].type;
    s[at + 16] = static_cast<char>(fields[i].length);
  }
  s[32 + 32 * fields.size()] = 0x0D;
  for (const auto& values : records) {
    const bool deleted = !values.empty() && values[0] == "*";
    std::string rec(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string v = values.size() > i + deleted ? values[i + deleted] : "";
      v.resize(static_cast<std::size_t>(fields[i].length), ' ');
      if (fields[i].type == 'N') v = std::string(static_cast<std::size_t>(fields[i].length) - std::min(v.find(' '), v.size()), ' ') + v.substr(0, v.find(' '));
      rec += v.substr(0, static_cast<std::size_t>(fields[i].length));
    }
    s += rec;
  }
  s += '\x1A';
  return s;
}

// One to four random changes: a byte set, a run cut out or the file cut
// short, a header field (counts and lengths) set to an extreme.
inline std::string Mutate(std::string s, std::mt19937& rng) {
  const int changes = 1 + static_cast<int>(rng() % 4);
  for (int c = 0; c < changes && !s.empty(); ++c) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 5) {
      case 0: s[at] = static_cast<char>(rng()); break;
      case 1: s.erase(at, rng() % 40); break;
      case 2: s.resize(at); break;
      case 3:
        if (s.size() >= 12) PutLE(s, 4 + 2 * (rng() % 4), rng(), 2);
        break;
      default: s.insert(at, std::string(rng() % 64, static_cast<char>(rng()))); break;
    }
  }
  return s;
}

}  // namespace dbffixture
