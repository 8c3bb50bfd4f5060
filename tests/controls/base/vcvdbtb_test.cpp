// The library's table on a planner-like guest table: its settings lines, the
// picture check before a post, and the dataset-side metadata routines.
#include "controls/base/vcvdbtb.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "platform/classes/typinfo.h"
#include "gui/dbctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "tests/controls/base/library_tables.h"
#include "tests/support/tempdir.h"

namespace {

// Turns both outcomes of a call into text, so a test can compare either the message or "(nothing
// raised)". Only EDatabaseError is caught; another exception leaves this function and fails the
// test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

class LibraryTableTest : public ctltest::LibraryTables {
 protected:
  TvcVDBTable* NewTable(const std::string& name = "GuestLst.dat") { return LibraryTables::NewTable(name); }

  // A guest list: phone and postcode carry masks, the title is read-only.
  TvcVDBTable* Guests() {
    // A mask line holds the field name, the mask, the auto-fill flag and the use flag, separated
    // by tabs. The second line spells the field "zip" on purpose: names in mask lines are matched
    // ignoring case.
    TvcVDBTable* t = CreateTable("GuestLst.dat", {{"LastN", ftString, 30},
                                                   {"Phone", ftString, 12},
                                                   {"Zip", ftString, 10},
                                                   {"Title", ftString, 10}});
    t->PictureMasks()->Add("Phone\t###-####\tT\tT");
    t->PictureMasks()->Add("zip\t#####[-####]\tF\tT");
    t->PictureMasks()->Add("Title\t{Mr,Mrs,Ms}\tF\tF");
    t->Open();
    return t;
  }
};

TEST_F(LibraryTableTest, IsALibraryDatasetWithTheEnginesDefaults) {
  TvcVDBTable* t = NewTable();
  vdb::TVDBTable plain;
  EXPECT_TRUE(vcDataSet(t));
  // The engine's own table class is not a library dataset. Later tests use such a plain table for
  // the case where there are no settings lists.
  EXPECT_FALSE(vcDataSet(&plain));
  EXPECT_TRUE(t->ValidateWithMask());
  EXPECT_FALSE(t->Exclusive());
  EXPECT_FALSE(t->InMemory());
  EXPECT_FALSE(t->StrictChangeDetection());
  EXPECT_EQ(t->LockRetryCount(), 15);
  EXPECT_EQ(t->LockWaitTime(), 100);
  EXPECT_EQ(t->ControlType()->Count(), 0);
  // Compares pointers: the caller gets the table's own list, not a copy, so editing it changes the
  // table.
  EXPECT_EQ(vcGetPictureMasks(t), t->PictureMasks());
  EXPECT_TRUE(vcGetValidateWithMask(t));

  // Assigned lines are copied: the caller's list may change or go.
  auto lines = std::make_unique<TStringList>();
  lines->Add("Attend;CheckBox");
  t->SetControlType(lines.get());
  lines->Add("Image;Bitmap");
  lines.reset();
  EXPECT_EQ(t->ControlType()->Text(), "Attend;CheckBox\r\n");
}

// The settings a form would store for a component, written as text and read
// back into a new one.
std::map<std::string, std::string> SaveSettings(TObject* o) {
  std::map<std::string, std::string> out;
  for (const TPropInfo* p : GetPropList(o->ClassInfo())) {
    if (p->Kind == pkStringList) out[p->Name] = p->GetStrings(o)->Text();
    if (p->Kind == pkString) out[p->Name] = p->GetStr(o);
    // Active is left out, so loading the settings does not open the table; the test opens the copy
    // itself once the name and the masks are in place.
    if (IsOrdinalKind(p->Kind) && p->Name != "Active") out[p->Name] = std::to_string(p->GetOrd(o));
  }
  return out;
}

// The counterpart of SaveSettings: it converts each text back according to the property's kind and
// passes over properties without a setter. The lookup result is used unchecked, so the target must
// publish each name in the map.
void LoadSettings(TObject* o, const std::map<std::string, std::string>& settings) {
  for (const auto& [name, value] : settings) {
    const TPropInfo* p = GetPropInfo(o, name);
    if (p->Kind == pkStringList && p->SetStrings) {
      // This list lives only for the one call, which works because the table's setters copy the
      // lines.
      TStringList lines;
      lines.SetText(value);
      p->SetStrings(o, &lines);
    } else if (p->Kind == pkString && p->SetStr) {
      p->SetStr(o, value);
    } else if (IsOrdinalKind(p->Kind) && p->SetOrd) {
      p->SetOrd(o, std::stoll(value));
    }
  }
}

TEST_F(LibraryTableTest, LinesSurviveASaveAndLoadOfTheSettings) {
  TvcVDBTable* t = Guests();
  // Closed before saving, as the copy later opens the same GuestLst.dat.
  t->Close();
  t->ControlType()->Add("Title;Combo;TitleCombo");
  t->SetValidateWithMask(false);
  const auto settings = SaveSettings(t);

  TvcVDBTable* copy = NewTable("Other.dat");
  LoadSettings(copy, settings);
  // The copy was created for Other.dat, so this name can only have come from the loaded settings.
  EXPECT_EQ(copy->TableName(), "GuestLst.dat");
  EXPECT_EQ(copy->PictureMasks()->ToVector(), t->PictureMasks()->ToVector());
  EXPECT_EQ(copy->ControlType()->ToVector(), t->ControlType()->ToVector());
  EXPECT_FALSE(copy->ValidateWithMask());
  copy->Open();
  std::string mask;
  bool fill = false, use = false;
  vcPictureByField(copy, "ZIP", true, mask, fill, use);
  EXPECT_EQ(mask, "#####[-####]");
}

TEST_F(LibraryTableTest, PostingRefusesATextThatBreaksItsMask) {
  TvcVDBTable* t = Guests();
  // Both handlers append to this list, which shows the sequence: BeforePost runs first, then the
  // masks are checked, then OnInvalidValue names the failing field, and the exception comes last.
  std::vector<std::string> order;
  t->BeforePost = [&](TDataSet*) { order.push_back("BeforePost"); };
  t->OnInvalidValue = [&](TDataSet* d, TField* f) {
    EXPECT_EQ(d, t);
    order.push_back("OnInvalidValue " + f->FieldName());
  };

  t->Append();
  t->FieldByName("LastN")->SetAsString("Adler");
  t->FieldByName("Phone")->SetAsString("555");  // only a beginning of a match
  // Also breaks its mask, since #####[-####] needs five digits first. Only Phone is reported,
  // because the check stops at the first field that fails.
  t->FieldByName("Zip")->SetAsString("1234");
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "Invalid characters. Field : Phone");
  EXPECT_EQ(order, (std::vector<std::string>{"BeforePost", "OnInvalidValue Phone"}));
  // The refused post leaves the record in insert state with its texts intact, so the user can
  // correct it and post again.
  EXPECT_EQ(t->State(), dsInsert);
  EXPECT_EQ(t->FieldByName("Phone")->AsString(), "555");

