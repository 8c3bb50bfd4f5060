// The filter dialog component and its per-record evaluation: the value
// syntax, criteria of every kind applied to a generated table and compared
// with a plain evaluation of the same criteria, and the component's guards.
#include "controls/dialogs/vcfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <random>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/dialogs/vcfiltereval.h"
#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/stringlist.h"
#include "tests/controls/base/library_tables.h"

namespace {

using ctltest::LibraryTables;

// The operator word met first decides how the value is split, and the other word then stays inside
// a token: "a or b and c" gives a and "b and c". Quotes hide a word from the search, and a word
// with nothing before it, as in "or x", is plain text.
TEST(FilterValueSyntax, SplitsValuesAtTheFirstKindOfOperatorWord) {
  struct Row {
    const char* value;
    const char* or_word;
    bool is_or, is_and;
    std::vector<std::string> tokens;
  };
  const std::vector<Row> rows = {
      {"smith or jones", "or", true, false, {"smith", "jones"}},
      {"a  b AND c", "or", false, true, {"a b", "c"}},
      {"\"x or y\" or z", "or", true, false, {"x or y", "z"}},
      {"a or b and c", "or", true, false, {"a", "b and c"}},
      {"a and b or c", "or", false, true, {"a", "b or c"}},
      {"or x", "or", false, false, {"or x"}},
      {"null", "or", false, false, {"null"}},
      {"ann|bob | cy", "|", true, false, {"ann", "bob", "cy"}},
  };
  for (const Row& r : rows) {
    TvcFieldOperators ops;
    ops.SetOrChar(r.or_word);
    bool is_or = false, is_and = false;
    std::string op;
    vcGetFilterOperator(r.value, &ops, is_or, op, is_and);
    EXPECT_EQ(is_or, r.is_or) << r.value;
    EXPECT_EQ(is_and, r.is_and) << r.value;
    std::vector<std::string> tokens;
    // The position starts at 1, moves on with each token and becomes -1 after the last. A value
    // without an operator gives itself as its one token.
    int pos = 1;
    while (pos != -1) tokens.push_back(vcGetFilterToken(r.value, op, pos));
    EXPECT_EQ(tokens, r.tokens) << r.value;
  }
  // Padding fills up to the field's size, here five z's after Smith. A text already longer than
  // the size is left whole, and a pad character of 0 adds nothing.
  EXPECT_EQ(vcPadUpperRange(10, "Smith", 'z'), "Smithzzzzz");
  EXPECT_EQ(vcPadUpperRange(3, "Smith", 'z'), "Smith");
  EXPECT_EQ(vcPadUpperRange(10, "Smith", 0), "Smith");
}

// Mixed case and repeated parts make the match kinds differ: banana contains "na" twice but has to
// match at its end. A nullptr entry leaves the field null. The array sizes are repeated as the
// rng() % 8, 4, 4 and 3 in SetUp, so both must change together.
const char* kNames[] = {"Anna", "anders", "Bob", "banana", "Nana", "Bobby", "Hannah", nullptr};
const char* kCities[] = {"Paris", "Berlin", nullptr, "parma"};
const char* kNotes[] = {"a blue boat", "red", nullptr, "BLUE sky and sea"};
const char* kLetters[] = {"{\\rtf1\\ansi Dear {\\b Bob}\\par}", "{\\rtf1\\ansi Dear Anna\\par}", nullptr};

// One generated record, as the plain evaluation sees it.
struct Rec {
  Integer id;
  std::string name, city, notes, letter;  // "" for no value
  // Optional keeps a null quantity apart from 0, which the generator also produces.
  std::optional<int> qty;
  std::optional<double> price;
  TDateTime day;
};

std::string Up(std::string s) {
  // The characters pass as unsigned char because toupper is undefined for negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}
// Searching backwards from position 0 can only match at the start, so the rest of the text isn't
// scanned.
bool Starts(const std::string& t, const std::string& v) { return Up(t).rfind(Up(v), 0) == 0; }
bool Has(const std::string& t, const std::string& v) { return Up(t).find(Up(v)) != std::string::npos; }
bool Ends(const std::string& t, const std::string& v) {
  // The length is checked first, because the unsigned subtraction would wrap around for a text
  // shorter than the value.
  return t.size() >= v.size() && Up(t).compare(t.size() - v.size(), v.size(), Up(v)) == 0;
}

// Keeps the same 120 records twice, in the table and in recs. A test filters the table through the
// dialog and compares the ids from Visible with those that Expected picks from recs by a plain
// condition.
class FilterTable : public LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    table = CreateTable("people", {{"Name", ftString, 12}, {"City", ftString, 12}, {"Qty", ftInteger},
                                   {"Price", ftFloat}, {"Day", ftDate}, {"Notes", ftMemo}, {"Letter", ftMemo}});
    // Marks the memo as rich text, so that criteria on it are matched against its plain text
    // instead of its markup.
    vcGetControlType(table)->Add("Letter;RichEdit");
    table->Open();
    // With a fixed seed this generator gives the same sequence on every run, and so the same
    // records. Adding or removing an rng() call changes the values that follow it.
    std::mt19937 rng(104);
    for (Integer id = 1; id <= 120; ++id) {
      Rec r;
      r.id = id;
      // The ID is never assigned here, yet r.id relies on the table numbering its records from 1
      // in this order.
      table->Append();
      // The table and the plain record are filled in one expression, so they can't drift apart. On
      // a nullptr both are skipped: the field stays null and r.name stays empty.
      if (const char* n = kNames[rng() % 8]) table->FieldByName("Name")->SetAsString(r.name = n);
      if (const char* c = kCities[rng() % 4]) table->FieldByName("City")->SetAsString(r.city = c);
      // About one record in five gets no quantity; the others get 0 to 30.
      if (rng() % 5) table->FieldByName("Qty")->SetAsInteger(*(r.qty = static_cast<int>(rng() % 31)));
      // These prices are exact in binary, so comparing them with == is reliable.
      const double prices[] = {12.5, 3, 7.25};
      if (rng() % 4) table->FieldByName("Price")->SetAsFloat(*(r.price = prices[rng() % 3]));
      // The days run from 1 January to 1 March 2026, well beyond both ends of the ranges tested.
      r.day = EncodeDate(2026, 1, 1) + static_cast<double>(rng() % 60);
      table->FieldByName("Day")->SetAsDateTime(r.day);
      if (const char* t = kNotes[rng() % 4]) table->FieldByName("Notes")->SetAsString(r.notes = t);
      if (const char* l = kLetters[rng() % 3]) {
        table->FieldByName("Letter")->SetAsString(l);
        // The record keeps the plain text, since that is what the criteria are compared with.
        r.letter = RichEditTextToPlainText(l);
      }
      table->Post();
      recs.push_back(r);
    }
    MakeForm(table);
    dialog = std::make_unique<TvcFilterDialog>(nullptr);
    dialog->SetDataSource(source);
  }
  void TearDown() override {
    // The dialog is attached to the data source, so it goes before the base fixture takes down its
    // tables and form.
    dialog.reset();
    LibraryTables::TearDown();
  }
  // Returns the new criterion by reference, so a case can change one more property in the same
  // statement, such as CaseSensitive or NonMatching.
  TvcFieldInfo& Add(const char* field, TvcFilterMatchType match, const char* value, const char* lo = "",
                    const char* hi = "") {
    TvcFieldInfo* f = dialog->AddFieldInfo();
    f->FieldName = field;
    f->DisplayLabel = field;
    f->MatchType = match;
    f->FilterValue = value;
    f->MinValue = lo;
    f->MaxValue = hi;
    return *f;
  }
  // Walks the table through its filter and leaves it at the end. The ids come in table order,
  // which has to be the order of recs for the comparison to hold.
  std::vector<Integer> Visible() {
    std::vector<Integer> ids;
    for (table->First(); !table->Eof(); table->Next()) ids.push_back(table->FieldByName("ID")->AsInteger());
    return ids;
  }
  std::vector<Integer> Expected(const std::function<bool(const Rec&)>& keep) const {
    std::vector<Integer> ids;
    for (const Rec& r : recs)
      if (keep(r)) ids.push_back(r.id);
    return ids;
  }

