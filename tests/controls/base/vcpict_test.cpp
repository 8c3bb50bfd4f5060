/*
 * Runs the picture-mask validator over tables of masks and typed texts and pins down both what it
 * answers and how it rewrites the text. The table-driven tests share one path: a row builds a
 * validator, Picture edits a copy of the row's text in place, and the result code and edited text
 * are compared with the row. Two further tests build validators directly, one for the
 * constructor's flags and the whole-text checks, one for masks and texts of about 300 characters.
 * A row's expectation depends on both the text and the fill setting, so a new row has to state
 * both.
 */
#include "controls/base/vcpict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The auto_fill value goes to both the constructor and the Picture call. The after field is the
// text as Picture leaves it, which can differ from the input even when the result is prError.
struct PictureCase {
  const char* mask;
  std::string text;
  bool auto_fill;
  TvcPicResult result;
  std::string after;
};

// Indexes the array by the enum's value, so the array must keep the enum's numbering; a new result
// code without an entry here would read past the end. Comparing names lets a failure print
// "prError" rather than a number.
const char* Name(TvcPicResult r) {
  static const char* names[] = {"prComplete", "prIncomplete", "prEmpty", "prError",
                                "prSyntax", "prAmbiguous", "prIncompNoFill"};
  return names[r];
}

void RunCases(const std::vector<PictureCase>& cases) {
  for (const auto& c : cases) {
    TvcPictureValidator v(c.mask, c.auto_fill);
    // Picture takes the text by reference and rewrites it, so it gets a copy and the row stays
    // intact for the failure messages.
    std::string text = c.text;
    const TvcPicResult r = v.Picture(text, c.auto_fill);
    EXPECT_STREQ(Name(r), Name(c.result)) << "mask " << c.mask << " text '" << c.text << "'";
    EXPECT_EQ(text, c.after) << "mask " << c.mask << " text '" << c.text << "'";
  }
}

TEST(PictureMask, WorkedResults) {
  // Worked case: with fill on, "555" against ###-#### gains the literal that comes next and
  // becomes "555-", still prIncomplete because four digits are missing. A blank at the end of the
  // text turns into the literal due there, even with fill off: "12 " against ##:## becomes "12:".
  // In "1 " the blank falls on a digit place, and in "555 1212" it is followed by more text, so
  // both stay as typed and give prError.
  RunCases({
      {"###-####", "555-1212", false, prComplete, "555-1212"},
      {"###-####", "555 1212", false, prError, "555 1212"},
      {"###-####", "555", true, prIncomplete, "555-"},
      {"###-####", "555", false, prIncomplete, "555"},
      {"##:##", "12 ", false, prIncomplete, "12:"},
      {"##:##", "1 ", false, prError, "1 "},
      {"&*?", "smith", false, prComplete, "Smith"},
      {"!!!", "ab1", false, prComplete, "AB1"},
      {"~*~", "ABC", false, prComplete, "abc"},
      {"*3#", "12", false, prIncomplete, "12"},
      {"*3#", "1234", false, prError, "1234"},
      {"#[#]", "1", false, prComplete, "1"},
      {"#[#]", "123", false, prError, "123"},
      {"{Yes,No}", "y", false, prIncomplete, "Y"},
      {"{Yes,No}", "yes", false, prComplete, "Yes"},
      {"{Yes,No}", "n", true, prComplete, "No"},
      {"#;*#", "1", true, prIncomplete, "1*"},
      {"#,##", "12", false, prError, "12"},
      {"*", "x", false, prSyntax, "x"},
      {"(###) ###-####", "1", true, prError, "1"},
  });
}

