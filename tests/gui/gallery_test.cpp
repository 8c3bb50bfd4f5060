// The gallery: one window holding a control of every family (text, buttons,
// lists, tree, pages and tabs, a grid, scrolling, the data-aware controls over
// the in-memory test dataset), laid out as a real window would be. The test
// renders it and checks that every control shows and paints its own area.
//
// Looking at it: VELMORA_GALLERY_PNG=<file> saves the rendering there, and
// VELMORA_GALLERY_HOLD_MS=<ms> keeps the window up that long (run with a real
// display to take a screenshot of it).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/buttons.h"
#include "gui/checklst.h"
#include "gui/dbctrls.h"
#include "gui/extctrls.h"
#include "gui/grids.h"
#include "gui/mask.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "gui/tabctrls.h"
#include "gui/treeview.h"
#include "tests/platform/db/memdataset.h"
#include "tests/gui/gui_support.h"

namespace {

using dbtest::FieldSpec;
using dbtest::TMemDataSet;

// The fill and the frame both draw with the canvas brush, so the border colour is set after the
// fill, and the brush keeps it when the bitmap is returned. clNone as border leaves the bitmap one
// flat colour. The caller owns the result, and several callers here let it die at the end of their
// statement.
std::unique_ptr<TBitmap> Solid(Integer w, Integer h, TColor colour, TColor border = clNone) {
  auto bmp = std::make_unique<TBitmap>(w, h);
  bmp->Canvas()->Brush()->SetColor(colour);
  bmp->Canvas()->FillRect(Rect(0, 0, w, h));
  if (border != clNone) {
    bmp->Canvas()->Brush()->SetColor(border);
    bmp->Canvas()->FrameRect(Rect(0, 0, w, h));
  }
  return bmp;
}

// A seating chart as a string grid: fixed titles, names in the first column
// and one coloured cell per table, painted by OnDrawCell over the texts.
constexpr TColor kTableColour = clTeal;

// Each control is created with the form as its owner, so the raw pointers below are borrowed and
// stay valid as long as the form lives. They are filled in by the Build methods, which the
// constructor runs, so a test can use them as soon as a Gallery exists.
struct Gallery {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  std::unique_ptr<TMemDataSet> ds;
  // It has no owner because it is a plain member. The constructor connects it to the dataset
  // before BuildData hands its address to the data-aware controls.
  TDataSource source{nullptr};
  TImageList images{16, 16};

  // Controls the checks look at.
  TShape* ellipse = nullptr;
  TProgressBar* progress = nullptr;
  TListBox* swatches = nullptr;
  TStringGrid* grid = nullptr;
  TDBImage* photo = nullptr;
  TSpeedButton* red_speed = nullptr;
  TPanel* panel = nullptr;
  TEdit* name_edit = nullptr;
  TPageControl* pages = nullptr;
  TStatusBar* status = nullptr;
  TMenuItem* file_menu = nullptr;
  TScrollBox* scroll_box = nullptr;
  TButton* invite = nullptr;
  TButton* seat = nullptr;
  TCheckBox* checked_box = nullptr;
  TMaskEdit* code_edit = nullptr;
  TNotebook* notebook = nullptr;

  // The owner is the form whatever the parent is, so a control nested in a group box or on a sheet
  // also appears in form->Components(), which the tests loop over. A control made with another
  // owner would escape their checks.
  template <typename T>
  T* Add(TWinControl* parent, Integer x, Integer y, Integer w, Integer h) {
    auto* c = new T(form.get());
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
  }
  // Use this for types that have a caption. Edits and the like take the version above, followed by
  // SetTextValue.
  template <typename T>
  T* Add(TWinControl* parent, Integer x, Integer y, Integer w, Integer h, const std::string& caption) {
    T* c = Add<T>(parent, x, y, w, h);
    c->SetCaption(caption);
    return c;
  }

