// Text filters: the engine's filter buffer byte for byte, and the records a
// filter leaves on a table compared with the same condition in plain SQL.
#include "controls/base/vcpdefilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "gui/dialogs.h"
#include "platform/rtl/exceptions.h"
#include "tests/controls/pde/pdefixture.h"

namespace {

using pdetest::SqlColumn;
using pdetest::Walk;

std::string Hex(const void* buffer) {
  const auto* b = static_cast<const unsigned char*>(buffer);
  unsigned size = b[2] | (b[3] << 8);
  std::string s;
  char two[4];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", b[i]);
    s += (i ? " " : "") + std::string(two);
  }
  return s;
}

// The tree of a buffer as an expression, read back from the bytes.
std::string Describe(const unsigned char* b, unsigned node) {
  auto u16 = [b](unsigned at) { return static_cast<unsigned>(b[at] | (b[at + 1] << 8)); };
  unsigned pool = u16(8), at = 10 + node, cls = u16(at), op = u16(at + 4);
  if (cls == 2) {
    static const std::map<unsigned, std::string> names = {{3, "="},  {4, "<>"},  {5, ">"},  {6, "<"},
                                                          {7, ">="}, {8, "<="},  {10, "AND"}, {11, "OR"},
                                                          {16, "+"}, {17, "-"},  {18, "*"}, {19, "/"}};
    return "(" + names.at(op) + " " + Describe(b, u16(at + 8)) + " " + Describe(b, u16(at + 10)) + ")";
  }
  if (cls == 4) return "#" + std::to_string(u16(at + 8)) + ":" + reinterpret_cast<const char*>(b + pool + u16(at + 10));
  const unsigned char* v = b + pool + u16(at + 12);
  std::int32_t i32;
  std::int16_t i16;
  double d;
  switch (u16(at + 8)) {
    case 1:
      return "'" + std::string(reinterpret_cast<const char*>(v)) + "'";
    case 6:
    case 2:
    case 10:
      std::memcpy(&i32, v, 4);
      return std::to_string(i32);
    case 5:
    case 4:
      std::memcpy(&i16, v, 2);
      return std::to_string(i16);
    case 7:
    case 11: {
      std::memcpy(&d, v, 8);
      char out[40];
      std::snprintf(out, sizeof out, "%.17g", d);
      return out;
    }
    default:
      return "type" + std::to_string(u16(at + 8));
  }
}

class FilterTest : public pdetest::GuestDb {
 protected:
  void SetUp() override {
    GuestDb::SetUp();
    table.SetDatabaseName(path);
    table.SetTableName("guests");
    table.Open();
    vcSetFilterTable(&table);
  }
  TTable table;
};

TEST_F(FilterTest, BuffersByteForByte) {
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"last = \"Smith\"",
       "01 00 3f 00 03 00 0a 00 34 00 "
       "02 00 00 00 03 00 00 00 1c 00 0e 00 00 00 "
       "05 00 00 00 0e 00 00 00 01 00 06 00 05 00 "
       "04 00 00 00 0d 00 00 00 01 00 00 00 00 00 "
       "6c 61 73 74 00 53 6d 69 74 68 00"},
      // AND and OR share one precedence and group from the left.
      {"grp > 1 OR id < 3 AND vip = true",
       "01 00 b9 00 0b 00 0a 00 a4 00 "
       "02 00 00 00 0a 00 00 00 38 00 0e 00 00 00 "
       "02 00 00 00 03 00 00 00 2a 00 1c 00 00 00 "
       "05 00 00 00 0e 00 00 00 04 00 02 00 13 00 "
       "04 00 00 00 0d 00 00 00 03 00 0f 00 00 00 "
       "02 00 00 00 0b 00 00 00 70 00 46 00 00 00 "
       "02 00 00 00 06 00 00 00 62 00 54 00 00 00 "
       "05 00 00 00 0e 00 00 00 06 00 04 00 0b 00 "
       "04 00 00 00 0d 00 00 00 02 00 08 00 00 00 "
       "02 00 00 00 05 00 00 00 8c 00 7e 00 00 00 "
       "05 00 00 00 0e 00 00 00 06 00 04 00 04 00 "
       "04 00 00 00 0d 00 00 00 01 00 00 00 00 00 "
       "67 72 70 00 01 00 00 00 69 64 00 03 00 00 00 76 69 70 00 ff ff"},
      // A lone name is one field node.
      {"vip", "01 00 1c 00 01 00 0a 00 18 00 04 00 00 00 0d 00 00 00 01 00 00 00 00 00 76 69 70 00"},
  };
  for (const Case& c : cases) {
    void* buffer = ParseFilterText(c.text);
    ASSERT_NE(buffer, nullptr) << c.text;
    EXPECT_EQ(Hex(buffer), c.hex) << c.text;
    FreeFilterBuffer();
  }
}

