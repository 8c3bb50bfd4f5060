// The date/time picker: a one-line edit that shows a date, a time or both,
// of a date/time field of a dataset or of its own, and is edited one token
// at a time (the day, the month name, the year, the hour, the am/pm marker
// ...). The text is never typed freely: every key changes the value, which is
// displayed again with the current token selected.
//
// Tokens. The format that applies (DisplayFormat, the field's DisplayFormat,
// or a default from the locale) has its named formats expanded ("c", "ddddd",
// "dddddd", "t", "tt") and is then read as tokens: d dd ddd dddd, m mm mmm
// mmmm (mm right after an hour is minutes), yy yyyy, h hh, n nn, s ss and the
// am/pm forms "am/pm", "a/p", "ampm". Text in quotes is printed as it stands
// and holds no tokens. Date tokens count only for a picker that edits a date,
// time tokens only for one that edits a time. Token n's place in the text is
// found by laying the value out as the formatter does, up to that token.
//
// Drop-down. The button or Alt+Down opens a month calendar under the picker
// in a window of its own that never takes the focus: the picker keeps it and
// hands the calendar its arrow and page keys. A day clicked, Enter, a click
// anywhere else (seen by a program-wide mouse watch) or the loss of the
// focus close it keeping the calendar's date; Esc closes it restoring the
// date before it opened.
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/base/vccellhost.h"
#include "controls/datetime/vcmonthcalendar.h"
#include "platform/db/db.h"
#include "gui/buttons.h"
#include "gui/stdctrls.h"

enum TDTDateFormat { dfShort, dfLong };
enum TvcDTEditDataType { vcDTEdtDateTime, vcDTEdtDate, vcDTEdtTime };
enum TvcDTCalAlignment { vcdtaLeft, vcdtaRight, vcdtaCenter };

// How the drop-down calendar looks and where it opens; copied into it at
// every drop-down.
class TvcCalendarOptions : public TPersistent {
  VELMORA_CLASS(TvcCalendarOptions, TPersistent)
 public:
  explicit TvcCalendarOptions(TComponent* AOwner);
  ~TvcCalendarOptions() override;
  TvcDTCalAlignment Alignment() const { return alignment_; }
  void SetAlignment(TvcDTCalAlignment v) { alignment_ = v; }
  TvcDateTimeColors* Colors() const { return colors_.get(); }
  void SetColors(TvcDateTimeColors* v);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* v);
  TvcMonthOptions Options() const { return options_; }
  void SetOptions(TvcMonthOptions v) { options_ = v; }
  TvcPopupYearOptions* PopupYearOptions() const { return popup_year_options_.get(); }
  void SetPopupYearOptions(TvcPopupYearOptions* v);
  TvcCalDayOfWeek FirstDayOfWeek() const { return first_day_of_week_; }
  void SetFirstDayOfWeek(TvcCalDayOfWeek v) { first_day_of_week_ = v; }
  Integer Width() const { return width_; }
  void SetWidth(Integer v) { width_ = v; }
  Integer Height() const { return height_; }
  void SetHeight(Integer v) { height_ = v; }

 private:
  TvcDTCalAlignment alignment_ = vcdtaLeft;
  std::unique_ptr<TvcDateTimeColors> colors_;
  std::unique_ptr<TFont> font_;
  TvcMonthOptions options_{mdoDayState};
  std::unique_ptr<TvcPopupYearOptions> popup_year_options_;
  TvcCalDayOfWeek first_day_of_week_ = vcdowLocaleDefault;
  Integer width_ = 0, height_ = 0;
};

class TvcDBCustomDateTimePicker;

// The drop-down calendar: a window of its own under the picker that never
// takes the focus (the picker keeps it and hands it the keys).
class TvcPopupCalendar : public TvcMonthCalendar {
  VELMORA_CLASS(TvcPopupCalendar, TvcMonthCalendar)
 public:
  explicit TvcPopupCalendar(TvcDBCustomDateTimePicker* picker);
  void GetFocus() override {}

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Change() override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TvcDBCustomDateTimePicker* picker_;
};

// The button at the picker's right end.
class TvcDateComboButton : public TSpeedButton {
  VELMORA_CLASS(TvcDateComboButton, TSpeedButton)
 public:
  TvcDateComboButton(TComponent* AOwner, TvcDBCustomDateTimePicker* picker);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TvcDBCustomDateTimePicker* picker_;
};

class TvcDBCustomDateTimePicker : public TCustomEdit {
  VELMORA_CLASS(TvcDBCustomDateTimePicker, TCustomEdit)
 public:
  explicit TvcDBCustomDateTimePicker(TComponent* AOwner = nullptr);
  ~TvcDBCustomDateTimePicker() override;

