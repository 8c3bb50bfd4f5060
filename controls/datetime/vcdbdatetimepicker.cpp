/*
 * Edits a date, a time or both as text, bound to a field or standing alone. value_ holds the
 * moment being edited, the text is formatted from it, and token_ numbers the part of the text that
 * is selected. Field changes come in through the data link to DataChange, and UpdateData writes
 * the user's change back. The drop-down calendar writes its date into value_ while it is open;
 * CloseUp then keeps it or restores the value saved at opening. One mouse watch, shared by the
 * whole program, closes the calendar on a click elsewhere.
 */
#include "controls/datetime/vcdbdatetimepicker.h"

#include <algorithm>

#include "controls/datetime/vcdtptokens.h"
#include "controls/base/vcintl.h"
#include "controls/base/vccommon.h"
#include "controls/base/vcsystem.h"
#include "gui/forms.h"
#include "platform/classes/typinfo.h"
#include "gui/windraw.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/scope.h"

using namespace vcdtp;

namespace {
// Declared ahead because the picker's destructor calls it before the drop-down section defines it.
void UnhookCalendarMouse();
}  // namespace

// ---- Calendar options ------------------------------------------------------

TvcCalendarOptions::TvcCalendarOptions(TComponent* AOwner)
    : colors_(std::make_unique<TvcDateTimeColors>(AOwner)),
      font_(std::make_unique<TFont>()),
      popup_year_options_(std::make_unique<TvcPopupYearOptions>()) {}

TvcCalendarOptions::~TvcCalendarOptions() = default;

// The object held here is assigned to and not swapped, so pointers handed out by the getter stay
// valid and the caller keeps its own object. Setting it to itself does nothing.
void TvcCalendarOptions::SetColors(TvcDateTimeColors* v) {
  if (v != colors_.get()) colors_->Assign(v);
}
void TvcCalendarOptions::SetFont(TFont* v) {
  if (v != font_.get()) font_->Assign(*v);
}
void TvcCalendarOptions::SetPopupYearOptions(TvcPopupYearOptions* v) {
  if (v != popup_year_options_.get()) popup_year_options_->Assign(v);
}

// ---- The picker --------------------------------------------------------------

// Settings a grid or a form sets by name: the binding first of all.
using Picker = TvcDBCustomDateTimePicker;
// The constant exists for the side effect of its initializer, which registers the properties;
// nothing reads it, hence the attribute.
[[maybe_unused]] static const bool velmora_published_picker = RegisterProperties(
    Picker::StaticClassInfo(),
    {PublishedObject<Picker, TDataSource>(
         "DataSource", [](Picker* p) { return p->DataSource(); }, [](Picker* p, TDataSource* s) { p->SetDataSource(s); }),
     PublishedString<Picker>(
         "DataField", [](Picker* p) { return p->DataField(); }, [](Picker* p, const std::string& f) { p->SetDataField(f); }),
     PublishedBoolean<Picker>("ReadOnly", &Picker::PickerReadOnly, &Picker::SetPickerReadOnly),
     PublishedString<Picker>(
         "DisplayFormat", [](Picker* p) { return p->DisplayFormat(); },
         [](Picker* p, const std::string& f) { p->SetDisplayFormat(f); }),
     PublishedEnum<Picker>("DateFormat", &Picker::DateFormat, &Picker::SetDateFormat),
     PublishedEnum<Picker>("UnboundDataType", &Picker::UnboundDataType, &Picker::SetUnboundDataType),
     PublishedInteger<Picker>("Epoch", &Picker::Epoch, &Picker::SetEpoch),
     PublishedBoolean<Picker>("ShowButton", &Picker::ShowButton, &Picker::SetShowButton),
     PublishedBoolean<Picker>("VidiVozer", &Picker::VidiVozer, &Picker::SetVidiVozer)});

TvcDBCustomDateTimePicker::TvcDBCustomDateTimePicker(TComponent* AOwner)
    : TCustomEdit(AOwner),
      epoch_(vcIntl()->DefaultEpochYear()),
      calendar_attributes_(std::make_unique<TvcCalendarOptions>(this)),
      link_(std::make_unique<TFieldDataLink>()) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  // The link is wired before the button exists. DataChange can therefore run with holder_ still
  // null, which UpdateButtonPosition and SetEditRect check for.
  link_->SetControl(this);
  link_->OnDataChange = [this](TObject* s) { DataChange(s); };
  link_->OnUpdateData = [this](TObject* s) { UpdateData(s); };
  SetAutoSelect(false);
  // The button has no window of its own, so it sits in a small child window laid over the edit.
  // Both are owned by the picker and freed with it.
  holder_ = new TWinControl(this);
  holder_->SetParent(this);
  // These bounds are provisional: UpdateButtonPosition, called at the end, sets the final ones
  // from the client area and the border.
  int bw = std::max(GetSystemMetrics(SM_CXVSCROLL) + 4, 17);
  holder_->SetBounds(Width() - bw, 0, bw, 17);
  button_ = new TvcDateComboButton(this, this);
  button_->SetParent(holder_);
  button_->OnClick = [this](TObject* s) { BtnClick(s); };
  UpdateButtonPosition();
}

TvcDBCustomDateTimePicker::~TvcDBCustomDateTimePicker() {
  if (calendar_ && calendar_->Visible()) {
    // Freed while its calendar is down: the mouse watch and the hints
    // return as closing would leave them.
    UnhookCalendarMouse();
    Application()->SetShowHint(true);
  }
  // Both handlers capture this, so they are taken off before the members go and the link can no
  // longer call into a picker being destroyed.
  link_->OnDataChange = nullptr;
  link_->OnUpdateData = nullptr;
}

// ---- Data ----------------------------------------------------------------------

TDataSource* TvcDBCustomDateTimePicker::DataSource() const { return link_->DataSource(); }

// Asking for the free notification is what makes Notification run when the source is destroyed,
// which then detaches it here. Detaching also puts UnboundDataType back to date and time, so a
// kind chosen earlier must be set again afterwards.
void TvcDBCustomDateTimePicker::SetDataSource(TDataSource* v) {
  link_->SetDataSource(v);
  if (v) v->FreeNotification(this);
  else unbound_type_ = vcDTEdtDateTime;
}

const std::string& TvcDBCustomDateTimePicker::DataField() const { return link_->FieldName(); }

void TvcDBCustomDateTimePicker::SetDataField(const std::string& v) {
  link_->SetFieldName(v);
  if (v.empty()) unbound_type_ = vcDTEdtDateTime;
}

TField* TvcDBCustomDateTimePicker::GetField() const { return link_->Field(); }

bool TvcDBCustomDateTimePicker::PickerReadOnly() const { return link_->ReadOnly(); }

// The link's flag is the lasting one, which PickerReadOnly and CanEdit read. The edit's own flag
// only follows it here; DropDown changes that one alone.
void TvcDBCustomDateTimePicker::SetPickerReadOnly(bool v) {
  link_->SetReadOnly(v);
  SetReadOnly(v);
}

void TvcDBCustomDateTimePicker::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && link_ && AComponent == link_->DataSource()) SetDataSource(nullptr);
}

// A picker is in one of three states: bound to a live field, waiting (a source or a field name is
// set but there is no field yet), or unbound with neither. A waiting picker shows blank text and
// does not open its calendar.
bool TvcDBCustomDateTimePicker::Unbound() const { return !GetField() && !Waiting(); }
bool TvcDBCustomDateTimePicker::Waiting() const {
  return !GetField() && (DataSource() != nullptr || !DataField().empty());
}

