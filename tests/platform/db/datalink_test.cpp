// Data sources and data links: the window a link sees while the dataset
// scrolls, and how each dataset event reaches the link's callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "tests/platform/db/memdataset.h"

using dbtest::FieldSpec;
using dbtest::TMemDataSet;
using dbtest::TRecordingLink;

namespace {

std::unique_ptr<TMemDataSet> Numbers(int rows) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<FieldSpec>{{"N", ftInteger}, {"Name", ftString, 10}});
  for (int i = 1; i <= rows; ++i) ds->AddRow({std::to_string(i), "r" + std::to_string(i)});
  return ds;
}

// The N shown in each row of the link's window, read the way a grid paints:
// by pointing the link at the row.
std::vector<int> RowsSeen(TDataLink& link, TDataSet& ds) {
  std::vector<int> rows;
  int saved = link.ActiveRecord();
  for (int i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    rows.push_back(ds.FieldByName("N")->AsInteger());
  }
  link.SetActiveRecord(saved);
  return rows;
}

struct Fixture {
  std::unique_ptr<TMemDataSet> ds;
  TDataSource source{nullptr};
  TRecordingLink link;
  explicit Fixture(int rows, int buffers) : ds(Numbers(rows)) {
    source.SetDataSet(ds.get());
    link.SetBufferCount(buffers);
    link.SetDataSource(&source);
  }
  ~Fixture() { link.SetDataSource(nullptr); }
};

}  // namespace

TEST(DbDataLinkWindow, ActiveRecordFollowsScrollingBothWays) {
  Fixture f(25, 10);
  f.ds->Open();
  EXPECT_EQ(f.ds->BufferCount(), 10);
  EXPECT_EQ(f.link.RecordCount(), 10);
  EXPECT_EQ(f.link.ActiveRecord(), 0);

  // Forward: the active row walks down to the last row, then the window moves.
  for (int n = 2; n <= 25; ++n) {
    f.link.scrolls.clear();
    f.ds->Next();
    SCOPED_TRACE("on " + std::to_string(n));
    EXPECT_EQ(f.ds->FieldByName("N")->AsInteger(), n);
    EXPECT_EQ(f.link.ActiveRecord(), std::min(n - 1, 9));
    ASSERT_EQ(f.link.scrolls.size(), 1u);
    EXPECT_EQ(f.link.scrolls[0], n <= 10 ? 0 : 1);
    std::vector<int> rows = RowsSeen(f.link, *f.ds);
    int first = std::max(1, n - 9);
    std::vector<int> expected;
    for (int i = first; i < first + 10; ++i) expected.push_back(i);
    EXPECT_EQ(rows, expected);
  }
  // Backward: the active row walks up to the top, then the window moves back.
  for (int n = 24; n >= 1; --n) {
    f.link.scrolls.clear();
    f.ds->Prior();
    SCOPED_TRACE("back on " + std::to_string(n));
    EXPECT_EQ(f.ds->FieldByName("N")->AsInteger(), n);
    EXPECT_EQ(f.link.ActiveRecord(), std::max(0, n - 16));
    EXPECT_EQ(f.link.scrolls[0], n >= 16 ? 0 : -1);
    EXPECT_EQ(RowsSeen(f.link, *f.ds).front(), std::min(n, 16));
  }
  EXPECT_FALSE(f.ds->Bof());
  f.ds->Prior();
  EXPECT_TRUE(f.ds->Bof());
}

TEST(DbDataLinkWindow, LastFillsTheWindowBackwardAndFirstForward) {
  Fixture f(25, 10);
  f.ds->Open();
  f.ds->Last();
  EXPECT_EQ(f.link.ActiveRecord(), 9);
  EXPECT_EQ(RowsSeen(f.link, *f.ds).front(), 16);
  f.ds->First();
  EXPECT_EQ(f.link.ActiveRecord(), 0);
  EXPECT_EQ(RowsSeen(f.link, *f.ds).back(), 10);
}