  // The order matters: the dataset and the image list are filled before the controls that use
  // them, the status bar exists before any click can write to it, and the loop that installs click
  // handlers runs last because it sees just the components created so far.
  Gallery() {
    ds = std::make_unique<TMemDataSet>(std::vector<FieldSpec>{{"Name", ftString, 20},
                                                              {"RSVP", ftBoolean},
                                                              {"Notes", ftMemo},
                                                              {"Photo", ftGraphic}});
    ds->AddRow({"Ann Lee", "1", "<null>", "<null>"});
    ds->AddRow({"Bob Ray", "0", "<null>", "<null>"});
    ds->Open();
    // An opened dataset stands on its first record, so the memo text and the picture go to Ann
    // Lee, which is the record the data-aware controls then show.
    ds->Edit();
    ds->FieldByName("Notes")->SetAsString("Vegetarian.\r\nSits near the band.");
    ds->FieldByName("Photo")->SetAsString(Solid(48, 48, clPurple, clYellow)->SaveToBytes());
    ds->Post();
    source.SetDataSet(ds.get());

    // BuildTree refers to these by position: 0 is red, 1 green, 2 blue and 3 olive. Reordering the
    // colours changes the tree's pictures. The size matches the 16 by 16 of the list.
    for (TColor c : {clRed, clGreen, clBlue, clOlive}) images.Add(*Solid(16, 16, c, clBlack));

    form->SetCaption("Velmora control gallery");
    form->SetPosition(poDesigned);
    form->SetLeft(0);
    form->SetTop(0);
    form->SetClientWidth(1000);
    // The lowest control, the tab set of BuildNotebook, ends at 760 + 21 = 781, and the 20-pixel
    // status bar starts at 808 - 20 = 788. A control placed lower needs a taller form, or the
    // overlap check fails.
    form->SetClientHeight(808);
    TForm* f = form.get();

    BuildText(f);
    BuildButtons(f);
    BuildPictures(f);
    BuildTree(f);
    BuildLists(f);
    BuildScrolling(f);
    BuildPages(f);
    BuildGrid(f);
    BuildData(f);
    BuildNotebook(f);

    // Aligning to the bottom replaces the position and the width given here; the height of 20 is
    // what counts.
    status = Add<TStatusBar>(f, 0, 0, 100, 20);
    status->SetAlign(alBottom);
    // This first panel is the one the click handlers write to and the click test reads back as
    // Items(0), so it has to stay first.
    TStatusPanel* p = status->Panels()->Add();
    p->SetText("Ready");
    p->SetWidth(200);
    status->Panels()->Add()->SetText("2 guests");

    // The menu bar, and every click on a control without a window reported
    // in the status bar, to try the mouse and the keyboard on a display.
    auto* menu = new TMainMenu(f);
    file_menu = NewItem(f, "&File", 0, false, true, {});
    file_menu->Add(NewItem(f, "&Print", 0, false, true, {}));
    file_menu->Add(NewItem(f, "E&xit", 0, false, true, [this](TObject*) { form->Close(); }));
    menu->Items()->Add(file_menu);
    auto* window = NewItem(f, "&Window", 0, false, true, {});
    window->Add(NewItem(f, "&Tile", 0, false, true, {}));
    menu->Items()->Add(window);
    f->SetMenu(menu);
    // Controls that already have an OnClick keep it. Windowless controls added after this loop
    // would get no handler, and the click test would then find the text of the previous click in
    // the status bar.
    for (int i = 0; i < f->ComponentCount(); ++i)
      if (auto* g = dynamic_cast<TGraphicControl*>(f->Components(i)); g && !g->OnClick)
        g->OnClick = [this](TObject* sender) {
          auto* c = static_cast<TControl*>(sender);
          // The click test builds the same string from the class name and the caption, so a change
          // of wording has to be made in both places.
          status->Panels()->Items(0)->SetText(std::string("Clicked ") + c->ClassName() + " " + c->Caption());
        };
  }

  void BuildText(TWinControl* f) {
    auto* box = Add<TGroupBox>(f, 8, 8, 240, 224, "Text");
    auto* name = Add<TLabel>(box, 12, 24, 60, 13, "&Name:");
    name_edit = Add<TEdit>(box, 80, 20, 148, 21);
    name_edit->SetTextValue("Ann Lee");
    // A label cannot take the focus itself. Its accelerator passes the focus to this control, so
    // Alt+N leads to the name edit, and in the same way Alt+C leads to the code edit below.
    name->SetFocusControl(name_edit);
    auto* code = Add<TLabel>(box, 12, 52, 60, 13, "&Code:");
    auto* mask = code_edit = Add<TMaskEdit>(box, 80, 48, 148, 21);
    // No edit mask is set, so the text is held as it is given.
    mask->SetTextValue("W-2026-06");
    code->SetFocusControl(mask);
    Add<TLabel>(box, 12, 80, 60, 13, "Static:");
    auto* st = Add<TStaticText>(box, 80, 78, 148, 19);
    st->SetBorderStyle(sbsSunken);
    st->SetCaption("Sunken static text");
    auto* memo = Add<TMemo>(box, 12, 106, 216, 106);
    memo->SetScrollBars(ssVertical);
    for (const char* s : {"A memo with several lines.", "The ceremony starts at four.", "Dinner at seven,",
                          "dancing after.", "Carriages at midnight.", "Breakfast at nine."})
      memo->Lines()->Add(s);
  }

