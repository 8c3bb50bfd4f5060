/*
 * Runs a modal form for picking a record, and the components that start it. A component checks its
 * tables and calls RunForm, which hands its settings to ExecuteVCLookupDlg; that fills a new form
 * and shows it. DoShow then attaches the data set, moves the index fields to the front and lays
 * out the controls, in that order, because each step uses what the one before has set up. A change
 * in the index combo repeats the last two steps. The result is true for OK, and a search dialog
 * with a shadow table then copies the position back.
 */
#include "controls/grid/vcidlg.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcpdetable.h"
#include "engine/dataset/dbtable.h"
#include "platform/pde/pde.h"
#include "gui/dialogs.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/scope.h"

namespace {

// An empty string gives one empty piece, not an empty list.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  for (size_t a = 0;;) {
    size_t b = s.find(sep, a);
    out.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  return out;
}

}  // namespace

void TvcTempKeyCombo::KeyDown(Word& Key, TShiftState Shift) {
  // Plain Down opens a closed list and is used up here; with Alt, or with the list already open,
  // the key goes to the base combo.
  if (Key == VK_DOWN && !Shift.Contains(ssAlt) && !DroppedDown()) {
    if (!Focused() && CanFocus()) SetFocus();
    SetDroppedDown(true);
    Key = 0;
    return;
  }
  TvcKeyCombo::KeyDown(Key, Shift);
}

void TvcTempKeyCombo::Change() {
  // The base goes first, because the form then rereads the table's active index and reorders the
  // columns by it.
  TvcKeyCombo::Change();
  form_->KeyComboChanged();
}

// ---- The form --------------------------------------------------------------------------------

TvcLookupDlg::TvcLookupDlg(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Lookup");
  SetBorderStyle(bsDialog);
  // Lets the form's KeyDown and KeyUp see keys before the focused control does; the forwarding of
  // arrow keys to the grid depends on it.
  SetKeyPreview(true);
  Font()->SetStyle({fsBold});
  DataSource1 = new TvcDataSource(this);
  // The handler uses StatusHeader, which is created just below; the source gets its data set
  // later, in DoShow.
  DataSource1->OnDataChange = [this](TObject*, TField*) {
    if (StatusHeader->Visible()) WriteStatusInfo();
  };
  StatusHeader = new THeader(this);
  StatusHeader->SetParent(this);
  // WriteStatusInfo writes sections 0 and 1, so both must exist.
  StatusHeader->Sections()->Add("");
  StatusHeader->Sections()->Add("");
  StatusHeader->SetHint("Table Name and current record position");
  StatusHeader->SetShowHint(true);
  StatusHeader->SetVisible(false);
  SearchCharacterLabel = new TLabel(this);
  SearchCharacterLabel->SetParent(this);
  SearchCharacterLabel->SetCaption("&Search Characters");
  vcIncrementalSearch1 = new TvcIncrementalSearch(this);
  vcIncrementalSearch1->SetParent(this);
  vcIncrementalSearch1->SetHint("Enter characters for incremental search");
  vcIncrementalSearch1->SetDataSource(DataSource1);
  SearchCharacterLabel->SetFocusControl(vcIncrementalSearch1);
  SortByLabel = new TLabel(this);
  SortByLabel->SetParent(this);
  SortByLabel->SetCaption("Search &By");
  SortByLabel->SetVisible(false);
  vcDBGrid1 = new TvcDBGrid(this);
  vcDBGrid1->SetParent(this);
  vcDBGrid1->SetTitleColor(clBtnFace);
  vcDBGrid1->SetOptions({dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
                         dgAlwaysShowSelection, dgConfirmDelete, dgPerfectRowFit});
  vcDBGrid1->SetDataSource(DataSource1);
  // The second press of a double click comes after the double click itself:
  // the first one tells whether it is on a memo cell.
  vcDBGrid1->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, Integer X, Integer Y) {
    const TGridCoord cell = vcDBGrid1->MouseCoord(X, Y);
    memo_pressed_ = vcDBGrid1->IsMemoCell(cell.X, cell.Y);
  };
  vcDBGrid1->OnDblClick = [this](TObject*) { GridDblClick(); };
  // When the columns come from the grid's own lines, the search follows whichever field the user
  // has dragged to the front.
  vcDBGrid1->OnColumnMoved = [this](TObject*, int, int) {
    if (!use_tfields_ && vcDBGrid1->GetFieldCount() > 0)
      vcIncrementalSearch1->SetSearchField(vcDBGrid1->GetFields(0)->FieldName());
  };
  UserButtonPanel = new TPanel(this);
  UserButtonPanel->SetParent(this);
  UserButtonPanel->SetVisible(false);
  UserButtonPanel->SetBevelOuter(bvNone);
  UserButton1 = new TButton(this);
  UserButton1->SetParent(UserButtonPanel);
  UserButton1->SetVisible(false);
  UserButton1->OnClick = [this](TObject*) {
    if (OnUserButton1Click) OnUserButton1Click(this, dataset_);
  };
  UserButton2 = new TButton(this);
  UserButton2->SetParent(UserButtonPanel);
  UserButton2->SetVisible(false);
  UserButton2->OnClick = [this](TObject*) {
    if (OnUserButton2Click) OnUserButton2Click(this, dataset_);
  };
  OKButton = vcCreateCommonButton(this, bkOK);
  OKButton->SetDefault(true);
  // This result closes the modal form, and ExecuteVCLookupDlg compares it to tell a pick from a
  // cancel.
  OKButton->SetModalResult(mrOk);
  CancelButton = vcCreateCommonButton(this, bkCancel);
  vcKeyCombo1 = new TvcTempKeyCombo(this, this);
  vcKeyCombo1->SetParent(this);
  vcKeyCombo1->SetVisible(false);
  vcKeyCombo1->SetShowHint(true);
  vcKeyCombo1->SetDataSource(DataSource1);
  SortByLabel->SetFocusControl(vcKeyCombo1);
  OnActivate = [this](TObject*) { FormActivate(); };
  OnCloseQuery = [this](TObject*, bool& can_close) { FormCloseQuery(can_close); };
}

