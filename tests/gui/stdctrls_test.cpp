// Labels, push buttons, check boxes, radio buttons and group boxes on
// offscreen windows: what they paint, how clicks and keys reach them, and the
// event rules callers rely on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/stdctrls.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

// The caller owns the form through the returned pointer and has to keep it alive while using the
// raw control pointers that Add returns.
std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(300, 200); }

template <typename T>
T* Add(TWinControl& parent, Integer x, Integer y, Integer w, Integer h) {
  // A form without an owner becomes the owner itself, while a control inside a group box gets the
  // group box's owner. Controls at both depths thus belong to the form, and callers don't delete
  // them.
  auto* c = new T(parent.Owner() ? parent.Owner() : &parent);
  c->SetParent(&parent);
  c->SetBounds(x, y, w, h);
  return c;
}

// The bounding box of the pixels in a rectangle that are (or, with `other`,
// are not) of one colour; empty when none.
TRect ColourBox(const QImage& img, const TRect& area, TColor colour, bool other = false) {
  // Right and Bottom are exclusive: a single match at (5, 3) gives Rect(5, 3, 6, 4), with a width
  // of 1. With no match the rectangle stays at zero, so callers test Width() == 0.
  TRect box = Rect(0, 0, 0, 0);
  bool any = false;
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x)
      if ((guitest::PixelAt(img, x, y) == colour) != other) {
        // The first match seeds the box. Starting the minimum from the zero rectangle would pin
        // Left and Top to 0.
        if (!any) box = Rect(x, y, x + 1, y + 1);
        box.Left = std::min<Integer>(box.Left, x);
        box.Top = std::min<Integer>(box.Top, y);
        box.Right = std::max<Integer>(box.Right, x + 1);
        box.Bottom = std::max<Integer>(box.Bottom, y + 1);
        any = true;
      }
  return box;
}

TEST(GuiLabel, AutoSizeFitsTheTextAndARightAlignedLabelKeepsItsRightEdge) {
  auto form = MakeForm();
  auto* label = Add<TLabel>(*form, 10, 10, 100, 40);
  label->SetCaption("Guests");
  // A separate canvas with the label's own font supplies the expected sizes, so the test does not
  // depend on the font installed.
  TCanvas c;
  c.SetFont(*label->Font());
  EXPECT_EQ(label->Width(), c.TextWidth("Guests"));
  EXPECT_EQ(label->Height(), c.TextHeight("Guests"));
  auto* right = Add<TLabel>(*form, 10, 60, 100, 20);
  right->SetAlignment(taRightJustify);
  // Read back instead of computed as 10 + 100, because automatic sizing may already have changed
  // the width. What counts is that the edge stays put when the caption changes.
  Integer right_edge = right->Left() + right->Width();
  right->SetCaption("Total");
  EXPECT_EQ(right->Left() + right->Width(), right_edge);
  EXPECT_EQ(right->Width(), c.TextWidth("Total"));
  // The accelerator's "&" takes no room.
  right->SetCaption("&Total");
  EXPECT_EQ(right->Width(), c.TextWidth("Total"));
}

TEST(GuiLabel, AnOpaqueLabelFillsWithItsColourAndATransparentOneLeavesTheParent) {
  auto form = MakeForm();
  form->SetColor(clYellow);
  auto* opaque = Add<TLabel>(*form, 10, 10, 60, 20);
  // Automatic sizing goes off first, or the short caption would shrink the label and the probed
  // pixels would fall outside it. The bounds are then set again in case Add's size was already
  // adjusted.
  opaque->SetAutoSize(false);
  opaque->SetBounds(10, 10, 60, 20);
  opaque->SetColor(clAqua);
  opaque->SetCaption("A");
  auto* clear = Add<TLabel>(*form, 100, 10, 60, 20);
  clear->SetAutoSize(false);
  clear->SetBounds(100, 10, 60, 20);
  clear->SetColor(clAqua);
  clear->SetTransparent(true);
  clear->SetCaption("B");
  clear->Font()->SetColor(clRed);
  form->Show();
  QImage img = guitest::Grab(*form);
  // The label covers x 10 to 69 and y 10 to 29, so (65, 25) lies near its lower right corner,
  // clear of the letter at the left. The point (155, 25) is the same spot in the label that starts
  // at x 100.
  EXPECT_EQ(guitest::PixelAt(img, 65, 25), clAqua);
  EXPECT_EQ(guitest::PixelAt(img, 155, 25), clYellow);
  // Looks for pixels that are not yellow instead of exactly red ones, so blended glyph edges count
  // as text too.
  EXPECT_FALSE(ColourBox(img, Rect(100, 10, 160, 30), clYellow, true).Width() == 0) << "the text is drawn";
  // A label follows its parent's colour until given its own.
  auto* plain = Add<TLabel>(*form, 10, 50, 60, 20);
  // This label is created after the form was coloured and gets no colour of its own, so it reports
  // the form's.
  EXPECT_EQ(plain->Color(), clYellow);
}

