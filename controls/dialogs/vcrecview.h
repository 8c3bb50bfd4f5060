// The record view: the current record of a data source shown as a generated
// form, one label and one data-aware control per field (check box, a custom
// edit borrowed from the owner form, date/time picker, rich edit, memo,
// image or masked edit), laid out in one column of rows (vertical style) or
// flowed left to right into rows (horizontal style).
//
// TvcRecordViewDialog builds that form with the library's navigator on top
// and OK / Cancel at the bottom, modal or free-standing, and posts or cancels
// the record when the form closes. TvcRecordViewPanel is the same view as a
// scroll box placed on a form of the user's, kept in step with its dataset.
//
// The fields come from the "Selected" lines (field, width in characters,
// title, read-only flag "T", by tabs) or, without any, from every field of
// the dataset with its display width, display label and read-only flag.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdialog.h"
#include "controls/base/vctypes.h"
#include "controls/dialogs/vcnavigator.h"
#include "platform/db/db.h"
#include "gui/dbctrls.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "platform/rtl/stringlist.h"

class TvcRecordViewDialog;
class TvcRecordViewForm;
class TMainMenu;

enum TvcRecordViewStyle { rvsVertical, rvsHorizontal };
enum TvcRecordViewOption {
  rvoHideReadOnly, rvoHideCalculated, rvoHideNavigator, rvoUseCustomControls, rvoShortenEditBox, rvoModalForm,
  rvoStayOnTopForm, rvoConsistentEditWidth, rvoEnterToTab, rvoConfirmCancel, rvoCloseIsCancel,
  rvoMaximizeMemoWidth, rvoSetControlMinWidth, rvoUseDateTimePicker
};
using TvcRecordViewOptions = TEnumSet<TvcRecordViewOption>;
constexpr TvcRecordViewOptions vcDefaultRecordViewOptions = {
    rvoUseCustomControls, rvoShortenEditBox, rvoModalForm,        rvoConfirmCancel,
    rvoCloseIsCancel,     rvoMaximizeMemoWidth, rvoUseDateTimePicker};
enum TvcRecordViewOKCancelOption { rvokShowOKCancel, rvokAutoPostRec, rvokAutoCancelRec };
using TvcRecordViewOKCancelOptions = TEnumSet<TvcRecordViewOKCancelOption>;

// ---- Spacing objects --------------------------------------------------------------------------
// Each keeps the control that lays itself out by them (none for the dialog);
// a change makes that control lay itself out again.

class TvcSpacingBase : public TPersistent {
  VELMORA_CLASS(TvcSpacingBase, TPersistent)
 public:
  explicit TvcSpacingBase(TWinControl* Owner = nullptr) : owner_(Owner) {}
  TWinControl* OwnerControl() const { return owner_; }
  void SetOwnerControl(TWinControl* Owner) { owner_ = Owner; }

 protected:
  void Changed();
  void Set(Integer& Field, Integer Value);

 private:
  TWinControl* owner_;
};

class TvcMargin : public TvcSpacingBase {
  VELMORA_CLASS(TvcMargin, TvcSpacingBase)
 public:
  using TvcSpacingBase::TvcSpacingBase;
  Integer BottomOffset() const { return bottom_; }
  void SetBottomOffset(Integer v) { Set(bottom_, v); }
  Integer TopOffset() const { return top_; }
  void SetTopOffset(Integer v) { Set(top_, v); }
  Integer LeftOffset() const { return left_; }
  void SetLeftOffset(Integer v) { Set(left_, v); }
  Integer RightOffset() const { return right_; }
  void SetRightOffset(Integer v) { Set(right_, v); }

 private:
  Integer bottom_ = 5, top_ = 5, left_ = 5, right_ = 5;
};

class TvcHorzEditSpacing : public TvcSpacingBase {
  VELMORA_CLASS(TvcHorzEditSpacing, TvcSpacingBase)
 public:
  using TvcSpacingBase::TvcSpacingBase;
  Integer BetweenLabelEdit() const { return label_edit_; }
  void SetBetweenLabelEdit(Integer v) { Set(label_edit_, v); }
  Integer BetweenEditsInRow() const { return edits_in_row_; }
  void SetBetweenEditsInRow(Integer v) { Set(edits_in_row_, v); }
  Integer BetweenRow() const { return row_; }
  void SetBetweenRow(Integer v) { Set(row_, v); }
  Integer LabelIndent() const { return indent_; }
  void SetLabelIndent(Integer v) { Set(indent_, v); }

