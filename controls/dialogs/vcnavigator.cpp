/*
 * Implements a bar of buttons that move through, edit and search a dataset. The data link reports
 * dataset changes to the navigator, which passes them to its buttons so that they recompute
 * whether they are enabled; a click goes the other way, through Act, to the dataset or to a
 * dialog. Buttons are child controls of the navigator, and InsertControl, RemoveControl and the
 * button destructor keep the button list in step with them. Layout alternates between placing
 * buttons and fitting sizes, with painting_ set so that the navigator's own size changes do not
 * start another layout. Bookmarks are kept by the navigator, per dataset, and must be freed before
 * their dataset goes.
 */
#include "controls/dialogs/vcnavigator.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "controls/base/vcintl.h"
#include "controls/grid/vcsearchtimer.h"
#include "engine/dataset/dbtable.h"
#include "gui/dialogs.h"
#include "gui/images.h"
#include "gui/liveness.h"
#include "platform/rtl/scope.h"

namespace {

// Indexed by TvcNavButtonStyle, so the order must follow the enum. The names also form glyph
// resource names and, with "Tvc" in front, dialog class names; renaming one breaks those lookups.
const char* const kStyleNames[] = {"First",        "Prior",           "Next",         "Last",
                                   "Insert",       "Delete",          "Edit",         "Post",
                                   "Cancel",       "Refresh",         "PriorPage",    "NextPage",
                                   "SaveBookmark", "RestoreBookmark", "FilterDialog", "RecordViewDialog",
                                   "LocateDialog", "SearchDialog",    "Custom"};

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "%d" takes the number; the rest of the text stays as it is.
std::string FormatCount(const std::string& text, Integer n) {
  // Only the first "%d" is replaced: "%d rows" with 10 gives "10 rows".
  std::string out = text;
  const auto at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

// A local static is built on first use, so classes can be registered even while other globals are
// still being initialised.
std::map<std::string, TvcNavDialogClass>& DialogClasses() {
  static std::map<std::string, TvcNavDialogClass> classes;
  return classes;
}

void RegisterKnownDialogs() {
  static bool done = false;
  if (done) return;
  // Set before the call, because RegisterStandardNavDialogs registers through
  // RegisterNavDialogClass, which comes back here. Set afterwards, it would recurse without end.
  done = true;
  RegisterStandardNavDialogs();
}

// Looks the text up on every call, so it follows the current language settings. Page hints may
// still hold "%d" for the caller to fill in; a custom button has no text.
std::string HintOf(TvcNavButtonStyle style) {
  TvcDBNavigatorIntlHints* h = vcIntl()->Navigator()->Hints();
  switch (style) {
    case nbsFirst: return h->FirstHint();
    case nbsPrior: return h->PriorHint();
    case nbsNext: return h->NextHint();
    case nbsLast: return h->LastHint();
    case nbsInsert: return h->InsertHint();
    case nbsDelete: return h->DeleteHint();
    case nbsEdit: return h->EditHint();
    case nbsPost: return h->PostHint();
    case nbsCancel: return h->CancelHint();
    case nbsRefresh: return h->RefreshHint();
    case nbsPriorPage: return h->PriorPageHint();
    case nbsNextPage: return h->NextPageHint();
    case nbsSaveBookmark: return h->SaveBookmarkHint();
    case nbsRestoreBookmark: return h->RestoreBookmarkHint();
    case nbsFilterDialog: return h->FilterDialogHint();
    case nbsRecordViewDialog: return h->RecordViewDialogHint();
    case nbsLocateDialog: return h->LocateDialogHint();
    case nbsSearchDialog: return h->SearchDialogHint();
    case nbsCustom: break;
  }
  return {};
}


}  // namespace

std::string NavButtonStyleName(TvcNavButtonStyle Style) { return kStyleNames[Style]; }

void RegisterNavDialogClass(const std::string& ClassName, TvcNavDialogClass Class) {
  // The standard dialogs go in first, so a class registered under one of their names replaces the
  // standard one instead of being overwritten later.
  RegisterKnownDialogs();
  DialogClasses()[ClassName] = std::move(Class);
}

// The pointer goes into a std::map and stays valid when other classes are added; registering the
// same name again changes what it points to.
const TvcNavDialogClass* FindNavDialogClass(const std::string& ClassName) {
  RegisterKnownDialogs();
  auto it = DialogClasses().find(ClassName);
  return it == DialogClasses().end() ? nullptr : &it->second;
}

// Builds the shared list once and keeps it for the life of the program. Each style but nbsCustom
// adds two images, enabled then disabled, so style s starts at index 2 * s: nbsNext, 2, uses
// images 4 and 5 and loads VC_DBN_NEXT_ENABLED first.
TImageList* NavigatorGlyphs() {
  static TImageList* glyphs = [] {
    auto* list = new TImageList(18, 18);
    for (int s = nbsFirst; s < nbsCustom; ++s) {
      for (const char* state : {"_ENABLED", "_DISABLED"}) {
        const std::string name = "VC_DBN_" + Upper(kStyleNames[s]) + state;
        TBitmap bitmap;
        try {
          bitmap.LoadFromResourceName(name);
        } catch (const EResNotFound&) {
          // A missing glyph leaves a blank image so that the indexes stay in place.
          bitmap.SetSize(18, 18);
        }
        list->AddMasked(bitmap, clDefault);
      }
    }
    return list;
  }();
  return glyphs;
}

// ---- Data link ----------------------------------------------------------------------------------

class TvcNavDataLink : public TDataLink {
  VELMORA_CLASS(TvcNavDataLink, TDataLink)
 public:
  explicit TvcNavDataLink(TvcDBNavigator* n) : navigator_(n) {}

