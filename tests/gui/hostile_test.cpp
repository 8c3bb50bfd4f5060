// Windows and drawing under hostile use: controls and forms freed from their
// own events, values out of every range, damaged pictures and odd print jobs.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gui/canvas.h"
#include "gui/dbctrls.h"
#include "gui/forms.h"
#include "gui/liveness.h"
#include "gui/grids.h"
#include "gui/images.h"
#include "gui/menus.h"
#include "gui/printers.h"
#include "gui/stdctrls.h"
#include "gui/tabctrls.h"
#include "gui/timers.h"
#include "gui/treeview.h"
#include "gui/windraw.h"
#include "tests/platform/db/memdataset.h"
#include "tests/gui/gui_support.h"

namespace {

// A control written the plain way: after each of its events it goes on with
// its own members, with no check of whether a handler freed it. A control
// freed while a dispatch runs stays whole until the dispatch ends, so that
// code always meets a live object, which knows it was asked to go.
class TPlainEdit : public TEdit {
 public:
  // The log and the flag belong to the caller, and the control keeps bare pointers to them. Both
  // must outlive it, because the destructor still writes through freed_.
  TPlainEdit(TComponent* owner, std::vector<std::string>* log, bool* freed)
      : TEdit(owner), log_(log), freed_(freed) {}
  // The flag turns true when the destructor really runs, so a test can tell a destroyed control
  // from one that was merely asked to go.
  ~TPlainEdit() override { *freed_ = true; }
  // WMTimer calls this without testing it, so it must be assigned before a timer is started on the
  // control.
  TNotifyEvent OnTick;

 protected:
  // The base call comes first because the entry after it is the evidence: it is reached with a
  // handler having possibly freed this object, and it still reads log_ and after_.
  void Click() override {
    TEdit::Click();
    log_->push_back(after_ + " click");
  }
  void DoExit() override {
    TEdit::DoExit();
    log_->push_back(after_ + " exit");
  }
  void Change() override {
    TEdit::Change();
    log_->push_back(after_ + " change");
  }
  // TEdit has no tick event of its own here, so the override raises OnTick itself between the base
  // handling and the log entry, giving the timer case the same shape as the other three.
  void WMTimer(TMessage& m) override {
    TEdit::WMTimer(m);
    OnTick(this);
    log_->push_back(after_ + " tick");
  }

 private:
  std::vector<std::string>* log_;
  bool* freed_;
  // Kept as a string inside the object, so the code after an event has to read the control's own
  // memory. "after" and " click" join to "after click", the entry the test searches for.
  std::string after_ = "after";
};

// Four events are each run with a handler that keeps the control and with one that deletes it. In
// both runs the handler's entry must come first and the control's own "after" entry must follow;
// only the final state of the flag differs.
TEST(GuiHostile, AControlFreedByItsOwnEventIsNeverTouchedAfter) {
  enum Event { kClick, kExit, kChange, kTimer };
  // The name serves three times: in the trace, as the handler's log entry, and as the tail of the
  // "after ..." entry, so it must match the word the override of TPlainEdit appends.
  struct Case {
    Event event;
    const char* name;
  } cases[] = {{kClick, "click"}, {kExit, "exit"}, {kChange, "change"}, {kTimer, "tick"}};
  for (const Case& c : cases) {
    for (bool frees : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (frees ? " frees" : " keeps"));
      std::vector<std::string> log;
      bool freed = false;
      // Declared after log and freed, so it is destroyed before them. A kept edit dies with the
      // form, and its destructor still finds the flag in scope.
      TForm form(nullptr);
      form.SetBounds(0, 0, 300, 200);
      auto* edit = new TPlainEdit(&form, &log, &freed);
      edit->SetParent(&form);
      edit->SetBounds(10, 10, 120, 21);
      // A second control to take the focus: clicking it is what makes the first one raise its exit
      // event.
      auto* other = new TEdit(&form);
      other->SetParent(&form);
      other->SetBounds(10, 50, 120, 21);
      TNotifyEvent handler = [&](TObject*) {
        log.push_back(c.name);
        if (frees) delete edit;
      };
      // Just the event under test gets the handler. Others, such as the exit that a closing form
      // may cause, would otherwise add entries or delete the edit a second time.
      switch (c.event) {
        case kClick: edit->OnClick = handler; break;
        case kExit: edit->OnExit = handler; break;
        case kChange: edit->OnChange = handler; break;
        case kTimer: edit->OnTick = handler; break;
      }
      form.Show();
      edit->SetFocus();
      guitest::Flush();
      switch (c.event) {
        case kClick: guitest::Click(edit->Widget(), QPoint(5, 5)); break;
        case kExit: guitest::Click(other->Widget(), QPoint(5, 5)); break;
        case kChange: guitest::TypeKey(edit->Widget(), Qt::Key_A, Qt::NoModifier, "a"); break;
        case kTimer:
          edit->SetTimer(1, 1);
          // The wait ends at the handler's entry, but the condition is tested between messages, so
          // the rest of that WMTimer call has run by then.
          guitest::ProcessUntil([&] { return !log.empty(); });
          break;
      }
      guitest::Flush();
      // Compared with frees rather than with true: a deleted control must be gone once the events
      // are handled, and a kept one must still be there.
      EXPECT_EQ(freed, frees);
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), c.name);
      // Searched for instead of expected at index 1, since a kept control may tick several times
      // before the flush ends.
      bool went_on = std::find(log.begin(), log.end(), std::string("after ") + c.name) != log.end();
      EXPECT_TRUE(went_on) << "the control's own code after the event runs on a whole object";
      // Stops the repeating timer of a kept control. After the freeing run edit points to nothing
      // and must not be used.
      if (!frees) edit->KillTimer(1);
    }
  }
}

// The button is owned by the form its handler frees, so sender, parent and owner all go during one
// click. The flag is set from OnDestroy because the form itself cannot be asked afterwards.
TEST(GuiHostile, AButtonWhoseClickFreesItsFormLeavesNothingBehind) {
  auto* form = new TForm(nullptr);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 80, 24);
  bool freed = false;
  form->OnDestroy = [&](TObject*) { freed = true; };
  button->OnClick = [&](TObject*) { TComponent::Free(form); };
  form->Show();
  guitest::Flush();
  guitest::Click(button->Widget(), QPoint(5, 5));
  guitest::Flush();
  EXPECT_TRUE(freed);
}

TEST(GuiHostile, ATimerThatFreesItselfStops) {
  auto* timer = new TTimer(nullptr);
  timer->SetInterval(1);
  int ticks = 0;
  // The handler lives in the timer it frees, and the captured pointer is left dangling, so nothing
  // after this may use timer.
  timer->SetOnTimer([&](TObject*) {
    ++ticks;
    TComponent::Free(timer);
  });
  ASSERT_TRUE(guitest::ProcessUntil([&] { return ticks >= 1; }));
  // Gives a second tick the chance to arrive. With an interval of 1, a timer that went on running
  // would raise the count above one.
  guitest::Flush();
  EXPECT_EQ(ticks, 1);
}

