/*
 * Builds the budget page, with the category grid above and the current category's items below, and
 * keeps the totals in step with what is typed. Leaving a column works out an item's balance or a
 * category's over/under in the record; posting is left to the grid's exit, SaveEdits, the save
 * hook or a move to another record. The footer handlers sum through the data module's work
 * cursors, and the item footer also writes its results into the category. PayerFilterOn and the
 * payer combo hold one choice between them, read by sums, colours and printing. BudgetBusy stops
 * column, footer and navigator handlers from running during the page's own category scans.
 * BudgetDataModule must exist before the constructor runs; FormShow opens the tables.
 */
#include "planner/seating_budget/budget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/seating_budget/budgetprint.h"
#include "planner/seating_budget/budgdata.h"
#include "planner/seating_budget/budsetup.h"
#include "planner/core/pictures.h"
#include "controls/grid/vcgridlines.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"

namespace planner {

// Goes with the text of ComboBox1: whoever turns it off also selects item 0 there, and whoever
// turns it on relies on FilterPayer returning the chosen name.
bool PayerFilterOn = false;

namespace {

// The first entry of the payer combo. ComboBox1Change compares the combo's text with it, so
// picking it switches the filter off.
const char* const kEveryone = "Everyone";

// A Currency field's value, 0 when it cannot be read.
Currency MoneyOf(TDataSet* t, const char* field) {
  try {
    return t->FieldByName(field)->AsCurrency();
  } catch (const Exception&) {
    return Currency();
  }
}

// Writes a money field only when it changes, so an unchanged record is
// neither put in edit mode nor written again.
void SetMoney(TDataSet* t, const char* field, Currency value) {
  // A change leaves the record in edit mode with the new amount; nothing is posted here. If Edit
  // raises, because the record is locked for example, the field keeps its value and the caller
  // carries on.
  Quietly([&] {
    TField* f = t->FieldByName(field);
    // An empty amount that would become 0 stays empty.
    if (f->IsNull() ? value == Currency() : f->AsCurrency() == value) return;
    t->Edit();
    f->SetAsCurrency(value);
  });
}

// Null once the data module is gone, which is why the destructor and the save hook test for it.
// The other callers need the module to be alive.
TBudgetDataModule* Data() { return BudgetDataModule; }

TPanel* MakePanel(TWinControl* parent, const char* name, TAlign align, Integer size, const std::string& caption = "") {
  // The size is passed for both dimensions because only the one across the alignment counts: the
  // width for side panels, the height for top and bottom ones. The alignment sets the other.
  auto* p = MakeControl<TPanel>(parent, name, 0, 0, size, size);
  p->SetAlign(align);
  p->SetCaption(caption);
  if (align == alLeft || align == alRight) p->SetWidth(size);
  else p->SetHeight(size);
  return p;
}

// clNone means "no opinion": the font or brush then keeps the colour the grid prepared for the
// cell.
void Colour(const TBudgetColors& c, TFont* font, TBrush* brush) {
  if (c.text != clNone) font->SetColor(c.text);
  if (c.background != clNone) brush->SetColor(c.background);
}

}  // namespace

// Adds the pictures in the order of kPayerIconNames, so a picture's position in the list is the
// icon number stored in a payer's Key and a category's Image. The list must be empty on entry or
// the numbers shift.
void LoadPayerIcons(TImageList& list) {
  list.SetSize(16, 16);
  for (const char* name : kPayerIconNames) {
    TBitmap picture;
    try {
      picture.LoadFromResourceName(name);
      list.AddMasked(picture, clDefault);
    } catch (const Exception&) {
      // Keeps the numbering: an empty image stands in for a missing picture.
      TBitmap blank(16, 16);
      list.AddMasked(blank, clWhite);
    }
  }
}

TBudgetColors CategoryCellColors(const std::string& field, bool greyed, const std::string& days, Currency balance) {
  TBudgetColors c;
  // Greying wins over the warnings: a category outside the payer filter shows silver text and no
  // red or yellow background.
  if (greyed) {
    c.text = clSilver;
    return c;
  }
  if (field == "Days" && !days.empty()) {
    c.text = clBlack;
    Integer n = 0;
    // The balance is rounded as CategoryDaysText rounds it, halves to even: 0.50 becomes 0 and
    // gives no warning, 0.51 becomes 1 and can. With 120.00 owed, Days "0" is white on red, "8" is
    // on yellow and "9" stays plain black.
    if (std::nearbyint(balance.ToDouble()) >= 1 && TryStrToInt(days, n)) {
      if (n < 1) {
        c.background = clRed;
        c.text = clWhite;
      } else if (n <= 8) {
        c.background = clYellow;
      }
    }
  } else if (field == "Balance") {
    c.text = clGreen;
  } else if (field == "Pays") {
    c.text = clBlack;
  }
  return c;
}

TBudgetColors ItemCellColors(const std::string& field, Currency balance, double due, double today) {
  TBudgetColors c;
  if (field == "DueDate") {
    c.text = clBlack;
    // Here the exact balance counts, so even 0.30 still owed can colour the date. The NaN test
    // keeps items without a due date plain. Due today gives 0 days and red; due in three days
    // gives yellow.
    if (balance > Currency() && !std::isnan(due)) {
      const double days = due - today;
      if (days <= 0) {
        c.background = clRed;
        c.text = clWhite;
      } else if (days <= 8) {
        c.background = clYellow;
      }
    }
  } else if (field == "Deposit" || field == "Balance") {
    c.text = clGreen;
  }
  return c;
}

TBudgetColors DaysFooterColors(const std::string& footer) {
  TBudgetColors c;
  c.text = clBlack;
  c.background = clBtnFace;
  Integer n = 0;
  // An empty footer does not parse as a number and keeps the button-face background, so no warning
  // shows when no category has a day count. "0" turns red, "7" yellow and "8" stays plain.
  if (TryStrToInt(footer, n)) {
    if (n < 1) {
      c.background = clRed;
      c.text = clWhite;
    } else if (n <= 7) {
      c.background = clYellow;
    }
  }
  return c;
}

// Controls are created parents first, then tied to the data sources while the tables may still be
// closed; rows appear once FormShow opens them. The handlers capture this form, so whatever
// outlives it has to be detached in the destructor.
TBudgetForm::TBudgetForm(TComponent* AOwner) : TShellForm(AOwner, "BudgetForm", "Budget") {
  SetBorderStyle(bsNone);
  SetClientWidth(748);
  SetClientHeight(443);
  TBudgetDataModule* b = Data();

  Panel2 = MakePanel(this, "Panel2", alLeft, 150);
  Panel9 = MakePanel(Panel2, "Panel9", alTop, 56);
  Label1 = MakeCaptioned<TLabel>(Panel9, "Label1", "Vendor notes for", 8, 6, 110, 13);
  ItemLabel = MakeCaptioned<TLabel>(Panel9, "ItemLabel", "Vendor", 8, 26, 116, 13);
  for (TLabel* l : {Label1, ItemLabel}) {
    l->SetParentFont(false);
    SetDesignFont(*l->Font());
    l->Font()->SetColor(clMaroon);
  }
  ItemLabel->Font()->SetStyle({fsBold});
  ScrollBar1 = MakeControl<TScrollBar>(Panel9, "ScrollBar1", 128, 12, 16, 32);
  ScrollBar1->SetKind(sbVertical);
  ScrollBar1->SetHint("Resize Grids");
  ScrollBar1->SetShowHint(true);
  ScrollBar1->OnScroll = [this](TObject*, TScrollCode code, Integer&) { ScrollBar1Scroll(code); };

  Panel5 = MakePanel(Panel2, "Panel5", alBottom, 160);
  GroupBox1 = MakeCaptioned<TGroupBox>(Panel5, "GroupBox1", "Print Options", 4, 4, 142, 90);
  PrintAllRowsRadioButton = MakeCaptioned<TRadioButton>(GroupBox1, "PrintAllRowsRadioButton", "Print All Rows", 8,
                                                        16, 128, 17);
  CurrentRowCheckBox =
      MakeCaptioned<TRadioButton>(GroupBox1, "CurrentRowCheckBox", "Just Selected Row", 8, 33, 128, 17);
  CurrentRowCheckBox->SetChecked(true);
  PrintNotes = MakeCaptioned<TCheckBox>(GroupBox1, "PrintNotes", "Print Notes", 8, 50, 128, 17);
  PrintNotes->SetChecked(true);
  DetailsCheckBox = MakeCaptioned<TCheckBox>(GroupBox1, "DetailsCheckBox", "Items (bottom)", 8, 67, 128, 17);
  DetailsCheckBox->SetChecked(true);
  PrintAllBitBtn = MakeCaptioned<TBitBtn>(Panel5, "PrintAllBitBtn", "&Print Budget", 4, 100, 142, 25);
  SetButtonGlyph(PrintAllBitBtn, "GL_PRINT");
  PrintAllBitBtn->OnClick = [this](TObject*) { PrintAllBitBtnClick(); };
  SetupBitBtn = MakeCaptioned<TBitBtn>(Panel5, "SetupBitBtn", "Setup/Suggestions", 4, 130, 142, 25);
  SetButtonGlyph(SetupBitBtn, "GL_SETUP");
  SetupBitBtn->OnClick = [this](TObject*) { SetupBitBtnClick(); };

  MemoNotes = MakeControl<TDBMemo>(Panel2, "MemoNotes", 0, 56, 150, 227);
  MemoNotes->SetAlign(alClient);
  MemoNotes->SetColor(cl3DLight);
  // Bound to the category source, so the memo follows the category cursor and shows that vendor's
  // notes without any code on a move.
  MemoNotes->SetDataSource(b->vcBudget1DataSource);
  MemoNotes->SetDataField("Notes");

  Panel1 = MakePanel(this, "Panel1", alClient, 598);
  Panel4 = MakePanel(Panel1, "Panel4", alBottom, 152);
  Panel6 = MakePanel(Panel1, "Panel6", alBottom, 4);
  Panel6->SetColor(clBtnShadow);
  // Takes the height that Panel4 and Panel6 leave. ScrollBar1Scroll therefore changes just Panel4,
  // and the category grid gives or gains the same amount.
  Panel3 = MakePanel(Panel1, "Panel3", alClient, 287);
  Panel7 = MakePanel(Panel4, "Panel7", alRight, 136);
  Panel8 = MakePanel(Panel7, "Panel8", alTop, 20, "Item Notes (each)");
  Panel8->SetParentFont(false);
  SetDesignFont(*Panel8->Font());
  Panel8->Font()->SetColor(clMaroon);
  DBMemo1 = MakeControl<TDBMemo>(Panel7, "DBMemo1", 0, 20, 136, 132);
  DBMemo1->SetAlign(alClient);
  DBMemo1->SetColor(cl3DLight);
  DBMemo1->SetDataSource(b->vcBudget2DataSource);
  DBMemo1->SetDataField("notes");

  // Sets up what both grids share. Each column line holds tab-separated parts: field, width in
  // characters, title and a flag. FitDescriptionColumns splits the last line again to find that
  // column's natural width, so the order of the parts matters.
  auto grid = [this](TWinControl* parent, const char* name, std::initializer_list<const char*> lines) {
    auto* g = MakeControl<TvcDBGrid>(parent, name, 0, 0, parent->Width(), parent->Height());
    g->SetAlign(alClient);
    g->SetUseTFields(false);
    g->SetControlInfoInDataset(true);
    TStringList columns;
    for (const char* line : lines) columns.Add(line);
    g->SetSelected(columns);
    g->SetOptions({dgEditing, dgTitles, dgIndicator, dgColLines, dgRowLines, dgTabs, dgAlwaysShowSelection,
                   dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgPerfectRowFit, dgShowFooter});
    g->SetKeyOptions({dgEnterToTab, dgAllowDelete, dgAllowInsert});
    g->SetTitleAlignment(taCenter);
    g->SetTitleLines(1);
    g->SetShowHorzScrollBar(false);
    g->SetFooterCellColor(clWhite);
    g->SetParentFont(false);
    SetDesignFont(*g->Font());
    g->Font()->SetColor(clBlue);
    // A copy, so the title font starts with the same face and blue as the cells;
    // OnCalcTitleAttributes then recolours single titles.
    TFont title;
    title.Assign(*g->Font());
    g->SetTitleFont(title);
    return g;
  };
  // The column order is relied on by number elsewhere: the ColEnter handlers skip by position,
  // PlaceFooterControls puts the combo under column 3, and PrintBudget picks widths by index. A
  // column moved or added here needs all of them changed.
  vcDBGrid1 = grid(Panel3, "vcDBGrid1",
                   {"Item\t30\tDescription\tF", "Image\t3\t \tF", "Pays\t19\tWho Pays\tF", "Budget\t12\tBudget\tF",
                    "Balance\t12\tBalance Fwd\tF", "OverUnder\t12\t(Over)/Under\tF", "Days\t5\t Days\tF"});
  vcDBGrid1->SetFooterHeight(24);
  vcDBGrid1->SetImageList(&ImageList1);
  vcDBGrid2 = grid(Panel4, "vcDBGrid2",
                   {"Item\t30\tItem", "Total\t10\tTotal", "Deposit\t10\tPayment", "Balance\t10\tBalance",
                    "DueDate\t12\tDue Date\tF"});
  // Starts from the shared options and drops one, so the category grid alone keeps its selection
  // visible when the focus is elsewhere.
  vcDBGrid2->SetOptions([&] {
    auto o = vcDBGrid2->Options();
    o.Exclude(dgAlwaysShowSelection);
    return o;
  }());
  vcDBGrid2->SetFooterHeight(23);

  // The Pays cells are edited with this combo (the category table's
  // "ControlType" line names it); a payer the list lacks is added.
  vcDBLookupCombo1 = new TvcDBLookupCombo(this);
  vcDBLookupCombo1->SetName("vcDBLookupCombo1");
  vcDBLookupCombo1->SetVisible(false);
  vcDBLookupCombo1->SetParent(vcDBGrid1);
  vcDBLookupCombo1->SetDataField("Pays");
  vcDBLookupCombo1->SetLookupField("Who");
  vcDBLookupCombo1->SetShowButton(true);
  vcDBLookupCombo1->SetAutoDropDown(false);
  vcDBLookupCombo1->SetAllowClearKey(false);
  // The payer table holds names of 16 characters.
  vcDBLookupCombo1->SetMaxLength(kPayerNameSize);
  vcDBLookupCombo1->OnNotInList = [this](TObject*, TDataSet*, const std::string& name, bool& accept) {
    vcDBLookupCombo1NotInList(name, accept);
  };
  // Uses the combo's text rather than the Pays field, so the icon follows the name just chosen.
  // BudgetBusy keeps the page's own table work from triggering a post here.
  vcDBLookupCombo1->OnExit = [this](TObject*) {
    if (!BudgetBusy) SetCategoryPayerIcon(vcDBLookupCombo1->Text());
  };

  ComboBox1 = MakeControl<TComboBox>(vcDBGrid1, "ComboBox1", 200, 0, 120, 21);
  // A plain list without typing: the text is one of the entries, or empty when none is selected,
  // so comparing it with kEveryone is enough to tell whether to filter.
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->SetDropDownCount(10);
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };
  const TButtonSet buttons = {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel};
  DBNavigator1 = MakeControl<TDBNavigator>(vcDBGrid1, "DBNavigator1", 14, 0, 176, 21);
  DBNavigator1->SetVisibleButtons(buttons);
  DBNavigator1->SetDataSource(b->vcBudget1DataSource);
  DBNavigator1->SetShowHint(true);
  DBNavigator1->OnClick = [this](TObject*, TNavigateBtn button) { NavigatorClick(vcDBGrid1, button); };
  DBNavigator2 = MakeControl<TDBNavigator>(vcDBGrid2, "DBNavigator2", 14, 0, 176, 21);
  DBNavigator2->SetVisibleButtons(buttons);
  DBNavigator2->SetDataSource(b->vcBudget2DataSource);
  DBNavigator2->SetShowHint(true);
  DBNavigator2->OnClick = [this](TObject*, TNavigateBtn button) { NavigatorClick(vcDBGrid2, button); };
  Edit2 = MakeControl<TEdit>(vcDBGrid2, "Edit2", 300, 0, 80, 16);
  Edit2->SetReadOnly(true);
  Edit2->SetBorderStyle(bsNone);
  Edit2->SetHint("Date Format");
  Edit2->SetShowHint(true);
  Edit2->SetTabStop(false);