 protected:
  void ActiveChanged() override { navigator_->ActiveChanged(); }
  void DataSetChanged() override { navigator_->DataChanged(); }
  void EditingChanged() override { navigator_->EditingChanged(); }

 private:
  // Not owned: the navigator owns this link and detaches it from its source in its own destructor.
  TvcDBNavigator* navigator_;
};

// ---- Button -------------------------------------------------------------------------------------

TvcNavButton::TvcNavButton(TComponent* AOwner) : TvcSpeedButton(AOwner) {}

// Leaves the navigator's list before the object is gone, so the list holds no dangling pointer.
// TvcNavButtons::Clear relies on this to make progress.
TvcNavButton::~TvcNavButton() {
  timer_.reset();
  if (auto* nav = dynamic_cast<TvcDBNavigator*>(Parent())) nav->buttons_->Detach(this);
}

// Null as long as the button has no parent, so callers that can run that early test for it.
TvcDBNavigator* TvcNavButton::GetNavigator() const { return dynamic_cast<TvcDBNavigator*>(Parent()); }

Integer TvcNavButton::GetIndex() const {
  TvcDBNavigator* nav = GetNavigator();
  const Integer i = nav ? nav->buttons_->IndexOf(this) : -1;
  if (i < 0) throw EInvalidOperation("Button parameter of RetrieveIndex not in Buttons list");
  return i;
}

// Ignored while loading. The target is clamped by Move, so a value past the end puts the button
// last.
void TvcNavButton::SetIndex(Integer Value) {
  TvcDBNavigator* nav = GetNavigator();
  if (!nav || Value == GetIndex() || nav->ComponentState().Contains(csLoading)) return;
  nav->buttons_->Move(this, Value);
  nav->buttons_->UpdateButtonsRect();
}

void TvcNavButton::SetLineBreak(bool Value) {
  // The flag is stored even while loading; only the new layout is left out then.
  line_break_ = Value;
  if (TvcDBNavigator* nav = GetNavigator(); nav && !ComponentState().Contains(csLoading))
    nav->buttons_->UpdateButtonsRect();
}

void TvcNavButton::SetStyle(TvcNavButtonStyle Value) {
  style_ = Value;
  // -1 means the button shows the standard glyph, which has to follow the style. A button with its
  // own image keeps it.
  if (GetImageIndex() == -1) UpdateGlyph();
  SetHint(GetDefaultHint());
  UpdateState(usOther);
}

void TvcNavButton::UpdateGlyph() {
  if (style_ == nbsCustom || ComponentState().Contains(csLoading)) return;
  // Goes to the base class directly, since this class's SetImageIndex would swap in the
  // navigator's own image list. nbsPost, 7, gives index 14, with the disabled image right after
  // it.
  TvcSpeedButton::SetImageIndex(2 * static_cast<Integer>(style_));
  SetNumGlyphs(2);
  SetImageList(NavigatorGlyphs());
}

// Which list is attached tells standard from custom: with the shared glyph list the stored index
// is hidden behind -1.
Integer TvcNavButton::GetImageIndex() const {
  return ImageList() == NavigatorGlyphs() ? -1 : StoredImageIndex();
}

// -1 returns to the standard glyph; other values index the navigator's ImageList.
void TvcNavButton::SetImageIndex(Integer Value) {
  if (Value == -1) {
    UpdateGlyph();
    return;
  }
  TvcDBNavigator* nav = GetNavigator();
  SetImageList(nav ? nav->ImageList() : nullptr);
  TvcSpeedButton::SetImageIndex(Value);
}

std::string TvcNavButton::GetDefaultHint() const {
  // A hint already set wins, so passing this result to SetHint leaves it alone.
  if (!Hint().empty()) return Hint();
  if (style_ == nbsCustom) return {};
  std::string hint = HintOf(style_);
  if (style_ == nbsPriorPage || style_ == nbsNextPage) {
    TvcDBNavigator* nav = GetNavigator();
    hint = FormatCount(hint, nav ? nav->MoveBy() : 10);
  }
  return hint;
}

void TvcNavButton::SetParent(TWinControl* AParent) {
  // A null parent is let through, as removal from the navigator needs it. For a wrong parent,
  // Abort leaves before the base class changes anything.
  if (AParent && !dynamic_cast<TvcDBNavigator*>(AParent)) {
    MessageDlg("Parent of TvcNavButton must be TvcDBNavigator", mtError, {mbOK});
    Abort();
  }
  TvcSpeedButton::SetParent(AParent);
}

void TvcNavButton::SetDialog(TvcCustomDialog* Value) {
  if (Value == dialog_) return;
  TvcCustomDialog* old = dialog_;
  if (old) old->RemoveFreeNotification(this);
  // dialog_ is switched before the old dialog is deleted, so no notification of its removal can
  // match the new state. Only a dialog owned by this button is deleted; others belong to their own
  // owner.
  dialog_ = Value;
  if (old && old->Owner() == this) delete old;
  if (dialog_) {
    dialog_->FreeNotification(this);
    const std::string name = dialog_->ClassName();
    // The class name without its first three letters selects the style: "TvcLocateDialog" gives
    // "LocateDialog" and so nbsLocateDialog. A dialog whose name matches none leaves the style as
    // it was.
    for (int s = nbsFilterDialog; s <= nbsSearchDialog; ++s)
      if (name.size() > 3 && name.substr(3) == kStyleNames[s]) {
        style_ = static_cast<TvcNavButtonStyle>(s);
        if (GetImageIndex() == -1) UpdateGlyph();
        SetHint(GetDefaultHint());
      }
  }
  UpdateState(usOther);
}

void TvcNavButton::Notification(TComponent* AComponent, TOperation Operation) {
  TvcSpeedButton::Notification(AComponent, Operation);
  // A dialog freed elsewhere is forgotten here, and GetDialog will then find or create another.
  if (Operation == opRemove && AComponent == dialog_) dialog_ = nullptr;
}

// Takes the assigned dialog, else one of the right class already serving this dataset, else
// creates one through the registry. The result is assigned to the button, so the search happens
// once. OnAfterCreateDialog runs just for a newly created dialog.
TvcCustomDialog* TvcNavButton::GetDialog(TDataSet* DataSet) {
  if (!vcDialogNavStyles.Contains(style_)) return nullptr;
  if (dialog_) return dialog_;
  TvcDBNavigator* nav = GetNavigator();
  if (!nav) return nullptr;
  const std::string class_name = std::string("Tvc") + kStyleNames[style_];
  // Filter dialogs are sought on the dataset and owned by it, so navigators on the same dataset
  // share one filter. The other kinds belong to the navigator.
  TComponent* search_owner = style_ == nbsFilterDialog ? static_cast<TComponent*>(DataSet) : nav;
  if (search_owner)
    for (int i = 0; i < search_owner->ComponentCount(); ++i) {
      auto* d = dynamic_cast<TvcCustomDialog*>(search_owner->Components(i));
      if (d && d->InheritsFrom(class_name.c_str()) && d->GetPrimaryDataSet() == DataSet) {
        SetDialog(d);
        return d;
      }
    }
  const TvcNavDialogClass* cls = FindNavDialogClass(class_name);
  if (!cls) throw Exception("Class " + class_name + " not found");
  TvcCustomDialog* d = cls->Create(search_owner);
  if (cls->Bind) cls->Bind(d, nav->DataSource(), DataSet);
  SetDialog(d);
  OnAfterCreateDialog(this, d);
  return d;
}

// Handlers run first. If one changes Enabled, its decision stands and the built-in rule below is
// skipped; custom buttons are left to the handlers altogether.
void TvcNavButton::UpdateState(TvcUpdateCause Cause) {
  TvcDBNavigator* nav = GetNavigator();
  const bool before = Enabled();
  if (OnUpdateState) OnUpdateState(nav, this, Cause);
  if (Cause == usDataChanged && OnRowChanged) OnRowChanged(this);
  if (Enabled() != before || style_ == nbsCustom) return;
  TDataSet* ds = nav ? nav->GetDataSet(false) : nullptr;
  if (!nav || !nav->DataSource() || !ds) {
    SetEnabled(false);
    return;
  }
  const bool active = nav->link_->Active();
  const bool editing = nav->link_->Editing();
  bool enabled = false;
  switch (style_) {
    case nbsFirst: case nbsPrior: case nbsPriorPage: enabled = active && !ds->Bof(); break;
    case nbsNext: case nbsLast: case nbsNextPage: enabled = active && !ds->Eof(); break;
    case nbsInsert: case nbsRefresh: enabled = active && ds->CanModify(); break;
    // Bof and Eof both true mean an empty dataset, which has nothing to delete.
    case nbsDelete: enabled = active && ds->CanModify() && !(ds->Bof() && ds->Eof()); break;
    case nbsEdit: enabled = active && ds->CanModify() && !editing; break;
    case nbsPost: case nbsCancel: enabled = active && ds->CanModify() && editing; break;
    case nbsSaveBookmark: enabled = active; break;
    case nbsRestoreBookmark:
      // Starting or ending an edit does not affect the stored bookmark, so the state stays and the
      // validity check is saved.
      if (Cause == usEditingChanged) return;
      if (active) {
        TBookmark b = nav->GetBookmark(ds, false);
        enabled = b != nullptr;
      }
      break;
    case nbsFilterDialog: case nbsRecordViewDialog: case nbsLocateDialog: case nbsSearchDialog:
      // A dialog not created yet counts as available, since the click will create it; an assigned
      // one must have a dataset to work on.
      enabled = active && (!dialog_ || dialog_->GetPrimaryDataSet() != nullptr);
      break;
    case nbsCustom: break;
  }
  SetEnabled(enabled);
}

// Click calls this with the navigator present and a dataset checked by GetDataSet, so neither is
// tested again.
void TvcNavButton::Act(TDataSet* ds) {
  TvcDBNavigator* nav = GetNavigator();
  // The sign of MoveBy is dropped so that the style alone sets the direction: with -10, the prior
  // page button still moves 10 records back.
  const Integer page = std::abs(nav->MoveBy());
  switch (style_) {
    case nbsFirst: ds->First(); break;
    case nbsLast: ds->Last(); break;
    case nbsPrior: ds->MoveBy(-1); break;
    case nbsNext: ds->MoveBy(1); break;
    case nbsInsert: ds->Append(); break;
    case nbsDelete:
      if (nav->Options().Contains(noConfirmDelete) &&
          MessageDlg(vcIntl()->Navigator()->ConfirmDeleteMessage(), mtConfirmation, mbOKCancel) == mrCancel)
        return;
      ds->Delete();
      break;
    case nbsEdit: ds->Edit(); break;
    case nbsPost: ds->Post(); break;
    case nbsCancel: ds->Cancel(); break;
    case nbsRefresh: ds->Refresh(); break;
    case nbsPriorPage: ds->MoveBy(-page); break;
    case nbsNextPage: ds->MoveBy(page); break;
    case nbsSaveBookmark: nav->GetBookmark(ds, true); break;
    case nbsRestoreBookmark: {
      // A bookmark that is missing or no longer valid and a jump that raises an Exception end the
      // same way: the dataset's bookmarks are dropped and the user sees no error.
      bool gone = false;
      try {
        TBookmark b = nav->GetBookmark(ds, false);
        if (b)
          ds->GotoBookmark(b);
        else
          gone = true;
      } catch (const Exception&) {
        gone = true;
      }
      if (gone) nav->FreeBookmark(nav->GetDataSet(false));
      break;
    }
    case nbsFilterDialog: case nbsRecordViewDialog: case nbsLocateDialog: case nbsSearchDialog:
      if (TvcCustomDialog* d = GetDialog(ds)) d->Execute();
      break;
    case nbsCustom: break;
  }
}

void TvcNavButton::Click() {
  TvcSpeedButton::Click();
  try {
    TvcDBNavigator* nav = GetNavigator();
    if (!nav) return;
    // Raises when the data source or dataset is missing, for custom buttons too.
    TDataSet* ds = nav->GetDataSet(true);
    if (style_ != nbsCustom) Act(ds);
  } catch (...) {
    // An error ends the auto-repeat before it is passed on; otherwise a button held down would
    // raise it again at every tick.
    CancelTimer();
    throw;
  }
}

void TvcNavButton::CreateTimer() {
  TvcDBNavigator* nav = GetNavigator();
  if (!nav || !vcRepeatNavStyles.Contains(style_)) return;
  timer_.reset();
  timer_ = std::make_unique<TvcSearchTimer>();
  // The first repeat waits for InitialDelay; TimerEvent then changes to the shorter-term Interval
  // setting for the ticks that follow.
  timer_->SetInterval(nav->RepeatInterval().InitialDelay);
  timer_->OnTimer = [this](TObject*) { TimerEvent(); };
  timer_->Start();
}

void TvcNavButton::CancelTimer() {
  if (!timer_) return;
  timer_->Stop();
  // The timer may be the one firing now: it is kept until the next cancel.
  retired_ = std::move(timer_);
}

void TvcNavButton::TimerEvent() {
  // Ends the repeat when the button was released without MouseUp having cancelled the timer.
  if (!LeftDown()) {
    CancelTimer();
    return;
  }
  TvcDBNavigator* nav = GetNavigator();
  timer_->SetInterval(nav ? nav->RepeatInterval().Interval : 100);
  // Restarted before Click, because a failing click cancels the timer and moves timer_ away.
  timer_->Start();
  Click();
}

void TvcNavButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TvcSpeedButton::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && Enabled()) CreateTimer();
}

void TvcNavButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Cancelled first, so that no repeat remains pending while the base class handles the release.
  CancelTimer();
  TvcSpeedButton::MouseUp(Button, Shift, X, Y);
}

void TvcNavButton::CMMouseEnter(TMessage& Message) {
  TvcSpeedButton::CMMouseEnter(Message);
  // Coming back with the mouse button still held resumes the repeat, starting again from the
  // initial delay.
  if (LeftDown()) CreateTimer();
}

void TvcNavButton::CMMouseLeave(TMessage& Message) {
  TvcSpeedButton::CMMouseLeave(Message);
  CancelTimer();
}

// Tests geometry, unlike Visible: true when the right and bottom edges lie within the navigator.
// Add uses it to see whether a new button fell outside.
bool TvcNavButton::IsVisible() const {
  TvcDBNavigator* nav = GetNavigator();
  return nav && Left() + Width() <= nav->Width() && Top() + Height() <= nav->Height();
}

// ---- Button list --------------------------------------------------------------------------------

Integer TvcNavButtons::IndexOf(const TvcNavButton* Button) const {
  auto it = std::find(buttons_.begin(), buttons_.end(), Button);
  return it == buttons_.end() ? -1 : static_cast<Integer>(it - buttons_.begin());
}

void TvcNavButtons::Detach(TvcNavButton* Button) {
  // Does nothing for a button not in the list, so RemoveControl and the button destructor may both
  // call it.
  buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), Button), buttons_.end());
}