 private:
  Integer label_edit_ = 1, edits_in_row_ = 5, row_ = 2, indent_ = 1;
};

class TvcVertEditSpacing : public TvcSpacingBase {
  VELMORA_CLASS(TvcVertEditSpacing, TvcSpacingBase)
 public:
  using TvcSpacingBase::TvcSpacingBase;
  Integer BetweenLabelEdit() const { return label_edit_; }
  void SetBetweenLabelEdit(Integer v) { Set(label_edit_, v); }
  Integer BetweenRow() const { return row_; }
  void SetBetweenRow(Integer v) { Set(row_, v); }

 private:
  Integer label_edit_ = 5, row_ = 2;
};

class TvcEditSpacing : public TvcSpacingBase {
  VELMORA_CLASS(TvcEditSpacing, TvcSpacingBase)
 public:
  explicit TvcEditSpacing(TWinControl* Owner = nullptr)
      : TvcSpacingBase(Owner), horizontal_(Owner), vertical_(Owner) {}
  TvcHorzEditSpacing* HorizontalView() { return &horizontal_; }
  TvcVertEditSpacing* VerticalView() { return &vertical_; }
  void SetOwnerControl(TWinControl* Owner) {
    TvcSpacingBase::SetOwnerControl(Owner);
    horizontal_.SetOwnerControl(Owner);
    vertical_.SetOwnerControl(Owner);
  }

 private:
  TvcHorzEditSpacing horizontal_;
  TvcVertEditSpacing vertical_;
};

// ---- Companion controls -----------------------------------------------------------------------

// The label of a check box: a dotted grey outline shows while its check box
// has the focus (the check box itself has no caption).
class TvcLabel : public TLabel {
  VELMORA_CLASS(TvcLabel, TLabel)
 public:
  using TLabel::TLabel;

 protected:
  void Paint() override;
};

class TvcDBCheckBox : public TDBCheckBox {
  VELMORA_CLASS(TvcDBCheckBox, TDBCheckBox)
 public:
  using TDBCheckBox::TDBCheckBox;
  TvcLabel* Label() const { return label_; }
  void SetLabel(TvcLabel* Label) { label_ = Label; }

 protected:
  void DoEnter() override;
  void DoExit() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TvcLabel* label_ = nullptr;
};

// A data-aware memo; F2 opens the field in the memo dialog.
class TvcDBMemo : public TDBMemo {
  VELMORA_CLASS(TvcDBMemo, TDBMemo)
 public:
  using TDBMemo::TDBMemo;
  void KeyDown(Word& Key, TShiftState Shift) override;
  // Without WantReturns, Enter adds no line.
  void KeyPress(char& Key) override;
};

// Where a borrowed control was before the record view took it.
struct TvcCustomControlItem {
  TWinControl* Control = nullptr;
  Integer Left = 0, Top = 0, Width = 0, Height = 0;
  TWinControl* Parent = nullptr;
  bool Visible = false;
};

// Read from "ControlType" lines (the dataset's, or the view's own): a
// check-box line of Field gives its checked and unchecked values.
bool vcIsCheckBox(const TStrings* ControlTypeLines, TField* Field, std::string& Checked, std::string& Unchecked);
// A "CustomEdit", "LookupCombo", "Combo" or "RichEdit" line of Field naming
// a component of OwnerForm that is an edit (or a rich edit): that control.
bool vcIsCustomEditCell(const TStrings* ControlTypeLines, TComponent* OwnerForm, TField* Field, TWinControl*& Edit);

// ---- The dialog -------------------------------------------------------------------------------

using TvcOnBeforeCreateControlEvent =
    TEvent<void(TvcRecordViewForm* Form, TField* curField, bool& Accept)>;
using TvcOnAfterCreateControlEvent =
    TEvent<void(TvcRecordViewForm* Form, TField* curField, TControl* Control)>;
using TvcOnInitFormEvent = TEvent<void(TvcRecordViewForm* Form)>;
using TvcCancelEvent = TEvent<void(TForm* Form, bool& CanClose)>;

