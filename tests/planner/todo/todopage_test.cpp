// The To-Do page driven through its controls by keys and clicks: the slot
// buttons and their colours, marking an item done, the event date edit, the
// show-only filter and the calendar and grid following each other. After each
// step the lists are read back from their files through a handle of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/dataset/dbtable.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/todo/tododlgs.h"
#include "planner/todo/todopage.h"
#include "planner/todo/todotables.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/ui_steps.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::Expecter;
using plannertest::RunPlanner;
using plannertest::ClickTab;

struct TItem {
  int day;  // days from today
  std::string by, init, text;
};

// The page holds the tables it made exclusively, and they reach their files
// whole only when closed: a read-back closes the page's table and settings,
// reads through a handle of its own and opens them again on the same record.
template <class F>
auto WithTablesClosed(F read) {
  using namespace planner;
  TvcVDBTable* t = DataForm->EventvcTable;
  TvcVDBTable* s = DataForm->vcTable22;
  const bool open = t->Active();
  int id = open && !t->IsEmpty() ? t->FieldByName("RecordID")->AsInteger() : -1;
  DataBusy = true;
  if (open) t->Close();
  s->Close();
  auto result = read();
  s->Open();
  if (open) {
    t->Open();
    for (t->First(); id >= 0 && !t->Eof(); t->Next())
      if (t->FieldByName("RecordID")->AsInteger() == id) break;
  }
  DataBusy = false;
  return result;
}

// The slot's list as its file holds it, in due-date order.
std::vector<TItem> FileItems(const std::string& dir, int slot) {
  return WithTablesClosed([&] {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName(planner::ToDoTableName(slot));
  t.Open();
  t.SetIndexFieldNames("BYDATE");
  std::vector<TItem> out;
  const TDateTime today = Date();
  for (t.First(); !t.Eof(); t.Next())
    out.push_back({static_cast<int>(std::lround(std::floor(t.FieldByName("BYDATE")->AsDateTime()) - today)),
                   t.FieldByName("BY")->AsString(), t.FieldByName("INIT")->AsString(),
                   t.FieldByName("ITEM")->AsString()});
  t.Close();
  return out;
  });
}

std::string StoredSetting(const std::string& dir, const std::string& field) {
  return WithTablesClosed([&] {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName("WedDat2.dat");
    t.Open();
    std::string value = t.FieldByName(field)->AsString();
    t.Close();
    return value;
  });
}

// The to-do tab clicked: its page once it has opened the wedding's list, else
// null with the failure noted.
planner::TEventForm* OpenToDoPage(std::vector<std::string>& failures) {
  ClickTab(planner::Form1, planner::Form1->ToDo->PageIndex());
  auto* page = dynamic_cast<planner::TEventForm*>(planner::Form1->EventForm);
  if (page != nullptr && planner::DataForm->EventvcTable->Active()) return page;
  failures.push_back("the to-do page did not open the wedding's list");
  return nullptr;
}

void Click(TWinControl* c, int x, int y) {
  guitest::Click(c->ClientWidget(), QPoint(x, y));
  guitest::Flush();
}

// Types into `c`, each key going where the focus is then (the grid's first
// key opens its cell editor, which takes the rest).
void TypeText(TWinControl* c, const std::string& text) {
  for (char ch : text) {
    TWinControl* active = Screen()->ActiveControl();
    QWidget* target = active && active->Widget() ? active->Widget() : c->Widget();
    guitest::TypeKey(target, std::toupper(static_cast<unsigned char>(ch)), Qt::NoModifier, QString(QChar(ch)));
  }
}

// Replaces an edit's text by typing, then presses `key`.
void Retype(TWinControl* c, const std::string& text, int key) {
  c->SetFocus();
  guitest::TypeKey(c->Widget(), Qt::Key_Home);
  guitest::TypeKey(c->Widget(), Qt::Key_End, Qt::ShiftModifier);
  guitest::TypeKey(c->Widget(), Qt::Key_Delete);
  TypeText(c, text);
  guitest::TypeKey(c->Widget(), key);
  guitest::Flush();
}

