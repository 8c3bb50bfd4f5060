// The dataset's protocol: which cursor operation runs, in which order, with
// which events around it, and which state it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/formatsettings.h"
#include "tests/platform/db/memdataset.h"

using dbtest::FieldSpec;
using dbtest::TMemDataSet;

namespace {

using Log = std::vector<std::string>;

// A dataset of `rows` rows (ID, Name) whose events are logged into the same
// list as its cursor calls.
std::unique_ptr<TMemDataSet> MakeDataSet(int rows) {
  // Row i holds ID i and Name "n" followed by i, so a test can tell the current record by its ID.
  // The declared Name size of 10 matters too: DefaultFieldsAreDecidedAtOpen checks a field's size
  // against it.
  auto ds = std::make_unique<TMemDataSet>(std::vector<FieldSpec>{{"ID", ftInteger}, {"Name", ftString, 10}});
  for (int i = 1; i <= rows; ++i) ds->AddRow({std::to_string(i), "n" + std::to_string(i)});
  // The handlers keep this raw pointer. They are stored in the data set itself, and returning the
  // unique_ptr moves ownership without moving the object, so the pointer stays valid as long as
  // the handlers do.
  TMemDataSet* p = ds.get();
  // The outer lambda builds one handler per event name. It captures the name as a bare pointer, so
  // callers must pass string literals. Handlers append to Calls(), which makes the order of events
  // relative to cursor calls visible in a single sequence.
  auto log = [p](const char* name) { return [p, name](TDataSet*) { p->Calls().push_back(name); }; };
  ds->BeforeOpen = log("BeforeOpen");
  ds->AfterOpen = log("AfterOpen");
  ds->BeforeClose = log("BeforeClose");
  ds->AfterClose = log("AfterClose");
  ds->BeforeInsert = log("BeforeInsert");
  ds->AfterInsert = log("AfterInsert");
  ds->BeforeEdit = log("BeforeEdit");
  ds->AfterEdit = log("AfterEdit");
  ds->BeforePost = log("BeforePost");
  ds->AfterPost = log("AfterPost");
  ds->BeforeCancel = log("BeforeCancel");
  ds->AfterCancel = log("AfterCancel");
  ds->BeforeDelete = log("BeforeDelete");
  ds->AfterDelete = log("AfterDelete");
  ds->BeforeScroll = log("BeforeScroll");
  ds->AfterScroll = log("AfterScroll");
  ds->OnNewRecord = log("OnNewRecord");
  return ds;
}

// Puts one space between entries and none at the ends: {"a", "b"} gives "a b". An empty log gives
// "", which is how the tables below express that nothing happened.
std::string Join(const Log& log) {
  std::string out;
  for (const auto& s : log) out += (out.empty() ? "" : " ") + s;
  return out;
}

// Turns a raised exception into "Class: message", so one string comparison covers both. When
// nothing is raised it returns a text that matches no expected message, so a missing error shows
// up as an ordinary mismatch. Exceptions not derived from Exception pass through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no exception";
}

}  // namespace

TEST(DbDataSetProtocol, OpenFetchesTheFirstRecordsAndCloseReleasesTheCursor) {
  auto ds = MakeDataSet(3);
  ds->Open();
  // No data link is attached, so the window is one record high and a single GetRecord(next) fills
  // it. Opening ends with AfterScroll but has no matching BeforeScroll.
  EXPECT_EQ(Join(ds->Calls()), "BeforeOpen InternalOpen GetRecord(next) AfterOpen AfterScroll");
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  EXPECT_TRUE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 2);
  EXPECT_EQ(ds->BufListSize(), 2);  // BufferCount + 1

  ds->ClearCalls();
  ds->Close();
  EXPECT_EQ(Join(ds->Calls()), "BeforeClose InternalClose AfterClose");
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ds->BufListSize(), 0);
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the cursor
}

TEST(DbDataSetProtocol, OpenFailureClosesTheCursorAndLeavesTheDataSetInactive) {
  auto ds = MakeDataSet(3);
  ds->fail_open = true;
  EXPECT_EQ(MessageOf([&] { ds->Open(); }), "EDatabaseError: open failed");
  // InternalClose runs even though InternalOpen failed, so a cursor must cope with being closed
  // half open. AfterOpen, BeforeClose and AfterClose stay silent because the data set never became
  // active.
  EXPECT_EQ(Join(ds->Calls()), "BeforeOpen InternalOpen InternalClose");
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_FALSE(ds->Active());

  // And it opens cleanly afterwards.
  ds->fail_open = false;
  // Reading the first name shows that the failed attempt left nothing behind that blocks a second
  // Open.
  ds->Open();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "n1");
}

