/*
 * Runs a modal editor on a copy of another rich edit's text and hands the text back when the user
 * accepts it. Execute creates the form, and Build makes the menus, bars and RichEdit1 with
 * settings taken from the opener. FormShow then copies the content in and fits the window to the
 * options, read-only state and language strings. Changes in RichEdit1 lead to RefreshControls,
 * which brings buttons, combos and menu items in line with the selection. RichEdit1's modified
 * flag decides whether closing asks a question and whether Execute writes text back.
 */
#include "controls/richedit/vcricheditform.h"

#include <algorithm>

#include "controls/base/vcintl.h"
#include "controls/richedit/vcpagesetup.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "platform/os/files.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

// The colour menu: captions and colours; the last item is the text's own colour.
const std::pair<const char*, TColor> kColors[] = {
    {"Black", 0},          {"Maroon", 128},       {"Green", 32768},      {"Olive", 32896},
    {"Navy", 8388608},     {"Purple", 8388736},   {"Teal", 8421376},     {"Gray", 8421504},
    {"Silver", 12632256},  {"Red", 255},          {"Lime", 65280},       {"Yellow", 65535},
    {"Blue", 16711680},    {"Fuchsia", 16711935}, {"Aqua", 16776960},    {"White", 16777215}};

// Pairs of caption and mask separated by bars, shared by the load and save dialogs; the RTF pair
// stands first.
const char* const kFileFilter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";

// The short part of a "short | long" hint.
std::string ShortHint(const std::string& hint) {
  // Without a bar the whole hint counts as the short part; trailing spaces go in either case, so
  // "Redo | Reverses the last undo action" gives "Redo".
  size_t bar = hint.find('|');
  std::string s = bar == std::string::npos ? hint : hint.substr(0, bar);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A "short | long" hint with the spaces around the bar dropped.
std::string TidyHint(const std::string& hint) {
  // "Redo | Reverses the last undo action" becomes "Redo|Reverses the last undo action". A tidied
  // hint passes through unchanged, so ApplyIntl can run a button's finished hint through here
  // again for the menu item.
  size_t bar = hint.find('|');
  if (bar == std::string::npos) return hint;
  std::string rest = hint.substr(bar + 1);
  // When only spaces follow the bar the search finds nothing and returns npos, so the erase
  // empties the rest.
  rest.erase(0, rest.find_first_not_of(' '));
  return ShortHint(hint) + "|" + rest;
}
}  // namespace

// Build reads the opener at once and later handlers keep using the pointer, so the opener must
// outlive the form.
TvcRichEditForm::TvcRichEditForm(TvcCustomRichEdit* Opener) : TForm(nullptr), opener_(Opener) { Build(); }

// Covers the ways out that never reach OnClose, such as an exception leaving ShowModal; after a
// normal close the call does nothing.
TvcRichEditForm::~TvcRichEditForm() { RestoreAppHint(); }

void TvcRichEditForm::RestoreAppHint() {
  // Both OnClose and the destructor come here. The flag lets only the first call put the handler
  // back, so the second cannot overwrite it with the emptied saved one.
  if (!hint_taken_) return;
  Application()->OnHint = std::move(saved_on_hint_);
  saved_on_hint_ = nullptr;
  hint_taken_ = false;
}

void TvcRichEditForm::FormChangeHint() {
  // Panel 0 is the hint panel; panels 1 and 2 belong to the lock keys, see UpdateStatusBar.
  if (StatusBar) StatusBar->Panels()->Items(0)->SetText(Application()->Hint());
}

void TvcRichEditForm::UpdateStatusBar() {
  TvcDBRichEditIntl* t = vcIntl()->RichEdit();
  // The low bit of GetKeyState is the toggle state, so the caption shows while the lock is on, not
  // while the key is held.
  StatusBar->Panels()->Items(1)->SetText(GetKeyState(VK_CAPITAL) & 1 ? t->CAPLockCaption() : std::string());
  StatusBar->Panels()->Items(2)->SetText(GetKeyState(VK_NUMLOCK) & 1 ? t->NUMLockCaption() : std::string());
}

