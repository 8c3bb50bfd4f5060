/*
 * Runs text edits whose input can be held to a picture mask, and ties them to a dataset field. The
 * picture object asks its edit for a dataset and field name: when it gets them, the dataset's mask
 * counts, otherwise its own members do. A typed character goes from the data-aware KeyPress, which
 * checks that the field may change, to the mask edit's KeyPress, which tests the text it would
 * produce. Field contents arrive through DataChange and return through UpdateData, with loading_
 * marking text set by the code rather than the user. DataChange reads focused_ to pick the editing
 * or display form, so entry and exit set that flag before calling it.
 */
#include "controls/base/vcdbedit.h"
#include "controls/base/vcdbedit_props.h"

#include <cmath>

#include "controls/base/vccommon.h"
#include "controls/base/vcdatsrc.h"
#include "controls/base/vcpict.h"
#include "controls/base/vcstr.h"
#include "controls/base/vcsystem.h"
#include "controls/base/vctextlines.h"
#include "platform/classes/typinfo.h"
#include "platform/db/db.h"
#include "gui/dialogs.h"
#include "gui/messages.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"

namespace {

constexpr const char* kTablePictureWarning = "Picture mask already defined in Paradox table. ";
constexpr const char* kMaskError = "Invalid input value.  Use escape key to abandon changes";

// Pads to two digits: 7 gives "07", while 12 stays "12".
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

VELMORA_PUBLISH(TvcDBPicture,
                PublishedString<TvcDBPicture>("PictureMask", &TvcDBPicture::PictureMask, &TvcDBPicture::SetPictureMask),
                PublishedBoolean<TvcDBPicture>("AutoFill", &TvcDBPicture::AutoFill, &TvcDBPicture::SetAutoFill),
                PublishedBoolean<TvcDBPicture>("AllowInvalidExit", &TvcDBPicture::AllowInvalidExit,
                                               &TvcDBPicture::SetAllowInvalidExit));

// Registration is a side effect of initialising this constant during static initialisation.
[[maybe_unused]] static const bool velmora_published_mask_edit = RegisterProperties(
    TvcMaskEdit::StaticClassInfo(), vcprops::Join({vcprops::Picture<TvcMaskEdit>(), vcprops::Lines<TvcMaskEdit>()}));

// ---- TvcDBPicture ---------------------------------------------------------------------------

TvcDBPicture::TvcDBPicture(TvcCustomMaskEdit* Owner) : owner_(Owner) {}

// On false DataSet may still be unset; callers declare it without a value and must not read it
// then.
bool TvcDBPicture::Source(TDataSet*& DataSet, std::string& FieldName) const {
  return owner_ != nullptr && owner_->PictureSource(DataSet, FieldName);
}

// Asks the dataset on each call while the edit is bound, so mask_ alone does not tell which mask
// is in force.
std::string TvcDBPicture::PictureMask() const {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) return mask_;
  std::string mask;
  bool fill, use;
  vcPictureByField(ds, field, true, mask, fill, use);
  return mask;
}

bool TvcDBPicture::AutoFill() const {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) return auto_fill_;
  std::string mask;
  bool fill, use;
  vcPictureByField(ds, field, true, mask, fill, use);
  return fill;
}

// A bound edit reports false whatever was set, so an invalid text cannot be left there.
bool TvcDBPicture::AllowInvalidExit() const {
  TDataSet* ds;
  std::string field;
  return Source(ds, field) ? false : allow_invalid_exit_;
}

// Unbound, the mask is simply kept here. Bound, it is written to the dataset together with the
// current AutoFill, unless the table brings its own mask: then the user gets a warning and nothing
// changes.
void TvcDBPicture::SetPictureMask(const std::string& Value) {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) {
    mask_ = Value;
    return;
  }
  if (!vcPdxPictureMask(ds, field).empty()) {
    MessageDlg(kTablePictureWarning, mtWarning, {mbOK});
    return;
  }
  mask_ = Value;
  vcSetPictureMask(ds, field, mask_, AutoFill(), true, true, true, false);
}

// The flag is kept even when bound, and the mask is read back and written again with it because
// the dataset call takes both at once.
void TvcDBPicture::SetAutoFill(bool Value) {
  auto_fill_ = Value;
  TDataSet* ds;
  std::string field;
  if (Source(ds, field)) vcSetPictureMask(ds, field, PictureMask(), auto_fill_, true, true, true, false);
}

void TvcDBPicture::SetAllowInvalidExit(bool Value) {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) allow_invalid_exit_ = Value;
}

// Copies the dataset's settings into the members, so they hold the last bound values if the edit
// later loses its source. Without a source the members are already the settings.
void TvcDBPicture::Refresh() {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) return;
  mask_ = PictureMask();
  auto_fill_ = AutoFill();
  allow_invalid_exit_ = false;
}