bool TvcDBCustomDateTimePicker::CanEdit() const {
  if (PickerReadOnly()) return false;
  if (TField* f = GetField()) {
    if (f->ReadOnly() || !f->DataSet() || !f->DataSet()->CanModify()) return false;
  }
  // With AutoEdit off the picker may not start an edit itself, so the record must already be in
  // edit or insert state. An unbound picker that is not read-only passes all the tests.
  if (TDataSource* s = DataSource(); s && !s->AutoEdit())
    return s->State() == dsEdit || s->State() == dsInsert;
  return true;
}

// Asks whether a value may be written at this moment, where CanEdit asks whether the user may
// begin changing it. A record in browse state therefore fails here, except for calculated and
// lookup fields, which are written without an edit.
bool TvcDBCustomDateTimePicker::EditCanModify() {
  TField* f = GetField();
  if (!f) return true;
  TDataSource* s = DataSource();
  if (s && (s->State() == dsEdit || s->State() == dsInsert)) return true;
  return !PickerReadOnly() && (f->Calculated() || f->Lookup()) && !f->ReadOnly() && f->DataSet() &&
         f->DataSet()->CanModify();
}

void TvcDBCustomDateTimePicker::EnableEdit() {
  if (GetField()) link_->Edit();
}

void TvcDBCustomDateTimePicker::SetModifiedState(bool b) {
  TField* f = GetField();
  // A read-only field never gets the mark, so leaving the picker has nothing to write.
  if (b && f && f->ReadOnly()) return;
  if (b && f) {
    // A changed value needs the record in edit mode, or leaving would
    // drop it.
    link_->Edit();
    link_->SetModified();
  }
  SetModified(b);
}

void TvcDBCustomDateTimePicker::UpdateRecord() { link_->UpdateRecord(); }

// A bound picker reloads from the field through the link. An unbound one has no such source and
// falls back on the value CMEnter saved.
void TvcDBCustomDateTimePicker::Reset() {
  if (GetField()) link_->Reset();
  else value_ = entry_value_;
  SetModified(false);
}

void TvcDBCustomDateTimePicker::DataChange(TObject*) {
  TField* f = GetField();
  // Done first, since a new field may be time-only and have no button, and this must also happen
  // on the early returns below.
  UpdateButtonPosition();
  if (!f) {
    // An unbound picker is the only keeper of its value, so an event from the link must not touch
    // it. A waiting one goes on to blank its text.
    if (Unbound()) return;
    RefreshText();
    return;
  }
  if (f->Alignment() != field_alignment_) {
    SetTextValue("");
    field_alignment_ = f->Alignment();
    SetAlignmentValue(field_alignment_);
  }
  TDataSetState state = DataSource() ? DataSource()->State() : dsInactive;
  if (f->IsNull()) {
    value_ = 0;
    SetTextValue("");
    // In edit state token_ stays as it is, so the part the user was working on remains the current
    // one. In the other states listed, a new record starts again at the first part.
    if (state == dsBrowse || state == dsInsert) {
      token_ = 1;
      SelectAll();
    }
    return;
  }
  value_ = f->AsDateTime();
  SetTextValue(GetDateTimeStoredText(value_));
  if (state == dsBrowse) {
    token_ = 1;
    SelectAll();
  }
  if (Text().empty()) SetTextValue(GetDateTimeStoredText(f->AsDateTime()));
  Invalidate();
}

void TvcDBCustomDateTimePicker::UpdateData(TObject*) {
  TField* f = GetField();
  // Without the user's mark nothing is written, so merely passing through the picker leaves the
  // field alone.
  if (!f || ReadOnly() || !Modified()) return;
  // Calculated and lookup fields may be written although the link is not editing, in line with
  // EditCanModify.
  if (!link_->Editing() && !f->Calculated() && !f->Lookup()) return;
  if (IsDateOnlyField()) {
    // The field's own time of day stays.
    TDateTime stored = f->IsNull() ? 0 : f->AsDateTime();
    // The new day is joined to the stored time: a field holding 45000.75 and a picked 45010 give
    // 45010.75. A date-time field whose format shows no time also comes this way.
    value_ = WholeDays(value_) + TimeOfDay(stored);
    if (value_ == 0) cleared_ = true;
  } else if (isTimeOnlyField()) {
    TDateTime stored = f->IsNull() ? 0 : f->AsDateTime();
    // The mirror case: the stored day is kept and only the time replaced, so 45000.25 with an
    // entered 0.5 becomes 45000.5.
    value_ = WholeDays(stored) + TimeOfDay(value_);
    if (value_ == 0) f->Clear();
    else f->SetAsDateTime(value_);
    return;
  }
  if (value_ == 0) {
    // Zero stands for no date. The field becomes null only when cleared_ says the emptiness is
    // meant; otherwise it keeps what it had.
    if (cleared_) f->Clear();
  } else {
    f->SetAsDateTime(value_);
  }
}

void TvcDBCustomDateTimePicker::CMEnter(TMessage& m) {
  focused_ = true;
  // In a grid the picker moves from cell to cell, so it starts each time at the first part and not
  // where the last cell was left.
  if (ParentGrid()) token_ = 1;
  TField* f = GetField();
  if (f && f->IsNull()) {
    SetTextValue("");
  } else {
    // Kept so that Reset can return an unbound picker to the value it had on entry.
    entry_value_ = value_;
    SetTextKeepModified(GetDateTimeStoredText(value_));
    HighlightToken(value_);
  }
  TCustomEdit::CMEnter(m);
  if (value_ != 0 && !Text().empty()) {
    Invalidate();
    // button_flag_ is set while the button is being pressed; the calendar is about to open then,
    // and the text is not selected.
    if (!button_flag_) SelectAll();
  }
  // Without a field the mark starts afresh at each entry, so that on leaving it tells of changes
  // made since.
  if (!f) SetModified(false);
}

void TvcDBCustomDateTimePicker::CMExit(TMessage& m) {
  InDigitEditUpdateRecord();
  if (Modified()) {
    try {
      UpdateRecord();
    } catch (...) {
      // A refused write puts the focus back and lets the error go on to the caller. The base exit
      // is skipped and focused_ stays true, so the user is still in the picker with the entered
      // value.
      SetFocus();
      throw;
    }
  }
  TCustomEdit::CMExit(m);
  focused_ = false;
  Invalidate();  // unfocused, the picker paints itself
}

// ---- Value setters -------------------------------------------------------------

static std::string LimitText(TDateTime d) { return DateToStr(d); }

// Sets the value from code, so the modified mark is put back as it was on every way out. The
// limits are checked before value_ is touched: a refused value raises and leaves the picker as it
// stood.
void TvcDBCustomDateTimePicker::SetDateTime(TDateTime v) {
  bool was_modified = Modified();
  if (!GetField() && v == 0) {
    // A zero set on an unbound picker is not the user's clearing. It also skips the equality test,
    // so the text is emptied even when value_ was 0 already.
    cleared_ = false;
  } else if (v == value_ && v != 0) {
    return;
  }
  if (v == 0) {
    value_ = 0;
    // For a time-only picker zero is midnight, a real value, and goes on below to be shown. For
    // the others it means blank.
    if (!isTimeOnlyField()) {
      SetTextKeepModified("");
      SetModified(was_modified);
      return;
    }
  } else if (!(isTimeOnlyField() && WholeDays(v) == 0)) {
    // A bare time such as 0.5 in a time-only picker has no day and is not held against the limits.
    // Any other value is, unless the field is null.
    TField* f = GetField();
    if (!(f && f->IsNull())) {
      // The maximum compares whole days and the minimum compares the full moment. A maximum of
      // 45000 thus admits 45000.75, while a minimum of 45000.5 refuses 45000.25.
      if (max_date_ != 0 && WholeDays(max_date_) < WholeDays(v))
        throw EDateTimeError("Date exceeds maximum of %s", {LimitText(max_date_)});
      if (min_date_ != 0 && v < min_date_)
        throw EDateTimeError("Date is less than minimum of %s", {LimitText(min_date_)});
    }
  }
  value_ = v;
  std::string text = GetDateTimeDisplayText(v);
  if (text != Text()) SetTextKeepModified(text);
  HighlightToken(v);
  SetModified(was_modified);
}