// Each row: how to reach the state before, the operation, the cursor calls
// and dataset events it makes in order, the state after, and what a data
// link hears meanwhile.
struct EditCase {
  // Becomes part of the generated test name, so it must be unique in the table and hold only
  // characters valid in an identifier.
  const char* name;
  // Asserted after setup has run, so a setup that lands in the wrong state stops the test before
  // the operation is judged.
  TDataSetState state_before;
  // May be null, in which case the operation starts from browsing on the second of three records.
  std::function<void(TMemDataSet&)> setup;
  std::function<void(TMemDataSet&)> operation;
  // The complete sequence, joined by spaces as Join does it. An extra, missing or reordered call
  // fails the case.
  const char* calls;
  TDataSetState state_after;
  int rows_after;
  // Kept apart from calls because the link logs into its own list, so the table does not show how
  // link events interleave with cursor calls.
  const char* link_events;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when it prints the
// parameter. Without it a failure would show the struct as raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class DbDataSetEditCycle : public ::testing::TestWithParam<EditCase> {};

TEST_P(DbDataSetEditCycle, MakesTheCallsInOrder) {
  const EditCase& c = GetParam();
  auto ds = MakeDataSet(3);
  // The source and link are declared after the data set, so they are destroyed before it. The link
  // is attached before Open, which lets it take part from the start.
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  dbtest::TRecordingLink link;
  link.SetDataSource(&source);
  ds->Open();
  // Moves to record 2, so there is a neighbour on both sides: Next has somewhere to go and Delete
  // has a following record to land on.
  ds->Next();
  if (c.setup) c.setup(*ds);
  ASSERT_EQ(ds->State(), c.state_before);
  // Both logs are cleared after setup, so what follows is compared with the operation's own calls
  // and not with those of Open, Next or setup.
  ds->ClearCalls();
  link.log.clear();
  c.operation(*ds);
  EXPECT_EQ(Join(ds->Calls()), c.calls);
  EXPECT_EQ(ds->State(), c.state_after);
  EXPECT_EQ(ds->RowCount(), c.rows_after);
  EXPECT_EQ(Join(link.log), c.link_events);
  link.SetDataSource(nullptr);
}

namespace {
// Writing through a field is what sets the modified flag. Calling Edit alone leaves the record
// unmodified, and the two Next cases turn on that difference.
void SetName(TMemDataSet& ds) { ds.FieldByName("Name")->SetAsString("x"); }
}  // namespace

// Some pairs are worth comparing. Append differs from Insert by the extra InternalLast. Insert
// leaves three rows because the row is added by Post, which gives four. Both Post and Cancel
// reread the current record before their After event. Delete on a new record takes the same path
// as Cancel and raises no delete events. The lambda at the end names the tests after the cases.
INSTANTIATE_TEST_SUITE_P(
    Operations, DbDataSetEditCycle,
    ::testing::Values(
        EditCase{"EditFromBrowse", dsBrowse, nullptr, [](TMemDataSet& ds) { ds.Edit(); },
                 "BeforeEdit InternalEdit AfterEdit", dsEdit, 3,
                 "CheckBrowseMode EditingChanged(on) RecordChanged(nil)"},
        EditCase{"EditWhileEditing", dsEdit, [](TMemDataSet& ds) { ds.Edit(); }, [](TMemDataSet& ds) { ds.Edit(); }, "",
                 dsEdit, 3, ""},
        EditCase{"PostEdit", dsEdit, [](TMemDataSet& ds) { ds.Edit(); }, [](TMemDataSet& ds) { ds.Post(); },
                 "BeforePost InternalPost GetRecord(current) AfterPost", dsBrowse, 3,
                 "UpdateData CheckBrowseMode EditingChanged(off) DataSetChanged"},
        EditCase{"CancelEdit", dsEdit, [](TMemDataSet& ds) { ds.Edit(); }, [](TMemDataSet& ds) { ds.Cancel(); },
                 "BeforeCancel InternalCancel GetRecord(current) AfterCancel", dsBrowse, 3,
                 "CheckBrowseMode EditingChanged(off) DataSetChanged"},
        EditCase{"InsertFromBrowse", dsBrowse, nullptr, [](TMemDataSet& ds) { ds.Insert(); },
                 "BeforeInsert BeforeScroll InternalInitRecord OnNewRecord AfterInsert AfterScroll", dsInsert, 3,
                 "CheckBrowseMode EditingChanged(on) DataSetChanged"},
        EditCase{"AppendFromBrowse", dsBrowse, nullptr, [](TMemDataSet& ds) { ds.Append(); },
                 "BeforeInsert BeforeScroll InternalInitRecord InternalLast OnNewRecord AfterInsert AfterScroll",
                 dsInsert, 3,
                 "CheckBrowseMode EditingChanged(on) DataSetChanged"},
        EditCase{"PostInsert", dsInsert, [](TMemDataSet& ds) { ds.Insert(); }, [](TMemDataSet& ds) { ds.Post(); },
                 "BeforePost InternalPost GetRecord(current) AfterPost", dsBrowse, 4,
                 "UpdateData CheckBrowseMode EditingChanged(off) DataSetChanged"},
        // A new record was never written, so there is no InternalCancel.
        EditCase{"CancelInsert", dsInsert, [](TMemDataSet& ds) { ds.Insert(); }, [](TMemDataSet& ds) { ds.Cancel(); },
                 "BeforeCancel InternalSetToRecord GetRecord(current) AfterCancel", dsBrowse, 3,
                 "CheckBrowseMode EditingChanged(off) DataSetChanged"},
        EditCase{"DeleteInInsertCancels", dsInsert, [](TMemDataSet& ds) { ds.Insert(); }, [](TMemDataSet& ds) { ds.Delete(); },
                 "BeforeCancel InternalSetToRecord GetRecord(current) AfterCancel", dsBrowse, 3,
                 "CheckBrowseMode EditingChanged(off) DataSetChanged"},
        EditCase{"DeleteFromBrowse", dsBrowse, nullptr, [](TMemDataSet& ds) { ds.Delete(); },
                 "BeforeDelete BeforeScroll InternalDelete GetRecord(current) AfterDelete AfterScroll", dsBrowse, 2,
                 "CheckBrowseMode DataSetChanged"},
        EditCase{"CancelInBrowseDoesNothing", dsBrowse, nullptr, [](TMemDataSet& ds) { ds.Cancel(); }, "", dsBrowse, 3, ""},
        // Moving posts a modified record and cancels an unmodified one.
        EditCase{"NextPostsModifiedEdit", dsEdit,
                 [](TMemDataSet& ds) {
                   // UpdateData is heard twice in this case and once in NextCancelsUnmodifiedEdit.
                   // The move first asks the links for pending input, which decides between
                   // posting and cancelling, and Post then asks again, as the PostEdit case shows.
                   ds.Edit();
                   SetName(ds);
                 },
                 [](TMemDataSet& ds) { ds.Next(); },
                 "BeforePost InternalPost GetRecord(current) AfterPost BeforeScroll GetRecord(next) AfterScroll",
                 dsBrowse, 3,
                 "CheckBrowseMode UpdateData UpdateData CheckBrowseMode EditingChanged(off) DataSetChanged DataSetScrolled(1)"},
        EditCase{"NextCancelsUnmodifiedEdit", dsEdit, [](TMemDataSet& ds) { ds.Edit(); }, [](TMemDataSet& ds) { ds.Next(); },
                 "BeforeCancel InternalCancel GetRecord(current) AfterCancel BeforeScroll GetRecord(next) AfterScroll",
                 dsBrowse, 3,
                 "CheckBrowseMode UpdateData CheckBrowseMode EditingChanged(off) DataSetChanged DataSetScrolled(1)"},
        EditCase{"RefreshRereads", dsBrowse, nullptr, [](TMemDataSet& ds) { ds.Refresh(); },
                 "InternalRefresh GetRecord(current)", dsBrowse, 3,
                 "CheckBrowseMode DataSetChanged"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(DbDataSetProtocol, EditOnAnEmptyDataSetInserts) {
  auto ds = MakeDataSet(0);
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  ds->ClearCalls();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsInsert);
  // The sequence is that of Insert, with no BeforeEdit or AfterEdit. A handler that must see the
  // start of a change on an empty data set has to listen to the insert events.
  EXPECT_EQ(Join(ds->Calls()), "BeforeInsert BeforeScroll InternalInitRecord OnNewRecord AfterInsert AfterScroll");
  ds->FieldByName("ID")->SetAsInteger(7);
  ds->Post();
  EXPECT_EQ(ds->RowCount(), 1);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
  EXPECT_FALSE(ds->IsEmpty());
}

TEST(DbDataSetProtocol, ValuesSetInOnNewRecordAreNotModificationsButLaterOnesAre) {
  auto ds = MakeDataSet(1);
  // Replaces the logging handler from MakeDataSet, so OnNewRecord no longer appears in Calls()
  // here.
  ds->OnNewRecord = [](TDataSet* d) { d->FieldByName("Name")->SetAsString("default"); };
  ds->Open();
  ds->Append();
  // The handler has written to a field, yet the flag is clear: a record holding nothing but
  // defaults counts as untouched.
  EXPECT_FALSE(ds->Modified());
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "default");
  // Unmodified: moving away cancels it.
  ds->First();
  EXPECT_EQ(ds->RowCount(), 1);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(2);
  EXPECT_TRUE(ds->Modified());
  // The same move as before now posts, because ID was written after the record was set up. The row
  // count goes from 1 to 2.
  ds->First();
  EXPECT_EQ(ds->RowCount(), 2);
}

TEST(DbDataSetProtocol, InsertPutsTheNewRecordBeforeTheCurrentOne) {
  auto ds = MakeDataSet(3);
  ds->Open();
  ds->Next();  // on 2
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(99);
  ds->Post();
  std::vector<int> ids;
  // Eof turns true when Next fails to move, not on arrival at the last record. That is why the
  // loop still visits ID 3 before it ends.
  for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 99, 2, 3}));
}

