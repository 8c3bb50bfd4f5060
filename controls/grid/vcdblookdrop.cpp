// The lookup combo's drop-down and close-up: placing and sizing the list
// under (or over) the combo, opening it, taking the picked row, settling a
// typed text that the lookup table does not hold, writing the chosen value
// back when the list closes, and the mouse that opens, closes and drags into
// the list. The combo's values, search and keys are in vcdblook.cpp.
#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcpdetable.h"
#include "controls/grid/vcdblook.h"
#include "controls/grid/vcdblookshared.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/sysutils.h"

using namespace vclookup;

namespace {

// Whether the library table's rows can change while typing: a range (the
// narrow search's or its own) is applied.
bool PdeInRange(TDataSet* t) {
  TvcTable* pt = PdeTable(t);
  return pt && pt->RangeActive();
}

}  // namespace

// ---- Placement -----------------------------------------------------------------------------

Integer vcDropDownHeight(Integer DefaultRowHeight, Integer Rows, bool RowLines, bool Titles) {
  const int l = RowLines ? 1 : 0, t = Titles ? 1 : 0;
  return (DefaultRowHeight + l) * (t + Rows) + 2 + 3 * t;
}

TRect vcDropDownBounds(const TvcDropDownPlace& P) {
  Integer top = P.Origin.Y + P.ComboHeight - (P.Bordered ? 1 : 0);
  if (top + P.ListHeight > P.ScreenHeight) {
    top = P.Origin.Y - P.ListHeight + 1;
    if (top < 0) top = P.Origin.Y + P.ComboHeight - (P.Bordered ? 1 : 0);
  }
  Integer width, left;
  if (P.Alignment == taLeftJustify) {
    width = std::max(P.ComboWidth - 4, std::min(P.ScreenWidth - P.Origin.X - 2, P.WantedWidth));
    left = P.Origin.X;
  } else {
    width = std::max(P.ComboWidth - 4, std::min(P.Origin.X + P.ComboWidth - 2, P.WantedWidth));
    left = P.Origin.X + 1 + P.ComboWidth - width;
  }
  return Bounds(left, top, width, P.ListHeight);
}

// ---- The drop-down ---------------------------------------------------------------------------

TvcPopupGrid::TvcPopupGrid(TComponent* AOwner, TvcDBCustomLookupCombo* Combo)
    : TvcDBLookupList(AOwner, Combo), window_(new TPopupWindow(AOwner)) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  SetTabStop(false);
  // The pop-up window draws the list's one-pixel frame; a frame of the grid's
  // own inside it would take rows from the height the combo sizes it to.
  SetBorderStyle(bsNone);
  SetParent(window_);
  SetAlign(alClient);
  window_->OnCloseUp = [this](TObject*) {
    // Closed from outside (a press elsewhere): take the row and settle.
    if (combo_ && !combo_->closing_) {
      // Still open for the combo while it takes the row and closes up.
      combo_->closed_outside_ = true;
      TScopeExit undo([&] { combo_->closed_outside_ = false; });
      combo_->UpdateFromCurrentSelection();
      if (combo_->found_) combo_->GridClick(this);
      combo_->CloseUp(true);
    }
  };
}

bool TvcPopupGrid::CanEdit() { return TvcDBLookupList::CanEdit(); }

void TvcPopupGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (combo_) combo_->EnableEdit();
  TvcDBLookupList::MouseDown(Button, Shift, X, Y);
}

void TvcPopupGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  bool picked = Selecting();
  TvcDBLookupList::MouseUp(Button, Shift, X, Y);
  if (picked && combo_ && Button == mbLeft) combo_->CloseUp(true);
}

TvcComboButton::TvcComboButton(TComponent* AOwner, TvcDBCustomLookupCombo* Combo)
    : TSpeedButton(AOwner), combo_(Combo) {}

void TvcComboButton::Paint() {
  vcDrawDropDownArrow(Canvas(), ClientRect(), State() == bsDown, combo_->Enabled(), combo_->ControlState());
}

void TvcComboButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button != mbLeft) return;
  bool was_open = combo_->ListVisible();
  if (!was_open && !combo_->Focused()) {
    if (combo_->CanFocus()) combo_->SetFocus();
    if (!combo_->Focused()) return;
  }
  TSpeedButton::MouseDown(Button, Shift, X, Y);
  Invalidate();
  if (!was_open && combo_->ListVisible()) return;
  if (combo_->ListVisible()) {
    if (combo_->found_) combo_->GridClick(this);
    combo_->CloseUp(true);
  } else {
    combo_->DropDown();
  }
}

void TvcComboButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (combo_->DragIntoList(this, Shift, X, Y)) return;
  TSpeedButton::MouseMove(Shift, X, Y);
}

void TvcComboButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (combo_->DragEndsInList(this, Shift, X, Y)) {
    TSpeedButton::MouseUp(Button, Shift, -1, -1);  // up again, no click
    return;
  }
  TSpeedButton::MouseUp(Button, Shift, X, Y);
}

// ---- Drop-down and close-up ------------------------------------------------------------------

Integer TvcDBCustomLookupCombo::WantedListWidth() {
  if (drop_down_width_ != 0) return drop_down_width_;
  TCanvas* c = list_->Canvas();
  c->Font()->Assign(*list_->Font());
  Integer zero = c->TextWidth("0");
  const Integer line = list_->GridLineWidth();
  Integer sum = 0;
  int cols = list_->GetFieldCount();
  for (int i = 0; i < cols; ++i) {
    TField* f = list_->GetFields(i);
    Integer chars = f ? f->DisplayWidth() : 10;
    std::string title = f ? f->DisplayLabel() : std::string();
    if (!use_tfields_ && i < Selected()->Count()) {
      std::vector<std::string> parts;
      std::string line = Selected()->Strings(i);
      for (size_t a = 0;;) {
        size_t b = line.find('\t', a);
        parts.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
      }
      if (parts.size() > 1) chars = StrToIntDef(parts[1], chars);
      if (parts.size() > 2) title = parts[2];
    }
    Integer w = zero * chars + line;
    if (Options().Contains(loTitles)) {
      c->Font()->Assign(*list_->TitleFont());
      w = std::max(w, c->TextWidth(title));
      c->Font()->Assign(*list_->Font());
    }
    sum += w;
  }
  return GetSystemMetrics(SM_CXHTHUMB) + 1 + sum + cols * line + holder_->Width();
}

void TvcDBCustomLookupCombo::FitHorzScrollBar(TRect& r) {
  // Columns wider than the list bring a horizontal scroll bar under the rows.
  const Integer line = list_->GridLineWidth();
  const int cols = list_->ColCount();
  Integer all_but_last = 0;
  for (int i = 0; i + 1 < cols; ++i) all_but_last += list_->ColWidths(i);
  const bool hscroll = r.Width() <= all_but_last + cols * line + holder_->Width() + 1 && rows_ >= 1;
  list_->SetShowHorzScrollBar(hscroll);
  if (hscroll) {
    const bool row_lines = Options().Contains(loRowLines);
    const Integer titles = Options().Contains(loTitles) ? 1 : 0;
    r.Bottom = r.Top + GetSystemMetrics(SM_CYHSCROLL) +
               (list_->DefaultRowHeight() + (row_lines ? 1 : 0)) * (titles + rows_) + 5 - (row_lines ? 2 : 0);
  }
}

// Where the list of rows_ rows goes on the screen, beside the combo.
TRect TvcDBCustomLookupCombo::ListBounds() {
  TvcDropDownPlace p;
  p.ScreenWidth = Screen()->Width();
  p.ScreenHeight = Screen()->Height();
  p.Origin = ClientToScreen({0, 0});
  p.ComboWidth = Width();
  p.ComboHeight = Height();
  p.Bordered = BorderStyle() == bsSingle;
  p.ListHeight = vcDropDownHeight(list_->DefaultRowHeight(), rows_, Options().Contains(loRowLines),
                                  Options().Contains(loTitles));
  p.WantedWidth = WantedListWidth();
  p.Alignment = drop_down_alignment_;
  TRect r = vcDropDownBounds(p);
  FitHorzScrollBar(r);
  return r;
}