void TvcDBCustomDateTimePicker::SetDate(TDateTime d) {
  if (isTimeOnlyField()) return;
  if (!GetField() && d == 0) {
    cleared_ = false;
    value_ = 0;
    RefreshText();
    return;
  }
  // Only the day counts, so giving the same day with another time changes nothing.
  if (WholeDays(d) == WholeDays(value_)) return;
  // The time of day already held is kept: value_ 45000.75 and a new date 45010 give 45010.75.
  TDateTime v = WholeDays(d) + (value_ < 0 ? -TimeOfDay(value_) : TimeOfDay(value_));
  if (v == 0) {
    value_ = 0;
    RefreshText();
    Invalidate();
    return;
  }
  SetDateTime(v);
}

// Replaces the time and keeps the day. The test asks for a pure date type, so a date-time field
// whose format hides the time still accepts one.
void TvcDBCustomDateTimePicker::SetTime(TDateTime t) {
  if (isDateField()) return;
  if (!GetField() && t == 0) {
    cleared_ = false;
    SetDateTime(WholeDays(value_));
    return;
  }
  if (TimeOfDay(t) == TimeOfDay(value_)) return;
  TDateTime v = WholeDays(value_) + TimeOfDay(t);
  if (v == 0) Invalidate();
  SetDateTime(v);
}

// Zero means no limit. Only the other limit is checked here; a value already held is not tested
// again and stays even if it now lies outside.
void TvcDBCustomDateTimePicker::SetMaxDate(TDateTime v) {
  if (v != 0 && min_date_ != 0 && v < min_date_)
    throw EDateTimeError("Date is less than minimum of %s", {LimitText(min_date_)});
  max_date_ = v;
}

void TvcDBCustomDateTimePicker::SetMinDate(TDateTime v) {
  if (max_date_ != 0 && v > max_date_)
    throw EDateTimeError("Date exceeds maximum of %s", {LimitText(max_date_)});
  min_date_ = v;
}

// Reading is not passive: InDigitEditUpdateRecord runs first and may change the picker's state. A
// time-only picker answers 0, any other the whole value_ with its time of day, not just the day.
TDateTime TvcDBCustomDateTimePicker::GetDate() {
  InDigitEditUpdateRecord();
  return isTimeOnlyField() ? 0 : value_;
}

TDateTime TvcDBCustomDateTimePicker::GetTime() {
  InDigitEditUpdateRecord();
  return isDateField() ? 0 : value_;
}

void TvcDBCustomDateTimePicker::SetDisplayFormat(const std::string& v) {
  if (v == display_format_) return;
  display_format_ = v;
  RefreshText();
}

void TvcDBCustomDateTimePicker::SetDateFormat(TDTDateFormat v) {
  if (v == date_format_) return;
  date_format_ = v;
  RefreshText();
}

void TvcDBCustomDateTimePicker::SetUnboundDataType(TvcDTEditDataType v) {
  if (v == unbound_type_) return;
  unbound_type_ = v;
  RefreshText();
}

// ---- Kinds and formats -----------------------------------------------------------

bool TvcDBCustomDateTimePicker::isDateField() const {
  // Goes by the type alone. IsDateOnlyField below is wider and also counts a date-time field whose
  // format shows no time.
  TField* f = GetField();
  return f ? f->DataType() == ftDate : unbound_type_ == vcDTEdtDate;
}

bool TvcDBCustomDateTimePicker::isTimeOnlyField() const {
  TField* f = GetField();
  if (!f) return unbound_type_ == vcDTEdtTime;
  if (f->DataType() == ftTime) return true;
  // A date-time field shown as "hh:nn" is edited as a time: it gets no button and no calendar, and
  // its stored day is kept on writing.
  return f->DataType() == ftDateTime && !DateTokenInString(GetEffectiveDisplayFormat(true));
}

bool TvcDBCustomDateTimePicker::IsDateOnlyField() const {
  TField* f = GetField();
  if (!f) return unbound_type_ == vcDTEdtDate;
  if (f->DataType() == ftDate) return true;
  return f->DataType() == ftDateTime && !TimeTokenInString(GetEffectiveDisplayFormat(true));
}

bool TvcDBCustomDateTimePicker::isDateTimeField() const {
  TField* f = GetField();
  return f ? f->DataType() == ftDateTime : unbound_type_ == vcDTEdtDateTime;
}

static std::string FieldDisplayFormat(TField* f) {
  if (auto* d = dynamic_cast<TDateTimeField*>(f)) return d->DisplayFormat();
  return {};
}

// The picker's own format wins, then the field's, then the system's formats by kind and
// DateFormat. With use_defaults false an empty answer tells the caller that nobody chose a format.
std::string TvcDBCustomDateTimePicker::GetEffectiveDisplayFormat(bool use_defaults) const {
  if (!display_format_.empty()) return display_format_;
  TField* f = GetField();
  if (f && !FieldDisplayFormat(f).empty()) return FieldDisplayFormat(f);
  if (!use_defaults) return {};
  const TFormatSettings& fs = FormatSettings();
  // The kinds are read from the type and not asked of isTimeOnlyField, which calls this method for
  // a date-time field and would recurse without end.
  bool time_kind = f ? f->DataType() == ftTime : unbound_type_ == vcDTEdtTime;
  bool date_kind = f ? f->DataType() == ftDate : unbound_type_ == vcDTEdtDate;
  if (time_kind) return date_format_ == dfLong ? fs.LongTimeFormat : fs.ShortTimeFormat;
  if (date_kind) return date_format_ == dfLong ? fs.LongDateFormat : fs.ShortDateFormat;
  return date_format_ == dfLong ? fs.LongDateFormat + " " + fs.LongTimeFormat : "c";
}

std::string TvcDBCustomDateTimePicker::GetFormatStr() const { return ExpandNamedFormats(GetEffectiveDisplayFormat(true)); }

void TvcDBCustomDateTimePicker::GetCompleteToken(char letter, const std::string& f, std::string& token,
                                                 size_t& pos) const {
  vcdtp::GetCompleteToken(letter, f, token, pos);
}

bool TvcDBCustomDateTimePicker::AnyToken(const std::string& f,
                                         const std::function<bool(const std::string&)>& test) const {
  return vcdtp::AnyToken(f, test);
}

int TvcDBCustomDateTimePicker::GetMaxTokens(const std::string& f) const {
  // Parts the type cannot hold are not counted, so a date field never offers an hour to edit even
  // if its format has one.
  bool date_ok = isDateTimeField() || isDateField(), time_ok = isDateTimeField() || isTimeOnlyField();
  return CountTokens(f, date_ok, time_ok);
}

bool TvcDBCustomDateTimePicker::isAMPM(const std::string& f) const { return IsAmPmFormat(f); }

bool TvcDBCustomDateTimePicker::DateTokenInString(const std::string& format) const {
  return DateTokenInFormat(format);
}

