// The dBase reader over tables written byte by byte here: what it lists and
// reads, what it refuses, and (where python3-dbfread is installed) the same
// values as that reader. Also a seeded share of the fuzz run of bench/.
#include <gtest/gtest.h>

#include <random>

#include "planner/fileutils/dbfread.h"
#include "tests/planner/fileutils/dbf_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using dbffixture::DbfField;
using dbffixture::MakeDbf;
using planner::EDbfError;
using planner::TDbfReader;

// Every live record's character values, trimmed, "|" between values and ";"
// after each record; a deleted record shows as "*;".
std::string ReadAll(const TDbfReader& r) {
  std::string out;
  for (int rec = 0; rec < r.RecordCount(); ++rec) {
    if (r.Deleted(rec)) {
      out += "*;";
      continue;
    }
    for (int f = 0; f < static_cast<int>(r.CharFields().size()); ++f) {
      std::string v;
      r.ReadField(rec, f, v);
      out += (f ? "|" : "") + std::string(v.substr(0, v.find_last_not_of(' ') + 1));
    }
    out += ";";
  }
  return out;
}

const std::vector<DbfField> kGuestFields = {{"LAST", 'C', 12}, {"AGE", 'N', 3}, {"FIRST", 'C', 8}};

TEST(DbfRead, ListsCharacterFieldsAndReadsLiveRecords) {
  struct Case {
    const char* what;
    unsigned char version;
    std::vector<std::vector<std::string>> records;  // "*" first marks a deleted record
    int vfp_backlink;
    std::string want;
  };
  const Case cases[] = {
      {"dBase III", 0x03, {{"Smith", "42", "Bob"}, {"*", "Gone", "1", "X"}, {"O'Brien", "7", "Ann"}}, 0,
       "Smith|Bob;*;O'Brien|Ann;"},
      {"dBase III with memo", 0x83, {{"Lee", "1", "Al"}}, 0, "Lee|Al;"},
      {"an empty table", 0x03, {}, 0, ""},
      {"Visual FoxPro", 0x30, {{"Zamora", "30", "Jos\xE9"}}, 263, "Zamora|Jos\xE9;"},
      {"FoxPro 2", 0xF5, {{"Ng", "5", "Kim"}}, 0, "Ng|Kim;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = TDbfReader::FromBytes(MakeDbf(c.version, kGuestFields, c.records, c.vfp_backlink));
    ASSERT_EQ(r->CharFields().size(), 2u);
    EXPECT_EQ(r->CharFields()[0].name, "LAST");
    EXPECT_EQ(r->CharFields()[0].offset, 1);
    EXPECT_EQ(r->CharFields()[1].name, "FIRST");
    EXPECT_EQ(r->CharFields()[1].offset, 16);  // after the numeric field it skips
    EXPECT_EQ(r->RecordCount(), static_cast<int>(c.records.size()));
    EXPECT_EQ(ReadAll(*r), c.want);
  }
}

// Headers that lie are refused with a reason, or read as far as they hold.
TEST(DbfRead, RefusesOrBoundsDamagedFiles) {
  const std::string good = MakeDbf(0x03, kGuestFields, {{"Smith", "42", "Bob"}, {"Jones", "1", "Al"}});
  auto patch = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Refused {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Refused refused[] = {
      {"empty file", "", "too short"},
      {"half a header", good.substr(0, 20), "too short"},
      {"dBase 7", patch(0, "\x04"), "dBase 7"},
      {"dBase 7 with memo", patch(0, "\x8C"), "dBase 7"},
      {"text", "\"Smith\",\"Bob\"\r\n\"Jones\",\"Al\"\r\n and more text to fill a header", "not a dBase"},
      {"header length below one descriptor", patch(8, std::string("\x10\x00", 2)), "damaged"},
      {"zero record length", patch(10, std::string("\x00\x00", 2)), "damaged"},
      {"header longer than the file", patch(8, std::string("\xFF\x7F", 2)), "shorter than its own header"},
      {"field past the record", patch(10, std::string("\x08\x00", 2)), "runs past the end of the record"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    try {
      TDbfReader::FromBytes(c.bytes);
      ADD_FAILURE() << "read";
    } catch (const EDbfError& e) {
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
    }
  }
  // A file cut inside its second record, or claiming far more records than
  // it holds, gives the whole records there are.
  auto cut = TDbfReader::FromBytes(good.substr(0, good.size() - 10));
  EXPECT_EQ(cut->DeclaredRecordCount(), 2);
  EXPECT_EQ(ReadAll(*cut), "Smith|Bob;");
  auto lying = TDbfReader::FromBytes(patch(4, std::string("\xFF\xFF\xFF\x7F", 4)));
  EXPECT_EQ(ReadAll(*lying), "Smith|Bob;Jones|Al;");
  std::string v;
  EXPECT_THROW(lying->ReadField(2, 0, v), EDbfError);
  EXPECT_THROW(lying->ReadField(0, 2, v), EDbfError);
}

// python3-dbfread, a maintained reader, reads the same character values.
TEST(DbfRead, AgreesWithPythonDbfread) {
  // The system's interpreter holds the distribution's package when another
  // python3 comes first on the path.
  std::string python;
  for (const char* p : {"python3", "/usr/bin/python3"})
    if (python.empty() && testsupport::Shell(std::string(p) + " -c 'import dbfread; print(1)' 2>/dev/null") == "1\n")
      python = p;
  if (python.empty()) GTEST_SKIP() << "python3-dbfread is not installed";
  testsupport::TempDir dir;
  const std::vector<std::vector<std::string>> records = {
      {"Smith", "42", "Bob"}, {"*", "Gone", "1", "X"}, {"M\xFCller", "7", "\xC9lise"}, {"", "", ""}};
  for (unsigned char version : {0x03, 0x30}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::string bytes = MakeDbf(version, kGuestFields, records, version == 0x30 ? 263 : 0);
    testsupport::WriteFileBytes(dir.file("t.dbf"), bytes);
    std::string theirs = testsupport::Shell(
        python + " -c \"import dbfread,sys; t=dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict');"
        "sys.stdout.buffer.write(''.join(r['LAST'] + '|' + r['FIRST'] + ';' for r in t).encode('cp1252'))\" '" +
        dir.file("t.dbf") + "'");
    std::string ours = ReadAll(*TDbfReader::FromBytes(bytes));
    std::string live;
    for (std::size_t at = 0; at < ours.size();) {
      std::size_t end = ours.find(';', at) + 1;
      if (ours.compare(at, 2, "*;") != 0) live += ours.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(live, theirs);
  }
}

// A share of the seeded fuzz run: mutated tables never crash the reader and
// every value it gives lies inside the file.
TEST(DbfRead, SurvivesMutatedTables) {
  std::mt19937 rng(20261213);
  const std::string base = MakeDbf(0x03, kGuestFields, {{"Smith", "42", "Bob"}, {"*", "Gone", "1", "X"}});
  for (int i = 0; i < 2000; ++i) {
    std::string bytes = dbffixture::Mutate(base, rng);
    try {
      auto r = TDbfReader::FromBytes(bytes);
      for (int rec = 0; rec < r->RecordCount(); ++rec)
        for (int f = 0; f < static_cast<int>(r->CharFields().size()); ++f) {
          std::string v;
          if (r->ReadField(rec, f, v)) ASSERT_LE(v.size(), bytes.size());
        }
    } catch (const EDbfError&) {
    }
  }
}

}  // namespace
