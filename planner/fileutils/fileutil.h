// The File Utilities window, hosted in the main window's FileUtilities page:
// three pages behind tabs at the bottom. "Import Guest List" appends guests
// from a text or dBase file with the user linking its fields to guest
// fields; "Merge Guest List Data" packs this copy's guest list for another
// copy and merges one packed elsewhere; "Backup/Restore Data Files and Export
// Data" hands the data files to the backup and restore scripts and writes the
// guests' addresses as a quote-comma file.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdbedit.h"
#include "controls/base/vcvdbtb.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/grids.h"
#include "gui/stdctrls.h"
#include "planner/core/extpage.h"
#include "planner/core/shells.h"
#include "planner/fileutils/dbfread.h"
#include "planner/fileutils/importsplit.h"

namespace planner {

class TFileForm : public TShellForm {
  VELMORA_CLASS(TFileForm, TShellForm)
 public:
  explicit TFileForm(TComponent* AOwner);
  ~TFileForm() override;

  TExtPageControl* ExtPageControl6;
  TTabSheet *Import, *MergeData, *Backup;

  // ---- Import ----
  TRadioButton *ASCIIRadioButton, *DBaseRadioButton, *FoxProRadioButton;
  TBitBtn* SelectDataBaseBitBtn;
  TLabel* Step3Label;
  TStringGrid* StringGrid1;
  TBitBtn *PreviousBitBtn, *NextBitBtn;
  // The link buttons of slots 1..8 (index 0 unused).
  std::array<TBitBtn*, 9> LinkButtons{};
  TBitBtn* DoneBitBtn;
  // Shared by the import and the merge.
  TOpenDialog* OpenDialog1;

  // ---- Merge ----
  TvcDBEdit* MergevcDBEdit;
  TBitBtn *MergeBackupBitBtn, *MergeSelectBitBtn, *MergeTestBitBtn, *MergeDataBitBtn;
  TLabel* MergePathLabel;
  TListBox *NewListBox, *OldListBox;
  TvcVDBTable* Table1;

  // ---- Backup, restore and export ----
  TDBEdit* BackupPathDBEdit;
  TGroupBox* BackupGroupBox;
  TRadioButton *BackupAllRadioButton, *RestoreAllRadioButton, *RestoreUtilityRadioButton, *RestoreGuestRadioButton,
      *RestoreBudgetRadioButton, *RestoreToDoRadioButton, *RestoreSeatingRadioButton;
  TBitBtn *BackupNowBitBtn, *BitBtn1;
  TEdit* ExportEdit;
  TBitBtn* ExportBitBtn;

  // Prepares the import page; runs when the window is first shown.
  void FormShow();
  void ExtPageControl6Change();
  void BackupNowBitBtnClick();
  void BitBtn1Click();
  void ExportBitBtnClick();

  // Import.
  void SelectDataBaseBitBtnClick();
  void PreviousBitBtnClick();
  void NextBitBtnClick();
  void LinkBitBtnClick(TBitBtn* Sender);
  void DoneBitBtnClick();
  void ResetImportLinks();
  int ImportRecordIndex() const { return import_record_index_; }
  int ImportFieldLink(int Slot) const { return import_field_links_[Slot]; }

  // Merge.
  void MergeBackupBitBtnClick();
  void MergeSelectBitBtnClick();
  void MergeTestBitBtnClick(TObject* Sender);

 private:
  void BuildImportPage();
  void BuildMergePage();
  void BuildBackupPage();
  // Starts a backup or restore script and ends the run; a script that cannot
  // start is reported and the run goes on with its tables open again.
  void RunAndExit(const std::string& Script);
  // The folder check before a backup or restore script; false after saying why.
  bool FolderUsable(const std::string& Folder, const std::string& Script);
  // Saves all before files are copied; false after saying, under Caption,
  // what could not be saved and that nothing was copied.
  bool SavedForCopy(const char* Caption);
  void ShowScriptError();

  // Import state.
  bool ImportIsText() const;
  void ShowTextRecord(int Index);
  void ShowDbfRecord(int Index, bool KeepDeleted);
  int import_record_index_ = 0;
  std::array<int, 9> import_field_links_{};
  std::array<std::string, 9> link_captions_{};
  std::string import_file_;
  bool import_is_text_ = true;
  TImportText import_lines_;  // the text file, once per file
  std::unique_ptr<TDbfReader> dbf_;
  bool file_chosen_ = false;
};

extern TFileForm* FileForm;

// The guests of Guests, walked from the first in the table's order, as the
// lines of the quote-comma export: ten values each in double quotes (a double
// quote inside a value doubled), joined by commas, ended by CR LF.
std::string GuestExportText(TDataSet* Guests);

}  // namespace planner
