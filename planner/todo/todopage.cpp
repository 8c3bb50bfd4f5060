/*
 * Runs a page that shows one of ten to-do lists at a time through one shared table,
 * DataForm->EventvcTable. A click on a slot button settles any pending edit and sets
 * CurrentEventSlot; SelectEventSlot then colours the buttons, makes sure the slot has a valid
 * date, opens or builds its table and refreshes the days left. Grid and calendar follow each other
 * through vcDBGrid1RowChanged and RBCalendar1SelectionChange. The global DataBusy flag keeps
 * changes made by the page itself from starting those handlers again. Event names and dates come
 * from a separate settings table, DataForm->vcTable22.
 */
#include "planner/todo/todopage.h"

#include <cmath>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "platform/rtl/scope.h"
#include "planner/core/shells.h"
#include "planner/todo/tododlgs.h"
#include "planner/todo/todotables.h"
#include "planner/printing/todoprint.h"
#include "planner/core/pictures.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace planner {

bool ToDoDoubleLines = false;

namespace {

TLabel* MakeLabel(TWinControl* parent, const std::string& name, const std::string& caption, int x, int y) {
  auto* l = new TLabel(parent);
  l->SetName(name);
  l->SetParent(parent);
  l->SetLeft(x);
  l->SetTop(y);
  l->SetCaption(caption);
  return l;
}

TvcVDBTable* ToDoTable() { return DataForm->EventvcTable; }

// True for a changed record and for a newly inserted one alike, since both hold unposted data. The
// handlers test this before they post, cancel or call Edit.
bool Editing(TDataSet* t) { return t->State() == dsEdit || t->State() == dsInsert; }

// The month before the one `day` falls in, as the calendar's first month.
void ShowMonthBefore(TRBCalendar* c, TDateTime day) {
  Word y, m, d;
  DecodeDate(day, y, m, d);
  // January has to step back a year: a day in January 2000 gives month 12 of 1999, a day in June
  // 2000 gives month 5 of 2000. With three months shown, the day's own month lands in the middle.
  if (m == 1) {
    c->SetYear(y - 1);
    c->SetMonth(12);
  } else {
    c->SetYear(y);
    c->SetMonth(m - 1);
  }
}

// The record's done flag and days left; false when they cannot be read.
bool ReadStatus(TDataSet* t, std::string& by, double& days) {
  // The done flag may already be filled in when reading the days fails, so callers use both
  // outputs only after a true result.
  try {
    by = t->FieldByName("BY")->AsString();
    days = t->FieldByName("DAYS")->AsFloat();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// The rules run from weakest to strongest, each overwriting what an earlier one set, so their
// order decides the result. Colours that no rule touches come back as they were passed in. An open
// item with 3 days left turns yellow, one with 0 or -2 turns red with white text, and one with 8
// keeps its background.
TToDoCellColors ToDoCellColors(const std::string& field, const std::string& by, double days, bool readable,
                               bool current_row, bool highlighted, TColor background, TColor text) {
  TToDoCellColors c{background, text};
  if (field == "BY") c.background = clBtnFace;
  if (readable) {
    if (days <= 7 && by == "No") {
      if (days <= 0) {
        c.background = clRed;
        c.text = clWhite;
      } else {
        c.background = clYellow;
      }
    }
    // Finished items are greyed whatever their days left, and the test above has already kept them
    // out of the warning colours.
    if (by == "Yes") c.text = clSilver;
  }
  // The DAYS cell is left out so that its red or yellow warning still shows while the rest of the
  // current row is blue.
  if (current_row && field != "DAYS") {
    c.background = clBlue;
    c.text = clWhite;
  }
  // Only the background changes here, so highlighted text keeps the colour chosen by the rules
  // above.
  if (highlighted) c.background = clNavy;
  return c;
}

// DataForm must exist before this runs, because the grid, the navigator and the date edit are
// bound to its data sources here, and UpdateShowButton at the end reads its table.
TEventForm::TEventForm(TComponent* AOwner) : TShellForm(AOwner, "EventForm", "To-Do Lists") {
  SetBorderStyle(bsNone);
  SetClientWidth(783);
  SetClientHeight(444);

  ToDoPanel3 = MakeControl<TPanel>(this, "ToDoPanel3", 0, 316, 783, 128);
  ToDoPanel3->SetAlign(alBottom);
  ToDoPanel3->SetCaption("");
  ToDoPanel1 = MakeControl<TPanel>(this, "ToDoPanel1", 0, 0, 783, 316);
  ToDoPanel1->SetAlign(alClient);
  ToDoPanel1->SetCaption("");

  Panel1 = MakeControl<TPanel>(ToDoPanel1, "Panel1", 0, 0, 783, 42);
  Panel1->SetAlign(alTop);
  Panel1->SetCaption("");
  static const int kX[] = {6, 155, 303, 451, 599};
  static const int kWidth[] = {149, 148, 148, 148, 149};
  for (int i = 0; i < 10; ++i) {
    // Slots 1 to 5 on the top row, 6 to 9 and 0 below.
    const int slot = (i + 1) % 10;
    // The index modulo 5 picks the column and the row follows from i < 5. For i = 9 the slot is (9
    // + 1) % 10 = 0, placed at x 599 and y 22. RadioButton1Click reads the slot back from the last
    // character of this name, so the pattern must stay the same.
    auto* b = MakeControl<TRadioButton>(Panel1, "RadioButton" + std::to_string(slot), kX[i % 5], i < 5 ? 3 : 22,
                                 kWidth[i % 5], 17);
    b->SetParentColor(false);
    b->SetParentFont(false);
    SetDesignFont(*b->Font());
    b->OnClick = [this](TObject* s) { RadioButton1Click(s); };
    RadioButtons[slot] = b;
  }
  RadioButton1 = RadioButtons[1];
  {
    // DataBusy makes RadioButton1Click return at once, so checking the first button does not open
    // a list while the page is still being built.
    TRestore<bool> busy(DataBusy, true);
    RadioButton1->SetChecked(true);
  }

  vcDBGrid1 = MakeControl<TvcDBGrid>(ToDoPanel1, "vcDBGrid1", 0, 42, 783, 274);
  vcDBGrid1->SetAlign(alClient);
  vcDBGrid1->SetUseTFields(false);
  TStringList columns;
  // Tabs separate the field name, the width and the title in each line. SizeToDoColumns sets pixel
  // widths by position, so a change of order here needs the same change there.
  for (const char* line :
       {"BY\t3\t ", "Days\t5\tDays\tF", "ByDate\t10\tDo By\tNo", "Init\t12\tAssign To\tNo", "Item\t62\t Items\tNo"})
    columns.Add(line);
  vcDBGrid1->SetSelected(columns);
  vcDBGrid1->SetTitleAlignment(taCenter);
  vcDBGrid1->SetTitleLines(1);
  vcDBGrid1->SetTitleColor(clBtnFace);
  vcDBGrid1->SetShowHorzScrollBar(false);
  vcDBGrid1->SetKeyOptions({dgEnterToTab, dgAllowDelete, dgAllowInsert});
  vcDBGrid1->SetMemoAttributes({mSizeable, mWordWrap, mGridShow});
  vcDBGrid1->SetEditControlOptions({ecoCheckboxSingleClick, ecoDisableDateTimePicker});
  vcDBGrid1->SetDataSource(DataForm->EventvcDataSource);
  vcDBGrid1->OnCalcCellColors = [this](TObject*, TField* f, TGridDrawState st, bool hl, TFont* font, TBrush* brush) {
    vcDBGrid1CalcCellColors(f, st, hl, font, brush);
  };
  vcDBGrid1->OnCalcTitleAttributes = [](TObject*, const std::string& name, TFont*, TBrush*, TAlignment& align) {
    if (name == "ITEM") align = taLeftJustify;
  };
  vcDBGrid1->OnColEnter = [this](TObject*) { vcDBGrid1ColEnter(); };
  vcDBGrid1->OnExit = [this](TObject*) { vcDBGrid1Exit(); };
  vcDBGrid1->OnRowChanged = [this](TObject*) { vcDBGrid1RowChanged(); };

  ToDoDBNavigator = MakeControl<TDBNavigator>(ToDoPanel3, "ToDoDBNavigator", 6, 6, 175, 25);
  ToDoDBNavigator->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbCancel});
  ToDoDBNavigator->SetDataSource(DataForm->EventvcDataSource);
  BitBtn1 = MakeControl<TBitBtn>(ToDoPanel3, "BitBtn1", 188, 6, 164, 25);
  SetButtonGlyph(BitBtn1, "GL_PRINT");
  BitBtn1->SetCaption("Changes Worksheet - Print");
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  // The five hints share one position, so at most one may be visible. vcDBGrid1ColEnter hides them
  // all before it shows the one for the entered column.
  ToDoLabel5 = MakeLabel(ToDoPanel3, "ToDoLabel5", "Click On or <Space-Bar> to Check/Uncheck", 6, 38);
  ToDoLabel1 = MakeLabel(ToDoPanel3, "ToDoLabel1",
                         "Type Any Character or Press <F2> to Edit 'Items' Field - ESC to Cancel Edit", 6, 38);
  ToDoLabel3 = MakeLabel(ToDoPanel3, "ToDoLabel3", "Type Any Character or Press <F2> to Edit 'Do By Date' Field", 6, 38);
  ToDoLabel2 = MakeLabel(ToDoPanel3, "ToDoLabel2", "Cannot Edit 'By Days' Field", 6, 38);
  ToDoLabel4 = MakeLabel(ToDoPanel3, "ToDoLabel4", "Type Any Character or Press <F2> to Edit 'Assign To' Field", 6, 38);
  for (TLabel* l : {ToDoLabel5, ToDoLabel1, ToDoLabel3, ToDoLabel2, ToDoLabel4}) {
    l->SetParentFont(false);
    SetDesignFont(*l->Font());
    l->Font()->SetColor(clNavy);
    l->SetVisible(false);
  }

  TodaysDate = MakeLabel(ToDoPanel3, "TodaysDate", "Date", 6, 66);
  CoverWedDay = MakeControl<TDBEdit>(ToDoPanel3, "CoverWedDay", 40, 62, 90, 21);
  CoverWedDay->SetDataSource(DataForm->MainvcDataSource);
  // This binding is for slot 1 and serves as the start value; BindDateEdits points the edit at
  // another field when the slot changes.
  CoverWedDay->SetDataField("EventToDoDate1");
  CoverWedDay->SetShowHint(true);
  CoverWedDay->OnEnter = [this](TObject*) { CoverWedDayEnter(); };
  CoverWedDay->OnExit = [this](TObject*) { CoverWedDayExit(); };
  // Enter is swallowed by setting the key to zero, and moving the focus to the grid then ends the
  // entry through CoverWedDayExit, just as Tab does.
  CoverWedDay->OnKeyPress = [this](TObject*, char& key) {
    if (key == '\r') {
      key = 0;
      FocusGrid();
    }
  };
  DaysToGo = MakeLabel(ToDoPanel3, "DaysToGo", "", 132, 66);
  DaysToGo->SetParentFont(false);
  SetDesignFont(*DaysToGo->Font());
  DaysToGo->Font()->SetStyle({fsBold});
  ChangeDateLabel = MakeLabel(ToDoPanel3, "ChangeDateLabel", "change event date here", 40, 84);
  ChangeDateLabel->SetParentFont(false);
  SetDesignFont(*ChangeDateLabel->Font());
  ChangeDateLabel->Font()->SetColor(clGray);

  ToDoDoubleLinesBtn = MakeControl<TButton>(ToDoPanel3, "ToDoDoubleLinesBtn", 6, 100, 88, 24);
  ToDoDoubleLinesBtn->SetCaption("&Double Lines");
  ToDoDoubleLinesBtn->SetHint("Make Rows Larger/Smaller");
  ToDoDoubleLinesBtn->SetShowHint(true);
  ToDoDoubleLinesBtn->OnClick = [this](TObject*) { ToDoDoubleLinesBtnClick(); };
  ToDoPrintBtn = MakeControl<TButton>(ToDoPanel3, "ToDoPrintBtn", 98, 100, 60, 24);
  ToDoPrintBtn->SetCaption("&Print");
  ToDoPrintBtn->OnClick = [this](TObject*) { ToDoPrintBtnClick(); };
  ShowButton = MakeControl<TButton>(ToDoPanel3, "ShowButton", 162, 100, 190, 24);
  ShowButton->SetParentFont(false);
  SetDesignFont(*ShowButton->Font());
  ShowButton->OnClick = [this](TObject*) { ShowButtonClick(); };

  RBCalendar1 = MakeControl<TRBCalendar>(ToDoPanel3, "RBCalendar1", 360, 1, 420, 126);
  RBCalendar1->SetMonthsInWidth(3);
  RBCalendar1->SetDayWidth(17);
  RBCalendar1->SetDayHeight(15);
  RBCalendar1->SelectionKind = skSingleDay;
  RBCalendar1->PrevMonthButton = true;
  RBCalendar1->NextMonthButton = true;
  RBCalendar1->ShowDividers = true;
  RBCalendar1->DividersColor = clGray;
  RBCalendar1->EnableCaptionPopup = false;
  // A starting month for the new control. FormShow moves the calendar to the month before today's.
  RBCalendar1->SetYear(1999);
  RBCalendar1->SetMonth(10);
  RBCalendar1->OnSelectionChange = [this](TObject*) { RBCalendar1SelectionChange(); };

  PrintDialog1 = new TPrintDialog(this);
  PrintDialog1->SetName("PrintDialog1");

  UpdateShowButton();
}

TEventForm::~TEventForm() = default;

// A closed settings table and a missing field both give an empty string, which the callers treat
// as not set: an empty date fails to parse in SelectEventSlot, and an empty event name leaves a
// button blank.
std::string TEventForm::SettingText(const std::string& field) const {
  TvcVDBTable* s = DataForm->vcTable22;
  if (!s->Active()) return std::string();
  TField* f = s->FindField(field);
  return f ? f->AsString() : std::string();
}

void TEventForm::FocusGrid() {
  // The focus moves only when the grid can take it, so handlers may call this while the page is
  // hidden or disabled.
  if (vcDBGrid1->CanFocus()) vcDBGrid1->SetFocus();
}

void TEventForm::HideHintLabels() {
  for (TLabel* l : {ToDoLabel5, ToDoLabel1, ToDoLabel3, ToDoLabel2, ToDoLabel4}) l->SetVisible(false);
}

// The dialog and the page edit the same settings field, so a date entered in either one is what
// SelectEventSlot reads back. The dialog may not exist yet, hence the test.
void TEventForm::BindDateEdits(int slot) {
  const std::string field = "EventToDoDate" + std::to_string(slot);
  if (EventDateDialog) EventDateDialog->WeddingDay->SetDataField(field);
  CoverWedDay->SetDataField(field);
}

void TEventForm::ShowEventSlotCaptions() {
  for (int i = 0; i <= 9; ++i) RadioButtons[i]->SetCaption(SettingText("Event" + std::to_string(i)));
}

// The first overdue item ends the scan because nothing ranks higher, while an item due soon lets
// it go on in case a later one is overdue. Open items with 5 and then 0 days give ssOverdue.
// Unreadable records are skipped. The stored DAYS values are used as they are, not recomputed from
// BYDATE, and the table's position is lost.
TSlotStatus TEventForm::ScanSlotStatus(TDataSet* t) {
  TSlotStatus status = ssNone;
  for (t->First(); !t->Eof(); t->Next()) {
    std::string by;
    double days = 0;
    if (!ReadStatus(t, by, days)) continue;
    if (days <= 7 && by == "No") {
      status = ssSoon;
      if (days <= 0) return ssOverdue;
    }
  }
  return status;
}

// The scan borrows the page's own table and opens each existing list in it, then leaves it closed.
// Pending edits must be settled before the call, and the caller has to open the wanted list again
// afterwards.
void TEventForm::ShowEventSlotStatus() {
  TvcVDBTable* t = ToDoTable();
  t->DisableControls();
  // Every button first gets its resting colours, which clears warnings from an earlier scan. The
  // loop below then adds warnings to unchecked buttons only, so the chosen slot stays blue.
  for (TRadioButton* b : RadioButtons) {
    b->SetColor(b->Checked() ? clBlue : clBtnFace);
    b->Font()->SetColor(b->Checked() ? clWhite : clBlack);
  }
  for (int i = 0; i <= 9; ++i) {
    // Slots without a file are passed over, so looking for warnings does not create any list.
    if (!ToDoTableExists(DataDir, i)) continue;
    TSlotStatus status = ssNone;
    try {
      t->Close();
      t->SetDatabaseName(DataDir);
      t->SetTableName(ToDoTableName(i));
      t->Open();
      status = ScanSlotStatus(t);
    } catch (const Exception&) {
      // A list that cannot be read shows no warning.
    }
    TRadioButton* b = RadioButtons[i];
    if (status != ssNone && !b->Checked()) {
      b->SetColor(status == ssOverdue ? clRed : clYellow);
      b->Font()->SetColor(status == ssOverdue ? clWhite : clBlack);
    }
  }
  t->Close();
  t->EnableControls();
}

// The caption is taken from the table's own filter state and not from a separate flag, so it falls
// back to Off after SelectEventSlot has removed the filter.
void TEventForm::UpdateShowButton() {
  if (ToDoTable()->Filtered()) {
    ShowButton->SetCaption("&Show/Print Only - ON");
    ShowButton->Font()->SetColor(clYellow);
  } else {
    ShowButton->SetCaption("&Show/Print Only - Off");
    ShowButton->Font()->SetColor(clBlack);
  }
}

void TEventForm::SizeToDoColumns() {
  TCanvas* c = vcDBGrid1->Canvas();
  // The grid's font has to be on the canvas before TextWidth is called, or the widths would be
  // measured in another font.
  c->Font()->Assign(*vcDBGrid1->Font());
  const int first = vcDBGrid1->IndicatorOffset();
  // Until the grid has laid out its five data columns there is nothing to size, and the column
  // indexes used below would not exist.
  if (vcDBGrid1->ColCount() < first + 5) return;
  const Integer widths[] = {22, c->TextWidth("000000"), c->TextWidth("000/00/00000"), c->TextWidth("000Assign To000")};
  Integer used = 0;
  for (int i = 0; i < 4; ++i) {
    vcDBGrid1->SetColWidthsPixels(first + i, widths[i]);
    used += widths[i];
  }
  const Integer indicator = first > 0 ? vcDBGrid1->ColWidths(0) : 0;
  // The item column takes what remains. In a grid 783 wide with an indicator of 11 and 250 used by
  // the other columns it gets 783 - 11 - 250 - 24 = 498 pixels; a narrow grid still leaves it 20.
  vcDBGrid1->SetColWidthsPixels(first + 4, std::max<Integer>(vcDBGrid1->Width() - indicator - used - 24, 20));
}

void TEventForm::ShowDaysLeft() {
  DaysToGo->SetCaption("");
  // Slot 0 shows no date of its own on the page, so the label, the edit and the count are blanked
  // or hidden and nothing needs placing.
  if (CurrentEventSlot == 0) {
    TodaysDate->SetCaption("");
    CoverWedDay->SetVisible(false);
    ChangeDateLabel->SetVisible(false);
    return;
  }
  CoverWedDay->SetVisible(true);
  ChangeDateLabel->SetVisible(true);
  TodaysDate->SetCaption("Date");
  Canvas()->Font()->Assign(*Font());
  // The edit is as wide as a sample date in the form's font. Each control is then placed at the
  // right end of the one before it, so the three must be positioned in this order.
  CoverWedDay->SetWidth(Canvas()->TextWidth("00/00/000000"));
  CoverWedDay->SetLeft(TodaysDate->Left() + TodaysDate->Width() + 4);
  DaysToGo->SetLeft(CoverWedDay->Left() + CoverWedDay->Width());
  try {
    // Both dates are whole days, so the difference is a whole number. An event ten days away reads
    // "in 10 days", and one three days past reads "in -3 days".
    DaysToGo->SetCaption("  in " + FloatToStr(CurrentEventDate - Date()) + " days");
  } catch (const Exception&) {
    DaysToGo->SetCaption("");
  }
}

// Set CurrentEventSlot before calling this. The button scan comes first because it closes the
// shared table, and the date is settled before anything is opened, since a new list is computed
// from it. When the user gives up on the date of slot 1, ReturnToCover is set and the table stays
// closed.
void TEventForm::SelectEventSlot(bool recreate) {
  TvcVDBTable* t = ToDoTable();
  TvcVDBTable* settings = DataForm->vcTable22;
  // The filter belongs to the table component and would carry over to each list opened in it,
  // hiding items from the scan and from the next slot.
  t->SetFiltered(false);
  t->SetFilterText("");
  ShowEventSlotStatus();
  Application()->ProcessMessages();

  int n = CurrentEventSlot;
  // With recreate the list counts as missing even if its file is there, so CreateEventTable builds
  // it afresh further down.
  bool exists = !recreate && ToDoTableExists(DataDir, n);
  BindDateEdits(n);
  Application()->ProcessMessages();

  TDateTime d = 0;
  auto field_date = [&](int slot, TDateTime& out) {
    return TryStrToDate(Trim(SettingText("EventToDoDate" + std::to_string(slot))), out);
  };
  // The miscellaneous list is dated from the wedding, as long as the wedding
  // has a date; otherwise its own date is asked for like any other.
  if (!exists && n == 0 && field_date(1, d)) {
    // The date is written to the settings so that slot 0 finds a date of its own the next time its
    // list is opened.
    settings->Edit();
    settings->FieldByName("EventToDoDate0")->SetAsString(DateToStr(d));
    settings->Post();
  } else {
    // Only a date that parses ends this loop; an OK from the dialog alone does not. Cancelling for
    // slot 4 switches to slot 1, and if slot 1 has a valid date its list is opened. If it has none
    // the dialog appears again, and a second cancel leaves the method. A missing dialog counts as
    // a cancel.
    while (!field_date(n, d)) {
      if (!EventDateDialog || EventDateDialog->ShowModal() != mrOk) {
        if (n == 1) {
          ReturnToCover = true;
          return;
        }
        // Back to the wedding's list, asking for the wedding's date when it
        // has none either.
        CurrentEventSlot = n = 1;
        {
          // Without DataBusy the changed button could run RadioButton1Click and start a second
          // selection inside this one.
          TRestore<bool> busy(DataBusy, true);
          RadioButton1->SetChecked(true);
        }
        ShowEventSlotStatus();
        // The earlier answer was for the slot just given up, so the file of slot 1 has to be
        // looked up before the choice between opening and creating.
        exists = ToDoTableExists(DataDir, 1);
        BindDateEdits(1);
        continue;
      }
      if (!field_date(n, d))
        ShowMessage("Not a valid date. Use  " + FormatSettings().ShortDateFormat + "  format");
    }
  }

  // Reached only with a date that parsed. CoverWedDayExit later compares the typed date with this
  // value and puts it back when a change is refused.
  CurrentEventDate = d;
  t->DisableControls();
  t->Close();
  // From here to the end of the method, row moves made while the table is opened and refreshed do
  // not drag the calendar along.
  TRestore<bool> busy(DataBusy, true);
  TScreenCursor hourglass(crHourGlass, crDefault);
  TCleanup enabled([t] { t->EnableControls(); });
  t->SetTableName(ToDoTableName(n));
  t->SetDatabaseName(DataDir);
  if (!exists) CreateEventTable(t, DataDir, n, d, SettingText("Event" + std::to_string(n)));
  // CreateEventTable hands the table back open, so only a list that already existed still needs
  // opening.
  if (!t->Active()) t->Open();
  // RBCalendar1SelectionChange searches for a day by walking the records, which works only while
  // they are in rising date order.
  t->SetIndexFieldNames("ByDate");
  for (const char* f : {"Days", "Init", "ByDate"}) t->FieldByName(f)->SetAlignment(taCenter);
  // DAYS is stored in the table and goes out of date as days pass, so it is recomputed at each
  // opening. The refresh changes no BYDATE and so does not disturb the order it walks in.
  RefreshDaysLeft(t);
  // The controls come back before the focus moves to the grid, so the grid is shown with the
  // finished list.
  enabled.Close();
  ShowDaysLeft();
  hourglass.Close();
  Application()->ProcessMessages();
  UpdateShowButton();
  FocusGrid();
}

void TEventForm::FormShow() {
  CoverWedDay->SetHint("Use " + FormatSettings().ShortDateFormat + "  (4 digit year)  format - TAB when done");
  if (!ToDoTable()->Active()) {
    // The page stands behind the question for the event's date: it shows
    // the events' names and today's month already.
    ShowEventSlotCaptions();
    ShowMonthBefore(RBCalendar1, Date());
    // Cleared first, so that a value left from an earlier showing is not taken for a cancel in the
    // call that follows.
    ReturnToCover = false;
    SelectEventSlot(false);
    // The table is closed in this case, so there are no columns to size.
    if (ReturnToCover) return;
  }
  Application()->ProcessMessages();
  ToDoDoubleLines = false;
  SizeToDoColumns();
  ShowEventSlotCaptions();
  ShowMonthBefore(RBCalendar1, Date());
}

// Whatever is being edited must be cancelled or posted first, because SelectEventSlot closes the
// table. The slot number changes only after that.
void TEventForm::RadioButton1Click(TObject* Sender) {
  if (DataBusy) return;
  TvcVDBTable* t = ToDoTable();
  if (t->Active()) {
    try {
      // A record whose item text is empty or only spaces is dropped, so an accidentally inserted
      // row does not end up in the list.
      if (Editing(t) && Trim(t->FieldByName("ITEM")->AsString()).empty()) t->Cancel();
    } catch (const Exception&) {
      // An empty item that cannot be cancelled is posted or kept below.
    }
    try {
      if (Editing(t)) t->Post();
    } catch (const Exception&) {
      // The item stays in edit with what was typed; saving all names its table.
    }
  }
  auto* button = static_cast<TRadioButton*>(Sender);
  const std::string& name = button->Name();
  // The prefix RadioButton has 11 characters, so the character at index 11 is the slot digit:
  // RadioButton7 gives '7' - '0' = 7. A shorter name falls back to slot 1.
  CurrentEventSlot = name.size() > 11 ? name[11] - '0' : 1;
  if (Trim(button->Caption()).empty()) {
    ShowMessage("This Event Has Not Been Named\n\nEdit Event Captions in the Guest List Tab");
    // DataBusy is not set here, unlike at the other places that check this button, so a click
    // raised by the change runs this handler again for slot 1.
    RadioButton1->SetChecked(true);
    FocusGrid();
    return;
  }
  SelectEventSlot(false);
  // The reopened list lays its columns out afresh.
  SizeToDoColumns();
  // The grid moves to the calendar's day; with no day chosen yet the
  // calendar follows the list's row instead.
  if (RBCalendar1->SelectionEnd() == 0) vcDBGrid1RowChanged();
  else RBCalendar1SelectionChange();
}

void TEventForm::CoverWedDayEnter() {
  HideHintLabels();
  // The days label doubles as a hint during entry; CoverWedDayExit writes the count back once a
  // valid date has been dealt with.
  DaysToGo->SetCaption(" <TAB> - Done");
}

// Leaving the edit has four outcomes. Text that is no date is refused and the old date restored;
// an unchanged date only refreshes the count; a changed date is restored if the user declines, or
// stored and followed by a complete rebuild of the list if the user agrees.
void TEventForm::CoverWedDayExit() {
  if (DataBusy) return;
  TvcVDBTable* settings = DataForm->vcTable22;
  const std::string field = "EventToDoDate" + std::to_string(CurrentEventSlot);
  // Puts the slot's stored date back to the one its list is dated from.
  auto restore = [&] {
    try {
      // Typing in the bound edit may already have put the settings record into edit mode, so Edit
      // is called only when it is not.
      if (!Editing(settings)) settings->Edit();
      settings->FieldByName(field)->SetAsString(DateToStr(CurrentEventDate));
      settings->Post();
    } catch (const Exception&) {
      // What was typed goes with the edit: the stored date stays as it was.
      if (Editing(settings)) settings->Cancel();
    }
  };
  // The text is copied before restore can run, because restoring the field also changes what the
  // edit shows, and the message has to quote what was typed.
  const std::string text = Trim(CoverWedDay->Text());
  TDateTime d = 0;
  if (!TryStrToDate(text, d)) {
    restore();
    ShowMessage("'" + text + "' is not a valid date");
    return;
  }
  // Both values were parsed from date text and carry no time of day, so a plain comparison is
  // enough.
  if (d != CurrentEventDate) {
    if (ShowMessageBox("Event Day Changed. Do you want to start over?", "Reset ToDo List Dates", MB_OKCANCEL) ==
        IDOK) {
      // The new date must be posted before SelectEventSlot runs, since that method reads the date
      // from the settings and not from this edit.
      if (!Editing(settings)) settings->Edit();
      settings->FieldByName(field)->SetAsString(text);
      settings->Post();
      SelectEventSlot(true);
    } else {
      restore();
    }
  }
  DaysToGo->SetCaption("  " + FloatToStr(CurrentEventDate - Date()) + " days");
  FocusGrid();
}

// The flag and days are read from the table's active record, so the grid must have the painted
// row's record active when it calls this. A missing field gives an empty name, which matches no
// column rule.
void TEventForm::vcDBGrid1CalcCellColors(TField* Field, TGridDrawState, bool Highlight, TFont* AFont,
                                         TBrush* ABrush) {
  TDataSet* t = ToDoTable();
  std::string by;
  double days = 0;
  const bool readable = t->Active() && ReadStatus(t, by, days);
  // The record being painted is compared with the record of the grid's selected row; they agree
  // just for cells of the current row.
  const bool current_row = vcDBGrid1->DataLink()->ActiveRecord() == vcDBGrid1->DbRow(vcDBGrid1->Row());
  const TToDoCellColors c = ToDoCellColors(Field ? Field->FieldName() : std::string(), by, days, readable,
                                           current_row, Highlight, ABrush->Color(), AFont->Color());
  ABrush->SetColor(c.background);
  AFont->SetColor(c.text);
}

void TEventForm::vcDBGrid1ColEnter() {
  HideHintLabels();
  TField* f = vcDBGrid1->GetActiveField();
  if (!f) return;
  const std::string& name = f->FieldName();
  if (name == "BY") ToDoLabel5->SetVisible(true);
  else if (name == "ITEM") ToDoLabel1->SetVisible(true);
  else if (name == "DAYS") ToDoLabel2->SetVisible(true);
  else if (name == "INIT") ToDoLabel4->SetVisible(true);
  else if (name == "BYDATE") {
    ToDoLabel3->SetVisible(true);
    // An empty list has no record to edit; editing would add a blank one.
    TvcVDBTable* t = ToDoTable();
    if (t->Active() && !t->IsEmpty() && !Editing(t)) t->Edit();
  }
}

// Typed text is saved when the focus leaves the grid. A failing Post is not caught here, unlike in
// DoClose.
void TEventForm::vcDBGrid1Exit() {
  TvcVDBTable* t = ToDoTable();
  if (t->Active() && Editing(t)) t->Post();
}

// Moves the calendar to the current item's day. Records without a date leave the calendar where it
// was.
void TEventForm::vcDBGrid1RowChanged() {
  if (DataBusy) return;
  TvcVDBTable* t = ToDoTable();
  if (!t->Active() || t->IsEmpty()) return;
  TDateTime day = 0;
  try {
    TField* f = t->FieldByName("BYDATE");
    if (f->IsNull()) return;
    // The time of day is cut off, so the selection is a whole day that RBCalendar1SelectionChange
    // can compare with list dates.
    day = std::floor(f->AsDateTime());
  } catch (const Exception&) {
    return;
  }
  // Setting the selection may raise the calendar's change event, whose handler would move the grid
  // in return; DataBusy breaks that circle.
  TRestore<bool> busy(DataBusy, true);
  RBCalendar1->SetSelection(day, day);
  ShowMonthBefore(RBCalendar1, day);
}

// Finds the last item dated on or before the chosen day, or an item on that very day. With items
// on the 3rd, 10th and 20th, choosing the 12th stops at the 20th and steps back to the 10th, while
// the 25th runs to the end and stays on the last item. A day before the first item leaves the
// first one current.
void TEventForm::RBCalendar1SelectionChange() {
  if (DataBusy) return;
  TvcVDBTable* t = ToDoTable();
  if (!t->Active()) return;
  const TDateTime s = RBCalendar1->SelectionEnd();
  if (s == 0) return;
  {
    TRestore<bool> busy(DataBusy, true);
    TControlsDisabled held(t);
    t->First();
    while (!t->Eof()) {
      TField* f = t->FieldByName("BYDATE");
      // Items without a date are passed over, as they cannot mark a place in the date order.
      if (!f->IsNull() && std::floor(f->AsDateTime()) >= s) break;
      t->Next();
    }
    if (!t->Eof()) {
      TField* f = t->FieldByName("BYDATE");
      if (!f->IsNull() && std::floor(f->AsDateTime()) > s) t->Prior();
    }
    held.Close();
  }
  // This has to follow the inner block, where DataBusy is still set and would make the call return
  // at once. It moves the selection to the day of the item found, so a click on the 12th in the
  // example ends on the 10th.
  vcDBGrid1RowChanged();
}

void TEventForm::ShowButtonClick() {
  if (DataBusy) return;
  if (ToDoShowOnlyDialog) ToDoShowOnlyDialog->ShowModal();
  UpdateShowButton();
}

void TEventForm::ToDoDoubleLinesBtnClick() {
  HideHintLabels();
  ToDoDoubleLines = !ToDoDoubleLines;
  if (ToDoDoubleLines) {
    vcDBGrid1->SetRowHeightPercent(180);
    // The caption names what the next click will do, not the present state.
    ToDoDoubleLinesBtn->SetCaption("&Single Lines");
  } else {
    vcDBGrid1->SetRowHeightPercent(100);
    ToDoDoubleLinesBtn->SetCaption("&Double Lines");
  }
  SizeToDoColumns();
  FocusGrid();
}

void TEventForm::ToDoPrintBtnClick() {
  HideHintLabels();
  TFontDialog* fonts = MainWindowLink.ListFontDialog;
  if (fonts) {
    fonts->Device = fdBoth;
    try {
      fonts->Font()->SetName("Courier");
      fonts->Font()->SetSize(10);
    } catch (const Exception&) {
      // The font dialog opens on the font it had.
    }
    // The print dialog opens only after the font has been accepted, and cancelling either one
    // prints nothing. Slot 0 is printed with an empty title in place of an event name.
    if (fonts->Execute() && PrintDialog1->Execute())
      PrintToDoList(ToDoTable(), *fonts->Font(),
                    CurrentEventSlot > 0 ? SettingText("Event" + std::to_string(CurrentEventSlot)) : "");
  }
  FocusGrid();
}

void TEventForm::BitBtn1Click() { PrintChangesWorksheet(*PrintDialog1); }

void TEventForm::Resize() {
  TShellForm::Resize();
  // Resizing is skipped while the page is busy with the table, before DataForm exists, and when no
  // list is open to give the grid its columns.
  if (!DataBusy && DataForm && ToDoTable()->Active()) SizeToDoColumns();
}

void TEventForm::DoClose(TCloseAction& Action) {
  try {
    TvcVDBTable* t = ToDoTable();
    // A pending item is saved before the page closes. A failure here does not stop the closing,
    // because the inherited handler is called after the catch.
    if (t->Active() && Editing(t)) t->Post();
  } catch (const Exception&) {
    // The item stays in edit; saving all on the way out names the table.
  }
  TShellForm::DoClose(Action);
}

}  // namespace planner