// The data set belongs to the caller and outlives the form, so it is detached before the controls
// go. This also covers a ShowModal left by an exception.
TvcLookupDlg::~TvcLookupDlg() { DataSource1->SetDataSet(nullptr); }

void TvcLookupDlg::DoShow() {
  // Without a table there is no index to choose, so the option goes and ResizeControls leaves the
  // combo hidden.
  if (!dynamic_cast<vdb::TVDBTable*>(dataset_) && !dynamic_cast<TTable*>(dataset_)) options_.Exclude(opShowSearchBy);
  const Integer sw = Screen()->Width() - 40, sh = Screen()->Height() - 200;
  auto clamp = [&] {
    // Zero or less means as much as the screen allows. On a 1920 by 1080 screen the caps are 1880
    // and 880, so a width of 0 becomes 1880 and a height of 360 stays.
    max_width_ = max_width_ <= 0 ? sw : std::min(max_width_, sw);
    max_height_ = max_height_ <= 0 ? sh : std::min(max_height_, sh);
  };
  clamp();
  // Centred for the largest client the limits allow, before the handler
  // sees the form.
  const TRect work = vcGetWorkingRect();
  // With a limit of 600 in a work area 1920 wide the form starts 640 from its left edge: (1920 -
  // 640) / 2.
  auto centre_x = [&] { SetLeft(work.Left + (work.Width() - (max_width_ + 40)) / 2); };
  auto centre_y = [&] { SetTop(std::max<Integer>(0, work.Top + (work.Height() - (max_height_ + 200)) / 2)); };
  centre_x();
  centre_y();
  // Kept to find out below what the handler has changed, the place or the limits.
  const Integer left = Left(), top = Top(), max_width = max_width_, max_height = max_height_;
  if (OnInitDialog) OnInitDialog(this);
  // A form moved by the handler is not centred again when ResizeControls knows its final width.
  placed_ = Left() != left || Top() != top;
  // The handler may have set limits of zero or beyond the screen, so they are bounded a second
  // time.
  clamp();
  // New limits without a new place: centred again for them.
  if (max_width_ != max_width && Left() == left) centre_x();
  if (max_height_ != max_height && Top() == top) centre_y();
  // The combo shares DataSource1, so it is taken off before the data set arrives there.
  if (!options_.Contains(opShowSearchBy)) vcKeyCombo1->SetDataSource(nullptr);
  // The texts and the font first: the grid binds its cell controls when it
  // gets the data set, and gives them its font as it is then.
  TvcSearchDialogIntl* texts = vcIntl()->SearchDialog();
  Font()->SetStyle(vcIntl()->DialogFontStyle());
  SearchCharacterLabel->SetCaption(texts->SearchCharLabel());
  SortByLabel->SetCaption(texts->SearchByLabel());
  vcIncrementalSearch1->SetHint(texts->SearchCharHint());
  vcKeyCombo1->SetHint(texts->SearchByHint());
  // From here on the grid can have columns, which the index adjustment, the combo and the layout
  // below read.
  DataSource1->SetDataSet(dataset_);
  AdjustColumnsToIndex();
  if (options_.Contains(opShowSearchBy)) vcKeyCombo1->InitComboWithGrid(use_tfields_ ? nullptr : vcDBGrid1);
  ResizeControls(false);
  TForm::DoShow();
}