  // The next failing field is reported once the first is right, by its display name.
  t->FieldByName("Phone")->SetAsString("555-1212");
  t->FieldByName("Zip")->SetDisplayLabel("Postcode");
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "Invalid characters. Field : Postcode");

  // A read-only field that fails is passed over; an empty text is valid.
  t->FieldByName("Zip")->SetAsString("");
  t->FieldByName("Title")->SetAsString("Dr");
  t->FieldByName("Title")->SetReadOnly(true);
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "(nothing raised)");
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->RecordCount(), 1);

  // The international message is the one shown.
  vcIntl()->UserMessages()->SetPictureValidateError("Wrong: ");
  t->Edit();
  t->FieldByName("Phone")->SetAsString("55a-1212");
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "Wrong: Phone");
  EXPECT_EQ(t->State(), dsEdit);
  t->Cancel();
  // The changed message is held by this shared object; freeing it keeps "Wrong: " out of the tests
  // that run later.
  TComponent::Free(vcIntl());
}

TEST_F(LibraryTableTest, ValidTextsPostAndReachTheFile) {
  TvcVDBTable* t = Guests();
  t->Append();
  t->FieldByName("LastN")->SetAsString("Keller");
  t->FieldByName("Phone")->SetAsString("555-1212");
  t->FieldByName("Zip")->SetAsString("12345-6789");
  t->Post();
  t->Close();
  // Read only after Close, so the posted record is looked for in the finished file. The length of
  // 12 is given explicitly because a zero byte would otherwise end the string: 8 characters of the
  // number and 4 zeros fill the Phone field.
  const std::string bytes = testsupport::ReadFileBytes(dir.file("GuestLst.DAT"));
  // Each text is stored as its bytes padded with zeros to the field's size.
  EXPECT_NE(bytes.find(std::string("555-1212\0\0\0\0", 12)), std::string::npos);
  // Ten characters fill the Zip field exactly, so no padding follows.
  EXPECT_NE(bytes.find(std::string("12345-6789", 10)), std::string::npos);

  // Without the switch, or without masks, a breaking text posts unchanged.
  t->Open();
  t->SetValidateWithMask(false);
  t->Edit();
  t->FieldByName("Phone")->SetAsString("oops");
  t->Post();
  EXPECT_EQ(t->FieldByName("Phone")->AsString(), "oops");
  t->SetValidateWithMask(true);
  // The switch is on again here, so it is the empty list alone that lets the next post through,
  // even though Phone still holds "oops".
  t->PictureMasks()->Clear();
  t->Edit();
  t->FieldByName("Zip")->SetAsString("??");
  t->Post();
  EXPECT_EQ(t->FieldByName("Zip")->AsString(), "??");
}