  // ---- The value ----
  // The value (0 for a time-only picker) after committing typed digits.
  TDateTime GetDate();
  // The value (0 for a date picker) after committing typed digits.
  TDateTime GetTime();
  TDateTime Value() const { return value_; }
  void SetDate(TDateTime v);
  void SetTime(TDateTime v);
  // Raises EDateTimeError outside MinDate..MaxDate (unless the field is null).
  void SetDateTime(TDateTime v);
  TDateTime MinDate() const { return min_date_; }
  TDateTime MaxDate() const { return max_date_; }
  void SetMinDate(TDateTime v);
  void SetMaxDate(TDateTime v);

  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const std::string& v);
  TDTDateFormat DateFormat() const { return date_format_; }
  void SetDateFormat(TDTDateFormat v);
  TvcDTEditDataType UnboundDataType() const { return unbound_type_; }
  void SetUnboundDataType(TvcDTEditDataType v);
  Integer Epoch() const { return epoch_; }
  void SetEpoch(Integer v) { epoch_ = v; }
  TvcCalendarOptions* CalendarAttributes() const { return calendar_attributes_.get(); }
  // Kept for forms that set it; it changes nothing.
  bool VidiVozer() const { return vidi_vozer_; }
  void SetVidiVozer(bool v) { vidi_vozer_ = v; }
  bool ShowButton() const { return show_button_; }
  void SetShowButton(bool v);

  // ---- Data ----
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* v);
  const std::string& DataField() const;
  void SetDataField(const std::string& v);
  TField* GetField() const;
  bool PickerReadOnly() const;
  void SetPickerReadOnly(bool v);
  TFieldDataLink* DataLink() const { return link_.get(); }
  void UpdateRecord();
  // Shows the stored value again: the field's, or the value at focus entry.
  void Reset();
  bool CanEdit() const;
  bool Editable() const { return true; }
  void EnableEdit();
  void SetModifiedState(bool b);

  // ---- Tokens ----
  std::string GetEffectiveDisplayFormat(bool use_defaults) const;
  std::string GetFormatStr() const;
  // Reads the token whose first letter stands at pos (0-based) and leaves pos
  // on its last character.
  void GetCompleteToken(char letter, const std::string& format, std::string& token, size_t& pos) const;
  int GetMaxTokens(const std::string& format) const;
  // Lays value out up to the n-th editable token (1-based): the characters
  // before it, its text so far, its form and width; an empty text when the
  // format has fewer tokens.
  void GetDatetimeToken(TDateTime value, int n, int& start, std::string& text, std::string& token_format,
                        int& width) const;
  bool IscFormat() const;
  bool TimeShowing() const;
  int GetMaxVisibleToken() const;
  bool isAMPM(const std::string& format) const;
  bool DateTokenInString(const std::string& format) const;
  bool TimeTokenInString(const std::string& format) const;
  bool isDateField() const;
  bool isTimeOnlyField() const;
  bool IsDateOnlyField() const;
  bool isDateTimeField() const;
  void HighlightToken(TDateTime value);
  std::string GetDateTimeDisplayText(TDateTime value) const;
  std::string GetDateTimeStoredText(TDateTime value) const;
  void RefreshText();
  bool isvalid2year(int decade_digit) const;
  TDateTime GetValidMinDate() const;
  TDateTime GetValidMaxDate() const;
  void ReEncodeDateTime(Word year, Word month, Word day, Word hour, Word minute, Word second, Word msec);
  int CurrentToken() const { return token_; }
  bool DigitEntry() const { return digit_entry_; }
  // Commits the digits typed so far into the current token.
  void InDigitEditUpdateRecord();

  // ---- Drop-down ----
  virtual void DropDown();
  virtual void CloseUp(bool accept);
  virtual bool IsDroppedDown() const;
  void HandleDropDownKeys(Word& key, TShiftState shift);
  void BtnClick(TObject* Sender);
  TvcPopupCalendar* Calendar() const { return calendar_; }
  TvcDateComboButton* Button() const { return button_; }
  // Places the button at the right end and the text left of it.
  void UpdateButtonPosition();
  // The text rectangle (EM_SETRECTNP): up to the button, inset more when
  // the picker has no border inside a grid.
  void SetEditRect();
  // The client area left of the button.
  TRect GetClientEditRect() const;
  // The button holder's width, and its left edge less one.
  Integer GetIconIndent() const;
  Integer GetIconLeft() const;

  // ---- Painting ----
  // Whether the picker counts as focused for its painting and binding; a
  // change repaints one that is not left-aligned and makes a bound picker
  // show its field again.
  bool IsFocusedFlag() const { return focused_; }
  void SetFocused(bool b);
  // Draws the picker as a grid cell shows it (the field's value, the button
  // never pushed) into Rect of Canvas, in the paint-copy state meanwhile.
  void PaintCopy(TCanvas* Canvas, const TRect& Rect);
  // The grid the picker sits in (one that hosts cell controls), or null.
  TWinControl* ParentGrid() const;
  IvcCellHost* CellHost() const;
  // The first and last day of the week, 1 Sunday ... 7 Saturday.
  void GetFirstLastDayOfWeek(int& first, int& last) const;

  TNotifyEvent OnCloseUp;
  TNotifyEvent OnDropDown;
  TCalcBoldDayEvent OnCalcBoldDay;

 protected:
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void Change() override;
  bool EditCanModify() override;
  void WMCut(TMessage& Message) override;
  void WMPaste(TMessage& Message) override;
  void CMEnter(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  void WndProc(TMessage& Message) override;
  void CNKeyDown(TMessage& Message) override;
  void WMPaint(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void CMCancelMode(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void DoExit() override;
  void Resize() override;

  void DataChange(TObject* Sender);
  void UpdateData(TObject* Sender);
  bool Unbound() const;  // no field, and none asked for either
  bool Waiting() const;  // no field, but a source or a field name given

 private:
  struct Parts;
  // Whether test holds for some token of the format (quoted text skipped).
  bool AnyToken(const std::string& format, const std::function<bool(const std::string&)>& test) const;
  int YearFromTwoDigits(int y) const;
  bool InLimits(TDateTime date) const;
  void SetTextKeepModified(const std::string& s);
  void SelectToken(int n);
  int DigitTyped(int digit, const std::string& token_format, Parts& p);
  bool ValidNumber(char kind, int number, const std::string& token_format, Parts& p) const;
  void ApplyPartial(char kind, int number, Parts p);
  bool StepKey(Word key, const std::string& token_format, Parts& p);
  bool LetterKey(char letter, const std::string& token_format, Parts& p);
  bool DeleteKey();
  // The phases of KeyDown, and the actions a key maps to (vcdtpkeys.h).
  struct TKeyEdit;
  bool KeyToGrid(Word& key, TShiftState shift);
  bool KeyMayEdit(Word& key, TShiftState shift);
  void StartEmptyValue(Word key, bool alt);
  void TranslateKey(Word& key, TShiftState shift);
  bool PrepareValueChange(Word& key, TShiftState shift, bool step, bool typed);
  void KeyPreviousToken();
  void KeyNextToken();
  void KeyErase(Word key, const TKeyEdit& e);
  bool KeyDigit(Word key, TKeyEdit& e);
  bool KeyLetter(Word key, TKeyEdit& e);
  void FinishKeyEdit(TKeyEdit& e, bool had_time);
  // Paints the picker into R of Canvas as it looks unfocused (its own
  // painting), or as a grid cell's copy.
  void PaintPicker(TCanvas& Canvas, const TRect& R, bool copy);
  // Draws text clipped to R.
  static void ShowText(TCanvas& Canvas, const TRect& R, Integer left, Integer top, const std::string& text);
  // Inside a grid, keys the grid takes from the picker: true when sent.
  bool PassKeyToGrid(Word& key, TShiftState shift);

  TDateTime value_ = 0;
  TDateTime entry_value_ = 0;
  TDateTime drop_value_ = 0;
  int token_ = 1;
  bool digit_entry_ = false;
  bool cleared_ = true;
  bool auto_advance_ = true;
  bool esc_closed_ = false;
  bool focused_ = false;
  std::string display_format_;
  TDTDateFormat date_format_ = dfShort;
  TvcDTEditDataType unbound_type_ = vcDTEdtDateTime;
  Integer epoch_;
  TDateTime min_date_ = 0, max_date_ = 0;
  bool show_button_ = true;
  bool vidi_vozer_ = false;
  std::unique_ptr<TvcCalendarOptions> calendar_attributes_;
  std::unique_ptr<TFieldDataLink> link_;
  TAlignment field_alignment_ = taLeftJustify;
  TvcPopupCalendar* calendar_ = nullptr;
  TWinControl* holder_ = nullptr;
  TvcDateComboButton* button_ = nullptr;
  bool button_flag_ = false;
  bool closing_ = false;
  friend class TvcPopupCalendar;
  friend class TvcDateComboButton;
};

class TvcDBDateTimePicker : public TvcDBCustomDateTimePicker {
  VELMORA_CLASS(TvcDBDateTimePicker, TvcDBCustomDateTimePicker)
 public:
  using TvcDBCustomDateTimePicker::TvcDBCustomDateTimePicker;
};