  void BuildButtons(TWinControl* f) {
    auto* box = Add<TGroupBox>(f, 256, 8, 240, 224, "Buttons");
    Add<TButton>(box, 12, 20, 100, 25, "&Add");
    auto* disabled = Add<TButton>(box, 124, 20, 100, 25, "&Remove");
    disabled->SetEnabled(false);
    Add<TBitBtn>(box, 12, 54, 100, 25)->SetKind(bkOK);
    Add<TBitBtn>(box, 124, 54, 100, 25)->SetKind(bkCancel);
    TColor glyph_colours[] = {clRed, clLime, clBlue};
    for (int i = 0; i < 3; ++i) {
      // The step of 26 puts the 25-pixel buttons at 12, 38 and 64, one pixel apart, which keeps
      // them clear of the sibling overlap check.
      auto* sb = Add<TSpeedButton>(box, 12 + i * 26, 88, 25, 25);
      // The bitmap is destroyed at the end of this statement, so the pointer must not be used
      // later.
      sb->SetGlyph(Solid(12, 12, glyph_colours[i], clBlack).get());
      // The group index comes before SetDown because a speed button outside a group does not stay
      // down. Sharing index 1 also means that pressing one of the three releases the others.
      sb->SetGroupIndex(1);
      if (i == 0) {
        sb->SetDown(true);
        red_speed = sb;
      }
    }
    Add<TSpeedButton>(box, 124, 88, 100, 25, "Speed");
    auto* checked = checked_box = Add<TCheckBox>(box, 12, 124, 100, 17, "C&hecked");
    checked->SetChecked(true);
    auto* grayed = Add<TCheckBox>(box, 124, 124, 100, 17, "Grayed");
    grayed->SetAllowGrayed(true);
    grayed->SetState(cbGrayed);
    // The three radio buttons of this box share one parent and so form one group: checking another
    // one unchecks this one.
    Add<TRadioButton>(box, 12, 148, 100, 17, "First")->SetChecked(true);
    Add<TRadioButton>(box, 124, 148, 100, 17, "Second");
    Add<TCheckBox>(box, 12, 172, 100, 17, "Unchecked");
    Add<TCheckBox>(box, 124, 172, 100, 17, "Disabled")->SetEnabled(false);
    Add<TRadioButton>(box, 12, 196, 212, 17, "Caption on the left")->SetAlignment(taLeftJustify);
  }

  void BuildPictures(TWinControl* f) {
    auto* group = Add<TRadioGroup>(f, 504, 8, 236, 96, "Radio group");
    group->SetColumns(2);
    for (const char* s : {"Morning", "Afternoon", "Evening", "Night"}) group->Items()->Add(s);
    group->SetItemIndex(1);
    panel = Add<TPanel>(f, 504, 112, 236, 40, "Panel, raised and lowered");
    panel->SetBevelInner(bvLowered);
    panel->SetBevelWidth(2);
    // The bevel is created before the shapes and the picture that lie within it, so they come
    // above it. Its centre, (622, 196), falls on the image, which spans 590 to 646 by 168 to 224,
    // so the click test finds the bevel covered there and skips it.
    auto* bevel = Add<TBevel>(f, 504, 160, 236, 72);
    bevel->SetShape(bsFrame);
    ellipse = Add<TShape>(f, 512, 168, 64, 56);
    ellipse->SetShape(stEllipse);
    ellipse->Brush()->SetColor(clYellow);
    auto* image = Add<TImage>(f, 590, 168, 56, 56);
    auto pic = Solid(40, 40, clNavy, clAqua);
    // Solid left the brush at the border colour, so without this line the ellipse would be filled
    // with aqua.
    pic->Canvas()->Brush()->SetColor(clWhite);
    pic->Canvas()->Ellipse(8, 8, 32, 32);
    image->Picture()->SetGraphic(pic.get());
    // The 40-pixel picture in the 56-pixel control gets a margin of 8 pixels on each side.
    image->SetCenter(true);
    auto* rounded = Add<TShape>(f, 660, 168, 72, 56);
    rounded->SetShape(stRectangle);
    rounded->Brush()->SetColor(clMoneyGreen());
    rounded->Pen()->SetWidth(2);
  }
  static TColor clMoneyGreen() { return static_cast<TColor>(RGB(192, 220, 192)); }