bool TvcDBCustomDateTimePicker::TimeTokenInString(const std::string& format) const {
  return TimeTokenInFormat(format);
}

void TvcDBCustomDateTimePicker::GetDatetimeToken(TDateTime value, int n, int& start, std::string& text,
                                                 std::string& token_format, int& width) const {
  // start and width locate part n within the shown text, and text is the value formatted as far as
  // that part. Callers rely on text coming back empty past the last part; the loops in
  // GetMaxVisibleToken and MouseDown end on it.
  bool date_ok = isDateTimeField() || isDateField(), time_ok = isDateTimeField() || isTimeOnlyField();
  FormatToken(value, GetFormatStr(), n, date_ok, time_ok, start, text, token_format, width);
}

// Tells whether the text follows "c", which leaves the time out at midnight. The parts in the
// format may then outnumber those on screen, and the two methods below have to measure the text.
bool TvcDBCustomDateTimePicker::IscFormat() const {
  if (TField* f = GetField()) {
    if (f->DataType() == ftDateTime && GetEffectiveDisplayFormat(false).empty()) return true;
    return FieldDisplayFormat(f) == "c";
  }
  return isDateTimeField() && (display_format_ == "c" || (display_format_.empty() && date_format_ == dfShort));
}

bool TvcDBCustomDateTimePicker::TimeShowing() const {
  if (!IscFormat()) return true;
  int start, width;
  std::string text, form;
  // Compares the value written out in full with what is shown. At midnight the text may be
  // "5/1/2024", 8 characters, against 20 for "5/1/2024 12:00:00 AM", so the time is not showing.
  GetDatetimeToken(value_, GetMaxTokens(GetFormatStr()), start, text, form, width);
  return Text().size() >= text.size();
}

int TvcDBCustomDateTimePicker::GetMaxVisibleToken() const {
  if (!IscFormat()) return GetMaxTokens(GetFormatStr());
  size_t shown = Text().size();
  for (int n = 1;; ++n) {
    int start, width;
    std::string text, form;
    GetDatetimeToken(value_, n, start, text, form, width);
    // The first part whose text reaches the shown length is the last visible one. For "5/1/2024"
    // the month and day fall short of 8 characters and the year reaches it, giving 3. Blank text
    // gives 1, never 0.
    if (text.empty() || text.size() >= shown) return std::max(1, text.empty() ? n - 1 : n);
  }
}

void TvcDBCustomDateTimePicker::HighlightToken(TDateTime value) {
  if (CanEdit()) {
    // With the calendar down nothing is selected in the edit. A picker that cannot be edited has
    // no current part, so its whole text is selected below.
    if (IsDroppedDown()) {
      SetSelStart(0);
      SetSelLength(0);
    } else {
      int start, width;
      std::string text, form;
      GetDatetimeToken(value, token_, start, text, form, width);
      SetSelStart(start);
      SetSelLength(width);
    }
  } else {
    SelectAll();
  }
  if (CaretVisible()) HideCaret(this);
}

std::string TvcDBCustomDateTimePicker::GetDateTimeDisplayText(TDateTime value) const {
  if (Waiting()) return {};
  // Day zero counts as no date, so a value holding only a time shows as blank unless the picker
  // edits times.
  if (WholeDays(value) == 0 && !isTimeOnlyField()) return {};
  // With the long formats a date-time at midnight shows its date alone, much as "c" does for the
  // short ones.
  if (GetEffectiveDisplayFormat(false).empty() && date_format_ == dfLong && TimeOfDay(value) == 0)
    return FormatDateTime(FormatSettings().LongDateFormat, value);
  return FormatDateTime(GetEffectiveDisplayFormat(true), value);
}

std::string TvcDBCustomDateTimePicker::GetDateTimeStoredText(TDateTime value) const {
  if (Waiting()) return {};
  // A null field reads as blank, except while the calendar is down, when the text must show the
  // date on offer. CloseUp depends on this exception.
  if (TField* f = GetField(); f && f->IsNull() && !IsDroppedDown()) return {};
  if (!GetField() && value == 0 && cleared_) return {};
  return GetDateTimeDisplayText(value);
}

// The modified mark stands for the user's changes, so text written by the picker itself must not
// alter it.
void TvcDBCustomDateTimePicker::SetTextKeepModified(const std::string& s) {
  bool modified = Modified();
  SetTextValue(s);
  SetModified(modified);
}

void TvcDBCustomDateTimePicker::RefreshText() {
  // A modified picker shows value_ directly. The stored text would be blank for a null field and
  // hide what the user has just entered.
  if (Modified()) SetTextKeepModified(GetDateTimeDisplayText(value_));
  else if ((!GetField() && value_ == 0) || Waiting()) SetTextKeepModified("");
  else SetTextKeepModified(GetDateTimeStoredText(value_));
  UpdateButtonPosition();  // a time-only picker has no button
  Invalidate();
}

// Places two digits in the hundred years that begin with the epoch. With an epoch of 1950, 50
// gives 1950 and 49, being below 50, gives 2049.
int TvcDBCustomDateTimePicker::YearFromTwoDigits(int y) const {
  return ((epoch_ / 100) + (y < epoch_ % 100 ? 1 : 0)) * 100 + y;
}

bool TvcDBCustomDateTimePicker::isvalid2year(int d) const {
  // The decade as the Epoch rule completes its years: the digit is refused
  // when every year it can give ends before MinDate.
  int latest = 0;
  // All ten years are tried because the epoch can split a decade: with 1955 the digit 5 gives 2050
  // to 2054 and 1955 to 1959, so the latest is 2054.
  for (int y = d * 10; y <= d * 10 + 9; ++y) latest = std::max(latest, YearFromTwoDigits(y));
  if (latest < 1 || latest > 9999) return false;
  return WholeDays(GetValidMinDate()) <= EncodeDate(static_cast<Word>(latest), 12, 31);
}

TDateTime TvcDBCustomDateTimePicker::GetValidMaxDate() const {
  return WholeDays(max_date_) == 0 ? EncodeDate(9999, 12, 31) : max_date_;
}

// Without a minimum the first valid day is 1, because 0 stands for no date.
TDateTime TvcDBCustomDateTimePicker::GetValidMinDate() const { return WholeDays(min_date_) == 0 ? 1 : min_date_; }

bool TvcDBCustomDateTimePicker::InLimits(TDateTime date) const {
  // Both ends are compared as whole days, so the time of day cannot push a value out of the
  // limits.
  TDateTime d = WholeDays(date);
  return d >= WholeDays(GetValidMinDate()) && d <= WholeDays(GetValidMaxDate());
}

// Builds the value from separately edited parts. Parts that make no date within the limits put the
// old text back and raise nothing, unlike SetDateTime, which is why value_ is set here directly.
void TvcDBCustomDateTimePicker::ReEncodeDateTime(Word year, Word month, Word day, Word hour, Word minute,
                                                 Word second, Word msec) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) {
    RefreshText();
    return;
  }
  // Moving the month may leave a day that does not exist, so it is cut to the month's length: 31
  // January moved to February 2023 becomes the 28th.
  day = std::min<Word>(std::max<Word>(day, 1), MonthDays(year, month));
  TDateTime time = EncodeTime(hour, minute, second, msec);
  if (isTimeOnlyField()) {
    SetTime(time);
    // Midnight is set here again, as the day part alone, so that the text shows it whatever
    // SetTime did with a zero.
    if (time == 0) {
      value_ = WholeDays(value_);
      RefreshText();
    }
    return;
  }
  TDateTime date = EncodeDate(year, month, day);
  // Below day zero the fraction counts away from zero, so 6:00 on day -2 is -2.25 and the time has
  // to be subtracted.
  TDateTime v = date < 0 ? date - time : date + time;
  if (InLimits(v)) {
    if (v != value_) {
      value_ = v;
      SetTextKeepModified(GetDateTimeDisplayText(v));
      HighlightToken(v);
    }
  } else {
    RefreshText();
  }
}