void TvcRichEditForm::Build() {
  SetCaption(opener_->EditorCaption());
  // The form sees keys before the focused control does, which FormKeyDown needs to catch Escape
  // while the text has the focus.
  SetKeyPreview(true);
  SetBounds(0, 0, 600, 400);
  SetPosition(poScreenCenter);

  // Menus.
  MainMenu1 = new TMainMenu(this);
  // Adds an item under parent, owned by the form. With a null run the item gets no OnClick, as for
  // submenu heads and the "-" separators.
  auto menu = [&](TMenuItem* parent, const char* caption, TShortCut key, std::function<void()> run) {
    auto* it = new TMenuItem(this);
    it->SetCaption(caption);
    it->SetShortCut(key);
    if (run) it->OnClick = [run = std::move(run)](TObject*) { run(); };
    parent->Add(it);
    return it;
  };
  TMenuItem* root = MainMenu1->Items();
  // RichEdit1 is created only near the end of Build, so the handlers keep the address of the
  // member and read the pointer when clicked. Capturing its value here would store the pointer
  // from before the control existed.
  TvcCustomRichEdit* const* text = &RichEdit1;
  File1 = menu(root, "&File", 0, nullptr);
  Load1 = menu(File1, "&Load", 0, [this] { LoadClick(); });
  SaveAs1 = menu(File1, "Save &As", 0, [this] { SaveAsClick(); });
  // Nothing is saved here: the modal result closes the window and Execute then writes the text to
  // the opener or its field.
  SaveExit1 = menu(File1, "&Save and Exit", ShortCut('S', {ssCtrl}), [this] { SetModalResult(mrOk); });
  FileSep1 = menu(File1, "-", 0, nullptr);
  Print1 = menu(File1, "&Print", ShortCut('P', {ssCtrl}), [this] { PrintClick(); });
  PageSetup1 = menu(File1, "Page Set&up", 0, [this] {
    TvcPageSetupDialog dialog(this);
    dialog.RichEdit = RichEdit1;
    // The dialog works on RichEdit1, so new margins reach the opener only when the editor closes
    // with OK; the ruler is redrawn to follow them.
    if (dialog.Execute()) Ruler->Invalidate();
  });
  FileSep2 = menu(File1, "-", 0, nullptr);
  Exit1 = menu(File1, "E&xit", 0, [this] { SetModalResult(mrCancel); });
  Edit1 = menu(root, "&Edit", 0, nullptr);
  Undo1 = menu(Edit1, "&Undo", ShortCut('Z', {ssCtrl}), [text] { (*text)->Undo(); });
  Redo1 = menu(Edit1, "&Redo", ShortCut('Y', {ssCtrl}), [text] { (*text)->Redo(); });
  menu(Edit1, "-", 0, nullptr);
  Cut1 = menu(Edit1, "Cu&t", ShortCut('X', {ssCtrl}), [text] { (*text)->CutToClipboard(); });
  Copy1 = menu(Edit1, "&Copy", ShortCut('C', {ssCtrl}), [text] { (*text)->CopyToClipboard(); });
  Paste1 = menu(Edit1, "&Paste", ShortCut('V', {ssCtrl}), [text] { (*text)->PasteFromClipboard(); });
  Clear1 = menu(Edit1, "Cle&ar", 0, [text] { (*text)->ClearSelection(); });
  SelectAll1 = menu(Edit1, "Select A&ll", ShortCut('A', {ssCtrl}), [text] { (*text)->SelectAll(); });
  menu(Edit1, "-", 0, nullptr);
  Find1 = menu(Edit1, "&Find", ShortCut('F', {ssCtrl}), [text] { (*text)->ExecuteFindDialog(); });
  FindNext1 = menu(Edit1, "Find &Next", ShortCut(VK_F3, {}), [text] { (*text)->FindNextMatch(); });
  Replace1 = menu(Edit1, "R&eplace", ShortCut('H', {ssCtrl}), [text] { (*text)->ExecuteReplaceDialog(); });
  View1 = menu(root, "&View", 0, nullptr);
  // Makes the click handler of a View item: it flips the bar, takes the check mark from the bar's
  // resulting state and lays the form out again. The bar is captured by value, so it must exist
  // before this is called.
  auto toggle_bar = [this](TControl* bar, TMenuItem** item) {
    return [this, bar, item] {
      bar->SetVisible(!bar->Visible());
      (*item)->SetChecked(bar->Visible());
      Realign();
    };
  };
  Insert1 = menu(root, "&Insert", 0, nullptr);
  // Kept in the menu, never shown.
  DateandTime1 = menu(Insert1, "Date and Time", 0, nullptr);
  DateandTime1->SetVisible(false);
  InsertObject1 = menu(Insert1, "&Object...", 0, [text] { (*text)->InsertObjectDialog(); });
  Format1 = menu(root, "F&ormat", 0, nullptr);
  Font1 = menu(Format1, "&Font", 0, [this] {
    RichEdit1->ExecuteFontDialog();
    RefreshControls();
  });
  BulletStyle1 = menu(Format1, "&Bullet Style", 0, [this] {
    // Acts as a toggle: a paragraph with no numbering gets a bullet, one with any numbering loses
    // it.
    RichEdit1->SetBullet(RichEdit1->Paragraph()->Numbering() == nsNone);
    RefreshControls();
  });
  Paragraph1 = menu(Format1, "&Paragraph", 0, [this] {
    RichEdit1->ExecuteParagraphDialog();
    RefreshControls();
  });
  Tabs1 = menu(Format1, "&Tabs", 0, [text] { (*text)->ExecuteTabDialog(); });
  Help1 = menu(root, "Help", 0, nullptr);
  Help1->SetVisible(false);
  SetMenu(MainMenu1);

  // Bars, top down, then the text filling the rest.
  StatusBar = new TStatusBar(this);
  StatusBar->SetParent(this);
  StatusBar->SetAlign(alBottom);
  for (int i = 0; i < 4; ++i) StatusBar->Panels()->Add();
  // Leaves 90 pixels for the other panels: 510 at the built width of 600. It is set once here,
  // before Execute applies a stored width.
  StatusBar->Panels()->Items(0)->SetWidth(Width() - 90);
  StatusBar->Panels()->Items(0)->SetBevel(pbNone);
  StatusBar->Panels()->Items(3)->SetBevel(pbNone);
  Toolbar = new TPanel(this);
  Toolbar->SetParent(this);
  Toolbar->SetAlign(alTop);
  Toolbar->SetHeight(28);
  Toolbar->SetBevelOuter(bvNone);
  FormatBar = new TPanel(this);
  FormatBar->SetParent(this);
  FormatBar->SetAlign(alTop);
  // The tops give the stacking order of the bars: 30 lies below the 28 high toolbar, and the
  // ruler's 60 lies below this bar, which ends at 58.
  FormatBar->SetTop(30);
  FormatBar->SetHeight(28);
  FormatBar->SetBevelOuter(bvNone);
  View1->Add(Toolbar1 = new TMenuItem(this));
  Toolbar1->SetCaption("&Toolbar");
  Toolbar1->OnClick = [f = toggle_bar(Toolbar, &Toolbar1)](TObject*) { f(); };
  View1->Add(FormatBar1 = new TMenuItem(this));
  FormatBar1->SetCaption("&Format Bar");
  FormatBar1->OnClick = [f = toggle_bar(FormatBar, &FormatBar1)](TObject*) { f(); };
  Ruler = new TvcRulerPanel(this);
  Ruler->SetParent(this);
  Ruler->SetAlign(alTop);
  Ruler->SetTop(60);
  Ruler->SetHeight(25);
  View1->Add(StatusBar1 = new TMenuItem(this));
  StatusBar1->SetCaption("&Status Bar");
  StatusBar1->OnClick = [f = toggle_bar(StatusBar, &StatusBar1)](TObject*) { f(); };
  View1->Add(Ruler1 = new TMenuItem(this));
  Ruler1->SetCaption("&Ruler");
  Ruler1->OnClick = [f = toggle_bar(Ruler, &Ruler1)](TObject*) { f(); };
  OptionsSep = menu(View1, "-", 0, nullptr);
  OptionsSep->SetVisible(false);
  Options1 = menu(View1, "&Options", 0, nullptr);
  Options1->SetVisible(false);

  // Running left edge for the next button, advanced by the button lambda through its reference.
  // "New" takes 4 to 44, so "Load" starts at 45; the extra 8 added between calls opens a gap
  // between groups.
  int x = 4;
  auto button = [&](TPanel* bar, const char* caption, int width, std::function<void()> run) {
    auto* b = new TSpeedButton(this);
    b->SetParent(bar);
    b->SetBounds(x, 2, width, 24);
    b->SetCaption(caption);
    b->SetFlat(true);
    if (run) b->OnClick = [run = std::move(run)](TObject*) { run(); };
    x += width + 1;
    return b;
  };
  NewButton = button(Toolbar, "New", 40, [this] { NewClick(); });
  LoadButton = button(Toolbar, "Load", 40, [this] { LoadClick(); });
  SaveAsButton = button(Toolbar, "Save", 40, [this] { SaveAsClick(); });
  PrintButton = button(Toolbar, "Print", 40, [this] { PrintClick(); });
  x += 8;
  FindButton = button(Toolbar, "Find", 40, [text] { (*text)->ExecuteFindDialog(); });
  x += 8;
  CutButton = button(Toolbar, "Cut", 36, [text] { (*text)->CutToClipboard(); });
  CopyButton = button(Toolbar, "Copy", 40, [text] { (*text)->CopyToClipboard(); });
  PasteButton = button(Toolbar, "Paste", 44, [text] { (*text)->PasteFromClipboard(); });
  x += 8;
  UndoButton = button(Toolbar, "Undo", 40, [text] { (*text)->Undo(); });
  RedoButton = button(Toolbar, "Redo", 40, [text] { (*text)->Redo(); });

  FontNameCombo = new TComboBox(this);
  FontNameCombo->SetParent(FormatBar);
  FontNameCombo->SetBounds(4, 2, 150, 24);
  // The list itself is filled in FormShow.
  FontNameCombo->SetSorted(true);
  FontNameCombo->SetDropDownCount(20);
  FontNameCombo->OnChange = [this](TObject*) { FontNameChange(); };
  FontSizeCombo = new TComboBox(this);
  FontSizeCombo->SetParent(FormatBar);
  FontSizeCombo->SetBounds(158, 2, 50, 24);
  FontSizeCombo->SetDropDownCount(8);
  for (const char* s : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"})
    FontSizeCombo->Items()->Add(s);
  FontSizeCombo->OnChange = [this](TObject*) { FontSizeChange(); };
  // Restarts the running edge for the second bar, past the size combo, which ends at 208.
  x = 214;
  BoldButton = button(FormatBar, "B", 24, nullptr);
  ItalicButton = button(FormatBar, "I", 24, nullptr);
  UnderlineButton = button(FormatBar, "U", 24, nullptr);
  int group = 1;
  // Bold, underline and italic get groups 1, 2 and 3, one each, so they go down independently, and
  // AllowAllUp lets the single button of a group come up again.
  for (auto [b, style] : {std::pair{BoldButton, fsBold}, std::pair{UnderlineButton, fsUnderline},
                          std::pair{ItalicButton, fsItalic}}) {
    b->SetGroupIndex(group++);
    b->SetAllowAllUp(true);
    // The copies b = b and style = style are needed because the loop names are structured
    // bindings, which C++17 lambdas cannot capture directly.
    b->OnClick = [this, b = b, style = style](TObject*) { StyleClick(b, style); };
  }
  x += 8;
  LeftButton = button(FormatBar, "Left", 36, [this] { AlignClick(taLeftJustify); });
  CenterButton = button(FormatBar, "Center", 48, [this] { AlignClick(taCenter); });
  RightButton = button(FormatBar, "Right", 40, [this] { AlignClick(taRightJustify); });
  // One shared group without AllowAllUp: pressing one alignment releases the other two, and one
  // always stays down, as a paragraph always has an alignment.
  for (TSpeedButton* b : {LeftButton, CenterButton, RightButton}) b->SetGroupIndex(4);
  x += 8;
  BulletButton = button(FormatBar, "Bullets", 52, [this] {
    RichEdit1->SetBullet(RichEdit1->Paragraph()->Numbering() == nsNone);
    RefreshControls();
  });
  BulletButton->SetGroupIndex(5);
  BulletButton->SetAllowAllUp(true);
  ColorButton = button(FormatBar, "Color", 44, nullptr);
  ColorMenu = new TPopupMenu(this);
  for (const auto& [caption, color] : kColors) {
    auto* it = new TMenuItem(this);
    it->SetCaption(caption);
    it->SetTag(static_cast<Integer>(color));
    it->OnClick = [this, c = color](TObject*) { ColorClick(c); };
    ColorMenu->Items()->Add(it);
  }
  auto* automatic = new TMenuItem(this);
  automatic->SetCaption("Automatic");
  // The colour is read at the click, so it is the control's font colour at that time.
  automatic->OnClick = [this](TObject*) { ColorClick(RichEdit1->Font()->Color()); };
  ColorMenu->Items()->Add(automatic);
  ColorButton->OnClick = [this](TObject*) {
    // The menu opens at the button's lower left corner, converted to the screen coordinates that
    // Popup takes.
    TPoint p = ColorButton->ClientToScreen(Point(-1, ColorButton->Height()));
    ColorMenu->Popup(p.X, p.Y);
  };

  // The text: a control of the library's own, set up from the opener.
  RichEdit1 = new TvcCustomRichEdit(this);
  RichEdit1->SetName("RichEdit1");
  RichEdit1->SetParent(this);
  RichEdit1->SetAlign(alClient);
  RichEdit1->SetOleOptions(opener_->OleOptions());
  RichEdit1->SetWordWrap(opener_->WordWrap());
  RichEdit1->SetMeasurementUnits(opener_->MeasurementUnits());
  RichEdit1->OnInitDialog = opener_->OnInitDialog;
  // Margins go in before the edit width, because the printer-size wrap width is the sheet less the
  // side margins.
  RichEdit1->PrintMargins()->Assign(opener_->PrintMargins());
  RichEdit1->SetEditWidth(opener_->EditWidth());
  RichEdit1->SetPrintPageSize(opener_->PrintPageSize());
  RichEdit1->SetMaxLength(opener_->MaxLength());
  RichEdit1->SetAutoURLDetect(opener_->AutoURLDetect());
  RichEdit1->OnURLOpen = opener_->OnURLOpen;
  RichEdit1->SetScrollBars(ssVertical);
  // Keeps the selection visible while the focus is in a combo or the find dialog, so the user sees
  // what a format change will affect.
  RichEdit1->SetHideSelection(false);
  // Tab and Enter go into the text instead of moving the focus or pressing a default button.
  RichEdit1->SetWantTabs(true);
  RichEdit1->SetWantReturns(true);
  RichEdit1->SetPopupOptions({rpoPopupCut, rpoPopupCopy, rpoPopupPaste, rpoPopupFont, rpoPopupBullet,
                              rpoPopupParagraph});
  RichEdit1->Font()->Assign(*opener_->Font());
  RichEdit1->DefAttributes()->AssignFont(*opener_->Font());
  // ApplyOptions and ApplyIntl read the options from RichEdit1, not from the opener.
  RichEdit1->SetEditorOptions(opener_->EditorOptions());
  // GetReadOnly is virtual, so a data-aware opener can answer for its field as well as for its own
  // property.
  RichEdit1->SetReadOnly(opener_->GetReadOnly());
  RichEdit1->OnSelectionChange = [this](TObject*) { RefreshControls(); };
  RichEdit1->OnChange = [this](TObject*) { RefreshControls(); };
  Ruler->SetRichEdit(RichEdit1);
  SetActiveControl(RichEdit1);

  OnShow = [this](TObject*) { FormShow(); };
  OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
  OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) { FormKeyDown(Key, Shift); };
  // The lock captions are read again after each key release the form sees, which catches Caps Lock
  // and Num Lock being pressed.
  OnKeyUp = [this](TObject*, Word&, TShiftState) { UpdateStatusBar(); };
  OnClose = [this](TObject*, TCloseAction&) { RestoreAppHint(); };
}