class TShrinkGrid : public TStringGrid {
 public:
  using TStringGrid::TStringGrid;
};

// The handlers shrink the grid while it is painting and while it is moving its cell, so row and
// column numbers read before the event no longer fit the grid after it.
TEST(GuiHostile, AGridWhoseEventsChangeItsShapeStaysSound) {
  TForm form(nullptr);
  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  grid->SetColCount(6);
  grid->SetRowCount(40);
  grid->SetFixedRows(1);
  grid->SetFixedCols(1);
  // Drawing row 3 cuts 40 rows to 2 in the middle of a paint, so the row being drawn and those
  // still to come cease to exist.
  grid->OnDrawCell = [&](TObject*, Integer, Integer ARow, TRect, TGridDrawState) {
    if (ARow == 3) grid->SetRowCount(2);
  };
  // One row and one column remain although one of each is also fixed, so the grid is left without
  // an ordinary cell to select.
  grid->OnSelectCell = [&](TObject*, Integer, Integer, bool&) { grid->SetColCount(1); grid->SetRowCount(1); };
  form.Show();
  guitest::Flush();
  guitest::Grab(*grid);
  // The paint above may have left two rows, so the shape is built up again; otherwise row 20 would
  // not be there to ask for.
  grid->SetRowCount(40);
  grid->SetColCount(6);
  grid->SetRow(20);  // OnSelectCell leaves one row and one column
  EXPECT_EQ(grid->Row(), 0);
  EXPECT_EQ(grid->Col(), 0);
  guitest::Grab(*grid);
  guitest::TypeKey(grid->Widget(), Qt::Key_Down);
  guitest::Flush();
  // The cell must lie within the counts as they are now, whatever the paint and the key changed: a
  // row equal to RowCount would already be one too far.
  EXPECT_GE(grid->RowCount(), 1);
  EXPECT_LT(grid->Row(), grid->RowCount());
  EXPECT_LT(grid->Col(), grid->ColCount());
}

// Sizes and counts go below zero, to zero and to two million, with painting and keys in between,
// because those are what work with the values just set.
TEST(GuiHostile, GridSizesOutOfRangeAreHarmless) {
  TForm form(nullptr);
  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  form.Show();
  // The setters are called with the form already showing, so the painting, paging and clicking
  // below must cope with the negative sizes.
  grid->SetDefaultColWidth(-20);
  grid->SetDefaultRowHeight(-3);
  guitest::Grab(*grid);
  guitest::TypeKey(grid->Widget(), Qt::Key_PageDown);
  guitest::TypeKey(grid->Widget(), Qt::Key_End, Qt::ControlModifier);
  guitest::Click(grid->Widget(), QPoint(30, 30));
  // Zero is tried apart from the negative sizes: a page length found by dividing the height by the
  // row height would have no answer here.
  grid->SetDefaultColWidth(0);
  grid->SetDefaultRowHeight(0);
  guitest::Grab(*grid);
  guitest::TypeKey(grid->Widget(), Qt::Key_PageDown);
  guitest::TypeKey(grid->Widget(), Qt::Key_Right);
  // Counts have a floor of one: both 0 and -5 end as 1.
  grid->SetColCount(0);
  grid->SetRowCount(-5);
  EXPECT_EQ(grid->ColCount(), 1);
  EXPECT_EQ(grid->RowCount(), 1);
  // Writing and reading differ outside the grid: a write raises EInvalidGridOperation, since the
  // text would be lost, while a read at column -1 gives an empty string.
  EXPECT_THROW(grid->SetCells(-1, -1, "x"), EInvalidGridOperation);
  EXPECT_THROW(grid->SetCells(1000, 1000, "x"), EInvalidGridOperation);
  EXPECT_EQ(grid->Cells(-1, 5), "");
  grid->SetDefaultColWidth(64);
  grid->SetDefaultRowHeight(24);
  // Rows count from 0, so 1999999 is the last of two million. Going there must work from the index
  // and not need a walk that visits or draws the rows before it.
  grid->SetRowCount(2000000);
  grid->SetTopRow(1999999);
  guitest::Grab(*grid);
  grid->SetRow(1999999);
  EXPECT_EQ(grid->Row(), 1999999);
}

// A real JPEG is made first and then cut short, altered and given a false size. For some damage a
// decoder may still produce a picture, so the test requires an error just where no picture is
// possible.
TEST(GuiHostile, DamagedJpegRaisesACleanError) {
  TBitmap source(40, 30);
  source.Canvas()->Brush()->SetColor(clRed);
  source.Canvas()->FillRect(TRect{0, 0, 40, 30});
  TJPEGImage jpeg;
  jpeg.Assign(source);
  std::string good = jpeg.SaveToBytes();
  // Guards the cuts below: with more than 100 bytes, a cut of 20 is a true truncation, and size
  // minus 2 cannot wrap round.
  ASSERT_GT(good.size(), 100u);
  // The cuts run from no data, through the two-byte start marker alone and a broken header, to a
  // file that lacks its last two bytes, where a JPEG has its end marker.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{4}, size_t{20}, good.size() / 2, good.size() - 2}) {
    TJPEGImage damaged;
    // Loading or raising EInvalidGraphic both pass. Another exception type is not caught and fails
    // the test.
    try {
      damaged.LoadFromBytes(good.substr(0, cut));
    } catch (const EInvalidGraphic&) {
    }
  }
  std::string flipped = good;
  // Begins at byte 2 so the start marker survives and the data is still taken for a JPEG. From
  // there one byte in seven is altered, which reaches headers, tables and picture data alike.
  for (size_t i = 2; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
  TJPEGImage damaged;
  try {
    damaged.LoadFromBytes(flipped);
  } catch (const EInvalidGraphic&) {
  }
  // A header that promises more pixels than can be held: beyond the JPEG
  // limit, and within it but far too large for memory.
  for (unsigned char hi : {0xFF, 0xFD}) {
    // With the low byte 0xE8 the sides become 0xFFE8, which is 65512, or 0xFDE8, which is 65000.
    // The second makes 65000 times 65000, over four thousand million pixels.
    std::string huge = good;
    // Looks for the baseline frame header, FF C0. After the marker come two bytes of length and
    // one of precision, so height is at i+5 and i+6 and width at i+7 and i+8. The bound keeps
    // those indexes inside the data.
    for (size_t i = 0; i + 9 < huge.size(); ++i)
      if (static_cast<unsigned char>(huge[i]) == 0xFF && static_cast<unsigned char>(huge[i + 1]) == 0xC0) {
        huge[i + 5] = huge[i + 7] = static_cast<char>(hi);  // height and width
        huge[i + 6] = huge[i + 8] = static_cast<char>(0xE8);
        break;
      }
    TJPEGImage big;
    EXPECT_THROW(big.LoadFromBytes(huge), EInvalidGraphic) << int(hi);
    // A failed load must not leave the promised size behind, or later drawing would trust pixels
    // that were not decoded.
    EXPECT_TRUE(big.Empty());
  }
  TPicture pic;
  // The same through TPicture. Three bytes cannot hold an image, so here the error is required and
  // not just allowed.
  EXPECT_THROW(pic.LoadFromBytes(good.substr(0, 3)), EInvalidGraphic);
}