TEST(DbDataLinkWindow, SmallLinkKeepsItsOwnWindowInsideTheDataSets) {
  Fixture f(25, 10);
  TRecordingLink small;
  small.SetBufferCount(3);
  small.SetDataSource(&f.source);
  f.ds->Open();
  EXPECT_EQ(f.ds->BufferCount(), 10);
  for (int n = 2; n <= 12; ++n) {
    f.ds->Next();
    SCOPED_TRACE(n);
    EXPECT_EQ(small.ActiveRecord(), std::min(n - 1, 2));
    EXPECT_EQ(small.RecordCount(), 3);
    std::vector<int> rows = RowsSeen(small, *f.ds);
    EXPECT_EQ(rows.back(), std::max(n, 3));
  }
  // The scroll distance of the small window counts its own rows.
  int total = 0;
  for (int d : small.scrolls) total += d;
  EXPECT_EQ(total, 9);
  small.SetDataSource(nullptr);
}

TEST(DbDataLinkWindow, FewerRecordsThanRowsAndGrowingTheWindow) {
  Fixture f(4, 10);
  f.ds->Open();
  EXPECT_EQ(f.link.RecordCount(), 4);
  f.link.SetBufferCount(2);
  f.ds->Last();
  EXPECT_EQ(f.link.RecordCount(), 2);
  EXPECT_EQ(f.link.ActiveRecord(), 1);
  // Growing the window while on the last record fills it from before.
  f.link.SetBufferCount(6);
  EXPECT_EQ(f.link.RecordCount(), 4);
  EXPECT_EQ(f.ds->FieldByName("N")->AsInteger(), 4);
  EXPECT_EQ(RowsSeen(f.link, *f.ds), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(f.link.ActiveRecord(), 3);
}

TEST(DbDataLinkDispatch, EachDataEventReachesItsCallback) {
  struct Case {
    TDataEvent event;
    const char* callback;
  };
  const std::vector<Case> cases = {
      {deFieldChange, "RecordChanged(Name)"}, {deRecordChange, "RecordChanged(nil)"},
      {deDataSetChange, "DataSetChanged"},    {deDataSetScroll, "DataSetScrolled(0)"},
      {deLayoutChange, "LayoutChanged"},      {deUpdateRecord, "UpdateData"},
      {deCheckBrowseMode, "CheckBrowseMode"}, {deFocusControl, "FocusControl(Name)"},
  };
  Fixture f(3, 1);
  f.ds->Open();
  TField* name = f.ds->FieldByName("Name");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    f.link.log.clear();
    TField* focus = name;
    std::intptr_t info = 0;
    if (c.event == deFieldChange) info = reinterpret_cast<std::intptr_t>(name);
    if (c.event == deFocusControl) info = reinterpret_cast<std::intptr_t>(&focus);
    f.ds->DataEvent(c.event, info);
    EXPECT_EQ(f.link.log, std::vector<std::string>{c.callback});
  }
}

TEST(DbDataLinkDispatch, StateChangesReachActiveAndEditingChanged) {
  Fixture f(3, 1);
  std::vector<std::string> source_log;
  f.source.OnStateChange = [&](TObject*) { source_log.push_back("state " + std::to_string(f.source.State())); };
  f.source.OnDataChange = [&](TObject*, TField* field) {
    source_log.push_back("data " + (field ? field->FieldName() : std::string("nil")));
  };
  f.source.OnUpdateData = [&](TObject*) { source_log.push_back("update"); };
  f.ds->Open();
  EXPECT_TRUE(f.link.Active());
  EXPECT_EQ(f.link.log.front(), "ActiveChanged(on)");
  f.link.log.clear();
  f.ds->Edit();
  f.ds->FieldByName("Name")->SetAsString("z");
  f.ds->Post();
  f.ds->Close();
  EXPECT_EQ(f.link.log,
            (std::vector<std::string>{"CheckBrowseMode", "EditingChanged(on)", "RecordChanged(nil)", "RecordChanged(Name)",
                                      "UpdateData", "CheckBrowseMode", "EditingChanged(off)", "DataSetChanged",
                                      "ActiveChanged(off)"}));
  EXPECT_EQ(source_log, (std::vector<std::string>{"state 1", "data nil", "state 2", "data nil", "data Name",
                                                  "update", "state 1", "data nil", "state 0"}));
}