// Starts with the focus on the name edit and posts a bad phone number. The failed check must move
// the focus to the control bound to the failing field, besides raising the exception.
TEST_F(LibraryTableTest, AFailingFieldTakesTheFocusToItsControl) {
  TvcVDBTable* t = Guests();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  TDataSource source(&form);
  source.SetDataSet(t);
  auto* name = new TDBEdit(&form);
  name->SetParent(&form);
  name->SetBounds(10, 10, 120, 24);
  name->SetDataSource(&source);
  name->SetDataField("LastN");
  auto* phone = new TDBEdit(&form);
  phone->SetParent(&form);
  phone->SetBounds(10, 40, 120, 24);
  phone->SetDataSource(&source);
  phone->SetDataField("Phone");
  form.Show();
  name->SetFocus();
  // Focus changes are settled by handling the pending messages. The assertion that follows makes
  // sure the focus really starts on the other edit, without which the final check would prove
  // nothing.
  Application()->ProcessMessages();
  ASSERT_EQ(form.ActiveControl(), name);

  t->Append();
  t->FieldByName("Phone")->SetAsString("12");
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "Invalid characters. Field : Phone");
  Application()->ProcessMessages();
  EXPECT_EQ(form.ActiveControl(), phone);
  // The refused post left the record in insert state; cancelling ends that before the form is
  // destroyed.
  t->Cancel();
}