// Bitmaps without area and rectangles whose right and bottom lie before left and top go through
// drawing, measuring, copying, saving and image lists.
TEST(GuiHostile, BitmapsOfNoSizeAndInvertedRectangles) {
  TBitmap b(0, 0);
  EXPECT_TRUE(b.Empty());
  TCanvas* c = b.Canvas();
  // The left edge 10 lies right of the right edge 0, so the width comes out as -10, on a bitmap
  // that has no pixels either.
  c->FillRect(TRect{10, 10, 0, 0});
  c->Rectangle(TRect{5, 5, -5, -5});
  c->TextOut(-100, -100, "");
  TRect r{10, 10, 0, 0};
  DrawText(c, "", r, DT_CALCRECT | DT_WORDBREAK);
  // A single word of 200000 characters gives word wrapping no space to break at, in a rectangle
  // that has no width.
  DrawText(c, std::string(200000, 'x'), r, DT_CALCRECT | DT_WORDBREAK);
  // The length 5 is passed because the text holds a zero byte, at which a plain C string would end
  // after "a". The last two bytes are not valid UTF-8.
  DrawText(c, std::string("a\0b\x80\x9f", 5), r, DT_CALCRECT);
  TBitmap kept(4, 3);
  // Each side fits a 32-bit integer, but their product is 4 times 10 to the 18th pixels, and four
  // bytes for each would overflow a signed 64-bit size. The refusal must come before the old 4 by
  // 3 picture is given up.
  EXPECT_THROW(kept.SetSize(2000000000, 2000000000), EInvalidGraphic);
  EXPECT_EQ(kept.Width(), 4);
  EXPECT_EQ(kept.Height(), 3);
  b.SetSize(-5, -5);
  // Leaves b with a width but no height, and that is the bitmap copied, saved and stretched below.
  b.SetSize(3, 0);
  TBitmap copy;
  copy.Assign(b);
  std::string bmp = b.SaveToBytes();
  TBitmap back;
  // Whether a picture without area can be read back is left open; the one error allowed is
  // EInvalidGraphic.
  try {
    back.LoadFromBytes(bmp);
  } catch (const EInvalidGraphic&) {
  }
  TBitmap target(20, 20);
  target.Canvas()->StretchDraw(TRect{0, 0, 20, 20}, &b);
  // The bitmap is drawn onto itself, so source and destination share their pixels, and the
  // destination is turned round as well.
  target.Canvas()->StretchDraw(TRect{20, 20, 0, 0}, &target);
  for (Integer size : {0, -4}) {
    TImageList list(size, size);
    // -1 reports that nothing was added. Images of no size could not be counted, as any number of
    // them would fit into the 20 pixels of the source.
    EXPECT_EQ(list.Add(target), -1);
    EXPECT_EQ(list.AddMasked(target, clDefault), -1);
    EXPECT_EQ(list.Count(), 0);
  }
  TImageList odd(7, 5);
  // The result is the index of the first image added. The 20 pixels of width hold two images of 7,
  // and the 6 pixels left over are dropped.
  EXPECT_EQ(odd.AddMasked(target, clDefault), 0);
  EXPECT_EQ(odd.Count(), 2);  // whole images only
  odd.Draw(*target.Canvas(), -3, -3, 1);
  odd.Draw(*target.Canvas(), -3, -3, 99);  // nothing there: nothing drawn
  // Valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside. Deleting raises, where
  // drawing a missing image does nothing.
  EXPECT_THROW(odd.Delete(-1), Exception);
  EXPECT_THROW(odd.Delete(2), Exception);
}

// Printer() hands out an object that outlives this test, so it is reset at the start and again at
// the end, and no job or title is carried into or out of the test.
TEST(GuiHostile, PrinterCallsOutOfOrder) {
  TPrinter* p = Printer();
  p->Reset();
  EXPECT_THROW(p->EndDoc(), EPrinter);
  EXPECT_THROW(p->NewPage(), EPrinter);
  // Drawing outside a job is allowed and must not raise, unlike EndDoc and NewPage.
  p->Canvas()->TextOut(0, 0, "nowhere");
  std::string dir = testing::TempDir() + "velmora-hostile-print";
  // Files left by an earlier run would count in the numbering that the expected name 008-x.pdf
  // depends on.
  QDir(QString::fromStdString(dir)).removeRecursively();
  p->SetTitle("x");
  // Linux lets nobody create files in /proc, not even root. One path does not exist and the other
  // does, so both making the directory and writing into it must fail.
  for (const char* unwritable : {"/proc/velmora-cannot-write", "/proc"}) {
    setenv("VELMORA_PRINT_DIR", unwritable, 1);
    p->BeginDoc();
    // BeginDoc succeeds with such a directory; the error comes from EndDoc. The job must be over
    // even so, or the next BeginDoc would find the printer still printing.
    EXPECT_THROW(p->EndDoc(), EPrinter) << unwritable;
    EXPECT_FALSE(p->Printing());
  }
  setenv("VELMORA_PRINT_DIR", dir.c_str(), 1);
  QDir().mkpath(QString::fromStdString(dir));
  // The next number follows the highest usable one, so 7 gives 008. The other file has the largest
  // 32-bit integer, and counting on from that would overflow, so it must be passed over.
  for (const char* stray : {"/2147483647-old.pdf", "/7-old.pdf"}) std::ofstream(dir + stray) << "x";
  p->BeginDoc();
  p->EndDoc();
  EXPECT_EQ(p->LastOutputPath(), dir + "/008-x.pdf");
  EXPECT_EQ(p->LastJob().pages.size(), 1u);
  p->BeginDoc();
  // BeginDoc already opens the first page, so 60 calls of NewPage make 61 pages.
  for (int i = 0; i < 60; ++i) p->NewPage();
  p->EndDoc();
  EXPECT_EQ(p->LastJob().pages.size(), 61u);
  // The environment belongs to the whole process, and a later test would otherwise print into this
  // directory.
  unsetenv("VELMORA_PRINT_DIR");
  p->Reset();
}

}  // namespace

