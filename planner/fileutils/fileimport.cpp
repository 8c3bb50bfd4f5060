// The import page of the File Utilities window: one record of the chosen file
// at a time in a grid of field numbers and values, eight buttons that link a
// grid row to a guest field, and the import that appends a guest per record.
#include <algorithm>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/fileutils/fileutil.h"
#include "planner/fileutils/importsplit.h"
#include "planner/core/pictures.h"
#include "gui/forms.h"
#include "platform/rtl/strings.h"

namespace planner {

namespace {

// A comma-separated line can hold any number of values; past this many the
// grid would only grow without use (eight links at most are made).
constexpr std::size_t kMaxShownFields = 1024;
// How often the import lets the window repaint: every so many records.
constexpr int kRepaintEvery = 64;

struct TLinkDef {
  const char* button;
  const char* label;
  const char* field;
};
// Slot n is the n-th entry (the twelfth character of the button's name).
const TLinkDef kLinks[9] = {{"", "", ""},
                            {"FirstBitBtn1", "First:", "FirstN"},
                            {"LastBitBtn_2", "Last:", "LastN"},
                            {"Add1BitBtn_3", "Address:", "AddLine1"},
                            {"Add2BitBtn_4", "Address:", "AddLine2"},
                            {"CityBitBtn_5", "City:", "City"},
                            {"StateBitBtn6", "State:", "State"},
                            {"ZipBitBtn__7", "Zip:", "ZipCode"},
                            {"PhoneBitBtn8", "Phone:", "Home_Phone"}};

const char* const kLinkSuffix = " Link To Selected Field";

// A guest of no one: what creating a guest file leaves, or a new guest
// nothing was typed into. A guest with only a first name or an address is
// somebody and stays.
bool BlankGuest(TDataSet* g) {
  for (const char* name : {"FirstN", "LastN", "AddLine1", "AddLine2", "City", "ZipCode", "Home_Phone"}) {
    try {
      if (!Trim(g->FieldByName(name)->AsString()).empty()) return false;
    } catch (const Exception&) {
      // A guest file without the field has nothing in it.
    }
  }
  return true;
}

// Stores Value in a guest string field, cut to the field's size.
void SetGuestText(TDataSet* g, const std::string& field, const std::string& value) {
  TField* f = g->FieldByName(field);
  f->SetAsString(f->Size() > 0 && static_cast<int>(value.size()) > f->Size() ? value.substr(0, f->Size()) : value);
}

}  // namespace

void TFileForm::BuildImportPage() {
  AddLabel(Import, "1. Select Database File Format", 8, 8);
  ASCIIRadioButton = MakeCaptioned<TRadioButton>(Import, "ASCIIRadioButton", "ASCII/CSV comma/quote", 16, 26, 180, 17);
  ASCIIRadioButton->SetHint(
      "Values in double quotes separated by commas, one record a line, e.g. \"Smith\",\"Bob\",\"1 Elm St\"");
  ASCIIRadioButton->SetShowHint(true);
  DBaseRadioButton = MakeCaptioned<TRadioButton>(Import, "DBaseRadioButton", "DBase", 16, 46, 180, 17);
  FoxProRadioButton = MakeCaptioned<TRadioButton>(Import, "FoxProRadioButton", "FoxPro", 16, 66, 180, 17);
  ASCIIRadioButton->SetChecked(true);
  SelectDataBaseBitBtn =
      MakeCaptioned<TBitBtn>(Import, "SelectDataBaseBitBtn", "2. &Select Import Database File", 8, 92, 200, 27);
  SetButtonGlyph(SelectDataBaseBitBtn, "GL_OPEN");
  SelectDataBaseBitBtn->OnClick = [this](TObject*) { SelectDataBaseBitBtnClick(); };
  Step3Label = AddLabel(Import, "3. Click-on a Row to Select a Field (repeat 3 and 4)", 8, 128, "Step3Label");
  Step3Label->SetEnabled(false);

  StringGrid1 = MakeControl<TStringGrid>(Import, "StringGrid1", 8, 146, 380, 222);
  StringGrid1->SetColCount(2);
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetFixedRows(0);
  StringGrid1->SetRowCount(1);
  StringGrid1->SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRowSelect});
  PreviousBitBtn = MakeCaptioned<TBitBtn>(Import, "PreviousBitBtn", "&Previous", 8, 374, 90, 25);
  PreviousBitBtn->SetHint("Move To Previous Record");
  NextBitBtn = MakeCaptioned<TBitBtn>(Import, "NextBitBtn", "&Next", 104, 374, 90, 25);
  NextBitBtn->SetHint("Move To Next Record");
  for (TBitBtn* b : {PreviousBitBtn, NextBitBtn}) {
    b->SetShowHint(true);
    b->SetVisible(false);
  }
  PreviousBitBtn->OnClick = [this](TObject*) { PreviousBitBtnClick(); };
  NextBitBtn->OnClick = [this](TObject*) { NextBitBtnClick(); };

  AddLabel(Import, "4. Click a Button to Make a Link", 400, 8);
  for (int slot = 1; slot <= 8; ++slot) {
    TBitBtn* b = MakeControl<TBitBtn>(Import, kLinks[slot].button, 400, 26 + (slot - 1) * 34, 300, 27);
    b->SetEnabled(false);
    b->OnClick = [this, b](TObject*) { LinkBitBtnClick(b); };
    LinkButtons[static_cast<std::size_t>(slot)] = b;
  }
  DoneBitBtn = MakeCaptioned<TBitBtn>(Import, "DoneBitBtn", "5. &Done - Import New Data", 400, 308, 200, 27);
  SetButtonGlyph(DoneBitBtn, "GL_IMPORT");
  DoneBitBtn->OnClick = [this](TObject*) { DoneBitBtnClick(); };
  // A taller window shows more fields at once.
  StringGrid1->SetAnchors({akLeft, akTop, akBottom});
  for (TBitBtn* b : {PreviousBitBtn, NextBitBtn}) b->SetAnchors({akLeft, akBottom});
}

