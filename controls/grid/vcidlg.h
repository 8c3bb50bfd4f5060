// The lookup and search dialogs: components that show a form with a grid
// over a table, an incremental-search edit and an index combo, and tell
// whether the user picked a record (OK) or not.
//
// TvcLookupDialog browses its LookupTable itself. TvcSearchDialog browses
// its SearchTable, or a second table object on the same physical table (the
// shadow) that it puts on the search table's record first, so the search
// table moves only after OK.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcdialog.h"
#include "controls/grid/vcdbgrid.h"
#include "controls/grid/vckeycb.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "platform/rtl/stringlist.h"

namespace vdb {
class TVDBTable;
}
class TvcLookupDlg;

enum TvcDBLookupDlgOption { opShowOKCancel, opShowSearchBy, opGroupControls, opFixFirstColumn, opShowStatusBar };
using TvcDBLookupDlgOptions = TEnumSet<TvcDBLookupDlgOption>;
using TvcUserButtonEvent = TEvent<void(TObject* Sender, TDataSet* LookupTable)>;
using TvcOnInitDialogEvent = TEvent<void(TvcLookupDlg* Dialog)>;

// The index combo of the form: Down opens it.
class TvcTempKeyCombo : public TvcKeyCombo {
  VELMORA_CLASS(TvcTempKeyCombo, TvcKeyCombo)
 public:
  TvcTempKeyCombo(TComponent* AOwner, TvcLookupDlg* Form) : TvcKeyCombo(AOwner), form_(Form) {}
  void KeyDown(Word& Key, TShiftState Shift) override;

 protected:
  void Change() override;

 private:
  TvcLookupDlg* form_;
};

class TvcLookupDlg : public TForm {
  VELMORA_CLASS(TvcLookupDlg, TForm)
 public:
  explicit TvcLookupDlg(TComponent* AOwner = nullptr);
  ~TvcLookupDlg() override;

  TLabel* SearchCharacterLabel;
  TvcIncrementalSearch* vcIncrementalSearch1;
  TLabel* SortByLabel;
  // The library's grid: cell controls of "ControlType" lines, memo cells
  // opening the memo dialog. A double click elsewhere picks the record.
  TvcDBGrid* vcDBGrid1;
  TPanel* UserButtonPanel;
  TButton* UserButton1;
  TButton* UserButton2;
  TButton* OKButton;
  TButton* CancelButton;
  TvcTempKeyCombo* vcKeyCombo1;
  // The library's source, which cell controls are bound to.
  TvcDataSource* DataSource1;
  // Under the grid with the status-bar option, for an open table of the
  // platform database engine: its name, and "Rec # n of m".
  THeader* StatusHeader;
  void WriteStatusInfo();

  Integer MaxWidth() const { return max_width_; }
  void SetMaxWidth(Integer Value) { max_width_ = Value; }
  Integer MaxHeight() const { return max_height_; }
  void SetMaxHeight(Integer Value) { max_height_ = Value; }
  TvcDBLookupDlgOptions Options() const { return options_; }
  TDataSet* DataSet() const { return dataset_; }

  void ResizeControls(bool KeepSize);
  void AdjustColumnsToIndex();
  void KeyComboChanged();
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;

  TvcOnInitDialogEvent OnInitDialog;
  TvcOnInitDialogEvent OnCloseDialog;
  TNotifyEvent OnSortChange;
  TvcUserButtonEvent OnUserButton1Click;
  TvcUserButtonEvent OnUserButton2Click;

 protected:
  void DoShow() override;

 private:
  friend bool ExecuteVCLookupDlg(TCustomForm*, TStrings*, TDataSet*, TvcDBLookupDlgOptions, TvcDBGridOptions, TColor,
                                 TAlignment, const std::string&, Integer, Integer, TEditCharCase,
                                 const std::string&, const std::string&, TvcUserButtonEvent, TvcUserButtonEvent,
                                 TvcOnInitDialogEvent, TvcOnInitDialogEvent, TNotifyEvent, const std::string&, bool,
                                 bool);
  void FormActivate();
  void FormCloseQuery(bool& CanClose);
  void GridDblClick();
  Integer max_width_ = 0;
  Integer max_height_ = 360;
  TvcDBLookupDlgOptions options_;
  TDataSet* dataset_ = nullptr;
  std::string initial_search_;
  bool activated_ = false;
  bool use_tfields_ = true;
  bool placed_ = false;  // OnInitDialog moved the form
  // The last press in the grid hit a memo cell: its double click opens the
  // memo dialog and does not close the form.
  bool memo_pressed_ = false;
};

