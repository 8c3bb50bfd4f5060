// The main window: a page control whose first page is a cover with the
// couple's names and whose other pages host the windows of the planner's
// parts, created the first time their page is shown and kept for the run;
// the File and Help menus, save-all, and the start-up work that needs a window.
#pragma once

#include <functional>
#include <string>

#include "planner/core/datamod.h"
#include "planner/core/extpage.h"
#include "planner/core/shells.h"
#include "planner/printcentre/printform.h"
#include "gui/buttons.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"

namespace planner {

class TForm1 : public TForm {
  VELMORA_CLASS(TForm1, TForm)
 public:
  explicit TForm1(TComponent* AOwner);
  ~TForm1() override;

  TExtPageControl* PageControl1 = nullptr;
  TTabSheet *Cover = nullptr, *Guest = nullptr, *Reports = nullptr, *Budget = nullptr, *ToDo = nullptr,
            *Printing = nullptr, *Seating = nullptr, *FileUtilities = nullptr;
  TPanel* Panel1 = nullptr;
  TImage* Image1 = nullptr;
  TImage* Image2 = nullptr;
  TLabel *BridesLabel = nullptr, *GroomsLabel = nullptr, *BrideShadowLabel = nullptr, *GroomShadowLabel = nullptr,
         *AndLabel = nullptr, *Label1 = nullptr, *Label2 = nullptr;
  TBitBtn* VendorLinkBitBtn = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem *File1 = nullptr, *SaveAllFiles1 = nullptr, *Exit1 = nullptr, *Help1 = nullptr,
            *GeneralInformation1 = nullptr, *About1 = nullptr;
  // The font printed lists use; it keeps the last choice for the run.
  TFontDialog* FontDialog1 = nullptr;

  // The hosted windows, empty until their page is first shown.
  TShellForm *GuestListForm = nullptr, *ReportForm = nullptr, *BudgetForm = nullptr, *EventForm = nullptr,
             *SeatingForm = nullptr, *FileForm = nullptr;

  // Sets and lays out the cover captions from the settings record.
  void ShowCoupleNames();

  // Whether the creation handler found a usable data directory.
  bool DataDirOk() const { return data_dir_ok_; }

 protected:
  void DoShow() override;
  void DoClose(TCloseAction& Action) override;

 private:
  void FormCreate();
  void FormResize();
  void PageControl1Changing(bool& AllowChange);
  void PageControl1Change();
  TShellForm* Host(TTabSheet* page, const std::string& name, const std::string& caption);
  TLabel* CoverLabel(const char* name, const char* caption, Integer left, Integer top, Integer width, Integer height);
  bool data_dir_ok_ = false;
};

extern TForm1* Form1;

extern const char* const kSavedMessage;
// Save All's message when something could not be written; the failures follow it.
extern const char* const kNotSavedMessage;

}  // namespace planner
