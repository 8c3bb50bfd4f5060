// The data-aware edit on a guest table, driven by keys on a shown form: the
// picture of its field, dates completed on a blank, the exit checks, its
// read-only and insert states, the clipboard, and the value written and posted.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcdbedit.h"
#include "gui/clipbrd.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "gui/messages.h"
#include "gui/stdctrls.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/controls/base/library_tables.h"

namespace {

class DBEditTest : public ctltest::LibraryTables {
 protected:
  void SetUp() override {
    LibraryTables::SetUp();
    SetNowFunction([] { return EncodeDate(2026, 6, 5) + EncodeTime(9, 7, 3, 0); });
    table = CreateTable("Guests.dat", {{"LastN", ftString, 20},
                                       {"Phone", ftString, 12},
                                       {"Arrival", ftDateTime},
                                       {"Wedding", ftDate}});
    table->PictureMasks()->Add("Phone\t###-####\tT\tT");
    table->Open();
    table->Append();
    table->FieldByName("LastN")->SetAsString("Adler");
    table->Post();

    MakeForm(table);
    phone = Bound<TvcDBEdit>("Phone", 10);
    arrival = Bound<TvcDBEdit>("Arrival", 40);
    name = Bound<TvcDBEdit>("LastN", 70);
    form->Show();
  }
  void TearDown() override {
    SetNowFunction({});
    LibraryTables::TearDown();
  }

  static void Type(TvcDBEdit* e, const std::string& keys, TShiftState shift = {}) {
    for (char c : keys) {
      const Word vk = static_cast<Word>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == ' ' ? static_cast<int>(VK_SPACE) : c);
      e->SimulateKey(vk, shift, c);
    }
  }

  TvcVDBTable* table = nullptr;
  TvcDBEdit* phone = nullptr;
  TvcDBEdit* arrival = nullptr;
  TvcDBEdit* name = nullptr;
};

TEST_F(DBEditTest, TypedPictureTextIsWrittenAndPosted) {
  phone->SetFocus();
  EXPECT_EQ(phone->Picture()->PictureMask(), "###-####");  // from the table's line
  Type(phone, "5551212");
  EXPECT_EQ(phone->Text(), "555-1212");
  EXPECT_EQ(table->State(), dsEdit);  // the first key started editing
  name->SetFocus();                   // leaving writes the field
  EXPECT_EQ(table->FieldByName("Phone")->AsString(), "555-1212");
  table->Post();
  EXPECT_EQ(table->FieldByName("Phone")->AsString(), "555-1212");
  table->Close();
  const std::string bytes = testsupport::ReadFileBytes(dir.file("Guests.DAT"));
  EXPECT_NE(bytes.find(std::string("555-1212\0\0\0\0", 12)), std::string::npos);
}

TEST_F(DBEditTest, AnIncompleteTextKeepsTheFocusOrGoesToTheTablesHandler) {
  phone->SetFocus();
  Type(phone, "555");
  EXPECT_THROW(name->SetFocus(), EDBEditError);
  EXPECT_EQ(form->ActiveControl(), phone);
  EXPECT_EQ(phone->SelLength(), 4);  // all of "555-" selected for mending

  // With the table's handler the text goes to the field, and the post refuses it.
  std::vector<std::string> seen;
  table->OnInvalidValue = [&](TDataSet*, TField* f) { seen.push_back(f->FieldName()); };
  name->SetFocus();
  EXPECT_EQ(form->ActiveControl(), name);
  EXPECT_EQ(table->FieldByName("Phone")->AsString(), "555-");
  EXPECT_THROW(table->Post(), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<std::string>{"Phone", "Phone"}));
  EXPECT_EQ(table->State(), dsEdit);

  // Escape gives the field's value back and selects it.
  phone->SetFocus();
  table->Cancel();
  Type(phone, "12");
  phone->SimulateKey(VK_ESCAPE, {}, 27);
  EXPECT_EQ(phone->Text(), "");
  EXPECT_FALSE(phone->Modified());
}

TEST_F(DBEditTest, BlanksCompleteDatesAndTimes) {
  TFormatSettings fs = UsEnglishFormatSettings();
  fs.ShortDateFormat = "dd/mm/yyyy";
  TFormatSettingsScope scope(fs);
  arrival->SetFocus();
  const std::vector<std::string> steps = {"05/",         "05/06/",         "05/06/2026",       "05/06/2026 ",
                                          "05/06/2026 9:", "05/06/2026 9:07:", "05/06/2026 9:07:03",
                                          "05/06/2026 9:07:03 AM"};
  for (const std::string& expected : steps) {
    Type(arrival, " ");
    EXPECT_EQ(arrival->Text(), expected);
  }
  Type(arrival, " ");  // the time is complete: the blank is swallowed
  EXPECT_EQ(arrival->Text(), steps.back());
  name->SetFocus();
  Word h, n, s, ms;
  DecodeTime(table->FieldByName("Arrival")->AsDateTime(), h, n, s, ms);
  EXPECT_EQ(std::floor(table->FieldByName("Arrival")->AsDateTime()), EncodeDate(2026, 6, 5));
  EXPECT_EQ(h * 3600 + n * 60 + s, 9 * 3600 + 7 * 60 + 3);

  // With Ctrl held a blank is a blank.
  arrival->SetFocus();
  arrival->SelectAll();
  Type(arrival, " ", {ssCtrl});
  EXPECT_EQ(arrival->Text(), " ");
}