void TFileForm::FormShow() {
  StringGrid1->SetColWidths(0, 30);
  // The value column takes the rest of the grid, its lines included, and
  // leaves room for the vertical scroll bar a long record brings.
  const Integer bar = StringGrid1->ScrollBarVisible(SB_VERT) ? 0 : GetSystemMetrics(SM_CXVSCROLL);
  StringGrid1->SetColWidths(1, StringGrid1->ClientWidth() - bar - 30 - 2 * StringGrid1->GridLineWidth());
  for (int slot = 1; slot <= 8; ++slot) link_captions_[static_cast<std::size_t>(slot)] = std::string(kLinks[slot].label) + kLinkSuffix;
  ResetImportLinks();
}

void TFileForm::ResetImportLinks() {
  for (int slot = 1; slot <= 8; ++slot) {
    import_field_links_[static_cast<std::size_t>(slot)] = -1;
    TBitBtn* b = LinkButtons[static_cast<std::size_t>(slot)];
    b->SetCaption(link_captions_[static_cast<std::size_t>(slot)]);
    b->Font()->SetColor(clBlack);
  }
}

bool TFileForm::ImportIsText() const { return import_is_text_; }

// Shows line Index of the text file; past the end the last line, with a beep.
void TFileForm::ShowTextRecord(int Index) {
  if (import_lines_.empty()) {
    StringGrid1->SetRowCount(1);
    StringGrid1->SetCells(0, 0, "");
    StringGrid1->SetCells(1, 0, "");
    return;
  }
  const int last = static_cast<int>(import_lines_.size()) - 1;
  if (Index > last) {
    Index = last;
    if (import_record_index_ > 0) --import_record_index_;
    MessageBeep();
  }
  std::vector<std::string> values =
      SplitImportLine(import_lines_[static_cast<std::size_t>(Index)], SplitModeForFile(import_file_), kMaxShownFields);
  StringGrid1->SetRowCount(std::max<Integer>(1, static_cast<Integer>(values.size())));
  if (values.empty()) {
    StringGrid1->SetCells(0, 0, "");
    StringGrid1->SetCells(1, 0, "");
  }
  for (std::size_t n = 0; n < values.size(); ++n) {
    StringGrid1->SetCells(0, static_cast<Integer>(n), std::to_string(n + 1));
    StringGrid1->SetCells(1, static_cast<Integer>(n), values[n]);
  }
}