TEST(DbDataSetProtocol, ErrorsOfTheEditCycle) {
  struct Case {
    const char* name;
    int rows;
    // Runs on a data set that the loop below has already named and opened, so a case that needs it
    // closed must close it itself.
    std::function<void(TMemDataSet&)> action;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"delete on empty", 0, [](TMemDataSet& ds) { ds.Delete(); },
       "EDatabaseError: Guests: Cannot perform this operation on an empty dataset"},
      {"post while browsing", 2, [](TMemDataSet& ds) { ds.Post(); },
       "EDatabaseError: Guests: Dataset not in edit or insert mode"},
      {"write while browsing", 2, [](TMemDataSet& ds) { ds.FieldByName("ID")->SetAsInteger(3); },
       "EDatabaseError: Guests: Dataset not in edit or insert mode"},
      {"edit read-only", 2,
       [](TMemDataSet& ds) {
         // Set after Open, so the refusal shows that the check is made when the operation starts,
         // not once at opening.
         ds.read_only = true;
         ds.Edit();
       },
       "EDatabaseError: Guests: Cannot modify a read-only dataset"},
      {"delete read-only", 2,
       [](TMemDataSet& ds) {
         ds.read_only = true;
         ds.Delete();
       },
       "EDatabaseError: Guests: Cannot modify a read-only dataset"},
      {"append read-only", 2,
       [](TMemDataSet& ds) {
         ds.read_only = true;
         ds.Append();
       },
       "EDatabaseError: Guests: Cannot modify a read-only dataset"},
      {"navigate closed", 2,
       [](TMemDataSet& ds) {
         ds.Close();
         ds.Next();
       },
       "EDatabaseError: Guests: Cannot perform this operation on a closed dataset"},
      {"check inactive while open", 2, [](TMemDataSet& ds) { ds.CheckInactive(); },
       "EDatabaseError: Guests: Cannot perform this operation on an open dataset"},
      {"unknown field", 2, [](TMemDataSet& ds) { ds.FieldByName("Nope"); },
       "EDatabaseError: Guests: Field 'Nope' not found"},
      {"read-only field", 2,
       [](TMemDataSet& ds) {
         // Only the field is read-only, so Edit succeeds and the error comes from the write. Its
         // message names the field and lacks the "Guests: " prefix of the other cases.
         ds.FieldByName("ID")->SetReadOnly(true);
         ds.Edit();
         ds.FieldByName("ID")->SetAsInteger(5);
       },
       "EDatabaseError: Field 'ID' cannot be modified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = MakeDataSet(c.rows);
    // The name supplies the "Guests: " prefix. Tests that leave the data set unnamed expect the
    // same messages without it.
    ds->SetName("Guests");
    ds->Open();
    EXPECT_EQ(MessageOf([&] { c.action(*ds); }), c.message);
  }
}