void TvcNavButtons::Move(TvcNavButton* Button, Integer Index) {
  // Removed first, so Index is the final position. Moving A to 2 in A B C D gives B C A D, and an
  // index of 9 is clamped to 3, the end.
  Detach(Button);
  Index = std::clamp<Integer>(Index, 0, Count());
  buttons_.insert(buttons_.begin() + Index, Button);
}

TvcNavButton* TvcNavButtons::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation("Index of Buttons[] out of range");
  return buttons_[static_cast<size_t>(Index)];
}

TvcNavButton* TvcNavButtons::VisibleButton(Integer Index) const {
  Integer n = 0;
  // The counter advances on visible buttons only: with the second of three hidden, index 1 returns
  // the third. Negative indexes go straight to the exception.
  if (Index >= 0)
    for (TvcNavButton* b : buttons_)
      if (b->Visible() && n++ == Index) return b;
  throw EInvalidOperation("Index of VisibleButtons[] out of range");
}

Integer TvcNavButtons::VisibleCount() const {
  return static_cast<Integer>(std::count_if(buttons_.begin(), buttons_.end(), [](auto* b) { return b->Visible(); }));
}

bool TvcNavButtons::IgnoreButton(const TvcNavButton* Button) const { return !Button->Visible(); }

// SetParent puts the button at the end of the list through InsertControl. The navigator owns the
// new button.
TvcNavButton* TvcNavButtons::Add(TvcNavButtonStyle Style, TComponent* Component) {
  TvcNavButton* b = nullptr;
  // Holds back layout while the button is half set up.
  TUpdating updating(this);
  b = new TvcNavButton(navigator_);
  b->SetParent(navigator_);
  b->SetStyle(Style);
  b->SetFlat(navigator_->Flat());
  b->SetShowHint(navigator_->ShowHint());
  if (vcDialogNavStyles.Contains(Style)) b->SetDialog(dynamic_cast<TvcCustomDialog*>(Component));
  b->SetHint(b->GetDefaultHint());
  b->UpdateState(usOther);
  // Must come before UpdateButtonsPos, which returns at once while an update is open.
  updating.Close();
  UpdateButtonsPos();
  if (!b->IsVisible()) MakeButtonsVisible();
  return b;
}