// Shows record Index of the table, each listed field trimmed; a deleted
// record leaves the rows as they were unless KeepDeleted is false, when they
// are cleared; an unreadable value shows "?".
void TFileForm::ShowDbfRecord(int Index, bool KeepDeleted) {
  const auto& fields = dbf_->CharFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Integer row = static_cast<Integer>(i);
    StringGrid1->SetCells(0, row, std::to_string(i + 1));
    if (Index >= dbf_->RecordCount()) {
      StringGrid1->SetCells(1, row, "");
      continue;
    }
    try {
      std::string value;
      if (dbf_->ReadField(Index, static_cast<int>(i), value)) StringGrid1->SetCells(1, row, Trim(value));
      else if (!KeepDeleted) StringGrid1->SetCells(1, row, "");
    } catch (const Exception&) {
      StringGrid1->SetCells(1, row, "?");
    }
  }
}

void TFileForm::SelectDataBaseBitBtnClick() {
  ResetImportLinks();
  import_record_index_ = 0;
  OpenDialog1->Options = {};
  OpenDialog1->InitialDir = DataDir;
  if (ASCIIRadioButton->Checked())
    OpenDialog1->Filter = "ASCII Quote-Comma Delimited (*.*)|*|CSV files (*.csv)|*.csv;*.CSV";
  else if (DBaseRadioButton->Checked())
    OpenDialog1->Filter = "DBase (*.dbf)|*.dbf;*.DBF";
  else
    OpenDialog1->Filter = "FoxPro (*.dbf)|*.dbf;*.DBF";
  if (!OpenDialog1->Execute()) return;
  const std::string name = OpenDialog1->FileName;
  if (name.empty()) return;
  if (ASCIIRadioButton->Checked()) {
    TImportText text;
    try {
      text = ReadImportText(name);
    } catch (const Exception&) {
      Application()->MessageBox("Cannot open file \"" + name + "\".", "Import Guest List", MB_OK);
      return;
    }
    // No text file holds NUL bytes: this is a table or a program, whose
    // bytes would only make nonsense guests.
    if (text.HasNulBytes()) {
      Application()->MessageBox("The file \"" + name + "\" is not a text file. Choose DBase or FoxPro for a table.",
                                "Import Guest List", MB_OK);
      return;
    }
    dbf_.reset();
    import_lines_ = std::move(text);
    import_file_ = name;
    import_is_text_ = true;
    ShowTextRecord(0);
  } else {
    std::unique_ptr<TDbfReader> reader;
    try {
      reader = TDbfReader::OpenFile(name);
    } catch (const Exception& e) {
      Application()->MessageBox(e.Message(), "Import Guest List", MB_OK);
      return;
    }
    dbf_ = std::move(reader);
    import_lines_.clear();
    import_file_ = name;
    import_is_text_ = false;
    StringGrid1->SetRowCount(std::max<Integer>(1, static_cast<Integer>(dbf_->CharFields().size())));
    for (Integer r = 0; r < StringGrid1->RowCount(); ++r) {
      StringGrid1->SetCells(0, r, "");
      StringGrid1->SetCells(1, r, "");
    }
    ShowDbfRecord(0, false);
  }
  file_chosen_ = true;
  for (int slot = 1; slot <= 8; ++slot) LinkButtons[static_cast<std::size_t>(slot)]->SetEnabled(true);
  Step3Label->SetEnabled(true);
  PreviousBitBtn->SetVisible(true);
  NextBitBtn->SetVisible(true);
}

void TFileForm::PreviousBitBtnClick() {
  if (!file_chosen_) return;
  if (import_record_index_ > 0) --import_record_index_;
  if (import_is_text_) ShowTextRecord(import_record_index_);
  else ShowDbfRecord(import_record_index_, true);
}

void TFileForm::NextBitBtnClick() {
  if (!file_chosen_) return;
  if (import_is_text_) {
    ++import_record_index_;
    ShowTextRecord(import_record_index_);
  } else if (import_record_index_ + 1 < dbf_->RecordCount()) {
    ++import_record_index_;
    ShowDbfRecord(import_record_index_, true);
  }
}

void TFileForm::LinkBitBtnClick(TBitBtn* Sender) {
  const std::string& name = Sender->Name();
  if (name.size() < 12 || name[11] < '1' || name[11] > '8') return;
  const auto slot = static_cast<std::size_t>(name[11] - '0');
  if (import_field_links_[slot] == -1) {
    const Integer row = StringGrid1->Row();
    import_field_links_[slot] = row;
    const std::string& rest = link_captions_[slot];
    Sender->SetCaption(rest.substr(0, rest.find(':') + 1) + " Field #" + std::to_string(row + 1) + "  Click - Undo");
    Sender->Font()->SetColor(static_cast<TColor>(65535));
  } else {
    import_field_links_[slot] = -1;
    Sender->SetCaption(link_captions_[slot]);
    Sender->Font()->SetColor(clBlack);
  }
}

