// What the lookup combo and its list share inside the control library: the
// message for a lookup source that is also the data source, the parsing of
// "VALUE;SECOND;THIRD" field lists, and small helpers on the datasets they
// bind. Not for use outside vcdblook.cpp and vcdblooklist.cpp.
#pragma once

#include <string>
#include <vector>

#include "controls/base/vcpdetable.h"
#include "platform/db/db.h"
#include "platform/rtl/sysutils.h"

namespace vclookup {

inline constexpr char kDuplicate[] = "Unable to use duplicate DataSource and LookupSource";

inline std::vector<std::string> SplitNames(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t p = s.find(';', start);
    std::string part = s.substr(start, p == std::string::npos ? std::string::npos : p - start);
    out.push_back(Trim(part));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

inline bool Editing(TDataSet* ds) { return ds && (ds->State() == dsEdit || ds->State() == dsInsert); }

// Counts one more nested change of the list for as long as it lives.
struct ChangeDepth {
  explicit ChangeDepth(int& depth) : d(depth) { ++d; }
  ~ChangeDepth() { --d; }
  ChangeDepth(const ChangeDepth&) = delete;
  ChangeDepth& operator=(const ChangeDepth&) = delete;
  int& d;
};

// The platform database engine's library table of a lookup combo.
inline TvcTable* PdeTable(TDataSet* t) { return dynamic_cast<TvcTable*>(t); }

}  // namespace vclookup