// The generated form.
class TvcRecordViewForm : public TForm {
  VELMORA_CLASS(TvcRecordViewForm, TForm)
 public:
  TvcRecordViewForm(TComponent* AOwner, TvcRecordViewDialog* Dialog);
  ~TvcRecordViewForm() override;

  TvcRecordViewDialog* Dialog() const { return dialog_; }
  TPanel* RecordPanel = nullptr;
  TPanel* NavigatorPanel = nullptr;
  TPanel* UserPanel = nullptr;
  TvcDBNavigator* Navigator = nullptr;
  TScrollBox* ScrollBox = nullptr;
  TButton* OKButton = nullptr;
  TButton* CancelButton = nullptr;

  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  friend class TvcRecordViewDialog;
  TvcRecordViewDialog* dialog_;
  bool top_most_ = false;
};

class TvcRecordViewDialog : public TvcCustomDialog {
  VELMORA_CLASS(TvcRecordViewDialog, TvcCustomDialog)
 public:
  explicit TvcRecordViewDialog(TComponent* AOwner = nullptr);
  ~TvcRecordViewDialog() override;

  // Builds and shows the form. Modal: true when it closed with OK. Not
  // modal: true once shown (false when the form was still open and is only
  // brought forward). Without an active dataset: a warning, false.
  bool Execute() override;
  TDataSet* GetPrimaryDataSet() override;

