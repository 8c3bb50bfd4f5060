/*
 * Builds the main window, opens the other windows inside its tab sheets and drives what happens
 * when the user moves between them. The constructor lays out menu, tabs and cover, then runs
 * FormResize for the hosted size and FormCreate for the data folder and run-wide flags. A tab
 * change passes first through PageControl1Changing, which saves the page being left and resets the
 * guest table, then through PageControl1Change, which creates the new page's window if needed and
 * shows it. Those windows are kept in pointers that stay null until then, except PrintForm, which
 * the constructor makes. Closing the window saves the data first.
 */
#include "planner/main/mainform.h"

#include <cmath>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/guests/guestpage.h"
#include "planner/core/pictures.h"
#include "planner/fileutils/fileutil.h"
#include "planner/todo/todopage.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/core/smallforms.h"
#include "planner/reports/reportform.h"
#include "planner/seating_budget/seating.h"
#include "planner/seating_budget/budgdata.h"
#include "planner/seating_budget/budget.h"
#include "planner/printing/abortprn.h"
#include "gui/dialogs.h"
#include "gui/shell.h"
#include "platform/os/files.h"
#include "platform/rtl/formatsettings.h"

namespace planner {

// Set on the constructor's first line and cleared by the destructor of that same window, so other
// code can test it for null.
TForm1* Form1 = nullptr;

const char* const kSavedMessage =
    "Data Files Saved.\n\nPlease Note: Your data files are automatically saved.\n"
    "You do not need to use Save All Files with normal usage.";
const char* const kNotSavedMessage = "Data Files Not Saved.\n\nWhat could not be written:\n\n";

namespace {
// Serves as the button's caption, as the target of its click and as the test for showing the
// offer, so the three cannot differ.
const char* const kVendorAddress = "https://www.velmora.example/invitations";
}

// The order matters: Panel1 must exist before CoverLabel is called, the tab sheets before anything
// is parented to them, and FormCreate comes last because it pumps messages and may show a message
// box over the finished window.
TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  Form1 = this;
  SetName("Form1");
  SetCaption("Velmora");
  SetPosition(poScreenCenter);
  SetDesignFont(*Font());
  SetClientWidth(792);
  SetClientHeight(472);

  FontDialog1 = new TFontDialog(this);
  FontDialog1->SetName("FontDialog1");
  // Other units reach this window through MainWindowLink; the callback captures this, so the
  // destructor empties the link.
  MainWindowLink.ListFontDialog = FontDialog1;
  MainWindowLink.ShowCoupleNames = [this] { ShowCoupleNames(); };
  MainMenu1 = new TMainMenu(this);
  File1 = NewItem(this, "&File", 0, false, true, nullptr, "File1");
  SaveAllFiles1 = NewItem(this, "&Save All Data Files", 0, false, true, [](TObject*) {
    std::string failures = SaveAllData();
    // The save is attempted even when the folder is read-only. The folder's own line then goes in
    // front of the failures, with a line break only if there are some, and makes the result
    // non-empty, so the "saved" message cannot appear for a read-only folder.
    if (DataReadOnly) failures = DataDir + ": the data folder cannot be written" + (failures.empty() ? "" : "\n") + failures;
    ShowMessage(failures.empty() ? std::string(kSavedMessage) : kNotSavedMessage + failures);
  }, "SaveAllFiles1");
  Exit1 = NewItem(this, "E&xit", 0, false, true, [](TObject*) {
    // What the pages keep outside the tables is saved on the way out; a
    // failure is said before the program ends.
    const std::string failures = RunPageSaves();
    if (!failures.empty()) ShowMessage(kNotSavedMessage + failures);
    EndProgram();
  }, "Exit1");
  File1->Add(SaveAllFiles1);
  File1->Add(Exit1);
  Help1 = NewItem(this, "&Help", 0, false, true, nullptr, "Help1");
  GeneralInformation1 = NewItem(this, "&Velmora Help", 0, false, true,
                                [](TObject*) { Application()->HelpCommand(HELP_CONTENTS); }, "GeneralInformation1");
  About1 = NewItem(this, "&About Velmora", 0, false, true, [](TObject*) {
    if (AboutBox) AboutBox->Show();
  }, "About1");
  Help1->Add(GeneralInformation1);
  Help1->Add(About1);
  MainMenu1->Items()->Add(File1);
  MainMenu1->Items()->Add(Help1);
  SetMenu(MainMenu1);