void TvcDBPicture::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TvcDBPicture*>(Source);
  if (other == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  // The setters are used so that a bound target also updates its dataset. The mask goes first,
  // since SetAutoFill writes back whatever mask is then in force.
  SetPictureMask(other->PictureMask());
  SetAutoFill(other->AutoFill());
  SetAllowInvalidExit(other->AllowInvalidExit());
}

// ---- TvcCustomMaskEdit ----------------------------------------------------------------------

TvcCustomMaskEdit::TvcCustomMaskEdit(TComponent* AOwner)
    : TCustomMaskEdit(AOwner), picture_(std::make_unique<TvcDBPicture>(this)) {
  TCustomEdit::SetWantReturns(false);
}

TvcCustomMaskEdit::~TvcCustomMaskEdit() = default;

bool TvcCustomMaskEdit::PictureSource(TDataSet*&, std::string&) const { return false; }

// Refreshes before handing the object out, so callers get members that match the dataset.
TvcDBPicture* TvcCustomMaskEdit::Picture() const {
  picture_->Refresh();
  return picture_.get();
}

void TvcCustomMaskEdit::SetPicture(TvcDBPicture* Value) {
  if (Value != nullptr && Value != picture_.get()) picture_->Assign(Value);
  // A picture mask and an edit mask are not used together: a non-empty picture clears the edit
  // mask.
  if (!picture_->PictureMask().empty()) SetEditMask("");
}

void TvcCustomMaskEdit::SetWordWrap(bool Value) {
  if (Value == word_wrap_) return;
  word_wrap_ = Value;
  SetWordWrapValue(Value);
  // Wrapping is a window style chosen in CreateParams, so an existing window has to be built
  // again.
  if (HandleAllocated()) RecreateWnd();
}

void TvcCustomMaskEdit::SetWantReturns(bool Value) {
  if (Value == TCustomEdit::WantReturns()) return;
  TCustomEdit::SetWantReturns(Value);
  if (HandleAllocated()) RecreateWnd();
}