// Returns true only when the editor was closed with OK, even if the text was not changed.
bool TvcRichEditForm::Execute(TvcCustomRichEdit& Opener) {
  TvcRichEditForm form(&Opener);
  TvcFormPosition* pos = Opener.EditorPosition();
  // A stored size of 0 means none was set, and the 600 by 400 from Build stays.
  if (pos->Width() > 0) form.SetWidth(pos->Width());
  if (pos->Height() > 0) form.SetHeight(pos->Height());
  // Both coordinates must be at least 1; otherwise the window stays centred on the screen.
  if (pos->Left() >= 1 && pos->Top() >= 1) {
    form.SetPosition(poDesigned);
    form.SetLeft(pos->Left());
    form.SetTop(pos->Top());
  }
  // The opener points at the inner control only while the form lives, so the pointer is cleared on
  // the exception path as well as at the end; the form is a local and would leave it dangling.
  Opener.SetEditorControl(form.RichEdit1);
  Opener.DoCreateDialog(&form);
  TModalResult result = mrCancel;
  try {
    result = form.ShowModal();
  } catch (...) {
    Opener.SetEditorControl(nullptr);
    throw;
  }
  TvcCustomRichEdit* text = form.RichEdit1;
  if (result == mrOk) {
    // An OK without changes leaves the opener and its field alone, so a record is not put into
    // edit state for nothing. FormShow clears this flag after the copy, so it stands for changes
    // made since.
    if (text->Modified()) {
      // Must come before the write: a data-aware opener starts editing its record here, while the
      // base control does nothing.
      Opener.BeginEditing();
      // With a field the new content goes to the field and not to the control; a blob takes the
      // formatted lines, another field the plain text. Without a field the control receives a
      // copy.
      if (TField* f = Opener.GetField()) {
        if (auto* blob = dynamic_cast<TBlobField*>(f)) blob->Assign(text->Lines());
        else f->SetText(text->GetText());  // a text field takes the text
      } else {
        text->CopyRichEditTo(&Opener);
      }
      Opener.DoCloseDialog(&form);
      // Set last, so neither the copy nor a close handler can leave the opener looking unmodified.
      Opener.SetModified(true);
    } else {
      Opener.DoCloseDialog(&form);
    }
    // Margins and page size come back on every OK, since page set-up does not depend on the text
    // having changed.
    Opener.PrintMargins()->Assign(text->PrintMargins());
    Opener.SetPrintPageSize(text->PrintPageSize());
  } else {
    Opener.DoCloseDialog(&form);
  }
  Opener.SetEditorControl(nullptr);
  return result == mrOk;
}

