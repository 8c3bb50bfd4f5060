// Posting every record of a table while a filter is in effect: the cursor
// keeps the record's place among the visible records across a post that
// leaves it visible at the same key, so each post and step costs the same
// whatever the size of the table.
#include "tests/engine/dataset/dataset_fixture.h"

namespace dstest {
namespace {

class FilteredPosts : public DataSetTest {};

TEST_F(FilteredPosts, EachPostUnderAFilterStepsAsFewEntriesOnALargeTableAsOnASmallOne) {
  struct Case {
    const char* what;
    const char* index;  // "" for the primary key
  };
  const Case cases[] = {{"along the primary key", ""}, {"along a secondary index", "ByGroupSeats"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<int, double> perPost;
    for (int size : {1000, 4000}) {
      const std::string name = "G" + std::to_string(size) + c.index;
      CreateGuests(dir.file(name));
      TTestTable* t = Table(name, c.index);
      t->Open();
      for (int i = 0; i < size; ++i) {
        t->Append();
        t->FieldByName("Name")->SetAsString("guest " + std::to_string(100000 + i));
        t->FieldByName("Seats")->SetAsInteger(i % 2);
        t->FieldByName("Group")->SetAsInteger(i % 7);
        t->FieldByName("Email")->SetAsString("a" + std::to_string(i) + "@x");
        t->Post();
      }
      // Half the guests are shown; each gets a new e-mail, which leaves it
      // shown and where it was in the index followed.
      t->SetFilter("Seats = 1");
      t->SetFiltered(true);
      const std::uint64_t before = t->Handle()->IndexFile().EntriesStepped();
      int posts = 0;
      for (t->First(); !t->Eof(); t->Next()) {
        t->Edit();
        t->FieldByName("Email")->SetAsString("b" + std::to_string(posts) + "@x");
        t->Post();
        EXPECT_EQ(t->RecNo(), posts + 1);
        ++posts;
      }
      EXPECT_EQ(posts, size / 2);
      perPost[size] = static_cast<double>(t->Handle()->IndexFile().EntriesStepped() - before) / posts;
      t->Close();
    }
    EXPECT_LE(perPost[4000], perPost[1000] + 2) << perPost[1000] << " entries per post at 1,000, " << perPost[4000]
                                                << " at 4,000";
  }
}

TEST_F(FilteredPosts, ARecordAnotherCursorAddsBeforeThePositionCountsInTheRecordNumberAfterAPost) {
  CreateGuests(dir.file("Guests"));
  TTestTable* t = Table("Guests");
  TTestTable* other = Table("Guests");
  t->Open();
  other->Open();
  auto add = [](TTestTable* table, const std::string& name, int seats) {
    table->Append();
    table->FieldByName("Name")->SetAsString(name);
    table->FieldByName("Seats")->SetAsInteger(seats);
    table->FieldByName("Email")->SetAsString(name + "@x");
    table->Post();
  };
  for (int i = 0; i < 20; ++i) add(t, "guest " + std::to_string(10 + i), i % 2);
  t->SetFilter("Seats = 1");
  t->SetFiltered(true);
  t->First();
  for (int i = 0; i < 4; ++i) t->Next();
  ASSERT_EQ(t->RecNo(), 5);
  // A shown guest sorting first, added through the other cursor.
  add(other, "guest 00", 1);
  t->Edit();
  t->FieldByName("Group")->SetAsInteger(3);
  t->Post();
  EXPECT_EQ(t->RecNo(), 6);
  t->Next();
  EXPECT_EQ(t->RecNo(), 7);
}

}  // namespace
}  // namespace dstest
