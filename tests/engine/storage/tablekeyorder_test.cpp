// The order a table's index gives its text keys: plain bytes for a table
// without a language, the table locale's string sort for one with a language.
#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

using Bytes = std::vector<Byte>;

class TableKeyOrderTest : public EngineTest {
 protected:
  std::string Base() { return dir.file("Guests"); }
  testsupport::TempDir dir;
};

// The primary key of the guest table: the name's has-value byte and its 21
// stored bytes.
Bytes NameKey(const std::string& text) {
  Bytes key(22, 0);
  key[0] = 1;
  std::memcpy(&key[1], text.data(), text.size());
  return key;
}

TEST_F(TableKeyOrderTest, TextKeysOfATableWithALanguageCompareInStringSort) {
  struct Case {
    const char* a;
    const char* b;
    Word language;
    int expected;
  } cases[] = {
      // String sort: punctuation counts and ranks before letters and digits.
      {"co-op", "coo", 0x0409, -1},
      {"co-op", "coop", 0x0409, -1},
      {"o'neil", "oneil", 0x0409, -1},
      {"-", "9", 0x0409, -1},
      {"9", "a", 0x0409, -1},
      // Letter case decides after the letters, lower case first.
      {"smith", "SMITH", 0x0409, -1},
      {"SMITH", "smithe", 0x0409, -1},
      {"r\xE9sum\xE9", "resumes", 0x0409, -1},
      {"same", "same", 0x0409, 0},
      // Without a language the bytes decide.
      {"co-op", "coo", 0, -1},
      {"smith", "SMITH", 0, 1},
      {"r\xE9sum\xE9", "resumes", 0, 1},
  };
  for (Word language : {Word{0x0409}, Word{0}}) {
    WriteTable(Base(), GuestTable(0));
    PatchBytes(Base() + ".DAT", 103, U16(language));
    TDataFile t;
    t.SetFileName(Base());
    t.OpenFile();
    TIndexFile& index = t.IndexFile();
    index.SetKeyIndex(0);
    for (const Case& c : cases) {
      if (c.language != language) continue;
      SCOPED_TRACE(std::string(c.a) + " / " + c.b + " in language " + std::to_string(language));
      Bytes a = NameKey(c.a), b = NameKey(c.b);
      EXPECT_EQ(index.CompareKeys(a.data(), b.data(), 22, false, nullptr), c.expected);
      EXPECT_EQ(index.CompareKeys(b.data(), a.data(), 22, false, nullptr), -c.expected);
      EXPECT_EQ(index.CompareKeys(a.data(), b.data(), 22, true, nullptr), -c.expected) << "descending";
    }
    t.CloseFile();
  }
}

}  // namespace
}  // namespace tbltest