void TvcRichEditForm::FormShow() {
  // Only the first show saves the handler. Saving again on a later show would store the form's own
  // lambda as the one to restore.
  if (!hint_taken_) {
    saved_on_hint_ = Application()->OnHint;
    hint_taken_ = true;
  }
  Application()->OnHint = [this](TObject*) { FormChangeHint(); };
  // The opener's flag is put back after the copy, so opening the editor does not count as a change
  // to it.
  bool modified = opener_->Modified();
  opener_->CopyRichEditTo(RichEdit1);
  opener_->SetModified(modified);
  FontNameCombo->Items()->Clear();
  for (const std::string& f : Screen()->Fonts()) FontNameCombo->Items()->Add(f);
  // Options come before captions, and both come after OnHint is taken, because ApplyIntl drops the
  // handler again when hints are turned off.
  ApplyOptions();
  ApplyIntl();
  UpdateStatusBar();
  // The copied content is the starting point, not an edit; with the flag left set, closing would
  // ask about changes nobody made.
  RichEdit1->SetModified(false);
  RefreshControls();
  // Runs last so that the handler finds the text, captions and visibility finished and can adjust
  // them.
  RichEdit1->DoInitDialog(this);
}

void TvcRichEditForm::ApplyOptions() {
  TvcRichEditorOptions o = RichEdit1->EditorOptions();
  const bool read_only = RichEdit1->ReadOnly();
  // The product of two sets is their intersection: a read-only text loses loading, saving, both
  // bars, the ruler and the status bar, whatever the options ask for.
  if (read_only)
    o = o * TvcRichEditorOptions{reoShowPrint, reoShowPageSetup, reoShowHints, reoShowInsertObject, reoCloseOnEscape,
                                 reoFlatButtons};
  Load1->SetVisible(o.Contains(reoShowLoad));
  LoadButton->SetVisible(o.Contains(reoShowLoad));
  SaveAs1->SetVisible(o.Contains(reoShowSaveAs));
  SaveAsButton->SetVisible(o.Contains(reoShowSaveAs));
  Print1->SetVisible(o.Contains(reoShowPrint));
  PrintButton->SetVisible(o.Contains(reoShowPrint));
  // The option alone is not enough: objects also need OLE enabled and a text that can be changed.
  // The Insert menu has no other visible item, so it hides along with this one.
  const bool objects = o.Contains(reoShowInsertObject) && !RichEdit1->OleOptions().Contains(reoDisableOLE) &&
                       !read_only;
  InsertObject1->SetVisible(objects);
  Insert1->SetVisible(objects);
  PageSetup1->SetVisible(o.Contains(reoShowPageSetup));
  FileSep2->SetVisible(o.Contains(reoShowPrint) || o.Contains(reoShowPageSetup));
  SaveExit1->SetVisible(o.Contains(reoShowSaveExit));
  FileSep1->SetVisible((o.Contains(reoShowLoad) || o.Contains(reoShowSaveExit)) &&
                       (o.Contains(reoShowPrint) || o.Contains(reoShowSaveAs)));
  StatusBar->SetVisible(o.Contains(reoShowStatusBar));
  FormatBar->SetVisible(o.Contains(reoShowFormatBar));
  Toolbar->SetVisible(o.Contains(reoShowToolBar));
  Ruler->SetVisible(o.Contains(reoShowRuler));
  if (read_only) {
    Format1->SetVisible(false);
    View1->SetVisible(false);
    Edit1->SetVisible(false);
    NewButton->SetVisible(false);
  }
  // Check marks follow the visibility just set; from here on the toggle handlers keep the two in
  // step.
  Toolbar1->SetChecked(Toolbar->Visible());
  FormatBar1->SetChecked(FormatBar->Visible());
  StatusBar1->SetChecked(StatusBar->Visible());
  Ruler1->SetChecked(Ruler->Visible());
  const bool flat = o.Contains(reoFlatButtons);
  // Replaces the flat style every button got in Build; the cast skips the combos on the format
  // bar.
  for (TPanel* bar : {Toolbar, FormatBar})
    for (int i = 0; i < bar->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(bar->Controls(i))) b->SetFlat(flat);
  Realign();
}