void TFileForm::DoneBitBtnClick() {
  if (std::all_of(import_field_links_.begin() + 1, import_field_links_.end(), [](int l) { return l == -1; })) {
    ShowMessage("Nothing To Link");
    return;
  }
  if (!file_chosen_) return;
  TvcVDBTable* guests = DataForm->vcTable4;
  Screen()->SetCursor(crHourGlass);
  const int count = import_is_text_ ? static_cast<int>(import_lines_.size()) : dbf_->RecordCount();
  try {
    if (guests->State() == dsEdit && BlankGuest(guests)) guests->Delete();
  } catch (const Exception&) {
    // A blank guest that cannot be deleted stays blank; the import goes on.
  }
  const TImportSplitMode mode = SplitModeForFile(import_file_);
  int added = 0;
  std::string failure;
  int failed_at = -1;
  std::vector<std::string> values;
  for (int r = 0; r < count && failure.empty(); ++r) {
    if (import_is_text_) {
      SplitImportLine(import_lines_[static_cast<std::size_t>(r)], mode, values, kMaxShownFields);
    } else {
      // A deleted record is no guest; an unreadable value counts as empty.
      try {
        if (dbf_->Deleted(r)) continue;
      } catch (const Exception&) {
        continue;
      }
      values.assign(dbf_->CharFields().size(), std::string());
      for (std::size_t i = 0; i < values.size(); ++i) {
        try {
          dbf_->ReadField(r, static_cast<int>(i), values[i]);
        } catch (const Exception&) {
          // A value the file cannot give is imported empty, as a blank one is.
        }
      }
    }
    auto linked = [&](int slot) {
      const int row = import_field_links_[static_cast<std::size_t>(slot)];
      if (row < 0 || row >= static_cast<int>(values.size())) return std::string();
      return Trim(values[static_cast<std::size_t>(row)]);
    };
    // A record with nothing in its linked fields (an empty line) is nobody.
    bool anything = false;
    for (int slot = 1; slot <= 8 && !anything; ++slot) anything = !linked(slot).empty();
    if (anything) try {
      guests->Append();
      std::string first, last;
      if (import_field_links_[1] != -1) {
        first = linked(1);
        SetGuestText(guests, "FirstN", first);
      }
      if (import_field_links_[2] != -1) {
        // Stored as written: an apostrophe is part of the name (a filter
        // on a name quotes it).
        last = linked(2);
        SetGuestText(guests, "LastN", last);
        guests->FieldByName("Event_CkF1")->SetAsBoolean(true);
      }
      static const char* const kRest[] = {"AddLine1", "AddLine2", "City", "State", "ZipCode", "Home_Phone"};
      for (int slot = 3; slot <= 8; ++slot)
        if (import_field_links_[static_cast<std::size_t>(slot)] != -1) SetGuestText(guests, kRest[slot - 3], linked(slot));
      guests->FieldByName("FirstNMenu")->SetAsInteger(1);
      SetGuestText(guests, "Addressee", Trim(first + " " + last));
      guests->FieldByName("newaddress")->SetAsBoolean(true);
      guests->Post();
      ++added;
    } catch (const Exception& e) {
      try {
        guests->Cancel();
      } catch (const Exception&) {
        // The failed post is reported below; a cancel that fails leaves nothing more to undo.
      }
      failure = e.Message();
      failed_at = r + 1;
    }
    if (import_is_text_ && (r % kRepaintEvery == 0 || r + 1 == count)) {
      ShowTextRecord(r);
      Application()->ProcessMessages();
    }
  }
  try {
    guests->First();
    if (!guests->Eof() && BlankGuest(guests)) guests->Delete();
  } catch (const Exception&) {
    // A blank guest that cannot be deleted stays blank; the imported guests are saved.
  }
  Screen()->SetCursor(crDefault);
  if (!failure.empty()) {
    Application()->MessageBox("The import stopped at record " + std::to_string(failed_at) + " of the file: " +
                                  failure + "\n\nThe " + std::to_string(added) +
                                  " guests of the records before it were added; the rest were not.",
                              "Import Guest List", MB_OK);
    return;
  }
  ShowMessage("Import Complete");
}

}  // namespace planner
