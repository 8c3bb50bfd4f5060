// Restructuring a table with notes: fields added, dropped, retyped, resized
// and reordered, indexes added and dropped, compared with what the records
// held; losses reported; a restructure that stops or fails leaves the files
// byte for byte as they were. A change of keys alone rebuilds the index in
// place, keeping every record where it is, and a writer killed during it
// leaves the table as it was before or after.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>

#include "tests/engine/storage/tablecheck_fixture.h"

namespace {

using namespace tbltest;

// The layout handed to a restructure. Slot 0 of keys is the primary key's and stays in place even
// when the table has none, so secondary indexes start at 1.
struct Structure {
  std::vector<TFieldDefinition> fields;
  std::vector<TKeyDefinition> keys;
};

class Restructure : public GuestTableTest {
 public:
  using GuestTableTest::Base;
  // 10 guests with notes; guest 5 deleted.
  void Fill(bool primaryKey = true) {
    CreateGuests(Base(), true, primaryKey);
    auto t = OpenTable(Base(), true);
    for (int i = 1; i <= 10; ++i) {
      // Seats equals the guest's number and Group cycles through three values: guest 1 gets 101,
      // guest 2 gets 102, guest 3 gets 100. Seats is therefore unique and Group full of
      // duplicates, which the index tests rely on.
      auto rec = Guest(*t, "guest " + std::to_string(i), static_cast<SmallInt>(i), "g" + std::to_string(i) + "@x", 100 + i % 3);
      // Both length and letter depend on the guest: guest 1 has 150 times 'b', guest 10 has 1500
      // times 'k'. Notes that are cut short or swapped between records therefore show up in a
      // comparison.
      std::string notes(i * 150, static_cast<char>('a' + i));
      EXPECT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
      EXPECT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()),
                           static_cast<Integer>(notes.size())),
                0);
      // The note goes in before the append because the record buffer carries the reference to it;
      // appended earlier, the stored record would lack its note.
      t->AppendRecord(rec.data());
      t->FreeBlobs();
    }
    // Deleting from the middle leaves a hole at record 5. A rebuild in place has to keep guests 6
    // to 10 at their numbers, while a closed-up hole would shift them.
    GoTo(*t, 5);
    t->DeleteRecord(true);
  }
  // Reads the layout back from the table so that a test changes only what it is about. The table
  // is closed again on return, which Run needs for its exclusive use.
  Structure Current() {
    auto t = OpenTable(Base(), true);
    Structure s{t->PhysicalFields(), {}};
    // The bound is inclusive because GetKeyCount leaves out the primary key: a count of 2 means
    // slots 0, 1 and 2.
    for (Byte k = 0; k <= t->GetKeyCount(); ++k) {
      TKeyDefinition key;
      t->GetKeyDefinition(k, key);
      // These page positions describe the existing index file, not the key's definition, so they
      // are cleared before the key is used for a new one.
      key.RootPage = key.FreePageHead = 0;
      s.keys.push_back(key);
    }
    return s;
  }
  // Restructures the closed table under its file name; a test must let go of its own open tables
  // first. Losses are appended to what is already there, so a test that runs this twice clears
  // them in between.
  void Run(const Structure& s, bool deleteOldFiles = false) {
    TDataFile t;
    t.SetFileName(Base());
    t.SetExclusive(true);
    t.SetDataLostCallback(nullptr, [this](TObject*, Byte cause, const AnsiString& context, bool& go, bool& stop) {
      // Recorded before the decision to stop, so the loss that stops the run is in the list too:
      // with stopAfter 2, exactly two entries remain.
      losses.push_back({cause, context});
      if (stopAfter >= 0 && static_cast<int>(losses.size()) >= stopAfter) go = false;
      stop = stopAsking;
    });
    t.SetRestructureProgressCallback(nullptr, [this](TObject*, Integer, Word percent) {
      lastProgress = percent;
      if (onProgress) onProgress(percent);
    });
    t.RestructureDataFile(0, 0, 1, 0, false, "", "", 512, s.fields, s.keys, primaryKeyOptional, deleteOldFiles);
  }
  // What has to stay the same for a guest when only keys change. The defaulted comparison covers
  // the three members, so a record that merely moved counts as different.
  struct Slot {
    Cardinal number;
    Cardinal id;
    std::string notes;
    bool operator==(const Slot&) const = default;
  };
  // Every live guest's record number, record ID and notes, read from the
  // files in physical order.
  std::map<std::string, Slot> Slots() {
    std::map<std::string, Slot> out;
    // Number 0 is a placeholder, since record numbers start at 1; the loop below fills in the real
    // one by matching names.
    for (auto& [name, fields] : Records()) out[name] = {0, static_cast<Cardinal>(std::stoul(fields["id"])), fields["Notes"]};
    auto t = OpenTable(Base(), true);
    for (Cardinal n = 1; n < t->Header().NextRecordNumber; ++n) {
      TRecord* r = nullptr;
      t->GetRecord(static_cast<Integer>(n), false, false, ReadForward, r);
      // Without this test the deleted guest 5 would come back as an entry with a number but no ID
      // or notes.
      if (!r->GetIsDeleted()) out[NameOf(r)].number = n;
      t->PutRecord(r);
    }
    return out;
  }
  std::vector<std::string> VerifyLines() { return RepairLines(Base(), true); }
  // Nothing is filtered out, not even "." and "..", so a temporary file left under whatever name
  // makes two listings differ.
  std::set<std::string> DirectoryEntries() {
    std::set<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
    return names;
  }
  // Every live record's fields by name, as text, with its record ID and notes.
  std::map<std::string, std::map<std::string, std::string>> Records() {
    // Keyed by the Name field's value: names must be unique, and a restructure under test must
    // keep a field called Name, or the records fall together under one key.
    std::map<std::string, std::map<std::string, std::string>> out;
    auto t = OpenTable(Base(), true);
    for (Cardinal n = 1; n < t->Header().NextRecordNumber; ++n) {
      TRecord* r = nullptr;
      t->GetRecord(static_cast<Integer>(n), false, false, ReadForward, r);
      // Copied because the record is handed back on the next line, while the fields and notes are
      // still to be read from the buffer.
      std::vector<Byte> rec(r->GetRecordBufferPtr(), r->GetRecordBufferPtr() + t->RecordBufferSize());
      t->PutRecord(r);
      // A first byte other than 0 marks a deleted record.
      if (rec[0] != 0) continue;
      std::map<std::string, std::string> fields;
      fields["id"] = std::to_string(TDataFile::GetRecordID(rec.data()));
      for (Word f = 1; f <= t->FieldCount(); ++f) {
        const TFieldDefinition* d = t->PhysicalField(f);
        if (d->FieldType == etBlob) {
          Integer size = 0, got = 0;
          EXPECT_EQ(t->OpenBlob(false, f, rec.data(), 2), 0);
          t->GetBlobSize(false, f, rec.data(), size);
          std::string text(static_cast<size_t>(size), '\0');
          // An empty note skips the read and stays an empty string.
          if (size > 0) t->GetBlob(false, f, rec.data(), 0, reinterpret_cast<Byte*>(text.data()), size, got);
          fields[d->Name] = text;
          continue;
        }
        Byte value[256] = {};
        bool isNull = false;
        t->GetField(false, f, rec.data(), value, isNull);
        // Tested before the types, so that a null differs from a real 0 or an empty string. Below,
        // a type that is neither text nor 16 bits is read as a 32-bit integer; a test using
        // another type needs its own branch.
        if (isNull) fields[d->Name] = "<null>";
        else if (d->FieldType == etString) fields[d->Name] = reinterpret_cast<char*>(value);
        else if (d->FieldType == etInt16) fields[d->Name] = std::to_string(*reinterpret_cast<SmallInt*>(value));
        else fields[d->Name] = std::to_string(*reinterpret_cast<Integer*>(value));
      }
      t->FreeBlobs();
      out[fields["Name"]] = fields;
    }
    return out;
  }

  std::vector<std::pair<Byte, std::string>> losses;
  // Negative lets a restructure go on whatever is lost; otherwise the callback refuses to go on
  // from that many losses.
  int stopAfter = -1;
  bool stopAsking = false;
  bool primaryKeyOptional = false;
  // Stays -1 when no progress is reported, which tells a change that filled no key from one that
  // did.
  int lastProgress = -1;
  std::function<void(Word)> onProgress;
};