// Shows the form over DataSet; true when it closed with OK.
bool ExecuteVCLookupDlg(TCustomForm* Form, TStrings* Selected, TDataSet* DataSet, TvcDBLookupDlgOptions Options,
                        TvcDBGridOptions GridOptions, TColor GridColor, TAlignment TitleAlignment,
                        const std::string& Caption, Integer MaxWidth, Integer MaxHeight, TEditCharCase CharCase,
                        const std::string& UserButton1Caption, const std::string& UserButton2Caption,
                        TvcUserButtonEvent OnUserButton1Click, TvcUserButtonEvent OnUserButton2Click,
                        TvcOnInitDialogEvent OnInitDialog, TvcOnInitDialogEvent OnCloseDialog,
                        TNotifyEvent OnSortChange, const std::string& SearchText, bool UseTFields,
                        bool PictureMaskFromField);

class TvcCustomLookupDialog : public TvcCustomDialog {
  VELMORA_CLASS(TvcCustomLookupDialog, TvcCustomDialog)
 public:
  explicit TvcCustomLookupDialog(TComponent* AOwner = nullptr);
  ~TvcCustomLookupDialog() override;

  bool Execute() override;
  TDataSet* GetPrimaryDataSet() override;

  TStrings* Selected() { return &selected_; }
  TAlignment GridTitleAlignment() const { return grid_title_alignment_; }
  void SetGridTitleAlignment(TAlignment v) { grid_title_alignment_ = v; }
  TColor GridColor() const { return grid_color_; }
  void SetGridColor(TColor v) { grid_color_ = v; }
  TvcDBLookupDlgOptions Options() const { return options_; }
  void SetOptions(TvcDBLookupDlgOptions v) { options_ = v; }
  TvcDBGridOptions GridOptions() const { return grid_options_; }
  void SetGridOptions(TvcDBGridOptions v) { grid_options_ = v; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  Integer MaxWidth() const { return max_width_; }
  void SetMaxWidth(Integer v) { max_width_ = v; }
  Integer MaxHeight() const { return max_height_; }
  void SetMaxHeight(Integer v) { max_height_ = v; }
  TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase v) { char_case_ = v; }
  bool PictureMaskFromField() const { return picture_mask_from_field_; }
  void SetPictureMaskFromField(bool v) { picture_mask_from_field_ = v; }
  bool UseTFields() const { return use_tfields_; }
  void SetUseTFields(bool v) { use_tfields_ = v; }
  const std::string& UserButton1Caption() const { return user_button1_caption_; }
  void SetUserButton1Caption(const std::string& v) { user_button1_caption_ = v; }
  const std::string& UserButton2Caption() const { return user_button2_caption_; }
  void SetUserButton2Caption(const std::string& v) { user_button2_caption_ = v; }

  TvcUserButtonEvent OnUserButton1Click;
  TvcUserButtonEvent OnUserButton2Click;
  TvcOnInitDialogEvent OnInitDialog;
  TvcOnInitDialogEvent OnCloseDialog;
  TNotifyEvent OnSortChange;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  bool RunForm(TDataSet* DataSet);
  // The browsed table: the lookup table, or the search dialog's shadow.
  TDataSet* lookup_table_ = nullptr;
  // An engine table or a table of the platform database engine.
  TDataSet* search_table_ = nullptr;

 private:
  TStringList selected_;
  TAlignment grid_title_alignment_ = taLeftJustify;
  TColor grid_color_ = static_cast<TColor>(0xFFFFFF);
  TvcDBLookupDlgOptions options_{opShowOKCancel, opShowSearchBy};
  TvcDBGridOptions grid_options_{dgTitles,   dgIndicator,          dgColumnResize,   dgColLines,
                                 dgRowLines, dgTabs,               dgRowSelect,      dgAlwaysShowSelection,
                                 dgConfirmDelete, dgPerfectRowFit};
  std::string caption_;
  Integer max_width_ = 0;
  Integer max_height_ = 209;
  TEditCharCase char_case_ = ecNormal;
  bool picture_mask_from_field_ = false;
  bool use_tfields_ = true;
  std::string user_button1_caption_, user_button2_caption_;
};

class TvcLookupDialog : public TvcCustomLookupDialog {
  VELMORA_CLASS(TvcLookupDialog, TvcCustomLookupDialog)
 public:
  explicit TvcLookupDialog(TComponent* AOwner = nullptr);
  bool Execute() override;
  TDataSet* GetPrimaryDataSet() override { return lookup_table_; }
  TDataSet* LookupTable() const { return lookup_table_; }
  void SetLookupTable(TDataSet* Value);
};

class TvcSearchDialog : public TvcCustomLookupDialog {
  VELMORA_CLASS(TvcSearchDialog, TvcCustomLookupDialog)
 public:
  explicit TvcSearchDialog(TComponent* AOwner = nullptr);
  TDataSet* GetPrimaryDataSet() override;
  // Both are tables, of the engine or of the platform database engine (a
  // library TvcTable); other data sets are not taken.
  TDataSet* SearchTable() const { return search_table_; }
  void SetSearchTable(TDataSet* Value);
  TDataSet* ShadowSearchTable() const { return lookup_table_; }
  void SetShadowSearchTable(TDataSet* Value);
};