// ---- Mouse -----------------------------------------------------------------------

void TvcDBCustomDateTimePicker::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomEdit::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || Text().empty()) return;
  InDigitEditUpdateRecord();
  TDateTime v = value_;
  // The token under the mouse: the first whose text, laid out up to it,
  // reaches past the point.
  TControlCanvas canvas;
  canvas.SetControl(this);
  canvas.SetFont(*Font());
  // Where the edit window starts the text: inside its frame and text
  // rectangle, two pixels in.
  int margin = (BorderStyle() == bsSingle ? 2 : 0) + (BorderStyle() == bsNone && ParentGrid() ? 2 : BorderStyle() == bsSingle ? 0 : 1) + 2;
  size_t shown = Text().size();
  for (int n = 1;; ++n) {
    int start, width;
    std::string text, form;
    GetDatetimeToken(v, n, start, text, form, width);
    if (text.empty()) break;
    // The length test stops the walk at the last part on screen. Under "c" at midnight the time is
    // not shown, and a click far to the right selects the last part of the date.
    if (canvas.TextWidth(text) + margin > X || text.size() >= shown) {
      token_ = n;
      break;
    }
  }
  HighlightToken(v);
}

void TvcDBCustomDateTimePicker::DblClick() {
  TCustomEdit::DblClick();
  SelectAll();
}

// ---- Drop-down -------------------------------------------------------------------

namespace {

// The one mouse watch of the program while a calendar is down.
int g_mouse_hook = 0;

// Zero means no watch is set, so a repeated call does nothing; CloseUp calls this even when no
// calendar was open.
void UnhookCalendarMouse() {
  if (g_mouse_hook != 0) UnhookMouse(g_mouse_hook);
  g_mouse_hook = 0;
}

TRect ScreenRect(TControl* c) {
  TPoint p = c->ClientToScreen({0, 0});
  return Bounds(p.X, p.Y, c->Width(), c->Height());
}

}  // namespace

// The picker is also the owner, so the calendar is freed with it if DoExit has not deleted it
// before. It stays hidden until DropDown has given it its place.
TvcPopupCalendar::TvcPopupCalendar(TvcDBCustomDateTimePicker* picker) : TvcMonthCalendar(picker), picker_(picker) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  SetVisible(false);
  SetTabStop(false);
  SetDrawFocused(true);
}

void TvcPopupCalendar::CreateParams(TCreateParams& p) {
  TvcMonthCalendar::CreateParams(p);
  // A child window would be clipped to the form. As a popup the calendar can reach past the form's
  // edges, and the extended styles keep it on top and off the taskbar.
  p.Style = (p.Style & ~static_cast<Cardinal>(WS_CHILD)) | WS_POPUP | WS_BORDER;
  p.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  p.WindowClassStyle |= CS_SAVEBITS;
}

void TvcPopupCalendar::Change() {
  TvcMonthCalendar::Change();
  if (!picker_->CanEdit()) return;
  // Starting the edit can run DataChange, which reloads value_ from the field. The new date must
  // therefore be stored after this, or it would be lost.
  picker_->EnableEdit();
  picker_->SetModifiedState(true);
  // The calendar supplies only the day: a picker holding 45000.75 keeps the .75, and a blank one
  // starts at midnight.
  picker_->value_ = picker_->value_ == 0 ? Date() : Date() + TimeOfDay(picker_->value_);
  picker_->SetTextKeepModified(picker_->GetDateTimeDisplayText(picker_->value_));
}

void TvcPopupCalendar::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TvcMonthCalendar::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // A day or the calendar's background closes; the title and the day names do not.
  Cardinal hit = HitTest({X, Y}).Hit;
  if ((hit & MCHT_CALENDAR) && !(hit & 0x2)) picker_->CloseUp(true);
}

TvcDateComboButton::TvcDateComboButton(TComponent* AOwner, TvcDBCustomDateTimePicker* picker)
    : TSpeedButton(AOwner), picker_(picker) {}

void TvcDateComboButton::Paint() {
  TRect r = ClientRect();
  Cardinal state = DFCS_SCROLLCOMBOBOX;
  // When the picker is painted as an image in a cell, the pushed look of the live button must not
  // appear there.
  bool copy = picker_->ControlState().Contains(csPaintCopy);
  if (picker_->Enabled() && State() == bsDown && !copy) state |= DFCS_PUSHED | DFCS_FLAT;
  if (!picker_->Enabled()) state |= DFCS_INACTIVE;
  DrawFrameControl(Canvas(), r, DFC_SCROLL, state);
}

void TvcDateComboButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Set before the base handles the press, so it is already up when the focus arrives and CMEnter
  // looks at it. BtnClick opens the calendar only if it is set, and takes it down again.
  if (Button == mbLeft) picker_->button_flag_ = true;
  TSpeedButton::MouseDown(Button, Shift, X, Y);
}

void TvcDBCustomDateTimePicker::SetShowButton(bool v) {
  if (v == show_button_) return;
  show_button_ = v;
  if (holder_) holder_->SetVisible(v && !isTimeOnlyField());
  UpdateButtonPosition();
  Invalidate();
}

void TvcDBCustomDateTimePicker::UpdateButtonPosition() {
  if (!holder_) return;
  int bw = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
  bool show = show_button_ && !isTimeOnlyField();
  if (holder_->Visible() != show) holder_->SetVisible(show);
  // The edit window draws its sunken frame itself: the button stands
  // inside it, at the right end of the area the text may use.
  int frame = BorderStyle() == bsSingle ? 2 : 0;
  int client_w = ClientWidth() - 2 * frame, client_h = ClientHeight() - 2 * frame;
  // With a single border, a client area of 120 by 21 and a 17 pixel button, the frame is 2 and the
  // holder stands at 101, 2 and is 17 high.
  holder_->SetBounds(frame + client_w - bw, frame, bw, client_h);
  button_->SetBounds(0, BorderStyle() == bsSingle ? 0 : -1, bw, client_h + (BorderStyle() == bsSingle ? 0 : 1));
  // Must come last, because the text rectangle is measured from the holder's new left edge.
  SetEditRect();
}

void TvcDBCustomDateTimePicker::SetEditRect() {
  if (!holder_) return;
  bool show = show_button_ && !isTimeOnlyField();
  // The text ends two pixels short of the button: a holder at 101 gives 99. Without a button it
  // ends two short of the client width.
  int right = (show ? holder_->Left() : ClientWidth()) - 2;
  int inset = BorderStyle() == bsNone && ParentGrid() ? 2 : BorderStyle() == bsSingle ? 0 : 1;
  TCustomEdit::SetEditRect({inset, inset, right, ClientHeight() + 1});
}

TRect TvcDBCustomDateTimePicker::GetClientEditRect() const {
  TRect r = GetClientRect();
  if (holder_ && holder_->Visible()) r.Right = holder_->Left();
  return r;
}

Integer TvcDBCustomDateTimePicker::GetIconIndent() const { return holder_ ? holder_->Width() : 0; }

Integer TvcDBCustomDateTimePicker::GetIconLeft() const { return holder_ ? holder_->Left() - 1 : 0; }

