/*
 * Runs queries and changes from start to finish on two small tables and compares the rows as text,
 * with fields joined by | and nulls written as NULL. The queries come first because UPDATE, DELETE
 * and INSERT alter guests, and the closing check reads their combined effect.
 */
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

class Smoke : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    Create("guests", {{"Id", etInt32}, {"Name", etString, 20}, {"Grp", etInt32}, {"Seats", etInt16}},
           {{"", {1}}, {"ByGrp", {3}}},
           {{1, "Smith", 10, 2}, {2, "Jones", 20, 1}, {3, "Brown", 10, V::Null()}, {4, "Adams", 30, 4}});
    // No group has Gid 30, so Adams drops out of the inner join and gets a NULL title in the LEFT
    // join.
    Create("groups", {{"Gid", etInt32}, {"Title", etString, 20}}, {{"", {1}}},
           {{10, "Family"}, {20, "Friends"}, {40, "Work"}});
  }
};

TEST_F(Smoke, Basics) {
  EXPECT_EQ(Select("SELECT * FROM guests"), (std::vector<std::string>{"1|Smith|10|2", "2|Jones|20|1", "3|Brown|10|NULL", "4|Adams|30|4"}));
  EXPECT_EQ(Select("SELECT Name FROM guests WHERE Grp = 10"), (std::vector<std::string>{"Smith", "Brown"}));
  EXPECT_EQ(Select("SELECT Name FROM guests ORDER BY Name"), (std::vector<std::string>{"Adams", "Brown", "Jones", "Smith"}));
  EXPECT_EQ(Select("SELECT g.Name, r.Title FROM guests g JOIN groups r ON g.Grp = r.Gid"),
            (std::vector<std::string>{"Smith|Family", "Jones|Friends", "Brown|Family"}));
  EXPECT_EQ(Select("SELECT g.Name, r.Title FROM guests g LEFT JOIN groups r ON g.Grp = r.Gid"),
            (std::vector<std::string>{"Smith|Family", "Jones|Friends", "Brown|Family", "Adams|NULL"}));
  // Brown's null Seats still counts in COUNT(*) but adds nothing to SUM: 10|2|2.
  EXPECT_EQ(Select("SELECT Grp, COUNT(*), SUM(Seats) FROM guests GROUP BY Grp"),
            (std::vector<std::string>{"10|2|2", "20|1|1", "30|1|4"}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM guests"), (std::vector<std::string>{"4"}));
  // (2 + 1 + 4) / 3, as the null fails Seats > 0.
  EXPECT_EQ(Select("SELECT AVG(Seats) FROM guests WHERE Seats > 0"), (std::vector<std::string>{"2.33333"}));
  EXPECT_EQ(Select("SELECT DISTINCT Grp FROM guests"), (std::vector<std::string>{"10", "20", "30"}));
  // Brown counts as updated although NULL + 1 stays NULL.
  EXPECT_EQ(Run("UPDATE guests SET Seats = Seats + 1 WHERE Grp = 10"), 2);
  EXPECT_EQ(Run("DELETE FROM guests WHERE Id = 2"), 1);
  EXPECT_EQ(Run("INSERT INTO guests VALUES (5, 'Evans', 40, NULL)"), 1);
  EXPECT_EQ(TableRows("guests"), (std::vector<std::string>{"1|Smith|10|3", "3|Brown|10|NULL", "4|Adams|30|4", "5|Evans|40|NULL"}));
}

}  // namespace
}  // namespace sqltest