TEST(DbDataLinkDispatch, DisabledControlsHearOneChangeAtTheEnd) {
  Fixture f(5, 1);
  f.ds->Open();
  f.link.log.clear();
  f.ds->DisableControls();
  f.ds->DisableControls();
  f.ds->Next();
  f.ds->Edit();
  f.ds->Cancel();
  f.ds->EnableControls();
  EXPECT_TRUE(f.link.log.empty());
  EXPECT_TRUE(f.ds->ControlsDisabled());
  f.ds->EnableControls();
  EXPECT_FALSE(f.ds->ControlsDisabled());
  EXPECT_EQ(f.link.log, std::vector<std::string>{"DataSetChanged"});

  // A state left different from the one at DisableControls is told first.
  f.link.log.clear();
  f.ds->DisableControls();
  f.ds->Edit();
  f.ds->EnableControls();
  EXPECT_EQ(f.link.log, (std::vector<std::string>{"EditingChanged(on)", "DataSetChanged"}));
  f.ds->Cancel();
}

TEST(DbDataLinkDispatch, DisabledSourcesAndInactiveDataSetsSayNothing) {
  Fixture f(3, 1);
  f.source.SetEnabled(false);
  f.ds->Open();
  EXPECT_FALSE(f.link.Active());
  f.ds->Next();
  EXPECT_TRUE(f.link.log.empty());
  f.source.SetEnabled(true);
  EXPECT_TRUE(f.link.Active());
  EXPECT_EQ(f.link.ActiveRecord(), 0);
}

TEST(DbDataSource, AutoEditAndReadOnlyLinks) {
  Fixture f(3, 1);
  f.ds->Open();
  f.source.SetAutoEdit(false);
  EXPECT_FALSE(f.link.Edit());
  EXPECT_EQ(f.ds->State(), dsBrowse);
  f.source.SetAutoEdit(true);
  f.link.SetReadOnly(true);
  EXPECT_FALSE(f.link.Edit());
  f.link.SetReadOnly(false);
  EXPECT_TRUE(f.link.Edit());
  EXPECT_EQ(f.ds->State(), dsEdit);
  f.ds->Cancel();
}

TEST(DbDataSource, CircularLinksAreRefused) {
  // master <- master_source <- detail <- detail_source
  auto master = Numbers(1);
  auto detail = Numbers(1);
  TDataSource master_source(nullptr);
  TDataSource detail_source(nullptr);
  master_source.SetDataSet(master.get());
  detail->master_source = &master_source;
  detail_source.SetDataSet(detail.get());
  // A dataset is linked to every source whose data flows from it: the master
  // may not follow the detail's source, the detail may follow the master's.
  EXPECT_TRUE(detail->IsLinkedTo(&detail_source));
  EXPECT_TRUE(master->IsLinkedTo(&master_source));
  EXPECT_TRUE(master->IsLinkedTo(&detail_source));
  EXPECT_FALSE(detail->IsLinkedTo(&master_source));

  // Pointing master_source at the detail, which hangs on master_source.
  try {
    master_source.SetDataSet(detail.get());
    FAIL() << "expected a circular link error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Circular datalinks are not allowed");
  }
  EXPECT_EQ(master_source.DataSet(), master.get());
}

TEST(DbDataSource, DestroyingEitherSideDetachesTheOther) {
  auto ds = Numbers(2);
  auto source = std::make_unique<TDataSource>(nullptr);
  TRecordingLink link;
  source->SetDataSet(ds.get());
  link.SetDataSource(source.get());
  ds->Open();
  EXPECT_TRUE(link.Active());
  ds.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
  source.reset();
  EXPECT_EQ(link.DataSource(), nullptr);
}