IvcCellHost* TvcDBCustomDateTimePicker::CellHost() const { return dynamic_cast<IvcCellHost*>(Parent()); }

// Null unless the picker's parent is a cell host, so the rest of the code uses it as the test for
// being inside a grid.
TWinControl* TvcDBCustomDateTimePicker::ParentGrid() const {
  IvcCellHost* host = CellHost();
  return host ? host->CellHostControl() : nullptr;
}

void TvcDBCustomDateTimePicker::CMFontChanged(TMessage& m) {
  TCustomEdit::CMFontChanged(m);
  // The text rectangle keeps its margins: the font only changes its height.
  if (!ComponentState().Contains(csLoading)) SetEditRect();
}

void TvcDBCustomDateTimePicker::SetFocused(bool b) {
  if (b == focused_) return;
  focused_ = b;
  if ((GetField() ? GetField()->Alignment() : field_alignment_) != taLeftJustify) Invalidate();
  // The link loads the field's value again, so a change not yet written is dropped here.
  if (GetField()) link_->Reset();
}

// ---- Painting ----------------------------------------------------------------------

void TvcDBCustomDateTimePicker::ShowText(TCanvas& c, const TRect& r, Integer left, Integer top,
                                         const std::string& text) {
  c.TextRect(r, left, top, text);
}

void TvcDBCustomDateTimePicker::WMPaint(TMessage& m) {
  // The message carries a canvas pointer in WParam. Result is set to 1 only when the picker has
  // painted itself; on the early returns it is left alone and the edit window does the drawing.
  auto* canvas = reinterpret_cast<TCanvas*>(m.WParam);
  if (!canvas) return;
  // The button shows exactly when the picker edits a date, inside the
  // frame when there is one (the border may have changed since the last
  // resize).
  if (holder_) {
    bool show = show_button_ && !isTimeOnlyField();
    int frame = BorderStyle() == bsSingle ? 2 : 0;
    if (holder_->Visible() != show || holder_->Top() != frame) UpdateButtonPosition();
  }
  bool copy = ControlState().Contains(csPaintCopy);
  // Focused, the edit window shows the text, its selection and the caret.
  if (focused_ && !copy) return;
  PaintPicker(*canvas, GetClientRect(), copy);
  m.Result = 1;
}

void TvcDBCustomDateTimePicker::PaintPicker(TCanvas& c, const TRect& R, bool copy) {
  c.SetFont(*Font());
  if (!Enabled() && Color() != clInactiveCaption) c.Font()->SetColor(clInactiveCaption);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect(R);
  TField* f = GetField();
  std::string text;
  // A copy reads the field at the moment of painting and ignores value_, since the cell may belong
  // to another record than the one last loaded.
  if (copy) text = f && !f->IsNull() ? GetDateTimeStoredText(f->AsDateTime()) : "";
  else if (f && !f->IsNull() && !Modified() && value_ == 0) text = GetDateTimeDisplayText(0);
  else if (f) text = f->IsNull() ? "" : GetDateTimeStoredText(f->AsDateTime());
  else text = GetDateTimeStoredText(value_);
  TWinControl* grid = ParentGrid();
  // The picker takes the look of a selected cell when it has a field and its grid holds the focus.
  // A copy never does.
  bool highlight = f && grid && grid->Focused() && !copy;
  if (highlight) {
    c.Brush()->SetColor(clHighlight);
    c.Font()->SetColor(clHighlightText);
  }
  // Offsets of the text from where the edit window itself draws it, so
  // that it stays put when the focus comes and goes: further right in a
  // focused grid and one more in any grid, one less in a cell's copy. (The
  // line stays centred: a grid's row is too low to move it down.)
  int shift = highlight ? (BorderStyle() == bsSingle ? 2 : 1) : 0;
  int top, left;
  // A copy's rectangle leaves the button out already.
  bool button = !copy && holder_ && show_button_ && !isTimeOnlyField();
  int right_end = button ? GetIconLeft() : R.Width();
  if (copy) {
    top = 1;
    left = 1 + (grid ? 1 : 0) - 1;
  } else {
    // The edit window: inside its frame and text rectangle, two pixels in,
    // the line centred in the height.
    int frame = BorderStyle() == bsSingle ? 2 : 0;
    int inset = BorderStyle() == bsNone && grid ? 2 : BorderStyle() == bsSingle ? 0 : 1;
    int inner = R.Height() - 2 * frame - inset - 2;
    // For a bordered picker 21 high with text 13 high, inner is 15 and top is 2 + 0 + 1 + (15 - 13
    // + 1) / 2 = 4. The left start is also 4, the same margin MouseDown uses to find the clicked
    // part.
    top = frame + inset + 1 + (inner - c.TextHeight("0") + 1) / 2;
    left = frame + inset + 2 + shift + (grid ? 1 : 0);
    right_end = (button ? holder_->Left() : R.Width()) - 2 - frame;
  }
  TAlignment alignment = f ? f->Alignment() : taLeftJustify;
  int width = c.TextWidth(text);
  int text_end = right_end - (copy ? 1 : 4 + shift);
  // Outside a grid, with left 4, text_end 93 and a text 40 wide, right alignment starts at 53 and
  // centring at (4 + 93 - 40 + 1) / 2 = 29. A copy centres over its whole rectangle.
  if (alignment == taRightJustify) left = text_end - width;
  else if (alignment == taCenter) left = copy ? (R.Width() - width) / 2 : (left + text_end - width + 1) / 2;
  TRect text_rect = R;
  if (highlight) {
    // The cell's text stands highlighted in the part left of the button.
    TRect edit = GetClientEditRect();
    text_rect = {R.Left + edit.Left, R.Top + edit.Top, R.Left + edit.Right, R.Top + edit.Bottom};
    c.FillRect(text_rect);
  }
  ShowText(c, text_rect, R.Left + left, R.Top + top, text);
  if (highlight) {
    TRect focus = GetClientEditRect();
    if (BorderStyle() == bsSingle) {
      focus.Left += 1;
      focus.Top += 1;
      focus.Right -= 1;
    }
    c.DrawFocusRect({R.Left + focus.Left, R.Top + focus.Top, R.Left + focus.Right, R.Top + focus.Bottom});
  }
}

void TvcDBCustomDateTimePicker::PaintCopy(TCanvas* Canvas, const TRect& Rect) {
  if (!Canvas) return;
  TControlState state = ControlState();
  SetControlState(TControlState(state).Include(csPaintCopy));
  // The flag holds only for this painting. The old state returns even if drawing raises; otherwise
  // the live picker would go on painting as a copy.
  TScopeExit restore([this, state] { SetControlState(state); });
  TRect text_rect = Rect;
  bool button = holder_ && show_button_ && !isTimeOnlyField();
  int bw = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
  // The text gives up the button's width here, and PaintPicker relies on that: for a copy it takes
  // the whole rectangle as room for text.
  if (button) text_rect.Right -= bw;
  PaintPicker(*Canvas, text_rect, true);
  if (button) {
    // The button as the cell shows it: never pushed.
    TRect b{Rect.Right - bw, Rect.Top, Rect.Right, Rect.Bottom};
    Cardinal flags = DFCS_SCROLLCOMBOBOX;
    if (!Enabled()) flags |= DFCS_INACTIVE;
    DrawFrameControl(Canvas, b, DFC_SCROLL, flags);
  }
}

void TvcDBCustomDateTimePicker::Resize() {
  TCustomEdit::Resize();
  UpdateButtonPosition();
}

