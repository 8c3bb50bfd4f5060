// A table whose data, index or memo file was damaged at random (bytes changed
// anywhere, or the file cut short) is used the way a planner window uses one:
// opened, walked in every index both ways with every field and memo read,
// searched, given a new record and a deletion, and closed. Each step either
// works or stops with the engine's error; nothing else may escape, and no
// memory may be touched outside its buffers (the sanitizer build runs this).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/tempdir.h"

namespace {

using namespace vdb;

class TableDamage : public ::testing::Test {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  void TearDown() override { ShutdownDatasetLayer(); }

  std::unique_ptr<TVDBTable> NewTable() {
    auto t = std::make_unique<TVDBTable>();
    t->SetDatabaseName(dir.path());
    t->SetTableName("Seating.dat");
    return t;
  }

  // Forty guests with memos of every length class, some deleted again, so
  // the files hold free slots and free memo blocks too.
  void MakeTable() {
    auto t = NewTable();
    t->FieldDefs().Clear();
    t->FieldDefs().Add("Name", ftString, 12);
    t->FieldDefs().Add("Group", ftInteger);
    t->FieldDefs().Add("Notes", ftMemo);
    t->FieldDefs().Add("Paid", ftCurrency);
    t->IndexDefs().Clear();
    t->IndexDefs().Add("", "Name", {ixPrimary, ixUnique});
    t->IndexDefs().Add("ByGroup", "Group;Name", {});
    t->IndexDefs().Add("ByNotes", "Group", {ixDescending});
    t->CreateTable();
    t->Open();
    for (int i = 0; i < 40; ++i) {
      t->Append();
      t->FieldByName("Name")->SetAsString("G" + std::to_string(100 + (i * 17) % 40));
      t->FieldByName("Group")->SetAsInteger(i % 6);
      t->FieldByName("Notes")->SetAsString(std::string(static_cast<size_t>((i * 97) % 1500), static_cast<char>('a' + i % 26)));
      t->FieldByName("Paid")->SetAsFloat(i * 1.25);
      t->Post();
    }
    for (int i = 0; i < 6; ++i) {
      t->First();
      t->MoveBy(i * 3);
      t->Delete();
    }
    t->Close();
  }

  // Opening the table fails with the engine's header error and leaves it
  // closed.
  void ExpectRefusedAtOpen() {
    auto t = NewTable();
    try {
      t->Open();
      ADD_FAILURE() << "opened";
    } catch (const EVDBEngineError& e) {
      EXPECT_EQ(e.Errors(0).ErrorCode(), erHeaderAccess);
    }
    EXPECT_FALSE(t->Active());
  }