  FontDialog1 = new TFontDialog(this);
  FontDialog1->SetName("FontDialog1");
  PrintDialog1 = new TPrintDialog(this);
  PrintDialog1->SetName("PrintDialog1");

  vcDBGrid1->SetDataSource(b->vcBudget1DataSource);
  vcDBGrid2->SetDataSource(b->vcBudget2DataSource);
  vcDBGrid1->OnUpdateFooter = [this](TObject*) { vcDBGrid1UpdateFooter(); };
  vcDBGrid2->OnUpdateFooter = [this](TObject*) { vcDBGrid2UpdateFooter(); };
  vcDBGrid1->OnColExit = [this](TObject*) { vcDBGrid1ColExit(); };
  vcDBGrid2->OnColExit = [this](TObject*) { vcDBGrid2ColExit(); };
  vcDBGrid1->OnColEnter = [this](TObject*) { vcDBGrid1ColEnter(); };
  vcDBGrid2->OnColEnter = [this](TObject*) { vcDBGrid2ColEnter(); };
  vcDBGrid1->OnExit = [this](TObject*) { GridExit(vcDBGrid1); };
  vcDBGrid2->OnExit = [this](TObject*) { GridExit(vcDBGrid2); };
  // Highlighted cells are left alone so that the selection keeps the grid's own colours and stays
  // readable.
  vcDBGrid1->OnCalcCellColors = [this](TObject*, TField* f, TGridDrawState, bool hl, TFont* font, TBrush* brush) {
    if (!hl) CategoryColors(f, font, brush);
  };
  vcDBGrid2->OnCalcCellColors = [this](TObject*, TField* f, TGridDrawState, bool hl, TFont* font, TBrush* brush) {
    if (!hl) ItemColors(f, font, brush);
  };
  vcDBGrid1->OnCalcTitleAttributes = [](TObject*, const std::string& name, TFont* font, TBrush*, TAlignment&) {
    if (name == "Balance") font->SetColor(clGreen);
    else if (name == "Pays" || name == "Days") font->SetColor(clBlack);
  };
  vcDBGrid2->OnCalcTitleAttributes = [](TObject*, const std::string& name, TFont* font, TBrush*, TAlignment&) {
    if (name == "Deposit" || name == "Balance") font->SetColor(clGreen);
    else if (name == "DueDate") font->SetColor(clBlack);
  };
  vcDBGrid1->OnDrawFooterCell = [this](TObject*, TCanvas* canvas, const TRect&, TField* f, const std::string& text,
                                       bool&) { FooterColors(vcDBGrid1, canvas, f, text); };
  vcDBGrid2->OnDrawFooterCell = [this](TObject*, TCanvas* canvas, const TRect&, TField* f, const std::string& text,
                                       bool&) { FooterColors(vcDBGrid2, canvas, f, text); };
  // Moving down from the last category would append one: only the
  // navigator's insert button adds categories.
  vcDBGrid1->OnKeyDown = [](TObject*, Word& key, TShiftState) {
    if (key != VK_DOWN || BudgetBusy) return;
    TDataSet* t = Data()->vcBudget1Table;
    // Zeroing the key swallows it. On record 12 of 12 the down key does nothing; on 11 of 12 it
    // moves as usual. During an insert it goes through, since the user is already on a new
    // category.
    if (t->Active() && t->State() != dsInsert && t->RecNo() >= t->RecordCount()) key = 0;
  };
  // The data module holds this callback and can outlive the form, so the destructor clears it.
  b->OnCategoryScrolled = [this](const std::string& name) { ItemLabel->SetCaption(name); };
  // Saving all, and leaving the program, keep the cells being edited (a
  // failure is reported by the save-all; what was typed stays in the record).
  SetSaveHook("Budget", [this] {
    if (!BudgetDataModule) return;
    // Flushing comes first: PostPending sees only what has reached the record, not text still in a
    // cell editor.
    FlushEdits();
    const std::string failure = Data()->PostPending();
    if (!failure.empty()) throw Exception(failure);
  });
  // Set last because a resize can arrive while the controls are still being made. Resize and
  // FitMoneyFooters do nothing until then, as they use grids that may not exist yet.
  built_ = true;
}