  void BuildTree(TWinControl* f) {
    auto* tree = Add<TTreeView>(f, 748, 8, 244, 224);
    tree->SetImages(&images);
    TTreeNodes* n = tree->Items();
    // Add with no sibling makes a top-level node. Further down, Add(wedding, ...) puts "Rehearsal
    // dinner" beside "Wedding" at the top level, while AddChild goes one level deeper.
    TTreeNode* wedding = n->Add(nullptr, "Wedding");
    wedding->SetImageIndex(0);
    wedding->SetSelectedIndex(0);
    // The selected state has an image index of its own. Setting both to the same value keeps a
    // node's picture from changing when it is selected.
    auto add = [n](TTreeNode* parent, const std::string& text, Integer image) {
      TTreeNode* node = n->AddChild(parent, text);
      node->SetImageIndex(image);
      node->SetSelectedIndex(image);
      return node;
    };
    TTreeNode* ceremony = add(wedding, "Ceremony", 1);
    for (const char* s : {"Vows", "Rings", "Music"}) add(ceremony, s, 3);
    TTreeNode* reception = add(wedding, "Reception", 2);
    for (const char* s : {"Dinner", "Speeches", "Dancing"}) add(reception, s, 3);
    TTreeNode* rehearsal = n->Add(wedding, "Rehearsal dinner");
    rehearsal->SetImageIndex(1);
    rehearsal->SetSelectedIndex(1);
    add(rehearsal, "Toasts", 3);
    // Nodes are expanded after their children have been added, as a node without children has
    // nothing to expand. "Rehearsal dinner" is left collapsed, so the tree shows both states.
    wedding->SetExpanded(true);
    ceremony->SetExpanded(true);
    reception->SetExpanded(true);
    tree->SetSelected(reception);
  }

  void BuildLists(TWinControl* f) {
    auto* list = Add<TListBox>(f, 8, 240, 120, 121);
    for (const char* s : {"Ann", "Bob", "Cy", "Dee", "Eli", "Fay", "Gus", "Hal", "Ivy"}) list->Items()->Add(s);
    list->SetItemIndex(2);
    swatches = Add<TListBox>(f, 136, 240, 120, 121);
    swatches->SetStyle(lbOwnerDrawFixed);
    // The height of 121 is no multiple of the 20-pixel rows; with integral height on, the list
    // could resize itself to whole rows.
    swatches->SetIntegralHeight(false);
    swatches->SetItemHeight(20);
    for (const char* s : {"Red", "Green", "Blue", "Olive", "Teal", "Purple"}) swatches->Items()->Add(s);
    // The item index picks the colour, so kColours must have an entry for each item, in the order
    // of the names added above. The handler paints the whole row itself, background and selection
    // included.
    swatches->OnDrawItem = [this](TWinControl*, int index, TRect r, TOwnerDrawState state) {
      static const TColor kColours[] = {clRed, clGreen, clBlue, clOlive, clTeal, clPurple};
      TCanvas* c = swatches->Canvas();
      c->Brush()->SetColor(state.Contains(odSelected) ? clHighlight : clWindow);
      c->FillRect(r);
      c->Brush()->SetColor(kColours[index]);
      // In a 20-pixel row this gives a block 24 wide and 14 high, which leaves the selection
      // colour visible around it. The pixel check at (12, 10) relies on the first block covering
      // that point.
      c->FillRect(Rect(r.Left + 3, r.Top + 3, r.Left + 27, r.Bottom - 3));
      // A clear brush lets the text go over the row's background without a box in the swatch
      // colour behind it.
      c->Brush()->SetStyle(bsClear);
      c->Font()->SetColor(state.Contains(odSelected) ? clHighlightText : clWindowText);
      c->TextOut(r.Left + 32, r.Top + 3, swatches->Items()->Strings(index));
    };
    swatches->SetItemIndex(1);
    auto* checks = Add<TCheckListBox>(f, 264, 240, 120, 121);
    for (const char* s : {"Flowers", "Cake", "Band", "Photos", "Cars"}) checks->Items()->Add(s);
    checks->SetChecked(0, true);
    checks->SetChecked(2, true);
    auto* combo = Add<TComboBox>(f, 8, 370, 120, 21);
    for (const char* s : {"Chicken", "Fish", "Vegetarian"}) combo->Items()->Add(s);
    combo->SetTextValue("Fish");
    auto* picker = Add<TComboBox>(f, 136, 370, 120, 21);
    picker->SetStyle(csDropDownList);
    for (const char* s : {"Friday", "Saturday", "Sunday"}) picker->Items()->Add(s);
    picker->SetItemIndex(1);
    progress = Add<TProgressBar>(f, 264, 370, 120, 21);
    progress->SetPosition(60);
    auto* header = Add<THeader>(f, 8, 400, 376, 20);
    for (const char* s : {"Guest", "Table", "Menu"}) header->Sections()->Add(s);
    header->SetSectionWidth(0, 160);
    header->SetSectionWidth(1, 80);
  }

