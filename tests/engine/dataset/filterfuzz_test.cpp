// Filter texts as a user may type them into a planner's filter box: pieces of
// the filter language in random order, random bytes, and deeply nested
// brackets. Each text either filters the table (and the records shown are
// readable) or is refused with a database error, or with the conversion
// error of a constant that does not convert to its field's type; nothing
// else may escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/tempdir.h"

namespace {

using namespace vdb;

// Tests a table's filter in two ways: arbitrary texts must end in a filtered table or a refusal,
// and well-formed texts must show the right records. The fixture builds a fresh table of twelve
// known guests for each test, and Apply runs one text against it, turning the accepted kinds of
// refusal into false and letting other exceptions through to the test. FilterOracle writes random
// filters together with the answer, worked out from its own copy of the same guests, so the rows
// stored in SetUp and those returned by GuestAt must stay alike.
class FilterFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatasetLayer();
    table = std::make_unique<TVDBTable>();
    table->SetDatabaseName(dir.path());
    table->SetTableName("Guests.dat");
    table->FieldDefs().Clear();
    table->FieldDefs().Add("Name", ftString, 12);
    table->FieldDefs().Add("Group", ftInteger);
    table->FieldDefs().Add("Seats", ftSmallint);
    table->FieldDefs().Add("Paid", ftBoolean);
    table->FieldDefs().Add("Due", ftDate);
    table->FieldDefs().Add("Gift", ftCurrency);
    table->FieldDefs().Add("Notes", ftMemo);
    table->FieldDefs().Add("Last Name", ftString, 20);
    table->IndexDefs().Clear();
    // The primary key on Name sets the order in which records are shown. Names sort as strings, so
    // Guest10 and Guest11 come between Guest1 and Guest2.
    table->IndexDefs().Add("", "Name", {ixPrimary, ixUnique});
    table->IndexDefs().Add("ByGroup", "Group", {});
    table->CreateTable();
    table->Open();
    // Guest 4, for example, gets Group 1, Seats 4 and Paid true, the same as GuestAt(4). Due is
    // left unset, so filters on it meet a field without a value.
    for (int i = 0; i < 12; ++i) {
      table->Append();
      table->FieldByName("Name")->SetAsString("Guest" + std::to_string(i));
      table->FieldByName("Group")->SetAsInteger(i % 3);
      table->FieldByName("Seats")->SetAsInteger(i);
      table->FieldByName("Paid")->SetAsBoolean(i % 2 == 0);
      table->FieldByName("Gift")->SetAsFloat(i * 2.5);
      table->FieldByName("Notes")->SetAsString("note " + std::to_string(i));
      table->FieldByName("Last Name")->SetAsString(i % 5 ? "Smith" : "");
      table->Post();
    }
  }
  void TearDown() override {
    // The table goes before the layer it was opened under is shut down.
    table.reset();
    ShutdownDatasetLayer();
  }

  // Applies a filter text and reads what it shows; returns whether it was
  // accepted.
  bool Apply(const std::string& text) {
    try {
      // Filtering is off while the text is replaced, so the new text takes effect at one known
      // point, the SetFiltered(true) below.
      table->SetFiltered(false);
      table->SetFilter(text);
      table->SetFiltered(true);
      int n = 0;
      // The table holds 12 records, so the limit of 20 is reached only if stepping never arrives
      // at the end; the loop then still finishes. Reading Name shows that the current record is
      // usable.
      for (table->First(); !table->Eof() && n < 20; table->Next(), ++n) (void)table->FieldByName("Name")->AsString();
      table->SetFiltered(false);
      return true;
    } catch (const EDatabaseError&) {
      // Each refusal turns filtering off again, so that the next text starts from an unfiltered
      // table.
      table->SetFiltered(false);
      return false;
    } catch (const EConvertError&) {
      table->SetFiltered(false);
      return false;
    } catch (const EVariantError&) {
      table->SetFiltered(false);
      return false;
    }
  }

  testsupport::TempDir dir;
  std::unique_ptr<TVDBTable> table;
};

// Random well-formed filters over the number and flag fields, with AND
// before OR, NOT on one comparison and brackets, show exactly the records a
// plain evaluation of the same text selects.
class FilterOracle {
 public:
  explicit FilterOracle(unsigned seed) : rng_(seed) {}

  struct Guest {
    int group, seats;
    bool paid;
  };
  static Guest GuestAt(int i) { return {i % 3, i, i % 2 == 0}; }