  // Every step a window takes on a table, each allowed to stop with a
  // database error.
  void Exercise(std::mt19937& rng) {
    auto t = NewTable();
    // A field whose name or type the damage changed (to another a table
    // could have) is not found by its old name or refuses the values meant
    // for the old type; apart from that, only the engine's own error may
    // come out of a damaged file.
    bool fieldsIntact = false;
    auto step = [&](auto f) {
      try {
        f();
      } catch (const EVDBEngineError&) {
      } catch (const EDatabaseError&) {
        if (fieldsIntact) throw;
      } catch (const EConvertError&) {
        if (fieldsIntact) throw;
      }
      // Whatever failed, an open dataset's record buffers hold the bookmarks
      // of the order its table follows.
      if (t->Active() && t->BookmarkSize() != t->Handle()->GetBookmarkSize())
        throw std::logic_error("record buffers hold bookmarks of another order");
    };
    step([&] { t->Open(); });
    if (!t->Active()) return;
    fieldsIntact = true;
    const std::pair<const char*, TFieldType> created[] = {
        {"Name", ftString}, {"Group", ftInteger}, {"Notes", ftMemo}, {"Paid", ftCurrency}};
    for (const auto& [name, type] : created) {
      TField* f = t->FindField(name);
      fieldsIntact = fieldsIntact && f && f->DataType() == type;
    }
    for (const char* index : {"", "ByGroup", "ByNotes"}) {
      step([&] { t->SetIndexName(index); });
      step([&] {
        int n = 0;
        for (t->First(); !t->Eof() && n < 200; t->Next(), ++n) {
          for (int f = 0; f < t->FieldCount(); ++f) (void)t->Fields()[f]->AsString();
        }
      });
      step([&] {
        int n = 0;
        for (t->Last(); !t->Bof() && n < 200; t->Prior(), ++n) (void)t->FieldByName("Notes")->AsString();
      });
      step([&] { (void)t->RecordCount(); });
    }
    step([&] {
      t->SetIndexName("ByGroup");
      t->SetRange({1}, {3});
      for (t->Last(); !t->Bof(); t->Prior()) (void)t->FieldByName("Notes")->AsString();
      t->FindNearest({2});
      t->CancelRange();
    });
    step([&] { t->SetIndexName(""); });
    // Filters read the index (Group) or every record (Paid).
    for (const char* filter : {"Group = 2", "Paid > 10 and Group <> 1"}) {
      step([&] {
        t->SetFilter(filter);
        t->SetFiltered(true);
        int n = 0;
        for (t->First(); !t->Eof() && n < 200; t->Next(), ++n) (void)t->FieldByName("Notes")->AsString();
      });
      step([&] { t->SetFiltered(false); });
    }
    // (On the primary index: a damaged index may have kept the table on
    // another one.)
    step([&] {
      if (t->IndexName().empty()) (void)t->FindKey({std::string("G1") + std::to_string(rng() % 40)});
    });
    step([&] { (void)t->Locate("Group", Variant(static_cast<Integer>(rng() % 6)), {}); });
    step([&] {
      t->Append();
      t->FieldByName("Name")->SetAsString("New" + std::to_string(rng() % 1000));
      t->FieldByName("Group")->SetAsInteger(3);
      t->FieldByName("Notes")->SetAsString(std::string(700, 'n'));
      t->Post();
    });
    if (t->State() != dsBrowse) step([&] { t->Cancel(); });
    step([&] {
      t->First();
      t->MoveBy(static_cast<int>(rng() % 10));
      if (!t->Eof()) t->Delete();
    });
    if (t->State() != dsBrowse) step([&] { t->Cancel(); });
    step([&] {
      t->First();
      if (!t->Eof()) {
        t->Edit();
        t->FieldByName("Notes")->SetAsString(std::string(rng() % 2000, 'e'));
        t->Post();
      }
    });
    if (t->State() != dsBrowse) step([&] { t->Cancel(); });
    step([&] {
      t->Database()->StartTransaction();
      t->First();
      if (!t->Eof()) t->Delete();
      t->Append();
      t->FieldByName("Name")->SetAsString("Tx" + std::to_string(rng() % 1000));
      t->FieldByName("Notes")->SetAsString(std::string(300, 't'));
      t->Post();
    });
    if (t->State() != dsBrowse) step([&] { t->Cancel(); });
    if (t->Database() && t->Database()->InTransaction()) step([&] { t->Database()->Rollback(); });
    step([&] { t->Close(); });
    // Maintenance reads every record of the closed table.
    step([&] { t->AddIndex("ByPaid", "Paid;Name", {}); });
    step([&] { t->DeleteIndex("ByNotes"); });
    step([&] {
      t->CopyTable("Copy.dat");
      auto copy = NewTable();
      copy->SetTableName("Copy.dat");
      copy->Open();
      for (copy->First(); !copy->Eof(); copy->Next()) (void)copy->FieldByName("Notes")->AsString();
    });
  }

  testsupport::TempDir dir;
};

TEST_F(TableDamage, RandomlyDamagedFilesWorkOrStopWithTheEngineErrorAndNeverCrash) {
  MakeTable();
  std::map<std::string, std::string> pristine;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    pristine[entry.path().filename().string()] = testsupport::ReadFileBytes(entry.path().string());
  ASSERT_GE(pristine.size(), 3u) << "the data, index and memo files";
  std::vector<std::string> names;
  for (const auto& [name, bytes] : pristine) names.push_back(name);

  int trials = 120;
  if (const char* many = std::getenv("VELMORA_DAMAGE_TRIALS")) trials = std::atoi(many);
  unsigned seed = 20261212;
  if (const char* other = std::getenv("VELMORA_DAMAGE_SEED")) seed = static_cast<unsigned>(std::atoi(other));
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : pristine) testsupport::WriteFileBytes(dir.file(name), bytes);
    const std::string& victim = names[rng() % names.size()];
    std::string bytes = pristine.at(victim);
    std::string what;
    switch (rng() % 4) {
      case 0:
        bytes.resize(rng() % bytes.size());
        what = "cut to " + std::to_string(bytes.size());
        break;
      case 1: {
        // A run of bytes set to one value, as a torn write leaves them.
        const size_t at = rng() % bytes.size();
        const size_t length = std::min<size_t>(bytes.size() - at, 1 + rng() % 16);
        const char value = (rng() % 2) ? '\0' : '\xff';
        for (size_t i = 0; i < length; ++i) bytes[at + i] = value;
        what = "run at " + std::to_string(at);
        break;
      }
      default: {
        const int flips = 1 + static_cast<int>(rng() % 8);
        what = "flips at";
        for (int i = 0; i < flips; ++i) {
          const size_t at = rng() % bytes.size();
          bytes[at] = static_cast<char>(rng() % 256);
          what += " " + std::to_string(at);
        }
      }
    }
    testsupport::WriteFileBytes(dir.file(victim), bytes);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + victim + " " + what);
    if (std::getenv("VELMORA_DAMAGE_TRIALS")) std::fprintf(stderr, "trial %d: %s %s\n", trial, victim.c_str(), what.c_str());
    try {
      Exercise(rng);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped: " << e.what();
    }
    if (HasFailure()) return;
  }
}