// Makes a key over a single field. The field is given by its FieldNumber, not by name or position,
// so a rename in the same restructure does not affect it.
TKeyDefinition NewKey(const char* name, Word field, bool unique) {
  TKeyDefinition key;
  key.Name = name;
  key.Unique = unique ? 1 : 0;
  key.FieldNumbers[0] = field;
  return key;
}

TEST_F(Restructure, FieldsAndIndexesChangeWithTheRecordsAndNotesKept) {
  Fill();
  auto before = Records();
  Structure s = Current();
  // Email first, Name wider, Seats dropped, Group as text, a new Table field,
  // the notes kept; ByGroup dropped, ByTable added.
  TFieldDefinition name = s.fields[0], email = s.fields[2], group = s.fields[3], notes = s.fields[4];
  name.DeclaredSize = 30;
  group.FieldType = etString;
  group.DeclaredSize = 10;
  TFieldDefinition table;
  // The table's own fields are numbered 1 to 5, so 9 matches none of them: no old value is carried
  // over and the field reads null. The new index refers to it by this number although it is fourth
  // in order.
  table.FieldNumber = 9;
  table.Name = "Table";
  table.FieldType = etInt16;
  s.fields = {email, name, group, table, notes};
  TKeyDefinition byTable;
  byTable.Name = "ByTable";
  byTable.FieldNumbers[0] = 9;
  s.keys = {s.keys[0], s.keys[1], byTable};
  Run(s);

  auto after = Records();
  ASSERT_EQ(after.size(), before.size());
  for (auto& [key, old] : before) {
    SCOPED_TRACE(key);
    // Whole maps are compared, so a leftover Seats entry would fail as well as a wrong value.
    // Group can be compared directly because both the number 101 and the text "101" are read as
    // "101".
    std::map<std::string, std::string> expected = {{"id", old["id"]},       {"Name", old["Name"]},
                                                   {"Email", old["Email"]}, {"Group", old["Group"]},
                                                   {"Table", "<null>"},     {"Notes", old["Notes"]}};
    EXPECT_EQ(after[key], expected);
  }
  // One loss per record: the dropped Seats.
  EXPECT_EQ(losses.size(), before.size());
  for (auto& l : losses) EXPECT_EQ(l, (std::pair<Byte, std::string>{dlFieldDeletion, "Seats"}));
  auto t = OpenTable(Base(), true);
  EXPECT_EQ(t->PhysicalField(1)->Name, "Email");
  EXPECT_EQ(t->GetKeyCount(), 2);
  EXPECT_EQ(t->IndexFile().Header().Keys[2].Name, "ByTable");
  t.reset();
  ExpectTableSound(Base());
  for (const char* backup : {".DBK", ".IBK", ".BBK"}) EXPECT_TRUE(DirectoryEntries().count("Guests" + std::string(backup)));
}