  // A text and, per guest number 0..11, whether it matches.
  std::string Expression(int depth, std::vector<bool>& match) {
    // terms[k] holds the matches of the k-th term and isAnd[k - 1] tells how it is joined to the
    // one before, so isAnd is one shorter than terms.
    std::vector<std::vector<bool>> terms;
    std::vector<bool> isAnd;
    std::string text;
    const int n = 1 + static_cast<int>(rng_() % 3);
    for (int k = 0; k < n; ++k) {
      if (k > 0) {
        isAnd.push_back(rng_() % 2 == 0);
        text += isAnd.back() ? (rng_() % 2 ? " and " : " AND ") : (rng_() % 2 ? " or " : " Or ");
      }
      std::vector<bool> m;
      // Brackets are written only while depth is above 0 and each level passes depth - 1, which
      // bounds the recursion. They change nothing in the result m, as the inner call has already
      // applied its own precedence.
      if (depth > 0 && rng_() % 4 == 0) {
        text += "(" + Expression(depth - 1, m) + ")";
      } else {
        const bool negate = rng_() % 4 == 0;
        if (negate) text += "not ";
        text += Comparison(m);
        // The "not" covers just the comparison that follows it, so flipping that one result is
        // enough, before any AND or OR is applied.
        if (negate) m.flip();
      }
      terms.push_back(m);
    }
    // AND binds tighter than OR: OR together the runs joined by AND.
    match.assign(12, false);
    // run collects the terms joined by AND so far. For "A or B and C", k = 1 adds A to match and
    // starts a run at B, k = 2 narrows the run to B and C, and k = 3, one past the last term, adds
    // that run to match.
    std::vector<bool> run = terms[0];
    for (size_t k = 1; k <= terms.size(); ++k) {
      if (k == terms.size() || !isAnd[k - 1]) {
        for (int i = 0; i < 12; ++i) match[static_cast<size_t>(i)] = match[static_cast<size_t>(i)] || run[static_cast<size_t>(i)];
        if (k < terms.size()) run = terms[k];
      } else {
        for (int i = 0; i < 12; ++i) run[static_cast<size_t>(i)] = run[static_cast<size_t>(i)] && terms[k][static_cast<size_t>(i)];
      }
    }
    return text;
  }

 private:
  std::string Comparison(std::vector<bool>& m) {
    static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    const int op = static_cast<int>(rng_() % 6);
    // Evaluates the operator by its index in kOps, with the field on the left; the order of the
    // cases must follow that array.
    auto holds = [op](int a, int b) {
      switch (op) {
        case 0: return a == b;
        case 1: return a != b;
        case 2: return a < b;
        case 3: return a > b;
        case 4: return a <= b;
        default: return a >= b;
      }
    };
    m.assign(12, false);
    switch (rng_() % 4) {
      case 0: {  // Paid alone, or compared with a flag
        if (rng_() % 2) {
          for (int i = 0; i < 12; ++i) m[static_cast<size_t>(i)] = GuestAt(i).paid;
          return "Paid";
        }
        const bool value = rng_() % 2;
        // A flag is compared only for equality: operator 1 is written as <> and the other five as
        // =. With op 1, value True and a paid guest this gives true == false, so the guest does
        // not match.
        for (int i = 0; i < 12; ++i) m[static_cast<size_t>(i)] = (GuestAt(i).paid == value) == (op != 1);
        return std::string("Paid ") + (op == 1 ? "<>" : "=") + (value ? " True" : " False");
      }
      case 1: {  // Seats against Group, both fields
        for (int i = 0; i < 12; ++i) m[static_cast<size_t>(i)] = holds(GuestAt(i).seats, GuestAt(i).group);
        return std::string("Seats ") + kOps[op] + " [Group]";
      }
      default: {  // a field against a number, either way round
        const bool seats = rng_() % 2;
        // Values run from -1 to 12, one step outside the Seats range of 0 to 11 at both ends, so
        // some comparisons match no guest or all of them.
        const int value = static_cast<int>(rng_() % 14) - 1;
        for (int i = 0; i < 12; ++i) {
          const int field = seats ? GuestAt(i).seats : GuestAt(i).group;
          m[static_cast<size_t>(i)] = holds(field, value);
        }
        const std::string name = seats ? "Seats" : "Group";
        if (rng_() % 3 == 0) {
          // With the number on the left the operator has to be turned round to keep its meaning:
          // op 3, Seats > 5, is written as "5 < Seats".
          static const char* const kMirror[] = {"=", "<>", ">", "<", ">=", "<="};
          return std::to_string(value) + " " + kMirror[op] + " " + name;
        }
        return name + " " + kOps[op] + " " + (rng_() % 5 == 0 ? "'" + std::to_string(value) + "'" : std::to_string(value));
      }
    }
  }

  std::mt19937 rng_;
};