namespace {

// One string with nearly all byte values is set and read back through controls. Text that passes
// through Qt's 16-bit strings must come back byte for byte, even where it is not valid UTF-8.
TEST(GuiHostile, EveryByteSurvivesEditsAndCaptions) {
  std::string all;
  // The counter is an int because an unsigned char could not reach 256 and the loop would not end.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string line;
  // Line breaks are left out, since the same string goes into a single-line edit and into
  // captions. 253 of the 255 bytes remain.
  for (char ch : all)
    if (ch != '\r' && ch != '\n') line.push_back(ch);
  // Placed inside the text, not at its end: code that treats the string as a C string would return
  // 5 bytes instead of 254.
  line.insert(line.begin() + 5, '\0');
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  auto* memo = new TMemo(&form);
  memo->SetParent(&form);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  form.Show();
  edit->SetTextValue(line);
  EXPECT_EQ(edit->Text(), line);
  memo->SetTextValue(line);
  EXPECT_EQ(memo->Text(), line);
  button->SetCaption(line);
  EXPECT_EQ(button->Caption(), line);
  form.SetCaption(line);
  EXPECT_EQ(form.Caption(), line);
  guitest::Grab(form);
  // The selection is a way of its own to the text, with its own positions. Counting bytes in one
  // place and characters in another would show as a shortened SelText.
  edit->SelectAll();
  EXPECT_EQ(edit->SelText(), line);
}

}  // namespace

namespace {

// A list box and a combo box lose items while painting, clicking and changing, and are given
// indexes outside their range. An index must stay below the count, and be -1 once the list is
// empty.
TEST(GuiHostile, ListsWhoseItemsChangeUnderTheirEvents) {
  TForm form(nullptr);
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  list->SetBounds(0, 0, 120, 80);
  auto* combo = new TComboBox(&form);
  combo->SetParent(&form);
  combo->SetBounds(0, 100, 120, 24);
  for (const char* s : {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay", "Gus", "Hal", "Ida"}) {
    list->Items()->Add(s);
    combo->Items()->Add(s);
  }
  list->SetStyle(lbOwnerDrawVariable);
  // A negative height would make the items stack upwards and the total height negative if it were
  // taken as it is.
  list->OnMeasureItem = [&](TWinControl*, int, Integer& h) { h = -40; };
  // Drawing item 2 removes item 0, so the rest move up while the paint loop runs. The count test
  // stops this at two items.
  list->OnDrawItem = [&](TWinControl*, int Index, TRect, TOwnerDrawState) {
    if (Index == 2 && list->Items()->Count() > 2) list->Items()->Delete(0);
  };
  list->OnClick = [&](TObject*) { list->Items()->Clear(); };
  form.Show();
  guitest::Grab(form);
  list->SetItemIndex(99);
  list->SetItemIndex(-7);
  list->SetTopIndex(1000);
  list->SetTopIndex(-3);
  // The last item is selected and then deleted, which leaves the old index equal to the new count,
  // one too far.
  list->SetItemIndex(list->Items()->Count() - 1);
  list->Items()->Delete(list->Items()->Count() - 1);
  EXPECT_LT(list->ItemIndex(), list->Items()->Count());
  // The click empties the list from OnClick, and the two keys after it have to move within a list
  // without items.
  guitest::Click(list->Widget(), QPoint(10, 10));
  guitest::TypeKey(list->Widget(), Qt::Key_Down);
  guitest::TypeKey(list->Widget(), Qt::Key_End);
  EXPECT_EQ(list->Items()->Count(), 0);
  EXPECT_EQ(list->ItemIndex(), -1);
  guitest::Grab(form);

  combo->SetItemIndex(99);
  combo->SetItemIndex(-9);
  // Nine names were added, so 8 is the last index, and deleting that item takes away the
  // selection.
  combo->SetItemIndex(8);
  combo->Items()->Delete(8);
  EXPECT_LT(combo->ItemIndex(), combo->Items()->Count());
  combo->OnChange = [&](TObject*) { combo->Items()->Clear(); };
  // The first key changes the choice, and OnChange clears the items during that change. The second
  // key then meets an empty list.
  guitest::TypeKey(combo->Widget(), Qt::Key_Down);
  guitest::TypeKey(combo->Widget(), Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), -1);
  guitest::Grab(form);
}

}  // namespace