  // The content is larger than the 160 by 152 box both ways: the panel reaches 8 + 260 = 268 to
  // the right and the label 236 + 13 = 249 down. The first test expects both scroll bars to show
  // because of this.
  void BuildScrolling(TWinControl* f) {
    auto* box = scroll_box = Add<TScrollBox>(f, 392, 240, 160, 152);
    auto* inner = Add<TPanel>(box, 8, 8, 260, 220, "Scrolled content");
    inner->SetColor(clInfoBk);
    inner->SetParentColor(false);
    Add<TLabel>(box, 8, 236, 200, 13, "Below the fold");
    auto* hbar = Add<TScrollBar>(f, 392, 400, 160, 17);
    hbar->SetKind(sbHorizontal);
    hbar->SetParams(30, 0, 100);
    auto* vbar = new TScrollBar(form.get());
    // The orientation is set before the bounds, since changing it can swap width and height; set
    // last, the bounds stay at 17 by 177.
    vbar->SetKind(sbVertical);
    vbar->SetParent(f);
    vbar->SetBounds(560, 240, 17, 177);
    vbar->SetParams(70, 0, 100);
  }

  void BuildPages(TWinControl* f) {
    pages = Add<TPageControl>(f, 584, 240, 408, 180);
    const char* const kSheets[] = {"&Guests", "&Tables", "&Budget"};
    std::vector<TTabSheet*> sheets;
    for (const char* s : kSheets) {
      auto* sheet = new TTabSheet(form.get());
      // A sheet joins through SetPageControl, which also makes it a page with a tab, so Add with
      // its plain parent and bounds is not used.
      sheet->SetPageControl(pages);
      sheet->SetCaption(s);
      sheets.push_back(sheet);
    }
    Add<TLabel>(sheets[0], 12, 16, 80, 13, "Guest list:");
    auto* list = Add<TListBox>(sheets[0], 12, 36, 180, 96);
    for (const char* s : {"Ann Lee", "Bob Ray", "Cy Moss"}) list->Items()->Add(s);
    invite = Add<TButton>(sheets[0], 204, 36, 90, 25, "&Invite");
    Add<TCheckBox>(sheets[0], 204, 72, 150, 17, "Send reminders")->SetChecked(true);
    Add<TLabel>(sheets[1], 12, 16, 120, 13, "Tables");
    // This button sits on a sheet that is not shown, so the accelerator test can check that Alt+S
    // does not reach it.
    seat = Add<TButton>(sheets[1], 12, 36, 90, 25, "&Seat");
    Add<TLabel>(sheets[2], 12, 16, 120, 13, "Budget");
    pages->SetActivePage(sheets[0]);

    // Unlike the page control, a tab control has one area for all its tabs, so the label below
    // stays whichever day is chosen.
    auto* tabs = Add<TTabControl>(f, 8, 428, 376, 120);
    for (const char* s : {"Friday", "Saturday", "Sunday"}) tabs->Tabs()->Add(s);
    tabs->SetTabIndex(1);
    Add<TLabel>(tabs, 16, 40, 200, 13, "Rehearsal, wedding and brunch");
  }

