// Panels, bevels, images, shapes, radio groups, scroll boxes, progress and
// status bars, headers, notebooks and tab sets on offscreen windows.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <memory>
#include <string>
#include <vector>

#include "gui/extctrls.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

// Several expected bounds rest on this 300 by 200 size: a panel aligned to the top becomes 300
// wide, and a status bar aligned to the bottom ends at y 200.
std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(300, 200); }

using guitest::Add;

TEST(GuiPanel, BevelsAreDrawnAndAlignedChildrenStayInsideThem) {
  auto form = MakeForm();
  auto* panel = Add<TPanel>(*form, 10, 10, 100, 60);
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelInner(bvLowered);
  panel->SetBevelWidth(2);
  panel->SetBorderWidth(3);
  auto* child = Add<TCustomControl>(*panel, 0, 0, 5, 5);
  child->SetAlign(alClient);
  // The inset is the sum of both bevels and the border: 2 + 2 + 3 = 7 on each side, so the client
  // area ends at 100 - 7 = 93 and 60 - 7 = 53.
  EXPECT_EQ(child->BoundsRect(), Rect(7, 7, 93, 53));
  panel->SetCaption("Tables");
  form->Show();
  child->Hide();
  QImage img = guitest::Grab(*panel);
  // Sample points follow from the inset. Along row 30, pixels 0-1 are the outer bevel, 2-4 the
  // border and 5-6 the inner bevel; from the right edge the same bands are 98-99, 95-97 and 93-94.
  // A lowered bevel swaps the light and dark sides of a raised one.
  struct Case {
    int x, y;
    TColor colour;
    const char* where;
  } cases[] = {
      {0, 0, ColorToRGB(clBtnHighlight), "outer raised bevel, top-left"},
      {1, 1, ColorToRGB(clBtnHighlight), "second pixel of the outer bevel"},
      {99, 59, ColorToRGB(clBtnShadow), "outer raised bevel, bottom-right"},
      {3, 30, ColorToRGB(clBtnFace), "the border between the bevels"},
      {5, 30, ColorToRGB(clBtnShadow), "inner lowered bevel, left"},
      {94, 30, ColorToRGB(clBtnHighlight), "inner lowered bevel, right"},
  };
  for (const Case& c : cases) EXPECT_EQ(guitest::PixelAt(img, c.x, c.y), c.colour) << c.where;
  // A panel aligned to the top of its form takes the form's width.
  auto* top = Add<TPanel>(*form, 0, 0, 10, 30);
  top->SetAlign(alTop);
  // Top alignment replaces the width of 10 with the form's 300 but keeps the panel's own height of
  // 30.
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 30));
}