namespace {

// The handler frees the form that owns the menu, the item being run and the edit that received the
// key, while the key is still being delivered.
TEST(GuiHostile, AMenuShortcutThatFreesTheFormLeavesNothingBehind) {
  auto* form = new TForm(nullptr);
  auto* menu = new TMainMenu(form);
  auto* file = NewItem(form, "&File", 0, false, true, nullptr);
  menu->Items()->Add(file);
  bool freed = false;
  form->OnDestroy = [&](TObject*) { freed = true; };
  file->Add(NewItem(form, "&Close", ShortCut('W', {ssCtrl}), false, true, [&](TObject*) { TComponent::Free(form); }));
  form->SetMenu(menu);
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  form->Show();
  edit->SetFocus();
  guitest::Flush();
  // Sent to the edit and not to the form, so the shortcut has to find its way from the focused
  // control to the form's menu.
  guitest::TypeKey(edit->Widget(), Qt::Key_W, Qt::ControlModifier);
  guitest::Flush();
  EXPECT_TRUE(freed);
}

// A shortcut first runs the OnClick of its item's parents, which may rebuild
// their sub-items. The shortcut then runs the item that holds it after the
// rebuild, or nothing when none does: an item the rebuild made (as often as
// not where a freed one lay in memory) is never taken for a freed one.
TEST(GuiHostile, AShortcutWhoseParentRebuildsItsItemsRunsOnlyTheItemHoldingIt) {
  struct Case {
    const char* name;
    bool keeps_save;  // the rebuild makes a new Save with the shortcut
  } cases[] = {{"rebuilt with a new Save", true}, {"rebuilt without Save", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = guitest::MakeForm(200, 100);
    auto* menu = new TMainMenu(form.get());
    std::vector<std::string> log;
    // Numbers the Save items in the order they were made, so the log shows which of them ran and
    // not merely that one did.
    int made = 0;
    auto* file = NewItem(form.get(), "&File", 0, false, true, nullptr);
    auto add_save = [&] {
      const int n = made++;
      file->Add(NewItem(form.get(), "&Save", ShortCut('S', {ssCtrl}), false, true,
                        [&log, n](TObject*) { log.push_back("save " + std::to_string(n)); }));
    };
    file->OnClick = [&](TObject*) {
      log.push_back("file");
      // Takes away the very item whose shortcut is being run, while the lookup that found it has
      // not finished.
      file->Clear();
      // Made first, so that it takes the memory a freed item left.
      auto* recent = NewItem(form.get(), "&Recent", 0, false, true, [&log](TObject*) { log.push_back("recent"); });
      if (c.keeps_save) add_save();
      file->Insert(0, recent);
    };
    add_save();
    menu->Items()->Add(file);
    form->SetMenu(menu);
    auto* edit = guitest::Add<TEdit>(*form, 10, 10, 100, 24);
    form->Show();
    edit->SetFocus();
    guitest::Flush();
    std::vector<std::string> expected;
    // Repeated because it is up to the memory allocator whether a new item lands where a freed one
    // lay; a single round could miss it.
    for (int round = 1; round <= 20; ++round) {
      guitest::TypeKey(edit->Widget(), Qt::Key_S, Qt::ControlModifier);
      guitest::Flush();
      if (c.keeps_save) {
        expected.push_back("file");
        // Save 0 was made before the first key and is cleared by it, so round 1 runs save 1, round
        // 2 runs save 2, and so on.
        expected.push_back("save " + std::to_string(round));
      } else if (round == 1) {
        // In round 1 Save still exists when the key arrives, so its parent's OnClick runs and
        // removes it. From round 2 on nothing matches the key, so not even "file" is logged again.
        expected.push_back("file");  // and then no item holds Ctrl+S
      }
    }
    EXPECT_EQ(log, expected);
  }
}

// A menu that shows holds its items by reference: one freed while the menu
// shows, or while its choice waits for the menu to close, runs nothing, and
// an item made meanwhile is not taken for it.
TEST(GuiHostile, AMenuItemFreedWhileItsMenuShowsRunsNothing) {
  struct Case {
    const char* name;
    bool own_window;  // owner-drawn: our own menu window, which posts the choice
  } cases[] = {{"the toolkit's menu", false}, {"a menu window of our own", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    TPopupMenu menu(&form);
    menu.SetOwnerDraw(c.own_window);
    std::vector<std::string> log;
    auto add = [&](const char* caption) {
      TMenuItem* item = NewItem(&form, caption, 0, false, true, [&log, caption](TObject*) { log.push_back(caption); });
      menu.Items()->Add(item);
      return item;
    };
    TMenuItem* old = add("&Old");
    // Popup returns while the menu is still open, which is what lets the test free an item under
    // it.
    menu.Popup(40, 40);
    if (c.own_window) {
      QWidget* w = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "velmora_menu" && top->isVisible()) w = top;
      ASSERT_NE(w, nullptr);
      // Down marks the item and Return chooses it. The presses go straight to the menu window,
      // because TypeKey would also send releases to the control with the focus.
      for (int key : {Qt::Key_Down, Qt::Key_Return}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
      }
      // Chosen; it runs once the menu has gone, from the event loop.
      TComponent::Free(old);
      // Added right after the free, so that it may take the freed item's memory. If the waiting
      // choice were kept as a bare address, "&New" would be logged.
      add("&New");
      guitest::Flush();
    } else {
      QMenu* shown = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) shown = m;
      ASSERT_NE(shown, nullptr);
      TComponent::Free(old);
      add("&New");
      // Triggering the action stands for the user's choice, after the item behind it has gone and
      // another has been added.
      shown->actions().at(0)->trigger();
      guitest::Flush();
      // Triggering an action from code does not close a QMenu, so it is closed before the
      // TPopupMenu leaves scope.
      menu.CloseMenu();
    }
    EXPECT_EQ(log, std::vector<std::string>{});
  }
}

// A window freed from its own event while it holds the mouse (a top-level
// one, such as a drop-down, keeps its window until the delivery ends): the
// mouse is nobody's from the moment it was freed.
TEST(GuiHostile, AWindowFreedWhileItHoldsTheMouseHoldsItNoLonger) {
  // Ownership is given up because the form frees itself in its handler; a unique_ptr would free it
  // a second time.
  TForm* form = guitest::MakeForm(200, 100).release();
  form->Show();
  guitest::Flush();
  // Both start with the value opposite to the one expected, so a handler that did not run cannot
  // pass for success.
  HWND held = nullptr, after_free = form;
  form->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) {
    SetCapture(form);
    held = GetCapture();
    TComponent::Free(form);
    // Asked inside the handler, while the window may still exist for the rest of the delivery. The
    // capture must already be empty here and not just after the flush.
    after_free = GetCapture();
  };
  guitest::Mouse(form->ClientWidget(), QEvent::MouseButtonPress, {5, 5});
  guitest::Flush();
  EXPECT_NE(held, nullptr);
  EXPECT_EQ(after_free, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

// Focus changes are made to bounce back, to free a third control, and to free the control that is
// losing the focus. The tab order and the active control are checked against what is left.
TEST(GuiHostile, FocusEventsThatFreeOrRefocusControls) {
  auto* form = new TForm(nullptr);
  auto* a = new TEdit(form);
  a->SetParent(form);
  auto* b = new TEdit(form);
  b->SetParent(form);
  b->SetTop(40);
  auto* c = new TEdit(form);
  c->SetParent(form);
  c->SetTop(80);
  form->Show();
  a->SetFocus();
  guitest::Flush();
  int exits = 0;
  a->OnExit = [&](TObject*) {
    // The first five exits take the focus back and the sixth lets it go, so the two focus requests
    // cannot call each other without end.
    if (++exits > 5) return;
    a->SetFocus();
  };
  b->SetFocus();
  guitest::Flush();
  a->OnExit = nullptr;
  // Frees a control that takes no part in the focus change but stands next in the tab order.
  // Clearing c shows that the handler ran.
  b->OnEnter = [&](TObject*) { TComponent::Free(c); c = nullptr; };
  a->SetFocus();
  b->SetFocus();
  guitest::Flush();
  EXPECT_EQ(c, nullptr);
  b->OnExit = [&](TObject*) {
    TEdit* gone = b;  // the handler goes with the control
    b = nullptr;
    TComponent::Free(gone);
  };
  // Tab makes b lose the focus, and b frees itself in its own exit while the key is still being
  // handled.
  guitest::TypeKey(b->Widget(), Qt::Key_Tab);
  guitest::Flush();
  EXPECT_EQ(b, nullptr);
  // Both freed edits must have left the list; a leftover entry would be a pointer to a freed
  // control.
  EXPECT_EQ(form->GetTabOrderList(), (std::vector<TWinControl*>{a}));
  // The focused control freed outright: its form forgets it.
  a->SetFocus();
  ASSERT_EQ(form->ActiveControl(), a);
  TComponent::Free(a);
  EXPECT_EQ(form->ActiveControl(), nullptr);
  EXPECT_TRUE(form->GetTabOrderList().empty());
  TComponent::Free(form);
}

// A modal loop is ended first by a modal result set from a timer, then by freeing the form it
// belongs to, with that second loop nested inside another form's.
TEST(GuiHostile, AModalFormClosedFromATimerOrFreedInsideItsLoop) {
  auto* form = new TForm(nullptr);
  TTimer timer(nullptr);
  timer.SetInterval(1);
  timer.SetOnTimer([&](TObject*) {
    // Switched off first so that one tick does the work. A further tick could set a result on a
    // form that is no longer modal.
    timer.SetEnabled(false);
    form->SetModalResult(mrOk);
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  auto* inner = new TForm(nullptr);
  // The new handler is put in while the timer is off, so no tick can reach it before inner is
  // shown.
  timer.SetOnTimer([&](TObject*) {
    timer.SetEnabled(false);
    TComponent::Free(inner);
    inner = nullptr;
  });
  timer.SetEnabled(true);
  form->OnShow = [&](TObject*) {
    form->OnShow = nullptr;
    // inner sets no result, so this call returns because the timer frees the form. Only then does
    // the outer form get the result that ends its own loop.
    inner->ShowModal();
    form->SetModalResult(mrCancel);
  };
  form->ShowModal();
  EXPECT_EQ(inner, nullptr);
  form->Release();
  // The second request comes while the first still waits, and the form must be freed once and not
  // twice.
  form->Release();
  guitest::Flush();
}

}  // namespace

namespace {

// Data-aware controls whose data source or dataset is freed first, while the
// user is editing them.
template <typename T>
T* BindTo(TForm& form, TDataSource* source, const std::string& field, Integer y) {
  auto* c = new T(&form);
  c->SetParent(&form);
  c->SetBounds(10, y, 150, 21);
  c->SetDataSource(source);
  // A navigator works on the whole dataset and takes no field. The test is made at compile time,
  // so the call is not even compiled for it.
  if constexpr (!std::is_same_v<T, TDBNavigator>) c->SetDataField(field);
  return c;
}

// Both orders are tried because the controls reach the dataset through the source: either link may
// break first, and in each case an edit is still under way.
TEST(GuiHostile, DataControlsOutliveTheirSourceAndDataSet) {
  for (bool source_first : {true, false}) {
    SCOPED_TRACE(source_first ? "source freed first" : "dataset freed first");
    TForm form(nullptr);
    auto ds = std::make_unique<dbtest::TMemDataSet>(std::vector<dbtest::FieldSpec>{
        {"Name", ftString, 12}, {"RSVP", ftBoolean}, {"Notes", ftMemo}, {"Photo", ftGraphic}});
    ds->AddRow({"Ann", "1", "<null>", "<null>"});
    ds->AddRow({"Bob", "0", "<null>", "<null>"});
    ds->Open();
    auto source = std::make_unique<TDataSource>(nullptr);
    source->SetDataSet(ds.get());
    auto* edit = BindTo<TDBEdit>(form, source.get(), "Name", 10);
    BindTo<TDBText>(form, source.get(), "Name", 40);
    BindTo<TDBCheckBox>(form, source.get(), "RSVP", 70);
    auto* memo = BindTo<TDBMemo>(form, source.get(), "Notes", 100);
    BindTo<TDBImage>(form, source.get(), "Photo", 130);
    BindTo<TDBNavigator>(form, source.get(), "", 200);
    auto* other = new TEdit(&form);
    other->SetParent(&form);
    other->SetTop(260);
    form.Show();
    edit->SetFocus();
    edit->SimulateKey('X', {}, 'X');
    // Makes sure the key really began an edit. Without it the test would free an idle dataset and
    // show much less.
    ASSERT_EQ(ds->State(), dsEdit);
    if (source_first) {
      source.reset();
      ds.reset();
    } else {
      ds.reset();
      source.reset();
    }
    // With source and dataset gone, painting, typing and leaving a control are tried in turn,
    // since leaving is when a data control would write its value back.
    guitest::Grab(form);
    edit->SimulateKey('Y', {}, 'Y');
    memo->SetFocus();
    memo->SimulateKey('Z', {}, 'Z');
    other->SetFocus();
    guitest::Flush();
    // The control must have dropped its link, because the source it pointed to has been freed.
    EXPECT_EQ(edit->DataSource(), nullptr);
  }
}

}  // namespace

namespace {

// The grid shrinks from the event its editor raises while the user types, so the cell being edited
// stops existing under the editor. Moving columns and scrolling follow on the same grid.
TEST(GuiHostile, AGridEditorWhoseCellGoesAwayUnderIt) {
  TForm form(nullptr);
  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(0, 0, 300, 200);
  grid->SetColCount(5);
  grid->SetRowCount(8);
  TGridOptions options = grid->Options();
  for (TGridOption o : {goEditing, goAlwaysShowEditor, goColMoving, goTabs}) options.Include(o);
  grid->SetOptions(options);
  form.Show();
  grid->SetFocus();
  // The last column and row, so any shrinking takes this cell away first.
  grid->SetCol(4);
  grid->SetRow(7);
  grid->ShowEditor();
  ASSERT_TRUE(grid->EditorMode());
  grid->OnSetEditText = [&](TObject*, Integer, Integer, const std::string& v) {
    // The first key gives a text of one character and leaves the grid alone. The second makes it
    // two, and the cell at column 4, row 7 falls outside a grid of 2 by 2.
    if (v.size() > 1) {
      grid->SetColCount(2);
      grid->SetRowCount(2);
    }
  };
  guitest::TypeKey(grid->InplaceEditor()->Widget(), Qt::Key_A, Qt::NoModifier, "a");
  guitest::TypeKey(grid->InplaceEditor()->Widget(), Qt::Key_B, Qt::NoModifier, "b");
  // The editor is asked for again before each key, because the shrinking may have changed it. The
  // third key types into whatever cell the editor moved to.
  guitest::TypeKey(grid->InplaceEditor()->Widget(), Qt::Key_C, Qt::NoModifier, "c");
  guitest::Flush();
  EXPECT_LT(grid->Col(), grid->ColCount());
  EXPECT_LT(grid->Row(), grid->RowCount());
  grid->OnSetEditText = nullptr;
  guitest::Grab(form);
  grid->SetColCount(5);
  // With five columns the valid places are 0 to 4, so -1 and 5 are the first ones outside. The
  // move from 4 to 0 then uses both ends.
  EXPECT_THROW(grid->MoveColumn(-1, 2), EInvalidGridOperation);
  EXPECT_THROW(grid->MoveColumn(1, 5), EInvalidGridOperation);
  grid->MoveColumn(4, 0);
  // The scroll to row 50 raises the event, which leaves one row, so the top row just asked for is
  // gone before the call returns.
  grid->OnTopLeftChanged = [&](TObject*) { grid->SetRowCount(1); };
  grid->SetRowCount(100);
  grid->SetTopRow(50);
  EXPECT_EQ(grid->RowCount(), 1);  // OnTopLeftChanged left one row
  EXPECT_THROW(grid->SetRow(99), EInvalidGridOperation);
  EXPECT_LT(grid->TopRow(), grid->RowCount());
  guitest::TypeKey(grid->Widget(), Qt::Key_Tab);
  guitest::Grab(form);
}

// Three ways for a grid to be freed from within: while it selects a cell, while it scrolls, and
// while its editor reports new text.
TEST(GuiHostile, AGridFreedFromItsOwnEvents) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    auto form = std::make_unique<TForm>(nullptr);
    auto* grid = new TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 300, 200);
    grid->SetRowCount(30);
    TGridOptions options = grid->Options();
    options.Include(goEditing);
    grid->SetOptions(options);
    bool freed = false;
    // The flag is set before the free, because freeing the grid may raise the same event again. It
    // records the request, not the destruction.
    auto free_grid = [&] {
      if (freed) return;
      freed = true;
      TComponent::Free(grid);
    };
    if (which == 0) grid->OnSelectCell = [&](TObject*, Integer, Integer, bool&) { free_grid(); };
    if (which == 1) grid->OnTopLeftChanged = [&](TObject*) { free_grid(); };
    if (which == 2) grid->OnSetEditText = [&](TObject*, Integer, Integer, const std::string&) { free_grid(); };
    form->Show();
    grid->SetFocus();
    guitest::Flush();
    QWidget* w = grid->Widget();
    // The editor exists as a widget after F2 opens it, and typing must go there, since typed text
    // is what raises OnSetEditText.
    if (which == 2) {
      guitest::TypeKey(w, Qt::Key_F2);
      w = grid->InplaceEditor()->Widget();
      guitest::TypeKey(w, Qt::Key_A, Qt::NoModifier, "a");
    } else {
      // One key serves both other cases: it moves the cell, and in a grid of 30 rows it scrolls as
      // well.
      guitest::TypeKey(w, Qt::Key_PageDown);
    }
    guitest::Flush();
    EXPECT_TRUE(freed);
  }
}

}  // namespace