TBudgetForm::~TBudgetForm() {
  SetSaveHook("Budget", {});
  if (TBudgetDataModule* b = Data()) b->OnCategoryScrolled = nullptr;
  // ImageList1 is a member of this form, so the grid must drop its pointer to it before the list
  // is destroyed.
  vcDBGrid1->SetImageList(nullptr);
}

void TBudgetForm::FormShow() {
  TBudgetDataModule* b = Data();
  PayerFilterOn = false;
  // Runs on the first show, and again on a later one if opening failed, because the table is then
  // still inactive. Later shows skip to the refresh of combo, footers and layout.
  if (!b->vcBudget1Table->Active()) {
    try {
      b->OpenBudgetTables();
    } catch (const Exception& e) {
      ShowMessage("The budget files could not be opened.\n\n" + e.Message());
      return;
    }
    // Cleared first so that loading cannot append a second set behind an earlier one and break the
    // icon numbers.
    ImageList1.Clear();
    LoadPayerIcons(ImageList1);
    vcDBLookupCombo1->SetLookupTable(b->vcWhoTable);
    Edit2->SetTextValue(FormatSettings().ShortDateFormat);
    TvcVDBTable* c = b->vcBudget1Table;
    // Posting the first category gives it an item when it has none.
    Quietly([c] {
      c->Edit();
      c->Post();
    });
    // A failed Post leaves the record in edit mode. It is cancelled so that the moves that follow
    // do not try to post it again.
    if (Editing(c)) Quietly([c] { c->Cancel(); });
    // Days count from today, not from the day of the last item change.
    Quietly([b] { b->RefreshAllDays(); });
    c->First();
    ItemLabel->SetCaption(c->FieldByName("Item")->AsString());
    FillPayerCombo();
    opened_ = true;
  }
  // Matches PayerFilterOn, which was cleared on entry; set before the category footer, so the
  // totals and the combo agree.
  ComboBox1->SetItemIndex(0);
  vcDBGrid2UpdateFooter();
  vcDBGrid1UpdateFooter();
  vcDBGrid1->Invalidate();
  FitDescriptionColumns();
  DBNavigator1->SetHeight(ComboBox1->Height());
  DBNavigator2->SetHeight(ComboBox1->Height());
  PlaceFooterControls();
}