TEST(DbFieldDataLink, FollowsItsFieldAndWritesPendingValues) {
  auto ds = Numbers(3);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TFieldDataLink link;
  std::vector<std::string> log;
  std::string control_text;
  link.OnDataChange = [&](TObject*) {
    log.push_back("data");
    control_text = link.Field() ? link.Field()->Text() : "";
  };
  link.OnEditingChange = [&](TObject*) { log.push_back(link.Editing() ? "editing" : "browsing"); };
  link.OnActiveChange = [&](TObject*) { log.push_back(link.Active() ? "active" : "inactive"); };
  link.OnUpdateData = [&](TObject*) {
    log.push_back("update");
    link.Field()->SetAsString(control_text);
  };
  link.SetFieldName("Name");
  link.SetDataSource(&source);
  ds->Open();
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(control_text, "r1");
  ds->Next();
  EXPECT_EQ(control_text, "r2");

  // A change other fields make does not reload the control.
  log.clear();
  ASSERT_TRUE(link.Edit());
  ds->FieldByName("N")->SetAsInteger(20);
  EXPECT_EQ(log, (std::vector<std::string>{"editing", "data"}));

  // The control's pending text is written when the record is posted.
  control_text = "typed";
  link.SetModified();
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "typed");
  EXPECT_FALSE(link.Modified());

  // Reset reloads.
  control_text = "junk";
  link.SetModified();
  link.Reset();
  EXPECT_EQ(control_text, "typed");
  EXPECT_FALSE(link.Modified());

  EXPECT_TRUE(link.CanModify());
  ds->FieldByName("Name")->SetReadOnly(true);
  EXPECT_FALSE(link.CanModify());
  EXPECT_FALSE(link.Edit());

  EXPECT_THROW(link.SetFieldName("Missing"), EDatabaseError);
  link.SetDataSource(nullptr);
}

TEST(DbFieldDataLink, FocusRequestsReachTheControlOfTheField) {
  auto ds = Numbers(1);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TComponent control(nullptr);
  TFieldDataLink link;
  link.SetControl(&control);
  link.SetFieldName("Name");
  link.SetDataSource(&source);
  ds->Open();
  TComponent* focused = nullptr;
  TFieldDataLink::FocusHook() = [&](TComponent* c) {
    focused = c;
    return true;
  };
  ds->FieldByName("N")->FocusControl();
  EXPECT_EQ(focused, nullptr);
  ds->FieldByName("Name")->FocusControl();
  EXPECT_EQ(focused, &control);
  TFieldDataLink::FocusHook() = nullptr;
  link.SetDataSource(nullptr);
}

// The second link's field is missing, so the open fails after the first link
// took its field; the first must let go of it, as the fields are gone.
TEST(DbFieldDataLink, AnOpenFailingOverAMissingFieldLeavesNoLinkHoldingAField) {
  auto ds = Numbers(2);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TFieldDataLink good;
  good.SetFieldName("Name");
  good.SetDataSource(&source);
  TFieldDataLink bad;
  bad.SetFieldName("Missing");
  bad.SetDataSource(&source);
  try {
    ds->Open();
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Missing' not found");
  }
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(good.Active());
  EXPECT_EQ(good.Field(), nullptr);
  EXPECT_EQ(bad.Field(), nullptr);

  bad.SetFieldName("N");
  ds->Open();
  EXPECT_EQ(good.Field()->AsString(), "r1");
  EXPECT_EQ(bad.Field()->AsInteger(), 1);
  bad.SetDataSource(nullptr);
  good.SetDataSource(nullptr);
}

TEST(DbDataLinkDispatch, AControlFailingToLetGoStillLetsTheCursorClose) {
  class TStubbornLink : public TDataLink {
   protected:
    void ActiveChanged() override {
      if (!Active()) throw EDatabaseError("still busy");
    }
  };
  auto ds = Numbers(2);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TStubbornLink link;
  link.SetDataSource(&source);
  ds->Open();
  ds->ClearCalls();
  EXPECT_THROW(ds->Close(), EDatabaseError);
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->Calls(), std::vector<std::string>{"InternalClose"});
  EXPECT_EQ(ds->FieldCount(), 0);
  link.SetDataSource(nullptr);
  ds->Open();
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 1);
}