namespace {

// Nodes are deleted from the selection, expansion and deletion events, so the node an operation
// began with may be gone when the event returns.
TEST(GuiHostile, TreeEventsThatDeleteNodes) {
  TForm form(nullptr);
  auto* tree = new TTreeView(&form);
  tree->SetParent(&form);
  tree->SetBounds(0, 0, 200, 200);
  TTreeNodes& nodes = *tree->Items();
  // Builds four roots with three children each, 16 nodes, so that each part starts from the same
  // tree.
  auto fill = [&] {
    nodes.Clear();
    for (int i = 0; i < 4; ++i) {
      TTreeNode* root = nodes.Add(nullptr, "R" + std::to_string(i));
      for (int j = 0; j < 3; ++j) nodes.AddChild(root, "c" + std::to_string(j));
    }
  };
  fill();
  form.Show();
  tree->SetFocus();
  // Each handler deletes something the tree is working with.
  tree->OnChanging = [&](TObject*, TTreeNode* node, bool&) {
    if (node && node->Parent()) nodes.Delete(node->Parent());
  };
  tree->SetSelected(nodes.GetFirstNode());
  tree->SetSelected(nodes.GetFirstNode()->GetFirstChild());  // its parent goes instead
  // A root and its three children have gone, 16 less 4, and the selection is on the root that is
  // now first.
  EXPECT_EQ(nodes.Count(), 12);
  EXPECT_EQ(tree->Selected(), nodes.GetFirstNode());
  guitest::TypeKey(tree->Widget(), Qt::Key_Down);
  guitest::Grab(form);
  tree->OnChanging = nullptr;
  fill();
  // Here the new selection itself is deleted, right after it was made, and the keys below have to
  // go on from wherever that leaves the tree.
  tree->OnChange = [&](TObject*, TTreeNode* node) {
    if (node) node->Delete();
  };
  tree->SetSelected(nodes.GetFirstNode());
  guitest::TypeKey(tree->Widget(), Qt::Key_Down);
  guitest::TypeKey(tree->Widget(), Qt::Key_End);
  guitest::Grab(form);
  tree->OnChange = nullptr;
  fill();
  // The children go just as they are about to be shown, so the expansion may end with nothing to
  // expand.
  tree->OnExpanding = [&](TObject*, TTreeNode* node, bool&) { node->DeleteChildren(); };
  tree->OnCollapsing = [&](TObject*, TTreeNode*, bool&) { nodes.Clear(); };
  nodes.GetFirstNode()->SetExpanded(true);
  tree->SetSelected(nodes.GetFirstNode());
  guitest::TypeKey(tree->Widget(), Qt::Key_Right);
  guitest::TypeKey(tree->Widget(), Qt::Key_Left);
  guitest::Grab(form);
  tree->OnExpanding = nullptr;
  tree->OnCollapsing = nullptr;
  fill();
  tree->OnDeletion = [&](TObject*, TTreeNode*) { if (nodes.Count() > 0) tree->SetSelected(nodes.GetFirstNode()); };
  // Item 5 is the first child of the second root: the first root and its children take 0 to 3, and
  // the second root is 4. Deleting the first root therefore does not touch it.
  tree->SetSelected(nodes.Item(5));
  TTreeNode* kept = tree->Selected();
  nodes.Delete(nodes.GetFirstNode());  // OnDeletion asks for the node going away: refused
  EXPECT_EQ(tree->Selected(), kept);
  // OnDeletion still asks for a selection as the nodes go, and none of those requests may leave a
  // freed node selected.
  nodes.Clear();
  EXPECT_EQ(tree->Selected(), nullptr);
  guitest::Grab(form);
}

// Pages are freed first by the event before a change, which removes the page being left, and then
// by the event after it, which removes the page just reached.
TEST(GuiHostile, APageControlWhosePagesGoInItsEvents) {
  TForm form(nullptr);
  auto* pages = new TPageControl(&form);
  pages->SetParent(&form);
  pages->SetBounds(0, 0, 300, 200);
  std::vector<TTabSheet*> sheets;
  for (int i = 0; i < 4; ++i) {
    auto* sheet = new TTabSheet(&form);
    sheet->SetPageControl(pages);
    sheet->SetCaption("P" + std::to_string(i));
    sheets.push_back(sheet);
  }
  form.Show();
  pages->SetFocus();
  pages->OnChanging = [&](TObject*, bool&) {
    TComponent::Free(pages->ActivePage());
  };
  guitest::TypeKey(pages->Widget(), Qt::Key_Tab, Qt::ControlModifier);
  guitest::Grab(form);
  pages->OnChanging = nullptr;
  pages->OnChange = [&](TObject*) {
    // Tested first because the last page may have gone already, and then there is no active page
    // to free.
    if (pages->ActivePage()) TComponent::Free(pages->ActivePage());
  };
  guitest::TypeKey(pages->Widget(), Qt::Key_Tab, Qt::ControlModifier);
  guitest::TypeKey(pages->Widget(), Qt::Key_Right);
  guitest::Grab(form);
  // Four pages were made, so 3 is the highest index there can be.
  EXPECT_LE(pages->ActivePageIndex(), 3);
}

}  // namespace