void TBudgetForm::Resize() {
  TShellForm::Resize();
  if (!built_) return;
  FitDescriptionColumns();
  PlaceFooterControls();
}

void TBudgetForm::FitDescriptionColumns() {
  auto fit = [](TvcDBGrid* g, int margin) {
    // Needs the indicator, the description and at least one more column; otherwise the last column
    // would be the description itself.
    if (g->ColCount() < 3) return;
    // The grid widens its last column to its right edge; the room belongs
    // to the first one, so the last goes back to what its line asks for.
    const int last = g->ColCount() - 1;
    TStrings* lines = g->Selected();
    if (lines->Count() > 0) {
      const std::vector<std::string> parts = vcSplitLine(lines->Strings(lines->Count() - 1), '\t');
      TCanvas* canvas = g->Canvas();
      canvas->SetFont(*g->Font());
      // The width a column line asks for, in pixels: for "Days\t5\t Days", five times the width of
      // "0" plus 4, so 34 with a 6-pixel digit. A wider title raises it. The column is only
      // narrowed to this value, never widened.
      Integer natural = (parts.size() > 1 ? StrToIntDef(parts[1], 0) : 0) * canvas->TextWidth("0") + 4;
      if (parts.size() > 2) {
        canvas->SetFont(*g->TitleFont());
        natural = std::max(natural, canvas->TextWidth(parts[2]) + 4);
        canvas->SetFont(*g->Font());
      }
      if (natural < g->GetColWidthsPixels(last)) g->SetColWidthsPixels(last, natural);
    }
    // The description gets what the rest leaves. With a 598-pixel grid, an 11-pixel indicator, a
    // margin of 33 and 400 pixels of other columns, it becomes 154 wide. At 20 or less the old
    // width is kept, so the column cannot vanish.
    Integer w = g->Width() - g->GetColWidthsPixels(0) - margin;
    for (int c = 2; c < g->ColCount(); ++c) w -= g->GetColWidthsPixels(c);
    if (w > 20) g->SetColWidthsPixels(1, w);
  };
  fit(vcDBGrid1, 33);
  fit(vcDBGrid2, 29);
}