TEST(GuiBevel, ShapesDrawTheirLinesLoweredOrRaised) {
  auto form = MakeForm();
  form->SetColor(clWhite);
  // No style is set here, so this bevel also checks the default, lowered look: the dark line at y
  // 10 comes first and the light one at y 11 follows. Row 12 is already the form's white, as only
  // the top line is drawn.
  auto* line = Add<TBevel>(*form, 10, 10, 50, 10);
  line->SetShape(bsTopLine);
  auto* box = Add<TBevel>(*form, 10, 30, 50, 20);
  box->SetStyle(bsRaised);
  form->Show();
  QImage img = guitest::Grab(*form);
  EXPECT_EQ(guitest::PixelAt(img, 30, 10), ColorToRGB(clBtnShadow));
  EXPECT_EQ(guitest::PixelAt(img, 30, 11), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(guitest::PixelAt(img, 30, 12), clWhite);
  // The raised box reverses the order, light on the left and dark on the right. It starts at x 10
  // and is 50 wide, so its last column is 10 + 50 - 1 = 59.
  EXPECT_EQ(guitest::PixelAt(img, 10, 40), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(guitest::PixelAt(img, 59, 40), ColorToRGB(clBtnShadow));
}

TEST(GuiImage, ShowsThePictureAtItsSizeCentredStretchedOrSeeThrough) {
  auto form = MakeForm();
  form->SetColor(clWhite);
  // Pixels are read in form coordinates, so the image's origin of 10 is added to each picture
  // position. The red square at 3 to 6 in the picture appears at 13 to 16 on the form, and the
  // picture ends at 19.
  auto* image = Add<TImage>(*form, 10, 10, 40, 40);
  TBitmap pic(10, 10);
  pic.Canvas()->Brush()->SetColor(clGreen);
  pic.Canvas()->FillRect(Rect(0, 0, 10, 10));
  pic.Canvas()->Brush()->SetColor(clRed);
  pic.Canvas()->FillRect(Rect(3, 3, 7, 7));
  image->Picture()->SetGraphic(&pic);
  form->Show();
  QImage img = guitest::Grab(*form);
  EXPECT_EQ(guitest::PixelAt(img, 10, 10), clGreen);
  EXPECT_EQ(guitest::PixelAt(img, 14, 14), clRed);
  EXPECT_EQ(guitest::PixelAt(img, 25, 25), clWhite);
  image->SetCenter(true);
  // A grab is a snapshot, so each property change needs a new one before its pixels are checked.
  img = guitest::Grab(*form);
  EXPECT_EQ(guitest::PixelAt(img, 10, 10), clWhite);
  // Centring shifts the picture by (40 - 10) / 2 = 15. It now covers 25 to 34 on the form, with
  // red at 28 to 31, which is why 10 + 19 = 29 is red.
  EXPECT_EQ(guitest::PixelAt(img, 10 + 15, 10 + 15), clGreen);
  EXPECT_EQ(guitest::PixelAt(img, 10 + 19, 10 + 19), clRed);
  // Stretching takes precedence over the centring that is still on. Each picture pixel grows
  // fourfold, so green reaches both corners, 10 and 49, and red covers 22 to 37.
  image->SetStretch(true);
  img = guitest::Grab(*form);
  EXPECT_EQ(guitest::PixelAt(img, 10, 10), clGreen);
  EXPECT_EQ(guitest::PixelAt(img, 30, 30), clRed);
  EXPECT_EQ(guitest::PixelAt(img, 49, 49), clGreen);
  image->SetTransparent(true);  // green (the bottom-left colour) goes
  img = guitest::Grab(*form);
  EXPECT_EQ(guitest::PixelAt(img, 10, 10), clWhite);
  EXPECT_EQ(guitest::PixelAt(img, 30, 30), clRed);
  // Auto-sizing drops the 40 by 40 bounds for the picture's own 10 by 10, even with stretching
  // still on.
  image->SetAutoSize(true);
  EXPECT_EQ(image->Width(), 10);
  EXPECT_EQ(image->Height(), 10);
}

TEST(GuiShape, FillsWithItsBrushAndFramesWithItsPen) {
  auto form = MakeForm();
  form->SetColor(clWhite);
  auto* shape = Add<TShape>(*form, 10, 10, 40, 20);
  shape->Brush()->SetColor(clYellow);
  shape->Pen()->SetColor(clBlue);
  auto* circle = Add<TShape>(*form, 100, 10, 40, 20);
  circle->SetShape(stCircle);
  circle->Brush()->SetColor(clRed);
  form->Show();
  QImage img = guitest::Grab(*form);
  EXPECT_EQ(guitest::PixelAt(img, 10, 10), clBlue);
  // The frame lies inside the bounds: the last pixel is 10 + 40 - 1 = 49 across and 10 + 20 - 1 =
  // 29 down.
  EXPECT_EQ(guitest::PixelAt(img, 49, 29), clBlue);
  EXPECT_EQ(guitest::PixelAt(img, 30, 20), clYellow);
  // A circle is as wide as the shape is high, centred.
  EXPECT_EQ(guitest::PixelAt(img, 120, 20), clRed);
  // The circle's diameter is 20, so it spans about 110 to 130 inside a control that starts at 100.
  // At x 105 the form shows through.
  EXPECT_EQ(guitest::PixelAt(img, 105, 20), clWhite);
}

TEST(GuiRadioGroup, ItemIndexChecksItsButtonAndTheUsersChoiceSetsIt) {
  auto form = MakeForm();
  auto* group = Add<TRadioGroup>(*form, 10, 10, 200, 100);
  group->SetCaption("Seating");
  Log log;
  // The handler reads the index when it is called, so the log also proves that the new choice is
  // stored before OnClick fires.
  group->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(group->ItemIndex())); };
  group->Items()->Add("Round");
  group->Items()->Add("Long");
  group->Items()->Add("Square");
  EXPECT_EQ(group->ItemIndex(), -1);
  group->SetItemIndex(1);
  EXPECT_TRUE(group->Buttons(1)->Checked());
  // Code choosing an item fires OnClick as well. This single entry also shows that adding the
  // three items fired nothing.
  EXPECT_EQ(log, (Log{"click 1"}));
  group->SetItemIndex(7);  // clamped to the last item
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_FALSE(group->Buttons(1)->Checked());
  // Clearing here leaves only what the mouse click below adds.
  log.clear();
  form->Show();
  TRadioButton* first = group->Buttons(0);
  guitest::Click(first->Widget(), QPoint(5, first->Height() / 2));
  EXPECT_EQ(group->ItemIndex(), 0);
  EXPECT_EQ(log, (Log{"click 0"}));
  // Buttons share the room in columns.
  group->SetColumns(2);
  EXPECT_EQ(group->Buttons(0)->Left(), 8);
  // Three items in two columns need two rows and fill downwards, so buttons 0 and 1 share the
  // first column and button 2 heads the second, at 8 + 95 = 103.
  EXPECT_EQ(group->Buttons(2)->Left(), 8 + (200 - 10) / 2);
  EXPECT_EQ(group->Buttons(2)->Top(), group->Buttons(0)->Top());
  group->Items()->Delete(2);
  // Deleting an item behind the chosen one leaves the choice alone.
  EXPECT_EQ(group->ItemIndex(), 0);
  // An index of -1 means no choice, and setting it unchecks the button that was on.
  group->SetItemIndex(-1);
  EXPECT_FALSE(group->Buttons(0)->Checked());
}

