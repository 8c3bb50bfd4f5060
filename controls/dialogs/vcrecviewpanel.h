// The record view panel: the current record of a data source shown as a
// scroll box placed on a form of the user's (the field controls of
// vcrecviewfields.h), kept in step with its dataset.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "controls/dialogs/vcrecviewfields.h"
#include "platform/db/db.h"
#include "gui/extctrls.h"
#include "platform/rtl/stringlist.h"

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
