/*
 * Fills a scroll box with the controls for a dataset's current record and keeps them laid out.
 * Property setters, resizes and font changes lead to Apply, which blocks re-entry and tells
 * Display whether to rebuild the controls or only move them. Display measures the text, finds or
 * makes each field's control, collects the bounds in pending_ and sets them at the end. A rebuild
 * that cannot run at once waits in recreate_pending_ for the next Resize. The list custom_
 * remembers where borrowed controls came from, and FreeNonCustomControls must put them back before
 * that list is cleared.
 */
#include "controls/dialogs/vcrecviewpanel.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcstr.h"
#include "controls/richedit/vcrichedit.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "platform/rtl/scope.h"

using namespace vcrecview;

namespace {

// The field a data-aware control shows, through its data link or its
// published "DataField".
std::string FieldOf(TControl* Control) {
  if (auto* link = dynamic_cast<TFieldDataLink*>(GetControlDataLink(Control))) return link->FieldName();
  return vcGetControlDataField(Control);
}

// Clears only the field name; the data source stays set.
void Unbind(TControl* Control) {
  if (auto* link = dynamic_cast<TFieldDataLink*>(GetControlDataLink(Control))) link->SetFieldName("");
  else vcSetControlDataField(Control, "");
}

}  // namespace

// The rebuild is only requested here, so no control is freed while the data link is still
// reporting the change.
void TvcRecordViewDataLink::ActiveChanged() {
  if (panel_ != nullptr) panel_->RecreateControls();
}

TvcRecordViewPanel::TvcRecordViewPanel(TComponent* AOwner)
    : TScrollBox(AOwner),
      link_(std::make_unique<TvcRecordViewDataLink>(this)),
      control_type_(std::make_unique<TStringList>()),
      selected_(std::make_unique<TStringList>()),
      edit_spacing_(this),
      margin_(this) {}

// Borrowed controls go back to their former parents first, so that they are not children of the
// panel when the base class is destroyed. The panel's own controls are only unbound here.
TvcRecordViewPanel::~TvcRecordViewPanel() {
  FreeNonCustomControls(false);
  link_->SetDataSource(nullptr);
}

TDataSource* TvcRecordViewPanel::DataSource() const { return link_->DataSource(); }
TDataSet* TvcRecordViewPanel::DataSet() const { return DataSource() ? DataSource()->DataSet() : nullptr; }

void TvcRecordViewPanel::SetDataSource(TDataSource* Value) {
  if (Value != nullptr) Value->FreeNotification(this);
  // Setting the link's source may call ActiveChanged, which sets recreate_pending_ and posts a
  // resize. The flag is cleared first to tell the two cases apart: if it is still false
  // afterwards, the rebuild is done directly. An earlier request is then restored, since Apply
  // clears the flag.
  const bool was_pending = recreate_pending_;
  recreate_pending_ = false;
  link_->SetDataSource(Value);
  if (!recreate_pending_) LinkActive(link_->Active());
  recreate_pending_ = recreate_pending_ || was_pending;
}

void TvcRecordViewPanel::SetStyle(TvcRecordViewPanelStyle Value) {
  style_ = Value;
  // A new style only moves the controls; they need not be made again.
  Apply(false);
}

void TvcRecordViewPanel::SetOptions(TvcRecordViewPanelOptions Value) {
  options_ = Value;
  // Options decide which fields appear and what kind of control each one gets, so everything is
  // made anew.
  Apply(true);
}

void TvcRecordViewPanel::SetLabelFont(const TFont& Value) {
  label_font_.Assign(Value);
  Apply(false);
}

void TvcRecordViewPanel::SetLinesPerMemoControl(Integer Value) {
  if (Value < 1 || Value == lines_per_memo_) return;
  lines_per_memo_ = Value;
  // A rebuild is needed because MakeFieldControls sets the height of a multi-line control only
  // when making it.
  Apply(true);
}

TStrings* TvcRecordViewPanel::ControlTypeLines() {
  return ControlTypeLinesOf(control_info_in_dataset_, DataSet(), control_type_.get());
}

bool TvcRecordViewPanel::IsSingleLineEditControl(TControl* Control) const { return IsSingleLine(Control); }