namespace {

TEST(GuiHostile, AFormReleasedAndGoneBeforeItsHandlerReturns) {
  // Release, then messages handled inside the same click: the form goes
  // while its button is still in OnClick.
  auto* form = new TForm(nullptr);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetBounds(10, 10, 80, 24);
  bool freed = false;
  form->OnDestroy = [&](TObject*) { freed = true; };
  // Release leaves the freeing to a message, and handling messages here brings that message in
  // before the click has returned.
  button->OnClick = [&](TObject*) {
    form->Release();
    Application()->ProcessMessages();
  };
  form->Show();
  guitest::Flush();
  guitest::Click(button->Widget(), QPoint(5, 5));
  guitest::Flush();
  EXPECT_TRUE(freed);
}

TEST(GuiHostile, AModalFormFreedByATimerWhileItRuns) {
  auto* form = new TForm(nullptr);
  bool freed = false;
  form->OnDestroy = [&](TObject*) { freed = true; };
  TTimer timer(nullptr);
  timer.SetInterval(1);
  timer.SetOnTimer([&](TObject*) {
    timer.SetEnabled(false);
    TComponent::Free(form);
  });
  // No modal result is set, so the call returns because the form was freed.
  form->ShowModal();
  // The modal session is one dispatch: the form goes on the loop's next turn.
  EXPECT_FALSE(freed);
  // Here the freeing really happens, once the loop runs again outside the modal session.
  guitest::Flush();
  EXPECT_TRUE(freed);
}

}  // namespace