TEST(GuiLabel, AWrappingLabelGrowsDownAndStaticTextSizesWithItsBorder) {
  auto form = MakeForm();
  auto* label = Add<TLabel>(*form, 10, 10, 60, 17);
  label->SetWordWrap(true);
  label->SetCaption("one two three four five six");
  TCanvas c;
  c.SetFont(*label->Font());
  EXPECT_EQ(label->Width(), 60);
  // The width stays at 60 and the text goes onto further lines. The exact number depends on the
  // font, hence a lower bound of three lines.
  EXPECT_GE(label->Height(), 3 * c.TextHeight("0"));
  auto* text = Add<TStaticText>(*form, 10, 100, 10, 10);
  text->SetBorderStyle(sbsSunken);
  text->SetCaption("Total");
  // The extra 4 is 2 pixels of border on each of two opposite sides.
  EXPECT_EQ(text->Width(), c.TextWidth("Total") + 4);
  EXPECT_EQ(text->Height(), c.TextHeight("Total") + 4);
  form->Show();
  QImage img = guitest::Grab(*text);
  EXPECT_EQ(guitest::PixelAt(img, 0, 0), ColorToRGB(clBtnShadow)) << "the sunken border";
}

TEST(GuiButton, AClickSetsTheModalResultAndClosesTheModalForm) {
  TScriptedDialogs script;
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* ok = Add<TButton>(form, 10, 10, 75, 25);
  ok->SetCaption("OK");
  ok->SetModalResult(mrOk);
  Log log;
  ok->OnClick = [&](TObject*) { log.push_back("click"); };
  // The callback runs while ShowModal is in progress, so the click reaches a form that is really
  // modal. The button's ModalResult then ends the loop and becomes the return value.
  script.OnModal([&](TCustomForm&) { guitest::Click(ok->Widget(), QPoint(10, 10)); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(log, (Log{"click"}));
  EXPECT_TRUE(script.Failures().empty());
}

// Each case builds a fresh form with three buttons of different modal results, so the value
// ShowModal returns tells which button was clicked.
TEST(GuiButton, EnterClicksTheDefaultButtonAndEscapeTheCancelButton) {
  struct Case {
    const char* name;
    Word key;
    bool focus_other_button;
    TModalResult expected;
  } cases[] = {
      {"Enter in an edit", VK_RETURN, false, mrOk},
      {"Escape in an edit", VK_ESCAPE, false, mrCancel},
      {"Enter on another focused button clicks that one", VK_RETURN, true, mrIgnore},
  };
  for (const Case& c : cases) {
    TScriptedDialogs script;
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* edit = Add<TEdit>(form, 10, 10, 100, 21);
    auto* ok = Add<TButton>(form, 10, 50, 75, 25);
    // Default and Cancel let a button answer Enter or Escape while the focus is elsewhere. A
    // focused button takes Enter itself, so the third case gives mrIgnore and not mrOk.
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    auto* cancel = Add<TButton>(form, 100, 50, 75, 25);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    auto* other = Add<TButton>(form, 190, 50, 75, 25);
    other->SetModalResult(mrIgnore);
    script.OnModal([&](TCustomForm&) {
      // The two branches have different pointer types, so one is cast to the common base for the
      // conditional to compile.
      TWinControl* target = c.focus_other_button ? static_cast<TWinControl*>(other) : edit;
      target->SetFocus();
      target->SimulateKey(c.key);
    });
    EXPECT_EQ(form.ShowModal(), c.expected) << c.name;
  }
}

TEST(GuiButton, SpaceAndMouseClickOnlyWhenReleasedOverTheButton) {
  auto form = MakeForm();
  auto* b = Add<TButton>(*form, 10, 10, 75, 25);
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  b->SetFocus();
  b->SimulateKey(VK_SPACE);
  EXPECT_EQ(clicks, 1);
  guitest::Mouse(b->Widget(), QEvent::MouseButtonPress, QPoint(5, 5));
  EXPECT_TRUE(b->Pressed());
  // x = 200 is beyond the button's width of 75. The release ends the pressed state without a
  // click; the final argument says that no mouse button is held any more.
  guitest::Mouse(b->Widget(), QEvent::MouseButtonRelease, QPoint(200, 5), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 1) << "released outside: no click";
  EXPECT_FALSE(b->Pressed());
  guitest::Click(b->Widget(), QPoint(5, 5));
  EXPECT_EQ(clicks, 2);
  b->SetEnabled(false);
  // The count stays at 2 because a disabled button ignores the click.
  guitest::Click(b->Widget(), QPoint(5, 5));
  EXPECT_EQ(clicks, 2);
}

TEST(GuiButton, AcceleratorsClickButtonsAndLabelsFocusTheirControl) {
  auto form = MakeForm();
  auto* print = Add<TButton>(*form, 10, 10, 75, 25);
  print->SetCaption("&Print");
  auto* fill = Add<TButton>(*form, 100, 10, 75, 25);
  // The doubled && stands for a literal ampersand, so the accelerator is the C of Chips and F does
  // nothing.
  fill->SetCaption("Fish && &Chips");
  auto* label = Add<TLabel>(*form, 10, 50, 60, 17);
  label->SetCaption("&Name:");
  auto* edit = Add<TEdit>(*form, 80, 50, 100, 21);
  label->SetFocusControl(edit);
  auto* box = Add<TCheckBox>(*form, 10, 80, 100, 17);
  box->SetCaption("&Vegetarian");
  Log log;
  print->OnClick = [&](TObject*) { log.push_back("print"); };
  fill->OnClick = [&](TObject*) { log.push_back("chips"); };
  form->Show();
  // A result other than 0 means that a control took the letter. The cast to unsigned char keeps
  // codes above 127 from turning negative. Case does not matter: 'p' finds "&Print" and 'n' finds
  // "&Name:".
  auto dialog_char = [&](char ch) { return form->Perform(CM_DIALOGCHAR, static_cast<unsigned char>(ch), 0); };
  EXPECT_NE(dialog_char('p'), 0);
  EXPECT_NE(dialog_char('C'), 0);
  EXPECT_EQ(dialog_char('F'), 0) << "a doubled && is no accelerator";
  EXPECT_EQ(log, (Log{"print", "chips"}));
  EXPECT_NE(dialog_char('n'), 0);
  EXPECT_TRUE(edit->Focused());
  // Unlike the label, which passes the focus on, the check box takes the focus itself and toggles.
  EXPECT_NE(dialog_char('v'), 0);
  EXPECT_TRUE(box->Checked());
  EXPECT_TRUE(box->Focused());
  // A freed focus control is forgotten.
  delete edit;
  EXPECT_EQ(label->FocusControl(), nullptr);
  // The caption still carries the N, but with nothing to focus the label leaves the letter
  // unanswered.
  EXPECT_EQ(dialog_char('n'), 0);
}

TEST(GuiButton, AltLettersAndLettersOnControlsThatTakeNoCharactersReachTheAccelerators) {
  auto form = MakeForm();
  auto* add = Add<TButton>(*form, 10, 10, 75, 25);
  add->SetCaption("&Add");
  auto* hidden = Add<TButton>(*form, 100, 10, 75, 25);
  hidden->SetCaption("&Zap");
  hidden->SetVisible(false);
  auto* label = Add<TLabel>(*form, 10, 50, 60, 17);
  label->SetCaption("&Name:");
  auto* name = Add<TEdit>(*form, 80, 50, 100, 21);
  label->SetFocusControl(name);
  auto* notes = Add<TEdit>(*form, 80, 80, 100, 21);
  auto* box = Add<TCheckBox>(*form, 10, 110, 100, 17);
  box->SetCaption("Vegetarian");
  Log log;
  add->OnClick = [&](TObject*) { log.push_back("add"); };
  hidden->OnClick = [&](TObject*) { log.push_back("zap"); };
  // The KeyPress handlers show whether a letter also arrived as a character, so the log separates
  // an accelerator from ordinary typing.
  notes->OnKeyPress = [&](TObject*, char& key) { log.push_back(std::string("notes ") + key); };
  box->OnKeyPress = [&](TObject*, char& key) { log.push_back(std::string("box ") + key); };
  form->Show();
  notes->SetFocus();
  // Text is left empty for the Alt combinations and given for plain letters, since that is what an
  // edit inserts.
  auto type = [](TWinControl* c, int key, Qt::KeyboardModifiers mods, const QString& text = QString()) {
    guitest::TypeKey(c->Widget(), key, mods, text);
  };
  // Alt+A clicks the button where it is: the focus stays in the edit.
  type(notes, Qt::Key_A, Qt::AltModifier);
  // A single entry: the button was clicked and the edit's KeyPress did not see the letter as well.
  EXPECT_EQ(log, (Log{"add"}));
  EXPECT_TRUE(notes->Focused());
  EXPECT_EQ(notes->Text(), "");
  // Alt+Shift+N: the label hands the focus to its edit.
  type(notes, Qt::Key_N, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_TRUE(name->Focused());
  // An edit takes plain letters itself; a hidden button's accelerator is dead.
  log.clear();
  type(name, Qt::Key_A, Qt::NoModifier, "a");
  type(name, Qt::Key_Z, Qt::AltModifier);
  // The "a" went into the text although "&Add" carries the same letter, and Alt+Z left no "zap"
  // because that button is invisible.
  EXPECT_EQ(name->Text(), "a");
  EXPECT_TRUE(log.empty());
  // A check box takes no characters: a letter there is an accelerator first,
  // and only a letter that none answers reaches its KeyPress.
  box->SetFocus();
  type(box, Qt::Key_A, Qt::NoModifier, "a");
  type(box, Qt::Key_Q, Qt::NoModifier, "q");
  // The "a" became a click on Add with no "box a" beside it, while "q" matched no caption and went
  // on to KeyPress.
  EXPECT_EQ(log, (Log{"add", "box q"}));
  EXPECT_TRUE(box->Focused());
  // Alt with a key no caption carries does nothing.
  log.clear();
  type(box, Qt::Key_Q, Qt::AltModifier);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(box->Focused());
}

TEST(GuiButton, PaintsARaisedFaceAndSunkenWhenPressed) {
  auto form = MakeForm();
  auto* b = Add<TButton>(*form, 10, 10, 75, 25);
  form->Show();
  // The dark outer frame at (0, 0) belongs to the focused look, so the button needs the focus
  // before it is grabbed.
  b->SetFocus();
  QImage up = guitest::Grab(*b);
  // The focused button's dark frame, then the raised edge.
  EXPECT_EQ(guitest::PixelAt(up, 0, 0), ColorToRGB(clWindowFrame));
  EXPECT_EQ(guitest::PixelAt(up, 2, 2), ColorToRGB(clBtnHighlight));
  // The mirror image of (2, 2) in a 75 by 25 button: 75 - 1 - 2 = 72 and 25 - 1 - 2 = 22. A light
  // upper left and a dark lower right make the raised look.
  EXPECT_EQ(guitest::PixelAt(up, 72, 22), ColorToRGB(clBtnShadow));
  // The middle of the button shows the plain face because no caption was set.
  EXPECT_EQ(guitest::PixelAt(up, 37, 12), ColorToRGB(clBtnFace));
  guitest::Mouse(b->Widget(), QEvent::MouseButtonPress, QPoint(5, 5));
  QImage down = guitest::Grab(*b);
  EXPECT_NE(guitest::PixelAt(down, 2, 2), ColorToRGB(clBtnHighlight));
  // Ends the press begun above, so the button is not left held down when the form goes away.
  guitest::Mouse(b->Widget(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
}

TEST(GuiCheckBox, SettingCheckedFiresOnClickAndTheUserTogglesThroughGrayed) {
  auto form = MakeForm();
  auto* box = Add<TCheckBox>(*form, 10, 10, 120, 17);
  Log log;
  // Both handlers log the state they see when called: 0 is unchecked, 1 checked and 2 grayed.
  box->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(box->State())); };
  box->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) {
    log.push_back("down " + std::to_string(box->State()));
  };
  box->SetChecked(true);
  box->SetChecked(true);  // no change, no click
  EXPECT_EQ(log, (Log{"click 1"}));
  log.clear();
  form->Show();
  // Adds the grayed state to the user's cycle, which then runs 1, 0, 2 and back to 1.
  box->SetAllowGrayed(true);
  guitest::Click(box->Widget(), QPoint(5, 8));   // checked -> unchecked
  guitest::Click(box->Widget(), QPoint(5, 8));   // -> grayed
  guitest::Click(box->Widget(), QPoint(5, 8));   // -> checked
  // Each pair shows the order callers rely on: OnMouseDown still sees the old state, and OnClick
  // runs after the change.
  EXPECT_EQ(log, (Log{"down 1", "click 0", "down 0", "click 2", "down 2", "click 1"}));
  EXPECT_TRUE(box->Focused());
  log.clear();
  box->SimulateKey(VK_SPACE);
  // Space toggles from checked to unchecked like a click, but without a mouse event in the log.
  EXPECT_EQ(log, (Log{"click 0"}));
}

TEST(GuiCheckBox, PaintsTheMarkAtTheLeftWithTheCaptionRightOfIt) {
  auto form = MakeForm();
  form->SetColor(clWhite);
  auto* box = Add<TCheckBox>(*form, 10, 10, 120, 17);
  box->SetCaption("Vegetarian");
  // A red caption on a white form cannot be confused with the mark, which is sought in the window
  // text colour.
  box->Font()->SetColor(clRed);
  form->Show();
  QImage unchecked = guitest::Grab(*box);
  box->SetChecked(true);
  QImage checked = guitest::Grab(*box);
  TRect mark = ColourBox(checked, Rect(0, 0, 13, 17), ColorToRGB(clWindowText));
  EXPECT_FALSE(mark.Width() == 0) << "a check mark inside the box";
  // The area searched here is x 2 to 10 and y 4 to 12, inside the box's edges, so a dark border
  // line is not taken for a mark.
  EXPECT_TRUE(ColourBox(unchecked, Rect(2, 4, 11, 13), ColorToRGB(clWindowText)).Width() == 0);
  // The search starts at x = 14, past the box, and accepts whatever is not white, so it finds the
  // caption and a focus frame alike.
  TRect text = ColourBox(checked, Rect(14, 0, 120, 17), clWhite, true);
  EXPECT_GE(text.Left, 16);  // the caption (and its focus frame) right of the box
  EXPECT_GT(text.Width(), 30);
}

TEST(GuiRadioButton, CheckingOneUnchecksItsSiblingsAndFiresOnlyWhenItBecomesChecked) {
  auto form = MakeForm();
  auto* a = Add<TRadioButton>(*form, 10, 10, 100, 17);
  auto* b = Add<TRadioButton>(*form, 10, 30, 100, 17);
  auto* panel = Add<TGroupBox>(*form, 150, 10, 120, 80);
  // This button sits in the group box, so its parent differs from that of the other two, and the
  // parent is what decides the group.
  auto* c = Add<TRadioButton>(*panel, 10, 20, 100, 17);
  a->SetName("a");
  b->SetName("b");
  c->SetName("c");
  Log log;
  // r is captured by value because it changes with each round of the loop; a reference would
  // dangle by the time a handler runs.
  for (TRadioButton* r : {a, b, c}) r->OnClick = [&log, r](TObject*) { log.push_back(r->Name()); };
  c->SetChecked(true);
  a->SetChecked(true);
  EXPECT_TRUE(a->Checked());
  EXPECT_TRUE(c->Checked()) << "another parent is another group";
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  // Unchecking by code is allowed, leaves the group with none checked and fires nothing.
  b->SetChecked(false);
  // Three entries for four changes by code: neither a, when b replaced it, nor b, when it was
  // cleared, logged being unchecked.
  EXPECT_EQ(log, (Log{"c", "a", "b"}));
  form->Show();
  guitest::Click(a->Widget(), QPoint(5, 8));
  EXPECT_TRUE(a->Checked());
  guitest::Click(a->Widget(), QPoint(5, 8));  // clicking a checked button changes nothing
  EXPECT_EQ(log, (Log{"c", "a", "b", "a"}));
}

TEST(GuiGroupBox, AlignedChildrenStayInsideTheFrameBelowTheCaption) {
  auto form = MakeForm();
  auto* box = Add<TGroupBox>(*form, 10, 10, 200, 100);
  box->SetCaption("Meal");
  auto* inner = Add<TCustomControl>(*box, 0, 0, 10, 10);
  // Alignment replaces the 10 by 10 size given to Add with all the room the group box leaves its
  // children.
  inner->SetAlign(alClient);
  TCanvas c;
  c.SetFont(*box->Font());
  Integer h = c.TextHeight("0");
  // In the box's own coordinates, 2 pixels are kept at the left, right and bottom, so 200 - 2 =
  // 198 and 100 - 2 = 98. The top also leaves one text line for the caption: a line height of 13
  // would give Rect(2, 15, 198, 98).
  EXPECT_EQ(inner->BoundsRect(), Rect(2, h + 2, 198, 98));
}

}  // namespace
