// Bytes kept from one open of a table for the next: served only while the
// file is unchanged, whoever changed it and however.

#include "engine/storage/sharedreads.h"

#include "platform/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <algorithm>
#include <functional>
#include <sstream>

#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

// Until the clock has moved past the file's last change: only then may bytes
// of it be kept.
void WaitPastLastChange(const std::string& path) {
  struct stat s {};
  ASSERT_EQ(stat(path.c_str(), &s), 0);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > s.st_ctim.tv_sec || (now.tv_sec == s.st_ctim.tv_sec && now.tv_nsec > s.st_ctim.tv_nsec)) return;
    usleep(1000);
  }
}

class SharedReadsTest : public GuestTableTest {
 protected:
  void TearDown() override { TSharedReads::ForgetAll(); }

  // Record n's seats as a reader that keeps its reads sees them.
  SmallInt SeatsOf(Integer n) {
    TDataFile t;
    t.SetFileName(Base());
    t.SetReadOnly(true);
    t.SharedReads = true;
    t.OpenFile();
    TRecord* r = nullptr;
    while (!t.GetRecord(n, true, false, ReadForward, r)) t.ReadUnlockDataFile();
    SmallInt seats = 0;
    bool isNull = false;
    t.GetField(false, 2, r->GetRecordBufferPtr(), reinterpret_cast<Byte*>(&seats), isNull);
    t.PutRecord(r);
    t.ReadUnlockDataFile();
    t.CloseFile();
    return seats;
  }

  // A reader that keeps its reads.
  std::unique_ptr<TDataFile> Reader(const std::string& base = "", bool strict = false) {
    auto t = std::make_unique<TDataFile>();
    t->SetFileName(base.empty() ? Base() : base);
    t->SetReadOnly(true);
    t->SetStrictChangeDetection(strict);
    t->SharedReads = true;
    t->OpenFile();
    t->SetKeyName("ByGroup");
    return t;
  }

  // The guests' names in the order of the ByGroup index.
  static std::vector<std::string> GroupOrder(TDataFile& t) {
    t.SetToBegin();
    std::vector<std::string> names;
    std::vector<Byte> rec(t.RecordBufferSize());
    while (t.GetNextRecord(rec.data()) == 0) {
      char name[21] = {};
      bool isNull = false;
      t.GetField(false, 1, rec.data(), reinterpret_cast<Byte*>(name), isNull);
      names.push_back(name);
    }
    return names;
  }
};

TEST_F(SharedReadsTest, KeptBytesServeOnlyTheUnchangedFile) {
  const std::string path = dir.file("plain");
  std::string bytes(10000, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  testsupport::WriteFileBytes(path, bytes);
  WaitPastLastChange(path);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto set = TSharedReads::Attach(fd);
  ASSERT_NE(set, nullptr);
  std::vector<Byte> into(6000);
  ASSERT_EQ(set->Read(fd, 1, 1, 3000, 6000, into.data()), 6000);
  EXPECT_EQ(std::memcmp(into.data(), bytes.data() + 3000, 6000), 0);
  // Past the end: what there is.
  EXPECT_EQ(set->Read(fd, 1, 1, 9000, 6000, into.data()), 1000);
  EXPECT_EQ(std::memcmp(into.data(), bytes.data() + 9000, 1000), 0);

  // A later open of the same file finds the bytes: no read is needed (a
  // descriptor that reads nothing proves it).
  auto again = TSharedReads::Attach(fd);
  EXPECT_EQ(again, set);
  std::fill(into.begin(), into.end(), 0);
  ASSERT_EQ(again->Read(-1, 1, 1, 4100, 100, into.data()), 100);
  EXPECT_EQ(std::memcmp(into.data(), bytes.data() + 4100, 100), 0);
  // Other counters: another process committed, the bytes are read again.
  EXPECT_EQ(again->Read(-1, 2, 1, 4100, 100, into.data()), -1);
  EXPECT_EQ(again->Read(fd, 2, 1, 4100, 100, into.data()), 100);

  // Written meanwhile (its status change time moves): never the old set;
  // none while the change is in the current clock tick (a slow machine may
  // already be past it), a fresh one after.
  bytes[4100] = 'x';
  testsupport::WriteFileBytes(path, bytes);
  EXPECT_NE(TSharedReads::Attach(fd), set);
  WaitPastLastChange(path);
  auto fresh = TSharedReads::Attach(fd);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, set);
  ASSERT_EQ(fresh->Read(fd, 2, 1, 4100, 1, into.data()), 1);
  EXPECT_EQ(into[0], 'x');
  close(fd);
}