// Moves the columns of the active index to the front, in index order, and searches by the first
// one shown. With index City;Name and columns Name, Phone, City the result is City, Name, Phone
// and a search by City.
void TvcLookupDlg::AdjustColumnsToIndex() {
  // Cleared first, so no old field remains when the paths below find none to set.
  vcIncrementalSearch1->SetSearchField("");
  auto* t = dynamic_cast<vdb::TVDBTable*>(dataset_);
  std::vector<std::string> index_fields;
  if (t) {
    t->IndexDefs().Update();
    for (int i = 0; i < t->IndexDefs().Count(); ++i) {
      TIndexDef* d = t->IndexDefs()[i];
      // IndexFieldNames decides when it is set, then IndexName; with both empty the primary index
      // counts as active.
      bool active = !t->IndexFieldNames().empty() ? SameText(d->Fields(), t->IndexFieldNames())
                    : t->IndexName().empty()      ? d->Options().Contains(ixPrimary)
                                                  : SameText(d->Name(), t->IndexName());
      // An expression index contributes no fields; if nothing else matches, the list stays empty
      // and the fallback below applies.
      if (active && !d->Options().Contains(ixExpression)) {
        for (const std::string& n : Split(d->Fields(), ';')) index_fields.push_back(Trim(n));
        break;
      }
    }
  } else if (auto* pt = dynamic_cast<TTable*>(dataset_)) {
    // The platform database engine's table: the fields of its active order.
    pt->IndexDefs().Update();
    // An order without a definition is accepted too, its fields coming from ActiveIndexFields.
    // When that is empty, the Trim test drops the single empty piece that Split returns.
    TIndexDef* d = pt->ActiveIndexDef();
    if (!d || !d->Options().Contains(ixExpression))
      for (const std::string& n : Split(pt->ActiveIndexFields(), ';'))
        if (!Trim(n).empty()) index_fields.push_back(Trim(n));
  }
  // No usable index: the columns keep their order and the search takes the first one, or no field
  // at all when the columns come from the data set's fields.
  if (index_fields.empty() || !dataset_) {
    if (!use_tfields_ && vcDBGrid1->GetFieldCount() > 0)
      vcIncrementalSearch1->SetSearchField(vcDBGrid1->GetFields(0)->FieldName());
    return;
  }
  // Held over all the column moves and released after the search field is set.
  TControlsDisabled held(dataset_);
  std::string first;
  int at = 0;
  if (use_tfields_) {
    for (const std::string& name : index_fields) {
      TField* f = dataset_->FindField(name);
      // A missing or hidden field takes no position: with index Region;City and Region hidden,
      // City goes to 0.
      if (!f || !f->Visible()) continue;
      // This reorders the data set's own fields, so the new order remains after the form has
      // closed.
      f->SetIndex(at++);
      if (first.empty()) first = f->FieldName();
    }
  } else {
    TStrings* lines = vcDBGrid1->Selected();
    for (const std::string& name : index_fields) {
      int found = -1;
      if (!vcFindSelected(lines, name, found)) continue;
      // Copied out before Delete removes it from the list.
      std::string line = lines->Strings(found);
      lines->Delete(found);
      lines->Insert(at++, line);
      if (first.empty()) first = name;
    }
    // lines points to the grid's own list, so the new order is passed as a separate copy;
    // otherwise SetSelected would get its target as its source.
    TStringList copy;
    copy.Assign(*lines);
    vcDBGrid1->SetSelected(copy);
  }
  // Empty when none of the index fields is shown.
  vcIncrementalSearch1->SetSearchField(first);
  held.Close();
}