TEST_F(FilterFuzz, RandomTextsFilterOrAreRefusedWithACleanError) {
  static const char* const kPieces[] = {
      "Name", "Group", "Seats", "Paid", "Due", "Gift", "Notes", "[Last Name]", "[Nowhere]", "Nowhere", "=",
      "<>", ">=", "<=", ">", "<", "and", "or", "not", "NULL", "True", "False", "(", ")", "'Guest1'", "'Gu*'",
      "'*'", "''", "'", "'12/31/2026'", "'2026-13-45'", "0", "1", "-1", "2.5", "1e308", "99999999999999999999",
      "'abc'", "[", "]", "Name=", "''''", "'it''s'", "\"Name\"", ",", "+", "-", "*", "/", "like", "in",
  };
  int runs = 3000;
  // The variable replaces the number of runs. It must give at least 1, since with no runs nothing
  // is accepted and the last check fails.
  if (const char* many = std::getenv("VELMORA_FUZZ_RUNS")) runs = std::atoi(many);
  unsigned seed = 20261212;
  if (const char* other = std::getenv("VELMORA_FUZZ_SEED")) seed = static_cast<unsigned>(std::atoi(other));
  std::mt19937 rng(seed);
  // This generator has a seed of its own, so another VELMORA_FUZZ_SEED changes where pieces are
  // put in, but not the sequence of filters they are put into.
  FilterOracle wellFormed(7);
  int accepted = 0;
  for (int i = 0; i < runs; ++i) {
    std::string text;
    if (rng() % 2) {
      // A well-formed filter with one piece put in somewhere.
      std::vector<bool> unused;
      text = wellFormed.Expression(2, unused);
      text.insert(rng() % (text.size() + 1), kPieces[rng() % std::size(kPieces)]);
    } else {
      const int n = 1 + static_cast<int>(rng() % 9);
      for (int k = 0; k < n; ++k) {
        text += kPieces[rng() % std::size(kPieces)];
        // One time in four the space is left out, so neighbouring pieces run together into new
        // tokens.
        if (rng() % 4) text += ' ';
      }
    }
    // Now and then a byte of any value, as a paste from elsewhere brings.
    if (rng() % 5 == 0) text.insert(rng() % (text.size() + 1), 1, static_cast<char>(rng() % 256));
    SCOPED_TRACE(text);
    try {
      // Apply has already handled the refusals, so an exception arriving here is of a kind that
      // may not escape.
      if (Apply(text)) ++accepted;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "escaped: " << e.what();
    }
    // Stops at the first text that fails, instead of reporting later ones against the same table.
    if (HasFailure()) return;
  }
  // Guards against a filter that refuses everything, which would pass the loop above.
  EXPECT_GT(accepted, 0);
}

TEST_F(FilterFuzz, WellFormedFiltersShowTheRecordsAPlainEvaluationSelects) {
  FilterOracle oracle(20261212);
  for (int run = 0; run < 400; ++run) {
    std::vector<bool> match;
    const std::string text = oracle.Expression(3, match);
    SCOPED_TRACE(text);
    std::vector<std::string> expected, seen;
    for (int i = 0; i < 12; ++i)
      if (match[static_cast<size_t>(i)]) expected.push_back("Guest" + std::to_string(i));
    // Sorting as strings gives the order of the primary key, in which the table shows its records.
    std::sort(expected.begin(), expected.end());
    table->SetFiltered(false);
    table->SetFilter(text);
    table->SetFiltered(true);
    for (table->First(); !table->Eof(); table->Next()) seen.push_back(table->FieldByName("Name")->AsString());
    ASSERT_EQ(seen, expected);
  }
}

TEST_F(FilterFuzz, DeeplyNestedTextsFilterOrAreRefusedWithoutExhaustingTheStack) {
  struct Case {
    const char* open;
    const char* middle;
    const char* close;
  };
  // The third text never closes its brackets, and the last two have none: they make long chains of
  // OR and AND instead of nested brackets.
  const Case cases[] = {
      {"(", "Group = 1", ")"},
      {"not ", "Paid", ""},
      {"(", "", ""},
      {"Seats = 1 or (", "Seats = 2", ")"},
      {"Seats = 1 or ", "Seats = 2", ""},
      {"Paid and ", "Paid", ""},
  };
  for (const Case& c : cases) {
    for (int depth : {50, 700, 1400, 2100, 100000}) {
      SCOPED_TRACE(std::string(c.open) + " x " + std::to_string(depth));
      std::string text;
      for (int i = 0; i < depth; ++i) text += c.open;
      text += c.middle;
      for (int i = 0; i < depth; ++i) text += c.close;
      try {
        // Whether the text is accepted does not matter here; the test fails on an escaping
        // exception or if the process does not survive.
        Apply(text);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "escaped: " << e.what();
      }
    }
  }
}

}  // namespace