void TvcNavButtons::AddVidiVozerDialogs() {
  for (TvcNavButtonStyle s : {nbsFilterDialog, nbsRecordViewDialog, nbsLocateDialog, nbsSearchDialog}) Add(s);
  UpdateButtonsRect();
}

// Each deleted button detaches itself from the list, which is what ends the loop. The buttons must
// therefore still have the navigator as parent.
void TvcNavButtons::Clear() {
  while (!buttons_.empty()) delete buttons_.back();
}

void TvcNavButtons::CreateDefaultButtons() {
  // This is the display order, with the page moves beside the single steps; it differs from the
  // enum order.
  for (TvcNavButtonStyle s : {nbsFirst, nbsPriorPage, nbsPrior, nbsNext, nbsNextPage, nbsLast, nbsInsert, nbsDelete,
                              nbsEdit, nbsPost, nbsCancel, nbsRefresh, nbsSaveBookmark, nbsRestoreBookmark})
    Add(s);
}

// Shows the first button of the style where it stands, or adds one if there is none.
void TvcNavButtons::MakeVisible(TvcNavButtonStyle Style) {
  for (TvcNavButton* b : buttons_)
    if (b->Style() == Style) {
      b->SetVisible(true);
      UpdateButtonsRect();
      return;
    }
  TvcNavButton* b = Add(Style);
  // The enum value serves as position: a new nbsEdit goes to index 6, or to the end of a shorter
  // list.
  Move(b, static_cast<Integer>(Style));
  UpdateButtonsRect();
}

// Hides every button of the style but keeps it in the list, so MakeVisible can bring it back in
// place.
void TvcNavButtons::MakeInvisible(TvcNavButtonStyle Style) {
  for (TvcNavButton* b : buttons_)
    if (b->Style() == Style) b->SetVisible(false);
  UpdateButtonsRect();
}

// Returns the button reaching furthest right and that edge; with no visible button, null and 0.
TvcNavButton* TvcNavButtons::RightmostButton(Integer& Edge) const {
  TvcNavButton* best = nullptr;
  Edge = 0;
  for (TvcNavButton* b : buttons_)
    if (b->Visible() && (!best || b->Left() + b->Width() > Edge)) {
      best = b;
      Edge = b->Left() + b->Width();
    }
  return best;
}

TvcNavButton* TvcNavButtons::BottommostButton(Integer& Edge) const {
  TvcNavButton* best = nullptr;
  Edge = 0;
  for (TvcNavButton* b : buttons_)
    if (b->Visible() && (!best || b->Top() + b->Height() > Edge)) {
      best = b;
      Edge = b->Top() + b->Height();
    }
  return best;
}

TvcNavButton* TvcNavButtons::FindButtonAtPos(TvcNavButton* Button, Integer X, Integer Y) const {
  // Negative coordinates count as 0, so a point left of or above the bar still meets its first row
  // or column.
  const TPoint p{std::max<Integer>(X, 0), std::max<Integer>(Y, 0)};
  for (TvcNavButton* b : buttons_)
    if (b != Button && PtInRect(b->BoundsRect(), p)) return b;
  if (!buttons_.empty()) {
    const TvcNavButton* last = buttons_.back();
    // A point on Button itself or in a gap within the last button's far edges returns Button; a
    // point beyond them returns null.
    if (p.X <= last->Left() + last->Width() && p.Y <= last->Top() + last->Height()) return Button;
  }
  return nullptr;
}