void TvcDBCustomLookupCombo::RedrawListGrid() {
  if (Width() <= 20 || !ListVisible()) return;
  const TRect r = ListBounds();
  list_->Window()->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TvcDBCustomLookupCombo::DropDown() {
  TDataSet* t = LookupTable();
  if (!t || !t->Active()) {
    MessageDlg(t ? "Lookup table is not active!" : "No lookup table specified!", mtWarning, {mbOK}, 0);
    button_->SetEnabled(false);
    button_->SetEnabled(true);
    return;
  }
  if (ListVisible() || Width() < 21) return;
  list_->chosen_row_ = -1;
  if (Selected()->Count() == 0 && !LookupField().empty()) {
    TField* f = IsVCCalculatedField() ? list_->DisplayField() : t->FindField(SplitNames(LookupField())[0]);
    if (f)
      Selected()->Add(f->FieldName() + "\t" + std::to_string(f->DisplayWidth()) + "\t" + f->DisplayLabel());
    list_->InitFields(false);
  }
  if (!immediate_) list_->DoLookup(true);
  list_->Window()->HandleNeeded();
  list_->HandleNeeded();
  // The list shows the lookup table's fields: the "Selected" lines say which.
  if (UseTFields()) vcDataSetUpdateFieldProperties(t, Selected());
  list_->LayoutChanged();
  if (OnDropDown) OnDropDown(this);
  rows_ = std::max<Integer>(drop_down_count_, 1);
  // A table with fewer records than rows gets a list exactly as tall as them.
  Integer records = t->RecordCount();
  // A library table in a range can gain or lose rows while typing.
  bool few = records >= 0 && records < rows_ && !PdeInRange(t);
  if (few) rows_ = std::max<Integer>(records, 1);
  list_->SetShowVertScrollBar(!few);
  const TRect r = ListBounds();
  std::string keep = Text();
  picked_ = false;
  list_->Window()->Popup(this, r);
  list_->SetColumnAttributes();
  list_->UpdateRowCount();
  if (LookupField().empty()) list_->SetRawDisplayValue(Text());
  last_searched_ = list_->DisplayValue();
  SetTextKeep(keep);
  if (CanFocus() && !Focused()) SetFocus();
  TCustomEdit::SetReadOnly(!CanEdit());
  if (!immediate_) SelectAll();
  Invalidate();
}

void TvcDBCustomLookupCombo::RestoreSaved() {
  list_->SetRawDisplayValue(saved_display_);
  list_->SetRawValue(saved_value_);
  SetTextKeep(saved_display_);
  if (Focused()) SelectAll();
}

void TvcDBCustomLookupCombo::UpdateFromCurrentSelection() {
  if (timer_->Running()) {
    RunSearchNow();
    return;
  }
  if (ListVisible() && list_->ChosenRow() < 0) return;
  if (!list_->DisplayField() || !list_->DataLink()->Active()) return;
  if (ListVisible() && !IsLookupDlg() && list_->ChosenRow() != list_->DataLink()->ActiveRecord())
    list_->DataLink()->DataSet()->MoveBy(list_->ChosenRow() - list_->DataLink()->ActiveRecord());
  list_->SetRawDisplayValue(list_->DisplayField()->Text());
  list_->SetRawValue(list_->DisplayField() == list_->ValueField() ? list_->DisplayValue()
                                                                   : list_->ValueField()->Text());
  if (list_->SecondField()) list_->SetRawValue2(list_->SecondField()->Text());
  if (list_->ThirdField()) list_->SetRawValue3(list_->ThirdField()->Text());
}

void TvcDBCustomLookupCombo::GridClick(TObject*) {
  found_ = true;
  picked_ = true;
  if (link_->DataSource()) {
    // The record going into edit must not look the stored value up again:
    // that would move the lookup table off the picked row before it is taken.
    const bool old = in_reset_;
    in_reset_ = true;
    {
      TScopeExit undo([&] { in_reset_ = old; });
      link_->Edit();
      if (link_->DataSet() && !Editing(link_->DataSet()) && IsVCCalculatedField() && link_->DataSource()->AutoEdit())
        link_->DataSource()->Edit();
    }
    if (!Editing(link_->DataSet())) return;
    if (IsVCCalculatedField() && link_->ReadOnly()) return;
  }
  link_->SetModified();
  SetTextKeep(list_->DisplayValue());
  SelectAll();
  last_searched_ = Text();
}

// Offers the typed text the lookup table does not hold to the form; the
// combo's own handling stays out while the handler runs.
void TvcDBCustomLookupCombo::FireNotInList(TDataSet* t, bool& accept) {
  reentry_ = true;
  {
    TScopeExit undo([&] { reentry_ = false; });
    OnNotInList(this, t, Text(), accept);
  }
  vcFixMouseDown();
}

// What a close-up settles on, taken once as it starts.
struct TvcDBCustomLookupCombo::TCloseUp {
  TDataSet* table;
  TField* field;
  bool same_fields;      // the display field is the value field
  bool found;            // the last search found a record (F0)
  bool bound;            // the combo has a data source with a data set
  bool linked;           // the field is filled through the lookup links
  bool may_write;        // unbound, editing, or linked
  bool not_in_list_ran;  // OnNotInList was asked about the text
};

void TvcDBCustomLookupCombo::CloseUp(bool Accept) {
  if (closing_) return;
  closing_ = true;
  TScopeExit guard([this] { closing_ = false; });
  TCloseUp c{};
  c.table = LookupTable();
  c.field = link_->Field();
  c.same_fields = list_->DisplayField() == list_->ValueField();
  if (!ListVisible()) {
    SettleTypedText(c);
    return;
  }
  c.found = found_;
  c.bound = link_->DataSource() && link_->DataSet();
  c.linked = IsVCCalculatedField();
  c.may_write = !c.bound || Editing(link_->DataSet()) || c.linked;
  if (Accept && !found_ && c.may_write && !TakeTextNotFound(c)) return;  // a refused entry fires no OnCloseUp
  const bool modified = Accept && c.may_write && WriteChosenValue(c);
  FinishCloseUp(c.table, modified);
}

void TvcDBCustomLookupCombo::SettleTypedText(const TCloseUp& c) {
  if (!list_->DisplayField()) return;
  if (OnNotInList && Text() != saved_display_ && !reentry_) {
    UpdateSearchIndex(true);
    immediate_ = false;
    last_searched_.clear();
    OnEditTimerEvent(timer_);
    if (!found_) {
      bool accept = true;
      if (!Text().empty()) {
        FireNotInList(c.table, accept);
      }
      if (!accept) {
        list_->SetDisplayValue(saved_display_);
        list_->SetRawValue(saved_value_);
        SetTextKeep(saved_display_);
        if (Focused()) SelectAll();
      } else if (c.same_fields) {
        list_->SetRawValue(Text());
        list_->SetRawDisplayValue(Text());
        if (c.field && c.field->Text() != Text()) {
          EnableEdit();
          c.field->SetAsString(Text());
        }
      }
      saved_display_ = Text();
      saved_value_ = list_->Value();
    }
    return;
  }
  if (style_ == csDropDown && !c.same_fields && Text() != saved_display_ && !found_) RestoreSaved();
}

bool TvcDBCustomLookupCombo::TakeTextNotFound(TCloseUp& c) {
  list_->Window()->CloseUp();
  closed_outside_ = false;
  found_ = true;
  if ((style_ == csDropDown && c.same_fields) || OnNotInList) {
    bool accept = true;
    if (OnNotInList && !Text().empty()) {
      c.not_in_list_ran = true;
      FireNotInList(c.table, accept);
      if (accept) saved_display_ = Text();
    }
    if (accept) {
      if (c.same_fields) {
        list_->SetRawValue(Text());
        list_->SetRawDisplayValue(Text());
        if (c.field && c.field->Text() != Text()) c.field->SetAsString(Text());
      } else if (list_->ValueField()) {
        list_->SetRawValue(list_->ValueField()->Text());
      }
    } else {
      list_->SetRawDisplayValue(saved_display_);
      list_->SetRawValue(saved_value_);
      SetTextKeep(saved_display_);
      return false;
    }
  } else if (style_ == csDropDown && !c.same_fields && Text() != saved_display_) {
    RestoreSaved();
  }
  return true;
}

bool TvcDBCustomLookupCombo::WriteChosenValue(const TCloseUp& c) {
  if (!c.bound) {
    TakeIntoUnboundCombo(c);
    return true;
  }
  if (c.field && c.linked) return TakeIntoLinkFields(c);
  if (c.field) return WriteFieldValue(c);
  return true;
}

void TvcDBCustomLookupCombo::TakeIntoUnboundCombo(const TCloseUp& c) {
  if (c.found && !c.not_in_list_ran) SetTextKeep(c.same_fields ? list_->Value() : list_->DisplayField()->Text());
  if (c.found) GridClick(this);
  else if ((!c.not_in_list_ran && style_ == csDropDownList) || !c.same_fields) {
    SetTextKeep("");
    list_->SetRawValue("");
  }
}

bool TvcDBCustomLookupCombo::TakeIntoLinkFields(const TCloseUp& c) {
  // The link fields take the picked record's values; the data set fills the
  // field from them.
  if (picked_ || c.found) UpdateFromCurrentSelection();
  list_->Window()->CloseUp();
  closed_outside_ = false;
  bool modified = false;
  if (picked_ || c.found) VcChangeFromLink(c.table, modified);
  SetTextKeep(c.field->Text());
  list_->SetRawDisplayValue(c.field->Text());
  if (Focused()) SelectAll();
  return modified;
}

bool TvcDBCustomLookupCombo::WriteFieldValue(const TCloseUp& c) {
  bool modified = false;
  if (picked_ || c.found) {
    for (TField* own : {list_->SecondField(), list_->ThirdField()}) {
      if (!own) continue;
      if (TField* target = link_->DataSet()->FindField(own->FieldName())) {
        if (target->Text() != own->Text()) modified = true;
        target->SetAsString(own->AsString());
      }
    }
  }
  if (c.field->Text() != list_->Value()) modified = true;
  if (modified) {
    suppress_list_update_ = true;
    try {
      if (style_ == csDropDownList && !found_ && !c.same_fields) SetTextKeep(list_->DisplayValue());
      c.field->SetAsString(list_->Value());
    } catch (const Exception&) {
      // The dataset refused the value: show what was there and report no change.
      list_->SetRawDisplayValue(saved_display_);
      list_->SetRawValue(saved_value_);
      SetTextKeep(saved_display_);
      modified = false;
    }
    suppress_list_update_ = false;
  } else if (style_ == csDropDownList && !found_) {
    RestoreSaved();
  }
  Invalidate();
  return modified;
}

void TvcDBCustomLookupCombo::FinishCloseUp(TDataSet* t, bool modified) {
  list_->Window()->CloseUp();
  closed_outside_ = false;
  Invalidate();
  if (modified && t && t->Active()) {
    const TSearching searching(this);
    t->UpdateCursorPos();
    t->Resync({});
    saved_display_ = Text();
    saved_value_ = list_->Value();
  }
  SetModified(modified);
  UpdateReadOnly();
  if (OnCloseUp) OnCloseUp(this, t, link_->DataSource() ? link_->DataSource()->DataSet() : nullptr, modified);
}

// ---- The mouse -----------------------------------------------------------------------------

void TvcDBCustomLookupCombo::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && !MouseEditable()) {
    if (!Focused() && CanFocus()) SetFocus();
    if (!Focused()) return;
    // The second press of a double click leaves the list as the first press
    // and the double-click handler left it (a handler may have closed it to
    // open a window of its own).
    if (Shift.Contains(ssDouble)) {
      if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
      return;
    }
    pressed_not_editable_ = true;
    if (ListVisible()) {
      UpdateFromCurrentSelection();
      if (found_) GridClick(this);
      CloseUp(true);
    } else {
      DropDown();
    }
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
    return;
  }
  TCustomEdit::MouseDown(Button, Shift, X, Y);
}