  void BuildGrid(TWinControl* f) {
    grid = Add<TStringGrid>(f, 392, 428, 600, 120);
    // The counts come before the texts, because SetCells refuses a cell outside the grid with an
    // exception.
    grid->SetColCount(5);
    grid->SetRowCount(6);
    grid->SetDefaultRowHeight(20);
    grid->SetColWidths(0, 100);
    static const char* const kTitles[] = {"Guest", "Table 1", "Table 2", "Table 3", "Table 4"};
    static const char* const kGuests[] = {"", "Ann", "Bob", "Cy", "Dee", "Eli"};
    for (Integer c = 0; c < 5; ++c) grid->SetCells(c, 0, kTitles[c]);
    for (Integer r = 1; r < 6; ++r) {
      grid->SetCells(0, r, kGuests[r]);
      for (Integer c = 1; c < 5; ++c) grid->SetCells(c, r, std::to_string(r * 10 + c));
    }
    grid->OnDrawCell = [this](TObject*, Integer c, Integer r, TRect rect, TGridDrawState) {
      // Of the data cells this leaves, as column and row, (3,1), (2,2), (1,3), (4,4) and (3,5),
      // whose sums are 4 or 8. The fill covers the number the grid has already drawn there.
      if (r == 0 || c == 0 || (r + c) % 4 != 0) return;
      grid->Canvas()->Brush()->SetColor(kTableColour);
      grid->Canvas()->FillRect(rect);
    };
  }

  void BuildNotebook(TWinControl* f) {
    notebook = Add<TNotebook>(f, 8, 708, 376, 52);
    TPage* value = notebook->AddPage("Value");
    Add<TLabel>(value, 8, 8, 60, 13, "Value:");
    Add<TEdit>(value, 72, 4, 160, 21)->SetTextValue("Lee");
    Add<TLabel>(notebook->AddPage("Range"), 8, 8, 100, 13, "From and to");
    auto* tabs = Add<TTabSet>(f, 8, 760, 376, 21);
    for (const char* s : {"By &Value", "By &Range"}) tabs->Tabs()->Add(s);
    tabs->SetTabIndex(0);
    // The tab index is used directly as the page index, so the tabs must be in the order in which
    // the pages were added. The unused bool& could refuse the change; leaving it alone lets it
    // happen.
    tabs->OnChange = [this](TObject*, Integer tab, bool&) { notebook->SetPageIndex(tab); };
  }

  void BuildData(TWinControl* f) {
    auto* box = Add<TGroupBox>(f, 8, 556, 984, 144, "Data-aware");
    // Returning the control with its own type lets a call be wrapped around Add and still be
    // stored, as is done for the photo.
    auto bind = [this](auto* c, const std::string& field) {
      c->SetDataSource(&source);
      c->SetDataField(field);
      return c;
    };
    Add<TLabel>(box, 12, 24, 60, 13, "Name:");
    bind(Add<TDBEdit>(box, 76, 20, 160, 21), "Name");
    Add<TLabel>(box, 12, 52, 60, 13, "Shown:");
    bind(Add<TDBText>(box, 76, 52, 160, 13), "Name");
    bind(Add<TDBCheckBox>(box, 76, 76, 160, 17, "RSVP received"), "RSVP");
    bind(Add<TDBMemo>(box, 248, 20, 240, 112), "Notes");
    photo = bind(Add<TDBImage>(box, 500, 20, 112, 112), "Photo");
    Add<TDBNavigator>(box, 624, 20, 240, 25)->SetDataSource(&source);
  }
};

// Where a control lies on the form's client area.
TRect RectOnForm(TControl* c, TForm* form) {
  QWidget* client = form->ClientWidget();
  // The form is a windowed control too, so it is handled first: its children are measured against
  // its client area, not its outer window.
  if (c == form) return Bounds(0, 0, client->width(), client->height());
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    // A windowed control is measured by its actual widget. Bounds takes a width and a height,
    // unlike Rect, which takes the right and bottom edges.
    QPoint p = w->Widget()->mapTo(client, QPoint(0, 0));
    return Bounds(p.x(), p.y(), w->Widget()->width(), w->Widget()->height());
  }
  // A windowless control has no widget, so its Left and Top are mapped from the client widget of
  // its parent.
  TWinControl* parent = c->Parent();
  QPoint p = parent->ClientWidget()->mapTo(client, QPoint(c->Left(), c->Top()));
  return Bounds(p.x(), p.y(), c->Width(), c->Height());
}

// The rectangle is clipped to the image, and its right and bottom edges are excluded. One that
// lies wholly outside gives 0, a flat fill gives 1, so the test asks for at least 2.
size_t DistinctColours(const QImage& img, const TRect& r) {
  std::set<QRgb> seen;
  for (int y = std::max(0, r.Top); y < std::min(img.height(), r.Bottom); ++y)
    for (int x = std::max(0, r.Left); x < std::min(img.width(), r.Right); ++x) seen.insert(img.pixel(x, y));
  return seen.size();
}