void TvcNavButtons::MakeButtonsVisible() {
  if (navigator_->AutosizeStyle() != asSizeNavigator) {
    navigator_->UpdateAutosize();
    return;
  }
  if (buttons_.empty()) return;
  const TvcNavButton* last = buttons_.back();
  TRestore<bool> guard(navigator_->painting_, true);
  // A vertical layout adds columns to the right, so the width grows; a horizontal one adds rows
  // below, so the height does.
  if (navigator_->Layout() == nlVertical)
    navigator_->SetWidth(last->Left() + last->Width());
  else
    navigator_->SetHeight(last->Top() + last->Height());
}

void TvcNavButtons::UpdateButtonsRect() {
  // The order depends on which side gives way. When buttons are fitted to the navigator, their
  // sizes must be known before they are placed; when the navigator is fitted to the buttons, their
  // positions must be known before its edges are.
  if (navigator_->AutosizeStyle() == asSizeNavButtons) {
    navigator_->UpdateAutosize();
    UpdateButtonsPos();
  } else {
    UpdateButtonsPos();
    navigator_->UpdateAutosize();
  }
}

void TvcNavButtons::UpdateButtonsPos() {
  if (navigator_->destroying_ || Updating()) return;
  TRestore<bool> guard(navigator_->painting_, true);
  const Integer border = navigator_->CalcBorderWidth();
  Integer x = border, y = border;
  const TvcNavButton* prev = nullptr;
  const bool horizontal = navigator_->Layout() == nlHorizontal;
  for (TvcNavButton* b : buttons_) {
    if (IgnoreButton(b)) continue;
    // A row (column) wraps when the button does not fit or breaks the line;
    // the first button always starts the first row.
    if (prev) {
      // A fresh navigator is still 1 wide, so the fit test is skipped and only line breaks start a
      // new row. Otherwise, with no border, width 60 and buttons 25 wide, the third would need 75
      // and wraps to x = 0 in the next row.
      const bool fits = navigator_->fresh_ || (horizontal ? navigator_->Width() >= x + b->Width()
                                                         : navigator_->Height() >= y + b->Height());
      if (horizontal && (!fits || b->LineBreak())) {
        y += prev->Height();
        x = border;
      } else if (!horizontal && (!fits || b->LineBreak())) {
        x += prev->Width();
        y = border;
      }
    }
    b->SetBounds(x, y, b->Width(), b->Height());
    if (horizontal)
      x += b->Width();
    else
      y += b->Height();
    prev = b;
  }
}

void TvcNavButtons::UpdateButtonsState(TvcUpdateCause Cause) {
  // Works on a copy because handlers run by UpdateState may add or move buttons, which would
  // invalidate iterators of the real list.
  const std::vector<TvcNavButton*> copy = buttons_;
  for (TvcNavButton* b : copy) b->UpdateState(Cause);
}

// ---- Navigator ----------------------------------------------------------------------------------

TvcDBNavigator::TvcDBNavigator(TComponent* AOwner)
    : TCustomPanel(AOwner),
      buttons_(std::make_unique<TvcNavButtons>(this)),
      link_(std::make_unique<TvcNavDataLink>(this)) {
  SetBevelInner(bvNone);
  SetBevelOuter(bvNone);
  SetCaption("");
  // Width 1 marks a navigator nobody has sized yet; SetBounds and FitNewNavigator depend on it.
  SetBounds(Left(), Top(), 1, 25);
}

TvcDBNavigator::~TvcDBNavigator() {
  // Set first so that layout stops while the buttons go. Clear has to run in this body, since the
  // button destructors still need to recognise their parent as a TvcDBNavigator and reach its
  // list.
  destroying_ = true;
  buttons_->Clear();
  link_->SetDataSource(nullptr);
  for (auto& e : bookmarks_) e.DataSet->FreeBookmark(e.Bookmark);
  bookmarks_.clear();
}

void TvcDBNavigator::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // The first size set from outside ends the fresh state. Changes the navigator makes itself,
  // under painting_, and a width of 1 do not count.
  if (!painting_ && AWidth != 1) fresh_ = false;
  TCustomPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
}

TDataSource* TvcDBNavigator::DataSource() const { return link_->DataSource(); }

void TvcDBNavigator::SetDataSource(TDataSource* Value) {
  if (TDataSource* old = link_->DataSource(); old && old != Value) old->RemoveFreeNotification(this);
  // Asks to be told when the source is freed, so that Notification can let go of it.
  if (Value) Value->FreeNotification(this);
  link_->SetDataSource(Value);
  SetEnabled(Value != nullptr);
  // The navigator is enabled as a whole when it has a source; this then settles each button by the
  // state of the dataset.
  buttons_->UpdateButtonsState(usOther);
}

// Takes the source of another navigator, a data source itself, or the first TDataSource among the
// components that Component owns. When none is found the present source stays, unless Force clears
// it.
void TvcDBNavigator::SetDataSourceFromComponent(TComponent* Component, bool Force) {
  TDataSource* source = nullptr;
  if (auto* same = dynamic_cast<TvcDBNavigator*>(Component)) source = same->DataSource();
  else if (auto* bound = dynamic_cast<TDataSource*>(Component)) source = bound;
  else if (Component) {
    // Any data-aware control reports its source through its data link.
    for (int i = 0; i < Component->ComponentCount() && !source; ++i)
      source = dynamic_cast<TDataSource*>(Component->Components(i));
  }
  if (source || Force) SetDataSource(source);
}