bool TvcRecordViewPanel::ShowField(TField* Field, bool ReadOnly) const {
  return ShowsField(Field, ReadOnly, options_.Contains(rvopHideReadOnly), options_.Contains(rvopHideCalculated));
}

// Searches in the same order as MakeFieldControls, the owner form before the dataset's owner, but
// does not look at rvopUseCustomControls or at check-box lines.
bool TvcRecordViewPanel::IsCustomEditCell(TField* Field, TWinControl*& Edit) {
  if (vcIsCustomEditCell(ControlTypeLines(), vcGetOwnerForm(this), Field, Edit)) return true;
  TDataSet* ds = DataSet();
  return ds != nullptr && vcIsCustomEditCell(ControlTypeLines(), ds->Owner(), Field, Edit);
}

// Display asks this on every pass, also when it only moves controls, so a handler must expect
// repeated calls for the same field.
void TvcRecordViewPanel::DoOnBeforeCreateControl(TField* Field, bool& Accept) {
  if (OnBeforeCreateControl) OnBeforeCreateControl(this, Field, Accept);
}
void TvcRecordViewPanel::DoOnAfterCreateControl(TField* Field, TControl* Control) {
  if (OnAfterCreateControl) OnAfterCreateControl(this, Field, Control);
}

void TvcRecordViewPanel::LinkActive(bool) { Apply(true); }

// Unbinds the panel's own controls at once and leaves the real rebuild to the posted resize.
// Borrowed controls have another owner and are skipped here.
void TvcRecordViewPanel::RecreateControls() {
  for (int i = 0; i < ControlCount(); ++i) {
    auto* c = dynamic_cast<TWinControl*>(Controls(i));
    if (c != nullptr && c->Owner() == this) Unbind(c);
  }
  recreate_pending_ = true;
  PostMessage(this, WM_SIZE, 0, 0);
}

void TvcRecordViewPanel::Resize() {
  TScrollBox::Resize();
  // While the panel is hidden nothing is laid out, and recreate_pending_ keeps its value for a
  // later resize.
  if (Visible()) Apply(recreate_pending_);
}

void TvcRecordViewPanel::CMFontChanged(TMessage& Message) {
  TScrollBox::CMFontChanged(Message);
  Apply(false);
}

void TvcRecordViewPanel::Notification(TComponent* AComponent, TOperation Operation) {
  TScrollBox::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == DataSource()) {
    link_->SetDataSource(nullptr);
    return;
  }
  if (std::find(fields_.begin(), fields_.end(), AComponent) != fields_.end()) {
    // Emptied before the call below, whose loop would otherwise use the field that is being
    // destroyed.
    fields_.clear();
    if (!ComponentState().Contains(csDestroying)) FreeNonCustomControls(true);
    return;
  }
  for (auto it = custom_.begin(); it != custom_.end();) {
    // If the former parent goes away, the borrowed control will be returned to the owner form
    // instead.
    if (it->Parent == AComponent) it->Parent = dynamic_cast<TWinControl*>(vcGetOwnerForm(this));
    if (it->Control == AComponent) {
      it = custom_.erase(it);
      recreate_pending_ = true;
    } else {
      ++it;
    }
  }
  // Display looks widths up by control pointer, so entries of a destroyed control must not stay.
  user_widths_.erase(std::remove_if(user_widths_.begin(), user_widths_.end(),
                                    [&](const auto& p) { return p.first == AComponent; }),
                     user_widths_.end());
}

