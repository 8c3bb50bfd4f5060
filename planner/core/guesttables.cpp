#include "planner/core/guesttables.h"

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "platform/rtl/scope.h"
#include "platform/os/files.h"

namespace planner {

namespace {

struct TFamily {
  const char* stem;
  TFieldType type;
  int size;
  int first, last;
};

std::vector<TGuestFieldDef> BuildGuestFields() {
  std::vector<TGuestFieldDef> f;
  auto add = [&f](const std::string& name, TFieldType type, int size = 0) { f.push_back({name, type, size}); };
  add("RecordID", ftAutoInc);
  for (const char* n : {"Title", "FirstN", "LastN"}) add(n, ftString, 36);
  add("IsAKid", ftBoolean);
  add("KidsAge", ftString, 8);
  for (const char* n : {"AddLine1", "AddLine2", "City", "State", "ZipCode", "Country", "Home_Phone"})
    add(n, ftString, 36);
  add("Guest", ftString, 64);
  add("Addressee", ftString, 64);
  add("FirstAttendant", ftString, 36);
  add("newaddress", ftBoolean);
  add("Group", ftString, 34);
  for (const char* n : {"Acc_Stay", "Acc_Room", "Acc_Address", "Acc_Phone", "Acc_Arive", "Acc_ArrAt", "Acc_LTrans",
                        "Acc_Depart", "Acc_DFrom", "Acc_DTrans", "Acc_ATrans", "Acc_Confrm"})
    add(n, ftString, 36);
  static const TFamily kFamilies[] = {
      {"Event_CkF", ftBoolean, 0, 1, 9},      {"RSVP_CkF", ftBoolean, 0, 1, 9},
      {"RSVP_CkNoF", ftBoolean, 0, 1, 9},     {"GuestEvent_CkF", ftBoolean, 0, 1, 9},
      {"GuestRSVP_CkF", ftBoolean, 0, 1, 9},  {"GuestRSVP_CkNoF", ftBoolean, 0, 1, 9},
      {"Menu", ftBoolean, 0, 1, 8},           {"GuestMenu", ftBoolean, 0, 1, 8},
      {"ThankYou", ftBoolean, 0, 1, 9},       {"Gift", ftString, 36, 1, 9},
      {"Register", ftBoolean, 0, 1, 9},       {"Return", ftBoolean, 0, 1, 9},
      {"GiftDate", ftDate, 0, 1, 9},          {"ThankDate", ftDate, 0, 1, 9},
      {"GiftStore", ftString, 36, 1, 9},      {"GiftNote", ftMemo, 0, 1, 9},
  };
  for (const TFamily& fam : kFamilies)
    for (int n = fam.first; n <= fam.last; ++n) add(fam.stem + std::to_string(n), fam.type, fam.size);
  add("GuestOfBri", ftBoolean);
  add("GuestOfGro", ftBoolean);
  for (int n = 3; n <= 6; ++n) add("GuestOfCk" + std::to_string(n), ftBoolean);
  for (const char* n : {"SeatFirst", "SeatGuest", "FirstNMenu", "GuestMenu"}) add(n, ftInteger);
  add("GuestMemo", ftMemo);
  return f;
}

// True when any file of the table (data, index or blob) is in the data
// directory, whatever the case of its name.
bool AnyTableFile(const std::string& root) {
  for (const char* ext : {".DAT", ".IDX", ".BLB"})
    if (os::FileExists(DataFile(root + ext))) return true;
  return false;
}

// Raised rather than creating a table over what is left of one.
[[noreturn]] void RefuseToCreate(const std::string& root) {
  throw EDatabaseError("Table " + root + ".DAT is missing but other files of it are still in " + DataDir +
                       "; they are left untouched");
}

void CreateGroupTable(TvcVDBTable* g) {
  g->Close();
  g->FieldDefs().Clear();
  g->FieldDefs().Add("RecordID", ftAutoInc);
  g->FieldDefs().Add("Group", ftString, 24);
  g->IndexDefs().Clear();
  g->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  g->CreateTable();
  g->Open();
  for (const char* name : {" No Group", "Bride's coworkers", "Groom's coworkers"}) {
    g->Append();
    g->FieldByName("Group")->SetAsString(name);
    g->Post();
  }
}

}  // namespace

const std::vector<TGuestFieldDef>& GuestFieldDefs() {
  static const std::vector<TGuestFieldDef> fields = BuildGuestFields();
  return fields;
}

std::vector<std::string> MissingGuestFields(TDataSet* Guests) {
  std::vector<std::string> missing;
  for (const TGuestFieldDef& def : GuestFieldDefs()) {
    TField* f = Guests->FindField(def.name);
    // An AutoInc key read as a plain integer still identifies the guest.
    const bool same_type = f && (f->DataType() == def.type || (def.type == ftAutoInc && f->DataType() == ftInteger));
    if (!same_type) missing.push_back(def.name);
  }
  return missing;
}

namespace {

// Every window that reads guests relies on the whole layout: a table that
// lacks part of it is closed and named, rather than failing later at the
// first control that reads a missing field.
void CheckGuestLayout(TvcVDBTable* guests) {
  const std::vector<std::string> missing = MissingGuestFields(guests);
  if (missing.empty()) return;
  guests->Close();
  std::string names;
  for (std::size_t i = 0; i < missing.size() && i < 8; ++i) names += (i ? ", " : "") + missing[i];
  if (missing.size() > 8) names += " and " + std::to_string(missing.size() - 8) + " more";
  throw EDatabaseError("GuestLst.dat in " + DataDir + " is not a guest list of this program: it lacks the field" +
                       (missing.size() > 1 ? "s " : " ") + names);
}

}  // namespace

void OpenGuestTables(bool Recreate) {
  // Restored on every way out: an engine error must not leave every guarded
  // handler of the program switched off for the rest of the run, and a caller
  // that set the flag keeps it set.
  TRestore<bool> busy(DataBusy, true);
  TvcVDBTable* guests = DataForm->vcTable4;
  TvcVDBTable* groups = DataForm->vcGroupTable1;
  const bool guests_found = os::FileExists(DataFile("GuestLst.DAT"));
  const bool groups_found = os::FileExists(DataFile("Group.DAT"));
  guests->SetDatabaseName(DataDir);
  guests->SetTableName("GuestLst.dat");
  groups->SetDatabaseName(DataDir);
  groups->SetTableName("Group.dat");
  const bool create_guests = Recreate || !guests_found;
  const bool create_groups = Recreate || !groups_found;
  if (!Recreate) {
    if (create_guests && AnyTableFile("GuestLst")) RefuseToCreate("GuestLst");
    if (create_groups && AnyTableFile("Group")) RefuseToCreate("Group");
  }
  if (create_guests) {
    guests->Close();
    guests->FieldDefs().Clear();
    for (const TGuestFieldDef& f : GuestFieldDefs()) guests->FieldDefs().Add(f.name, f.type, f.size);
    guests->IndexDefs().Clear();
    guests->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    guests->IndexDefs().Add("GUESTINDEX", "LastN;AddLine1;Addressee", {});
    guests->IndexDefs().Add("GUESTZIP", "ZipCode;LastN;AddLine1", {});
    guests->IndexDefs().Add("GUESTGROUP", "Group;LastN;AddLine1", {});
    guests->CreateTable();
    // A new guest list starts empty: a record nobody typed would be seated,
    // counted and printed as a guest.
    guests->Open();
  }
  if (create_groups) CreateGroupTable(groups);
  if (!guests->Active()) guests->Open();
  CheckGuestLayout(guests);
  if (!groups->Active()) groups->Open();
  guests->SetIndexFieldNames("LastN");
  guests->SetFiltered(false);
}

}  // namespace planner