void TvcCustomMaskEdit::SetShowVertScrollBar(bool Value) {
  if (Value == show_vert_scroll_bar_) return;
  show_vert_scroll_bar_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

bool TvcCustomMaskEdit::HavePictureMask() const { return use_picture_mask_ && !picture_->PictureMask().empty(); }

void TvcCustomMaskEdit::DoOnCheckValue(bool PassesPictureTest) {
  if (OnCheckValue) OnCheckValue(this, PassesPictureTest);
}

// Empty text and an empty mask both pass; otherwise only a complete match does, so a half-typed
// value is invalid. The outcome goes to OnCheckValue on each call, even when the caller ignores
// the result.
bool TvcCustomMaskEdit::IsValidPictureValue(const std::string& Text) {
  const std::string mask = picture_->PictureMask();
  bool valid = true;
  if (!Text.empty() && !mask.empty()) {
    // The validator may fill in characters, so it works on a copy and the edit's text stays as it
    // is.
    std::string copy = Text;
    valid = TvcPictureValidator(mask, picture_->AutoFill()).Picture(copy, false) == prComplete;
  }
  DoOnCheckValue(valid);
  return valid;
}

// Lets the picture complete or reformat the present text. The match result is ignored, and the
// text is set only when it differs, which spares a needless change.
void TvcCustomMaskEdit::ApplyMask() {
  const std::string mask = picture_->PictureMask();
  if (mask.empty()) return;
  std::string text = Text();
  const bool fill = picture_->AutoFill();
  TvcPictureValidator(mask, fill).Picture(text, fill);
  if (text != Text()) SetTextValue(text);
}

// The character is not in the text yet, so the result of the key is worked out first and then
// tested. A key the picture accepts is written here and zeroed, so the control does not insert it
// a second time; a key left non-zero goes on to the control.
void TvcCustomMaskEdit::KeyPress(char& Key) {
  TCustomMaskEdit::KeyPress(Key);
  if (Key != 0 && HavePictureMask()) {
    // The caller reads this flag to tell a zeroed key that changed the text from one that was
    // refused.
    picture_changed_ = false;
    const std::string old_text = Text();
    const int old_len = static_cast<int>(old_text.size());
    const int caret = SelStart();
    const int sel_len = SelLength();
    const unsigned char code = static_cast<unsigned char>(Key);
    if (code == 8) {
      EnableEdit();
      if (OnCheckValue && !ReadOnly()) {
        // Backspace stays with the control; only the text it will leave is built for the check:
        // the selection goes, or else the one character before the caret. At caret 0 without a
        // selection nothing is removed.
        std::string produced = old_text;
        if (sel_len > 0)
          produced.erase(static_cast<size_t>(caret), static_cast<size_t>(sel_len));
        else if (caret > 0)
          produced.erase(static_cast<size_t>(caret - 1), 1);
        IsValidPictureValue(produced);
      }
    } else if (code >= 32) {
      // The key replaces the selection: "abcd" with caret 1, two characters selected and "x" typed
      // gives "axd". The minimum keeps substr from starting beyond the end, which would throw.
      std::string text = old_text.substr(0, static_cast<size_t>(caret)) + Key +
                         old_text.substr(static_cast<size_t>(std::min(old_len, caret + sel_len)));
      const int produced_len = static_cast<int>(text.size());
      // Text that would grow past MaxLength skips the picture and is left to the control. With a
      // limit of 5, a sixth character is skipped, but typing over one selected character keeps the
      // length at 5 and is tested.
      if (!(MaxLength() > 0 && produced_len > MaxLength() && old_len < produced_len)) {
        const std::string mask = picture_->PictureMask();
        const bool fill = picture_->AutoFill();
        const TvcPicResult result = TvcPictureValidator(mask, fill).Picture(text, fill);
        const int new_len = static_cast<int>(text.size());
        // Empty text counts as fully selected too, because both lengths are 0.
        const bool all_selected = caret == 0 && sel_len == old_len;
        bool passes = true;
        bool beeped = false;
        if (result == prComplete || result == prIncomplete) {
          // Edit mode has to come before the text is set, because ReadOnly and the control's own
          // flag depend on the data link.
          EnableEdit();
          if (!ReadOnly()) {
            // The caret moves on by what the picture added. With "12" and the caret at 2, typing
            // "3" that is filled out to "123-" grows the text by 2 and puts the caret at 4. When a
            // selection was replaced and the text did not grow, it moves by one.
            int new_caret;
            if (all_selected)
              new_caret = new_len;
            else if (result == prComplete)
              new_caret = new_len <= old_len ? caret + 1 : caret + (new_len - old_len);
            else
              new_caret = sel_len == 0 ? caret + (new_len - old_len) : caret + 1;
            SetTextValue(text);
            SetModified(true);
            SetSelStart(new_caret);
            SetSelLength(0);
          }
          Key = 0;
          picture_changed_ = true;
          passes = result == prComplete;
        } else if (result == prError) {
          // Nothing follows the caret or the selection, so no later text could make this key
          // right: it is dropped with a beep, and OnCheckValue is not told since the text is
          // unchanged.
          if (caret + sel_len >= old_len) {
            Key = 0;
            MessageBeep(0);
            beeped = true;
          } else {
            passes = false;  // typed in the middle: the edit takes it, the check says no
          }
        }
        if (!ReadOnly() && !beeped) DoOnCheckValue(passes);
      }
    }
  }
  if (Key == 13 && !WantReturns()) Key = 0;
}

void TvcCustomMaskEdit::KeyUp(Word& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyUp(Key, Shift);
  // Delete produces no character and so never reaches KeyPress; by the time the key is released
  // the text is already changed and can be tested.
  if (Key == VK_DELETE && OnCheckValue && HavePictureMask()) IsValidPictureValue(Text());
}

// Only modified text is tested. The test comes before AllowInvalidExit is asked, so OnCheckValue
// hears of invalid text even where leaving is allowed.
void TvcCustomMaskEdit::DoExit() {
  exit_refused_ = false;
  if (HavePictureMask() && Modified() && !IsValidPictureValue(Text()) && !picture_->AllowInvalidExit()) {
    // The focus stays until the text matches or the user puts it right.
    SelectAll();
    SetModified(true);
    MessageBeep(0);
    exit_refused_ = true;
    // Abort raises a silent exception, so the inherited exit code below is not reached and the
    // caller of DoExit stops as well.
    Abort();
  }
  TCustomMaskEdit::DoExit();
}

void TvcCustomMaskEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  // Both styles are removed first and added back only by the settings below, whatever the
  // inherited code chose.
  Params.Style &= ~(ES_WANTRETURN | ES_AUTOVSCROLL);
  // Only a framed edit without wrapping is a true single-line control; a borderless one is
  // multiline even when it shows one line.
  const bool single_line = BorderStyle() == bsSingle && !word_wrap_;
  if (!single_line) {
    Params.Style |= ES_MULTILINE;
    if (word_wrap_) {
      Params.Style |= ES_AUTOVSCROLL;
      // Windows wraps lines in a multiline edit only when horizontal auto-scrolling is off.
      Params.Style &= ~ES_AUTOHSCROLL;
    }
  }
  if (WantReturns()) Params.Style |= ES_WANTRETURN;
  if (show_vert_scroll_bar_) Params.Style |= WS_VSCROLL;
}

void TvcCustomMaskEdit::CreateWnd() {
  TCustomMaskEdit::CreateWnd();
  // The text rectangle belongs to the window, so it must be set again each time the window is
  // created.
  SetEditRect();
}