TEST(DbDataSetProtocol, ErrorEventsFailAbortOrRetry) {
  struct Case {
    const char* op;
    TDataAction action;
    const char* outcome;  // exception class or "ok"
    int calls;            // times the failing Internal* ran
    TDataSetState state_after;
  };
  // Fail and abort both leave the state as it was before the operation and differ in the exception
  // raised: EDatabaseError or EAbort. Retry runs the Internal call again; since one failure is
  // armed, the second run succeeds and the count is 2.
  const std::vector<Case> cases = {
      {"post", daFail, "EDatabaseError", 1, dsEdit},  {"post", daAbort, "EAbort", 1, dsEdit},
      {"post", daRetry, "ok", 2, dsBrowse},           {"edit", daFail, "EDatabaseError", 1, dsBrowse},
      {"edit", daAbort, "EAbort", 1, dsBrowse},       {"edit", daRetry, "ok", 2, dsEdit},
      {"delete", daFail, "EDatabaseError", 1, dsBrowse}, {"delete", daAbort, "EAbort", 1, dsBrowse},
      {"delete", daRetry, "ok", 2, dsBrowse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.action));
    auto ds = MakeDataSet(2);
    ds->Open();
    std::string op = c.op;
    // Captures the case by reference. That holds because the table outlives the data set, which is
    // created anew in each pass.
    auto handler = [&c](TDataSet*, EDatabaseError&, TDataAction& action) { action = c.action; };
    std::function<void()> run;
    const char* internal = nullptr;
    if (op == "post") {
      ds->Edit();
      ds->FieldByName("Name")->SetAsString("changed");
      // Armed after Edit and the field write, so the one failure hits the InternalPost of the run
      // below.
      ds->post_failures = 1;
      ds->OnPostError = handler;
      run = [&] { ds->Post(); };
      internal = "InternalPost";
    } else if (op == "edit") {
      // The data set is still browsing here, so a failed edit is expected to leave dsBrowse and a
      // retried one dsEdit.
      ds->edit_failures = 1;
      ds->OnEditError = handler;
      run = [&] { ds->Edit(); };
      internal = "InternalEdit";
    } else {
      ds->delete_failures = 1;
      ds->OnDeleteError = handler;
      run = [&] { ds->Delete(); };
      internal = "InternalDelete";
    }
    // Drops the calls made by Open and by the preparation, so the count below covers the operation
    // alone.
    ds->ClearCalls();
    std::string outcome = "ok";
    // EAbort derives from Exception as well, so one handler catches both outcomes and the class
    // name tells them apart.
    try {
      run();
    } catch (const Exception& e) {
      outcome = e.ClassName();
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(std::count(ds->Calls().begin(), ds->Calls().end(), internal), c.calls);
    EXPECT_EQ(ds->State(), c.state_after);
    if (op == "delete") {
      // Of the two rows, a delete that succeeds on retry leaves one. A failed or aborted delete
      // must leave both.
      EXPECT_EQ(ds->RowCount(), outcome == "ok" ? 1 : 2);
    }
    if (op == "post" && c.state_after == dsEdit) {
      // The failed post keeps the record and its changes.
      EXPECT_EQ(ds->FieldByName("Name")->AsString(), "changed");
    }
  }
}