// Lays the form out from top to bottom, y being the top of the next row. With KeepSize the grid
// keeps its width and height, as after a change of index; otherwise both are worked out from the
// columns and the limits.
void TvcLookupDlg::ResizeControls(bool KeepSize) {
  const Integer margin = 8;
  const bool search_by = options_.Contains(opShowSearchBy);
  const bool grouped = search_by && options_.Contains(opGroupControls);
  const Integer bw = OKButton->Width(), bh = OKButton->Height();
  Integer grid_w = vcDBGrid1->Width();
  if (!KeepSize) {
    // Starts with room for the vertical scroll bar, then adds the columns with their grid lines.
    Integer sum = GetSystemMetrics(SM_CXHTHUMB) + 4;
    for (Integer c = 0; c < vcDBGrid1->ColCount(); ++c) sum += vcDBGrid1->ColWidths(c) + vcDBGrid1->GridLineWidth();
    Integer buttons = options_.Contains(opShowOKCancel) ? 2 * bw + margin : 0;
    for (TButton* b : {UserButton1, UserButton2})
      if (!b->Caption().empty()) buttons += b->Width() + margin;
    // Columns adding up to 300 with two buttons of 75 (158 with the gap) give 300 under a limit of
    // 600, and 200 under a limit of 200.
    grid_w = std::min(std::max(sum, buttons), max_width_);
    // The full height is given first; DoPerfectFit may change it, so the rows below are placed by
    // the height read back later.
    vcDBGrid1->SetBounds(margin, 0, grid_w, max_height_);
    vcDBGrid1->SizeLastColumn();
    // Every column shown: nothing to scroll across.
    Integer columns = 0;
    // Summed again because SizeLastColumn may have changed a width since the first sum.
    for (Integer c = 0; c < vcDBGrid1->ColCount(); ++c) columns += vcDBGrid1->ColWidths(c) + vcDBGrid1->GridLineWidth();
    vcDBGrid1->SetScrollBars(columns <= vcDBGrid1->ClientWidth() ? ssVertical : ssBoth);
    vcDBGrid1->DoPerfectFit();
  }
  Integer y = margin;
  SearchCharacterLabel->SetBounds(margin, y, SearchCharacterLabel->Width(), SearchCharacterLabel->Height());
  // Room for a text line, scaled by the screen: 16 at 96 dots per inch, 22 at 144.
  y += 13 * PixelsPerInch() / 96 + 3;
  const Integer edit_h = vcIncrementalSearch1->Height();
  TvcSearchDialogIntl* texts = vcIntl()->SearchDialog();
  // The long text comes back first: an earlier call may have left the short one, and the test
  // below must measure the long one.
  SearchCharacterLabel->SetCaption(texts->SearchCharLabel());
  if (grouped) {
    // A grid of 300 gives two halves of 140 with 20 between them, so the combo ends flush with the
    // grid at 308.
    Integer half = (grid_w - 20) / 2;
    // The label stands above the edit alone: the short text when the long one
    // would run under the order combo's.
    if (SearchCharacterLabel->Width() > half) SearchCharacterLabel->SetCaption(texts->SearchCharShortLabel());
    vcIncrementalSearch1->SetBounds(margin, y, half, edit_h);
    SortByLabel->SetBounds(margin + half + 20, margin, SortByLabel->Width(), SortByLabel->Height());
    SortByLabel->SetVisible(true);
    vcKeyCombo1->SetBounds(margin + half + 20, y, half, vcKeyCombo1->Height());
    vcKeyCombo1->SetVisible(true);
  } else {
    vcIncrementalSearch1->SetBounds(margin, y, grid_w, edit_h);
  }
  y += edit_h + 8;
  vcDBGrid1->SetBounds(margin, y, grid_w, vcDBGrid1->Height());
  y += vcDBGrid1->Height() + margin;
  auto* pde_table = dynamic_cast<TTable*>(dataset_);
  const bool status = options_.Contains(opShowStatusBar) && pde_table && pde_table->Active();
  StatusHeader->SetVisible(status);
  if (status) {
    const Integer h = Canvas()->TextHeight("Rec") + 6;
    // The bar sits 2 below the grid in place of the full margin; adding h + 2 to y then leaves the
    // usual 8 under it.
    StatusHeader->SetBounds(margin, y - margin + 2, grid_w, h);
    StatusHeader->SetSectionWidth(0, grid_w / 2);
    y += h + 2;
  }
  if (search_by && !grouped) {
    SortByLabel->SetBounds(margin, y, SortByLabel->Width(), SortByLabel->Height());
    SortByLabel->SetVisible(true);
    y += 13 * PixelsPerInch() / 96 + 3;
    vcKeyCombo1->SetBounds(margin, y, grid_w, vcKeyCombo1->Height());
    vcKeyCombo1->SetVisible(true);
    y += vcKeyCombo1->Height() + margin;
  }
  // The buttons keep their size: a grid narrower than their row (a small
  // MaxWidth) leaves the form as wide as the row.
  const bool ok_cancel = options_.Contains(opShowOKCancel);
  Integer users_w = 0;
  for (TButton* b : {UserButton1, UserButton2})
    if (!b->Caption().empty()) users_w += (users_w ? margin : 0) + bw;
  // With a grid of 120 and two buttons of 75 the row is 158 and the client width 174.
  const Integer row_w = std::max({grid_w, users_w, ok_cancel ? 2 * bw + margin : 0});
  const bool users = users_w > 0;
  UserButtonPanel->SetVisible(users);
  if (users) {
    UserButtonPanel->SetBounds(margin, y, row_w, bh);
    Integer x = 0;
    for (TButton* b : {UserButton1, UserButton2}) {
      // A button without a caption is hidden and x does not advance, so a lone second button
      // starts at the left.
      b->SetVisible(!b->Caption().empty());
      if (b->Visible()) {
        b->SetBounds(x, 0, bw, bh);
        x += bw + margin;
      }
    }
    y += bh + margin;
  }
  OKButton->SetVisible(ok_cancel);
  CancelButton->SetVisible(ok_cancel);
  if (ok_cancel) {
    // Placed from the right edge: for a row of 300 and buttons of 75, Cancel is at 233 and OK at
    // 150.
    CancelButton->SetBounds(margin + row_w - bw, y, bw, bh);
    OKButton->SetBounds(margin + row_w - 2 * bw - margin, y, bw, bh);
    y += bh + margin;
  }
  SetClientWidth(row_w + 2 * margin);
  SetClientHeight(y);
  // DoShow centred the form by its largest width; the real one is known now. The top stays as set
  // there.
  if (!KeepSize && !placed_) {
    const TRect work = vcGetWorkingRect();
    SetLeft(work.Left + (work.Width() - Width()) / 2);
  }
}