  TStrings* ControlType() { return control_type_.get(); }
  void SetControlType(TStrings* Value) { control_type_->Assign(*Value); }
  bool ControlInfoInDataset() const { return control_info_in_dataset_; }
  void SetControlInfoInDataset(bool Value) { control_info_in_dataset_ = Value; }
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TvcEditSpacing* EditSpacing() { return &edit_spacing_; }
  TvcMargin* Margin() { return &margin_; }
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle Value) { border_style_ = Value; }
  TvcFormPosition* FormPosition() { return &form_position_; }
  TvcNavButtonStyles NavigatorButtons() const { return navigator_buttons_; }
  void SetNavigatorButtons(TvcNavButtonStyles Value) { navigator_buttons_ = Value; }
  // Kept for old forms: it changes nothing.
  void SetNavigatorVisibleButtons(TButtonSet) {}
  TvcRecordViewStyle Style() const { return style_; }
  void SetStyle(TvcRecordViewStyle Value) { style_ = Value; }
  TvcRecordViewOptions Options() const { return options_; }
  void SetOptions(TvcRecordViewOptions Value) { options_ = Value; }
  TvcRecordViewOKCancelOptions OKCancelOptions() const { return ok_cancel_options_; }
  void SetOKCancelOptions(TvcRecordViewOKCancelOptions Value) { ok_cancel_options_ = Value; }
  TFont* LabelFont() { return &label_font_; }
  void SetLabelFont(const TFont& Value) { label_font_.Assign(Value); }
  TFont* Font() { return &font_; }
  void SetFont(const TFont& Value) { font_.Assign(Value); }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& Value) { caption_ = Value; }
  TColor ReadOnlyColor() const { return read_only_color_; }
  void SetReadOnlyColor(TColor Value) { read_only_color_ = Value; }
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* Value);
  TStrings* Selected() { return selected_.get(); }
  void SetSelected(TStrings* Value) { selected_->Assign(*Value); }
  bool NavigatorFlat() const { return navigator_flat_; }
  void SetNavigatorFlat(bool Value) { navigator_flat_ = Value; }
  // A navigator of the user's form shown in place of a generated one.
  TvcDBNavigator* Navigator() const { return navigator_; }
  void SetNavigator(TvcDBNavigator* Value);
  Integer LinesPerMemoControl() const { return lines_per_memo_; }
  void SetLinesPerMemoControl(Integer Value) { lines_per_memo_ = Value; }

  TvcOnBeforeCreateControlEvent OnBeforeCreateControl;
  TvcOnAfterCreateControlEvent OnAfterCreateControl;
  TvcOnInitFormEvent OnInitDialog;
  TvcOnInitFormEvent OnCloseDialog;
  TvcCancelEvent OnCancelWarning;

  // The form while it is open (null otherwise).
  TvcRecordViewForm* Form() const { return form_; }
  // The field controls made for the form (check boxes excepted).
  const std::vector<TWinControl*>& CreatedControls() const { return controls_; }

  virtual bool IsSingleLineEditControl(TControl* Control) const;
  bool ShowField(TField* Field, bool ReadOnly) const;
  bool IsCheckBox(TField* Field, std::string& Checked, std::string& Unchecked);
  // True when a created edit reports a change not yet saved.
  bool IsModified() const;

 protected:
  virtual void DoOnBeforeCreateControl(TvcRecordViewForm* Form, TField* Field, bool& Accept);
  virtual void DoOnAfterCreateControl(TvcRecordViewForm* Form, TField* Field, TControl* Control);
  virtual void DoInitDialog(TvcRecordViewForm* Form);
  virtual void DoCloseDialog(TvcRecordViewForm* Form);
  virtual void DoCancelWarning(bool& CanClose);
  virtual void OKBtnClick(TObject* Sender);
  virtual void CancelBtnClick(TObject* Sender);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TvcRecordViewForm;
  enum class CloseOrigin { Ok, Cancel, Other };
  void AddCustomControl(TWinControl* Edit);
  // Whether a field shown by the options is also accepted by the before-create event.
  bool WillMake(TvcRecordViewForm* Form, TField* Field, bool ReadOnly);
  void SetNavParent(TWinControl* Parent, bool Show);
  void DisplayVertical();
  void DisplayHorizontal();
  void PlaceOKCancel(Integer Width);
  void FormResize();
  void FormShow();
  void FormClose(TCloseAction& Action);
  void FormCloseQuery(bool& CanClose);
  void FormActivate();
  void FormDeactivate();
  void ReturnCustomControls();
  TStrings* ControlTypeLines();

  std::unique_ptr<TDataLink> link_;
  std::unique_ptr<TStringList> control_type_;
  std::unique_ptr<TStringList> selected_;
  bool control_info_in_dataset_ = true;
  TvcEditSpacing edit_spacing_;
  TvcMargin margin_;
  TBorderStyle border_style_ = bsSizeable;
  TvcFormPosition form_position_;
  TvcNavButtonStyles navigator_buttons_ = vcStandardNavStyles;
  TvcRecordViewStyle style_ = rvsVertical;
  TvcRecordViewOptions options_ = vcDefaultRecordViewOptions;
  TvcRecordViewOKCancelOptions ok_cancel_options_ = {rvokShowOKCancel, rvokAutoPostRec, rvokAutoCancelRec};
  TFont label_font_;
  TFont font_;
  std::string caption_ = "Record View";
  TColor read_only_color_ = clInactiveCaptionText;
  TMainMenu* menu_ = nullptr;
  bool navigator_flat_ = true;
  TvcDBNavigator* navigator_ = nullptr;
  Integer lines_per_memo_ = 2;

  TvcRecordViewForm* form_ = nullptr;
  std::vector<TWinControl*> controls_;
  std::vector<TvcCustomControlItem> custom_;
  Integer x0_ = 0;
  Integer form_width_ = 0;
  Integer form_height_ = 0;
  TWinControl* nav_parent_ = nullptr;
  CloseOrigin origin_ = CloseOrigin::Other;
};

// ---- The panel --------------------------------------------------------------------------------

enum TvcRecordViewPanelStyle { rvpsVertical, rvpsHorizontal };
enum TvcRecordViewPanelOption {
  rvopHideReadOnly, rvopHideCalculated, rvopUseCustomControls, rvopShortenEditBox, rvopConsistentEditWidth,
  rvopMaximizeMemoWidth, rvopUseDateTimePicker
};
using TvcRecordViewPanelOptions = TEnumSet<TvcRecordViewPanelOption>;
constexpr TvcRecordViewPanelOptions vcDefaultRecordViewPanelOptions = {
    rvopUseCustomControls, rvopShortenEditBox, rvopMaximizeMemoWidth, rvopUseDateTimePicker};

using TvcRecordOnBeforeCreateControl = TEvent<void(TObject* Sender, TField* curField, bool& Accept)>;
using TvcRecordOnAfterCreateControl = TEvent<void(TObject* Sender, TField* curField, TControl* Control)>;

class TvcRecordViewPanel;

// Rebuilds the panel's controls when its dataset opens or closes.
class TvcRecordViewDataLink : public TDataLink {
  VELMORA_CLASS(TvcRecordViewDataLink, TDataLink)
 public:
  explicit TvcRecordViewDataLink(TvcRecordViewPanel* Panel) : panel_(Panel) {}

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override {}