TEST(DbDataSetProtocol, NavigationReportsBofEofAndCounts) {
  auto ds = MakeDataSet(3);
  ds->Open();
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->RecNo(), 1);
  // MoveBy returns the distance really moved: from record 1, a request for 5 stops at record 3 and
  // gives 2. Hitting the end on the way sets Eof.
  EXPECT_EQ(ds->MoveBy(5), 2);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  ds->ClearCalls();
  ds->Next();  // at the end: BeforeScroll only
  // With Eof already set, no record is fetched and AfterScroll does not follow. Handlers therefore
  // cannot count on the two scroll events coming in pairs.
  EXPECT_EQ(Join(ds->Calls()), "BeforeScroll");
  // The sign gives the direction: from record 3 back to record 1 is -2, although -5 was asked for.
  EXPECT_EQ(ds->MoveBy(-5), -2);
  EXPECT_TRUE(ds->Bof());
  // Last sets Eof at once, without a failed Next, and clears the Bof left by the move before.
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_FALSE(ds->Bof());
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_EQ(ds->RecordCount(), 3);

  auto empty = MakeDataSet(0);
  empty->Open();
  // On an empty data set Bof and Eof hold together, and a field reads as null instead of raising.
  EXPECT_TRUE(empty->Bof());
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->FieldByName("ID")->IsNull());
  empty->Last();
  EXPECT_TRUE(empty->IsEmpty());
}

TEST(DbDataSetProtocol, DeletingTheLastRecordMovesToTheNewLast) {
  auto ds = MakeDataSet(3);
  ds->Open();
  ds->Last();
  ds->Delete();
  // No record follows the deleted one, so the data set falls back to the one before it, ID 2.
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  ds->Delete();
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(MessageOf([&] { ds->Delete(); }),
            "EDatabaseError: Cannot perform this operation on an empty dataset");
}