// The combo and navigators sit in the footer strips; they are moved on
// resizes and column changes, never while the grid paints.
void TBudgetForm::PlaceFooterControls() {
  const TRect f1 = vcDBGrid1->GetFooterRect();
  if (vcDBGrid1->ColCount() > 3) {
    ComboBox1->SetTop(f1.Top + 2);
    ComboBox1->SetWidth(vcDBGrid1->GetColWidthsPixels(3));
    // The widths of the indicator, description and icon columns add up to the left edge of the
    // Pays column, so the combo lies under the column it filters.
    ComboBox1->SetLeft(vcDBGrid1->GetColWidthsPixels(0) + vcDBGrid1->GetColWidthsPixels(1) +
                       vcDBGrid1->GetColWidthsPixels(2) + 5);
  }
  DBNavigator1->SetTop(ComboBox1->Top());
  const TRect f2 = vcDBGrid2->GetFooterRect();
  DBNavigator2->SetTop(f2.Top + 2);
  Edit2->SetTop(f2.Top + 5);
  // Edit2 belongs to the item grid, which fills Panel4 up to Panel7, so Panel7's left edge serves
  // as the grid's right edge.
  Edit2->SetLeft(Panel7->Left() - Edit2->Width() - 23);
}

Currency TBudgetForm::SumCategoryColumn(const std::string& field) {
  // A nested call returns 0 rather than a sum, so callers must not hold BudgetBusy themselves.
  if (BudgetBusy) return Currency();
  const std::string payer = PayerFilterOn ? FilterPayer() : std::string();
  // Set for the whole scan so that the budget handlers ignore the cursor's moves. TRestore puts
  // the old value back on every way out, exceptions included.
  TRestore<bool> busy(BudgetBusy, true);
  TvcVDBTable* w = Data()->vcWork1Table;
  // The second cursor re-reads what the first one wrote; its own buffer is
  // never written back.
  w->Refresh();
  Currency sum;
  for (w->First(); !w->Eof(); w->Next()) {
    if (PayerFilterOn && w->FieldByName("Pays")->AsString() != payer) continue;
    sum += MoneyOf(w, field.c_str());
  }
  return sum;
}