TEST_F(LibraryTableTest, PictureMaskLines) {
  TvcVDBTable* t = NewTable();
  TStringList& lines = *t->PictureMasks();
  lines.Add("Phone\t###-####");     // two pieces: both flags read false
  lines.Add("Zip\t#####\tt\tT");    // only "T" is true
  lines.Add("PHONE\t#\tT\tT");      // a later line for the same field is never read
  struct Case {
    const char* field;
    const char* mask;
    bool fill, use;
  };
  for (const Case& c : {Case{"phone", "###-####", false, false}, Case{"Zip", "#####", false, true},
                        Case{"Other", "", true, true}}) {
    std::string mask = "x";
    // Both flags start as the opposite of what is expected, and the mask as "x", so a function
    // that failed to write one of them would be caught. A field without a line gets an empty mask
    // and both flags true.
    bool fill = !c.fill, use = !c.use;
    vcPictureByField(t, c.field, true, mask, fill, use);
    EXPECT_EQ(mask, c.mask) << c.field;
    EXPECT_EQ(fill, c.fill) << c.field;
    EXPECT_EQ(use, c.use) << c.field;
  }

  // Only AutoFill written: the line keeps its mask and its other flag, and
  // takes the field name as given.
  vcSetPictureMask(t, "ZIP", "ignored", true, false, false, true, false);
  // The last three arguments choose which of mask, auto-fill and use are written. Only the second
  // is true, so the given "ignored" and the false use flag have no effect and the line keeps #####
  // and its final T.
  EXPECT_EQ(lines.Get(1), "ZIP\t#####\tT\tT");
  vcSetPictureMask(t, "New", "##", false, true, true, true, true);
  EXPECT_EQ(lines.Get(3), "New\t##\tF\tT");
  vcSetPictureMask(t, "phone", "", true, true, true, true, true);  // an empty mask deletes the first line
  // Deleting the first phone line moves the ZIP line from index 1 to 0. The later PHONE line is
  // kept and would now be the one that is found.
  EXPECT_EQ(lines.Get(0), "ZIP\t#####\tT\tT");
  const int count = lines.Count();
  vcSetPictureMask(t, "Nothing", "", true, true, true, true, true);
  EXPECT_EQ(lines.Count(), count);

  // No list: nothing is read or written.
  vdb::TVDBTable plain;
  std::string mask = "x";
  bool fill = false, use = false;
  vcPictureByField(&plain, "Phone", true, mask, fill, use);
  EXPECT_EQ(mask, "");
  EXPECT_TRUE(fill);
  EXPECT_TRUE(use);
  vcSetPictureMask(&plain, "Phone", "#", true, true, true, true, true);
  // The list still has a PHONE line with the mask #, so the empty answer shows that this function
  // does not take its mask from the list.
  EXPECT_EQ(vcPdxPictureMask(t, "Phone"), "");
}

TEST_F(LibraryTableTest, ControlTypeLines) {
  TvcVDBTable* t = NewTable();
  TStringList& lines = *t->ControlType();
  lines.Add("BY;CheckBox");
  lines.Add("Pays;LookupCombo;PayerCombo;x");
  lines.Add("BY;Bitmap;Stretch");

  struct Case {
    const char* field;
    const char* type;
    const char* params;
  };
  // Reading differs from mask lines in two ways: the field name must match in case, so "by" finds
  // nothing, and a later line wins, so BY gives Bitmap and not CheckBox. What follows the second
  // semicolon stays in one piece, as in "PayerCombo;x".
  for (const Case& c : {Case{"BY", "Bitmap", "Stretch"}, Case{"by", "", ""}, Case{"Pays", "LookupCombo", "PayerCombo;x"},
                        Case{"Other", "", ""}}) {
    std::string type = "x", params = "x";
    vcDataSet_GetControl(t, c.field, type, params);
    EXPECT_EQ(type, c.type) << c.field;
    EXPECT_EQ(params, c.params) << c.field;
  }

  // Writing follows other rules than reading: it ignores case and changes the first line of the
  // field, where reading would take the last.
  vcDataSet_SetControl(t, "by", "Memo", "");  // the first line of the field, its spelling kept
  EXPECT_EQ(lines.Get(0), "BY;Memo;");
  // The type "Field" deletes the line instead of storing it, so the Pays line moves up to index 0.
  // The second BY line stays.
  vcDataSet_SetControl(t, "BY", "Field", "");
  EXPECT_EQ(lines.Get(0), "Pays;LookupCombo;PayerCombo;x");
  vcDataSet_SetControl(t, "Notes", "", "");  // no line: appended whatever the type
  EXPECT_EQ(lines.Get(lines.Count() - 1), "Notes;;");

  // The type name is compared whole and without regard to case: "COMBO" counts as an edit control,
  // "Combos" does not.
  for (const char* type : {"CustomEdit", "lookupcombo", "COMBO"}) EXPECT_TRUE(isVCEditControl(type)) << type;
  for (const char* type : {"CheckBox", "", "Combos"}) EXPECT_FALSE(isVCEditControl(type)) << type;
}

