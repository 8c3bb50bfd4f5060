// The merge page of the File Utilities window: packing this copy's guest
// list for the keeper of the master list, and merging a copy's packed list
// into this one, with a test run that only lists what a merge would add.
#include <map>
#include <optional>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/fileutils/filescripts.h"
#include "planner/fileutils/fileutil.h"
#include "planner/core/pictures.h"
#include "platform/os/files.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

#include <fstream>

namespace planner {

namespace {

const char* const kMergeTable = "MergeG.dat";

std::string FieldText(TDataSet* t, const char* name) {
  try {
    TField* f = t->FindField(name);
    return f ? f->AsString() : std::string();
  } catch (const Exception&) {
    return {};
  }
}

// What a script that failed said, or a general reason.
std::string ScriptFailure(const TScriptResult& r) {
  if (!r.started) return r.error;
  std::ifstream in(os::ResolvePath(DataFile(kScriptErrorFile)), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = Trim(TextFileBytesToAnsi(text));
  return text.empty() ? "The script ended with status " + std::to_string(r.exit_code) + "." : text;
}

// Guests known to the master list: last name ignoring case, then first name
// and first address line exactly as stored.
class TKnownGuests {
 public:
  void Add(const std::string& last, const std::string& first, const std::string& address) {
    known_.emplace(AnsiUpperCase(last), std::make_pair(first, address));
  }
  bool Has(const std::string& last, const std::string& first, const std::string& address) const {
    auto [from, to] = known_.equal_range(AnsiUpperCase(last));
    for (auto it = from; it != to; ++it)
      if (it->second.first == first && it->second.second == address) return true;
    return false;
  }

 private:
  std::multimap<std::string, std::pair<std::string, std::string>> known_;
};

}  // namespace

void TFileForm::BuildMergePage() {
  AddLabel(MergeData,
           "This section is used to create the \"Merge.zip\" file which is given to the person maintaining the "
           "Master Guest List.",
           8, 8);
  AddLabel(MergeData, "Save Merge Data Path", 8, 32);
  MergevcDBEdit = MakeControl<TvcDBEdit>(MergeData, "MergevcDBEdit", 8, 48, 360, 21);
  MergevcDBEdit->SetDataSource(DataForm->MainvcDataSource);
  MergevcDBEdit->SetDataField("BackupPath");
  MergeBackupBitBtn =
      MakeCaptioned<TBitBtn>(MergeData, "MergeBackupBitBtn", "S&ave Merge Data to Selected Path", 380, 45, 220, 27);
  SetButtonGlyph(MergeBackupBitBtn, "GL_SAVE");
  MergeBackupBitBtn->OnClick = [this](TObject*) { MergeBackupBitBtnClick(); };

  auto* rule = MakeControl<TBevel>(MergeData, "", 8, 84, 752, 2);
  rule->SetShape(bsTopLine);
  AddLabel(MergeData,
           "This section is used by the person maintaining the Master Guest List to merge guests from the "
           "\"Merge.zip\" file.",
           8, 94);
  MergeSelectBitBtn = MakeCaptioned<TBitBtn>(MergeData, "MergeSelectBitBtn", "&Select Merge.zip File", 8, 114, 160, 27);
  SetButtonGlyph(MergeSelectBitBtn, "GL_OPEN");
  MergeSelectBitBtn->OnClick = [this](TObject*) { MergeSelectBitBtnClick(); };
  MergeTestBitBtn = MakeCaptioned<TBitBtn>(MergeData, "MergeTestBitBtn", "&Test Run Merge", 176, 114, 120, 27);
  SetButtonGlyph(MergeTestBitBtn, "GL_FIND");
  MergeDataBitBtn = MakeCaptioned<TBitBtn>(MergeData, "MergeDataBitBtn", "&Merge Data", 304, 114, 120, 27);
  SetButtonGlyph(MergeDataBitBtn, "GL_MERGE");
  for (TBitBtn* b : {MergeTestBitBtn, MergeDataBitBtn}) {
    b->SetEnabled(false);
    b->OnClick = [this](TObject* s) { MergeTestBitBtnClick(s); };
  }
  MergePathLabel = AddLabel(MergeData, "Merge Path:", 8, 148, "MergePathLabel");
  AddLabel(MergeData, "New Guests Added", 8, 168);
  AddLabel(MergeData, "Guests Already Listed", 392, 168);
  NewListBox = MakeControl<TListBox>(MergeData, "NewListBox", 8, 184, 368, 200);
  OldListBox = MakeControl<TListBox>(MergeData, "OldListBox", 392, 184, 368, 200);
  for (TListBox* l : {NewListBox, OldListBox}) l->SetAnchors({akLeft, akTop, akBottom});
}

void TFileForm::MergeBackupBitBtnClick() {
  if (!SavedForCopy("Save Merge Data")) return;
  // Packing takes a moment: waiting tells a refused folder from a packed list.
  Screen()->SetCursor(crHourGlass);
  TScriptResult r = StartFileScript(kBkMergeScript, MergevcDBEdit->Text(), true);
  Screen()->SetCursor(crDefault);
  if (!r.started || r.exit_code != 0)
    Application()->MessageBox(ScriptFailure(r), "Save Merge Data", MB_OK);
  else
    Application()->MessageBox("The guest list was saved for merging as \"" +
                                  DataPath(MergevcDBEdit->Text(), "Merge.zip") + "\".",
                              "Save Merge Data", MB_OK);
  os::DeleteFile(DataFile(kScriptErrorFile));
}

void TFileForm::MergeSelectBitBtnClick() {
  OpenDialog1->Options = {};
  OpenDialog1->Filter = "Merge.zip|*.zip;*.ZIP";
  OpenDialog1->InitialDir = DataDir;
  if (!OpenDialog1->Execute()) return;
  MergeTestBitBtn->SetEnabled(true);
  MergeDataBitBtn->SetEnabled(true);
  MergePathLabel->SetCaption("Merge Path: " + OpenDialog1->FileName);
}

void TFileForm::MergeTestBitBtnClick(TObject* Sender) {
  const bool real = Sender == MergeDataBitBtn;
  NewListBox->Items()->Clear();
  OldListBox->Items()->Clear();
  const std::string zip = OpenDialog1->FileName;
  if (zip.empty()) {
    ShowMessage("No File Selected");
    return;
  }
  // The unpacking must have ended, and well, before MergeG is read: a
  // MergeG left from an earlier merge would be merged again otherwise.
  Screen()->SetCursor(crHourGlass);
  try {
    Table1->Close();
  } catch (const Exception&) {
    // Only what an earlier merge left open is closed here.
  }
  TScriptResult unpacked = StartFileScript(kUnmergeScript, zip, true);
  Screen()->SetCursor(crDefault);
  if (!unpacked.started || unpacked.exit_code != 0 || !os::FileExists(DataFile(kMergeTable))) {
    Application()->MessageBox("The merge file could not be unpacked: " + ScriptFailure(unpacked) +
                                  "\n\nNothing was merged.",
                              "Merge Guest List", MB_OK);
    os::DeleteFile(DataFile(kScriptErrorFile));
    return;
  }
  Application()->ProcessMessages();
  TvcVDBTable* guests = DataForm->vcTable4;
  try {
    Table1->SetTableName(kMergeTable);
    Table1->SetDatabaseName(DataDir);
    Table1->Open();
  } catch (const Exception& e) {
    Application()->MessageBox(e.Message(), "Merge Guest List", MB_OK);
    return;
  }
  if (Table1->FieldCount() != guests->FieldCount() || !MissingGuestFields(Table1).empty()) {
    ShowMessage("Problem: This is not a compatible Guest List file. Cannot Continue.");
    Table1->Close();
    return;
  }
  Screen()->SetCursor(crHourGlass);
  try {
    if (guests->State() == dsEdit || guests->State() == dsInsert) guests->Post();
  } catch (const Exception&) {
    // The record stays in edit: going to the first guest below posts it again and stops the merge with why.
  }
  // Every guest on the list before the merge, and each one the merge adds,
  // so a guest twice in the merge file is added once, in a test run too.
  TKnownGuests known;
  GuestScrolling = true;
  for (guests->First(); !guests->Eof(); guests->Next())
    known.Add(FieldText(guests, "LastN"), FieldText(guests, "FirstN"), FieldText(guests, "AddLine1"));
  std::string failure, failed_guest;
  // The handlers guarded by DataBusy stay quiet while the merged values are
  // copied in: raised at the first guest appended, lowered after the walk.
  std::optional<TRestore<bool>> busy;
  for (Table1->First(); !Table1->Eof() && failure.empty(); Table1->Next()) {
    std::string last;
    try {
      last = Table1->FieldByName("LastN")->AsString();
    } catch (const Exception&) {
      continue;
    }
    const std::string first = FieldText(Table1, "FirstN"), address = FieldText(Table1, "AddLine1");
    const std::string line = last + " - " + address;
    if (known.Has(last, first, address)) {
      OldListBox->Items()->Add(line);
      Application()->ProcessMessages();
      continue;
    }
    known.Add(last, first, address);
    if (real) {
      try {
        guests->Append();
        if (!busy) busy.emplace(DataBusy, true);
        for (int i = 0; i < guests->FieldCount(); ++i) {
          TField* to = guests->Fields()[i];
          TField* from = Table1->FindField(to->FieldName());
          if (!from || to->DataType() == ftAutoInc) continue;
          try {
            to->SetValue(from->Value());
          } catch (const Exception&) {
            // A value the field cannot take is left blank; the guest is still merged.
          }
        }
        guests->FieldByName("SeatFirst")->SetAsInteger(0);
        guests->FieldByName("SeatGuest")->SetAsInteger(0);
        guests->Post();
      } catch (const Exception& e) {
        try {
          guests->Cancel();
        } catch (const Exception&) {
          // The failed post is reported below; a cancel that fails leaves nothing more to undo.
        }
        failure = e.Message();
        failed_guest = line;
        break;
      }
    }
    NewListBox->Items()->Add(line);
    Application()->ProcessMessages();
  }
  try {
    Table1->Close();
  } catch (const Exception&) {
    // The merge file is only read: closing it can lose nothing.
  }
  guests->SetFiltered(false);
  guests->SetFilter("");
  guests->First();
  GuestScrolling = false;
  busy.reset();
  Screen()->SetCursor(crDefault);
  if (!failure.empty()) {
    Application()->MessageBox("The merge stopped at " + failed_guest + ": " + failure +
                                  "\n\nThe guests under \"New Guests Added\" were added; the rest were not.",
                              "Merge Guest List", MB_OK);
    return;
  }
  ShowMessage(real ? "Merge Complete" : "Test Merge Complete");
}

}  // namespace planner