TEST_F(FilterTest, ConstantsAreTypedByTheFieldTheyAreComparedWith) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"born = \"5/1/1990\"", "(= #1:born 726588)"},  // day number, 0001-01-01 = 1
      {"seen = \"6/1/2024 10:30:00\"", "(= #1:seen 63852921000000)"},
      {"at = \"10:30:00\"", "(= #1:at 37800000)"},
      {"qty = 65537", "(= #1:qty 1)"},  // 16 bits kept
      {"gift > -1.5", "(> #1:gift -1.5)"},
      {"vip = yes", "(= #1:vip 0)"},
      {"vip = \"T\"", "(= #1:vip -1)"},
      {"last = Van Dyke  ", "(= #1:last 'Van Dyke')"},
      {"LAST = first", "(= #1:LAST 'first')"},  // a name on the right is a constant
      // Only the left operand of an operator is looked up as a field.
      {"(qty)*(2) > 3", "(> (* #1:qty 2) #2:3)"},
      {"(grp = 1 OR grp = 2) AND vip", "(AND (OR (= #1:grp 1) (= #2:grp 2)) #3:vip)"},
      {"grp = 1 or grp = 2 and qty > 0", "(and (or (= #1:grp 1) (= #2:grp 2)) (> #3:qty 0))"},
  };
  for (const Case& c : cases) {
    void* buffer = ParseFilterText(c.text);
    ASSERT_NE(buffer, nullptr) << c.text;
    std::string tree = Describe(static_cast<unsigned char*>(buffer), 0);
    // The operator names of the reader are upper case; compare them so.
    std::string want = c.tree;
    for (const char* w : {"and", "or"}) {
      size_t at;
      while ((at = want.find(std::string("(") + w + " ")) != std::string::npos)
        want.replace(at + 1, std::strlen(w), std::string(w) == "and" ? "AND" : "OR");
    }
    EXPECT_EQ(tree, want) << c.text;
    FreeFilterBuffer();
  }
  // BCD: precision 32, places from the field's size, digits packed.
  void* buffer = ParseFilterText("price = -1.25");
  ASSERT_NE(buffer, nullptr);
  const auto* b = static_cast<unsigned char*>(buffer);
  EXPECT_EQ(b[24 + 8], 8);
  EXPECT_EQ(b[24 + 10], 34);
  const unsigned char* v = b + 52 + b[24 + 12];
  EXPECT_EQ(v[0], 32);
  EXPECT_EQ(v[1], 0x84);  // negative, 4 places
  EXPECT_EQ(v[15], 0x01);
  EXPECT_EQ(v[16], 0x25);
  EXPECT_EQ(v[17], 0x00);
  FreeFilterBuffer();
}

TEST_F(FilterTest, TextsThatDoNotParseGiveNoBuffer) {
  struct Case {
    const char* text;
    const char* warning;  // "" for a silent failure
  } cases[] = {
      {"nosuch = 1", "nosuch\rField not found in Table. "},
      {"12 = grp", "12\rField not found in Table. "},
      {"(last = \"x\"", ""},
      {"last =", ""},
      {"last = \"Smith", ""},
      {"", ""},
      // Left-over text would filter on something else than written.
      {"born = 5/1/1990", ""},
      {"last = \"Smith\" extra", ""},
      {"last = Smith AND grp = 1", ""},
      {"grp => 1", ""},
  };
  for (const Case& c : cases) {
    TScriptedDialogs script;
    if (*c.warning != 0) script.Answer(mrOk);
    EXPECT_EQ(ParseFilterText(c.text), nullptr) << c.text;
    if (*c.warning != 0) {
      ASSERT_EQ(script.Messages().size(), 1u) << c.text;
      EXPECT_EQ(script.Messages()[0].text, c.warning);
      EXPECT_EQ(script.Messages()[0].type, mtWarning);
    } else {
      EXPECT_TRUE(script.Messages().empty()) << c.text;
    }
  }
  // Literals beyond the pool are refused, not written past the buffer.
  std::string big(250, 'x'), text;
  for (int i = 0; i < 4; ++i) text += std::string(i ? " OR " : "") + "last = \"" + big + "\"";
  EXPECT_EQ(ParseFilterText(text), nullptr);
  EXPECT_NE(ParseFilterText("last = \"" + big + "\" OR last = \"" + big + "\""), nullptr);
  // A constant its field cannot take raises the conversion error.
  EXPECT_THROW(ParseFilterText("grp = abc"), EConvertError);
  EXPECT_THROW(ParseFilterText("born = \"31/31/2000\""), EConvertError);
}