// The geometry is read from the live controls and the colours from one image grabbed at the start,
// so anything that changes the form in between makes the two disagree.
TEST(Gallery, EveryControlShowsAndPaintsItsOwnAreaWithoutOverlappingItsNeighbours) {
  Gallery g;
  g.form->Show();
  guitest::Flush();
  QImage img = guitest::Grab(*g.form);
  if (const char* png = std::getenv("VELMORA_GALLERY_PNG"); png && *png) {
    EXPECT_TRUE(img.save(png));
  }
  // The image is taken before the wait, so clicks made meanwhile do not appear in it. A value that
  // is not a number reads as 0 and ends the wait at once.
  if (const char* hold = std::getenv("VELMORA_GALLERY_HOLD_MS"); hold && *hold) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < std::atol(hold)) Application()->ProcessMessages();
  }

  // Every control on the form (those of the hidden sheets and pages aside) is showing,
  // lies within its parent and paints more than a flat fill.
  int checked = 0;
  for (int i = 0; i < g.form->ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(g.form->Components(i));
    // The form also owns the menu and its items, which are not controls.
    if (!c) continue;
    bool on_hidden_sheet = false;
    // The walk starts at the control itself and goes up to the form, so a hidden sheet is
    // recognised as well as anything nested in it at any depth.
    for (TControl* p = c; p; p = p->Parent())
      if (auto* sheet = dynamic_cast<TTabSheet*>(p); sheet && sheet != g.pages->ActivePage()) on_hidden_sheet = true;
      else if (auto* page = dynamic_cast<TPage*>(p); page && !page->Visible()) on_hidden_sheet = true;
    if (on_hidden_sheet) {
      EXPECT_FALSE(c->Showing()) << c->ClassName();
      continue;
    }
    SCOPED_TRACE(std::string(c->ClassName()) + " \"" + c->Caption() + "\"");
    EXPECT_TRUE(c->Showing());
    if (c->Parent() == g.scroll_box) continue;  // scrolled content reaches beyond the box
    ++checked;
    EXPECT_GT(c->Width(), 0);
    EXPECT_GT(c->Height(), 0);
    TRect r = RectOnForm(c, g.form.get());
    TRect inside;
    if (c->Parent()) {
      TRect parent_area = RectOnForm(c->Parent(), g.form.get());
      // The intersection equals r just when r lies wholly within the parent.
      EXPECT_TRUE(IntersectRect(inside, r, parent_area) && inside == r) << "sticks out of its parent";
    }
    EXPECT_GE(DistinctColours(img, r), 2u) << "paints nothing";
    // Siblings do not overlap (the status bar is aligned below them all).
    if (TWinControl* parent = c->Parent()) {
      for (int k = 0; k < parent->ControlCount(); ++k) {
        TControl* other = parent->Controls(k);
        if (other == c || dynamic_cast<TTabSheet*>(c) || dynamic_cast<TTabSheet*>(other)) continue;
        // A bevel frames the shapes and the picture placed on it.
        if (dynamic_cast<TBevel*>(c) || dynamic_cast<TBevel*>(other)) continue;
        TRect overlap;
        // Both rectangles are in the parent's coordinates. Touching edges do not count as overlap:
        // the notebook ends at 708 + 52 = 760, exactly where the tab set begins.
        EXPECT_FALSE(IntersectRect(overlap, c->BoundsRect(), other->BoundsRect()))
            << "overlaps " << other->ClassName() << " \"" << other->Caption() << "\"";
      }
    }
  }
  // This guards against a loop that passes because it skipped nearly everything.
  EXPECT_GT(checked, 50);
  EXPECT_TRUE(g.scroll_box->HorzScrollBar()->IsScrollBarVisible());
  EXPECT_TRUE(g.scroll_box->VertScrollBar()->IsScrollBarVisible());

  // A few pixels that show the controls drew what they hold.
  auto pixel = [&](TControl* c, int x, int y) {
    TRect r = RectOnForm(c, g.form.get());
    return guitest::PixelAt(img, r.Left + x, r.Top + y);
  };
  EXPECT_EQ(pixel(g.ellipse, 32, 28), clYellow);
  EXPECT_EQ(pixel(g.swatches, 12, 10), clRed);                  // the first swatch
  EXPECT_EQ(pixel(g.red_speed, 12, 12), clRed);                 // the glyph of the button held down
  // The 48-pixel picture centred in the 112-pixel control spans 32 to 80, so (56, 56) is in its
  // middle, away from the yellow border.
  EXPECT_EQ(pixel(g.photo, 56, 56), clPurple);                  // the record's picture, centred
  EXPECT_EQ(pixel(g.photo, 0, 0), ColorToRGB(clBtnShadow));     // and its sunken frame
  EXPECT_EQ(pixel(g.panel, 118, 20), ColorToRGB(clBtnFace));    // the panel's face
  EXPECT_EQ(pixel(g.name_edit, 140, 10), ColorToRGB(clWindow));  // an edit's background
  TRect teal = g.grid->CellRect(3, 1);                           // (1 + 3) % 4 == 0
  EXPECT_EQ(pixel(g.grid, teal.Left + 5, teal.Top + 5), kTableColour);
  // Position 60 of 100 fills about 72 of the 120 pixels, so x = 10 lies in the filled part and x =
  // 110 beyond it.
  EXPECT_EQ(pixel(g.progress, 10, 10), ColorToRGB(clHighlight));  // filled part
  EXPECT_NE(pixel(g.progress, 110, 10), ColorToRGB(clHighlight));  // the rest
}