 private:
  TvcRecordViewPanel* panel_;
};

// The record view as a scroll box of the user's form. It builds its controls
// when its data link becomes active, lays them out again (without making
// them anew) when it is resized or its fonts, style or options change, and
// frees them when the fields go away.
class TvcRecordViewPanel : public TScrollBox {
  VELMORA_CLASS(TvcRecordViewPanel, TScrollBox)
 public:
  explicit TvcRecordViewPanel(TComponent* AOwner = nullptr);
  ~TvcRecordViewPanel() override;

  TStrings* ControlType() { return control_type_.get(); }
  void SetControlType(TStrings* Value) { control_type_->Assign(*Value); }
  bool ControlInfoInDataset() const { return control_info_in_dataset_; }
  void SetControlInfoInDataset(bool Value) { control_info_in_dataset_ = Value; }
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TvcEditSpacing* EditSpacing() { return &edit_spacing_; }
  TvcMargin* Margin() { return &margin_; }
  TvcRecordViewPanelStyle Style() const { return style_; }
  void SetStyle(TvcRecordViewPanelStyle Value);
  TvcRecordViewPanelOptions Options() const { return options_; }
  void SetOptions(TvcRecordViewPanelOptions Value);
  TFont* LabelFont() { return &label_font_; }
  void SetLabelFont(const TFont& Value);
  TColor ReadOnlyColor() const { return read_only_color_; }
  void SetReadOnlyColor(TColor Value) { read_only_color_ = Value; }
  TStrings* Selected() { return selected_.get(); }
  void SetSelected(TStrings* Value) { selected_->Assign(*Value); }
  Integer LinesPerMemoControl() const { return lines_per_memo_; }
  // Values below 1 are ignored.
  void SetLinesPerMemoControl(Integer Value);

  TvcRecordOnBeforeCreateControl OnBeforeCreateControl;
  TvcRecordOnAfterCreateControl OnAfterCreateControl;

  virtual bool IsSingleLineEditControl(TControl* Control) const;
  // Lays the controls out again (Recreate: makes them anew first).
  virtual void Apply(bool Recreate);
  void RefreshControls() { Apply(false); }
  // Unbinds the panel's controls and rebuilds them from the event loop.
  void RecreateControls();
  // Gives borrowed controls back and frees (FreeThem) or unbinds the panel's own.
  void FreeNonCustomControls(bool FreeThem);
  void ClearControls() { FreeNonCustomControls(true); }
  bool IsCustomEditCell(TField* Field, TWinControl*& Edit);
  bool ShowField(TField* Field, bool ReadOnly) const;
  // Whether a rebuild waits for the next resize.
  bool RecreatePending() const { return recreate_pending_; }

 protected:
  virtual void DoOnBeforeCreateControl(TField* Field, bool& Accept);
  virtual void DoOnAfterCreateControl(TField* Field, TControl* Control);
  virtual void LinkActive(bool Value);
  void Resize() override;
  void CMFontChanged(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TvcRecordViewDataLink;
  struct Pending {
    TControl* Control;
    Integer Left, Top, Width, Height;
  };
  void Display(bool Recreate);
  TStrings* ControlTypeLines();
  TDataSet* DataSet() const;

  std::unique_ptr<TvcRecordViewDataLink> link_;
  std::unique_ptr<TStringList> control_type_;
  std::unique_ptr<TStringList> selected_;
  bool control_info_in_dataset_ = true;
  TvcEditSpacing edit_spacing_;
  TvcMargin margin_;
  TvcRecordViewPanelStyle style_ = rvpsVertical;
  TvcRecordViewPanelOptions options_ = vcDefaultRecordViewPanelOptions;
  TFont label_font_;
  TColor read_only_color_ = clInactiveCaptionText;
  Integer lines_per_memo_ = 2;

  Integer x0_ = 0;
  std::vector<TvcCustomControlItem> custom_;
  std::vector<Pending> pending_;
  // Widths the after-create event gave, kept through later layouts.
  std::vector<std::pair<TControl*, Integer>> user_widths_;
  std::vector<TField*> fields_;
  bool applying_ = false;
  bool recreate_pending_ = false;
};
