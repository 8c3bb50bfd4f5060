/*
 * Lays out the File Utilities window and runs its backup, restore and guest export. A backup or
 * restore saves the data first, then passes a script name to RunAndExit, which checks the folder,
 * closes the tables, starts the script and ends the program. If the script does not start, the
 * tables that were open are opened again and the program goes on. The program-file backup takes
 * the same path without the save. The export instead reads the shared guest table in memory and
 * writes its file while the program keeps running.
 */
#include "planner/fileutils/fileutil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "platform/rtl/scope.h"
#include "planner/fileutils/filescripts.h"
#include "planner/core/pictures.h"
#include "platform/os/files.h"
#include "platform/rtl/strings.h"

namespace planner {

// Null until a window is built; the constructor sets it and the destructor clears it.
TFileForm* FileForm = nullptr;

namespace {

const char* const kOverwriteQuestion = "Notice: You are about to overwrite existing data file(s)\n\nDo you want to continue?";
// The failure list from SaveAllData goes between this text and kLostByRestore to make one message.
const char* const kNotSavedBeforeRestore = "Data Files Not Saved.\n\nWhat could not be written:\n\n";
const char* const kLostByRestore =
    "\n\nVelmora closes for the restore: what could not be written will be lost.\n\nDo you want to continue?";

TLabel* AddBoldLabel(TWinControl* parent, const std::string& text, int x, int y) {
  TLabel* l = AddLabel(parent, text, x, y);
  l->SetParentFont(false);
  SetDesignFont(*l->Font());
  l->Font()->SetStyle({fsBold});
  return l;
}

}  // namespace

TFileForm::TFileForm(TComponent* AOwner) : TShellForm(AOwner, "FileForm", "File Utilities") {
  FileForm = this;
  // The header's initializer leaves zeros, so each slot, the unused slot 0 included, is set to -1
  // here before the pages are built.
  import_field_links_.fill(-1);
  SetClientWidth(784);
  SetClientHeight(444);
  ExtPageControl6 = MakeControl<TExtPageControl>(this, "ExtPageControl6", 0, 0, 776, 416);
  ExtPageControl6->SetAlign(alClient);
  ExtPageControl6->SetTabPosition(tabPosBottom);
  ExtPageControl6->SetTabHeight(18);
  ExtPageControl6->SetTabActiveColor(clBtnFace);
  ExtPageControl6->TabActiveFont()->SetColor(clRed);
  ExtPageControl6->SetTabInactiveColor(static_cast<TColor>(10789024));
  ExtPageControl6->TabInactiveFont()->SetColor(clBlack);
  auto page = [this](const char* name, const char* caption) {
    return AddTabSheet(this, ExtPageControl6, name, caption);
  };
  Import = page("Import", "Import Guest List");
  MergeData = page("MergeData", "Merge Guest List Data");
  Backup = page("Backup", "Backup/Restore Data Files and Export Data");
  ExtPageControl6->SetActivePage(Import);
  // Attached after the first page is chosen. The handler uses the merge buttons, which nothing
  // above has set yet.
  ExtPageControl6->OnChange = [this](TObject*) { ExtPageControl6Change(); };

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->SetName("OpenDialog1");
  Table1 = new TvcVDBTable(this);
  Table1->SetName("Table1");
  Table1->SetLockRetryCount(15);
  Table1->SetLockWaitTime(100);

  // The builders need the pages made above as parents for their controls. FormShow prepares the
  // import page, so it has to follow them.
  BuildImportPage();
  BuildMergePage();
  BuildBackupPage();
  InstallFileScripts();
  FormShow();
  ShowScriptError();
}

TFileForm::~TFileForm() {
  // If another window was built in the meantime, FileForm already points to that one and must keep
  // doing so.
  if (FileForm == this) FileForm = nullptr;
}

void TFileForm::BuildBackupPage() {
  TDataSource* settings = DataForm->MainvcDataSource;
  AddBoldLabel(Backup, "Backup/Restore Data Files", 8, 8);
  AddLabel(Backup, "Backup to/Restore from Path", 8, 32);
  BackupPathDBEdit = MakeControl<TDBEdit>(Backup, "BackupPathDBEdit", 8, 48, 360, 21);
  // The folder is a field of the settings record, but RunAndExit reads the edit's text, so what is
  // on screen is what gets used.
  BackupPathDBEdit->SetDataSource(settings);
  BackupPathDBEdit->SetDataField("BackupPath");

  BackupGroupBox = MakeCaptioned<TGroupBox>(Backup, "BackupGroupBox", "Backup / Restore", 8, 76, 360, 172);
  int y = 18;
  // Captures y by reference, so each call places its button 21 pixels lower: 18, 39, 60 and so on
  // to 144 for the seventh, which ends at 161 inside the 172-pixel box.
  auto radio = [&](const char* name, const char* caption) {
    auto* r = MakeCaptioned<TRadioButton>(BackupGroupBox, name, caption, 12, y, 330, 17);
    y += 21;
    return r;
  };
  BackupAllRadioButton = radio("BackupAllRadioButton", "Backup All Data");
  RestoreAllRadioButton = radio("RestoreAllRadioButton", "Restore All Data");
  RestoreUtilityRadioButton = radio("RestoreUtilityRadioButton", "Restore Utility Data");
  RestoreGuestRadioButton = radio("RestoreGuestRadioButton", "Restore Guest List Data");
  RestoreBudgetRadioButton = radio("RestoreBudgetRadioButton", "Restore Budget Data");
  RestoreToDoRadioButton = radio("RestoreToDoRadioButton", "Restore ToDo List Data");
  RestoreSeatingRadioButton = radio("RestoreSeatingRadioButton", "Restore Seating Data");
  // An untouched page therefore backs up. BackupNowBitBtnClick takes any state without this button
  // checked as a restore.
  BackupAllRadioButton->SetChecked(true);

  BackupNowBitBtn =
      MakeCaptioned<TBitBtn>(Backup, "BackupNowBitBtn", "Backup / Restore Data Now", 8, 256, 200, 27);

  SetButtonGlyph(BackupNowBitBtn, "GL_BACKUP");
  BackupNowBitBtn->OnClick = [this](TObject*) { BackupNowBitBtnClick(); };
  AddLabel(Backup, "When you press the \"Backup/Restore Data Now\" button VLM will close and run a batch file.", 8,
           292);
  AddLabel(Backup, "After the backup/restore VLM will restart", 8, 308);
  AddLabel(Backup, "Have diskette(s) labeled accordingly and ready", 8, 324);
  AddLabel(Backup, "More details in Help", 8, 340);
  // The program files go to the same folder as the data; there is no
  // diskette drive to name.
  BitBtn1 = MakeCaptioned<TBitBtn>(Backup, "BitBtn1", "Backup Program Files To Backup Path", 8, 366, 240, 27);
  SetButtonGlyph(BitBtn1, "GL_BACKUP");
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };

