// The guest list's two tables in the data directory: "GuestLst.dat", one
// record per invited party, and "Group.dat", the groups a guest may belong
// to. OpenGuestTables points the data module's guest and group tables at
// them, creating and seeding what is missing, and opens both.
#pragma once

#include <string>
#include <vector>

#include "platform/db/db.h"

namespace planner {

struct TGuestFieldDef {
  std::string name;
  TFieldType type;
  int size;  // characters of a String field, 0 otherwise
};

// The 183 fields of the guest table, in file order.
const std::vector<TGuestFieldDef>& GuestFieldDefs();

// The guest fields a table lacks (or holds with another type), in file order.
std::vector<std::string> MissingGuestFields(TDataSet* Guests);

// Opens the guest and group tables, creating both when the guest table is
// missing (or when Recreate is set) and the group table alone when only it
// is missing. Leaves the guests sorted on the last name and unfiltered.
// A new guest table starts without any guest. DataBusy is set meanwhile and
// has its previous value back afterwards, also when the engine raises. A guest table lacking any of
// the fields is closed again and
// reported with the missing names.
void OpenGuestTables(bool Recreate = false);

}  // namespace planner