// Raise suits clicks, where a missing source is an error to report; without it, state updates
// simply get null.
TDataSet* TvcDBNavigator::GetDataSet(bool Raise) const {
  TDataSource* source = link_->DataSource();
  if (!source) {
    if (Raise) throw EInvalidOperation("Error, DataSource not assigned");
    return nullptr;
  }
  if (!source->DataSet() && Raise) throw EInvalidOperation("Error, DataSource has no DataSet");
  return source->DataSet();
}

void TvcDBNavigator::SetFlat(bool Value) {
  flat_ = Value;
  for (TvcNavButton* b : buttons_->buttons_) b->SetFlat(Value);
}

void TvcDBNavigator::SetImageList(TImageList* Value) {
  // Buttons showing a standard glyph are left alone, as their index belongs to the shared glyph
  // list.
  image_list_ = Value;
  for (TvcNavButton* b : buttons_->buttons_)
    if (b->GetImageIndex() != -1) b->SetImageList(Value);
}

void TvcDBNavigator::SetAlignment(TvcNavLayout Value) {
  layout_ = Value;
  buttons_->UpdateButtonsRect();
}

void TvcDBNavigator::SetAutosizeStyle(TvcNavAutoSizeStyle Value) {
  autosize_style_ = Value;
  buttons_->UpdateButtonsRect();
}

void TvcDBNavigator::SetMoveBy(Integer Value) {
  const Integer old = move_by_;
  move_by_ = Value;
  for (TvcNavButton* b : buttons_->buttons_)
    if (b->Style() == nbsPriorPage || b->Style() == nbsNextPage) {
      // A hint that shows the old count (the default one) shows the new one.
      const std::string text = HintOf(b->Style());
      // A hint set by the caller gets the number too if it still contains "%d", and is otherwise
      // unchanged.
      if (b->Hint() == FormatCount(text, old)) b->SetHint(FormatCount(text, Value));
      else b->SetHint(FormatCount(b->Hint(), Value));
    }
}

TvcNavButtonStyles TvcDBNavigator::GetVisibleButtons() const {
  TvcNavButtonStyles set;
  for (TvcNavButton* b : buttons_->buttons_)
    if (vcStandardNavStyles.Contains(b->Style())) set.Include(b->Style());
  return set;
}

void TvcDBNavigator::SetVisibleButtons(TvcNavButtonStyles Value) {
  if (ComponentState().Contains(csLoading)) return;
  // Creating the defaults first gives the usual order; the loop then hides what is not wanted and
  // adds styles outside the defaults, such as the dialogs. Custom buttons are not touched.
  if (buttons_->Count() == 0) buttons_->CreateDefaultButtons();
  for (int s = nbsFirst; s < nbsCustom; ++s) {
    const auto style = static_cast<TvcNavButtonStyle>(s);
    if (Value.Contains(style))
      buttons_->MakeVisible(style);
    else
      buttons_->MakeInvisible(style);
  }
  FitNewNavigator();
}

// Searches from the newest entry back. With Save, the dataset's stored bookmark is replaced, or a
// first entry added; without it, a bookmark that is no longer valid is passed over and the result
// may be null.
TBookmark TvcDBNavigator::GetBookmark(TDataSet* DataSet, bool Save) {
  for (auto it = bookmarks_.rbegin(); it != bookmarks_.rend(); ++it) {
    if (it->DataSet != DataSet) continue;
    if (Save) {
      DataSet->FreeBookmark(it->Bookmark);
      it->Bookmark = DataSet->GetBookmark();
      // Refreshes the restore button, whose state depends on a stored bookmark. The nested call it
      // causes does not save, so it does not loop.
      buttons_->UpdateButtonsState(usOther);
    }
    if (it->Bookmark && DataSet->BookmarkValid(it->Bookmark)) return it->Bookmark;
  }
  if (!Save) return nullptr;
  TBookmark b = DataSet->GetBookmark();
  bookmarks_.push_back({DataSet, b});
  // The dataset's removal must be noticed in time to free its bookmark.
  DataSet->FreeNotification(this);
  buttons_->UpdateButtonsState(usOther);
  return b;
}

// A dataset with no entries, or null when there is no source, matches nothing and changes nothing.
void TvcDBNavigator::FreeBookmark(TDataSet* DataSet) {
  for (auto it = bookmarks_.begin(); it != bookmarks_.end();) {
    if (it->DataSet == DataSet) {
      if (it->Bookmark) DataSet->FreeBookmark(it->Bookmark);
      it = bookmarks_.erase(it);
    } else {
      ++it;
    }
  }
}

Integer TvcDBNavigator::CalcBorderWidth() const {
  // One pixel for each bevel in use, so 0, 1 or 2.
  return (BevelInner() != bvNone ? 1 : 0) + (BevelOuter() != bvNone ? 1 : 0);
}

Integer TvcDBNavigator::CalcWidth() const {
  Integer w = 0;
  for (TvcNavButton* b : buttons_->buttons_)
    if (!buttons_->IgnoreButton(b)) w += b->Width();
  return w;
}