void TvcDBCustomDateTimePicker::CMEnabledChanged(TMessage& m) {
  TCustomEdit::CMEnabledChanged(m);
  if (button_) button_->SetEnabled(Enabled());
}

bool TvcDBCustomDateTimePicker::IsDroppedDown() const { return calendar_ && calendar_->Visible(); }

void TvcDBCustomDateTimePicker::BtnClick(TObject*) {
  if (IsDroppedDown()) {
    CloseUp(true);
  } else if (button_flag_) {
    // The button's window must not keep the mouse once the calendar is
    // down: its first click would go to the button.
    if (GetCapture() == holder_) ReleaseCapture();
    if (CanFocus() && !Focused()) SetFocus();
    // The calendar opens only once the focus has really arrived, because the mouse watch finds its
    // picker through the screen's active control.
    if (Focused()) DropDown();
  }
  button_flag_ = false;
}

void TvcDBCustomDateTimePicker::DropDown() {
  if (IsDroppedDown() || Waiting() || isTimeOnlyField()) return;
  // A picker that cannot be edited stays shut, and its edit is locked so that nothing can be typed
  // either.
  if (!CanEdit()) {
    if (CaretVisible()) HideCaret(this);
    SetReadOnly(true);
    return;
  }
  SetReadOnly(false);
  // Saved before the steps below can alter value_; CloseUp(false) returns to it.
  drop_value_ = value_;
  InDigitEditUpdateRecord();
  digit_entry_ = false;
  if (CaretVisible()) HideCaret(this);
  // Made at the first opening and kept for later ones until DoExit deletes it. That is why the
  // settings below are copied in each time.
  if (!calendar_) calendar_ = new TvcPopupCalendar(this);
  TvcPopupCalendar& cal = *calendar_;
  TvcCalendarOptions& attrs = *calendar_attributes_;
  cal.SetBorderStyle(bsSingle);
  cal.CalColors()->Assign(attrs.Colors());
  cal.OnCalcBoldDay = OnCalcBoldDay;
  cal.SetOptions(attrs.Options());
  // Lift the old bounds first: the new ones may cross them.
  cal.SetMinDate(0);
  cal.SetMaxDate(0);
  cal.SetMaxDate(GetValidMaxDate());
  cal.SetMinDate(GetValidMinDate());
  cal.SetFont(*attrs.Font());
  cal.PopupYearOptions()->Assign(attrs.PopupYearOptions());
  cal.SetFirstDayOfWeek(attrs.FirstDayOfWeek());
  cal.InvalidateDayState();
  TRect min = cal.MinReqRect();
  int min_w = min.Width() + 2, min_h = min.Height() + 2;
  if (Text().empty() || value_ == 0) {
    // A blank picker is put in edit first and then given today's date, since starting the edit can
    // reload value_ from the field. Today is therefore marked as a change even if the user picks
    // nothing.
    EnableEdit();
    SetModifiedState(true);
    if (Text().empty()) value_ = ::Date() + (isDateField() ? 0 : TimeOfDay(value_));
  }
  SetTextKeepModified(GetDateTimeDisplayText(value_));
  cal.SetDateTime(value_);
  SetSelLength(0);
  if (OnDropDown) OnDropDown(this);
  // Hints are turned off for the whole program while the calendar is down; CloseUp, or the
  // destructor, turns them on again.
  Application()->SetShowHint(false);
  // A size of zero, or one below what the calendar needs, gives way to the needed size.
  int h = attrs.Height() != 0 && attrs.Height() >= min_h ? attrs.Height() : min_h;
  int w = attrs.Width() != 0 && attrs.Width() >= min_w ? attrs.Width() : min_w;
  // Below the picker, or above it when the work area ends first; aligned
  // as asked, or to the picker's right edge at the screen's right edge.
  TRect me = ScreenRect(this);
  TRect work = Screen()->WorkAreaRect();
  int top = me.Bottom - 1;
  // With a work area from 0 to 768, a picker from 700 to 721 and a height of 160, the calendar
  // would end at 880, so it goes up to 540. If it fits neither way it stays below.
  if (top + h > work.Bottom && me.Top - h >= work.Top) top = me.Top - h;
  int x = me.Left, b = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
  int left = x;
  if (attrs.Alignment() == vcdtaRight) left = x + Width() - b - w - 1;
  else if (attrs.Alignment() == vcdtaCenter) left = x + (Width() - w - b - 1) / 2;
  // At x 900, with a picker 120 wide, a calendar 180 wide and a screen of 1024, left becomes 839.
  // The window then stands from 840 to 1020, flush with the picker's right edge.
  if (x + w >= Screen()->Width()) left = x + Width() - 1 - w;
  SetWindowPos(&cal, HWND_TOP, left + 1, top, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  cal.SetVisible(true);
  if (g_mouse_hook == 0) {
    // The watch captures no picker and looks up the active one at each click, so it cannot hold on
    // to one that has been freed. Clicks in the calendar, its menu or the picker itself are let
    // through.
    g_mouse_hook = HookMouse([](Cardinal msg, const TPoint& pt, HWND) {
      if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return;
      auto* picker = dynamic_cast<TvcDBCustomDateTimePicker*>(Screen()->ActiveControl());
      if (!picker || !picker->IsDroppedDown() || picker->calendar_->IsPopupYearMonthShowing()) return;
      if (PtInRect(ScreenRect(picker->calendar_), pt) || PtInRect(ScreenRect(picker), pt)) return;
      // Posted and not called, because closing removes this very watch and must wait until it has
      // returned. The zero LParam names no sender, which CMCancelMode takes as a click elsewhere.
      PostMessage(picker, CM_CANCELMODE, 0, 0);
    });
  }
  HighlightToken(value_);
}

void TvcDBCustomDateTimePicker::CloseUp(bool accept) {
  // Hiding the calendar, releasing the mouse and the OnCloseUp handler can each lead back here,
  // and a nested call must not run the steps twice.
  if (closing_) return;
  closing_ = true;
  if (IsDroppedDown()) {
    if (HWND captured = GetCapture()) SendMessage(captured, WM_CANCELMODE, 0, 0);
    TDateTime picked = calendar_->Date();
    // Taken while the calendar still counts as visible. Once it is hidden, a null field makes
    // GetDateTimeStoredText answer blank and the picked date would be lost.
    std::string picked_text = GetDateTimeStoredText(picked + TimeOfDay(value_));
    SetWindowPos(calendar_, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    calendar_->SetVisible(false);
    TField* f = GetField();
    // Only a bound picker has work to do on acceptance, and only if the text differs from the
    // field's. For an unbound one the calendar's Change has already put the date in value_.
    if (accept && f) {
      std::string stored = f->IsNull() ? "" : GetDateTimeStoredText(f->AsDateTime());
      if (picked_text != stored && EditCanModify()) {
        if (picked_text.empty()) SetTextKeepModified("");
        else SetDate(picked);
        SetModifiedState(true);
      }
    } else if (!accept) {
      value_ = drop_value_;
      SetTextKeepModified(GetDateTimeStoredText(value_));
    }
    if (OnCloseUp) OnCloseUp(this);
    Application()->SetShowHint(true);
    Invalidate();
    HighlightToken(value_);
  }
  closing_ = false;
  UnhookCalendarMouse();
}

void TvcDBCustomDateTimePicker::CMCancelMode(TMessage& m) {
  auto* sender = reinterpret_cast<TControl*>(m.LParam);
  // A click on the picker's own calendar, button or holder leaves the calendar open. Any other
  // sender, null included while a calendar exists, closes it and keeps the date.
  if (sender != calendar_ && sender != button_ && sender != holder_) CloseUp(true);
  else InDigitEditUpdateRecord();
}

void TvcDBCustomDateTimePicker::WMKillFocus(TMessage& m) {
  TCustomEdit::WMKillFocus(m);
  // The calendar's own month or year menu takes the keyboard while it is
  // up (the desktop reports that as a loss of the focus): the calendar
  // stays open under it.
  if (calendar_ && calendar_->IsPopupYearMonthShowing()) return;
  CloseUp(true);
}

void TvcDBCustomDateTimePicker::DoExit() {
  TCustomEdit::DoExit();
  // Closing comes before the delete because CloseUp still reads the date from the calendar. The
  // pointer is then cleared, since IsDroppedDown tests it and DropDown makes a new calendar when
  // it is null.
  CloseUp(true);
  delete calendar_;
  calendar_ = nullptr;
}

void TvcDBCustomDateTimePicker::WMGetDlgCode(TMessage& m) {
  TCustomEdit::WMGetDlgCode(m);
  // Enter and Esc close the calendar instead of reaching the form's buttons.
  if (IsDroppedDown()) m.Result |= DLGC_WANTALLKEYS;
}

void TvcDBCustomDateTimePicker::WndProc(TMessage& m) {
  // Hands the data link to whoever asks by message, without giving up ownership.
  if (m.Msg == CM_GETDATALINK) {
    m.Result = reinterpret_cast<std::intptr_t>(link_.get());
    return;
  }
  if (m.Msg == WM_KEYDOWN && IsDroppedDown()) {
    Word key = static_cast<Word>(m.WParam);
    TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.LParam));
    HandleDropDownKeys(key, shift);
    // HandleDropDownKeys sets the key to 0 when it has used it, and the edit must not see it then.
    if (key == 0) return;
    // The calendar's own keys move its date; the picker follows it.
    switch (key) {
      case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT:
        if (!shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
          // The focus stays in the picker while the calendar is down, so plain movement keys are
          // handed over here. With Ctrl or Alt they go on to the edit.
          calendar_->Perform(WM_KEYDOWN, key, m.LParam);
          return;
        }
        break;
      default: break;
    }
  }
  TCustomEdit::WndProc(m);
}

