// What the two record views build their forms from: the record view dialog
// (vcrecview.h) and the record view panel (vcrecviewpanel.h) show the current
// record of a data source as one label and one data-aware control per field
// (check box, a custom edit borrowed from the owner form, date/time picker,
// rich edit, memo, image or masked edit), laid out by the spacing objects
// here, in one column of rows (vertical style) or flowed left to right into
// rows (horizontal style).
//
// The fields come from the "Selected" lines (field, width in characters,
// title, read-only flag "T", by tabs) or, without any, from every field of
// the dataset with its display width, display label and read-only flag.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/dbctrls.h"
#include "gui/stdctrls.h"
#include "platform/db/db.h"
#include "platform/rtl/stringlist.h"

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

// ---- Making the field controls ----------------------------------------------------------------

namespace vcrecview {

// One line of the field list: a missing field (a "Selected" line naming no
// field of the dataset) has no field.
struct FieldEntry {
  TField* field = nullptr;
  int width = 0;
  std::string title;
  bool read_only = false;
};

// What making the label and control of a field needs.
struct MakeContext {
  TWinControl* box = nullptr;
  TDataSource* source = nullptr;
  TStrings* lines = nullptr;
  TComponent* owner_form = nullptr;
  // A second place to borrow custom edits from (the dataset's owner).
  TComponent* owner_form2 = nullptr;
  bool custom = false;
  bool use_picker = false;
  bool enter_to_tab = false;
  bool no_rich = false;
  TColor read_only_color = clInactiveCaptionText;
  TFont* label_font = nullptr;
  Integer lines_per_memo = 2;
  Integer zero_height = 0;
  std::function<void(TField*, TControl*)> after;
};

struct Made {
  TCustomLabel* label = nullptr;
  TWinControl* control = nullptr;
  bool check_box = false;
  bool custom = false;
  bool rich_custom = false;
  TvcCustomControlItem saved;
};

// A title as a label shows it ("~" stands for a space).
std::string Blanked(const std::string& Title);
// The fields a view shows, from Selected (or every field of DataSet).
std::vector<FieldEntry> FieldList(TDataSet* DataSet, TStrings* Selected);
// The "ControlType" lines a record view reads: the dataset's or its own.
TStrings* ControlTypeLinesOf(bool InDataset, TDataSet* DataSet, TStrings* Own);
// Whether a field gets a label and control, by the view's hide options.
bool ShowsField(TField* Field, bool ReadOnly, bool HideReadOnly, bool HideCalculated);
// A control one line high: a data-aware edit or a date/time picker.
bool IsSingleLine(const TControl* Control);
// The label of a field on c.box, then its control: a check box by a check-box
// line, an edit of the owner form borrowed by a custom-edit line (where it was
// before in `saved`), or a control made for the field's type. A field that no
// control can show keeps its label alone (`control` null).
Made MakeFieldControls(const MakeContext& c, const FieldEntry& e);
// The width of a one-line edit for Chars characters, ZeroWidth the width of "0".
Integer SingleLineWidth(Integer ZeroWidth, Integer Chars);
// The width of a date/time picker's drop-down button; 0 for another control.
Integer PickerButtonWidth(TControl* Control);

}  // namespace vcrecview