  AddBoldLabel(Backup, "Export Guest List Data to an ASCII comma-quote delimited file", 400, 8);
  AddLabel(Backup, "Enter Path and File Name, e.g., C:\\DATA\\KESTRAN.CSV", 400, 32);
  ExportEdit = MakeControl<TEdit>(Backup, "ExportEdit", 400, 48, 360, 21);
  ExportEdit->SetTextValue("KESTRAN.CSV");
  ExportBitBtn = MakeCaptioned<TBitBtn>(Backup, "ExportBitBtn", "&Export Guest List Data", 400, 76, 200, 27);
  SetButtonGlyph(ExportBitBtn, "GL_EXPORT");
  ExportBitBtn->OnClick = [this](TObject*) { ExportBitBtnClick(); };
  AddLabel(Backup, "Note: Excel can directly import files with CSV extension", 400, 110);
}

void TFileForm::ExtPageControl6Change() {
  if (ExtPageControl6->GetActivePage() != MergeData) return;
  // Each return to the merge page starts with both buttons disabled, whatever an earlier visit had
  // enabled.
  MergeTestBitBtn->SetEnabled(false);
  MergeDataBitBtn->SetEnabled(false);
}

// What a script left since the start (the merge's, which runs beside the
// program) is said when the window opens.
void TFileForm::ShowScriptError() { ShowFileScriptReports(); }

// ---- Backup and restore ----