void TvcCustomMaskEdit::Resize() {
  TCustomMaskEdit::Resize();
  if (HandleAllocated()) SetEditRect();
}

void TvcCustomMaskEdit::SetEditRect() {
  Integer margin = 1;
  if (BorderStyle() == bsSingle)
    margin = 0;
  else if (vcIsClass(Parent(), "TvcCustomDBGrid"))
    margin = 2;
  TCustomEdit::SetEditRect(TRect{margin, margin, ClientWidth() - 1, ClientHeight() + 1});
}

// ---- TvcDBCustomEdit ------------------------------------------------------------------------

[[maybe_unused]] static const bool velmora_published_db_edit =
    RegisterProperties(TvcDBEdit::StaticClassInfo(),
                       vcprops::Join({vcprops::Data<TvcDBEdit>(), vcprops::Picture<TvcDBEdit>(),
                                      vcprops::Lines<TvcDBEdit>()}));

TvcDBCustomEdit::TvcDBCustomEdit(TComponent* AOwner)
    : TvcCustomMaskEdit(AOwner), link_(std::make_unique<TFieldDataLink>()) {
  link_->SetControl(this);
  link_->OnDataChange = [this](TObject*) { DataChange(); };
  link_->OnEditingChange = [this](TObject*) { EditingChange(); };
  link_->OnUpdateData = [this](TObject*) { UpdateData(); };
}

TvcDBCustomEdit::~TvcDBCustomEdit() {
  // The handlers capture this, so they are cleared before the source is detached; detaching could
  // otherwise call into an edit being destroyed.
  link_->OnDataChange = nullptr;
  link_->OnEditingChange = nullptr;
  link_->OnUpdateData = nullptr;
  link_->SetDataSource(nullptr);
}

// Gives null when the link's source is a plain TDataSource; code that only needs some source asks
// the link directly.
TvcDataSource* TvcDBCustomEdit::DataSource() const { return dynamic_cast<TvcDataSource*>(link_->DataSource()); }

void TvcDBCustomEdit::SetDataSource(TDataSource* Value) { link_->SetDataSource(Value); }

const std::string& TvcDBCustomEdit::DataField() const { return link_->FieldName(); }

void TvcDBCustomEdit::SetDataField(const std::string& Value) {
  // A limit equal to the old field's size is taken as coming from that field and dropped, so
  // DataChange can set the new one. Size 10 with MaxLength 10 becomes 0, while a limit of 6 stays.
  // This must run before the field name changes.
  if (TField* old = link_->Field(); old != nullptr && MaxLength() > 0 && MaxLength() == old->Size()) SetMaxLength(0);
  link_->SetFieldName(Value);
}

TField* TvcDBCustomEdit::Field() const { return link_->Field(); }

// This is the link's setting. The control's own read-only flag is separate: EditingChange switches
// it with the edit state of the dataset.
bool TvcDBCustomEdit::ReadOnly() const { return link_->ReadOnly(); }

void TvcDBCustomEdit::SetReadOnly(bool Value) {
  link_->SetReadOnly(Value);
  TCustomEdit::SetReadOnly(Value);
}

// Needs only a dataset and a field name, not a field object, so masks can be found while Field()
// is still null.
bool TvcDBCustomEdit::PictureSource(TDataSet*& DataSet, std::string& FieldName) const {
  TDataSource* source = link_->DataSource();
  if (source == nullptr || source->DataSet() == nullptr || link_->FieldName().empty()) return false;
  DataSet = source->DataSet();
  FieldName = link_->FieldName();
  return true;
}

bool TvcDBCustomEdit::GetFieldMapText(const std::string&, std::string&) const { return false; }

// The type of a bound field wins; unbound_data_type_ counts only while there is no field.
bool TvcDBCustomEdit::isDateField() const {
  if (TField* f = Field()) return f->DataType() == ftDate;
  return unbound_data_type_ == vcEdtDate;
}
bool TvcDBCustomEdit::isTimeField() const {
  if (TField* f = Field()) return f->DataType() == ftTime;
  return unbound_data_type_ == vcEdtTime;
}
bool TvcDBCustomEdit::isDateTimeField() const {
  if (TField* f = Field()) return f->DataType() == ftDateTime;
  return unbound_data_type_ == vcEdtDateTime;
}
bool TvcDBCustomEdit::IsMemoField() const { return Field() != nullptr && Field()->DataType() == ftMemo; }

// Also true for empty text, which DoAutoFillDate relies on to begin a new date.
bool TvcDBCustomEdit::AllSelected() const {
  return SelStart() == 0 && SelLength() == static_cast<Integer>(Text().size());
}

void TvcDBCustomEdit::EnableEdit() { link_->Edit(); }