// Returns borrowed controls and deletes the panel's own, or just unbinds these when FreeThem is
// false. Children that have another owner and are not in custom_ are left as they are.
void TvcRecordViewPanel::FreeNonCustomControls(bool FreeThem) {
  // Runs backwards because deleting or reparenting a control takes it out of the list being
  // walked.
  for (int i = ControlCount() - 1; i >= 0; --i) {
    TControl* c = Controls(i);
    auto item = std::find_if(custom_.begin(), custom_.end(),
                             [&](const TvcCustomControlItem& it) { return it.Control == c; });
    if (item != custom_.end()) {
      auto* w = static_cast<TWinControl*>(c);
      w->SetVisible(item->Visible);
      w->SetBounds(item->Left, item->Top, item->Width, item->Height);
      vcSetControlDataSource(w, nullptr);
      vcSetControlDataField(w, "");
      // A former parent that is itself being destroyed must not be given a child again.
      if (item->Parent == nullptr || !item->Parent->ComponentState().Contains(csDestroying))
        w->SetParent(item->Parent);
      continue;
    }
    if (c->Owner() != this) continue;
    if (FreeThem) {
      delete c;
    } else {
      Unbind(c);
    }
  }
  custom_.clear();
  if (FreeThem) user_widths_.clear();
  // Undoes the FreeNotification that Display asked for when it made the field's controls.
  for (TField* f : fields_) f->RemoveFreeNotification(this);
  fields_.clear();
}

void TvcRecordViewPanel::Apply(bool Recreate) {
  // Layout can trigger a resize that comes back here; such a nested call is dropped, not queued.
  if (applying_ || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying)) return;
  applying_ = true;
  {
    // Resets the guard even if an event handler throws. In that case recreate_pending_ keeps its
    // value, as the line that clears it is not reached.
    TScopeExit undo([&] { applying_ = false; });
    // Child positions count from the scrolled origin, so both bars go to 0 before any bounds are
    // set.
    HorzScrollBar()->SetPosition(0);
    VertScrollBar()->SetPosition(0);
    Display(Recreate);
  }
  // If the panel itself holds the focus after a rebuild, the form is asked to move on to the next
  // control.
  if (Recreate && Screen()->ActiveControl() == this) {
    if (TComponent* f = vcGetOwnerForm(this); auto* form = dynamic_cast<TCustomForm*>(f))
      PostMessage(form, WM_NEXTDLGCTL, 0, 0);
  }
  recreate_pending_ = false;
}