namespace {

// The same calls run on a bitmap without pixels, on one with a single pixel and on an ordinary
// one, so a value may be out of range in one and inside in another.
TEST(GuiHostile, CanvasCallsWithHostileValues) {
  struct Case {
    Integer w, h;
  } sizes[] = {{0, 0}, {1, 1}, {30, 20}};
  for (const Case& c : sizes) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TBitmap b(c.w, c.h);
    TCanvas& cv = *b.Canvas();
    cv.Pen()->SetWidth(-5);
    cv.Pen()->SetWidth(100000);
    cv.Font()->SetHeight(0);
    cv.TextOut(0, 0, "x");
    // A large negative height must still give a width that can be used in a layout, so overflow to
    // a negative number would show here.
    cv.Font()->SetHeight(-100000);
    EXPECT_GE(cv.TextWidth("abc"), 0);
    // Back to an ordinary size, so the text calls further down test their rectangles and not the
    // font.
    cv.Font()->SetHeight(12);
    cv.Polygon({});
    // One point makes neither an area nor a line, so code that takes a second point for granted
    // would read past the list.
    cv.Polygon({{1, 1}});
    cv.Polyline({});
    cv.Polyline({{3, 3}});
    cv.Ellipse(10, 10, 10, 10);
    cv.Ellipse(20, 20, -20, -20);
    cv.LineTo(-1000000000, 1000000000);
    // The width is 2000000000, which just fits a 32-bit integer; doubling it or adding a wide pen
    // would come near or pass the limit.
    cv.FrameRect(TRect{-1000000000, -1000000000, 1000000000, 1000000000});
    cv.DrawFocusRect(TRect{5, 5, 0, 0});
    // The clip rectangle is turned round and stays in force, so the drawing calls after it run
    // under it too.
    cv.SetClipRect(TRect{10, 10, 0, 0});
    cv.FillRect(TRect{0, 0, 10, 10});
    cv.TextRect(TRect{10, 10, 0, 0}, -5, -5, std::string("\0\x81\x9f", 3));
    cv.Pixel(-1, -1);
    // The last pixel is at w-1, h-1, so this point is one step outside in both directions, also
    // for the bitmap of 0 by 0.
    cv.Pixel(c.w, c.h);
    cv.SetPixel(-1, 5, clRed);
    cv.SetPixel(c.w, c.h, clRed);
    // Canvas and source are the same and the areas overlap, with the source starting outside and
    // both larger than the largest bitmap.
    cv.CopyRect(TRect{0, 0, 50, 50}, cv, TRect{-10, -10, 40, 40});
    cv.CopyRect(TRect{5, 5, 0, 0}, cv, TRect{0, 0, 0, 0});
    TRect r{20, 20, 0, 0};
    DrawText(&cv, "word word word", r, DT_WORDBREAK | DT_END_ELLIPSIS);
    // The right edge is at -10, so there is less than no room for a word. The computed bottom must
    // still not end above the top.
    TRect calc{0, 0, -10, 0};
    DrawText(&cv, "a long line that must wrap somewhere", calc, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(calc.Bottom, calc.Top);
  }
}

}  // namespace

namespace {

// Run 0 empties the list as it opens, run 1 deletes an item while it is open, and run 2 frees the
// whole form when the choice is taken.
TEST(GuiHostile, AComboBoxWhoseListChangesWhileItIsOpen) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    auto* form = new TForm(nullptr);
    auto* combo = new TComboBox(form);
    combo->SetParent(form);
    combo->SetBounds(10, 10, 120, 24);
    combo->SetStyle(csDropDownList);
    for (const char* s : {"Ann", "Bob", "Cy", "Dee"}) combo->Items()->Add(s);
    form->Show();
    combo->SetFocus();
    combo->OnDropDown = [&](TObject*) {
      if (which == 0) combo->Items()->Clear();
    };
    combo->SetDroppedDown(true);
    guitest::Flush();
    if (which == 1) combo->Items()->Delete(0);
    guitest::TypeKey(combo->Widget(), Qt::Key_Down);
    guitest::TypeKey(combo->Widget(), Qt::Key_End);
    // Assigned after Down and End, so those keys cannot free the form before Return takes the
    // choice from the open list.
    combo->OnChange = [&](TObject*) {
      if (which == 2) {
        TForm* gone = form;
        // Cleared through the reference, so the code after the key can tell from form whether
        // combo may still be used.
        form = nullptr;
        TComponent::Free(gone);
      }
    };
    guitest::TypeKey(combo->Widget(), Qt::Key_Return);
    guitest::Flush();
    if (form) {
      EXPECT_LT(combo->ItemIndex(), combo->Items()->Count());
      guitest::Grab(*form);
      TComponent::Free(form);
    }
    guitest::Flush();
  }
}

}  // namespace

namespace {

// Runs 0 and 1 are modal, 2 and 3 are not; the even ones free the form in OnCloseQuery and the odd
// ones in OnClose. Run 2, for example, is a plain window freed while it is asked whether it may
// close.
TEST(GuiHostile, AFormFreedByItsOwnCloseHandlers) {
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    bool modal = which < 2;
    auto* form = new TForm(nullptr);
    bool freed = false;
    form->OnDestroy = [&](TObject*) { freed = true; };
    // Takes the pointer out of form before freeing, so a second call has no freed address and the
    // timer below can see that the form has gone.
    auto free_form = [&form] {
      TForm* gone = form;
      form = nullptr;
      TComponent::Free(gone);
    };
    if (which % 2 == 0) {
      form->OnCloseQuery = [free_form](TObject*, bool& can_close) {
        // The handler refuses to close and frees the form all the same; the freeing must win.
        can_close = false;
        free_form();
      };
    } else {
      form->OnClose = [free_form, modal](TObject*, TCloseAction& action) {
        // Neither action frees a form by itself, so if it goes, that is the handler's doing.
        action = modal ? caNone : caHide;
        free_form();
      };
    }
    TTimer timer(nullptr);
    timer.SetInterval(1);
    // A modeless form is closed directly below; just the modal runs need something to end their
    // loop.
    timer.SetEnabled(modal);
    timer.SetOnTimer([&](TObject*) {
      timer.SetEnabled(false);
      if (form) form->SetModalResult(mrOk);
    });
    if (modal) {
      // The timer asked for mrOk, but the form is freed while closing, so the call reports
      // mrCancel instead of a result from a form that is going away.
      EXPECT_EQ(form->ShowModal(), mrCancel);
    } else {
      form->Show();
      form->Close();
    }
    // Freed from code the loop did not deliver: gone on the loop's next turn.
    guitest::Flush();
    EXPECT_TRUE(freed);
  }
}

}  // namespace