TEST(DbDataSetProtocol, BookmarksReturnToTheRecordAndCentreIt) {
  auto ds = MakeDataSet(20);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  dbtest::TRecordingLink link;
  // Five visible rows make the window tall enough for the position within it to be checked after
  // the jump.
  link.SetBufferCount(5);
  link.SetDataSource(&source);
  ds->Open();
  ds->MoveBy(12);  // on 13
  // The caller owns this bookmark and hands it back through FreeBookmark below. The string form
  // taken next is separate and is still used after that.
  TBookmark mark = ds->GetBookmark();
  ASSERT_NE(mark, nullptr);
  TBookmarkStr text = ds->Bookmark();
  ds->First();
  ds->ClearCalls();
  ds->GotoBookmark(mark);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 13);
  EXPECT_EQ(ds->Calls().front(), "BeforeScroll");
  EXPECT_EQ(ds->Calls().back(), "AfterScroll");
  // Rows count from 0, so row 2 has two rows above and two below. A jump to record 13 of 20 has
  // enough neighbours to fill both sides.
  EXPECT_EQ(link.ActiveRecord(), 2);  // centred in five rows
  ds->FreeBookmark(mark);

  ds->First();
  ds->SetBookmark(text);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 13);

  ds->Insert();
  EXPECT_EQ(ds->GetBookmark(), nullptr);  // no bookmark for a record not yet posted
  ds->Cancel();
  link.SetDataSource(nullptr);
}

TEST(DbDataSetProtocol, ResyncExactRaisesWhenTheRecordIsGone) {
  auto ds = MakeDataSet(2);
  ds->Open();
  ds->Last();
  // Index 1 counts from 0 and is the second row, the current one. The data set is not told, so the
  // loss comes to light when Resync looks for the record again.
  ds->RemoveRowBehindTheDataSetsBack(1);
  EXPECT_EQ(MessageOf([&] { ds->Resync({rmExact}); }), "EDatabaseError: Record not found");
}

TEST(DbDataSetProtocol, FindAndLocateSetFoundAndMove) {
  auto ds = MakeDataSet(5);
  ds->Open();
  // Of the IDs 1 to 5 this accepts 2 and 4, which are the stops the Find calls below should make.
  ds->find_predicate = [](TMemDataSet* d) { return d->FieldByName("ID")->AsInteger() % 2 == 0; };
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_TRUE(ds->Found());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  // No even ID follows 4, so the search fails and Found is cleared. The flag reflects the latest
  // search, not an earlier success.
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Found());
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);

  EXPECT_TRUE(ds->Locate("Name", Variant("N3"), {TLocateOption::loCaseInsensitive}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  // The same key without the case option does not match "n3". The failed Locate leaves the data
  // set on ID 3, as the check after Lookup confirms.
  EXPECT_FALSE(ds->Locate("Name", Variant("N3"), {}));
  EXPECT_EQ(VarToStr(ds->Lookup("ID", Variant(5), "Name")), "n5");
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);  // Lookup does not move
}

TEST(DbDataSetProtocol, TemporaryStatesAreSilentAndStartUnmodified) {
  auto ds = MakeDataSet(2);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  dbtest::TRecordingLink link;
  link.SetDataSource(&source);
  ds->Open();
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("x");
  EXPECT_TRUE(ds->Modified());
  link.log.clear();
  // Returns the state being left, which the caller must hand to RestoreState. The edit's modified
  // flag is put aside for the same span, so writes made meanwhile are not mistaken for the user's
  // changes.
  TDataSetState saved = ds->SetTempState(dsCalcFields);
  EXPECT_EQ(ds->State(), dsCalcFields);
  EXPECT_FALSE(ds->Modified());
  // Sent on purpose while the temporary state is on. The empty link log below shows that it is not
  // passed on, and that entering and leaving the state tells the links nothing.
  ds->DataEvent(deDataSetChange, 0);
  ds->RestoreState(saved);
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_TRUE(ds->Modified());  // the edit's own flag comes back
  EXPECT_TRUE(link.log.empty());
  ds->Cancel();
  link.SetDataSource(nullptr);
}

TEST(DbDataSetProtocol, BufferListCanBeRebuiltWhileOpen) {
  auto ds = MakeDataSet(10);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  dbtest::TRecordingLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  ds->Open();
  ds->MoveBy(5);  // on 6
  // Releases the record buffers while the cursor stays open. Until the list is rebuilt there is no
  // current record buffer to read fields from.
  ds->SetBufListSize(0);
  EXPECT_EQ(ds->BufListSize(), 0);
  // One more than the visible rows, as at Open: four rows for the link give a list of 5.
  ds->SetBufListSize(ds->BufferCount() + 1);
  // The rebuilt buffers hold no records yet, so the data set is told not to rely on its old idea
  // of the cursor's position before Resync fills the window again.
  ds->CursorPosChanged();
  ds->Resync({});
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 6);
  // The whole window is filled, not just the current record, and the data set is still on ID 6.
  EXPECT_EQ(link.RecordCount(), 4);
  link.SetDataSource(nullptr);
}

