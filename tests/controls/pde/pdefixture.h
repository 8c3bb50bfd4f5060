// A small guest database in a SQLite file for the library's engine datasets,
// and plain SQLite reads of it to compare their records with.
#pragma once

#include "tests/support/pdedb.h"

namespace pdetest {

using testsupport::SqlColumn;
using testsupport::Walk;

// Builds two related tables with seven guests before each test, so a test can filter or walk them
// through the engine and check the result against plain SQL on the same file.
class GuestDb : public testsupport::PdeDbTest {
 protected:
  // A derived fixture that overrides this must call it first, because its own setup opens or
  // indexes the guests table.
  void SetUp() override {
    // Tests count on these exact rows: guest 3 has nulls from born on, guest 7's group 9 has no
    // row in groups, and by_last ignores case, so smith and Smith tie and first puts Anna before
    // Dora.
    CreateDatabase(
        "CREATE TABLE groups (id INTEGER PRIMARY KEY, name VARCHAR(20), code VARCHAR(4));"
        "CREATE UNIQUE INDEX by_name ON groups (name);"
        "INSERT INTO groups VALUES (1,'Family','FAM'),(2,'Friends','FRI'),(3,'Work','WRK');"
        "CREATE TABLE guests (id INTEGER PRIMARY KEY, last VARCHAR(20), first VARCHAR(15), grp INT,"
        " born DATE, gift MONEY, vip BOOLEAN, qty SMALLINT, price NUMERIC, seen TIMESTAMP, at TIME);"
        "CREATE INDEX by_last ON guests (last COLLATE NOCASE, first);"
        "CREATE INDEX by_grp ON guests (grp, last);"
        "INSERT INTO guests VALUES"
        " (1,'smith','Anna',1,'1990-05-01',25.5,1,2,1.25,'2024-06-01 10:30:00','10:30:00'),"
        " (2,'Jones','Bob',2,'1985-12-24',10,0,1,2.5,'2024-06-02 08:00:00','08:00:00'),"
        " (3,'Brown','Carl',1,NULL,NULL,0,NULL,NULL,NULL,NULL),"
        " (4,'Smith','Dora',3,'2000-01-31',100,1,4,10,'2024-05-30 23:59:59','23:59:59'),"
        " (5,'adams','Eve',2,'1979-07-07',5,0,-3,-0.75,'2024-06-01 00:00:00','00:00:00'),"
        " (6,'Van Dyke','Finn',1,'1995-03-03',0,1,0,0,'2024-06-01 10:30:00','12:00:00'),"
        " (7,'O''Hara','Gus',9,'1990-05-01',7.25,0,3,3.5,'2024-07-01 09:15:00','09:15:00');");
  }
};

}  // namespace pdetest