Currency TBudgetForm::SumItemColumn(const std::string& field) {
  if (BudgetBusy) return Currency();
  TBudgetDataModule* b = Data();
  TvcVDBTable* w = b->vcWork2Table;
  // Limits the item cursor to the current category: with RecordID 7 the filter reads Counter =
  // '7'. The user's own item cursor does not move.
  w->SetFilter("Counter = '" + b->vcBudget1Table->FieldByName("RecordID")->AsString() + "'");
  w->SetFiltered(true);
  // Takes the filter off even when reading raises; otherwise the next user of this work cursor
  // would see one category's items only.
  TCleanup unfiltered([w] { w->SetFiltered(false); });
  Currency sum;
  for (w->First(); !w->Eof(); w->Next()) sum += MoneyOf(w, field.c_str());
  unfiltered.Close();
  return sum;
}

// Moves text from open cell editors into the records but posts nothing. A grid whose table is
// closed is passed over.
void TBudgetForm::FlushEdits() {
  for (TvcDBGrid* g : {vcDBGrid1, vcDBGrid2})
    if (g->DataLink()->Active()) g->FlushChanges();
}

// Returns false when a record could not be written. Setup and printing stop then, so neither
// starts from tables that lack the latest input.
bool TBudgetForm::SaveEdits() {
  FlushEdits();
  const std::string failure = Data()->PostPending();
  if (failure.empty()) return true;
  ShowMessage("The budget could not be saved:\n\n" + failure +
              "\n\nWhat you typed is kept; it is saved with the next change or Save All.");
  return false;
}

std::string TBudgetForm::FilterPayer() const { return ComboBox1->Text(); }

void TBudgetForm::FillPayerCombo() {
  TvcVDBTable* who = Data()->vcWhoTable;
  if (!who->Active()) who->Open();
  // Clearing also drops the selection, so both callers select item 0 afterwards.
  ComboBox1->Clear();
  ComboBox1->Items()->Add(kEveryone);
  // The payer table also serves the Pays look-up combo, so its position is put back after the
  // scan.
  TBookmark mark = who->GetBookmark();
  for (who->First(); !who->Eof(); who->Next()) ComboBox1->Items()->Add(who->FieldByName("Who")->AsString());
  who->GotoBookmark(mark);
  who->FreeBookmark(mark);
}

void TBudgetForm::SetCategoryPayerIcon(const std::string& payer) {
  TBudgetDataModule* b = Data();
  Quietly([&] {
    // Stays -1 for a payer not in the table, the same value vcDBLookupCombo1NotInList stores as
    // the Key of a new payer.
    Integer icon = -1;
    if (b->vcWhoTable->Locate("Who", Variant(payer), {TLocateOption::loCaseInsensitive}))
      icon = b->vcWhoTable->FieldByName("Key")->AsInteger();
    TvcVDBTable* c = b->vcBudget1Table;
    TField* image = c->FieldByName("Image");
    // An unchanged icon causes no write, unless the category is already being edited: then it goes
    // on, and the Post below also saves the pending payer and other edits.
    if (!image->IsNull() && image->AsInteger() == icon && !Editing(c)) return;
    c->Edit();
    image->SetAsInteger(icon);
    c->Post();
  });
}

void TBudgetForm::vcDBGrid1UpdateFooter() {
  if (BudgetBusy || !Data()->vcWork1Table->Active()) return;
  for (const char* field : {"Budget", "Balance", "OverUnder"})
    vcDBGrid1->ColumnByName(field)->SetFooterValue(MoneyFooterText(SumCategoryColumn(field)));
  // The smallest day count of all categories (the payer filter does not
  // apply); none, and the footer is cleared rather than left showing an
  // old warning.
  Integer smallest = 5000;
  {
    // Begins after the three sums on purpose, because SumCategoryColumn returns 0 while BudgetBusy
    // is set.
    TRestore<bool> busy(BudgetBusy, true);
    TvcVDBTable* w = Data()->vcWork1Table;
    w->Refresh();
    for (w->First(); !w->Eof(); w->Next()) {
      Integer n = 0;
      if (TryStrToInt(w->FieldByName("Days")->AsString(), n) && n < smallest) smallest = n;
    }
  }
  vcDBGrid1->ColumnByName("Days")->SetFooterValue(smallest < 5000 ? std::to_string(smallest) : std::string());
  FitMoneyFooters(vcDBGrid1);
  vcDBGrid1->InvalidateFooter();
}

// Widens money columns whose footer text no longer fits and never narrows them. A 70-pixel text
// needs 88, so an 80-pixel column grows to 88. The description columns then give up the room, and
// the combo and navigators are moved to match.
void TBudgetForm::FitMoneyFooters(TvcDBGrid* g) {
  if (!built_) return;
  TCanvas* canvas = g->Canvas();
  canvas->SetFont(*g->Font());
  bool widened = false;
  for (int c = g->IndicatorOffset(); c < g->ColCount(); ++c) {
    TField* f = g->GetColField(g->DbCol(c));
    if (!f || f->DataType() != ftCurrency) continue;
    const std::string& text = g->GetColumn(g->DbCol(c))->FooterValue();
    // The grid draws a footer 5 pixels in from the cell's left and 9 from
    // its right; a little more keeps the currency sign off the edge.
    const Integer needed = canvas->TextWidth(text) + 5 + 9 + 4;
    if (text.empty() || needed <= g->GetColWidthsPixels(c)) continue;
    g->SetColWidthsPixels(c, needed);
    widened = true;
  }
  if (widened) {
    FitDescriptionColumns();
    PlaceFooterControls();
  }
}