  PageControl1 = new TExtPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetAlign(alClient);
  PageControl1->SetTabActiveColor(clBtnFace);
  PageControl1->TabActiveFont()->SetStyle({fsBold});
  PageControl1->TabActiveFont()->SetColor(clRed);
  PageControl1->SetTabInactiveColor(static_cast<TColor>(RGB(160, 160, 164)));
  PageControl1->TabInactiveFont()->SetStyle({fsBold});
  PageControl1->TabInactiveFont()->SetColor(clBlack);
  auto page = [this](const char* name, const char* caption) {
    return AddTabSheet(this, PageControl1, name, caption);
  };
  Cover = page("Cover", "Cover");
  Guest = page("Guest", "Guest List - Events");
  Reports = page("Reports", "Reports");
  Budget = page("Budget", "Budget");
  ToDo = page("ToDo", "To-Do Lists");
  Printing = page("Printing", "Printing");
  Seating = page("Seating", "Seating Tree");
  FileUtilities = page("FileUtilities", "File Utilities");
  // The cover is selected before the handlers below are attached, so neither of them runs for this
  // first selection.
  PageControl1->SetActivePage(Cover);
  PageControl1->OnChanging = [this](TObject*, bool& allow) { PageControl1Changing(allow); };
  PageControl1->OnChange = [this](TObject*) { PageControl1Change(); };
  PageControl1->OnResize = [this](TObject*) { FormResize(); };

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetCaption("");
  Panel1->SetParent(Cover);
  Panel1->SetAlign(alClient);
  Panel1->SetColor(clWhite);
  Panel1->SetBorderStyle(bsSingle);
  Panel1->SetBevelInner(bvLowered);
  Panel1->SetBevelWidth(2);
  Panel1->SetBorderWidth(2);

  // The pictures behind the names: the spray of roses on the right, the title above.
  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(Panel1);
  Image1->SetBounds(0, 0, 342, 428);
  // The alignment moves the picture to the panel's right edge, whatever left position SetBounds
  // gave; the width of 342 is what counts.
  Image1->SetAlign(alRight);
  SetImagePicture(Image1, "COVER");
  Image2 = new TImage(this);
  Image2->SetName("Image2");
  Image2->SetParent(Panel1);
  Image2->SetAutoSize(true);
  Image2->SetBounds(89, 98, 340, 84);
  SetImagePicture(Image2, "TITLE");

  // The shadows first, so each caption is drawn over its shadow.
  BrideShadowLabel = CoverLabel("BrideShadowLabel", "Bride's Name", 36, 201, 558, 37);
  GroomShadowLabel = CoverLabel("GroomShadowLabel", "Groom's Name", 35, 271, 558, 37);
  BridesLabel = CoverLabel("BridesLabel", "Bride's Name", 35, 200, 558, 37);
  GroomsLabel = CoverLabel("GroomsLabel", "Groom's Name", 34, 270, 558, 37);
  for (TLabel* l : {BridesLabel, GroomsLabel}) {
    l->Font()->SetSize(14);
    l->Font()->SetColor(clGray);
  }
  for (TLabel* l : {BrideShadowLabel, GroomShadowLabel}) {
    l->Font()->SetSize(14);
    l->Font()->SetColor(clBlack);
  }
  for (TLabel* l : {BridesLabel, GroomsLabel, BrideShadowLabel, GroomShadowLabel})
    l->OnClick = [](TObject*) {
      // Looked up at the click, not now: NamesForm is created after this window.
      if (NamesForm) NamesForm->Show();
    };
  AndLabel = CoverLabel("AndLabel", "and", 300, 238, 25, 16);
  AndLabel->Font()->SetSize(10);
  AndLabel->Font()->SetStyle({fsBold});
  AndLabel->Font()->SetColor(clGray);
  AndLabel->SetAlignment(taLeftJustify);
  Label2 = CoverLabel("Label2", "Connect to the Internet then click this button", 35, 360, 558, 16);
  VendorLinkBitBtn = new TBitBtn(this);
  VendorLinkBitBtn->SetName("VendorLinkBitBtn");
  VendorLinkBitBtn->SetParent(Panel1);
  VendorLinkBitBtn->SetBounds(164, 380, 300, 25);
  VendorLinkBitBtn->SetCaption(kVendorAddress);
  VendorLinkBitBtn->Font()->SetStyle({fsBold});
  SetButtonGlyph(VendorLinkBitBtn, "GL_WEB");
  VendorLinkBitBtn->SetHint("Connect to the Internet");
  VendorLinkBitBtn->SetShowHint(true);
  VendorLinkBitBtn->OnClick = [](TObject*) { OpenUrl(kVendorAddress); };
  Label1 = CoverLabel("Label1", "to save hundeds of dollars on your invitations", 35, 410, 558, 16);
  // The offer is made only where its address leads to a real page.
  for (TControl* c : std::initializer_list<TControl*>{Label2, VendorLinkBitBtn, Label1})
    c->SetVisible(LinkLeadsSomewhere(kVendorAddress));