TEST_F(DBEditTest, ReadOnlyAndInsertStates) {
  name->SetReadOnly(true);
  name->SetFocus();
  Type(name, "x");
  EXPECT_EQ(name->Text(), "Adler");
  EXPECT_EQ(table->State(), dsBrowse);

  name->SetReadOnly(false);
  table->Insert();
  name->SetFocus();
  Type(name, "keller");
  phone->SetFocus();
  EXPECT_EQ(table->State(), dsInsert);
  EXPECT_EQ(table->FieldByName("LastN")->AsString(), "keller");
  table->Post();
  EXPECT_EQ(table->RecordCount(), 2);
}

TEST_F(DBEditTest, PastedAndCutTextGoesThroughThePicture) {
  std::vector<bool> checks;
  phone->OnCheckValue = [&](TObject*, bool ok) { checks.push_back(ok); };
  phone->SetFocus();
  Clipboard()->SetAsText("555");
  phone->SimulateKey('V', {ssCtrl}, 22);
  EXPECT_EQ(phone->Text(), "555-");
  EXPECT_EQ(phone->SelStart(), 4);
  EXPECT_EQ(table->State(), dsEdit);
  ASSERT_FALSE(checks.empty());
  EXPECT_FALSE(checks.back());

  phone->SelectAll();
  phone->SimulateKey('X', {ssCtrl}, 24);
  EXPECT_EQ(phone->Text(), "");
  EXPECT_EQ(Clipboard()->AsText(), "555-");
  EXPECT_TRUE(checks.back());
  name->SetFocus();
  EXPECT_EQ(table->FieldByName("Phone")->AsString(), "");
}

TEST_F(DBEditTest, OnlyALibraryDataSourceIsShown) {
  TDataSource plain(nullptr);
  plain.SetDataSet(table);
  name->SetDataSource(&plain);
  EXPECT_EQ(name->DataSource(), nullptr);
  EXPECT_EQ(name->Field(), table->FieldByName("LastN"));
  name->SetDataSource(source);
  EXPECT_EQ(name->DataSource(), source);
  EXPECT_EQ(name->Text(), "Adler");
}

}  // namespace

namespace {

// The columns of a bitmap that hold dark (text) pixels.
std::pair<int, int> InkColumns(TBitmap& bmp) {
  int first = -1, last = -1;
  for (int x = 0; x < bmp.Width(); ++x)
    for (int y = 0; y < bmp.Height(); ++y) {
      const Integer rgb = ColorToRGB(bmp.Canvas()->Pixel(x, y));
      if ((rgb & 0xFF) < 96 && ((rgb >> 8) & 0xFF) < 96 && ((rgb >> 16) & 0xFF) < 96) {
        if (first < 0) first = x;
        last = x;
      }
    }
  return {first, last};
}

// A combo-like edit that shows a stored code as its text.
class MappingEdit : public TvcDBEdit {
 public:
  using TvcDBEdit::TvcDBEdit;
  bool GetFieldMapText(const std::string& Value, std::string& Display) const override {
    Display = Value == "Adler" ? "WIDE WIDE WIDE WIDE" : Value;
    return true;
  }
};

TEST_F(DBEditTest, PaintsItsFieldIntoAGridCell) {
  table->Edit();
  table->FieldByName("Phone")->SetAsString("555-1212");
  table->Post();

  TBitmap cell(140, 22);
  phone->PaintCopy(cell.Canvas(), TRect{0, 0, 140, 22});
  const auto [first, last] = InkColumns(cell);
  EXPECT_GE(first, 2);  // left-justified text, in from the cell's edge
  EXPECT_LT(first, 10);
  EXPECT_LT(last, 80);
  EXPECT_FALSE(phone->ControlState().Contains(csPaintCopy));  // only while painting

  // A field that aligns right is written against the right edge.
  table->FieldByName("Phone")->SetAlignment(taRightJustify);
  TBitmap right(140, 22);
  phone->PaintCopy(right.Canvas(), TRect{0, 0, 140, 22});
  EXPECT_GT(InkColumns(right).first, 60);
  EXPECT_GE(InkColumns(right).second, 125);

  // The cell shows the control's mapping of the stored value.
  auto* mapped = Bound<MappingEdit>("LastN", 100);
  TBitmap plain(140, 22), wide(140, 22);
  name->PaintCopy(plain.Canvas(), TRect{0, 0, 140, 22});
  mapped->PaintCopy(wide.Canvas(), TRect{0, 0, 140, 22});
  EXPECT_GT(InkColumns(wide).second, InkColumns(plain).second + 40);

  // A password character hides every character.
  name->SetPasswordChar('*');
  TBitmap hidden(140, 22);
  name->PaintCopy(hidden.Canvas(), TRect{0, 0, 140, 22});
  EXPECT_NE(InkColumns(hidden), InkColumns(plain));
}

}  // namespace