void TBudgetForm::vcDBGrid2UpdateFooter() {
  TBudgetDataModule* b = Data();
  // Without a current category there is neither a RecordID to filter by nor a record to take the
  // results.
  if (BudgetBusy || !b->vcBudget1Table->Active() || b->vcBudget1Table->IsEmpty()) return;
  const Currency total = SumItemColumn("Total");
  const Currency deposit = SumItemColumn("Deposit");
  const Currency balance = SumItemColumn("Balance");
  vcDBGrid2->ColumnByName("Total")->SetFooterValue(MoneyFooterText(total));
  vcDBGrid2->ColumnByName("Deposit")->SetFooterValue(MoneyFooterText(deposit));
  vcDBGrid2->ColumnByName("Balance")->SetFooterValue(MoneyFooterText(balance));
  FitMoneyFooters(vcDBGrid2);
  vcDBGrid2->InvalidateFooter();
  TvcVDBTable* c = b->vcBudget1Table;
  SetMoney(c, "Balance", balance);
  // A budget of 500 with items of 620 gives -120, shown in parentheses. Like Balance, it is
  // written only when different, which keeps a mere repaint or move from putting the category into
  // edit mode.
  SetMoney(c, "OverUnder", MoneyOf(c, "Budget") - total);
}

void TBudgetForm::vcDBGrid1ColExit() {
  if (BudgetBusy) return;
  TBudgetDataModule* b = Data();
  // Read from the record being edited, so a budget just typed changes OverUnder at once, before
  // any post.
  const Currency budget = MoneyOf(b->vcBudget1Table, "Budget");
  Currency total;
  Quietly([&] { total = SumItemColumn("Total"); });
  SetMoney(b->vcBudget1Table, "OverUnder", budget - total);
}

void TBudgetForm::vcDBGrid2ColExit() {
  if (BudgetBusy) return;
  TvcVDBTable* t = Data()->vcBudget2Table;
  // Edit on an empty dataset starts an insert, so without this check merely leaving a column would
  // create an item.
  if (t->IsEmpty() && t->State() != dsInsert) return;
  SetItemBalance(t);
}

// Keeps the cursor off the computed columns (numbers count the indicator as
// column 0): the icon leads to Pays, Balance and beyond back to the
// description; in the item grid Balance leads to the due date. Going left,
// the skip goes left too, so Shift+Tab never sticks.
void TBudgetForm::vcDBGrid1ColEnter() {
  if (BudgetBusy) return;
  // Kept between calls to tell the direction of travel, and updated before the jump so that a
  // repeated call caused by the jump compares with the right column.
  static Integer last = 1;
  const Integer col = vcDBGrid1->Col();
  const bool leftwards = col < last;
  last = col;
  // SetSelectedIndex does not count the indicator, so index 2 is column 3. Tabbing from 1 onto 2
  // jumps to Pays; coming back from 3 onto 2 jumps to index 0, the description.
  if (col == 2) vcDBGrid1->SetSelectedIndex(leftwards ? 0 : 2);
  else if (col > 4) vcDBGrid1->SetSelectedIndex(leftwards ? 3 : 0);
}

void TBudgetForm::vcDBGrid2ColEnter() {
  if (BudgetBusy) return;
  static Integer last = 1;
  const Integer col = vcDBGrid2->Col();
  const bool leftwards = col < last;
  last = col;
  // Going right, index 4 is the due date in column 5; going left, index 2 is the payment in column
  // 3.
  if (col == 4) vcDBGrid2->SetSelectedIndex(leftwards ? 2 : 4);
}

void TBudgetForm::GridExit(TvcDBGrid* grid) {
  if (BudgetBusy) return;
  TDataSet* t = grid->DataSource()->DataSet();
  if (!Editing(t)) return;
  // Posts when the focus leaves the grid. A failure is shown instead of raised, and the record
  // stays in edit mode for a later save.
  try {
    t->Post();
  } catch (const Exception& e) {
    ShowMessage("The budget could not be saved:\n\n" + e.Message() +
                "\n\nWhat you typed is kept; it is saved with the next change or Save All.");
  }
}

void TBudgetForm::NavigatorClick(TvcDBGrid* grid, TNavigateBtn button) {
  if (BudgetBusy) return;
  // A deletion changes the totals, so the footer of the grid concerned is worked out again; the
  // other buttons need just the repaint.
  if (button == nbDelete) {
    if (grid == vcDBGrid1) vcDBGrid1UpdateFooter();
    else vcDBGrid2UpdateFooter();
  }
  grid->Invalidate();
}

void TBudgetForm::vcDBLookupCombo1NotInList(const std::string& name, bool& accept) {
  if (BudgetBusy) return;
  // Checked before the append, so an overlong name is refused whole and no record is begun.
  if (static_cast<int>(name.size()) > kPayerNameSize) {
    ShowMessage("A payer's name can be at most " + std::to_string(kPayerNameSize) + " characters long.");
    accept = false;
    return;
  }
  TvcVDBTable* who = Data()->vcWhoTable;
  try {
    if (!who->Active()) who->Open();
    who->Append();
    who->FieldByName("Who")->SetAsString(name);
    // Outside the icon numbers 0 to 6: a new payer starts without an icon.
    who->FieldByName("Key")->SetAsInteger(-1);
    who->Post();
  } catch (const Exception& e) {
    // Drops the half-made record; left in insert mode, it would be posted by the next move in the
    // payer table.
    if (Editing(who)) Quietly([who] { who->Cancel(); });
    ShowMessage("The payer \"" + name + "\" could not be added.\n\n" + e.Message());
    accept = false;
    return;
  }
  // Added directly instead of refilling the combo, which would lose the filter the user has
  // chosen.
  ComboBox1->Items()->Add(name);
  accept = true;
}