TEST(GuiScrollBox, ScrollingMovesTheChildrenWithinTheirRange) {
  auto form = MakeForm();
  auto* box = Add<TScrollBox>(*form, 0, 0, 104, 104);  // 100 x 100 inside the frame
  auto* far = Add<TCustomControl>(*box, 10, 250, 50, 30);
  box->VertScrollBar()->SetMargin(20);
  form->Show();
  // The range is the lowest child edge plus the margin: 250 + 30 + 20 = 300. Across, the child
  // ends at 60, which fits in 100, so no horizontal bar is needed.
  EXPECT_EQ(box->VertScrollBar()->Range(), 300);
  EXPECT_TRUE(box->VertScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
  box->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  // One line step is 8 pixels, and the child moves up by the same amount: 250 - 8 = 242.
  EXPECT_EQ(box->VertScrollBar()->Position(), 8);
  EXPECT_EQ(far->Top(), 242);
  box->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  // The furthest position is the range less the visible height, 300 - 100 = 200, which puts the
  // child at 250 - 200 = 50.
  EXPECT_EQ(box->VertScrollBar()->Position(), 200);
  EXPECT_EQ(far->Top(), 50);
  box->VertScrollBar()->SetPosition(-5);
  // A negative position is held at 0, which returns the child to where it was placed.
  EXPECT_EQ(far->Top(), 250);
  box->ScrollInView(far);
  // The box scrolls just far enough for the child's bottom edge to meet the bottom of the view;
  // the margin is not added.
  EXPECT_EQ(far->Top() + far->Height(), 100);
  // An explicit range stops following the children.
  box->VertScrollBar()->SetRange(50);
  EXPECT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
  // A range of 50 fits in the 100 visible pixels, so the bar goes and the scroll position falls
  // back to 0.
  EXPECT_EQ(far->Top(), 250);
}

TEST(GuiScrollBox, RangeFollowsChildrenPlacedMovedAndRemoved) {
  auto form = MakeForm();
  auto* box = Add<TScrollBox>(*form, 0, 0, 104, 104);
  // The form is shown before the child exists, so the range has to follow changes in a live window
  // and not just be worked out once at showing.
  form->Show();
  auto* child = Add<TCustomControl>(*box, 10, 20, 150, 30);
  EXPECT_EQ(box->HorzScrollBar()->Range(), 160);
  EXPECT_TRUE(box->HorzScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
  EXPECT_TRUE(box->ScrollBarVisible(SB_HORZ));  // the window shows it
  child->SetBounds(10, 200, 50, 30);  // moved below the view, narrower
  // The new bottom edge gives 200 + 30 = 230, while the right edge of 10 + 50 = 60 fits again and
  // the horizontal bar goes.
  EXPECT_EQ(box->VertScrollBar()->Range(), 230);
  EXPECT_TRUE(box->VertScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
  child->SetVisible(false);
  // A hidden child takes no part in the range.
  EXPECT_EQ(box->VertScrollBar()->Range(), 0);
  child->SetVisible(true);
  box->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  // The client height is read from the box because it depends on the frame and bars. At the bottom
  // the position is the range less that height, and the child's top is its placed 200 less the
  // position.
  EXPECT_EQ(child->Top(), 200 - (230 - box->ClientHeight()));
  EXPECT_EQ(box->VertScrollBar()->Range(), 230);  // scrolling keeps the range
  delete child;
  EXPECT_EQ(box->VertScrollBar()->Range(), 0);
  // With no child left there is nothing to scroll, so the position must drop back from the bottom
  // along with the range.
  EXPECT_EQ(box->VertScrollBar()->Position(), 0);
}

TEST(GuiProgressBar, PositionStaysInRangeAndFillsItsShare) {
  auto form = MakeForm();
  auto* bar = Add<TProgressBar>(*form, 10, 10, 102, 12);
  bar->SetMax(200);
  bar->SetPosition(100);
  bar->StepBy(500);
  // Stepping is clamped too: 100 + 500 stops at the maximum of 200.
  EXPECT_EQ(bar->Position(), 200);
  bar->SetPosition(-3);
  EXPECT_EQ(bar->Position(), 0);
  bar->SetStep(50);
  bar->StepIt();
  EXPECT_EQ(bar->Position(), 50);
  form->Show();
  QImage img = guitest::Grab(*bar);
  // Position 50 of 200 fills a quarter of the bar, about 25 pixels, so x 20 is filled and x 80 is
  // not.
  EXPECT_EQ(guitest::PixelAt(img, 20, 6), ColorToRGB(clHighlight));
  EXPECT_EQ(guitest::PixelAt(img, 80, 6), ColorToRGB(clBtnFace));
}

TEST(GuiStatusBar, PanelsLieSideBySideAndTheLastTakesTheRest) {
  auto form = MakeForm();
  auto* bar = new TStatusBar(form.get());
  bar->SetParent(form.get());
  for (int i = 0; i < 4; ++i) bar->Panels()->Add()->SetWidth(60);
  bar->Panels()->Items(0)->SetBevel(pbNone);
  bar->Panels()->Items(1)->SetText("CAPS");
  EXPECT_EQ(bar->Align(), alBottom);
  EXPECT_EQ(bar->BoundsRect(), Rect(0, 181, 300, 200));
  // Panels are 2 pixels apart, so each starts 62 after the one before: panel 1 at 62 and panel 3
  // at 186. The last ignores its width of 60 and runs to the bar's end at 300.
  EXPECT_EQ(bar->PanelRect(1), Rect(62, 2, 122, 19));
  EXPECT_EQ(bar->PanelRect(3), Rect(186, 2, 300, 19));
  EXPECT_THROW(bar->Panels()->Items(4), EListError);
  form->Show();
  QImage img = guitest::Grab(*bar);
  EXPECT_EQ(guitest::PixelAt(img, 62, 2), ColorToRGB(clBtnShadow)) << "a lowered panel";
  EXPECT_EQ(guitest::PixelAt(img, 0, 2), ColorToRGB(clBtnFace)) << "a panel without bevel";
}

TEST(GuiStatusBar, TheSizeGripShowsRidgesInTheCornerOnlyWhenAsked) {
  auto form = MakeForm();
  auto* bar = new TStatusBar(form.get());
  bar->SetParent(form.get());
  bar->SetSimplePanel(true);
  form->Show();
  // Pixels up the diagonal from the bottom-right corner: dx + dy is the
  // distance from the corner; each ridge is a light line above two dark ones.
  struct Case {
    // The pattern repeats every four steps from the corner: face at 0, shadow at 1 and 2,
    // highlight at 3. For example, dx 5 and dy 2 give 7, which is light again like 3, and 4 + 4 =
    // 8 is face.
    int dx, dy;
    TColor color;
  } cases[] = {{0, 0, clBtnFace},      {1, 0, clBtnShadow},  {0, 2, clBtnShadow}, {2, 1, clBtnHighlight},
               {2, 2, clBtnFace},      {3, 2, clBtnShadow},  {5, 2, clBtnHighlight}, {4, 4, clBtnFace},
               {9, 1, clBtnShadow},    {5, 6, clBtnHighlight}};
  QImage img = guitest::Grab(*bar);
  for (const Case& c : cases)
    EXPECT_EQ(guitest::PixelAt(img, img.width() - 1 - c.dx, img.height() - 1 - c.dy), ColorToRGB(c.color))
        << c.dx << "," << c.dy;
  bar->SetSizeGrip(false);
  img = guitest::Grab(*bar);
  // These are the highlight points (2,1) and (5,6) from the table, counted from the width and
  // height: 1 + 2 = 3 and 1 + 5 = 6 from the right.
  EXPECT_NE(guitest::PixelAt(img, img.width() - 3, img.height() - 2), ColorToRGB(clBtnHighlight));
  EXPECT_NE(guitest::PixelAt(img, img.width() - 6, img.height() - 7), ColorToRGB(clBtnHighlight));
}

TEST(GuiHeader, SectionsTakeTheirWidthsAndTheLastFillsTheRest) {
  auto form = MakeForm();
  auto* header = Add<THeader>(*form, 0, 0, 200, 20);
  header->Sections()->Add("Table Name");
  header->Sections()->Add("Record");
  // The text is measured with the header's own font, so the expected width holds whichever font
  // the platform supplies.
  TCanvas c;
  c.SetFont(*header->Font());
  EXPECT_EQ(header->SectionWidth(0), c.TextWidth("Table Name") + 8) << "a section fits its text until given a width";
  header->SetSectionWidth(0, 120);
  EXPECT_EQ(header->SectionWidth(0), 120);
  // Asking for a section that does not exist gives 0 and does not throw.
  EXPECT_EQ(header->SectionWidth(5), 0);
  form->Show();
  QImage img = guitest::Grab(*header);
  EXPECT_EQ(guitest::PixelAt(img, 120, 5), ColorToRGB(cl3DLight)) << "the second section's raised edge";
  EXPECT_EQ(guitest::PixelAt(img, 199, 5), ColorToRGB(cl3DDkShadow)) << "the last section runs to the end";
}

}  // namespace

namespace {

// A criteria box: a notebook with a value page and a range page, and under
// it a tab set that switches them unless the entries are invalid.
struct Criteria {
  // The form must stay the first member: members are initialised in the order declared, and the
  // notebook and tab set below are created on it.
  std::unique_ptr<TForm> form = MakeForm();
  TNotebook* book = Add<TNotebook>(*form, 10, 10, 200, 100);
  TTabSet* tabs = Add<TTabSet>(*form, 10, 110, 200, 21);
  TEdit* value = nullptr;
  TEdit* low = nullptr;
  bool invalid = false;
  Log log;

  Criteria() {
    // Pages are added in the same order as the tabs, because OnChange uses the tab's index
    // directly as the page's index.
    value = Add<TEdit>(*book->AddPage("Value"), 8, 8, 120, 21);
    low = Add<TEdit>(*book->AddPage("Range"), 8, 8, 120, 21);
    tabs->Tabs()->Add("By &Value");
    tabs->Tabs()->Add("By &Range");
    // The first tab is chosen before the handlers are attached, so the log starts empty.
    tabs->SetTabIndex(0);
    // The handlers capture this, so a Criteria must stay where it was built; the tests keep it as
    // a local and work through references.
    tabs->OnChange = [this](TObject*, Integer tab, bool& allow) {
      log.push_back("change to " + std::to_string(tab));
      // Refusing leaves both tab and page alone. When allowed, the page turns inside this handler,
      // so the log reads change, page, click.
      allow = !invalid;
      if (allow) book->SetPageIndex(tab);
    };
    tabs->OnClick = [this](TObject*) { log.push_back("click " + std::to_string(tabs->TabIndex())); };
    book->OnPageChanged = [this](TObject*) { log.push_back("page " + book->ActivePage()); };
    form->Show();
  }
};

}  // namespace

TEST(GuiNotebook, OnePageShowsAtATimeAndFillsTheNotebook) {
  Criteria c;
  TNotebook& book = *c.book;
  EXPECT_EQ(book.PageCount(), 2);
  EXPECT_EQ(book.PageIndex(), 0);  // the first page added shows
  EXPECT_TRUE(c.value->Showing());
  EXPECT_FALSE(c.low->Showing());
  EXPECT_EQ(book.Pages(1)->BoundsRect(), Rect(0, 0, 200, 100));
  book.SetBounds(10, 10, 240, 90);
  EXPECT_EQ(book.Pages(0)->BoundsRect(), Rect(0, 0, 240, 90));
  // Page names are matched without regard to case.
  book.SetActivePage("RANGE");
  EXPECT_EQ(book.PageIndex(), 1);
  EXPECT_FALSE(c.value->Showing());
  EXPECT_TRUE(c.low->Showing());
  for (Integer bad : {-1, 2, 1}) book.SetPageIndex(bad);  // out of range, or no change
  book.SetActivePage("Nowhere");
  EXPECT_EQ(book.ActivePage(), "Range");
  // One entry for the whole run: resizing, the three ignored indexes and the unknown name raise no
  // event.
  EXPECT_EQ(c.log, (Log{"page Range"}));
  EXPECT_THROW(book.Pages(2), EListError);
  // A page freed takes its place in the stack with it.
  delete book.Pages(0);
  EXPECT_EQ(book.PageCount(), 1);
  // The page that was showing stays active although the one before it has gone.
  EXPECT_EQ(book.ActivePage(), "Range");
  EXPECT_TRUE(c.low->Showing());
}

TEST(GuiTabSet, EveryChoiceOfATabAsksOnChangeFirstAndAClickOrAcceleratorChooses) {
  Criteria c;
  TTabSet& tabs = *c.tabs;
  TRect first = tabs.ItemRect(0), second = tabs.ItemRect(1);
  EXPECT_EQ(first.Left, tabs.StartMargin());
  EXPECT_EQ(first.Height(), tabs.TabHeight());
  EXPECT_LT(second.Left, first.Right);  // neighbours share a slanted side
  EXPECT_GT(second.Right, first.Right);
  // An index past the last tab gives an empty rectangle, and a point outside the tabs gives -1
  // below; neither throws.
  EXPECT_TRUE(IsRectEmpty(tabs.ItemRect(2)));
  EXPECT_EQ(tabs.ItemAtPos(TPoint{(first.Left + first.Right) / 2, 10}), 0);
  EXPECT_EQ(tabs.ItemAtPos(TPoint{second.Right + 5, 10}), -1);

  // The selected tab in its colour, joined to the page above; the other in the unselected colour.
  QImage img = guitest::Grab(tabs);
  EXPECT_EQ(guitest::PixelAt(img, (first.Left + first.Right) / 2, 0), ColorToRGB(tabs.SelectedColor()));
  // Samples and clicks on the second tab are taken near its right end, clear of the slanted side
  // it shares with the first.
  EXPECT_EQ(guitest::PixelAt(img, second.Right - 8, 3), ColorToRGB(tabs.UnselectedColor()));
  EXPECT_EQ(guitest::PixelAt(img, second.Right - 8, 0), ColorToRGB(clBtnShadow));  // below the edge

  guitest::Click(tabs.Widget(), QPoint(second.Right - 10, 8));
  EXPECT_EQ(tabs.TabIndex(), 1);
  EXPECT_TRUE(c.low->Showing());
  // Invalid entries keep the tab (and the page) where they are, from code too.
  c.invalid = true;
  guitest::Click(tabs.Widget(), QPoint(first.Left + 10, 8));
  tabs.SetTabIndex(0);
  EXPECT_EQ(tabs.TabIndex(), 1);
  c.invalid = false;
  c.low->SetFocus();
  // The focus is in an edit on the page, not in the tab set, so this checks that Alt+V still finds
  // the tab captioned "By &Value".
  guitest::TypeKey(c.low->Widget(), Qt::Key_V, Qt::AltModifier);
  EXPECT_EQ(tabs.TabIndex(), 0);
  // The first click gives change, page and click. The refused mouse click and the refused
  // SetTabIndex give one "change to 0" each, with no click after them; the accelerator then gives
  // the third, followed by its page and click.
  EXPECT_EQ(c.log, (Log{"change to 1", "page Range", "click 1", "change to 0", "change to 0", "change to 0",
                        "page Value", "click 0"}));
  // Code setting an index out of range, or the same one, asks nothing.
  c.log.clear();
  // -2 and 2 are out of range and 0 is already chosen, so OnChange is not asked.
  for (Integer bad : {-2, 2, 0}) tabs.SetTabIndex(bad);
  EXPECT_TRUE(c.log.empty());
  tabs.Tabs()->Delete(1);
  tabs.Tabs()->Delete(0);
  // With no tabs left the index becomes -1, meaning none is chosen.
  EXPECT_EQ(tabs.TabIndex(), -1);
}