// Each case builds a fresh table, prepares its own failure and compares the files' bytes and the
// directory listing around the run. A refusal by the callback surfaces here as an engine error,
// unlike in a rebuild of keys alone, where Run returns normally.
TEST_F(Restructure, ARestructureThatStopsOrFailsLeavesTheFilesByteForByte) {
  struct Case {
    const char* what;
    std::function<void(Restructure&, Structure&)> set;
  };
  const std::vector<Case> cases = {
      {"the data-lost callback stops it",
       [](Restructure& r, Structure& s) {
         // Dropping Seats costs one loss per record, so the run is refused at the fourth, after
         // three records have already been accepted.
         s.fields.erase(s.fields.begin() + 1);
         r.stopAfter = 4;
       }},
      {"a note cannot be read",
       [](Restructure& r, Structure& s) {
         // Widening Name changes the record layout, so the records have to be copied and the
         // damaged note is reached.
         s.fields[0].DeclaredSize = 30;
         // Record 7's notes point into the middle of a block.
         auto t = OpenTable(r.Base(), true);
         size_t at = static_cast<size_t>(RecordFileOffset(7, 5, t->PhysicalRecordSize())) + t->PhysicalField(5)->Offset + 1;
         t.reset();
         PatchBytes(r.Base() + ".DAT", at, U32(512 + 7));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    Structure s = Current();
    // The cases share one fixture; without this the first case's limit and losses would carry over
    // into the second.
    stopAfter = -1;
    losses.clear();
    c.set(*this, s);
    // Taken after the case's setup, so the patched note reference belongs to the state that must
    // survive.
    Files before = Snapshot();
    auto entries = DirectoryEntries();
    EXPECT_NE(EngineErrorOf([&] { Run(s); }), -1);
    EXPECT_TRUE(Snapshot() == before) << "the table's files changed";
    EXPECT_EQ(DirectoryEntries(), entries) << "files left behind";
  }
}

TEST_F(Restructure, OnlyNamesAndDescriptionsChangeInPlace) {
  Fill();
  Structure s = Current();
  s.fields[1].Name = "Places";
  s.fields[1].Description = "seats at the table";
  s.keys[1].Name = "ByMail";
  Files before = Snapshot();
  Run(s);
  Files after = Snapshot();
  // Header and five field definitions come first in the data file. Only that part may differ after
  // a rename; from here on the bytes must match.
  const size_t recordsFrom = DataHeaderSize + 5u * FieldDefinitionSize;
  EXPECT_EQ(after.data.substr(recordsFrom), before.data.substr(recordsFrom)) << "records untouched";
  EXPECT_EQ(after.blob, before.blob);
  EXPECT_EQ(after.index.substr(IndexHeaderSize), before.index.substr(IndexHeaderSize)) << "index pages untouched";
  EXPECT_FALSE(DirectoryEntries().count("Guests.DBK"));
  auto t = OpenTable(Base(), true);
  EXPECT_EQ(t->PhysicalField(2)->Name, "Places");
  EXPECT_EQ(t->PhysicalField(2)->Description, "seats at the table");
  EXPECT_EQ(t->IndexFile().Header().Keys[1].Name, "ByMail");
}

TEST_F(Restructure, ValuesThatDoNotConvertAndRecordsThatBreakANewUniqueIndexAreReported) {
  Fill();
  // Group 102 becomes the text "x" in guest 2: it does not convert back.
  {
    Structure s = Current();
    s.fields[3].FieldType = etString;
    s.fields[3].DeclaredSize = 8;
    Run(s, true);
  }
  {
    auto t = OpenTable(Base(), true);
    GoTo(*t, 2);
    std::vector<Byte> rec(t->CurrentRecord()->GetRecordBufferPtr(), t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
    t->PutField(false, 4, rec.data(), reinterpret_cast<const Byte*>("x"));
    t->UserWriteLockRecord(0);
    t->ModifyRecord(rec.data(), true, true);
  }
  // Drops whatever the first restructure reported, so that losses[0] belongs to the second one.
  losses.clear();
  Structure s = Current();
  s.fields[3].FieldType = etInt32;
  s.fields[3].DeclaredSize = 0;
  // A unique index over Group: 9 guests over 3 values.
  TKeyDefinition oneEach;
  oneEach.Name = "OnePerGroup";
  oneEach.Unique = 1;
  oneEach.FieldNumbers[0] = 4;
  s.keys.push_back(oneEach);
  Run(s, true);
  EXPECT_FALSE(DirectoryEntries().count("Guests.DBK")) << "old files deleted";
  ASSERT_FALSE(losses.empty());
  EXPECT_EQ(losses[0], (std::pair<Byte, std::string>{dlFieldConversion, "Group"}));
  size_t violations = 0;
  for (auto& l : losses) {
    if (l.first != dlKeyViolation) continue;
    ++violations;
    EXPECT_EQ(l.second, "OnePerGroup") << "a key violation names the index";
  }
  // 102 from guest 2 did not convert: it reads 0; the groups left are 0,
  // 100, 101 and 102 once each.
  auto after = Records();
  EXPECT_EQ(after.size(), 4u);
  // By record number: guest 1 takes 101, guest 2 takes 0, guest 3 takes 100 and guest 8 takes 102.
  // Guests 4, 6, 7, 9 and 10 find their value taken, which makes five.
  EXPECT_EQ(violations, 9u - 4u);
  EXPECT_EQ(after["guest 2"]["Group"], "0");
  EXPECT_EQ(after["guest 1"]["Group"], "101");
  ExpectTableSound(Base());
}

TEST_F(Restructure, RecordsThatFailANewValidityCheckAreReportedWithTheField) {
  Fill();
  Structure s = Current();
  s.fields[1].MinValue = "3";
  s.fields[1].MaxValue = "8";
  Run(s, true);
  // Seats 1 and 2 are below, 9 and 10 above; guest 5 was deleted.
  using Loss = std::pair<Byte, std::string>;
  EXPECT_EQ(losses, std::vector<Loss>(4, Loss{dlValidityCheckFail, "Seats"}));
  auto after = Records();
  // The bounds are inclusive: guests 3, 4, 6, 7 and 8 stay.
  EXPECT_EQ(after.size(), 5u);
  EXPECT_FALSE(after.count("guest 1"));
  EXPECT_FALSE(after.count("guest 10"));
  ExpectTableSound(Base());
}

TEST_F(Restructure, AChangeOfKeysAloneRebuildsTheIndexInPlaceKeepingEveryRecordWhereItIs) {
  using Loss = std::pair<Byte, std::string>;
  // Guests 1..10 but 5 are in groups 101, 102, 100, 101, -, 100, 101, 102,
  // 100, 101: one guest per group means guests 1, 2 and 3 stay.
  const std::vector<std::string> laterInAGroup = {"guest 4", "guest 6", "guest 7", "guest 8", "guest 9", "guest 10"};
  // The stopped case uses the first two of these. They fall on guests 4 and 6, and record 6 of 10
  // is why its last progress is 60.
  const std::vector<Loss> sixViolations(6, Loss{dlKeyViolation, "OnePerGroup"});
  struct Case {
    const char* what;
    std::function<void(Structure&)> change;
    std::vector<std::string> removed;
    std::vector<Loss> losses;
    int lastProgress;  // -1: no key had to be filled
    std::function<void(TDataFile&)> check;
    int stopAfter = -1;         // the callback stops at this loss: nothing changes
    bool primaryKey = true;     // the table has one before
    bool primaryKeyOptional = false;
  };
  const std::vector<Case> cases = {
      {"a unique index over duplicates, going on",
       [](Structure& s) { s.keys.push_back(NewKey("OnePerGroup", 4, true)); }, laterInAGroup, sixViolations, 100,
       [](TDataFile& t) {
         EXPECT_EQ(t.GetKeyCount(), 3);
         EXPECT_EQ(t.IndexFile().Header().Keys[3].Name, "OnePerGroup");
       }},
      {"a unique index over duplicates, stopped at the second",
       [](Structure& s) { s.keys.push_back(NewKey("OnePerGroup", 4, true)); }, {},
       {sixViolations.begin(), sixViolations.begin() + 2}, 60, [](TDataFile& t) { EXPECT_EQ(t.GetKeyCount(), 2); },
       2},
      {"two new unique indexes, duplicates only in the second",
       [](Structure& s) {
         // Seats are distinct, so this index refuses nobody. A guest refused by OnePerGroup must
         // still be missing from it, which the soundness check after the run covers.
         s.keys.push_back(NewKey("OneSeat", 2, true));
         s.keys.push_back(NewKey("OnePerGroup", 4, true));
       },
       laterInAGroup, sixViolations, 100, [](TDataFile& t) { EXPECT_EQ(t.GetKeyCount(), 4); }},
      {"an index dropped", [](Structure& s) { s.keys.pop_back(); }, {}, {}, -1,
       [](TDataFile& t) { EXPECT_EQ(t.GetKeyCount(), 1); }},
      {"a field and an index renamed, with a new index",
       [](Structure& s) {
         s.fields[1].Name = "Places";
         s.keys[1].Name = "ByMail";
         s.keys.push_back(NewKey("ByPlaces", 2, false));
       },
       {}, {}, 100,
       [](TDataFile& t) {
         EXPECT_EQ(t.PhysicalField(2)->Name, "Places");
         EXPECT_EQ(t.IndexFile().Header().Keys[1].Name, "ByMail");
         EXPECT_EQ(t.IndexFile().Header().Keys[3].Name, "ByPlaces");
       }},
      {"the primary key on another field",
       [](Structure& s) { s.keys[0].FieldNumbers[0] = 3; }, {}, {}, 100,
       [](TDataFile& t) { EXPECT_EQ(t.IndexFile().Header().Keys[0].FieldNumbers[0], 3); }},
      {"the primary key dropped",
       [](Structure& s) { s.keys[0] = TKeyDefinition{}; }, {}, {}, -1,
       [](TDataFile& t) {
         EXPECT_TRUE(t.IndexFile().GetNoPrimaryKey());
         EXPECT_EQ(t.GetRecordCount(), 9);
       },
       -1, true, true},
      {"a primary key given to a table without one",
       [](Structure& s) {
         s.keys[0].FieldNumbers[0] = 1;
         s.keys[0].Unique = 1;
       },
       {}, {}, 100,
       [](TDataFile& t) {
         EXPECT_FALSE(t.IndexFile().GetNoPrimaryKey());
         EXPECT_EQ(t.GetRecordCount(), 9);
       },
       -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "K" + std::to_string(&c - cases.data());
    Fill(c.primaryKey);
    Structure s = Current();
    c.change(s);
    losses.clear();
    stopAfter = c.stopAfter;
    primaryKeyOptional = c.primaryKeyOptional;
    lastProgress = -1;
    const auto before = Slots();
    // Must not change even when guest 10, the last record, is removed: its place stays in the file
    // as a deleted record.
    const Cardinal nextRecord = OpenTable(Base(), true)->Header().NextRecordNumber;
    const Files files = Snapshot();
    auto entries = DirectoryEntries();
    Run(s);
    EXPECT_EQ(losses, c.losses);
    EXPECT_EQ(lastProgress, c.lastProgress);
    // The index file's copy stays; the data and BLOB files were not copied.
    entries.insert("Guests.IBK");
    EXPECT_EQ(DirectoryEntries(), entries);
    // The copy holds the index as it was before the run, also when the callback stopped the
    // rebuild.
    EXPECT_EQ(testsupport::ReadFileBytes(Base() + ".IBK"), files.index);
    if (c.stopAfter >= 0) EXPECT_TRUE(Snapshot() == files) << "a stopped rebuild changed the table";
    auto expected = before;
    for (const std::string& guest : c.removed) expected.erase(guest);
    EXPECT_EQ(Slots(), expected) << "record numbers, IDs and notes";
    {
      auto t = OpenTable(Base(), true);
      EXPECT_EQ(t->Header().NextRecordNumber, nextRecord);
      c.check(*t);
    }
    EXPECT_EQ(ExpectTableSound(Base()).live, expected.size());
    EXPECT_EQ(VerifyLines(), std::vector<std::string>{});
    // The backup goes too: left in place, it would already be in the next case's listing and the
    // check that a run creates it would prove nothing.
    for (const char* ext : {".DAT", ".IDX", ".BLB", ".IBK"}) std::filesystem::remove(Base() + ext);
  }
}

// A child process runs the restructure and ends itself at a chosen point; the parent then opens
// the table and expects one whole state. Before the commit that is the old table, and from the
// commit's first write on it is the new one.
TEST_F(Restructure, AKeyRebuildKilledAnywhereLeavesTheTableAsItWasBeforeOrAfter) {
  struct Case {
    const char* what;
    bool duringThePass;  // else after this many of the commit's writes
    int writes;
  };
  const Case cases[] = {{"during the pass", true, 0},
                        {"after the commit's first write", false, 1},
                        {"after four of the commit's writes", false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill();
    Structure s = Current();
    // The rename changes the data file's definitions and the new key changes the index, so a
    // half-applied commit would show as one without the other.
    s.fields[1].Name = "Places";
    s.keys.push_back(NewKey("OnePerGroup", 4, true));
    const auto before = Slots();
    const Files files = Snapshot();
    auto entries = DirectoryEntries();
    ChildProcess child;
    child.Start([&](ChildProcess&) {
      if (c.duringThePass) {
        onProgress = [](Word percent) {
          // _exit skips destructors and cleanup, much as a kill would. Status 7 tells this end
          // from a run that got through and returned 0.
          if (percent >= 60) _exit(7);
        };
      } else {
        int writes = 0;
        TDataFile::SetReplayHookForTesting([&] {
          if (++writes == c.writes) _exit(7);
        });
      }
      Run(s);
      return 0;
    });
    ASSERT_EQ(child.Finish(), 7);
    // Opens the table for the first time since the child ended. After one or four of the commit's
    // writes, the completed result is already expected here.
    auto after = Slots();
    auto t = OpenTable(Base(), true);
    if (c.duringThePass) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(t->GetKeyCount(), 2);
      EXPECT_EQ(t->PhysicalField(2)->Name, "Seats");
    } else {
      // Guests 1, 2 and 3 are the first of their groups and stay, with numbers, IDs and notes as
      // before.
      EXPECT_EQ(after.size(), 3u);
      for (auto& [guest, slot] : after) EXPECT_EQ(slot, before.at(guest)) << guest;
      EXPECT_EQ(t->GetKeyCount(), 3);
      EXPECT_EQ(t->PhysicalField(2)->Name, "Places");
    }
    t.reset();
    // Compared after the opens above, so opening a table whose rebuild died during the pass must
    // not alter its files either.
    if (c.duringThePass) EXPECT_TRUE(Snapshot() == files) << "the table changed";
    EXPECT_EQ(ExpectTableSound(Base()).live, after.size());
    EXPECT_EQ(VerifyLines(), std::vector<std::string>{});
    entries.insert("Guests.IBK");
    EXPECT_EQ(DirectoryEntries(), entries) << "files left behind";
    for (const char* ext : {".DAT", ".IDX", ".BLB", ".IBK"}) std::filesystem::remove(Base() + ext);
  }
}

}  // namespace
