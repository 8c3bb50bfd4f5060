/*
 * Opens or creates the one settings table and moves the layout fonts between its record and the
 * controls that hold them. An existing table is opened and its stored fonts are pushed into the
 * controls; a new one goes the other way, its default record taking names and sizes from the
 * controls' present fonts. Both paths end by binding the invitation form to the main data source
 * and refreshing the couple's names. The data, mail and invitation forms and the font holder must
 * exist before the table is opened.
 */
#include "planner/printcentre/settingsfile.h"

#include <cmath>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/settings.h"
#include "planner/core/shells.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/labelpreview.h"
#include "planner/printcentre/wording.h"
#include "gui/dialogs.h"
#include "platform/os/files.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/streams.h"

namespace planner {

TLayoutFontHolder* LayoutFontHolder = nullptr;

const char* const kWelcomeMessage =
    "Welcome:\n\nAll your data files are saved automatically when you exit the program.\n\n"
    "Click on \"Brides Name\" to change caption and font.\n\nThis message will not repeat.";

namespace {

// Fetched through DataForm on each call, so the data module must exist before a settings field is
// touched.
TvcVDBTable* Settings() { return DataForm->vcTable22; }
TField* SettingField(const std::string& name) { return Settings()->FieldByName(name); }

// Writes straight into the fonts the controls own, since LayoutFonts hands out pointers and not
// copies; no further step is needed to hand the result over.
void ApplyLayoutFonts() {
  for (const TLayoutFont& l : LayoutFonts()) {
    l.font->SetName(ReadSettingString(l.name));
    // The size is stored as a float but the font takes a whole number, so the fraction is cut, not
    // rounded: 10.75 gives 10.
    l.font->SetSize(static_cast<Integer>(std::trunc(ReadSettingFloat(l.size, 0, kMaxFontSize))));
    l.font->SetColor(static_cast<TColor>(ReadSettingInt(l.color)));
    // Starting from the present style leaves flags other than italic and bold as they are. It also
    // makes the Exclude branches necessary, or a bold font would stay bold when the record says
    // otherwise.
    TFontStyles style = l.font->Style();
    if (ReadSettingBool(l.italic)) style.Include(fsItalic);
    else style.Exclude(fsItalic);
    if (ReadSettingBool(l.bold)) style.Include(fsBold);
    else style.Exclude(fsBold);
    l.font->SetStyle(style);
  }
}

// The wording of a sample file becomes the memo field's content, as rich text
// (a plain-text sample is made rich in the editor's font). A missing sample
// leaves the wording empty rather than the table without its record.
void LoadSampleWording(const std::string& file, const char* field) {
  std::string path = os::ResolvePath(DataFile(file));
  std::string text;
  if (os::FileExists(path)) {
    TFileStream stream(path, fmOpenRead | fmShareDenyNone);
    text.resize(static_cast<std::size_t>(stream.Size()));
    // The size check keeps an empty file from asking for a read; its empty text then goes on like
    // that of a missing sample.
    if (!text.empty()) stream.ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  }
  const TFont* font = InvitationForm->InvMemo->Font();
  SettingField(field)->SetAsString(WordingFromFile(text, font->Name(), font->Size()));
  // Post stores the wording, and Edit reopens the record because FillDefaultRecord sets more
  // fields after each call, such as InvCkLock right after sample.rtf.
  Settings()->Post();
  Settings()->Edit();
}

// Expects the table to be in edit state already and leaves it posted. The field names used here
// have to be among those of SettingsFields(), from which the table was built.
void FillDefaultRecord() {
  auto str = [](const char* f, const std::string& v) { SettingField(f)->SetAsString(v); };
  auto num = [](const char* f, Integer v) { SettingField(f)->SetAsInteger(v); };
  auto flag = [](const char* f, bool v) { SettingField(f)->SetAsBoolean(v); };
  // Stores only name and size; colour, italic and bold have fields of their own that this helper
  // does not touch.
  auto fnt = [&](const char* name_field, const char* size_field, const TFont& font) {
    str(name_field, font.Name());
    SettingField(size_field)->SetAsFloat(font.Size());
  };
  str("BridesName", "Bride's Name");
  str("GroomsName", "Groom's Name");
  str("Title", "Mr. and Mrs.");
  str("FontName", "MS Sans Serif");
  num("FontSize", 14);
  str("CoverFontName", "Arial");
  num("CoverFontSize", 14);
  str("BackupPath", "");
  num("SeatingCounter", 0);
  static const char* const kEvents[] = {"Miscellaneous",      "Ceremony/Reception", "Rehearsal",
                                        "Engagement Party",   "Bridal Shower",      "Bachelorette Party",
                                        "Bachelor Party",     "Bridesmaids' Luncheon", "", ""};
  // The number in the field name is also the index into kEvents, so Event1 gets
  // "Ceremony/Reception". The array needs ten entries for indices 0 to 9; entry 0 is written
  // separately below.
  for (int n = 1; n <= 9; ++n) str(("Event" + std::to_string(n)).c_str(), kEvents[n]);
  str("Event0", kEvents[0]);
  str("GuestOf3", "Bride's Family");
  str("GuestOf4", "Groom's Family");
  str("GuestOf5", "B-List");
  str("MenuItem1", "Main Menu");
  str("MenuItem2", "Vegetarian Menu");
  str("MenuItem3", "Childs Menu");
  flag("InviteLandEnvl", false);
  flag("ReceptLandEnvl", false);
  flag("LandEnvl", true);
  flag("LandRSVP", true);

  // The editor's font serves twice: LoadSampleWording uses it to enrich plain-text samples, and
  // its name and size become the defaults of both the invitation and the reception wording.
  TFont* inv = InvitationForm->InvMemo->Font();
  LoadSampleWording("sample.rtf", "InvMemo");
  flag("InvCkLock", false);
  fnt("InvEd1", "InvEd2", *inv);
  str("InvEd4", FloatToStr(1.5));
  str("InvEd5", FloatToStr(2));
  LoadSampleWording("sample2.rtf", "ReceptMemo");
  flag("ReceptCkLock", false);
  fnt("ReceptEd1", "ReceptEd2", *inv);
  str("ReceptEd4", FloatToStr(1.5));
  str("ReceptEd5", FloatToStr(2));

  str("RSVPMemo", "Press the arrows in lower left for samples");
  fnt("RSVPEd1", "RSVPEd2", *LayoutFontHolder->LayoutFont(lfRsvpCard));
  str("RSVPEd4", "1.0");
  str("RSVPEd5", "-0.5");
  flag("RSVPLock", false);
  flag("RSVPLand", true);
  flag("RSVPLineFeed", true);

  str("AddMemo2", "Use this space for\nyour Return Address");
  fnt("AddEd2", "AddEd3", *LayoutFontHolder->LayoutFont(lfGuestAddress));
  str("AddEd5", "2.0");
  str("AddEd6", "-2.0");
  fnt("AddEdR2", "AddEdR3", *LayoutFontHolder->LayoutFont(lfReturnAddress));
  str("AddEdR5", "0.0");
  str("AddEdR6", "0.0");
  num("AddEd14", 1);
  str("ReturnMemo2", "Your Name Goes Here\nYour Address Goes Here\nCity, State, Zip Goes Here");

  flag("LabelLandscape", true);
  str("LabelTopMargin", "0");
  str("LabelLeftMargin", "0");
  // The default sheet is wider than it is high, in keeping with the landscape flag: 3 columns of
  // 3.625 take 10.875 across, and 2 rows of 3.125 take 6.25 down.
  num("InvEnvCols", 3);
  num("InvEnvRows", 2);
  str("InvEnvHeight", "3.125");
  str("InvEnvWidth", "3.625");
  str("LabelFont", MailForm->Font()->Name());
  SettingField("LabelFontSize")->SetAsString(std::to_string(MailForm->Font()->Size()));
  num("LabelFontColor", static_cast<Integer>(MailForm->Font()->Color()));

  fnt("ReturnEd2", "ReturnEd3", *LayoutFontHolder->LayoutFont(lfGuestAddress));
  str("ReturnEd5", "0.0");
  str("ReturnEd6", ".25");
  fnt("ReturnEdR2", "ReturnEdR3", *LayoutFontHolder->LayoutFont(lfReturnAddress));
  str("ReturnEdR5", "1.0");
  str("ReturnEdR6", "-3.0");
  num("ReturnEd14", 1);
  Settings()->Post();
}

}  // namespace

// Dereferences LayoutFontHolder without a check, so it may be called only once the print centre is
// built. The rows follow the order of TLayoutFontKind, and a new kind needs its row at the
// matching place.
std::vector<TLayoutFont> LayoutFonts() {
  TLayoutFontHolder* h = LayoutFontHolder;
  return {{"AddEdR2", "AddEdR3", "AddFontColorA", "AddFontItalicA", "AddFontBoldA", h->LayoutFont(lfReturnAddress)},
          {"AddEd2", "AddEd3", "AddFontColorG", "AddFontItalicG", "AddFontBoldG", h->LayoutFont(lfGuestAddress)},
          {"ReturnEd2", "ReturnEd3", "ReturnFontColorG", "ReturnFontItalicG", "ReturnFontBoldG",
           h->LayoutFont(lfGuestReturn)},
          {"ReturnEdR2", "ReturnEdR3", "ReturnFontColorA", "ReturnFontItalicA", "ReturnFontBoldA",
           h->LayoutFont(lfYourAddress)},
          {"RSVPEd1", "RSVPEd2", "RSVPFontColor", "RSVPFontItalic", "RSVPFontBold", h->LayoutFont(lfRsvpCard)},
          {"LabelFont", "LabelFontSize", "LabelFontColor", "LabelFontItalic", "LabelFontBold", h->LayoutFont(lfLabel)}};
}

void OpenSettingsTable(bool Force) {
  TvcVDBTable* t = Settings();
  bool exists = os::FileExists(DataFile("WedDat2.dat"));
  if (exists && !Force) {
    t->SetDatabaseName(DataDir);
    t->SetTableName("WedDat2.dat");
    // Covers both the opening and the font transfer; the guard's scope ends with this branch,
    // before the invitation form is bound.
    TRestore<bool> busy(DataBusy, true);
    t->Open();
    ApplyLayoutFonts();
  } else {
    // With Force set the table may still be open from earlier use, so it is closed before its
    // name, mode and definitions are changed.
    t->Close();
    t->SetDatabaseName(DataDir);
    t->SetTableName("WedDat2.dat");
    t->SetExclusive(true);
    t->FieldDefs().Clear();
    // The definitions are cleared first and then rebuilt from SettingsFields(), so a second
    // creation in the same run does not add each field twice.
    for (const TSettingsField& f : SettingsFields()) t->FieldDefs().Add(f.name, f.type, f.size);
    t->IndexDefs().Clear();
    t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    t->CreateTable();
    t->Open();
    // FillDefaultRecord assigns fields at once and does not enter edit state itself, so this has
    // to come before it.
    t->Edit();
    Application()->ProcessMessages();
    FillDefaultRecord();
    // Filled while held exclusively, the table is written out whole by
    // closing it, and from then on it is used as one opened in a later run:
    // shared, so that every post of the record reaches the files at once
    // (held exclusively, nothing after this would until the program ends).
    t->Close();
    t->SetExclusive(false);
    t->Open();
    // Comes after the reopening, so the default record is already written while the message waits
    // for the user.
    ShowMessage(kWelcomeMessage);
  }
  InvitationForm->BindSettings(DataForm->MainvcDataSource);
  Application()->ProcessMessages();
  if (MainWindowLink.ShowCoupleNames) MainWindowLink.ShowCoupleNames();
}

}  // namespace planner