// Sets the edit's own flag, which the exit check reads, and the link's flag, which makes it store
// the text. A read-only field sets neither.
void TvcDBCustomEdit::MarkModified() {
  if (Field() != nullptr && Field()->ReadOnly()) return;
  SetModified(true);
  link_->SetModified();
}

void TvcDBCustomEdit::UpdateCaret() {
  if (Editable() && !CaretVisible())
    ShowCaret(this);
  else if (!Editable() && CaretVisible())
    HideCaret(this);
}

void TvcDBCustomEdit::WMSetFocus(TMessage& Message) {
  TvcCustomMaskEdit::WMSetFocus(Message);
  UpdateCaret();
}

void TvcDBCustomEdit::SetDisplayedText(const std::string& Value) {
  // The earlier value is put back rather than false, so a call made during loading does not end
  // the loading state too soon.
  const bool was_loading = loading_;
  loading_ = true;
  TScopeExit undo([&] { loading_ = was_loading; });
  SetTextValue(Value);
}

// Bound, the link brings the field's value back; otherwise the text saved by CMEnter returns.
// Modified is cleared last, since setting the text can set it.
void TvcDBCustomEdit::Reset() {
  if (link_->DataSource() != nullptr && Field() != nullptr) {
    link_->Reset();
  } else {
    SetDisplayedText(entry_text_);
  }
  SelectAll();
  SetModified(false);
  if (OnCheckValue) IsValidPictureValue(Text());
}

void TvcDBCustomEdit::DataChange() {
  // While this is set, Change does not report the new text to the link, so showing a record is not
  // mistaken for typing.
  loading_ = true;
  TScopeExit done([this] { loading_ = false; });
  TField* field = Field();
  if (field == nullptr) {
    have_alignment_ = false;
    SetEditMask("");
    SetTextValue("");
    return;
  }
  if (!have_alignment_ || alignment_ != field->Alignment()) {
    SetTextValue("");
    alignment_ = field->Alignment();
    have_alignment_ = true;
  }
  if (!HavePictureMask()) SetEditMask(field->EditMask());
  // Only a limit of 0 is replaced, so a limit set by hand stays in force.
  if (field->DataType() == ftString && MaxLength() == 0) SetMaxLength(field->Size());
  // While focused and changeable the field's editing form is shown, otherwise its formatted form;
  // a memo shows its contents rather than a placeholder.
  if ((focused_ || IsMemoField()) && link_->CanModify())
    SetTextValue(IsMemoField() ? field->AsString() : field->Text());
  else
    SetTextValue(field->DisplayText());
}

void TvcDBCustomEdit::EditingChange() { TCustomEdit::SetReadOnly(!link_->Editing()); }

// Checks the text and then stores it, so a raised error leaves the field untouched and the text
// still pending.
void TvcDBCustomEdit::UpdateData() {
  if (ReadOnly()) return;
  TField* field = Field();
  if (field == nullptr) return;
  // A descendant may show something other than it stores, as the mapped combo box does, so the
  // stored form is what is tested and written.
  const std::string text = GetStoredText();
  TDataSet* dataset = field->DataSet();
  if (Picture()->PictureMask().empty() || !vcGetValidateWithMask(dataset)) {
    ValidateEdit();
  } else if (!IsValidPictureValue(text)) {
    // A handler takes the place of the beep and the error; if it returns without raising, the text
    // still goes on to the field.
    if (TvcInvalidValueEvent handler = vcGetOnInvalidValue(dataset)) {
      handler(dataset, field);
    } else {
      MessageBeep(0);
      throw EDBEditError(kMaskError);
    }
  }
  // The data link asks only when the text changed since the field was shown.
  if (IsMemoField()) {
    // Memo text is written as it is, past the input conversion that SetText applies for other
    // fields.
    field->SetAsString(text);
  } else if (!link_->Editing() && !vcisNonPhysicalField(field)) {
    return;
  } else if (field->DataType() == ftDateTime && !text.empty() && vcStrToDate(text)) {
    TDateTime date;
    if (!vcScanDate(text, date)) return;
    const TDateTime whole = vcStrToDateTimeVal(text);
    // The date comes from the scan and the time from the fraction of the full value: a whole of
    // 100.75 leaves 0.75, which is 18:00.
    field->SetAsDateTime(date + (whole - std::floor(whole)));
    SetModified(false);
  } else {
    field->SetText(text);
  }
  // The field holds the text now: nothing is pending in the edit.
  SetModified(false);
}