TEST_F(FilterTest, InstalledFiltersLeaveTheRecordsOfTheSameSqlWhere) {
  struct Case {
    const char* filter;
    const char* where;
  } cases[] = {
      {"last = \"Smith\"", "last = 'Smith'"},
      {"last <> \"Smith\"", "last <> 'Smith'"},
      {"last = Van Dyke", "last = 'Van Dyke'"},
      {"last = \"O'Hara\"", "last = 'O''Hara'"},
      {"first > \"C\" AND first < \"F\"", "first > 'C' AND first < 'F'"},
      {"grp = 1 OR grp = 3", "grp = 1 OR grp = 3"},
      {"grp = 1 OR grp = 2 AND vip = true", "(grp = 1 OR grp = 2) AND vip = 1"},
      {"(grp = 2 OR grp = 3) AND (qty > 1 OR vip = false)", "(grp = 2 OR grp = 3) AND (qty > 1 OR vip = 0)"},
      {"born >= \"1/1/1990\"", "born >= '1990-01-01'"},
      {"born = \"5/1/1990\"", "born = '1990-05-01'"},
      {"gift > 7.25", "gift > 7.25"},
      {"gift > -1.5", "gift > -1.5"},
      {"qty < 0", "qty < 0"},
      {"price >= 2.5", "price >= 2.5"},
      {"seen = \"6/1/2024 10:30:00\"", "seen = '2024-06-01 10:30:00'"},
      {"at < \"09:30:00\"", "at < '09:30:00'"},
  };
  hPdeFilter filter = nullptr;
  for (const Case& c : cases) {
    ASSERT_TRUE(vcSetFilter(c.filter, &table, filter, false)) << c.filter;
    EXPECT_NE(filter, nullptr);
    EXPECT_EQ(Walk(table, "id"), SqlColumn(path, std::string("SELECT id FROM guests WHERE ") + c.where + " ORDER BY id"))
        << c.filter;
    EXPECT_EQ(table.FilterCount(), 1) << "the previous filter is replaced";
  }
  // An empty text takes the filter off.
  ASSERT_TRUE(vcSetFilter("", &table, filter, false));
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(table.RecordCount(), 7);
}

TEST_F(FilterTest, InstallersStackReplaceAndDropFilters) {
  hPdeFilter filter = nullptr;
  // A closed table without force only forgets the handle.
  table.Close();
  filter = reinterpret_cast<hPdeFilter>(1);
  EXPECT_TRUE(vcSetFilter("grp = 1", &table, filter, false));
  EXPECT_EQ(filter, nullptr);
  table.Open();

  ASSERT_TRUE(vcSetFilter("grp = 1", &table, filter, false));
  hPdeFilter first = filter;
  ASSERT_TRUE(vcAddFilter("vip = true", &table, filter));
  EXPECT_NE(filter, first);
  EXPECT_EQ(Walk(table, "id"), SqlColumn(path, "SELECT id FROM guests WHERE grp = 1 AND vip ORDER BY id"));
  // A text that does not parse leaves the added filter's handle alone.
  hPdeFilter added = filter;
  EXPECT_FALSE(vcAddFilter("grp = (", &table, filter));
  EXPECT_EQ(filter, added);
  vcRemoveFilter(&table, filter);
  EXPECT_EQ(filter, nullptr);
  table.Refresh();
  EXPECT_EQ(table.RecordCount(), 3);  // the first one still stands

  // A new text that does not parse takes the old filter off as well: the
  // caller has no handle left to do it with.
  filter = first;
  EXPECT_FALSE(vcSetFilter("grp = (", &table, filter, false));
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(table.FilterCount(), 0);
  EXPECT_EQ(table.RecordCount(), 7);

  // Record callbacks: installed with the dataset as client data, replaced,
  // and taken off by an empty one, the table brought up to date each time.
  int calls = 0;
  TTable* seen = nullptr;
  ASSERT_TRUE(vcSetFilterFunction(
      [&](std::intptr_t client, TRecordBuffer, std::int64_t) {
        ++calls;
        seen = reinterpret_cast<TTable*>(client);
        return table.FieldByName("grp")->AsInteger() == 2;
      },
      &table, filter));
  EXPECT_EQ(seen, &table);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Walk(table, "first"), (std::vector<std::string>{"Bob", "Eve"}));
  ASSERT_TRUE(vcSetFilterFunction({}, &table, filter));
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(table.RecordCount(), 7);
  table.Close();
  EXPECT_FALSE(vcSetFilterFunction([](std::intptr_t, TRecordBuffer, std::int64_t) { return true; }, &table, filter));
}

}  // namespace