  // Made here rather than on the first visit, because PageControl1Change calls its FormShow
  // without a null check.
  PrintForm = new TPrintForm(this);
  PrintForm->SetBorderStyle(bsNone);
  PrintForm->SetParent(Printing);
  PrintForm->SetBounds(0, 0, 784, 444);
  PrintForm->SetVisible(true);
  // Sets HostedWidth and HostedHeight, which the pages created later take as their size.
  FormResize();
  FormCreate();
}

TForm1::~TForm1() {
  DataBusy = true;
  // An empty string means FormCreate never recorded the format, so there is nothing to put back.
  if (!SavedShortDateFormat.empty()) FormatSettings().ShortDateFormat = SavedShortDateFormat;
  // Only the window that Form1 still points to may clear the shared pointers; a later instance
  // would keep its own.
  if (Form1 == this) {
    Form1 = nullptr;
    MainWindowLink = {};
  }
}

// Makes one caption on Panel1. Automatic sizing is off so that the text is centred in the given
// width, and the label is transparent so that pictures and shadows show through.
TLabel* TForm1::CoverLabel(const char* name, const char* caption, Integer left, Integer top, Integer width,
                           Integer height) {
  auto* l = new TLabel(this);
  l->SetName(name);
  l->SetParent(Panel1);
  l->SetAutoSize(false);
  l->SetBounds(left, top, width, height);
  l->SetCaption(caption);
  l->SetAlignment(taCenter);
  l->SetTransparent(true);
  l->SetParentFont(false);
  SetDesignFont(*l->Font());
  return l;
}

// Records the date format and the data folder, then resets the run's flags. If the folder is
// unusable it returns early with data_dir_ok_ still false; WinMain reads that through DataDirOk
// and then creates none of the other forms.
void TForm1::FormCreate() {
  DataBusy = true;
  HiddenGuestFields.fill("");
  SavedShortDateFormat = FormatSettings().ShortDateFormat;
  // A format with no year letter in either case is left as it is. The original was saved just
  // above for the destructor to restore.
  if (SavedShortDateFormat.find_first_of("yY") != std::string::npos)
    FormatSettings().ShortDateFormat = WidenShortDateFormat(SavedShortDateFormat);
  DataDir = os::GetCurrentDirectory();
  if (DataDir.empty() || !os::DirectoryExists(DataDir)) {
    // Without a data directory there are no data files to work on: the
    // start-up ends after the message.
    Application()->MessageBox("Problem Reading Current Directory. Cannot Use Data Files.", "Problem", MB_OK);
    return;
  }
  data_dir_ok_ = true;
  PrintAbort = GuestScrolling = CommonControlsChecked = ReturnToCover = false;
  Application()->ProcessMessages();
  // The splash goes only after the pending messages have been handled, and before the resolution
  // notice below could come up.
  FreeSplash();
  CurrentEventSlot = 1;
  Screen()->SetCursor(crDefault);
  DataBusy = false;
  if (Screen()->Width() == 640 && Screen()->Height() == 480)
    ShowMessage(
        "Notice: Your Screen Resolution should be at least 800x600.\n\nYour PC is set to 640x480 which does not show "
        "all of the program.\n\nMost new software now requires at least 800x600. Please right-click on\nyour desktop "
        "and select Properties then Settings to update to 800x600.");
}

void TForm1::DoShow() {
  int ppi = Screen()->PixelsPerInch();
  if (ppi != 96) {
    int q = WindowScaleFactor(ppi);
    SetHeight(Height() * q);
    SetWidth(Width() * q);
  }
  // Replaces the bare file name that WinMain set before the data folder was known.
  Application()->SetHelpFile(DataFile("kestran.hlp"));
  TForm::DoShow();
}