// The change counter is read from a mapping the set makes once it is read a
// second time: it follows writes made while the file stays open, and the
// mapping holds nothing of the open it was made for (its share markers go
// with the open's close).
TEST_F(SharedReadsTest, TheCounterFollowsWritesAndItsMappingHoldsNoMarkers) {
  const std::string path = dir.file("plain");
  std::string bytes(5000, 'a');
  bytes.replace(0, 4, std::string("\x01\x00\x00\x00", 4));
  testsupport::WriteFileBytes(path, bytes);
  WaitPastLastChange(path);
  os::File reader;
  ASSERT_TRUE(reader.Open(path, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE));
  auto set = TSharedReads::Attach(reader.Descriptor());
  ASSERT_NE(set, nullptr);
  Byte counter[4] = {};
  EXPECT_FALSE(set->ReadCounter(reader.Descriptor(), counter)) << "read once: the ordinary way";
  ASSERT_TRUE(set->ReadCounter(reader.Descriptor(), counter));
  EXPECT_EQ(counter[0], 1);
  for (Byte value : {Byte{2}, Byte{0x7F}}) {
    const int writer = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(pwrite(writer, &value, 1, 0), 1);
    close(writer);
    ASSERT_TRUE(set->ReadCounter(reader.Descriptor(), counter));
    EXPECT_EQ(counter[0], value);
  }
  reader.Close();
  os::File exclusive;
  EXPECT_TRUE(exclusive.Open(path, os::GENERIC_READ | os::GENERIC_WRITE, 0)) << "the mapping keeps the file open";
}