// Each blank adds the next piece of the current date or time. Returns false when the blank should
// be handled as ordinary text, and true once it has been used, even if nothing was added.
bool TvcDBCustomEdit::DoAutoFillDate(char& Key) {
  if (TCustomEdit::ReadOnly() && link_->DataSource() == nullptr) return false;
  if (!isDateField() && !isTimeField() && !isDateTimeField()) return false;
  std::string text = Text();
  const bool all = AllSelected();
  // Filling in works only at the end of the text or over a full selection; a blank typed in the
  // middle stays a blank.
  if (SelStart() != static_cast<Integer>(text.size()) && !all) return false;
  Key = 0;
  if (link_->DataSource() != nullptr && link_->ReadOnly()) {
    MessageBeep(0);
    return true;
  }
  EnableEdit();
  if (all) text.clear();

  const TFormatSettings& fs = FormatSettings();
  const char ds = fs.DateSeparator;
  const char ts = fs.TimeSeparator;
  auto ends_with = [&](char c) { return !text.empty() && text.back() == c; };
  const int date_seps = strCount(text, ds);
  // Complete means that something follows the second separator: "3/14/" is not complete yet,
  // "3/14/2" is.
  const bool date_complete = date_seps >= 2 && !ends_with(ds);
  const int len = static_cast<int>(text.size());

  // Common end of the paths that keep the text: it puts the caret at the end, so the next blank
  // carries on from there.
  auto finish = [&] {
    SetTextValue(text);
    SetSelStart(static_cast<Integer>(text.size()));
    SetSelLength(0);
    MarkModified();
    if (OnCheckValue) IsValidPictureValue(text);
    return true;
  };

  int part;
  if (isTimeField()) {
    part = vcGetTimeCursorPosition(len, text);
  } else if (all) {
    const TvcDateOrder order = vcGetDateOrder(fs.ShortDateFormat);
    part = order == vcdoDMY ? vcdsDay : order == vcdoMDY ? vcdsMonth : vcdsYear;
  } else if (!date_complete && !ends_with(ds)) {
    // The piece before the caret may have been typed by hand, so this blank only closes it: "3"
    // becomes "3/". The next blank adds the following part.
    text += ds;
    return finish();
  } else {
    part = vcGetDateTimeCursorPosition(len, text, false);
  }
  // Parts are compared by value, so the date parts must stay below vcdsHour. A finished date, or a
  // time field, moves on to the hour.
  if ((date_complete || isTimeField()) && part < vcdsHour) part = vcdsHour;

  Word year, month, day, hour, minute, second, msec;
  const TDateTime now = Now();
  DecodeDate(now, year, month, day);
  DecodeTime(now, hour, minute, second, msec);
  // In lower case, so that "MM" in the system format is found as "mm".
  const std::string format = LowerCase(fs.ShortDateFormat);
  if (part <= vcdsYear) {
    if (part == vcdsDay)
      text += format.find("dd") != std::string::npos ? TwoDigits(day) : std::to_string(day);
    else if (part == vcdsMonth)
      text += format.find("mm") != std::string::npos ? TwoDigits(month) : std::to_string(month);
    else
      text += format.find("yyyy") != std::string::npos ? std::to_string(year) : TwoDigits(year % 100);
    // A separator follows only while fewer than two are present: month 3 in the format m/d/yyyy
    // gives "3/", and the year in last place gets none.
    if (!ends_with(ds) && strCount(text, ds) < 2) text += ds;
    return finish();
  }

  if (isDateField()) return finish();
  const bool has_am = !fs.TimeAMString.empty();
  const int time_seps = strCount(text, ts);
  const std::string upper = UpperCase(text);
  // With an AM text in the settings the time ends at the AM or PM mark; without one it ends once
  // something follows the second separator. After that a blank adds nothing.
  const bool time_ended = has_am ? (upper.find(UpperCase(fs.TimeAMString)) != std::string::npos ||
                                    upper.find(UpperCase(fs.TimePMString)) != std::string::npos)
                                 : (time_seps >= 2 && !ends_with(ts));
  if (time_ended) return finish();
  // Seconds already typed: the next blank goes on to AM or PM.
  if (part == vcdsSecond && time_seps >= 2 && !ends_with(ts)) part = vcdsAMPM;
  // In a date and time field one blank first parts the date from the time; the next one adds the
  // hour.
  if (part == vcdsHour && isDateTimeField() && !ends_with(' ')) {
    text += ' ';
    return finish();
  }
  if (part == vcdsMinute && !ends_with(ts)) {
    text += ts;
    return finish();
  }
  switch (part) {
    case vcdsHour: {
      int h = hour;
      // Twelve-hour form: 0 and 12 both give 12, and 13 gives 1.
      if (has_am) h = h % 12 == 0 ? 12 : h % 12;
      text += std::to_string(h) + ts;
      break;
    }
    case vcdsMinute:
      text += TwoDigits(minute) + ts;
      break;
    case vcdsSecond:
      text += TwoDigits(second);
      break;
    default:
      if (!ends_with(' ')) text += ' ';
      text += hour < 12 ? "AM" : "PM";
      break;
  }
  return finish();
}

