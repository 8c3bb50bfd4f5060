// The record view dialog: the current record of a data source shown as a
// generated form (the field controls of vcrecviewfields.h), with the
// library's navigator on top and OK / Cancel at the bottom, modal or
// free-standing; it posts or cancels the record when the form closes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdialog.h"
#include "controls/base/vctypes.h"
#include "controls/dialogs/vcnavigator.h"
#include "controls/dialogs/vcrecviewfields.h"
#include "platform/db/db.h"
#include "gui/dbctrls.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "platform/rtl/stringlist.h"

// Declares a dialog component that keeps the settings for a record form, and the form it generates
// from them. Execute() builds and shows the form, and while it is open form_ points to it. The
// form points back through dialog_, and each class is a friend of the other, so they share private
// state. A field passes the options test in ShowField and the before-create event before it gets a
// control. The created controls, apart from check boxes, are listed in controls_. Closing goes
// through FormCloseQuery and FormClose, with origin_ telling an OK or Cancel close from any other.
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
// Seven of the fourteen options are on. A new dialog is therefore modal, asks for custom controls
// and confirms a cancel, while the three hide options, staying on top and Enter as Tab must be
// switched on by the caller.
constexpr TvcRecordViewOptions vcDefaultRecordViewOptions = {
    rvoUseCustomControls, rvoShortenEditBox, rvoModalForm,        rvoConfirmCancel,
    rvoCloseIsCancel,     rvoMaximizeMemoWidth, rvoUseDateTimePicker};
enum TvcRecordViewOKCancelOption { rvokShowOKCancel, rvokAutoPostRec, rvokAutoCancelRec };
using TvcRecordViewOKCancelOptions = TEnumSet<TvcRecordViewOKCancelOption>;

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
  // The panels, the navigator, the scroll box and the two buttons all start null, so code that
  // reaches them through the form should test a pointer before using it. They are plain pointers,
  // and the form's member cleanup deletes none of them.
  TPanel* RecordPanel = nullptr;
  TPanel* NavigatorPanel = nullptr;
  TPanel* UserPanel = nullptr;
  TvcDBNavigator* Navigator = nullptr;
  TScrollBox* ScrollBox = nullptr;
  TButton* OKButton = nullptr;
  TButton* CancelButton = nullptr;

  // Key arrives by reference, so the override can change the keystroke as well as read it.
  void KeyDown(Word& Key, TShiftState Shift) override;

 private:
  friend class TvcRecordViewDialog;
  // Plain back pointer that does not keep the dialog alive: the dialog must outlive any use the
  // form makes of it.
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
  // Value is dereferenced, so it must not be null. The list object itself stays the same, and a
  // pointer obtained earlier from ControlType() remains valid for the dialog's lifetime.
  void SetControlType(TStrings* Value) { control_type_->Assign(*Value); }
  bool ControlInfoInDataset() const { return control_info_in_dataset_; }
  void SetControlInfoInDataset(bool Value) { control_info_in_dataset_ = Value; }
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  // Points to a member inside the dialog. Callers change the spacing in place, must not delete it
  // and must not keep the pointer after the dialog is gone. Margin(), FormPosition(), LabelFont()
  // and Font() work the same way.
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
  // Replaces the whole set and does nothing to a form already open. To change one option, start
  // from Options(): passing only rvoEnterToTab would also turn off rvoModalForm and the other
  // defaults.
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
  // As with SetControlType, Value must not be null, because it is dereferenced.
  void SetSelected(TStrings* Value) { selected_->Assign(*Value); }
  bool NavigatorFlat() const { return navigator_flat_; }
  void SetNavigatorFlat(bool Value) { navigator_flat_ = Value; }
  // A navigator of the user's form shown in place of a generated one.
  TvcDBNavigator* Navigator() const { return navigator_; }
  void SetNavigator(TvcDBNavigator* Value);
  Integer LinesPerMemoControl() const { return lines_per_memo_; }
  void SetLinesPerMemoControl(Integer Value) { lines_per_memo_ = Value; }

  // The handler answers through Accept, which is passed by reference; OnCancelWarning answers
  // through CanClose in the same way.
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
  // Besides the result, it hands back two strings through Checked and Unchecked, so the caller
  // must supply variables for both.
  bool IsCheckBox(TField* Field, std::string& Checked, std::string& Unchecked);
  // True when a created edit reports a change not yet saved.
  bool IsModified() const;

 protected:
  // The Do... methods are virtual, so a derived dialog can step in at each stage. An override that
  // should still let the user's handler run has to call the inherited method.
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
  // Ok and Cancel stand for the two buttons, and Other for a close that came from neither.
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

  // Declared first, so it is destroyed last, after the string lists, fonts and control lists below
  // it.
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
  // All three are on by default: the buttons are shown, and both automatic posting and automatic
  // cancelling are enabled.
  TvcRecordViewOKCancelOptions ok_cancel_options_ = {rvokShowOKCancel, rvokAutoPostRec, rvokAutoCancelRec};
  TFont label_font_;
  TFont font_;
  std::string caption_ = "Record View";
  TColor read_only_color_ = clInactiveCaptionText;
  TMainMenu* menu_ = nullptr;
  bool navigator_flat_ = true;
  // Belongs to the user's form, not to this dialog, and is not the same pointer as the form's own
  // Navigator member.
  TvcDBNavigator* navigator_ = nullptr;
  Integer lines_per_memo_ = 2;

  // One pointer, so one dialog tracks one open form at a time. A second Execute() while it is set
  // brings that form forward instead of building another.
  TvcRecordViewForm* form_ = nullptr;
  std::vector<TWinControl*> controls_;
  std::vector<TvcCustomControlItem> custom_;
  Integer x0_ = 0;
  Integer form_width_ = 0;
  Integer form_height_ = 0;
  TWinControl* nav_parent_ = nullptr;
  // Starts as Other, so a close counts as coming from neither button until something sets it.
  CloseOrigin origin_ = CloseOrigin::Other;
};