bool TFileForm::FolderUsable(const std::string& Folder, const std::string& Script) {
  // The checks form one chain and the first that fails sets the message, so the later ones can
  // rely on a named, existing folder that was not found to be the data folder.
  std::string problem;
  if (Trim(Folder).empty()) {
    problem = "Please type the folder to back up to or restore from in \"Backup to/Restore from Path\".";
  } else if (!os::DirectoryExists(Folder)) {
    problem = "The folder \"" + Folder + "\" does not exist.";
  } else if (std::error_code ec; std::filesystem::equivalent(os::ResolvePath(Folder), DataDir, ec)) {
    // The comparison looks at the folders themselves, not their spelling, so a link to the data
    // folder is caught too. If it fails with an error it yields false and the chain goes on to the
    // next checks.
    problem = "The folder \"" + Folder + "\" is the data folder itself.";
  } else if (Script == kBackAllScript || Script == kBackPrgmScript) {
    // The script checks again, and a full disk shows only while copying; this
    // catches the common mistake while the program can still say so.
    const std::string probe = DataPath(Folder, ".velmora-write-test");
    os::File f;
    if (!f.Open(probe, os::GENERIC_WRITE, 0, os::CREATE_ALWAYS)) {
      problem = "The folder \"" + Folder + "\" cannot be written to.";
    } else {
      // Closed before the delete, because the probe was opened with no sharing. Nothing is written
      // to it; being able to create it is the whole test.
      f.Close();
      os::DeleteFile(probe);
    }
  } else {
    // One name found, as a file or a folder, is enough. A backup holding just some of the names
    // for this script still passes.
    bool any = false;
    for (const std::string& name : RestoredNames(Script))
      if (os::FileExists(DataPath(Folder, name)) || os::DirectoryExists(DataPath(Folder, name))) any = true;
    if (!any) problem = "The folder \"" + Folder + "\" holds none of the files to restore. Nothing was restored.";
  }
  if (problem.empty()) return true;
  Application()->MessageBox(problem, kScriptProblemCaption, MB_OK);
  return false;
}

void TFileForm::RunAndExit(const std::string& Script) {
  const std::string folder = BackupPathDBEdit->Text();
  // FolderUsable has already told the user why, and no table has been closed yet, so returning
  // leaves the program as it was.
  if (!FolderUsable(folder, Script)) return;
  // The scripts copy table files: every table is closed (and so written out)
  // before one starts.
  std::vector<TvcVDBTable*> open;
  // Remembers which of these tables are open before CloseAllTables, so that a failed start does
  // not open one that was closed.
  for (TvcVDBTable* t : {DataForm->EventvcTable, DataForm->vcTable22, DataForm->vcTable4, DataForm->vcGroupTable1})
    if (t->Active()) open.push_back(t);
  Screen()->SetCursor(crHourGlass);
  CloseAllTables();
  TScriptResult started = StartFileScript(Script, folder, false);
  Screen()->SetCursor(crDefault);
  if (started.started) {
    // The tables stay closed here, since the script is now working on their files.
    EndProgram();
    return;
  }
  {
    // Handlers that test DataBusy, such as the guest page's row change, stay quiet while the
    // tables reopen. The earlier value is back at the end of this block, before the message shows.
    TRestore<bool> busy(DataBusy, true);
    for (TvcVDBTable* t : open) {
      // Caught table by table, so one that fails does not keep the rest from reopening.
      try {
        t->Open();
      } catch (const Exception&) {
        // A table that will not open again stays closed; the message below says nothing was copied.
      }
    }
  }
  Application()->MessageBox(started.error + "\n\nNothing was backed up or restored; Velmora keeps running.",
                            kScriptProblemCaption, MB_OK);
}

bool TFileForm::SavedForCopy(const char* Caption) {
  // SaveAllData returns the text of what failed; an empty text means all was saved.
  const std::string failures = SaveAllData();
  if (failures.empty()) return true;
  Application()->MessageBox("Data Files Not Saved.\n\nWhat could not be written:\n\n" + failures +
                                "\n\nNothing was copied; Velmora keeps running.",
                            Caption, MB_OK);
  return false;
}