void TvcRichEditForm::ApplyIntl() {
  TvcDBRichEditIntl* t = vcIntl()->RichEdit();
  TvcRichEditMenuLabels* l = t->MenuLabels();
  const std::pair<TMenuItem*, std::string> captions[] = {
      {File1, l->FileCaption()},         {Load1, l->LoadCaption()},         {SaveAs1, l->SaveAsCaption()},
      {SaveExit1, l->SaveExitCaption()}, {Print1, l->PrintCaption()},       {PageSetup1, l->PageSetupCaption()},
      {Exit1, l->ExitCaption()},         {Edit1, l->EditCaption()},         {Undo1, l->UndoCaption()},
      {Cut1, l->CutCaption()},           {Copy1, l->CopyCaption()},         {Paste1, l->PasteCaption()},
      {Clear1, l->ClearCaption()},       {SelectAll1, l->SelectallCaption()}, {Find1, l->FindCaption()},
      {FindNext1, l->FindNextCaption()}, {Replace1, l->ReplaceCaption()},   {InsertObject1, l->InsertObjectCaption()},
      {View1, l->ViewCaption()},         {Toolbar1, l->ToolbarCaption()},   {FormatBar1, l->FormatBarCaption()},
      {StatusBar1, l->ViewStatusBarCaption()}, {Format1, l->FormatCaption()}, {Font1, l->FontCaption()},
      {BulletStyle1, l->BulletStyleCaption()}, {Paragraph1, l->ParagraphCaption()}, {Tabs1, l->TabsCaption()},
      {Options1, l->OptionsCaption()},   {Help1, l->HelpCaption()}};
  // Items not listed, such as Redo1, keep the caption given in Build.
  for (const auto& [item, caption] : captions) item->SetCaption(caption);
  const bool hints = RichEdit1->EditorOptions().Contains(reoShowHints);
  const std::pair<TControl*, std::string> tips[] = {
      {FontNameCombo, t->FontNameComboHint()}, {FontSizeCombo, t->FontSizeComboHint()},
      {NewButton, t->NewButtonHint()},         {LoadButton, t->LoadButtonHint()},
      {SaveAsButton, t->SaveAsButtonHint()},   {PrintButton, t->PrintButtonHint()},
      {FindButton, t->FindButtonHint()},       {CutButton, t->CutButtonHint()},
      {CopyButton, t->CopyButtonHint()},       {UndoButton, t->UndoButtonHint()},
      {PasteButton, t->PasteButtonHint()},     {BoldButton, t->BoldButtonHint()},
      {UnderlineButton, t->UnderlineButtonHint()}, {ItalicButton, t->ItalicButtonHint()},
      {LeftButton, t->LeftButtonHint()},       {CenterButton, t->CenterButtonHint()},
      {RightButton, t->RightButtonHint()},     {BulletButton, t->BulletButtonHint()},
      {RedoButton, "Redo | Reverses the last undo action"}};
  for (const auto& [control, hint] : tips) {
    // The hint is stored even when hints are off, because the menu table below reads it back from
    // the buttons. That table must therefore be built after this loop.
    control->SetHint(TidyHint(hint));
    control->SetShowHint(hints);
  }
  // Menu items take their button's hint or a text of their own; only the
  // long part shows, in the status bar.
  const std::pair<TMenuItem*, std::string> item_hints[] = {
      {Load1, LoadButton->Hint()},         {SaveAs1, SaveAsButton->Hint()},   {Print1, PrintButton->Hint()},
      {Undo1, UndoButton->Hint()},         {Redo1, RedoButton->Hint()},       {Cut1, CutButton->Hint()},
      {Copy1, CopyButton->Hint()},         {Paste1, PasteButton->Hint()},     {Find1, FindButton->Hint()},
      {BulletStyle1, BulletButton->Hint()}, {SaveExit1, t->SaveExitHint()},   {PageSetup1, t->PageSetupHint()},
      {Exit1, t->ExitHint()},              {Clear1, t->ClearHint()},          {SelectAll1, t->SelectAllHint()},
      {FindNext1, t->FindNextHint()},      {Replace1, t->ReplaceHint()},      {InsertObject1, t->InsertObjectHint()},
      {Toolbar1, t->ToolbarHint()},        {FormatBar1, t->FormatBarHint()},  {StatusBar1, t->ViewStatusBarHint()},
      {Options1, t->OptionsHint()},        {Font1, t->FontHint()},              {Paragraph1, t->ParagraphHint()},  {Tabs1, t->TabsHint()}};
  for (const auto& [item, hint] : item_hints) item->SetHint(TidyHint(hint));
  if (!hints) {
    // Removes the form's own handler, so later hints no longer reach the status bar. The saved
    // handler is untouched, and RestoreAppHint still puts it back on closing.
    Application()->OnHint = nullptr;
    StatusBar->Panels()->Items(0)->SetText("");
  }
}