TEST(DbDataSetProtocol, DefaultFieldsAreDecidedAtOpen) {
  auto ds = MakeDataSet(1);
  // The data set is passed as owner and frees the field, so there is no delete here. A field that
  // exists before Open switches default fields off: the table has two columns, but FieldCount
  // stays 1.
  auto* id = new TIntegerField(ds.get());
  id->SetFieldName("ID");
  id->SetDataSet(ds.get());
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 1);
  // The field is bound to its column by name at Open, and column numbers start at 1.
  EXPECT_EQ(ds->FieldByName("ID")->FieldNo(), 1);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 1);  // persistent fields stay

  auto wrong = MakeDataSet(1);
  // An integer field over a string column. The mismatch is found during Open, which fails as a
  // whole and leaves the data set closed.
  auto* name = new TIntegerField(wrong.get());
  name->SetFieldName("Name");
  name->SetDataSet(wrong.get());
  EXPECT_EQ(MessageOf([&] { wrong->Open(); }),
            "EDatabaseError: Type mismatch for field 'Name', expecting: Integer actual: String");
  EXPECT_FALSE(wrong->Active());

  // A text field shorter than the table's would be overrun by its values.
  auto shorter = MakeDataSet(1);
  auto* text = new TStringField(shorter.get());
  text->SetFieldName("Name");
  text->SetSize(5);
  text->SetDataSet(shorter.get());
  EXPECT_EQ(MessageOf([&] { shorter->Open(); }),
            "EDatabaseError: Size mismatch for field 'Name', expecting: 5 actual: 10");
  EXPECT_FALSE(shorter->Active());
  // Once the size matches the column's 10, the same data set opens, so the earlier failure had no
  // lasting effect.
  text->SetSize(10);
  shorter->Open();
  EXPECT_EQ(text->AsString(), "n1");
}

TEST(DbDataSetProtocol, ActiveSetWhileLoadingOpensWhenLoaded) {
  auto ds = MakeDataSet(2);
  BeginLoading(ds.get());
  // While loading, the request is merely remembered. Not even BeforeOpen fires, since the log
  // stays empty until EndLoading carries out the open.
  ds->SetActive(true);
  EXPECT_FALSE(ds->Active());
  EXPECT_TRUE(ds->Calls().empty());
  EndLoading(ds.get());
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
}

TEST(DbDataSetProtocol, PostLeavesRequiredFieldsToTheCursor) {
  // The framework posts a record with an empty required field; whether that
  // is allowed is the cursor's own decision.
  auto ds = MakeDataSet(2);
  ds->Open();
  ds->FieldByName("Name")->SetRequired(true);
  ds->Edit();
  // Makes the required field null during the edit, so Post meets exactly the case that a check in
  // the framework would refuse.
  ds->FieldByName("Name")->Clear();
  ds->ClearCalls();
  ds->Post();
  EXPECT_EQ(Join(ds->Calls()), "BeforePost InternalPost GetRecord(current) AfterPost");
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_TRUE(ds->FieldByName("Name")->IsNull());
}

TEST(DbDataSetProtocol, FieldAndDefinitionIndexesOutOfRangeRaise) {
  auto ds = MakeDataSet(1);
  ds->SetName("Guests");
  ds->Open();
  // With two columns the valid indexes are 0 and 1, so -1 and 2 are the nearest misses on either
  // side. Fields and field definitions share one message.
  const struct {
    const char* what;
    std::function<void()> action;
  } cases[] = {
      {"field -1", [&] { ds->Fields()[-1]; }},
      {"field 2", [&] { ds->Fields()[2]; }},
      {"definition 2", [&] { ds->FieldDefs()[2]; }},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf(c.action), "EDatabaseError: Guests: Field index out of range") << c.what;
  EXPECT_EQ(ds->Fields()[1]->FieldName(), "Name");
}

namespace {
// Records the state each field read and write of the cursor runs in.
class TStateSpy : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  // State at the moment of each call, in call order. Tests clear these lists before the step they
  // examine.
  std::vector<TDataSetState> reads, writes;
  bool GetFieldData(TField* Field, void* Buffer) override {
    // The state is noted before the call is passed on, and the inherited method still does the
    // work, so the spy does not change what the field returns.
    reads.push_back(State());
    return TMemDataSet::GetFieldData(Field, Buffer);
  }
  void SetFieldData(TField* Field, const void* Buffer) override {
    writes.push_back(State());
    TMemDataSet::SetFieldData(Field, Buffer);
  }
};
}  // namespace

