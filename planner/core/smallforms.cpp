/*
 * Builds five small windows entirely in code and handles their buttons. Each constructor records
 * its form in a global pointer, sets the name, caption, font and client size through DesignForm,
 * then creates the controls with the form or a panel as owner. Four of the windows only show text.
 * The names window works on data: its edits are bound to the settings record, Font stores a
 * typeface and size there, and Done posts what was typed, asks the main window to redraw the names
 * and closes.
 */
#include "planner/core/smallforms.h"

#include "planner/core/datamod.h"
#include "planner/core/settings.h"
#include "planner/core/shells.h"
#include "planner/core/pictures.h"
#include "gui/shell.h"

namespace planner {

// Set by the constructors, so creating a second form of a class makes the pointer name the newer
// one.
TSplashForm* SplashForm = nullptr;
TCom32Form* Com32Form = nullptr;
TCreatingForm* CreatingForm = nullptr;
TAboutBox* AboutBox = nullptr;
TNamesForm* NamesForm = nullptr;

namespace {

// The notice text, the button's caption, the visibility test and the click handler share this
// constant, so the address shown is the one opened.
const char* const kComCtlAddress = "https://www.velmora.example/support/comctl";

TLabel* NewLabel(TWinControl* parent, const char* name, const std::string& caption, Integer left, Integer top) {
  auto* l = new TLabel(parent);
  l->SetName(name);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

// The shape fills its whole parent, so its fill acts as the window's background and its outline as
// the border of a window that has none. The splash gets a black line round white; the "Working"
// window uses yellow for both and shows no line.
TShape* NewShape(TWinControl* parent, TColor fill, TColor outline) {
  auto* s = new TShape(parent);
  s->SetName("Shape1");
  s->SetParent(parent);
  s->SetAlign(alClient);
  s->Brush()->SetColor(fill);
  s->Pen()->SetColor(outline);
  return s;
}

// The size is that of the client area, without caption and frame, so control positions can be
// worked out from it directly. In the about box, 287 wide, the panel starts at 8 and is 271 wide,
// which leaves 8 on the right.
void DesignForm(TForm* f, const char* name, const std::string& caption, Integer w, Integer h) {
  f->SetName(name);
  f->SetCaption(caption);
  SetDesignFont(*f->Font());
  f->SetClientWidth(w);
  f->SetClientHeight(h);
}

}  // namespace

TSplashForm::TSplashForm(TComponent* AOwner) : TForm(AOwner) {
  SplashForm = this;
  DesignForm(this, "SplashForm", "", 443, 88);
  SetBorderStyle(bsNone);
  SetBorderIcons({});
  SetColor(clWhite);
  SetPosition(poScreenCenter);
  Shape1 = NewShape(this, clWhite, clBlack);
  Label1 = NewLabel(this, "Label1", "Loading Velmora", 37, 30);
  Label1->SetTransparent(true);
  Label1->SetParentFont(false);
  Label1->Font()->SetName("MS Sans Serif");
  Label1->Font()->SetSize(18);
  Label1->Font()->SetStyle({fsBold});
}

TSplashForm::~TSplashForm() {
  // The test keeps an older splash, destroyed late, from clearing the pointer to a newer one.
  if (SplashForm == this) SplashForm = nullptr;
}

// Can be called at any time, also twice: the destructor resets the pointer, and deleting null does
// nothing.
void FreeSplash() { delete SplashForm; }

TCom32Form::TCom32Form(TComponent* AOwner) : TForm(AOwner) {
  Com32Form = this;
  DesignForm(this, "Com32Form", "Problem: Comctl32.dll Needs Updating", 415, 234);
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  Memo1 = new TMemo(this);
  Memo1->SetName("Memo1");
  Memo1->SetParent(this);
  Memo1->SetBounds(5, 4, 404, 159);
  Memo1->SetReadOnly(true);
  Memo1->SetTabStop(false);
  for (const char* line :
       {"", "Your Windows95 Comctl32.dll file is outdated. Comctl32.dll has been updated to",
        "address known Year 2000 issues on the Windows95, 98, and NT 4 platforms.",
        "Also the folder tabs will not appear correctly.", "",
        "This is a Microsoft problem and fix. To update to a newer version go to  ", kComCtlAddress,
        "(or click on the large button below) and download the (small) update.", "",
        "If you purchased VLM on a CD the update file is included. ",
        "Find 401comupd.exe on the CD and run it. Takes just a few seconds."})
    Memo1->Lines()->Add(line);
  Button1 = MakeCaptioned<TButton>(this, "Button1", kComCtlAddress, 5, 170, 404, 25);
  Button1->OnClick = [](TObject*) { OpenUrl(kComCtlAddress); };
  // The button is hidden when the link has nowhere to lead; the address can still be read in the
  // memo above.
  Button1->SetVisible(LinkLeadsSomewhere(kComCtlAddress));
  Button2 = MakeCaptioned<TButton>(this, "Button2", "Done", 334, 203, 75, 25);
  Button2->OnClick = [this](TObject*) { Close(); };
}

TCom32Form::~TCom32Form() {
  if (Com32Form == this) Com32Form = nullptr;
}

void FreeCom32Form() {
  // Freed from a page change, the window goes once that is handled; it is no
  // longer the notice to show from now on.
  TCom32Form* form = Com32Form;
  // Cleared before the delete, so code that runs during destruction already finds no notice. The
  // destructor's own test then does not match and leaves the pointer alone.
  Com32Form = nullptr;
  delete form;
}

TCreatingForm::TCreatingForm(TComponent* AOwner) : TForm(AOwner) {
  CreatingForm = this;
  DesignForm(this, "CreatingForm", "Working", 202, 32);
  SetBorderStyle(bsNone);
  SetBorderIcons({});
  SetColor(clYellow);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  Shape1 = NewShape(this, clYellow, clYellow);
  Label1 = NewLabel(this, "Label1", "Creating Seating Tree", 0, 8);
  // With automatic sizing off, the label keeps the full client width of 202, and centring has room
  // to act; sized to its text, it would sit at the left edge.
  Label1->SetAutoSize(false);
  Label1->SetBounds(0, 8, 202, 17);
  Label1->SetAlignment(taCenter);
  Label1->SetTransparent(true);
  Label1->SetParentFont(false);
  Label1->Font()->SetName("MS Sans Serif");
  Label1->Font()->SetSize(10);
  Label1->Font()->SetStyle({fsBold});
  Label1->Font()->SetColor(clBlack);
}

TAboutBox::TAboutBox(TComponent* AOwner) : TForm(AOwner) {
  AboutBox = this;
  DesignForm(this, "AboutBox", "  About Velmora", 287, 251);
  SetBorderStyle(bsDialog);
  SetColor(clWhite);
  SetPosition(poScreenCenter);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetCaption("");
  Panel1->SetBounds(8, 8, 271, 193);
  Panel1->SetBevelInner(bvRaised);
  Panel1->SetBevelOuter(bvLowered);
  ProductName = NewLabel(Panel1, "ProductName", "Velmora", 16, 24);
  ProductName->SetParentFont(false);
  ProductName->Font()->SetName("MS Sans Serif");
  ProductName->Font()->SetSize(14);
  ProductName->Font()->SetStyle({fsBold});
  Version = NewLabel(Panel1, "Version", "Version 5.1.4b", 16, 64);
  Maker = NewLabel(Panel1, "Maker", "Made by the Velmora developers", 16, 104);
  Support = NewLabel(Panel1, "Support", "Support: https://www.velmora.example/support", 16, 128);
  OKButton = MakeCaptioned<TButton>(this, "OKButton", "OK", 106, 214, 75, 25);
  OKButton->SetDefault(true);
  OKButton->OnClick = [this](TObject*) { Close(); };
}

TNamesForm::TNamesForm(TComponent* AOwner) : TForm(AOwner) {
  NamesForm = this;
  DesignForm(this, "NamesForm", "Bride's and Groom's Names", 332, 156);
  SetBorderStyle(bsSingle);
  SetBorderIcons({});
  SetPosition(poScreenCenter);
  // Without a DataForm the edit is still created and named but has no data source, so the window
  // can be built before the data module exists.
  auto edit = [this](const char* name, const char* field, Integer top) {
    auto* e = new TDBEdit(this);
    e->SetName(name);
    e->SetParent(this);
    e->SetBounds(104, top, 209, 21);
    if (DataForm) e->SetDataSource(DataForm->MainvcDataSource);
    e->SetDataField(field);
    return e;
  };
  DBEdit1 = edit("DBEdit1", "BridesName", 24);
  DBEdit2 = edit("DBEdit2", "GroomsName", 64);
  // Each tuple carries the address of the member to fill, so one loop body sets both Label1 and
  // Label2. A label box ends at 8 + 88 = 96, 8 pixels before the edits at 104, and its top lies 4
  // below the edit's to bring the texts level.
  for (auto [label, caption, top] : {std::tuple{&Label1, "Brides Name", 28}, std::tuple{&Label2, "Grooms Name", 68}}) {
    *label = NewLabel(this, label == &Label1 ? "Label1" : "Label2", caption, 8, top);
    (*label)->SetAutoSize(false);
    (*label)->SetBounds(8, top, 88, 16);
    (*label)->SetAlignment(taRightJustify);
  }
  BitBtn2 = MakeCaptioned<TBitBtn>(this, "BitBtn2", "&Font", 104, 112, 89, 27);
  SetButtonGlyph(BitBtn2, "GL_FONT");
  BitBtn2->OnClick = [this](TObject*) { BitBtn2Click(); };
  BitBtn1 = MakeCaptioned<TBitBtn>(this, "BitBtn1", "&Done", 224, 112, 89, 27);
  SetButtonGlyph(BitBtn1, "GL_DONE");
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  FontDialog1 = new TFontDialog(this);
  SetDesignFont(*FontDialog1->Font());
}

void TNamesForm::BitBtn2Click() {
  // The dialog opens on the stored font. The size is limited to 0 to kMaxFontSize, so a damaged
  // record cannot hand it an impossible one; a null size arrives as 0.
  FontDialog1->Font()->SetName(ReadSettingString("FontName"));
  FontDialog1->Font()->SetSize(ReadSettingInt("FontSize", 0, kMaxFontSize));
  // Cancelling leaves before the table is put into edit mode, so the record is untouched.
  if (!FontDialog1->Execute()) return;
  TvcVDBTable* t = DataForm->vcTable22;
  try {
    // Only the record changes here; this handler does not ask the cover to redraw, which happens
    // on Done.
    t->Edit();
    t->FieldByName("FontName")->SetAsString(FontDialog1->Font()->Name());
    t->FieldByName("FontSize")->SetAsInteger(FontDialog1->Font()->Size());
    t->Post();
  } catch (const Exception& e) {
    // The record is left as it is: it may hold names being typed.
    ShowMessage("The font was not saved.\n\n" + e.Message());
  }
}

void TNamesForm::BitBtn1Click() {
  // Done by its Alt key leaves the focus in the edit being typed in: its
  // text goes to the record first, as leaving the edit by the mouse does.
  // Done is the user's confirmation: the names are written when it returns;
  // a record that cannot be written says so and the window stays.
  if (DataForm && (DataForm->vcTable22->State() == dsEdit || DataForm->vcTable22->State() == dsInsert)) {
    try {
      // The order matters: UpdateRecord brings the edit's text into the record, and Post then
      // writes it. Posting first would miss the text still being typed.
      DataForm->vcTable22->UpdateRecord();
      DataForm->vcTable22->Post();
    } catch (...) {
      Application()->HandleException(this);
      // Returning here skips both the redraw and Close, so the user can correct the names and
      // press Done again.
      return;
    }
  }
  // Runs after the post, so the cover reads the names just written. The link is empty when no main
  // window stands, and calling an empty std::function would throw.
  if (MainWindowLink.ShowCoupleNames) MainWindowLink.ShowCoupleNames();
  Close();
}

}  // namespace planner