void TvcLookupDlg::GridDblClick() {
  // A double click in an open cell editor belongs to the editor, so it does not pick the record.
  if (vcDBGrid1->EditorMode() || memo_pressed_) return;
  SetModalResult(mrOk);
}

void TvcLookupDlg::WriteStatusInfo() {
  auto* t = dynamic_cast<TTable*>(dataset_);
  // The data change handler and FormActivate both come here, so a closed table or another kind of
  // data set is passed over.
  if (!t || !t->Active()) return;
  TvcSearchDialogIntl* texts = vcIntl()->SearchDialog();
  StatusHeader->Sections()->SetStrings(0, TrimRight(t->TableName()));
  StatusHeader->Sections()->SetStrings(1, texts->StatusRecLabel() + " " + std::to_string(t->RecNo()) + " " +
                                              texts->StatusOfLabel() + " " + std::to_string(t->RecordCount()));
}

void TvcLookupDlg::FormActivate() {
  // A form can be activated again, and a second run would put the initial text over what the user
  // has typed.
  if (activated_) return;
  activated_ = true;
  // The data set was attached while the bar was still hidden, so the handler of DataSource1
  // skipped that first change.
  if (StatusHeader->Visible()) WriteStatusInfo();
  if (vcIncrementalSearch1->CanFocus()) vcIncrementalSearch1->SetFocus();
  if (!initial_search_.empty()) {
    vcIncrementalSearch1->SetText(initial_search_);
    // The caret goes to the end so that further typing extends the text.
    vcIncrementalSearch1->SetSelStart(static_cast<Integer>(initial_search_.size()));
    vcIncrementalSearch1->FindValue();
  }
}