void TvcRichEditForm::RefreshControls() {
  // Setting the combos and buttons below can raise events that lead back here or into
  // FontNameChange and FontSizeChange. The flag stops that loop and keeps a mere display update
  // from being applied to the text as formatting.
  if (refreshing_ || !RichEdit1) return;
  refreshing_ = true;
  TTextAttributes* a = RichEdit1->SelAttributes();
  TFontStyles style = a->Style();
  BoldButton->SetDown(style.Contains(fsBold));
  ItalicButton->SetDown(style.Contains(fsItalic));
  UnderlineButton->SetDown(style.Contains(fsUnderline));
  const std::string name = a->Name();
  // IndexOf gives -1 for a font that is not installed. The text is set after the index, so the
  // name still shows when no list entry is selected.
  int index = FontNameCombo->Items()->IndexOf(name);
  FontNameCombo->SetItemIndex(index);
  FontNameCombo->SetTextValue(name);
  // A font the list lacks shows in red.
  FontNameCombo->Font()->SetColor(index < 0 ? TColor{255} : clWindowText);
  FontSizeCombo->SetTextValue(IntToStr(a->Size()));
  const bool bullet = RichEdit1->Paragraph()->Numbering() != nsNone;
  BulletButton->SetDown(bullet);
  BulletStyle1->SetChecked(bullet);
  // Pressing one button of the group releases the others, so only the matching one has to be set.
  switch (RichEdit1->Paragraph()->Alignment()) {
    case taRightJustify: RightButton->SetDown(true); break;
    case taCenter: CenterButton->SetDown(true); break;
    default: LeftButton->SetDown(true); break;
  }
  const bool ro = RichEdit1->ReadOnly();
  const bool can_paste = RichEdit1->CanPaste() && !ro;
  Paste1->SetEnabled(can_paste);
  PasteButton->SetEnabled(can_paste);
  Undo1->SetEnabled(RichEdit1->CanUndo());
  UndoButton->SetEnabled(RichEdit1->CanUndo());
  Redo1->SetEnabled(RichEdit1->CanRedo());
  RedoButton->SetEnabled(RichEdit1->CanRedo());
  // CanCut only tests for a selection, so it serves Copy too; Cut and Clear change the text and
  // also need it to be writable.
  const bool cut = RichEdit1->CanCut();
  Cut1->SetEnabled(cut && !ro);
  CutButton->SetEnabled(cut && !ro);
  Clear1->SetEnabled(cut && !ro);
  Copy1->SetEnabled(cut);
  CopyButton->SetEnabled(cut);
  const bool present = RichEdit1->GetTextLen() > 0;
  SelectAll1->SetEnabled(present);
  Find1->SetEnabled(present);
  FindButton->SetEnabled(present);
  // Depends on an earlier search text being remembered, not on the selection or on there being any
  // text.
  FindNext1->SetEnabled(RichEdit1->CanFindNext());
  Replace1->SetEnabled(present && !ro);
  Ruler->UpdateDragIcons();
  refreshing_ = false;
}