void TFileForm::BackupNowBitBtnClick() {
  std::string script = kBackAllScript;
  if (BackupAllRadioButton->Checked()) {
    // A backup taken now would hold the files as they were before what
    // could not be saved.
    if (!SavedForCopy(kScriptProblemCaption)) return;
  } else {
    // The program ends for the restore: what could not be saved is lost,
    // which the user is told first, and may stop at.
    const std::string failures = SaveAllData();
    // No is the default button, and any answer but Yes stops before a table is closed.
    if (!failures.empty() &&
        Application()->MessageBox(kNotSavedBeforeRestore + failures + kLostByRestore, kScriptProblemCaption,
                                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
      return;
    // Asked even when the save went well, so after a failed save the user has to say Yes twice.
    if (Application()->MessageBox(kOverwriteQuestion, "Overwrite Existing File(s)", MB_YESNO) != IDYES) return;
    const std::pair<TRadioButton*, const char*> restores[] = {
        {RestoreAllRadioButton, kRstrAllScript},       {RestoreUtilityRadioButton, kRstrUtilScript},
        {RestoreGuestRadioButton, kRstrGstScript},     {RestoreBudgetRadioButton, kRstrBudgScript},
        {RestoreToDoRadioButton, kRstrToDoScript},     {RestoreSeatingRadioButton, kRstrSeatScript}};
    // Drops the backup script set at the top. Without this, finding no restore button checked
    // would run a backup instead of stopping below.
    script.clear();
    for (const auto& [button, name] : restores)
      if (button->Checked()) {
        script = name;
        break;
      }
    if (script.empty()) return;
  }
  RunAndExit(script);
}

// The program files need no save: the data stays as it is on disk.
void TFileForm::BitBtn1Click() { RunAndExit(kBackPrgmScript); }

// ---- Export ----

std::string GuestExportText(TDataSet* Guests) {
  // The order here is the column order of the file. No heading line is written, so a reader has to
  // know the columns by position.
  static const char* const kFields[] = {"Title", "FirstN",  "LastN",   "AddLine1", "AddLine2",
                                        "City",  "State",   "ZipCode", "Country",  "Home_Phone"};
  std::string out;
  // Walks the rows the table offers at the moment, in its current sort order and with any filter
  // in force, and leaves it at the end. The caller moves it back.
  for (Guests->First(); !Guests->Eof(); Guests->Next()) {
    bool first = true;
    for (const char* name : kFields) {
      std::string value;
      try {
        value = Guests->FieldByName(name)->AsString();
      } catch (const Exception&) {
        // A guest file without the field exports it empty.
      }
      // Written even when the value is empty or its field is missing, so each line keeps ten
      // columns and later values stay in place.
      if (!first) out += ',';
      first = false;
      out += '"';
      for (char c : value) {
        // The value Al "Bud" goes out as "Al ""Bud""". ReadQuoted in the import turns each doubled
        // quote back into one.
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += "\r\n";
  }
  return out;
}

void TFileForm::ExportBitBtnClick() {
  std::string name = Trim(ExportEdit->Text());
  if (name.empty()) {
    ShowMessage("Please enter the path and name of the file to export to.");
    return;
  }
  // A name that normalizes to a path starting with a slash is used as it is; any other, such as
  // the default KESTRAN.CSV, is resolved by DataFile.
  const std::string path = os::NormalizePath(name).front() == '/' ? os::NormalizePath(name) : DataFile(name);
  if (os::FileExists(path) &&
      Application()->MessageBox("Overwrite Existing File?", "Export Guest List", MB_YESNO) != IDYES)
    return;
  Screen()->SetCursor(crHourGlass);
  TvcVDBTable* guests = DataForm->vcTable4;
  std::string text;
  try {
    // The whole text is built before the file is touched, so an error while reading the guests
    // leaves an existing file unchanged.
    text = GuestExportText(guests);
    // The guest table is shared with the guest page, and the walk left it past the last guest.
    guests->First();
  } catch (const Exception& e) {
    Screen()->SetCursor(crDefault);
    Application()->MessageBox(e.Message(), "Export Guest List", MB_OK);
    return;
  }
  // Put in place whole, so a failed write never leaves a half file under the name.
  const bool ok = os::ReplaceFile(path, text);
  // The result is kept in ok so that the normal cursor is back before either message appears.
  Screen()->SetCursor(crDefault);
  if (!ok) {
    Application()->MessageBox("Cannot create file \"" + path + "\".", "Export Guest List", MB_OK);
    return;
  }
  ShowMessage("Export Complete");
}

}  // namespace planner