// Clicks the middle of a grid cell (data column, data row from 0).
void ClickCell(TvcDBGrid* g, int data_col, int data_row) {
  TRect r = g->CellRect(g->IndicatorOffset() + data_col, data_row + 1);
  Click(g, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

// Clicks `day` on the calendar; false when no shown month holds it.
bool ClickDay(planner::TRBCalendar* cal, TDateTime day) {
  Word y, m, d;
  DecodeDate(day, y, m, d);
  for (int col = 0; col < cal->MonthsInWidth(); ++col) {
    const planner::TRBCMonth& month = cal->MonthAt(col, 0);
    if (month.year != y || month.month != m) continue;
    TRect r = cal->DayRect(col, 0, d);
    Click(cal, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    return true;
  }
  return false;
}

// The item the page should land on for a calendar day: the first due on or
// after it, stepping back one when that is later; the last when none is.
std::string ExpectedForDay(const std::vector<TItem>& items, int day) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].day >= day) return items[i].day > day && i > 0 ? items[i - 1].text : items[i].text;
  }
  return items.back().text;
}

int CountBy(const std::vector<TItem>& items, const std::string& by) {
  int n = 0;
  for (const TItem& i : items) n += i.by == by;
  return n;
}

std::string PdfText(const std::string& pdf) {
  std::string out;
  if (FILE* f = popen(("pdftotext '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

int Visible(TDataSet* t) {
  int n = 0;
  TBookmark mark = t->GetBookmark();
  for (t->First(); !t->Eof(); t->Next()) ++n;
  t->GotoBookmark(mark);
  t->FreeBookmark(mark);
  return n;
}

TEST(ToDoPage, DrivenThroughItsControls) {
  testsupport::TempDir dir;
  const TDateTime today = Date();
  const std::string wedding = DateToStr(today + 100);
  const std::string moved = DateToStr(today + 120);
  // Clicks on the show-only dialog's controls, run inside its modal loop.
  auto show_only = [](std::function<void(planner::TToDoShowOnlyForm&)> choose) {
    return [choose](TCustomForm& f) {
      auto& dlg = static_cast<planner::TToDoShowOnlyForm&>(f);
      Click(dlg.AllRadioButton, 5, 8);
      choose(dlg);
      Click(dlg.BitBtn1, 10, 10);
    };
  };
  auto r = RunPlanner(
      dir.path(),
      [&, dir = dir.path()](std::vector<std::string>& failures) {
        using namespace planner;
        auto expect = Expecter(failures);
        auto expect_n = [&](const std::string& what, long long got, long long want) {
          expect(what, std::to_string(got), std::to_string(want));
        };
        TvcVDBTable* s = DataForm->vcTable22;
        s->Edit();
        s->FieldByName("Event1")->SetAsString("Wedding");
        s->FieldByName("Event2")->SetAsString("Rehearsal");
        s->FieldByName("Event3")->SetAsString("  ");
        s->FieldByName("EventToDoDate1")->SetAsString(wedding);
        s->FieldByName("EventToDoDate2")->SetAsString(DateToStr(today + 40));
        s->Post();
        TvcVDBTable* t = DataForm->EventvcTable;

        // Entering the page builds the wedding's list.
        auto* page = OpenToDoPage(failures);
        if (!page) return Form1->Close();
        guitest::Flush();
        expect_n("wedding list", static_cast<long long>(FileItems(dir, 1).size()), 127);
        expect("slot 1 caption", page->RadioButtons[1]->Caption(), "Wedding");
        expect("days left", page->DaysToGo->Caption(), "  in 100 days");
        auto colours = [&](int slot) {
          TRadioButton* b = page->RadioButtons[slot];
          return std::to_string(b->Color()) + "/" + std::to_string(b->Font()->Color());
        };
        auto colour = [](TColor bg, TColor fg) { return std::to_string(bg) + "/" + std::to_string(fg); };
        expect("checked slot", colours(1), colour(clBlue, clWhite));

        // Slot 2: its list is built from its own date; the wedding's list,
        // with items due in two days, turns yellow.
        Click(page->RadioButtons[2], 5, 8);
        expect_n("slot", CurrentEventSlot, 2);
        // Nothing was selected in the calendar: it follows the list's row.
        if (!t->FieldByName("BYDATE")->IsNull())
          expect_n("calendar after the switch", static_cast<long long>(page->RBCalendar1->SelectionEnd()),
                   static_cast<long long>(std::floor(t->FieldByName("BYDATE")->AsDateTime())));
        std::vector<TItem> rehearsal = FileItems(dir, 2);
        expect_n("rehearsal list", static_cast<long long>(rehearsal.size()), 15);
        if (!rehearsal.empty()) {
          expect("first rehearsal item", rehearsal[0].text, "Decide Rehearsal Budget");
          expect_n("first rehearsal day", rehearsal[0].day, -5);
        }
        expect("wedding slot while away", colours(1), colour(clYellow, clBlack));
        expect("rehearsal slot", colours(2), colour(clBlue, clWhite));
        expect("no list", colours(5), colour(clBtnFace, clBlack));
        // Back to the wedding: the rehearsal has overdue items and turns red.
        Click(page->RadioButtons[1], 5, 8);
        expect_n("slot", CurrentEventSlot, 1);
        expect("rehearsal slot while away", colours(2), colour(clRed, clWhite));
        // A slot without a name falls back to the wedding.
        Click(page->RadioButtons[3], 5, 8);
        expect_n("slot after unnamed", CurrentEventSlot, 1);
        expect("checked after unnamed", page->RadioButton1->Checked() ? "yes" : "no", "yes");
        expect("table after unnamed", t->TableName(), "Event1.dat");

        // Marking the first item done: one click on its check box, then down.
        TvcDBGrid* g = page->vcDBGrid1;
        g->SetFocus();
        t->First();
        guitest::Flush();
        ClickCell(g, 0, 0);
        guitest::TypeKey(g->Widget(), Qt::Key_Down);
        guitest::Flush();
        std::vector<TItem> items = FileItems(dir, 1);
        expect_n("done items", CountBy(items, "Yes"), 1);
        if (!items.empty()) expect("done item", items[0].by + " " + items[0].text, "Yes Set a Date and Time");

        // The date edit: the same date asks nothing; a new one asks, and
        // Cancel keeps the list and the stored date.
        Retype(page->CoverWedDay, wedding, Qt::Key_Return);
        if (Screen()->ActiveControl() != g) failures.push_back("Enter in the date edit did not go to the grid");
        Retype(page->CoverWedDay, moved, Qt::Key_Return);
        items = FileItems(dir, 1);
        expect_n("done items after cancel", CountBy(items, "Yes"), 1);
        expect("stored date after cancel", StoredSetting(dir, "EventToDoDate1"), wedding);
        expect("edit after cancel", page->CoverWedDay->Text(), wedding);
        expect_n("event date after cancel", std::lround(CurrentEventDate - today), 100);
        // OK starts the list over from the new date.
        Retype(page->CoverWedDay, moved, Qt::Key_Return);
        items = FileItems(dir, 1);
        expect_n("list after start over", static_cast<long long>(items.size()), 127);
        expect_n("done items after start over", CountBy(items, "Yes"), 0);
        if (!items.empty()) expect_n("last item day", items.back().day, 134);
        expect("stored date after start over", StoredSetting(dir, "EventToDoDate1"), moved);
        expect("days after start over", page->DaysToGo->Caption(), "  120 days");

        // Mark the first item done and assign the second, through the grid.
        g->SetFocus();
        t->First();
        guitest::Flush();
        ClickCell(g, 0, 0);
        ClickCell(g, 3, 1);
        TypeText(g, "Ann");
        guitest::TypeKey(g->Widget(), Qt::Key_Return);
        guitest::TypeKey(g->Widget(), Qt::Key_Down);
        guitest::Flush();
        items = FileItems(dir, 1);
        expect_n("done before filtering", CountBy(items, "Yes"), 1);
        if (items.size() > 1) expect("assigned", items[1].init + " " + items[1].text, "Ann " + items[1].text);

        // The show-only dialog's three limits, each on its own, then all again.
        page->ShowButton->SetFocus();
        Click(page->ShowButton, 10, 10);
        expect("unchecked filter", t->Filter(), "By = 'No'");
        expect_n("unchecked shown", Visible(t), 126);
        expect("button when filtered", page->ShowButton->Caption(), "&Show/Print Only - ON");
        Click(page->ShowButton, 10, 10);
        expect("assignee filter", t->Filter(), "INIT = 'Ann'");
        expect_n("assignee shown", Visible(t), 1);
        // Nobody is called Zed: entering the date column of the empty grid
        // and leaving the grid adds no blank item.
        Click(page->ShowButton, 10, 10);
        expect_n("nobody shown", Visible(t), 0);
        g->SetFocus();
        guitest::TypeKey(g->Widget(), Qt::Key_Home);
        guitest::TypeKey(g->Widget(), Qt::Key_Right);
        guitest::TypeKey(g->Widget(), Qt::Key_Right);
        guitest::Flush();
        expect("hint", page->ToDoLabel3->Visible() ? "date hint" : "no hint", "date hint");
        expect("state in the empty grid", t->State() == dsInsert ? "insert" : "not insert", "not insert");
        page->ShowButton->SetFocus();
        guitest::Flush();
        expect_n("list after an empty grid", static_cast<long long>(FileItems(dir, 1).size()), 127);
        Click(page->ShowButton, 10, 10);
        expect_n("dates shown", Visible(t), 6);  // days 2, 3, 4, 5, 6 and 8
        Click(page->ShowButton, 10, 10);
        expect("button when not filtered", page->ShowButton->Caption(), "&Show/Print Only - Off");
        expect_n("all shown", Visible(t), 127);

        if (items.size() < 2) {
          failures.push_back("the wedding's list was not read back");
          return Form1->Close();
        }
        // The calendar: a day before every item, a day between items, a day
        // with an item, a day after every item; the grid follows each click.
        TRBCalendar* cal = page->RBCalendar1;
        auto current = [&] { return t->FieldByName("ITEM")->AsString(); };
        g->SetFocus();
        guitest::TypeKey(g->Widget(), Qt::Key_Home, Qt::ControlModifier);
        guitest::Flush();
        struct {
          const char* what;
          int day;
        } days[] = {{"before all", 1}, {"between", 7}, {"with an item", 8}};
        for (const auto& d : days) {
          if (!ClickDay(cal, today + d.day)) {
            failures.push_back(std::string("calendar does not show the day ") + d.what);
            continue;
          }
          expect(std::string("calendar day ") + d.what, current(), ExpectedForDay(items, d.day));
        }
        g->SetFocus();
        guitest::TypeKey(g->Widget(), Qt::Key_End, Qt::ControlModifier);
        guitest::Flush();
        if (!ClickDay(cal, today + 135)) failures.push_back("calendar does not show the day after all");
        expect("calendar day after all", current(), items.back().text);
        // Moving in the grid moves the calendar to the item's day.
        g->SetFocus();
        guitest::TypeKey(g->Widget(), Qt::Key_Home, Qt::ControlModifier);
        guitest::TypeKey(g->Widget(), Qt::Key_Down);
        guitest::Flush();
        expect_n("calendar follows the grid", std::lround(cal->SelectionEnd() - today), items[1].day);
        Word y, m, dd;
        DecodeDate(today + items[1].day, y, m, dd);
        expect_n("calendar month", cal->Month(), m == 1 ? 12 : m - 1);

        // The print buttons: the list after a font and a printer are chosen,
        // the worksheet after a printer; a cancelled font prints nothing.
        Click(page->ToDoPrintBtn, 10, 10);
        const std::string list = Printer()->LastOutputPath();
        const std::string list_text = PdfText(list);
        for (const std::string& want : {std::string("Wedding To-Do List"), items[0].text, items.back().text})
          if (list_text.find(want) == std::string::npos) failures.push_back("printed list lacks '" + want + "'");
        Click(page->BitBtn1, 10, 10);
        const std::string sheet = Printer()->LastOutputPath();
        if (sheet == list || PdfText(sheet).find("Legal Changes Worksheet") == std::string::npos)
          failures.push_back("the worksheet was not printed");
        Click(page->ToDoPrintBtn, 10, 10);
        if (Printer()->LastOutputPath() != sheet) failures.push_back("a cancelled font still printed");
        Form1->Close();
      },
      [dir = dir.path()] { setenv("VELMORA_PRINT_DIR", dir.c_str(), 1); },
      [&](TScriptedDialogs& d) {
        d.Answer(mrOk);      // the welcome of a first run
        d.Answer(mrOk);      // the unnamed slot
        d.Answer(mrCancel);  // the first date change
        d.Answer(mrOk);      // the second
        d.OnModal(show_only([](planner::TToDoShowOnlyForm& f) { Click(f.UnCheckedCheckBox, 5, 8); }));
        d.OnModal(show_only([](planner::TToDoShowOnlyForm& f) {
          Click(f.AssignCheckBox, 5, 8);
          Retype(f.Edit1, "Ann", Qt::Key_Tab);
        }));
        d.OnModal(show_only([](planner::TToDoShowOnlyForm& f) {
          Click(f.AssignCheckBox, 5, 8);
          Retype(f.Edit1, "Zed", Qt::Key_Tab);
        }));
        d.OnModal(show_only([&](planner::TToDoShowOnlyForm& f) {
          Click(f.DateCheckBox, 5, 8);
          Retype(f.StartDateEdit, DateToStr(today + 2), Qt::Key_Tab);
          Retype(f.EndDateEdit, DateToStr(today + 8), Qt::Key_Tab);
        }));
        d.OnModal(show_only([](planner::TToDoShowOnlyForm&) {}));
        d.AcceptFont().AcceptPrint();  // the list
        d.AcceptPrint();               // the worksheet
        d.CancelFont();
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  std::vector<std::string> texts;
  for (const std::string& m : r.messages) texts.push_back(m.substr(m.find('|') + 1));
  EXPECT_THAT(texts, testing::Contains("This Event Has Not Been Named\n\nEdit Event Captions in the Guest List Tab"));
  EXPECT_THAT(texts, testing::Not(testing::Contains("Miscellaneous Dates Also Updated")));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Event Day Changed. Do you want to start over?"), 2);
}

// The miscellaneous list takes the wedding's date the first time only; a named
// event without a date asks for it, again after a text that is not a date,
// and Cancel goes back to the wedding's list.
TEST(ToDoPage, MiscellaneousDateAndAskingForAMissingDate) {
  testsupport::TempDir dir;
  const TDateTime today = Date();
  const std::string wedding = DateToStr(today + 100);
  auto r = RunPlanner(
      dir.path(),
      [&, dir = dir.path()](std::vector<std::string>& failures) {
        using namespace planner;
        auto expect = Expecter(failures);
        TvcVDBTable* s = DataForm->vcTable22;
        s->Edit();
        s->FieldByName("Event0")->SetAsString("Misc");
        s->FieldByName("Event4")->SetAsString("Shower");
        s->FieldByName("EventToDoDate1")->SetAsString(wedding);
        s->FieldByName("EventToDoDate4")->SetAsString("");
        s->Post();
        auto* page = OpenToDoPage(failures);
        if (!page) return Form1->Close();
        Click(page->RadioButtons[0], 5, 8);
        expect("misc date", StoredSetting(dir, "EventToDoDate0"), wedding);
        std::vector<TItem> misc = FileItems(dir, 0);
        expect("misc items", std::to_string(misc.size()), "29");
        if (!misc.empty()) expect("first misc item", misc[0].text + " " + std::to_string(misc[0].day),
                                  "Start Planning other Events 25");
        expect("date edit on slot 0", page->CoverWedDay->Visible() ? "shown" : "hidden", "hidden");
        // A new wedding date leaves the miscellaneous date and list alone.
        Click(page->RadioButtons[1], 5, 8);
        Retype(page->CoverWedDay, DateToStr(today + 150), Qt::Key_Return);
        Click(page->RadioButtons[0], 5, 8);
        expect("misc date after the wedding moved", StoredSetting(dir, "EventToDoDate0"), wedding);
        misc = FileItems(dir, 0);
        if (!misc.empty()) expect("first misc day", std::to_string(misc[0].day), "25");
        // The shower has no date: a wrong text asks again, Cancel goes back.
        Click(page->RadioButtons[4], 5, 8);
        expect("slot after cancel", std::to_string(CurrentEventSlot), "1");
        expect("button after cancel", page->RadioButton1->Checked() ? "checked" : "not", "checked");
        expect("table after cancel", DataForm->EventvcTable->TableName(), "Event1.dat");
        expect("shower list", ToDoTableExists(dir, 4) ? "made" : "none", "none");
        Form1->Close();
      },
      {},
      [&](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome of a first run
        d.Answer(mrOk);  // start the wedding's list over
        d.OnModal([](TCustomForm& f) {
          auto& dlg = static_cast<planner::TEventDateForm&>(f);
          Retype(dlg.WeddingDay, "soon", Qt::Key_Tab);
          Click(dlg.OKBtn, 10, 10);
        });
        d.Answer(mrOk);  // not a valid date
        d.OnModal([](TCustomForm& f) { Click(static_cast<planner::TEventDateForm&>(f).CancelButton, 10, 10); });
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  std::vector<std::string> texts;
  for (const std::string& m : r.messages) texts.push_back(m.substr(m.find('|') + 1));
  EXPECT_THAT(texts, testing::Contains(testing::StartsWith("Not a valid date. Use  ")));
}

// The first visit asks for the wedding date over a page that already shows
// today's month and the events' names.
TEST(ToDoPage, TheDateQuestionStandsOverAPageShowingTodaysMonthAndTheEvents) {
  testsupport::TempDir dir;
  const TDateTime today = Date();
  Word year, month, day;
  DecodeDate(today, year, month, day);
  std::vector<std::string> seen;
  auto r = RunPlanner(
      dir.path(),
      [&](std::vector<std::string>& failures) {
        using namespace planner;
        OpenToDoPage(failures);
        const std::vector<std::string> want = {"months from today 1", "wedding button Ceremony/Reception"};
        if (seen != want) failures.push_back("behind the question: " + testing::PrintToString(seen));
        Form1->Close();
      },
      {},
      [&](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome of a first run
        d.OnModal([&](TCustomForm& f) {
          auto* page = static_cast<planner::TEventForm*>(planner::Form1->EventForm);
          // The month before today's, with today in the second month shown.
          const int shown = page->RBCalendar1->Year() * 12 + page->RBCalendar1->Month();
          seen.push_back("months from today " + std::to_string(year * 12 + month - shown));
          seen.push_back("wedding button " + page->RadioButton1->Caption());
          auto& dlg = static_cast<planner::TEventDateForm&>(f);
          Retype(dlg.WeddingDay, DateToStr(Date() + 100), Qt::Key_Tab);
          Click(dlg.OKBtn, 10, 10);
        });
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// Without a wedding date the miscellaneous list asks for a date of its own
// instead of dating its items from nothing.
TEST(ToDoPage, MiscellaneousListWithoutAWeddingDateAsksForItsOwn) {
  testsupport::TempDir dir;
  const TDateTime today = Date();
  const std::string own = DateToStr(today + 60);
  auto r = RunPlanner(
      dir.path(),
      [&, dir = dir.path()](std::vector<std::string>& failures) {
        using namespace planner;
        TvcVDBTable* s = DataForm->vcTable22;
        s->Edit();
        s->FieldByName("Event0")->SetAsString("Misc");
        s->FieldByName("EventToDoDate1")->SetAsString(DateToStr(today + 100));
        s->Post();
        auto* page = OpenToDoPage(failures);
        if (!page) return Form1->Close();
        s->Edit();
        s->FieldByName("EventToDoDate1")->SetAsString("");
        s->Post();
        Click(page->RadioButtons[0], 5, 8);
        if (StoredSetting(dir, "EventToDoDate0") != own) failures.push_back("slot 0 did not keep the date typed");
        std::vector<TItem> misc = FileItems(dir, 0);
        if (misc.size() != 29 || misc[0].day != -15)
          failures.push_back("the miscellaneous list is not dated from the date typed");
        Form1->Close();
      },
      {},
      [&](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome of a first run
        d.OnModal([&](TCustomForm& f) {
          auto& dlg = static_cast<planner::TEventDateForm&>(f);
          Retype(dlg.WeddingDay, own, Qt::Key_Tab);
          Click(dlg.OKBtn, 10, 10);
        });
      });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// The grid's cell colours, rule by rule in the order they apply.
TEST(ToDoPage, CellColoursFollowDueDaysDoneFlagCurrentRowAndHighlight) {
  struct Case {
    const char* field;
    const char* by;
    double days;
    bool readable, current, highlighted;
    TColor bg, fg;
  } cases[] = {
      {"ITEM", "No", 8, true, false, false, clWindow, clWindowText},
      {"BY", "No", 8, true, false, false, clBtnFace, clWindowText},
      {"ITEM", "No", 7, true, false, false, clYellow, clWindowText},
      {"ITEM", "No", 0, true, false, false, clRed, clWhite},
      {"BY", "No", -3, true, false, false, clRed, clWhite},
      {"ITEM", "Yes", -3, true, false, false, clWindow, clSilver},
      {"ITEM", "No", -3, false, false, false, clWindow, clWindowText},
      {"ITEM", "No", -3, true, true, false, clBlue, clWhite},
      {"DAYS", "No", -3, true, true, false, clRed, clWhite},
      {"DAYS", "Yes", 20, true, true, true, clNavy, clSilver},
  };
  for (const Case& c : cases) {
    planner::TToDoCellColors got =
        planner::ToDoCellColors(c.field, c.by, c.days, c.readable, c.current, c.highlighted, clWindow, clWindowText);
    EXPECT_EQ(got.background, c.bg) << c.field << " " << c.by << " " << c.days;
    EXPECT_EQ(got.text, c.fg) << c.field << " " << c.by << " " << c.days;
  }
}

}  // namespace