void TvcLookupDlg::FormCloseQuery(bool& CanClose) {
  // While the list is down the form refuses to close, whichever button or key asked for it.
  if (vcKeyCombo1->DroppedDown()) {
    CanClose = false;
    return;
  }
  // The search edit is flushed before OnCloseDialog, so the handler runs after it. Both happen for
  // Cancel as well as for OK.
  vcIncrementalSearch1->FlushSearch();
  if (OnCloseDialog) OnCloseDialog(this);
}

void TvcLookupDlg::KeyDown(Word& Key, TShiftState Shift) {
  TForm::KeyDown(Key, Shift);
  // In the combo, Enter and the arrow keys are for its list.
  if (ActiveControl() == vcKeyCombo1) return;
  switch (Key) {
    case VK_RETURN:
      OKButton->SetFocus();
      SetModalResult(mrOk);
      Key = 0;
      break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
      // The user can move through the records while typing in the search edit. Clearing Key stops
      // the focused control from acting on it too; a focused grid gets the key by itself, so
      // forwarding it would move twice.
      if (ActiveControl() != vcDBGrid1) {
        vcDBGrid1->KeyDown(Key, Shift);
        Key = 0;
      }
      break;
    default:
      break;
  }
}

void TvcLookupDlg::KeyUp(Word& Key, TShiftState Shift) {
  TForm::KeyUp(Key, Shift);
  // Releasing Enter or Escape in the combo closes the list and returns to the search edit, ready
  // for typing.
  if ((Key == VK_RETURN || Key == VK_ESCAPE) && ActiveControl() == vcKeyCombo1) {
    vcKeyCombo1->SetDroppedDown(false);
    vcIncrementalSearch1->SetFocus();
  }
}

void TvcLookupDlg::KeyComboChanged() {
  // The text was typed for the previous search field, so it goes before the field changes.
  vcIncrementalSearch1->SetText("");
  AdjustColumnsToIndex();
  ResizeControls(true);
  // While the list is still down the focus stays, so the user can step through the indexes with
  // the keys.
  if (!vcKeyCombo1->DroppedDown() && vcIncrementalSearch1->CanFocus()) vcIncrementalSearch1->SetFocus();
  if (OnSortChange) OnSortChange(this);
}

bool ExecuteVCLookupDlg(TCustomForm* Form, TStrings* Selected, TDataSet* DataSet, TvcDBLookupDlgOptions Options,
                        TvcDBGridOptions GridOptions, TColor GridColor, TAlignment TitleAlignment,
                        const std::string& Caption, Integer MaxWidth, Integer MaxHeight, TEditCharCase CharCase,
                        const std::string& UserButton1Caption, const std::string& UserButton2Caption,
                        TvcUserButtonEvent OnUserButton1Click, TvcUserButtonEvent OnUserButton2Click,
                        TvcOnInitDialogEvent OnInitDialog, TvcOnInitDialogEvent OnCloseDialog,
                        TNotifyEvent OnSortChange, const std::string& SearchText, bool UseTFields,
                        bool PictureMaskFromField) {
  // The form has no owner; the pointer frees it on every return and on an exception.
  std::unique_ptr<TvcLookupDlg> dlg = std::make_unique<TvcLookupDlg>(nullptr);
  dlg->SetCaption(Caption);
  // Otherwise a form that stays on top could cover its own dialog.
  if (Form && Form->FormStyle() == fsStayOnTop) dlg->SetFormStyle(fsStayOnTop);
  TStringList lines;
  if (Selected && Selected->Count() > 0) {
    // The form works on a copy, so columns moved to the front there do not disturb the caller's
    // list.
    lines.Assign(*Selected);
    if (UseTFields) vcDataSetUpdateFieldProperties(DataSet, &lines);
  } else if (DataSet) {
    // The columns are to be built from the fields, so the data set must be open; the false
    // returned here looks like a cancel to the caller.
    if (!DataSet->Active()) {
      MessageDlg("DataSet for this component must be active.", mtInformation, {mbOK}, 0);
      return false;
    }
    for (int i = 0; i < DataSet->Fields().Count(); ++i) {
      TField* f = DataSet->Fields()[i];
      // A visible field Name of width 20 labelled Customer gives the tokens Name, 20, Customer, F.
      if (f->Visible())
        lines.Add(f->FieldName() + "\t" + std::to_string(f->DisplayWidth()) + "\t" + f->DisplayLabel() + "\tF");
    }
  }
  // DoShow reads these settings, so they must be in place before ShowModal. The data set itself is
  // attached there, after OnInitDialog has run.
  dlg->dataset_ = DataSet;
  dlg->options_ = Options;
  dlg->max_width_ = MaxWidth;
  dlg->max_height_ = MaxHeight;
  dlg->initial_search_ = SearchText;
  dlg->use_tfields_ = UseTFields;
  dlg->vcDBGrid1->SetSelected(lines);
  dlg->vcDBGrid1->SetUseTFields(UseTFields);
  dlg->vcDBGrid1->SetOptions(GridOptions);
  dlg->vcDBGrid1->SetColor(GridColor);
  dlg->vcDBGrid1->SetTitleAlignment(TitleAlignment);
  if (Options.Contains(opFixFirstColumn)) dlg->vcDBGrid1->SetFixedCols(1);
  dlg->vcIncrementalSearch1->SetCharCase(CharCase);
  dlg->vcIncrementalSearch1->SetPictureMaskFromField(PictureMaskFromField);
  dlg->UserButton1->SetCaption(UserButton1Caption);
  dlg->UserButton2->SetCaption(UserButton2Caption);
  dlg->OnUserButton1Click = std::move(OnUserButton1Click);
  dlg->OnUserButton2Click = std::move(OnUserButton2Click);
  dlg->OnInitDialog = std::move(OnInitDialog);
  dlg->OnCloseDialog = std::move(OnCloseDialog);
  dlg->OnSortChange = std::move(OnSortChange);
  bool ok = dlg->ShowModal() == mrOk;
  // Taken off while the form still exists, so its controls let go of the data set before they are
  // destroyed.
  dlg->DataSource1->SetDataSet(nullptr);
  return ok;
}