// A field definition no table could have (a stored size other than the one
// its type gives, a type the engine does not have, a text larger than
// creation allows) would have reads copy more bytes than the value buffers
// hold: the table is refused at open instead.
TEST_F(TableDamage, AFieldDefinitionNoTableCouldHaveIsRefused) {
  MakeTable();
  const std::string data = dir.file("Seating.DAT");
  const std::string pristine = testsupport::ReadFileBytes(data);
  // Bytes of a field definition: 2 the name's length, 3 its first character,
  // 84 type, 86 declared size, 88 stored size, 90-91 offset.
  struct Case {
    int field;  // 1 Name (text of 12), 2 Group, 3 Notes, 4 Paid
    std::vector<std::pair<int, int>> bytes;
  };
  const Case cases[] = {
      {4, {{88, 133}}},          {4, {{88, 4}}},  {2, {{88, 8}}},  {2, {{88, 255}}},
      {1, {{88, 200}}},          {1, {{88, 5}}},  {3, {{88, 40}}}, {4, {{84, 0xFF}}},
      {4, {{84, 0}}},            {4, {{84, 16}, {88, 255}}},       {1, {{86, 254}, {88, 255}}},
      // A field laid over the record's header.
      {2, {{90, 5}, {91, 0}}},   {4, {{90, 0}, {91, 0}}},
      // A name no table could have: empty, or not starting with a letter.
      {1, {{2, 0}}},             {3, {{3, '7'}}},
  };
  for (const Case& c : cases) {
    std::string bytes = pristine;
    std::string what = "field " + std::to_string(c.field);
    for (const auto& [at, value] : c.bytes) {
      bytes[static_cast<size_t>(DataHeaderSize + FieldDefinitionSize * (c.field - 1) + at)] = static_cast<char>(value);
      what += " byte " + std::to_string(at) + " = " + std::to_string(value);
    }
    SCOPED_TRACE(what);
    testsupport::WriteFileBytes(data, bytes);
    ExpectRefusedAtOpen();
  }
  // The undamaged table opens and reads.
  testsupport::WriteFileBytes(data, pristine);
  auto t = NewTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 34);
  EXPECT_TRUE(t->Locate("Name", Variant("G139"), {}));
  EXPECT_DOUBLE_EQ(t->FieldByName("Paid")->AsFloat(), 7 * 1.25);  // the eighth guest added
}

// An index header whose key definitions disagree with the table's fields
// (keys are built by copying field bytes into buffers of the key's length,
// and the dataset takes its key fields from the same definitions) is refused
// at open with the engine's header error.
TEST_F(TableDamage, AKeyDefinitionThatDisagreesWithItsFieldsIsRefused) {
  MakeTable();
  const std::string index = dir.file("Seating.IDX");
  const std::string pristine = testsupport::ReadFileBytes(index);
  // Key slot s starts at 14 + 120 s: 31 its length, 37 its field count, 54
  // its field numbers; byte 3978 says the table has no primary key.
  auto slot = [](int s, int at) { return static_cast<size_t>(14 + 120 * s + at); };
  struct Case {
    const char* what;
    size_t at;
    Byte value;
  };
  const Case cases[] = {
      {"no primary key, but one defined", 3978, 1},
      {"primary key on Group", slot(0, 54), 2},
      {"ByGroup's field count 1 of 2", slot(1, 37), 1},
      {"ByGroup one byte longer", slot(1, 31), static_cast<Byte>(pristine[slot(1, 31)] + 1)},
      {"ByNotes on field 99", slot(2, 54), 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pristine;
    bytes[c.at] = static_cast<char>(c.value);
    testsupport::WriteFileBytes(index, bytes);
    ExpectRefusedAtOpen();
  }
  testsupport::WriteFileBytes(index, pristine);
  auto t = NewTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 34);
}