  TvcVDBTable* table = nullptr;
  std::vector<Rec> recs;
  std::unique_ptr<TvcFilterDialog> dialog;
};

TEST_F(FilterTable, CriteriaOfEveryKindKeepTheRecordsAPlainEvaluationKeeps) {
  const TDateTime jan10 = EncodeDate(2026, 1, 10), jan20 = EncodeDate(2026, 1, 20);
  const std::string d10 = DateToStr(jan10), d20 = DateToStr(jan20);
  struct Case {
    const char* what;
    // Runs inside the loop, after the previous filter is cleared, so a case only describes its
    // criteria here. The lambdas capture the dates by reference, and those outlive the table of
    // cases.
    std::function<void()> criteria;
    std::function<bool(const Rec&)> keep;
  };
  // Numbers are compared by value, so "007" finds 7. An upper string bound is padded to the
  // field's 12 characters: "bo" becomes BO and ten Z's, which lets in Bob and Bobby. Null names
  // pass that case too, as an empty text sorts below the bound, while a null quantity fails a
  // numeric range.
  const std::vector<Case> cases = {
      {"start, no case", [&] { Add("Name", fdMatchStart, "an"); }, [](const Rec& r) { return Starts(r.name, "an"); }},
      {"start with case",
       [&] { Add("Name", fdMatchStart, "An").CaseSensitive = true; },
       [](const Rec& r) { return r.name.rfind("An", 0) == 0; }},
      {"anywhere, two words joined by and",
       [&] { Add("Name", fdMatchAny, "an and na"); },
       [](const Rec& r) { return Has(r.name, "an") && Has(r.name, "na"); }},
      {"exact, or",
       [&] { Add("Name", fdMatchExact, "anna or BOB"); },
       [](const Rec& r) { return Up(r.name) == "ANNA" || Up(r.name) == "BOB"; }},
      {"end: the last occurrence counts",
       [&] { Add("Name", fdMatchEnd, "na"); },
       [](const Rec& r) { return Ends(r.name, "na"); }},
      {"null alone", [&] { Add("City", fdMatchStart, "null"); }, [](const Rec& r) { return r.city.empty(); }},
      {"a value or null",
       [&] { Add("City", fdMatchStart, "par or NULL"); },
       [](const Rec& r) { return r.city.empty() || Starts(r.city, "par"); }},
      {"non-matching",
       [&] { Add("Name", fdMatchStart, "b").NonMatching = true; },
       [](const Rec& r) { return !Starts(r.name, "b"); }},
      {"integer exact by value", [&] { Add("Qty", fdMatchExact, "007"); }, [](const Rec& r) { return r.qty == 7; }},
      {"integer exact: no value is no number",
       [&] { Add("Qty", fdMatchExact, "abc"); },
       [](const Rec&) { return false; }},
      {"integer range bound: no value is no number",
       [&] { Add("Qty", fdMatchRange, "", "x", ""); },
       [](const Rec&) { return false; }},
      {"integer range",
       [&] { Add("Qty", fdMatchRange, "", "10", "20"); },
       [](const Rec& r) { return r.qty && *r.qty >= 10 && *r.qty <= 20; }},
      {"integer range, maximum only",
       [&] { Add("Qty", fdMatchRange, "", "", "5"); },
       [](const Rec& r) { return r.qty && *r.qty <= 5; }},
      {"range ignores non-matching",
       [&] { Add("Qty", fdMatchRange, "", "25").NonMatching = true; },
       [](const Rec& r) { return r.qty && *r.qty >= 25; }},
      {"float exact", [&] { Add("Price", fdMatchExact, "12.50"); }, [](const Rec& r) { return r.price == 12.5; }},
      {"float range",
       [&] { Add("Price", fdMatchRange, "", "3", "7.25"); },
       [](const Rec& r) { return r.price && *r.price >= 3 && *r.price <= 7.25; }},
      {"date range",
       [&] { Add("Day", fdMatchRange, "", d10.c_str(), d20.c_str()); },
       [&](const Rec& r) { return r.day >= jan10 && r.day <= jan20; }},
      {"date exact", [&] { Add("Day", fdMatchExact, d10.c_str()); }, [&](const Rec& r) { return r.day == jan10; }},
      {"string range, maximum only, padded",
       [&] { Add("Name", fdMatchRange, "", "", "bo"); },
       [](const Rec& r) { return Up(r.name) <= "BOZZZZZZZZZZ"; }},
      {"string range",
       [&] { Add("Name", fdMatchRange, "", "b", "h"); },
       [](const Rec& r) { return Up(r.name) >= "B" && Up(r.name) <= "HZZZZZZZZZZZ"; }},
      {"memo anywhere", [&] { Add("Notes", fdMatchAny, "blue"); }, [](const Rec& r) { return Has(r.notes, "blue"); }},
      {"memo null", [&] { Add("Notes", fdMatchAny, "null"); }, [](const Rec& r) { return r.notes.empty(); }},
      {"rich text by its plain text",
       [&] { Add("Letter", fdMatchStart, "\"dear bob\""); },
       [](const Rec& r) { return Starts(r.letter, "dear bob"); }},
      {"criteria of two fields are all met",
       [&] {
         Add("Name", fdMatchStart, "b");
         // The plain condition has no test for the lower bound of 0, because no generated quantity
         // is negative; it does need the one for null.
         Add("Qty", fdMatchRange, "", "0", "15");
       },
       [](const Rec& r) { return Starts(r.name, "b") && r.qty && *r.qty <= 15; }},
      {"a criterion found by its label",
       [&] { Add("", fdMatchStart, "ber").DisplayLabel = "City"; },
       [](const Rec& r) { return Starts(r.city, "ber"); }},
  };
  for (const Case& c : cases) {
    // Criteria add up, so without this a case would be narrowed by the ones before it.
    dialog->ClearFilter();
    c.criteria();
    dialog->ApplyFilter();
    EXPECT_TRUE(table->Filtered()) << c.what;
    // Worked out from recs alone, so the filter under test has no part in the expected result.
    const std::vector<Integer> expected = Expected(c.keep);
    EXPECT_EQ(Visible(), expected) << c.what;
    // An empty expected list would let a filter that hides everything pass. It is accepted only
    // where the case's name contains "no value", so that wording matters when cases are added or
    // renamed.
    EXPECT_FALSE(expected.empty() && std::string(c.what).find("no value") == std::string::npos)
        << c.what << ": the generated table should hold some matching records";
  }
  // No criteria: every record shows again, the table still filtered.
  dialog->ClearFilter();
  dialog->ApplyFilter();
  EXPECT_FALSE(table->OnFilterRecord());
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(Visible().size(), recs.size());
}