void TvcDBNavigator::UpdateAutosize() {
  if (autosize_style_ == asNone || buttons_->VisibleCount() == 0) return;
  TRestore<bool> guard(painting_, true);
  const Integer border = CalcBorderWidth();
  if (autosize_style_ == asSizeNavigator) {
    Integer right = 0, bottom = 0;
    // The edges already include the border on the left and top, where placing starts, so one more
    // border is added: a right edge of 101 and border 1 give a width of 102.
    buttons_->RightmostButton(right);
    buttons_->BottommostButton(bottom);
    SetBounds(Left(), Top(), border + right, border + bottom);
    return;
  }
  // Buttons share the inner area: rows (columns) split the cross size, the
  // buttons of a row split the along size; remainders go a pixel each to the first.
  const bool horizontal = layout_ == nlHorizontal;
  const Integer inner_w = Width() - 2 * border, inner_h = Height() - 2 * border;
  const Integer along = horizontal ? inner_w : inner_h;
  const Integer cross = horizontal ? inner_h : inner_w;
  std::vector<std::vector<TvcNavButton*>> rows;
  for (TvcNavButton* b : buttons_->buttons_) {
    if (!b->Visible()) continue;
    // Rows come from line breaks alone here, since the buttons will be sized to fit. Positions are
    // left for UpdateButtonsPos.
    if (rows.empty() || b->LineBreak()) rows.emplace_back();
    rows.back().push_back(b);
  }
  const Integer row_count = static_cast<Integer>(rows.size());
  for (Integer r = 0; r < row_count; ++r) {
    const Integer row_size = cross / row_count + (r < cross % row_count ? 1 : 0);
    const auto& row = rows[static_cast<size_t>(r)];
    const Integer n = static_cast<Integer>(row.size());
    for (Integer i = 0; i < n; ++i) {
      // 100 pixels over 3 buttons give 34, 33 and 33; a height of 25 over 2 rows gives 13 and 12.
      const Integer size = along / n + (i < along % n ? 1 : 0);
      TvcNavButton* b = row[static_cast<size_t>(i)];
      if (horizontal)
        b->SetBounds(b->Left(), b->Top(), size, row_size);
      else
        b->SetBounds(b->Left(), b->Top(), row_size, size);
    }
  }
}

void TvcDBNavigator::DataChanged() { buttons_->UpdateButtonsState(usDataChanged); }
void TvcDBNavigator::EditingChanged() { buttons_->UpdateButtonsState(usEditingChanged); }

void TvcDBNavigator::ActiveChanged() {
  // Bookmarks of a closed dataset are dropped before the buttons update, so the restore button
  // finds none.
  if (!link_->Active()) FreeBookmark(GetDataSet(false));
  buttons_->UpdateButtonsState(usActiveChanged);
}

// Puts a button in the list as it gets its parent, whichever way it was created; the IndexOf test
// prevents a second entry. Other controls are refused before the base class takes them.
void TvcDBNavigator::InsertControl(TControl* c) {
  if (!dynamic_cast<TvcNavButton*>(c))
    throw EInvalidOperation("TvcDBNavigator only accepts controls derived from TvcNavButton");
  TCustomPanel::InsertControl(c);
  auto* b = static_cast<TvcNavButton*>(c);
  if (buttons_->IndexOf(b) < 0) buttons_->buttons_.push_back(b);
}

void TvcDBNavigator::RemoveControl(TControl* c) {
  if (auto* b = dynamic_cast<TvcNavButton*>(c)) buttons_->Detach(b);
  TCustomPanel::RemoveControl(c);
}

void TvcDBNavigator::AlignControls(TControl* AControl, TRect& Rect) {
  TCustomPanel::AlignControls(AControl, Rect);
  // Lays out again after a resize from outside. Without these tests, the size changes made by the
  // layout itself would call it again.
  if (!buttons_->Updating() && !painting_ && !destroying_) buttons_->UpdateButtonsRect();
}

void TvcDBNavigator::CMEnabledChanged(TMessage& Message) {
  TCustomPanel::CMEnabledChanged(Message);
  // Gives the buttons the state of the navigator first; when that is enabled, the dataset rules
  // then switch off those that do not apply.
  for (TvcNavButton* b : buttons_->buttons_) b->SetEnabled(Enabled());
  if (Enabled()) buttons_->UpdateButtonsState(usOther);
}

void TvcDBNavigator::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomPanel::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (link_ && AComponent == link_->DataSource()) SetDataSource(nullptr);
  // Frees the bookmarks of a dataset that is going away, because FreeBookmark has to be called on
  // it.
  if (auto* ds = dynamic_cast<TDataSet*>(AComponent)) FreeBookmark(ds);
}

void TvcDBNavigator::FitNewNavigator() {
  // A navigator still at its first width of 1 takes the width of its buttons in one row.
  if (!fresh_ || buttons_->Count() == 0) return;
  // Cleared first, so the layout at the end wraps at the real width. Fourteen default buttons of
  // 25 without bevels, for example, make it 350 wide; the height is that of the first button.
  fresh_ = false;
  {
    TRestore<bool> guard(painting_, true);
    SetBounds(Left(), Top(), CalcWidth() + 2 * CalcBorderWidth(), buttons_->Items(0)->Height());
  }
  buttons_->UpdateButtonsRect();
}

void TvcDBNavigator::CreateWnd() {
  TCustomPanel::CreateWnd();
  // Defaults are created as late as this, so a navigator that already received buttons keeps just
  // those.
  if (buttons_->Count() == 0) buttons_->CreateDefaultButtons();
  FitNewNavigator();
  buttons_->UpdateButtonsPos();
  UpdateAutosize();
}

void TvcDBNavigator::Paint() { TCustomPanel::Paint(); }
