// The masked edit typed into key by key on a shown form: the picture fills
// in literals, refuses wrong characters at the end of the text, reports its
// checks, and keeps the focus while the text is incomplete.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vcdbedit.h"
#include "gui/forms.h"
#include "gui/messages.h"
#include "gui/stdctrls.h"
#include "tests/controls/base/library_tables.h"

namespace {

class MaskEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 120);
    edit = new TvcMaskEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 150, 24);
    other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(10, 50, 150, 24);
    form->Show();
    edit->SetFocus();
    edit->OnCheckValue = [this](TObject*, bool passes) { checks.push_back(passes); };
  }

  void Type(const std::string& keys) {
    for (char c : keys) {
      const Word vk = static_cast<Word>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      edit->SimulateKey(vk, {}, c);
    }
  }

  std::unique_ptr<TForm> form;
  TvcMaskEdit* edit = nullptr;
  TEdit* other = nullptr;
  std::vector<bool> checks;
};

TEST_F(MaskEditTest, TypingFillsInTheMasksLiterals) {
  edit->Picture()->SetPictureMask("###-####");
  Type("555");
  EXPECT_EQ(edit->Text(), "555-");
  EXPECT_EQ(edit->SelStart(), 4);
  EXPECT_TRUE(edit->Modified());
  EXPECT_TRUE(edit->PictureChanged());
  Type("1212");
  EXPECT_EQ(edit->Text(), "555-1212");
  EXPECT_EQ(checks, (std::vector<bool>{false, false, false, false, false, false, true}));

  // A letter at the end is refused; typed in the middle it goes in and fails the check.
  checks.clear();
  Type("x");
  EXPECT_EQ(edit->Text(), "555-1212");
  EXPECT_TRUE(checks.empty());
  edit->SetSelStart(1);
  edit->SetSelLength(0);
  Type("a");
  EXPECT_EQ(edit->Text(), "5a55-1212");
  EXPECT_EQ(checks, (std::vector<bool>{false}));
}

TEST_F(MaskEditTest, CaseFormsAndAlternativesAreCompletedAsTyped) {
  edit->Picture()->SetPictureMask("{Mr,Mrs,Ms} &*?");
  edit->Picture()->SetAutoFill(false);  // with it, "m" would be completed to the first title, "Mr"
  Type("ms");
  EXPECT_EQ(edit->Text(), "Ms");
  Type(" smith");
  EXPECT_EQ(edit->Text(), "Ms Smith");
  EXPECT_TRUE(edit->IsValidPictureValue(edit->Text()));

  // Without UsePictureMask the picture plays no part.
  edit->SetTextValue("");
  edit->SetUsePictureMask(false);
  Type("ms");
  EXPECT_EQ(edit->Text(), "ms");
}

TEST_F(MaskEditTest, TheLengthLimitComesBeforeThePicture) {
  edit->Picture()->SetPictureMask("###");
  edit->SetMaxLength(2);
  Type("123");
  EXPECT_EQ(edit->Text(), "12");
  EXPECT_EQ(checks, (std::vector<bool>{false, false}));  // no check for the third digit
}

TEST_F(MaskEditTest, LeavingWithAnIncompleteTextIsRefusedUnlessAllowed) {
  edit->Picture()->SetPictureMask("###-####");
  Type("55");
  EXPECT_THROW(other->SetFocus(), EAbort);
  EXPECT_TRUE(edit->ExitRefused());
  EXPECT_EQ(form->ActiveControl(), edit);
  EXPECT_EQ(edit->SelLength(), 2);  // all of the text
  EXPECT_TRUE(edit->Modified());

  edit->Picture()->SetAllowInvalidExit(true);
  other->SetFocus();
  EXPECT_FALSE(edit->ExitRefused());
  EXPECT_EQ(form->ActiveControl(), other);
}

TEST_F(MaskEditTest, ReturnStaysOutOfTheTextUnlessWanted) {
  edit->Picture()->SetPictureMask("*@");
  edit->SetWordWrap(true);
  Type("ab");
  edit->SimulateKey(VK_RETURN, {}, '\r');
  EXPECT_EQ(edit->Text(), "ab");
  edit->SetWantReturns(true);
  edit->SetFocus();
  edit->SetSelStart(2);
  edit->SimulateKey(VK_RETURN, {}, '\r');
  EXPECT_NE(edit->Text().find('\n'), std::string::npos);
}

// A masked edit whose picture lives in a dataset's "PictureMasks" line, as
// the data-aware edit's does.
class BoundMaskEdit : public TvcCustomMaskEdit {
 public:
  using TvcCustomMaskEdit::TvcCustomMaskEdit;
  bool PictureSource(TDataSet*& DataSet, std::string& FieldName) const override {
    DataSet = table;
    FieldName = "Phone";
    return table != nullptr;
  }
  TDataSet* table = nullptr;
};

class BoundPictureTest : public ctltest::LibraryTables {};

TEST_F(BoundPictureTest, APictureInADatasetIsMirrored) {
  TvcVDBTable* t = NewTable("Guests.dat");
  t->PictureMasks()->Add("Phone\t###-####\tF\tT");
  BoundMaskEdit edit(nullptr);
  edit.table = t;
  EXPECT_EQ(edit.Picture()->PictureMask(), "###-####");
  EXPECT_FALSE(edit.Picture()->AutoFill());
  edit.Picture()->SetAllowInvalidExit(true);
  EXPECT_FALSE(edit.Picture()->AllowInvalidExit());

  edit.Picture()->SetPictureMask("(###) ###-####");
  edit.Picture()->SetAutoFill(true);
  EXPECT_EQ(t->PictureMasks()->Get(0), "Phone\t(###) ###-####\tT\tT");

  TvcDBPicture own(nullptr);
  own.SetPictureMask("#");
  own.SetAllowInvalidExit(true);
  TvcMaskEdit plain(nullptr);
  plain.SetPicture(&own);
  EXPECT_EQ(plain.Picture()->PictureMask(), "#");
  EXPECT_TRUE(plain.Picture()->AllowInvalidExit());
}

}  // namespace