TEST(DbDataLinkWindow, AnotherLinkGrowingTheWindowKeepsEachLinksActiveRowInsideItsOwn) {
  Fixture f(10, 1);
  TRecordingLink small;
  small.SetDataSource(&f.source);
  f.ds->Open();
  f.ds->Last();
  f.link.SetBufferCount(5);  // fills four rows in front of the last
  EXPECT_EQ(f.link.ActiveRecord(), 4);
  EXPECT_EQ(RowsSeen(f.link, *f.ds), (std::vector<int>{6, 7, 8, 9, 10}));
  EXPECT_EQ(small.ActiveRecord(), 0);
  EXPECT_EQ(RowsSeen(small, *f.ds), std::vector<int>{10});
  small.SetDataSource(nullptr);
}

TEST(DbDataLinkWindow, InsertAndAppendShowTheNewRowInTheWindowAndCancelRestoresIt) {
  Fixture f(25, 10);
  f.ds->Open();
  f.ds->MoveBy(14);  // on 15, the window's last row
  ASSERT_EQ(f.link.ActiveRecord(), 9);

  // The new row stands where 15 stood; the full window lets 15 go.
  f.ds->Insert();
  EXPECT_EQ(f.link.ActiveRecord(), 9);
  EXPECT_TRUE(f.ds->FieldByName("N")->IsNull());
  f.link.SetActiveRecord(8);
  EXPECT_EQ(f.ds->FieldByName("N")->AsInteger(), 14);
  f.link.SetActiveRecord(9);
  f.ds->Cancel();
  EXPECT_EQ(f.link.ActiveRecord(), 9);
  EXPECT_EQ(RowsSeen(f.link, *f.ds), (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

  // Append shows the last nine records above the new one.
  f.ds->Prior();
  f.ds->Append();
  EXPECT_EQ(f.link.ActiveRecord(), 9);
  f.link.SetActiveRecord(0);
  EXPECT_EQ(f.ds->FieldByName("N")->AsInteger(), 17);
  f.link.SetActiveRecord(9);
  f.ds->FieldByName("N")->SetAsInteger(26);
  f.ds->Post();
  EXPECT_EQ(f.ds->FieldByName("N")->AsInteger(), 26);
  EXPECT_EQ(f.link.ActiveRecord(), 9);
  EXPECT_EQ(RowsSeen(f.link, *f.ds), (std::vector<int>{17, 18, 19, 20, 21, 22, 23, 24, 25, 26}));
}

// Reopening under DisableControls replaces the default fields: the links must
// learn of it when controls come back, or a field link keeps the freed field.
TEST(DbDataLinkDispatch, ReopeningWhileControlsAreDisabledIsALayoutChange) {
  auto ds = Numbers(3);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TRecordingLink recorder;
  recorder.SetDataSource(&source);
  TFieldDataLink link;
  std::vector<std::string> texts;
  link.OnDataChange = [&](TObject*) { texts.push_back(link.Field() ? link.Field()->AsString() : "-"); };
  link.SetFieldName("Name");
  link.SetDataSource(&source);
  ds->Open();
  ds->Next();
  recorder.log.clear();
  texts.clear();

  ds->DisableControls();
  ds->Close();
  ds->Open();
  EXPECT_TRUE(recorder.log.empty());
  ds->EnableControls();
  EXPECT_EQ(recorder.log, std::vector<std::string>{"LayoutChanged"});
  EXPECT_EQ(link.Field(), ds->FieldByName("Name"));
  EXPECT_EQ(texts, std::vector<std::string>{"r1"});

  // A plain move under DisableControls stays a data change.
  recorder.log.clear();
  ds->DisableControls();
  ds->Next();
  ds->EnableControls();
  EXPECT_EQ(recorder.log, std::vector<std::string>{"DataSetChanged"});
  link.SetDataSource(nullptr);
  recorder.SetDataSource(nullptr);
}

// A control bound to a field it cannot write never takes part in an edit,
// even while the record is being edited through other controls.
TEST(DbFieldDataLink, ALinkToAFieldItCannotWriteIsNeverEditing) {
  auto ds = Numbers(2);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TFieldDataLink name_link;
  TFieldDataLink number_link;
  int editing_changes = 0;
  name_link.OnEditingChange = [&](TObject*) { ++editing_changes; };
  name_link.SetFieldName("Name");
  number_link.SetFieldName("N");
  name_link.SetDataSource(&source);
  number_link.SetDataSource(&source);
  ds->Open();
  ds->FieldByName("Name")->SetReadOnly(true);
  editing_changes = 0;

  ASSERT_TRUE(number_link.Edit());
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_TRUE(number_link.Editing());
  EXPECT_FALSE(name_link.Editing());
  EXPECT_FALSE(name_link.Edit());
  EXPECT_EQ(editing_changes, 0);
  ds->Cancel();

  // Writable again: it edits with the rest.
  ds->FieldByName("Name")->SetReadOnly(false);
  ASSERT_TRUE(name_link.Edit());
  EXPECT_TRUE(name_link.Editing());
  EXPECT_EQ(editing_changes, 1);
  ds->Cancel();
  EXPECT_FALSE(name_link.Editing());
  number_link.SetDataSource(nullptr);
  name_link.SetDataSource(nullptr);
}

// Moving a source to another open dataset, or a link to another active
// source, is a new dataset for the link even though the state stays
// dsBrowse: it lets go of the old one and takes up the new.
TEST(DbDataSource, SwitchingBetweenOpenDataSetsRebindsTheLinks) {
  auto first = Numbers(2);
  auto second = std::make_unique<TMemDataSet>(std::vector<FieldSpec>{{"Name", ftString, 10}});
  second->AddRow({"other"});
  first->Open();
  second->Open();
  TDataSource source(nullptr);
  TDataSource other_source(nullptr);
  source.SetDataSet(first.get());
  other_source.SetDataSet(second.get());
  TRecordingLink recorder;
  recorder.SetDataSource(&source);
  TFieldDataLink link;
  std::string shown;
  link.OnDataChange = [&](TObject*) { shown = link.Field() ? link.Field()->AsString() : "-"; };
  link.SetFieldName("Name");
  link.SetDataSource(&source);
  ASSERT_EQ(shown, "r1");

  const struct {
    const char* what;
    std::function<void()> change;
    TDataSet* now;
  } cases[] = {
      {"source to the second dataset", [&] { source.SetDataSet(second.get()); }, second.get()},
      {"source back to the first", [&] { source.SetDataSet(first.get()); }, first.get()},
      {"links to the other source",
       [&] {
         recorder.SetDataSource(&other_source);
         link.SetDataSource(&other_source);
       },
       second.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.log.clear();
    c.change();
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"ActiveChanged(off)", "ActiveChanged(on)"}));
    EXPECT_EQ(link.Field(), c.now->FieldByName("Name"));
    EXPECT_EQ(shown, c.now == second.get() ? "other" : "r1");
  }
  // The old dataset can go without the link noticing.
  first.reset();
  EXPECT_EQ(link.Field()->AsString(), "other");
  link.SetDataSource(nullptr);
  recorder.SetDataSource(nullptr);
}

// When the data ends inside the dataset's window, a smaller link shows the
// last rows there are rather than an empty row below them.
TEST(DbDataLinkWindow, ASmallLinkStaysFullWhenRowsGoFromTheEnd) {
  Fixture f(6, 7);
  TRecordingLink small;
  small.SetBufferCount(3);
  small.SetDataSource(&f.source);
  f.ds->Open();
  f.ds->Last();
  ASSERT_EQ(RowsSeen(small, *f.ds), (std::vector<int>{4, 5, 6}));
  f.ds->Delete();
  EXPECT_EQ(f.ds->FieldByName("N")->AsInteger(), 5);
  EXPECT_EQ(RowsSeen(small, *f.ds), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(small.ActiveRecord(), 2);
  EXPECT_EQ(RowsSeen(f.link, *f.ds), (std::vector<int>{1, 2, 3, 4, 5}));
  small.SetDataSource(nullptr);
}