void TvcDBCustomDateTimePicker::HandleDropDownKeys(Word& key, TShiftState shift) {
  if ((key == VK_RETURN || key == VK_ESCAPE) && IsDroppedDown() && !shift.Contains(ssAlt)) {
    // Enter keeps the picked date and Esc returns to the value held at opening. esc_closed_
    // records which of the two it was.
    CloseUp(key == VK_RETURN);
    esc_closed_ = key == VK_ESCAPE;
    key = 0;
  } else if ((key == VK_UP || key == VK_DOWN) && shift.Contains(ssAlt)) {
    if (IsDroppedDown()) CloseUp(true);
    else DropDown();
    key = 0;
  }
}

// Decides by key and selection whether the grid should move instead of the picker. On true the key
// has been sent to the grid and set to 0, so the caller has nothing left to handle.
bool TvcDBCustomDateTimePicker::PassKeyToGrid(Word& key, TShiftState shift) {
  TWinControl* grid = ParentGrid();
  if (!grid) return false;
  bool ctrl = shift.Contains(ssCtrl), alt = shift.Contains(ssAlt);
  // The whole text being selected means the user is not inside one part of it, so Up and Down may
  // change rows; with a single part selected they stay with the picker unless Ctrl is held.
  bool all_selected = SelLength() > 0 && SelLength() >= GetTextLen();
  bool at_start = SelStart() == 0, at_end = SelStart() + SelLength() >= GetTextLen();
  bool closed = !IsDroppedDown();
  // CellHost() cannot be null here, because ParentGrid() above is found through it.
  bool always_editor = CellHost()->CellHostAlwaysShowsEditor();
  bool pass = false;
  switch (key) {
    case VK_UP: case VK_DOWN: pass = ctrl || all_selected; break;
    case VK_ESCAPE: pass = !Modified(); break;
    case VK_PRIOR: case VK_NEXT: pass = closed && !alt; break;
    case VK_END: pass = (always_editor && closed && (ctrl || (at_end && all_selected))) || !CanEdit(); break;
    case VK_HOME: pass = (always_editor && closed && (ctrl || (at_start && all_selected))) || !CanEdit(); break;
    case VK_LEFT: pass = (always_editor && closed && (ctrl || at_start)) || !CanEdit(); break;
    case VK_RIGHT: pass = (always_editor && closed && (ctrl || at_end)) || !CanEdit(); break;
    case VK_INSERT: pass = !shift.Contains(ssShift); break;
    case VK_DELETE: pass = ctrl; break;
    default: break;
  }
  if (!pass) return false;
  Word k = key;
  key = 0;
  // Moving the focus first makes the picker write its value on leaving, before the grid acts on
  // the key and perhaps changes the record.
  grid->SetFocus();
  if (grid->HandleAllocated()) grid->Perform(WM_KEYDOWN, k, static_cast<std::intptr_t>(shift.Bits()));
  return true;
}

void TvcDBCustomDateTimePicker::CNKeyDown(TMessage& m) {
  auto key = static_cast<Word>(m.WParam);
  TField* f = GetField();
  // A required field's Delete is the picker's to refuse.
  if (key == VK_DELETE && f && f->Required()) return;
  // Tab accepts the date and still moves on. Enter and Esc stop here with the calendar open, so
  // that they arrive as ordinary key presses and HandleDropDownKeys closes it.
  if (key == VK_TAB && IsDroppedDown()) CloseUp(true);
  else if ((key == VK_RETURN || key == VK_ESCAPE) && IsDroppedDown()) return;
  if (key == VK_TAB || key == VK_RETURN) {
    // In a grid Enter always goes to the grid, Tab only if the host uses it to move between cells.
    if (TWinControl* grid = ParentGrid(); grid && (key == VK_RETURN || CellHost()->CellHostTabs())) {
      // The grid moves on to the next cell or row (leaving writes the field).
      grid->SetFocus();
      if (grid->HandleAllocated()) grid->Perform(WM_KEYDOWN, key, m.LParam);
      m.Result = 1;
      return;
    }
  }
  TCustomEdit::CNKeyDown(m);
}

void TvcDBCustomDateTimePicker::WMSetFocus(TMessage& m) {
  TCustomEdit::WMSetFocus(m);
  if (ParentGrid()) return;
  if (TField* f = GetField(); f && f->IsNull()) return;
  // The selected part shows where the user is, so the caret is hidden. It stays in a grid, over a
  // null field and while digits are being entered.
  if (!Text().empty() && !digit_entry_ && CaretVisible()) HideCaret(this);
}

void TvcDBCustomDateTimePicker::GetFirstLastDayOfWeek(int& first, int& last) const {
  TvcCalDayOfWeek d = calendar_attributes_->FirstDayOfWeek();
  if (d == vcdowLocaleDefault) {
    // Days count from 1 for Sunday. A locale answer of 0 becomes 2, Monday, and 6 becomes 8, which
    // wraps to 1.
    first = vcLocaleFirstDayOfWeek() + 2;
    if (first == 8) first = 1;
  } else if (d == vcdowSunday) {
    first = 1;
  } else {
    first = static_cast<int>(d) + 2;
  }
  // The week ends on the day before it starts: 2 gives 1, and 1 gives 0, which wraps to 7.
  last = first - 1;
  if (last < 1) last = 7;
}