// ---- The components --------------------------------------------------------------------------

TvcCustomLookupDialog::TvcCustomLookupDialog(TComponent* AOwner) : TvcCustomDialog(AOwner) { caption_ = "Search"; }

TvcCustomLookupDialog::~TvcCustomLookupDialog() = default;

// The base cannot tell which table is the primary one, so a derived class has to override this.
TDataSet* TvcCustomLookupDialog::GetPrimaryDataSet() {
  throw EInvalidOperation(
      "Derived classes of \"TvcCustomLookupDialog\" must implement function \"GetPrimaryDataSet\"");
}

void TvcCustomLookupDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TvcCustomDialog::Notification(AComponent, Operation);
  // The setters ask for this notice through FreeNotification. Both pointers are tested on their
  // own, since one table may be in both, and a destroyed table must not remain in either.
  if (Operation != opRemove) return;
  if (AComponent == lookup_table_) lookup_table_ = nullptr;
  if (AComponent == search_table_) search_table_ = nullptr;
}

// Passes an empty search text, so FormActivate skips the initial search.
bool TvcCustomLookupDialog::RunForm(TDataSet* DataSet) {
  return ExecuteVCLookupDlg(Screen()->ActiveForm(), &selected_, DataSet, options_, grid_options_, grid_color_,
                            grid_title_alignment_, caption_, max_width_, max_height_, char_case_,
                            user_button1_caption_, user_button2_caption_, OnUserButton1Click, OnUserButton2Click,
                            OnInitDialog, OnCloseDialog, OnSortChange, "", use_tfields_, picture_mask_from_field_);
}

namespace {

// Null gives false, so Execute treats an unset table as no shadow.
bool IsSearchableTable(TDataSet* t) { return dynamic_cast<vdb::TVDBTable*>(t) || dynamic_cast<TvcTable*>(t); }

std::string TableDatabase(TDataSet* t) {
  if (auto* e = dynamic_cast<vdb::TVDBTable*>(t)) return e->DatabaseName();
  if (auto* p = dynamic_cast<TTable*>(t)) return p->DatabaseName();
  return {};
}

std::string TableFile(TDataSet* t) {
  if (auto* e = dynamic_cast<vdb::TVDBTable*>(t)) return e->TableName();
  if (auto* p = dynamic_cast<TTable*>(t)) return p->TableName();
  return {};
}

// Puts `to` on the record `from` is on; both are objects of one physical
// table. A table of the platform engine shares its bookmarks (row ids) with
// every object of the table: out of its range first, or synchronised by its
// index keys when it follows by a range.
void MoveToRecordOf(TDataSet* to, TDataSet* from) {
  // When the two belong to different engines, neither branch moves anything.
  if (auto* e = dynamic_cast<vdb::TVDBTable*>(to)) {
    if (auto* f = dynamic_cast<vdb::TVDBTable*>(from)) e->GotoCurrent(f);
    return;
  }
  auto* p = dynamic_cast<TvcTable*>(to);
  auto* f = dynamic_cast<TTable*>(from);
  // An empty source has no record to mark, so the target stays where it is.
  if (!p || !f || f->IsEmpty()) return;
  if (p->SyncSQLByRange()) {
    p->SyncSQLTable(f);
    return;
  }
  if (p->RangeActive()) p->CancelRange();
  TBookmark mark = f->GetBookmark();
  // Frees the bookmark even when GotoBookmark throws.
  TScopeExit undo([&] { f->FreeBookmark(mark); });
  p->GotoBookmark(mark);
}

// Returns false so that a failed check can warn and leave in one statement.
bool Warn(const std::string& text) {
  MessageDlg(text, mtWarning, {mbOK}, 0);
  return false;
}

}  // namespace