void TvcDBCustomEdit::KeyDown(Word& Key, TShiftState Shift) {
  // Remembered for KeyPress, which gets no shift state and must not fill in a date on Ctrl+Space.
  ctrl_down_ = Shift.Contains(ssCtrl);
  if (Key == VK_F2 && Editable()) SetSelLength(0);
  TvcCustomMaskEdit::KeyDown(Key, Shift);
  // Delete and Shift+Insert change the text without a printable character, so edit mode is entered
  // here instead of in KeyPress.
  if ((Key == VK_DELETE && !Shift.Contains(ssCtrl)) || (Key == VK_INSERT && Shift.Contains(ssShift))) {
    EnableEdit();
    MarkModified();
  }
}

// Runs in a fixed order: may the field change, does a blank fill in a date, does the picture
// accept the key, does the field accept the character. Only then is the edit marked as modified.
void TvcDBCustomEdit::KeyPress(char& Key) {
  const unsigned char code = static_cast<unsigned char>(Key);
  const bool printable = code >= 32 || code == 8;
  TField* field = Field();
  if (printable) {
    if (link_->ReadOnly()) {
      // A read-only edit takes keys only while its dataset is being edited.
      TDataSet* ds = link_->DataSource() != nullptr ? link_->DataSource()->DataSet() : nullptr;
      if (ds == nullptr || (ds->State() != dsEdit && ds->State() != dsInsert)) {
        Key = 0;
        return;
      }
    } else if (field != nullptr && vcisNonPhysicalField(field)) {
      if (field->ReadOnly() || !field->DataSet()->CanModify()) {
        Key = 0;
        return;
      }
      // Such a field is not covered by the link's own edit mode, so the dataset is put into edit
      // state and the control unlocked directly.
      field->DataSet()->Edit();
      TCustomEdit::SetReadOnly(false);
    }
  }
  // A picture that fills in text itself keeps the blank for its own use.
  if (Key == ' ' && auto_fill_date_ && !(Picture()->AutoFill() && HavePictureMask()) &&
      !(ctrl_down_ || GetKeyState(VK_CONTROL) < 0)) {
    if (DoAutoFillDate(Key)) return;
  }
  const std::string before = Text();
  TvcCustomMaskEdit::KeyPress(Key);
  if (Key == 0) {
    // A zero key with a changed text means the picture already wrote it, so the change is recorded
    // here; a refused key leaves nothing to record.
    if (PictureChanged()) MarkModified();
    return;
  }
  std::string display;
  // With mapped text the user types the display form, so the field's character test, meant for
  // stored values, is skipped.
  if (field != nullptr && !GetFieldMapText("", display) && code >= 32 && !field->IsValidChar(Key)) {
    MessageBeep(0);
    Key = 0;
    return;
  }
  // 8 is backspace, 22 Ctrl+V and 24 Ctrl+X: control characters that alter the text. If edit mode
  // could not be entered, the key is dropped below.
  if (code == 8 || code == 22 || code == 24 || code >= 32) {
    EnableEdit();
    MarkModified();
    if (!Editable()) Key = 0;
  } else if (code == 27) {
    Reset();
    Key = 0;
  }
}

void TvcDBCustomEdit::Change() {
  if (!loading_ && link_->DataSource() != nullptr && Field() == nullptr) SetModified(true);
  if (!loading_) link_->SetModified();
  TvcCustomMaskEdit::Change();
}

bool TvcDBCustomEdit::EditCanModify() {
  TField* field = Field();
  if (field == nullptr) return true;
  if (link_->Edit()) return true;
  // The link may refuse a non-physical field, so this asks the field, the link and the dataset
  // whether the change is allowed.
  return vcisNonPhysicalField(field) && !field->ReadOnly() && !link_->ReadOnly() && field->DataSet()->CanModify();
}

void TvcDBCustomEdit::CMEnter(TMessage& Message) {
  // Set before DataChange so that the field appears in its editing form. Text still pending in the
  // link is not overwritten.
  focused_ = true;
  if (Field() != nullptr) {
    if (!link_->Modified()) DataChange();
  } else {
    entry_text_ = Text();
  }
  TvcCustomMaskEdit::CMEnter(Message);
}

void TvcDBCustomEdit::DoEnter() {
  Picture()->Refresh();
  // Unbound edits start unmodified, so the exit check applies only to changes made during this
  // visit.
  if (Field() == nullptr) SetModified(false);
  TvcCustomMaskEdit::DoEnter();
}

void TvcDBCustomEdit::CMExit(TMessage& /*Message*/) {
  try {
    // Storing comes first, and a failure selects the text and travels on, so the exit is not
    // completed. A successful store clears Modified, which leaves the picture test in DoExit for
    // text that reached no field.
    link_->UpdateRecord();
  } catch (...) {
    SelectAll();
    throw;
  }
  DoExit();  // refuses to leave an incomplete text by raising
  // Cleared only after DoExit has agreed, so a refused exit still counts as focused; the reload
  // then shows the formatted form.
  focused_ = false;
  if (!link_->Modified()) DataChange();
}