TEST_F(FilterTable, MemosAreSearchedOnlyUpToTheFilterMemoSize) {
  // The size is a library-wide setting, so the old value is kept and put back at the end.
  const Integer saved = vcIntl()->FilterMemoSize();
  vcIntl()->SetFilterMemoSize(8);
  Add("Notes", fdMatchAny, "sky");  // "BLUE sky and sea": "sky" starts at the 6th character, ends at the 8th
  dialog->ApplyFilter();
  EXPECT_EQ(Visible(), Expected([](const Rec& r) { return Has(r.notes, "sky"); }));
  // Changes the criterion in place and applies it again. "sea" starts at the 14th character, past
  // the 8 that are read, so no record is left.
  dialog->FieldInfo()[0]->FilterValue = "sea";
  dialog->ApplyFilter();
  EXPECT_TRUE(Visible().empty());
  // The checks above are EXPECTs, which go on after a failure, so this line is reached even then.
  vcIntl()->SetFilterMemoSize(saved);
}

TEST_F(FilterTable, GuardsOfTheComponent) {
  TScriptedDialogs script;
  // Operator words: equal ones warn, the value stays; Execute warns again and goes on.
  script.Answer(mrOk).Answer(mrOk);
  // Operator words are compared without regard to case, so AND clashes with the other word. The
  // second assignment shows that blanks around a word are cut before it is stored.
  dialog->FieldOperators()->SetOrChar("AND");
  EXPECT_EQ(dialog->FieldOperators()->OrChar(), "AND");
  dialog->FieldOperators()->SetOrChar(" and ");
  EXPECT_EQ(dialog->FieldOperators()->OrChar(), "and");
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].text, "Operators do not have a unique value.");
  script.Answer(mrOk);
  Add("Name", fdMatchStart, "bob");
  // Applying the filter checks the words again and shows a third message, but the criterion still
  // takes effect: a single word needs no operator.
  dialog->ApplyFilter();
  ASSERT_EQ(script.Messages().size(), 3u);
  EXPECT_EQ(script.Messages()[2].text, "And and Or Operators have the same value.");
  EXPECT_EQ(Visible(), Expected([](const Rec& r) { return Starts(r.name, "bob"); }));

  // Query rewriting needs SQL text: a table keeps filtering by record.
  script.Answer(mrOk);
  dialog->SetFilterMethod(fdByQueryModify);
  // The refused method is not stored; the property keeps the value it had.
  EXPECT_EQ(dialog->FilterMethod(), fdByFilter);
  EXPECT_EQ(script.Messages().back().text,
            "Invalid FilterMethod for Dataset. \rOnly fdByFilter is supported for this type of Dataset");

  dialog->SetDlgHeight(200);
  // Heights below 267 are raised to it, and larger ones are kept as given.
  EXPECT_EQ(dialog->DlgHeight(), 267);
  dialog->SetDlgHeight(300);
  EXPECT_EQ(dialog->DlgHeight(), 300);

  // Closing the dataset drops the criteria; Execute on it refuses.
  table->Close();
  EXPECT_TRUE(dialog->FieldInfo().empty());
  script.Answer(mrOk);
  // The refusal comes back as false after an error message, not as an exception.
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(script.Messages().back().text,
            "Dataset must be active to perform local filtering (FilterMethod=fdByFilter).");
  EXPECT_EQ(script.Messages().back().type, mtError);
  EXPECT_TRUE(script.Failures().empty());
}

// Destroying the dialog has to take its filter off the table, or records would stay hidden with no
// component left to show them.
TEST_F(FilterTable, ATableOutlivesItsFilterDialog) {
  Add("Name", fdMatchStart, "bob");
  dialog->ApplyFilter();
  // Makes sure the filter hides some records first; otherwise the full count at the end would
  // prove nothing.
  ASSERT_LT(Visible().size(), recs.size());
  // TearDown resets the pointer again, which does nothing once it is empty.
  dialog.reset();
  EXPECT_EQ(Visible().size(), recs.size());
}

}  // namespace