// Follows the page control, which fills the window, so the sizes are those
// after the window's controls were aligned.
void TForm1::FormResize() {
  // The margins leave room for the tab row and borders: a page control of 792 by 472 gives 784 by
  // 444, the size PrintForm starts with.
  HostedWidth = PageControl1->Width() - 8;
  HostedHeight = PageControl1->Height() - 28;
  // Pages not visited yet are still null; they take the current size when they are created.
  for (TShellForm* f : {EventForm, GuestListForm, ReportForm, FileForm, SeatingForm, BudgetForm})
    if (f) f->SetBounds(0, 0, HostedWidth, HostedHeight);
  if (PrintForm) PrintForm->SetBounds(0, 0, HostedWidth, HostedHeight);
}

// A failed save is reported but does not keep the window open: Action goes on to the base class
// unchanged.
void TForm1::DoClose(TCloseAction& Action) {
  const std::string failures = SaveAllData();
  if (!failures.empty()) ShowMessage(kNotSavedMessage + failures);
  TForm::DoClose(Action);
}

TShellForm* TForm1::Host(TTabSheet* page, const std::string& name, const std::string& caption) {
  auto* f = new TShellForm(page, name, caption);
  f->SetBorderStyle(bsNone);
  f->SetParent(page);
  f->SetBounds(0, 0, HostedWidth, HostedHeight);
  f->SetVisible(true);
  return f;
}

// Runs while ActivePage is still the page being left, so that page's edits are stored before the
// guest table is reset. The change is never refused.
void TForm1::PageControl1Changing(bool& AllowChange) {
  Screen()->SetCursor(crHourGlass);
  if (PageControl1->ActivePage() == Budget && BudgetForm && BudgetDataModule)
    static_cast<TBudgetForm*>(BudgetForm)->SaveEdits();
  if (PageControl1->ActivePage() == Printing && PrintForm) PrintForm->FormLeave();
  TvcVDBTable* guests = DataForm ? DataForm->vcTable4 : nullptr;
  // A closed guest table is opened here, and its state is tested again below because the opening
  // may not have succeeded.
  if (guests && !guests->Active()) OpenGuestTables(false);
  if (ReportForm && PageControl1->ActivePage() == Reports) static_cast<TReportForm*>(ReportForm)->PageLeft();
  if (guests && guests->Active()) {
    // Drops whatever filter and sort order the old page used, so the next page starts from the
    // whole list by last name. First comes last, so that it lands on the first record of the
    // unfiltered, re-sorted table.
    guests->SetFilter("");
    guests->SetFiltered(false);
    guests->SetIndexFieldNames("LastN");
    guests->First();
  }
  Application()->ProcessMessages();
  AllowChange = true;
}