void TvcRecordViewPanel::Display(bool Recreate) {
  if (ControlCount() == 0) Recreate = true;
  TDataSet* ds = DataSet();
  // With a dataset but no active link the present controls stay. With no dataset at all the code
  // goes on, so that a rebuild still clears them.
  if (!link_->Active() && ds != nullptr) return;
  if (Recreate) FreeNonCustomControls(true);
  if (ds == nullptr || !ds->Active()) return;

  // A one-pixel bitmap supplies a canvas for measuring text without drawing on the panel.
  TBitmap measure;
  measure.SetSize(1, 1);
  TCanvas* canvas = measure.Canvas();
  canvas->SetFont(*Font());
  const Integer zw = canvas->TextWidth("0");
  const Integer zh = canvas->TextHeight("0");
  auto label_width = [&](const std::string& text) {
    canvas->SetFont(label_font_);
    const Integer w = canvas->TextWidth(text);
    canvas->SetFont(*Font());
    return w;
  };
  const bool vertical = style_ == rvpsVertical;
  const bool custom_on = options_.Contains(rvopUseCustomControls);
  TStrings* lines = ControlTypeLines();
  TvcVertEditSpacing* vv = edit_spacing_.VerticalView();
  TvcHorzEditSpacing* hv = edit_spacing_.HorizontalView();

  struct Item {
    FieldEntry entry;
    bool placed = false;
  };
  std::vector<Item> items;
  Integer L = 0, E = 0;
  // This first pass is needed because in vertical style the left edge of all edits depends on the
  // widest label, L. Refused entries stay in the list but do not count towards L or E.
  for (const FieldEntry& e : FieldList(ds, selected_.get())) {
    Item it{e, false};
    if (e.field != nullptr && ShowField(e.field, e.read_only)) {
      bool accept = true;
      DoOnBeforeCreateControl(e.field, accept);
      it.placed = accept;
      if (accept) {
        L = std::max(L, label_width(Blanked(e.title)));
        E = std::max(E, SingleLineWidth(zw, e.width));
      }
    }
    items.push_back(it);
  }
  x0_ = vertical ? margin_.LeftOffset() + L + vv->BetweenLabelEdit() : margin_.LeftOffset();
  // A is the width left for an edit. In vertical style with the default spacing, L = 60 gives x0_
  // = 5 + 60 + 5 = 70; a panel 400 wide with a single border then leaves 400 - 75 - 4 = 321.
  Integer A = Width() - (x0_ + margin_.RightOffset()) - (BorderStyle() == bsSingle ? 4 : 0);

  MakeContext ctx;
  ctx.box = this;
  ctx.source = DataSource();
  ctx.lines = lines;
  ctx.owner_form = vcGetOwnerForm(this);
  ctx.owner_form2 = ds->Owner();
  ctx.custom = custom_on;
  ctx.use_picker = options_.Contains(rvopUseDateTimePicker);
  ctx.no_rich = ComponentState().Contains(csDesigning);
  ctx.read_only_color = read_only_color_;
  ctx.label_font = &label_font_;
  ctx.lines_per_memo = lines_per_memo_;
  ctx.zero_height = zh;
  ctx.after = [this](TField* f, TControl* c) { DoOnAfterCreateControl(f, c); };

  struct Laid {
    TCustomLabel* label;
    TWinControl* control;
    bool multi;
    bool custom;
    bool check_box;
  };
  std::vector<Laid> laid;
  pending_.clear();
  Integer tab = 0;
  Integer y = margin_.TopOffset();
  Integer x = 0, R = 0, Lh = 0, widest = 0, increment = 8;
  // Moves down by the label, the tallest control of the row and both gaps. With the default
  // spacing, a label of 13 and a control of 21 this is 1 + 21 + 2 + 13 = 37.
  auto end_row = [&] {
    x = 0;
    y += hv->BetweenLabelEdit() + R + hv->BetweenRow() + Lh;
    R = 0;
  };
  for (const Item& it : items) {
    const FieldEntry& e = it.entry;
    // In horizontal style a Selected line that names no field acts as a row break.
    if (e.field == nullptr) {
      if (!vertical && selected_->Count() > 0) end_row();
      continue;
    }
    if (!it.placed) continue;
    // The field's control and label: those already made, or new ones.
    TWinControl* control = nullptr;
    TCustomLabel* label = nullptr;
    bool custom = false, check_box = false;
    // Reuse goes by field name, so controls that RecreateControls has unbound are not found here.
    for (int i = 0; i < ControlCount() && control == nullptr; ++i) {
      auto* w = dynamic_cast<TWinControl*>(Controls(i));
      if (w != nullptr && vcEqualStr(FieldOf(w), e.field->FieldName())) control = w;
    }
    if (control != nullptr) {
      for (int i = 0; i < ControlCount(); ++i)
        if (auto* l = dynamic_cast<TCustomLabel*>(Controls(i)); l != nullptr && l->FocusControl() == control)
          label = l;
      custom = std::any_of(custom_.begin(), custom_.end(),
                           [&](const TvcCustomControlItem& c) { return c.Control == control; });
      check_box = dynamic_cast<TvcDBCheckBox*>(control) != nullptr;
    }
    bool made = false;
    if (control == nullptr || label == nullptr) {
      Made m = MakeFieldControls(ctx, e);
      label = m.label;
      // Hidden until the end of Display, where every child is made visible after its bounds are
      // set.
      label->SetVisible(false);
      if (m.custom) custom_.push_back(m.saved);
      control = m.control;
      custom = m.custom;
      check_box = m.check_box;
      made = true;
      // Lets Notification drop the controls when the field is destroyed.
      e.field->FreeNotification(this);
      fields_.push_back(e.field);
    }
    if (control == nullptr) {
      pending_.push_back({label, vertical ? margin_.LeftOffset() : x0_ + x + hv->LabelIndent(), y,
                          vertical ? L : label_width(label->Caption()), label->Height()});
      continue;
    }
    // A borrowed control counts as multi-line too, unless it derives from one of the single-line
    // classes.
    const bool multi = !IsSingleLineEditControl(control) && !check_box;
    Integer w = control->Width();
    if (!check_box) {
      if (custom) {
        w = dynamic_cast<TvcCustomRichEdit*>(control) != nullptr &&
                    (vertical || options_.Contains(rvopMaximizeMemoWidth))
                ? (vertical ? A : std::max(E, A))
                : SingleLineWidth(zw, e.width);
      } else if (vertical && multi) {
        w = A;
      } else {
        w = SingleLineWidth(zw, e.width) + PickerButtonWidth(control);
        if (!vertical && multi && options_.Contains(rvopMaximizeMemoWidth)) w = std::max(E, A);
      }
      if (made) {
        control->SetWidth(w);
        DoOnAfterCreateControl(e.field, control);
        // A width changed by the handler is remembered, because later passes reuse the control
        // without calling the handler again.
        if (control->Width() != w) user_widths_.push_back({control, control->Width()});
      }
      for (const auto& p : user_widths_)
        if (p.first == control) w = p.second;
      // These limits also apply to a remembered width. With A = 321, shortening turns 400 into
      // 321, and consistent width then raises 80 to 321; borrowed controls are not raised.
      if (options_.Contains(rvopShortenEditBox)) w = std::min(w, A);
      if (!custom && options_.Contains(rvopConsistentEditWidth)) w = std::max(w, A);
    } else if (made) {
      DoOnAfterCreateControl(e.field, control);
    }
    control->SetTabOrder(tab++);
    const Integer h = control->Height();
    if (vertical) {
      pending_.push_back({label, margin_.LeftOffset(), y + (check_box ? 1 : 4), L, label->Height()});
      label->SetAlignment(taRightJustify);
      pending_.push_back({control, x0_, y, w, h});
      increment = h + vv->BetweenRow();
      y += h + vv->BetweenRow();
    } else {
      const Integer t0 = std::max(w, label_width(label->Caption()) + hv->LabelIndent());
      // The first control of a row never wraps, however wide. With A = 386 and the default gap of
      // 5, a control of 170 at x = 205 gives 170 + 5 + 205 = 380, which reaches 378 and starts a
      // new row.
      if (x > 0 && t0 + hv->BetweenEditsInRow() + x >= A - 8) end_row();
      label->SetAlignment(taLeftJustify);
      const Integer lw = label_width(label->Caption());
      pending_.push_back({label, x0_ + x + hv->LabelIndent(), y, lw, label->Height()});
      Lh = label->Height();
      const Integer left = multi && options_.Contains(rvopMaximizeMemoWidth) ? x0_ : x0_ + x;
      pending_.push_back({control, left, y + hv->BetweenLabelEdit() + label->Height(), w, h});
      R = std::max(R, h);
      x += std::max(w, lw + hv->LabelIndent()) + hv->BetweenEditsInRow();
    }
    widest = std::max(widest, w);
    laid.push_back({label, control, multi, custom, check_box});
  }

  const Integer H = vertical ? y - vv->BetweenRow() + margin_.BottomOffset()
                             : hv->BetweenLabelEdit() + y + R + Lh + margin_.BottomOffset();
  // If the content is too high, room is taken off for the vertical scroll bar. Labels are not
  // found in laid and check boxes are skipped, so only controls wider than the new A shrink, and
  // of these only multi-line ones unless a width option is set.
  if (vertical ? Height() < H : Height() - 5 < H) {
    A -= GetSystemMetrics(SM_CXHTHUMB);
    for (Pending& p : pending_) {
      auto l = std::find_if(laid.begin(), laid.end(), [&](const Laid& d) { return d.control == p.Control; });
      if (l == laid.end() || l->check_box || p.Width <= A) continue;
      if (options_.Contains(rvopShortenEditBox) || options_.Contains(rvopConsistentEditWidth) || l->multi)
        p.Width = A;
    }
  }
  VertScrollBar()->SetMargin(6);
  VertScrollBar()->SetIncrement(vertical ? increment : hv->BetweenRow() + R);
  VertScrollBar()->SetRange(H);
  HorzScrollBar()->SetMargin(6);
  HorzScrollBar()->SetRange(vertical && options_.Contains(rvopConsistentEditWidth)
                                ? widest
                                : x0_ + widest + margin_.RightOffset());
  // Bounds are set only now, because the step above may still have narrowed them.
  for (const Pending& p : pending_) p.Control->SetBounds(p.Left, p.Top, p.Width, p.Height);
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetVisible(true);
  pending_.clear();
}