TEST_F(LibraryTableTest, FieldListsAndSelectedLines) {
  TvcVDBTable* t = Guests();
  EXPECT_TRUE(vcDataSetIsValidField(t, "lastn"));
  EXPECT_FALSE(vcDataSetIsValidField(t, "Gone"));
  EXPECT_FALSE(vcDataSetIsValidField(nullptr, "LastN"));

  TStringList lookups, links, controls;
  lookups.Add("Gone;a");
  lookups.Add("Zip;b");
  links.Add("link-gone");
  links.Add("link-zip");
  controls.Add("LastN;Memo");
  controls.Add("Missing;Combo;C");
  // The first two lists run in parallel: the link at an index belongs to the lookup at the same
  // index. Removing "Gone;a" must therefore take "link-gone" with it, or the remaining links would
  // pair with the wrong fields. The control list is cleaned on its own.
  vcDataSetRemoveObsolete(t, &lookups, &links, &controls);
  EXPECT_EQ(lookups.ToVector(), (std::vector<std::string>{"Zip;b"}));
  EXPECT_EQ(links.ToVector(), (std::vector<std::string>{"link-zip"}));
  EXPECT_EQ(controls.ToVector(), (std::vector<std::string>{"LastN;Memo"}));
  EXPECT_EQ(vcGetListIndex(&controls, "lastn;memo"), 0);
  EXPECT_EQ(vcGetListIndex(&controls, "x"), -1);

  t->FieldByName("LastN")->SetDisplayLabel("Last~Name");
  // A tilde in the display label matches a blank in the title, but the case must agree, unlike in
  // the field name lookups above.
  EXPECT_EQ(vcGetFieldNameFromTitle(t, "Last Name"), "LastN");
  EXPECT_EQ(vcGetFieldNameFromTitle(t, "last name"), "");

  TStringList selected;
  // A line holds the field name, display width and title, with an optional fourth piece. Unknown
  // fields such as Nowhere are passed over.
  selected.Add("Phone\t14\tTelephone\tF");
  selected.Add("Nowhere\t3\tX");
  selected.Add("lastn\t25\tSurname");
  vcDataSetUpdateFieldProperties(t, &selected);
  EXPECT_FALSE(t->ControlsDisabled());
  TStringList built;
  vcDataSetUpdateSelected(t, &built);
  // The lines set more than width and title: their order becomes the field order, with Phone ahead
  // of LastN, and fields they leave out, Zip and Title, no longer appear. The name comes back as
  // the field spells it, and the fourth piece is not written.
  EXPECT_EQ(built.ToVector(), (std::vector<std::string>{"Phone\t14\tTelephone", "LastN\t25\tSurname"}));
  int index = -1;
  EXPECT_TRUE(vcFindSelected(&built, "LASTN", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(vcFindSelected(&built, "Zip", index));
  EXPECT_FALSE(vcFindSelected(nullptr, "Zip", index));
}

// The first line is good and the second has a width that is no number. Phone must not end up with
// width 14, so all widths have to be converted before a field is changed.
TEST_F(LibraryTableTest, ABadWidthLeavesTheFieldsAndControlsAlone) {
  TvcVDBTable* t = Guests();
  TStringList before;
  vcDataSetUpdateSelected(t, &before);
  TStringList selected;
  selected.Add("Phone\t14\tTelephone");
  selected.Add("LastN\twide\tSurname");
  EXPECT_THROW(vcDataSetUpdateFieldProperties(t, &selected), EConvertError);
  // The exception must not leave the controls disabled, or everything bound to the table would
  // stop showing changes.
  EXPECT_FALSE(t->ControlsDisabled());
  TStringList after;
  vcDataSetUpdateSelected(t, &after);
  EXPECT_EQ(after.ToVector(), before.ToVector());
}

}  // namespace