void TvcRichEditForm::StyleClick(TSpeedButton* Button, TFontStyle Style) {
  if (RichEdit1->ReadOnly()) return;
  // The button shows the selection's style: down takes it away, up adds it.
  (void)Button;
  // Goes by the text, not by the button, whose down state the click has already flipped. With bold
  // and italic selected, a click on Bold leaves italic; RefreshControls then sets the buttons from
  // the result.
  TFontStyles s = RichEdit1->SelAttributes()->Style();
  if (s.Contains(Style)) s.Exclude(Style);
  else s.Include(Style);
  RichEdit1->SelAttributes()->SetStyle(s);
  RefreshControls();
}

void TvcRichEditForm::AlignClick(TAlignment Alignment) {
  if (RichEdit1->ReadOnly()) return;
  RichEdit1->Paragraph()->SetAlignment(Alignment);
  RefreshControls();
}

void TvcRichEditForm::NewClick() {
  if (MessageDlg(vcIntl()->UserMessages()->RichEditClearWarning(), mtConfirmation, mbOKCancel) != mrOk) return;
  RichEdit1->Clear();
  // Marks the emptied text as a change, so that OK carries the empty content back to the opener.
  RichEdit1->SetModified(true);
}

void TvcRichEditForm::LoadClick() {
  TOpenDialog dialog(this);
  dialog.Filter = kFileFilter;
  if (!dialog.Execute()) return;
  RichEdit1->Lines()->LoadFromFile(dialog.FileName);
  // Lines loads without the control's change events, so the flag is set by hand; otherwise Execute
  // would take the loaded text for unchanged and drop it.
  RichEdit1->SetModified(true);
  RichEdit1->SetFocus();
}