TEST(PictureMask, EveryConstruct) {
  // The order of alternatives matters. {AB,ABC} on "ABC" settles for AB and has a C left over,
  // which is prError, while {ABC,AB} on "AB" goes on to its second choice and is prComplete. When
  // no choice completes but one was still matching, as {ABCD,AB} on "ABC", the answer is
  // prIncomplete.
  RunCases({
      // Digits, letters and any character.
      {"###", "12a", false, prError, "12a"},
      {"???", "ab\xe9", false, prComplete, "ab\xe9"},
      {"?", "\x80", false, prError, "\x80"},  // code 128 is not a letter
      {"?", "1", false, prError, "1"},
      {"@@", "1-", false, prComplete, "1-"},
      {"&&", "\xe9z", false, prComplete, "\xc9Z"},  // locale upper-casing of Windows-1252
      {"~~", "\xc9Z", false, prComplete, "\xe9z"},
      {"!", "\xe0", false, prComplete, "\xc0"},
      {"&", "1", false, prError, "1"},
      // Literals compare ignoring ASCII case and keep the mask's case.
      {"ID-#", "id-4", false, prComplete, "ID-4"},
      {"ID-#", "ix", false, prError, "Ix"},  // what matched before the error is rewritten
      // Escapes.
      {";##", "#5", false, prComplete, "#5"},
      {";##", "55", false, prError, "55"},
      {"#;,#", "1,2", false, prComplete, "1,2"},
      // Counted and open repetition.
      {"*2{#-}", "1-2-", false, prComplete, "1-2-"},
      {"*2{#-}", "1-2", false, prIncomplete, "1-2"},
      {"*2[#]", "1", false, prComplete, "1"},
      {"*#", "", false, prEmpty, ""},
      {"*#", "123456", false, prComplete, "123456"},
      {"*0#", "12", false, prComplete, "12"},
      {"*#x", "12X", false, prComplete, "12x"},
      {"*{&~}", "aBcD", false, prComplete, "AbCd"},
      // Optional groups, alternatives and nesting.
      {"#[-#]", "1-", false, prIncomplete, "1-"},
      {"#[-#]", "1-2", false, prComplete, "1-2"},
      {"{#,A#}", "a", false, prIncomplete, "A"},
      {"{#,A#}", "a1", false, prComplete, "A1"},
      {"{AB,ABC}", "ABC", false, prError, "ABC"},
      {"{ABC,AB}", "AB", false, prComplete, "AB"},
      {"{ABC,AB}X", "ABX", false, prComplete, "ABX"},
      {"{ABCD,AB}", "ABC", false, prIncomplete, "ABC"},
      {"{Jan,Feb,Mar}", "m", true, prComplete, "Mar"},
      {"{Jan,Feb,Mar}", "x", false, prError, "x"},
      {"#[{A,B}]", "1", false, prComplete, "1"},
      {"#{[A],B}", "1", false, prComplete, "1"},
      {"##[:##]", "12", true, prComplete, "12"},  // an optional group is not filled in
      {"*#[.##]", "3.5", false, prIncomplete, "3.5"},
      // Auto-fill appends escapes and plain literals, stopping at a special character.
      {"##/##/##", "12", true, prIncomplete, "12/"},
      {"#;;-#", "1", true, prIncomplete, "1;-"},
      {"##XY", "12", true, prComplete, "12XY"},
      // Malformed masks.
      {"", "1", false, prSyntax, "1"},
      {"#;", "1", false, prSyntax, "1"},
      {"[#", "1", false, prSyntax, "1"},
      {"{#]", "1", false, prSyntax, "1"},
      {"#*", "1", false, prSyntax, "1"},
      {"#;*", "1*", false, prComplete, "1*"},
      {";[#", "[1", false, prComplete, "[1"},
  });
}

TEST(PictureMask, ConstructorFlagsAndWholeTextChecks) {
  TvcPictureValidator bad("", false);
  EXPECT_TRUE(bad.isSyntaxError());
  EXPECT_EQ(bad.Status, 1);
  std::string anything = "zz";
  EXPECT_TRUE(bad.IsValidInput(anything, false));  // a malformed mask accepts any input
  EXPECT_FALSE(bad.IsValid("zz"));

  TvcPictureValidator fill("###-####", true);
  EXPECT_FALSE(fill.isSyntaxError());
  // Turning fill on adds 1 to Options: 5 here against 4 for the validator built without it.
  EXPECT_EQ(fill.Options, 5);
  EXPECT_EQ(TvcPictureValidator("#", false).Options, 4);
  // IsValid judges finished text: empty passes, but the partial "555" fails. IsValidInput judges
  // text still being typed, so there "555" passes.
  EXPECT_TRUE(fill.IsValid(""));
  EXPECT_TRUE(fill.IsValid("555-1212"));
  EXPECT_FALSE(fill.IsValid("555"));

  std::string typed = "555";
  EXPECT_TRUE(fill.IsValidInput(typed, false));
  // With false as second argument the validator's own fill setting applies and the hyphen is
  // appended to the caller's string; with true the text is left as typed.
  EXPECT_EQ(typed, "555-");
  typed = "555";
  EXPECT_TRUE(fill.IsValidInput(typed, true));
  EXPECT_EQ(typed, "555");
  typed = "55a";
  EXPECT_FALSE(fill.IsValidInput(typed, false));
}

TEST(PictureMask, LongMasksAndTextsDoNotWrapPositions) {
  // Positions past 255 would wrap in an 8-bit matcher and match the wrong piece.
  std::string text(300, 'x');
  TvcPictureValidator any("*@", false);
  EXPECT_EQ(any.Picture(text, false), prComplete);

  // The only letter sits at place 300, which an 8-bit position would see as 44, a digit place.
  // Filling 299 digits must therefore append the A, and a B in that place must be refused.
  std::string mask = std::string(299, '#') + "A";
  TvcPictureValidator long_mask(mask, true);
  std::string digits(299, '7');
  EXPECT_EQ(long_mask.Picture(digits, true), prComplete);
  EXPECT_EQ(digits.size(), 300u);
  EXPECT_EQ(digits.back(), 'A');
  std::string wrong = std::string(299, '7') + "B";
  EXPECT_EQ(long_mask.Picture(wrong, false), prError);

  // A repeat count is taken modulo 256: *257# means one digit.
  TvcPictureValidator wrapped("*257#", false);
  std::string one = "5";
  EXPECT_EQ(wrapped.Picture(one, false), prComplete);
}

}  // namespace