void TvcDBCustomLookupCombo::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomEdit::MouseMove(Shift, X, Y);
  if (pressed_not_editable_ || dragging_into_list_) DragIntoList(this, Shift, X, Y);
}

void TvcDBCustomLookupCombo::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  pressed_not_editable_ = false;
  if (DragEndsInList(this, Shift, X, Y)) return;
  TCustomEdit::MouseUp(Button, Shift, X, Y);
}

bool TvcDBCustomLookupCombo::DragIntoList(TControl* From, TShiftState Shift, Integer X, Integer Y) {
  if (!Shift.Contains(ssLeft) || !ListVisible()) {
    dragging_into_list_ = false;
    return false;
  }
  const TPoint p = list_->ScreenToClient(From->ClientToScreen({X, Y}));
  TvcDBLookupList* list = list_;
  if (dragging_into_list_) {
    list->MouseMove(Shift, p.X, p.Y);
    return true;
  }
  const TRect client = list_->ClientRect();
  if (p.X < client.Left || p.X >= client.Right || p.Y < client.Top || p.Y >= client.Bottom) return false;
  // Over the titles the press waits for the rows.
  const int row = list_->MouseCoord(p.X, p.Y).Y - list_->TitleRows();
  if (row < 0 || row >= list_->RecordRows()) return false;
  // The press leaves the combo and goes on in the list, which then follows
  // the mouse and picks the row it is let go on.
  dragging_into_list_ = true;
  list->MouseDown(mbLeft, Shift, p.X, p.Y);
  return true;
}

bool TvcDBCustomLookupCombo::DragEndsInList(TControl* From, TShiftState Shift, Integer X, Integer Y) {
  if (!dragging_into_list_) return false;
  dragging_into_list_ = false;
  if (!ListVisible()) return true;
  const TPoint p = list_->ScreenToClient(From->ClientToScreen({X, Y}));
  TvcDBLookupList* list = list_;
  list->MouseUp(mbLeft, Shift, p.X, p.Y);
  return true;
}