void TBudgetForm::ComboBox1Change() {
  if (BudgetBusy) return;
  // Filtering hides no rows: the footers sum the chosen payer's categories, and CategoryColors
  // greys the others.
  PayerFilterOn = ComboBox1->Text() != kEveryone;
  vcDBGrid1UpdateFooter();
  vcDBGrid1->Invalidate();
}

void TBudgetForm::ScrollBar1Scroll(TScrollCode code) {
  if (code == scLineUp) {
    // One step moves 17 pixels between the grids: 287 and 152 become 270 and 169. A grid gives way
    // only while its panel is taller than 85, so neither panel drops below 69 this way.
    if (Panel3->Height() > 85) Panel4->SetHeight(Panel4->Height() + 17);
  } else if (code == scLineDown) {
    if (Panel4->Height() > 85) Panel4->SetHeight(Panel4->Height() - 17);
  } else {
    return;
  }
  PlaceFooterControls();
  vcDBGrid1->Invalidate();
}

void TBudgetForm::SetupBitBtnClick() {
  // Pending edits are written before the setup dialog opens, so it does not work beside a
  // half-edited record.
  if (!SaveEdits()) return;
  if (BudgetSetupForm) BudgetSetupForm->ShowModal();
  // The dialog may have changed the payers, so the list is rebuilt and the filter reset, as the
  // old choice may no longer exist.
  FillPayerCombo();
  ComboBox1->SetItemIndex(0);
  PayerFilterOn = false;
  vcDBGrid1UpdateFooter();
  vcDBGrid1->Invalidate();
}

namespace {

// "Print Budget": checks for a printer, asks for the font (Arial 10 each
// time) and the printer, then prints with the page's options.
void PrintBudget(TBudgetForm& page) {
  if (Printer()->Printers().empty()) {
    ShowMessage("There are no printers installed");
    return;
  }
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  page.FontDialog1->SetFont(font);
  page.FontDialog1->Device = fdBoth;
  if (!page.FontDialog1->Execute()) return;
  if (!page.PrintDialog1->Execute()) return;
  // Comes after both dialogs, so cancelling either one writes nothing, and before the job, which
  // prints from the tables.
  if (!page.SaveEdits()) return;
  TBudgetPrintOptions o;
  // One button is enough: the two radio buttons share a group box, so if this one is off, just the
  // selected row is printed.
  o.all_rows = page.PrintAllRowsRadioButton->Checked();
  o.notes = page.PrintNotes->Checked();
  o.details = page.DetailsCheckBox->Checked();
  o.payer_filter = PayerFilterOn;
  o.payer = page.FilterPayer();
  // Grid columns counted with the indicator as 0. The icon (2) and Days (7) are left out, and so
  // is the item grid's due date, as the loop below stops at column 4.
  const int category_cols[5] = {1, 3, 4, 5, 6};
  for (int i = 0; i < 5; ++i) o.category_widths[i] = page.vcDBGrid1->GetColWidthsPixels(category_cols[i]);
  for (int i = 0; i < 4; ++i) o.item_widths[i] = page.vcDBGrid2->GetColWidthsPixels(i + 1);
  // The widths above are in screen pixels, so the screen's resolution goes with them for scaling
  // to the printer.
  o.screen_ppi = page.Canvas()->DeviceCaps(LOGPIXELSX);
  PrintBudgetJob(*BudgetDataModule, o, *page.FontDialog1->Font());
}

}  // namespace

void TBudgetForm::PrintAllBitBtnClick() { PrintBudget(*this); }

void TBudgetForm::CategoryColors(TField* field, TFont* font, TBrush* brush) {
  if (!field) return;
  // While the grid paints, the table's fields give the values of the row being drawn, not of the
  // selected one.
  TvcVDBTable* c = Data()->vcBudget1Table;
  std::string pays, days;
  Currency balance;
  try {
    pays = c->FieldByName("Pays")->AsString();
    days = c->FieldByName("Days")->AsString();
    balance = c->FieldByName("Balance")->AsCurrency();
  } catch (const Exception&) {
    return;
  }
  // A row is greyed when the filter is on and its payer's name is not exactly the chosen one, the
  // same test SumCategoryColumn uses to leave it out.
  Colour(CategoryCellColors(field->FieldName(), PayerFilterOn && pays != FilterPayer(), days, balance), font, brush);
}

void TBudgetForm::ItemColors(TField* field, TFont* font, TBrush* brush) {
  if (!field) return;
  TvcVDBTable* t = Data()->vcBudget2Table;
  try {
    TField* due = t->FieldByName("DueDate");
    Colour(ItemCellColors(field->FieldName(), t->FieldByName("Balance")->AsCurrency(),
                          due->IsNull() ? std::numeric_limits<double>::quiet_NaN() : due->AsDateTime(), Date()),
           font, brush);
  } catch (const Exception&) {
    // The cell is painted in its plain colours.
  }
}

void TBudgetForm::FooterColors(TvcDBGrid* grid, TCanvas* canvas, TField* field, const std::string& text) {
  if (!field) return;
  const std::string name = field->FieldName();
  if (grid == vcDBGrid1) {
    if (name == "Balance") canvas->Font()->SetColor(clGreen);
    if (name == "Days") {
      // Works from the footer text that vcDBGrid1UpdateFooter set, so the colour always fits the
      // number drawn.
      const TBudgetColors c = DaysFooterColors(text);
      canvas->Font()->SetColor(c.text);
      canvas->Brush()->SetColor(c.background);
    }
  } else if (name != "Total") {
    canvas->Font()->SetColor(clGreen);
  }
}

}  // namespace planner