// With a shadow, the user browses that while the search table waits: if it is on record 5 and the
// user moves to 9, Cancel leaves it on 5 and OK takes it to 9. A shadow without a search table is
// browsed alone and stays where the user left it.
bool TvcCustomLookupDialog::Execute() {
  TDataSet* shadow = IsSearchableTable(lookup_table_) ? lookup_table_ : nullptr;
  if (shadow) {
    if (search_table_ == shadow)
      return Warn("Your SearchTable and ShadowSearchTable must reference two distinct TvcTable objects, but each "
                  "must reference the same physical table.");
    // Database and table names are compared ignoring case, so ORDERS and orders count as one
    // table.
    if (search_table_ && (UpperCase(TableDatabase(search_table_)) != UpperCase(TableDatabase(shadow)) ||
                          UpperCase(TableFile(search_table_)) != UpperCase(TableFile(shadow))))
      return Warn("Your SearchTable and ShadowSearchTable must reference two distinct TvcTable objects, and each "
                  "must reference the same physical table.");
    if (TableDatabase(shadow).empty()) return Warn("Unable to open search or lookup table.");
    if (!shadow->Active()) return Warn("Search Table is not active.");
    if (search_table_ && !search_table_->Active()) return Warn("Search Table is not active.");
    if (search_table_) MoveToRecordOf(shadow, search_table_);
    bool ok = RunForm(shadow);
    if (ok && search_table_) MoveToRecordOf(search_table_, shadow);
    return ok;
  }
  if (!search_table_) return Warn("You must define a searchTable.");
  if (!search_table_->Active()) return Warn("Search Table is not active.");
  // Without a shadow the search table itself moves as the user browses, and Cancel does not take
  // it back.
  return RunForm(search_table_);
}

TvcLookupDialog::TvcLookupDialog(TComponent* AOwner) : TvcCustomLookupDialog(AOwner) { SetCaption("Lookup"); }

void TvcLookupDialog::SetLookupTable(TDataSet* Value) {
  // Takes any kind of data set, unlike the setters of the search dialog; null clears it.
  lookup_table_ = Value;
  if (Value) Value->FreeNotification(this);
}

// Replaces the shadow handling of the base: the lookup table is browsed directly, so its position
// changes even when the user cancels.
bool TvcLookupDialog::Execute() {
  if (!lookup_table_) return Warn("You must define a lookupTable.");
  if (!lookup_table_->Active()) return Warn("Search Table is not active.");
  return RunForm(lookup_table_);
}

TvcSearchDialog::TvcSearchDialog(TComponent* AOwner) : TvcCustomLookupDialog(AOwner) {}

TDataSet* TvcSearchDialog::GetPrimaryDataSet() { return search_table_; }

void TvcSearchDialog::SetSearchTable(TDataSet* Value) {
  // A data set of another kind is ignored and the previous table stays; null passes and clears it.
  if (Value && !IsSearchableTable(Value)) return;
  search_table_ = Value;
  if (Value) Value->FreeNotification(this);
}

void TvcSearchDialog::SetShadowSearchTable(TDataSet* Value) {
  if (Value && !IsSearchableTable(Value)) return;
  // The shadow is kept in the lookup table's member, which is where the base Execute looks for the
  // table to browse.
  lookup_table_ = Value;
  if (Value) Value->FreeNotification(this);
}