// A mapping holds its file open, so that sets no table holds keep only a
// few: making a new set lets the least recently used others go.
TEST_F(SharedReadsTest, OnlyAFewIdleSetsKeepTheirFilesMapped) {
  auto mappedFiles = [&] {
    std::vector<std::string> names;
    std::istringstream maps(testsupport::ReadFileBytes("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);)
      if (line.find(dir.path()) != std::string::npos) names.push_back(line.substr(line.rfind('/') + 1));
    return names;
  };
  auto mapOne = [&](int i) {
    const std::string path = dir.file("f" + std::to_string(i));
    testsupport::WriteFileBytes(path, std::string(100, static_cast<char>(i)));
    WaitPastLastChange(path);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto set = TSharedReads::Attach(fd);
    ASSERT_NE(set, nullptr);
    Byte counter[4] = {};
    set->ReadCounter(fd, counter);
    ASSERT_TRUE(set->ReadCounter(fd, counter));
    EXPECT_EQ(counter[0], i);
    close(fd);
  };
  // Eight idle ones stay mapped besides the newest.
  for (int i = 1; i <= 9; ++i) mapOne(i);
  EXPECT_EQ(mappedFiles().size(), 9u);
  mapOne(10);
  mapOne(11);
  std::vector<std::string> names = mappedFiles();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f10", "f11", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}));
}

// A writer that holds the table exclusively changes a record without a new
// change counter; a shared writer gives one. A reader that keeps its reads
// sees both changes at its next open.
TEST_F(SharedReadsTest, AReaderSeesChangesMadeWhileItWasClosed) {
  CreateGuests(Base());
  {
    auto t = OpenTable(Base());
    AppendGuests(*t, 3);
  }
  for (bool exclusive : {true, false}) {
    WaitPastLastChange(Base() + ".DAT");
    const SmallInt before = SeatsOf(2);
    EXPECT_EQ(SeatsOf(2), before) << "read again from what was kept";
    {
      auto t = OpenTable(Base(), exclusive);
      GoTo(*t, 2);
      auto rec = Guest(*t, "guest 2", static_cast<SmallInt>(before + 10), "g2@x", 2);
      t->ModifyRecord(rec.data(), true, true);
    }
    // Past the tick of the change, so that only the change itself can tell.
    WaitPastLastChange(Base() + ".DAT");
    EXPECT_EQ(SeatsOf(2), before + 10) << (exclusive ? "exclusive writer" : "shared writer");
  }
}

// The same for index pages: a key changed while the reader was closed moves
// its record in the next walk.
TEST_F(SharedReadsTest, AnIndexWalkSeesKeysChangedWhileItWasClosed) {
  CreateGuests(Base());
  {
    auto t = OpenTable(Base());
    AppendGuests(*t, 3);  // groups 1, 2, 0
  }
  using Order = std::vector<std::string>;
  struct Case {
    bool exclusive;
    Integer guest;
    Integer group;
    Order after;
  };
  const Case cases[] = {{true, 3, 5, Order{"guest 1", "guest 2", "guest 3"}},
                        {false, 1, 9, Order{"guest 2", "guest 3", "guest 1"}}};
  for (const Case& c : cases) {
    WaitPastLastChange(Base() + ".IDX");
    WaitPastLastChange(Base() + ".DAT");
    const Order before = GroupOrder(*Reader());
    EXPECT_EQ(GroupOrder(*Reader()), before) << "walked again from what was kept";
    {
      auto t = OpenTable(Base(), c.exclusive);
      GoTo(*t, c.guest);
      const std::string n = std::to_string(c.guest);
      auto rec = Guest(*t, "guest " + n, static_cast<SmallInt>(c.guest), "g" + n + "@x", c.group);
      t->ModifyRecord(rec.data(), true, true);
    }
    WaitPastLastChange(Base() + ".IDX");
    EXPECT_EQ(GroupOrder(*Reader()), c.after) << (c.exclusive ? "exclusive writer" : "shared writer");
  }
}

// What an open reads from the start of the files (the header, the field
// definitions, the index header) is kept for the next open too: a change of
// any of them while the readers were closed is seen by the next one at once,
// before it reads a record.
TEST_F(SharedReadsTest, AnOpenSeesTheHeadersAndFieldsAsTheyAreNow) {
  struct Case {
    const char* writer;
    std::function<void(TDataFile&)> change;
    Integer records;
    size_t fields;
    std::vector<std::string> order;
  };
  auto append = [](TDataFile& t) { t.AppendRecord(Guest(t, "guest 9", 9, "g9@x", -1).data()); };
  auto addField = [](TDataFile& t) {
    std::vector<TFieldDefinition> fields = t.PhysicalFields();
    TFieldDefinition table;
    table.FieldNumber = static_cast<Word>(fields.size() + 1);
    table.Name = "Table";
    table.FieldType = etInt16;
    fields.push_back(table);
    std::vector<TKeyDefinition> keys;
    for (Byte k = 0; k <= t.GetKeyCount(); ++k) {
      TKeyDefinition key;
      t.GetKeyDefinition(k, key);
      key.RootPage = key.FreePageHead = 0;
      keys.push_back(key);
    }
    t.CloseFile();
    t.RestructureDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false, true);
  };
  const std::vector<std::string> three = {"guest 3", "guest 1", "guest 2"};
  const Case cases[] = {
      {"shared writer appends", append, 4, 4, {"guest 9", "guest 3", "guest 1", "guest 2"}},
      {"exclusive writer appends", append, 4, 4, {"guest 9", "guest 3", "guest 1", "guest 2"}},
      {"exclusive writer empties", [](TDataFile& t) { t.EmptyDataFile(); }, 0, 4, {}},
      {"restructure adds a field", addField, 3, 5, three},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    const std::string base = Base("Guests" + std::to_string(++n));
    CreateGuests(base);
    {
      auto t = OpenTable(base);
      AppendGuests(*t, 3);  // groups 1, 2, 0
    }
    WaitPastLastChange(base + ".IDX");
    WaitPastLastChange(base + ".DAT");
    // The first reader keeps the start under its read lock, the second opens
    // from it.
    EXPECT_EQ(GroupOrder(*Reader(base)), three);
    EXPECT_EQ(GroupOrder(*Reader(base)), three);
    {
      auto t = OpenTable(base, std::string(c.writer).find("shared") == std::string::npos);
      c.change(*t);
    }
    WaitPastLastChange(base + ".IDX");
    WaitPastLastChange(base + ".DAT");
    auto reader = Reader(base);
    EXPECT_EQ(reader->GetRecordCount(), c.records);
    EXPECT_EQ(reader->PhysicalFields().size(), c.fields);
    EXPECT_EQ(GroupOrder(*reader), c.order);
  }
}

// Readers open at once share the pages one of them decoded; a writer's
// change while they stay open is seen by each at its next walk (they look
// for changes at every step).
TEST_F(SharedReadsTest, ReadersOpenTogetherSeeAKeyChangedMeanwhile) {
  CreateGuests(Base());
  {
    auto t = OpenTable(Base());
    AppendGuests(*t, 3);  // groups 1, 2, 0
  }
  WaitPastLastChange(Base() + ".IDX");
  WaitPastLastChange(Base() + ".DAT");
  using Order = std::vector<std::string>;
  const Order before = {"guest 3", "guest 1", "guest 2"};
  auto first = Reader(Base(), true);
  EXPECT_EQ(GroupOrder(*first), before);
  auto second = Reader(Base(), true);
  EXPECT_EQ(GroupOrder(*second), before) << "walked from the pages the first decoded";
  {
    auto t = OpenTable(Base());
    GoTo(*t, 1);
    auto rec = Guest(*t, "guest 1", 1, "g1@x", 9);
    t->ModifyRecord(rec.data(), true, true);
  }
  const Order after = {"guest 3", "guest 2", "guest 1"};
  EXPECT_EQ(GroupOrder(*second), after);
  EXPECT_EQ(GroupOrder(*first), after);
  EXPECT_EQ(GroupOrder(*Reader()), after);
}

}  // namespace
}  // namespace tbltest