void TvcRichEditForm::SaveAsClick() {
  TSaveDialog dialog(this);
  dialog.Filter = kFileFilter;
  // Added by the dialog when the typed name has no extension.
  dialog.DefaultExt = "rtf";
  if (!dialog.Execute()) return;
  // Only Yes goes on; No and Cancel both leave the file as it is. Writing a file does not clear
  // the modified flag, so closing the editor still asks about the changes.
  if (os::FileExists(dialog.FileName) &&
      MessageDlg("OK to overwrite " + dialog.FileName, mtConfirmation, mbYesNoCancel) != mrYes)
    return;
  RichEdit1->Lines()->SaveToFile(dialog.FileName);
}

void TvcRichEditForm::PrintClick() {
  TPrintDialog dialog(this);
  dialog.Collate = true;
  // The job name comes from the opener, as Build does not copy it to RichEdit1.
  if (!dialog.Execute()) return;
  // One job: the copies asked for are the printer's to make.
  RichEdit1->Print(opener_->PrintJobName());
}

void TvcRichEditForm::FontNameChange() {
  if (refreshing_) return;
  std::string name = FontNameCombo->Text();
  // An empty box or the font already in use changes nothing, and RefreshControls puts the
  // selection's real font name back.
  if (!name.empty() && name != RichEdit1->SelAttributes()->Name()) {
    TCharFormat f;
    // The mask limits the change to face and character set, so size, style and colour in the
    // selection stay as they are.
    f.mask = CFM_FACE | CFM_CHARSET;
    // Windows font names have room for 32 characters with the closing null, which leaves 31.
    f.face = name.substr(0, 31);
    f.charset = GetCharSetOfFontName(name);
    RichEdit1->SetCharFormat(f, true);
  }
  RefreshControls();
}

void TvcRichEditForm::FontSizeChange() {
  if (refreshing_) return;
  Integer size = 0;
  // Text that is no number, or a size of 0 or less, is ignored, and the refresh shows the current
  // size again.
  if (TryStrToInt(FontSizeCombo->Text(), size) && size > 0) RichEdit1->SelAttributes()->SetSize(size);
  RefreshControls();
}

void TvcRichEditForm::ColorClick(TColor Color) {
  RichEdit1->SelAttributes()->SetColor(Color);
  RefreshControls();
}

void TvcRichEditForm::FormCloseQuery(bool& CanClose) {
  // Closing with OK or with nothing changed needs no question; a cancelled close with changes goes
  // on to ask.
  if (ModalResult() == mrOk || !RichEdit1->Modified()) return;
  // A stop request keeps what was typed, as closing the program does.
  if (Application()->Stopping()) {
    SetModalResult(mrOk);
    return;
  }
  switch (MessageDlg(vcIntl()->UserMessages()->RichEditExitWarning(), mtConfirmation, mbYesNoCancel)) {
    // Yes turns the close into an OK, so Execute stores the text just as Save and Exit does.
    case mrYes: SetModalResult(mrOk); break;
    case mrNo: SetModalResult(mrCancel); break;
    // Cancel, or closing the question itself, keeps the editor open with the text as it was.
    default: CanClose = false; break;
  }
}

void TvcRichEditForm::FormKeyDown(Word& Key, TShiftState Shift) {
  // Escape together with Shift, Ctrl or Alt is left to the control.
  if (Key != VK_ESCAPE || !Shift.Empty()) return;
  // Zeroing the key consumes it, so the text control does not handle Escape as well.
  Key = 0;
  // Closing by Escape still passes through FormCloseQuery, so changes are not dropped without
  // asking. Without the close option, Escape takes back the last edit instead.
  if (RichEdit1->ReadOnly() || RichEdit1->EditorOptions().Contains(reoCloseOnEscape)) SetModalResult(mrCancel);
  else RichEdit1->Undo();
}