void TvcDBCustomEdit::WMPaste(TMessage& Message) {
  if (link_->DataSource() == nullptr && ReadOnly()) return;
  if (link_->DataSource() == nullptr) TCustomEdit::SetReadOnly(false);
  // The control must be unlocked before the inherited paste, or it would ignore the text.
  EnableEdit();
  TvcCustomMaskEdit::WMPaste(Message);
  MarkModified();
  // What the picture fills in moves the caret with it.
  const Integer pasted_len = static_cast<Integer>(Text().size());
  const Integer caret = SelStart();
  ApplyMask();
  // Keeps the caret behind the same text: pasting "12" leaves it at 2, and a picture that makes
  // "12-" moves it to 2 + 3 - 2 = 3.
  if (SelLength() == 0) SetSelStart(caret + static_cast<Integer>(Text().size()) - pasted_len);
  if (OnCheckValue) IsValidPictureValue(Text());
}

void TvcDBCustomEdit::WMCut(TMessage& Message) {
  EnableEdit();
  TvcCustomMaskEdit::WMCut(Message);
  MarkModified();
  if (OnCheckValue) IsValidPictureValue(Text());
}

void TvcDBCustomEdit::WndProc(TMessage& Message) {
  if (Message.Msg == CM_GETDATALINK) {
    // Converted to TDataLink* first, because the receiver turns the number back into that base
    // type. The edit still owns the link.
    Message.Result = reinterpret_cast<std::intptr_t>(static_cast<TDataLink*>(link_.get()));
    return;
  }
  TvcCustomMaskEdit::WndProc(Message);
}

void TvcDBCustomEdit::Loaded() {
  TvcCustomMaskEdit::Loaded();
  // A loaded limit equal to the field's size is taken as the field's own and dropped, so
  // DataChange can set it again from the field.
  if (TField* f = Field(); f != nullptr && f->DataType() == ftString && MaxLength() == f->Size()) SetMaxLength(0);
  if (link_->DataSource() == nullptr) TCustomEdit::SetReadOnly(false);
}

TRect TvcDBCustomEdit::GetClientEditRect() const {
  TRect r = GetClientRect();
  if (GetShowButton()) r.Right -= GetIconIndent();
  return r;
}

void TvcDBCustomEdit::PaintCopy(TCanvas* Canvas, const TRect& Rect) {
  if (Canvas == nullptr) return;
  TControlState state = ControlState();
  // Marks the control as painting a copy for the time of the call; the saved state returns on each
  // way out, exceptions included.
  SetControlState(TControlState(state).Include(csPaintCopy));
  TScopeExit restore([this, state] { SetControlState(state); });

  Canvas->SetFont(*Font());
  if (!Enabled() && Color() != clInactiveCaption) Canvas->Font()->SetColor(clInactiveCaption);
  // Comes after the disabled colour and so overrides it inside a grid.
  if (vcIsClass(Parent(), "TvcDBGrid")) Canvas->Font()->SetColor(Parent()->Font()->Color());

  TRect r = Rect;
  if (BorderStyle() == bsSingle) {
    // Cell copies of 3-D edits have no frame: the grid's lines are their frame.
    if (!Ctl3D()) {
      Canvas->Brush()->SetColor(clWindowFrame);
      Canvas->FrameRect(r);
    }
    // The inset applies even when no frame was drawn, so the text sits in the same place either
    // way.
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  Canvas->Brush()->SetColor(Color());
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->FillRect(r);

  std::string text;
  TField* field = Field();
  if (field != nullptr) {
    std::string display;
    if (IsMemoField())
      text = field->AsString();
    else
      text = GetFieldMapText(field->AsString(), display) ? display : field->DisplayText();
  } else {
    text = Text();
  }
  // Each byte of the text is replaced by one password character, so its length still shows.
  if (PasswordChar() != 0) text.assign(text.size(), PasswordChar());

  const TAlignment alignment = field != nullptr ? field->Alignment() : taLeftJustify;
  const Integer margin = 1;
  TvcWriteTextOptions options = WordWrap() ? vcWto(wtoWordWrap) : 0;
  TRect text_rect = r;
  // Right-aligned text ends where the button begins; otherwise the button would cover its last
  // characters.
  if (alignment == taRightJustify && GetShowButton()) text_rect.Right = Rect.Left + GetIconLeft();
  text_rect.Right -= alignment == taRightJustify ? margin + 1 : 0;
  vcWriteTextLines(Canvas, text_rect, margin + 1, 2, text, alignment, options);
}