TEST(Gallery, AltLettersReachAcceleratorsInsideGroupBoxesAndTheShownSheetOnly) {
  Gallery g;
  std::vector<std::string> log;
  g.invite->OnClick = [&](TObject*) { log.push_back("invite"); };
  g.seat->OnClick = [&](TObject*) { log.push_back("seat"); };
  g.form->Show();
  g.name_edit->SetFocus();
  // The active control is looked up at each press, because the focus moves during the test and the
  // key has to start from where it is.
  auto alt = [&](int key) { guitest::TypeKey(Screen()->ActiveControl()->Widget(), key, Qt::AltModifier); };
  alt(Qt::Key_C);  // "&Code:" in the group box
  EXPECT_TRUE(g.code_edit->Focused());
  alt(Qt::Key_I);  // a button on the page shown
  alt(Qt::Key_S);  // one on a page hidden
  EXPECT_EQ(log, (std::vector<std::string>{"invite"}));
  EXPECT_TRUE(g.code_edit->Focused());
  alt(Qt::Key_H);  // a check box takes the focus and toggles
  EXPECT_TRUE(g.checked_box->Focused());
  // The box starts out checked, so one toggle leaves it unchecked.
  EXPECT_FALSE(g.checked_box->Checked());
}

TEST(Gallery, EveryWindowlessControlTakesItsClickAndLetsTheNextOneThroughAndAltFOpensFile) {
  Gallery g;
  g.form->Show();
  guitest::Flush();
  int clicked = 0;
  for (int i = 0; i < g.form->ComponentCount(); ++i) {
    auto* c = dynamic_cast<TGraphicControl*>(g.form->Components(i));
    if (!c || !c->Showing() || c->Width() < 4 || c->Height() < 4) continue;
    SCOPED_TRACE(std::string(c->ClassName()) + " \"" + c->Caption() + "\"");
    // The centre goes through screen coordinates to the parent's client widget, because a
    // windowless control has no widget of its own to receive the mouse.
    TPoint centre = c->ClientToScreen({c->Width() / 2, c->Height() / 2});
    QWidget* client = c->Parent()->ClientWidget();
    QPoint at = client->mapFromGlobal(QPoint(centre.X, centre.Y));
    // Pressed on the control, released there: its click; then nobody holds the mouse.
    if (c->Parent()->ControlAtPos({at.x(), at.y()}, false) != c) continue;  // covered by another
    guitest::Click(client, at);
    EXPECT_EQ(g.status->Panels()->Items(0)->Text(), std::string("Clicked ") + c->ClassName() + " " + c->Caption());
    // A capture left behind would send the next press to this control instead of the one under the
    // mouse.
    EXPECT_EQ(GetCapture(), nullptr);
    ++clicked;
  }
  EXPECT_GT(clicked, 10);
  // The key is sent from an edit inside a group box, so it has to travel up to the form's menu bar
  // to open the menu.
  g.name_edit->SetFocus();
  guitest::TypeKey(g.name_edit->Widget(), Qt::Key_F, Qt::AltModifier);
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  // The test has to stop here on failure, since the lines below use the pointer.
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->title().toStdString(), "&File");
  popup->close();
}

}  // namespace
