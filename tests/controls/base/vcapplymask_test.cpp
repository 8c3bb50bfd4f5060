// The keystroke filter of masked edits on a real edit control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/vccommon.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

namespace {

// Runs the masked-edit keystroke filter and the whole-text check against a live edit on a form.
// Each row loads the one shared edit with text and a selection, passes a single key by reference,
// then compares the returned flag, the key, the text, the caret and the selection. When the filter
// acts, the key must come back as 0 with no selection left; when it does not, all of them must
// stay as they were.
struct KeyCase {
  const char* mask;
  bool auto_fill;
  std::string text;
  int sel_start, sel_length;
  char key;
  bool acted;
  std::string after;
  int caret;
};

TEST(PictureKeystrokes, TypedCharactersAreMatchedAtTheEndOfTheText) {
  const std::vector<KeyCase> cases = {
      {"###-####", true, "55", 2, 0, '5', true, "555-", 4},      // auto-fill grows the text
      {"###-####", false, "55", 2, 0, '5', true, "555", 3},
      {"###-####", true, "555-121", 7, 0, '2', true, "555-1212", 8},
      {"###-####", true, "555", 3, 0, 'x', true, "555", 3},       // an error: unchanged, the key consumed
      {"###-####", true, "555-1212", 0, 8, '7', true, "7", 1},    // the whole text selected
      {"###-####", true, "555-1212", 5, 3, '9', true, "555-19", 6},  // a tail selected
      {"&*?", false, "smit", 4, 0, 'h', true, "Smith", 5},
      {"###", false, "12", 1, 0, '3', false, "12", 1},            // in the middle: left to the edit
      {"###", false, "12", 2, 0, '\b', false, "12", 2},           // not a character
  };
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  for (const auto& c : cases) {
    edit->SetTextValue(c.text);
    // The text is set before the selection because the positions count within it, and the edit
    // still holds the previous row's result until then.
    edit->SetSelStart(c.sel_start);
    edit->SetSelLength(c.sel_length);
    char key = c.key;
    EXPECT_EQ(vcApplyPictureMask(edit, c.mask, c.auto_fill, key), c.acted) << c.mask << " " << c.text;
    EXPECT_EQ(key, c.acted ? 0 : c.key) << c.text;
    EXPECT_EQ(edit->Text(), c.after) << c.mask << " " << c.text;
    EXPECT_EQ(edit->SelStart(), c.caret) << c.mask << " " << c.text;
    EXPECT_EQ(edit->SelLength(), c.acted ? 0 : c.sel_length) << c.text;
  }
}

TEST(PictureKeystrokes, WholeTextCheck) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetTextValue("");
  // Empty text passes although the mask asks for three digits, while the partly filled "12" below
  // fails.
  EXPECT_TRUE(vcValidPictureValue(edit, "###"));
  edit->SetTextValue("12");
  EXPECT_FALSE(vcValidPictureValue(edit, "###"));
  // An empty mask accepts the "12" that was just refused.
  EXPECT_TRUE(vcValidPictureValue(edit, ""));
  edit->SetTextValue("123");
  EXPECT_TRUE(vcValidPictureValue(edit, "###"));
  EXPECT_FALSE(vcValidPictureValue(edit, "*"));
}

}  // namespace