// A value that no engine ever stored, in a table whose definitions are
// sound: a float field whose type byte now says BCD or time stamp, a memo
// reference holding the most negative number. Reading every field of every
// record either works or raises the engine's error.
TEST_F(TableDamage, ADamagedValueReadsAsTheEngineError) {
  MakeTable();
  const std::string data = dir.file("Seating.DAT");
  const std::string pristine = testsupport::ReadFileBytes(data);
  auto definition = [](int field, int at) {
    return static_cast<size_t>(DataHeaderSize + FieldDefinitionSize * (field - 1) + at);
  };
  auto fields = DecodeFieldDefinitions(reinterpret_cast<const Byte*>(pristine.data()) + DataHeaderSize, 4);
  const Cardinal recordSize = static_cast<Cardinal>(fields[3].Offset) + 1 + fields[3].StorageSize;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"Paid's type float -> BCD", [&](std::string& b) { b[definition(4, 84)] = static_cast<char>(etBCD); }},
      {"Paid's type float -> time stamp", [&](std::string& b) { b[definition(4, 84)] = static_cast<char>(etTimeStamp); }},
      {"Paid holds a NaN",
       [&](std::string& b) {
         for (Cardinal n = 1; n <= 40; ++n) {
           const size_t at = static_cast<size_t>(RecordFileOffset(n, 4, recordSize)) + fields[3].Offset + 1;
           std::memset(&b[at], 0xFF, 8);
         }
       }},
      {"Notes refers to 0x80000000",
       [&](std::string& b) {
         for (Cardinal n = 1; n <= 40; ++n) {
           const size_t at = static_cast<size_t>(RecordFileOffset(n, 4, recordSize)) + fields[2].Offset;
           b[at] = 1;
           const Byte reference[4] = {0, 0, 0, 0x80};
           std::memcpy(&b[at + 1], reference, 4);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = pristine;
    c.damage(bytes);
    testsupport::WriteFileBytes(data, bytes);
    auto t = NewTable();
    t->Open();
    int read = 0, refused = 0;
    for (t->First(); !t->Eof(); t->Next()) {
      for (int f = 0; f < t->FieldCount(); ++f) {
        try {
          (void)t->Fields()[f]->AsString();
          ++read;
        } catch (const EVDBEngineError&) {
          ++refused;
        } catch (const std::exception& e) {
          ADD_FAILURE() << "field " << f << ": " << e.what();
        }
      }
    }
    EXPECT_GT(read, 0);
    // Filters and searches read the same values.
    try {
      t->SetFilter("Paid > 10");
      t->SetFiltered(true);
      for (t->First(); !t->Eof(); t->Next()) (void)t->FieldByName("Name")->AsString();
    } catch (const EVDBEngineError&) {
    } catch (const EConvertError&) {
      // The constant 10 is no time stamp: the text's error, not the file's.
    } catch (const std::exception& e) {
      ADD_FAILURE() << "filter: " << e.what();
    }
    t->Close();
  }
}

// A header whose next record number promises billions of records the file
// does not hold: building an index stops at the end of the file instead of
// trying every promised record, and indexes the records that are there.
TEST_F(TableDamage, AnIndexBuildStopsAtTheEndOfTheFileWhateverTheHeaderPromises) {
  MakeTable();
  const std::string data = dir.file("Seating.DAT");
  std::string bytes = testsupport::ReadFileBytes(data);
  // Far more than the file holds, and no more than a table can have (a
  // header promising more is refused at open).
  const unsigned promised = 99999990u;
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(13 + i)] = static_cast<char>((promised >> (8 * i)) & 0xFF);
  testsupport::WriteFileBytes(data, bytes);
  auto t = NewTable();
  t->AddIndex("ByPaid", "Paid;Name", {});
  t->SetIndexName("ByPaid");
  t->Open();
  std::vector<double> paid;
  for (t->First(); !t->Eof(); t->Next()) paid.push_back(t->FieldByName("Paid")->AsFloat());
  EXPECT_EQ(paid.size(), 34u);
  EXPECT_TRUE(std::is_sorted(paid.begin(), paid.end()));
}

}  // namespace