// Runs once ActivePage is the new page. The window is created on the first visit, with the tab
// sheet as owner and parent, and its pointer is kept for later visits.
void TForm1::PageControl1Change() {
  TTabSheet* active = PageControl1->ActivePage();
  // Cleared for whichever page is opened and set again only after the guest page's FormShow has
  // finished.
  GuestSheetActive = false;
  // The check is made once per run, at the first page change. The modal form appears only if
  // IsNewComCtl says no and the form exists; otherwise the form is released.
  if (!CommonControlsChecked) {
    if (!IsNewComCtl() && Com32Form) Com32Form->ShowModal();
    else FreeCom32Form();
    CommonControlsChecked = true;
  }
  if (active == Guest) {
    if (!GuestListForm) {
      GuestListForm = new TGuestListForm(Guest);
      GuestListForm->SetBorderStyle(bsNone);
      GuestListForm->SetParent(Guest);
      GuestListForm->SetBounds(0, 0, HostedWidth, HostedHeight);
      GuestListForm->SetVisible(true);
    }
    static_cast<TGuestListForm*>(GuestListForm)->FormShow();
    GuestSheetActive = true;
  } else if (active == Seating) {
    if (!SeatingForm) {
      auto* page = new TSeatingForm(Seating);
      page->SetBorderStyle(bsNone);
      page->SetParent(Seating);
      page->SetBounds(0, 0, HostedWidth, HostedHeight);
      page->SetVisible(true);
      // The pointer is stored before FormShow runs, so code reached from there already finds the
      // form. Unlike the guest and report pages, this one gets FormShow only on creation.
      SeatingForm = page;
      page->FormShow();
    }
  } else if (active == Reports) {
    if (!ReportForm) {
      ReportForm = new TReportForm(Reports);
      ReportForm->SetBorderStyle(bsNone);
      ReportForm->SetParent(Reports);
      ReportForm->SetBounds(0, 0, HostedWidth, HostedHeight);
      ReportForm->SetVisible(true);
    }
    static_cast<TReportForm*>(ReportForm)->FormShow();
  } else if (active == Printing) {
    PrintForm->FormShow();
  } else if (active == ToDo) {
    if (!EventForm) {
      EventForm = new TEventForm(ToDo);
      EventForm->SetParent(ToDo);
      EventForm->SetBounds(0, 0, HostedWidth, HostedHeight);
      EventForm->SetVisible(true);
    }
    auto* page = static_cast<TEventForm*>(EventForm);
    // With the table closed, the full show handler runs and starts from slot 1; with it open, the
    // current slot is kept and only the captions are refreshed.
    if (DataForm && !DataForm->EventvcTable->Active()) {
      // The page's show handler opens slot 1's list, asking for the wedding
      // date when there is none; cancelling that goes back to the cover.
      CurrentEventSlot = 1;
      // Cleared before FormShow so that the test after it sees only this call's answer, and
      // cleared again below so that no request outlives the visit.
      ReturnToCover = false;
      page->FormShow();
      if (ReturnToCover) PageControl1->SetActivePage(Cover);
    } else {
      page->ShowEventSlotCaptions();
    }
    ReturnToCover = false;
  } else if (active == Budget) {
    if (!BudgetForm) {
      BudgetForm = new TBudgetForm(Budget);
      BudgetForm->SetParent(Budget);
      BudgetForm->SetBounds(0, 0, HostedWidth, HostedHeight);
      BudgetForm->SetVisible(true);
    }
    static_cast<TBudgetForm*>(BudgetForm)->FormShow();
  } else if (active == FileUtilities) {
    if (!FileForm) {
      FileForm = new TFileForm(FileUtilities);
      FileForm->SetBorderStyle(bsNone);
      FileForm->SetParent(FileUtilities);
      FileForm->SetBounds(0, 0, HostedWidth, HostedHeight);
      FileForm->SetVisible(true);
    }
  }
  Screen()->SetCursor(crDefault);
}

// Lays the cover out from top to bottom: the bride's label keeps its top, "and" is placed below
// it, the groom's label below that, and the shadows are copied last.
void TForm1::ShowCoupleNames() {
  BridesLabel->SetCaption(ReadSettingString("BridesName"));
  GroomsLabel->SetCaption(ReadSettingString("GroomsName"));
  for (TLabel* l : {BridesLabel, GroomsLabel}) {
    l->Font()->SetName(ReadSettingString("FontName"));
    l->Font()->SetSize(ReadSettingInt("FontSize", 0, kMaxFontSize));
  }
  // The form's canvas serves only to measure text in each label's font; its own font is set back
  // at the end.
  TCanvas* c = Canvas();
  c->Font()->Assign(*BridesLabel->Font());
  int hB = c->TextHeight(BridesLabel->Caption()) + 2;
  c->Font()->Assign(*GroomsLabel->Font());
  int hG = c->TextHeight(GroomsLabel->Caption()) + 2;
  GroomsLabel->SetHeight(hG);
  BridesLabel->SetHeight(hB);
  c->Font()->Assign(*AndLabel->Font());
  // Half the height of "and". With the bride's label at 200, hB 30 and a text height of 16, a is
  // 8: "and" goes to 200 + 30 + 4 - 4 = 230 and the groom's label to 230 + 16 = 246.
  double a = c->TextHeight(AndLabel->Caption()) * 0.5;
  AndLabel->SetTop(static_cast<Integer>(std::trunc(BridesLabel->Top() + hB + a * 0.5 - 4.0)));
  GroomsLabel->SetTop(static_cast<Integer>(std::trunc(AndLabel->Top() + a * 2.0)));
  // Copies font, text and bounds from the finished label, so it must run after the layout. The
  // colour is set after the font is assigned, since the assignment brings the label's own colour
  // with it.
  auto shadow = [](TLabel* shadow, TLabel* label) {
    shadow->Font()->Assign(*label->Font());
    shadow->Font()->SetColor(clBlack);
    shadow->SetCaption(label->Caption());
    shadow->SetBounds(label->Left() + 1, label->Top() + 1, label->Width(), label->Height());
  };
  shadow(BrideShadowLabel, BridesLabel);
  shadow(GroomShadowLabel, GroomsLabel);
  Application()->ProcessMessages();
  SetDesignFont(*c->Font());
}

}  // namespace planner