TEST(DbDataSetProtocol, OldNewAndCurrentValuesAreReadUnderTheirOwnStateAlone) {
  // Built directly, since MakeDataSet creates a plain TMemDataSet. No event handlers are set as a
  // result.
  TStateSpy ds(std::vector<FieldSpec>{{"ID", ftInteger}, {"Name", ftString, 10}});
  ds.AddRow({"1", "n1"});
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  dbtest::TRecordingLink link;
  link.SetDataSource(&source);
  ds.Open();
  ds.Edit();
  TField* name = ds.FieldByName("Name");
  // Puts the record in edit with a modified flag, so the loop can check that reading other values
  // leaves both in place.
  name->SetAsString("x");
  const struct {
    const char* what;
    std::function<Variant()> read;
    TDataSetState state;
  } cases[] = {
      {"OldValue", [&] { return name->OldValue(); }, dsOldValue},
      {"NewValue", [&] { return name->NewValue(); }, dsNewValue},
      {"CurValue", [&] { return name->CurValue(); }, dsCurValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ds.reads.clear();
    link.log.clear();
    // The value is dropped; what counts is the state in which the cursor was asked for it.
    c.read();
    // Comparing with a list of one entry also proves that the cursor was read once, with no extra
    // read under dsEdit.
    EXPECT_EQ(ds.reads, std::vector<TDataSetState>{c.state});
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_TRUE(ds.Modified());
    EXPECT_TRUE(link.log.empty());
  }
  ds.writes.clear();
  link.log.clear();
  // The write reaches the cursor under dsNewValue, yet the ordinary read below sees "y": the new
  // value and the value being edited are the same data.
  name->SetNewValue(Variant(std::string("y")));
  EXPECT_EQ(ds.writes, std::vector<TDataSetState>{dsNewValue});
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_TRUE(link.log.empty());
  EXPECT_EQ(name->AsString(), "y");
  ds.Cancel();
  link.SetDataSource(nullptr);
}

// Callers compare states by range and store field types by number.
TEST(DbDataSetProtocol, StatesAndFieldTypesKeepTheirNumbers) {
  const std::vector<std::pair<int, int>> states = {
      {dsInactive, 0}, {dsBrowse, 1},    {dsEdit, 2},     {dsInsert, 3},   {dsSetKey, 4},
      {dsCalcFields, 5}, {dsFilter, 6}, {dsNewValue, 7}, {dsOldValue, 8}, {dsCurValue, 9}};
  for (const auto& [value, number] : states) EXPECT_EQ(value, number);
  // The position in this array is the expected number, from ftUnknown at 0 to ftCursor at 22. A
  // new type must not be placed in the middle, or those after it shift.
  const TFieldType types[] = {ftUnknown, ftString,  ftSmallint, ftInteger,   ftWord,      ftBoolean,     ftFloat,
                              ftCurrency, ftBCD,    ftDate,     ftTime,      ftDateTime,  ftBytes,       ftVarBytes,
                              ftAutoInc,  ftBlob,   ftMemo,     ftGraphic,   ftFmtMemo,   ftParadoxOle,  ftDBaseOle,
                              ftTypedBinary, ftCursor};
  for (int i = 0; i < static_cast<int>(std::size(types)); ++i) EXPECT_EQ(types[i], i) << FieldTypeName(types[i]);
  EXPECT_EQ(sizeof(TBookmarkFlag), 1u);
  EXPECT_EQ(bfInserted, 3);
  EXPECT_EQ(deFocusControl, 10);
}

// A dataset being updated (a table being restructured, say) closes itself
// where an open one would otherwise be refused.
TEST(DbDataSetProtocol, CheckInactiveClosesWhileUpdating) {
  auto ds = MakeDataSet(2);
  ds->SetName("Guests");
  ds->Open();
  // Opens a bracket that Updated closes. Within it CheckInactive closes an open data set instead
  // of raising.
  ds->Updating();
  ds->ClearCalls();
  // It is a full close with the usual events, so handlers see it just like a call to Close.
  ds->CheckInactive();
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(Join(ds->Calls()), "BeforeClose InternalClose AfterClose");
  ds->CheckInactive();  // closed: nothing to do
  ds->Updated();
  // Opened again after the bracket has ended, so the same call must now raise and leave the data
  // set open.
  ds->Open();
  EXPECT_EQ(MessageOf([&] { ds->CheckInactive(); }),
            "EDatabaseError: Guests: Cannot perform this operation on an open dataset");
  EXPECT_TRUE(ds->Active());
}
