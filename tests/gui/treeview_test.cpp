// The tree view on offscreen windows: node order, moves, hit testing, the
// drop target of a drag, selection events, label editing, images and scrolling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui/forms.h"
#include "gui/images.h"
#include "gui/treeview.h"
#include "tests/gui/gui_support.h"

namespace {

std::unique_ptr<TForm> MakeForm(Integer w = 400, Integer h = 300) { return guitest::MakeForm(w, h); }

// Texts of every node in absolute order, each prefixed by its level.
std::string Dump(const TTreeNodes& nodes) {
  std::string s;
  for (Integer i = 0; i < nodes.Count(); ++i) {
    TTreeNode* n = nodes.Item(i);
    if (!s.empty()) s += " ";
    s += std::to_string(n->Level()) + n->Text();
  }
  return s;
}

// Two tables with guests: T1(a b) T2(c).
void FillSeating(TTreeNodes& nodes) {
  TTreeNode* t1 = nodes.Add(nullptr, "T1");
  nodes.AddChild(t1, "a");
  nodes.AddChild(t1, "b");
  TTreeNode* t2 = nodes.Add(nullptr, "T2");
  nodes.AddChild(t2, "c");
}

TTreeNode* Find(TTreeNodes& nodes, const std::string& text) {
  for (Integer i = 0; i < nodes.Count(); ++i)
    if (nodes.Item(i)->Text() == text) return nodes.Item(i);
  return nullptr;
}

// A 16 x 16 list whose image i is filled with colours[i].
std::unique_ptr<TImageList> SolidList(const std::vector<TColor>& colours) {
  auto list = std::make_unique<TImageList>(16, 16);
  for (TColor c : colours) {
    TBitmap bmp(16, 16);
    bmp.Canvas()->Brush()->SetColor(c);
    bmp.Canvas()->FillRect(Rect(0, 0, 16, 16));
    list->Add(bmp);
  }
  return list;
}

TEST(TreeNodes, CountAndItemRunOverEveryNodeInAbsoluteOrderExpandedOrNot) {
  TTreeView tv;
  FillSeating(*tv.Items());
  TTreeNode* a = Find(*tv.Items(), "a");
  tv.Items()->AddChild(a, "a1");
  EXPECT_EQ(tv.Items()->Count(), 6);
  EXPECT_EQ(Dump(*tv.Items()), "0T1 1a 2a1 1b 0T2 1c");
  EXPECT_EQ(Find(*tv.Items(), "b")->AbsoluteIndex(), 3);
  EXPECT_EQ(Find(*tv.Items(), "T2")->AbsoluteIndex(), 4);
  EXPECT_EQ(Find(*tv.Items(), "T1")->Count(), 2);
  EXPECT_EQ(Find(*tv.Items(), "T1")->GetNextSibling()->Text(), "T2");
  EXPECT_EQ(a->GetNext()->Text(), "a1");
  EXPECT_EQ(Find(*tv.Items(), "a1")->GetNext()->Text(), "b");
  EXPECT_EQ(Find(*tv.Items(), "b")->GetNext()->Text(), "T2");
  EXPECT_EQ(Find(*tv.Items(), "c")->GetNext(), nullptr);
  EXPECT_EQ(a->StateIndex(), -1);
  EXPECT_THROW(tv.Items()->Item(6), ETreeViewError);
  EXPECT_THROW(tv.Items()->Item(-1), ETreeViewError);
  // Insert goes before its node; deleting a node takes its children.
  tv.Items()->Insert(Find(*tv.Items(), "T2"), "T1.5");
  Find(*tv.Items(), "T1")->Delete();
  EXPECT_EQ(Dump(*tv.Items()), "0T1.5 0T2 1c");
  tv.Items()->Clear();
  EXPECT_EQ(tv.Items()->Count(), 0);
}

TEST(TreeNodes, MoveToPlacesTheNodeWithItsChildrenByMode) {
  struct Case {
    std::string node, dest;
    TNodeAttachMode mode;
    std::string expected;
  } cases[] = {
      {"T2", "T1", naInsert, "0T2 1c 0T1 1a 1b"},
      {"T1", "T2", naAdd, "0T2 1c 0T1 1a 1b"},
      {"T2", "T1", naAddFirst, "0T2 1c 0T1 1a 1b"},
      {"c", "T1", naAddChild, "0T1 1a 1b 1c 0T2"},
      {"c", "T1", naAddChildFirst, "0T1 1c 1a 1b 0T2"},
      {"c", "a", naInsert, "0T1 1c 1a 1b 0T2"},
      {"a", "c", naAdd, "0T1 1b 0T2 1c 1a"},
      {"T2", "a", naAddChild, "0T1 1a 2T2 3c 1b"},
  };
  for (const Case& c : cases) {
    TTreeView tv;
    FillSeating(*tv.Items());
    Find(*tv.Items(), c.node)->MoveTo(Find(*tv.Items(), c.dest), c.mode);
    EXPECT_EQ(Dump(*tv.Items()), c.expected) << c.node << " to " << c.dest << " mode " << c.mode;
  }
}

TEST(TreeNodes, MovingANodeUnderItselfIsRefusedAndLeavesTheTree) {
  TTreeView tv;
  FillSeating(*tv.Items());
  EXPECT_THROW(Find(*tv.Items(), "T1")->MoveTo(Find(*tv.Items(), "a"), naAddChild), ETreeViewError);
  EXPECT_EQ(Dump(*tv.Items()), "0T1 1a 1b 0T2 1c");
}

TEST(TreeNodes, MovingIntoAnotherTreeTakesTheNodeOutOfItsSelection) {
  TTreeView left, right;
  FillSeating(*left.Items());
  right.Items()->Add(nullptr, "R");
  TTreeNode* t1 = Find(*left.Items(), "T1");
  left.SetSelected(t1);
  t1->MoveTo(Find(*right.Items(), "R"), naInsert);
  EXPECT_EQ(Dump(*left.Items()), "0T2 1c");
  EXPECT_EQ(Dump(*right.Items()), "0T1 1a 1b 0R");
  EXPECT_EQ(t1->TreeView(), &right);
  EXPECT_EQ(Find(*right.Items(), "a")->TreeView(), &right);
  EXPECT_NE(left.Selected(), t1);
  Find(*right.Items(), "a")->Delete();
  EXPECT_EQ(Dump(*right.Items()), "0T1 1b 0R");
}

TEST(TreeView, SelectingFromCodeAsksOnChangingAndReportsOnChange) {
  TTreeView tv;
  FillSeating(*tv.Items());
  std::vector<std::string> log;
  bool allow = true;
  tv.OnChanging = [&](TObject*, TTreeNode* n, bool& ok) {
    log.push_back("changing " + (n ? n->Text() : "-"));
    ok = allow;
  };
  tv.OnChange = [&](TObject*, TTreeNode* n) { log.push_back("change " + (n ? n->Text() : "-")); };
  TTreeNode* b = Find(*tv.Items(), "b");
  tv.SetSelected(b);
  EXPECT_TRUE(b->Selected());
  EXPECT_TRUE(b->Focused());
  // Selecting makes the node visible: its table opens.
  EXPECT_TRUE(Find(*tv.Items(), "T1")->Expanded());
  allow = false;
  tv.SetSelected(Find(*tv.Items(), "c"));
  EXPECT_EQ(tv.Selected(), b);
  EXPECT_EQ(log, (std::vector<std::string>{"changing b", "change b", "changing c"}));
  // Deleting the selected node hands the selection to a neighbour.
  log.clear();
  b->Delete();
  EXPECT_EQ(tv.Selected(), Find(*tv.Items(), "a"));
  EXPECT_EQ(log, (std::vector<std::string>{"change a"}));
  // Deleting a table with the selected guest in it moves the selection once, past the table.
  log.clear();
  std::vector<std::string> deleted;
  tv.OnDeletion = [&](TObject*, TTreeNode* n) { deleted.push_back(n->Text()); };
  Find(*tv.Items(), "T1")->Delete();
  EXPECT_EQ(tv.Selected(), Find(*tv.Items(), "T2"));
  EXPECT_EQ(log, (std::vector<std::string>{"change T2"}));
  EXPECT_EQ(deleted, (std::vector<std::string>{"T1", "a"}));
  // Clearing selects nothing and reports no selection change, only the deletions.
  log.clear();
  deleted.clear();
  tv.Items()->Clear();
  EXPECT_EQ(tv.Selected(), nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(deleted, (std::vector<std::string>{"T2", "c"}));
}

class TreeViewOnForm : public ::testing::Test {
 protected:
  void SetUp() override {
    form = MakeForm();
    tv = new TTreeView(form.get());
    tv->SetName("tree");
    tv->SetParent(form.get());
    tv->SetBounds(0, 0, 200, 200);
    tv->SetIndent(24);
    state = SolidList({clBlack, clRed, clLime});
    images = SolidList({clBlue, clYellow, clFuchsia});
    tv->SetStateImages(state.get());
    tv->SetImages(images.get());
    FillSeating(*tv->Items());
    tv->FullExpand();
  }
  // The vertical middle of the node's row.
  Integer RowY(const std::string& text) {
    TRect r = Find(*tv->Items(), text)->DisplayRect(false);
    return (r.Top + r.Bottom) / 2;
  }

  std::unique_ptr<TForm> form;
  TTreeView* tv = nullptr;
  std::unique_ptr<TImageList> state, images;
};

TEST_F(TreeViewOnForm, HitTestTellsIndentButtonStateIconIconLabelRightAndNowhere) {
  TTreeNode* a = Find(*tv->Items(), "a");
  a->SetStateIndex(2);
  // Row layout of a guest (level 1) with ShowRoot: indent 2 x 24 from the 2-pixel border.
  Integer y = RowY("a");
  Integer x0 = 2 + 2 * 24;
  Integer label_left = x0 + 16 + 16 + 2;
  struct Case {
    Integer x;
    THitTests expected;
  } cases[] = {
      {5, {htOnIndent}},
      {x0 + 3, {htOnItem, htOnStateIcon}},
      {x0 + 16 + 3, {htOnItem, htOnIcon}},
      {label_left + 2, {htOnItem, htOnLabel}},
      {190, {htOnRight}},
  };
  for (const Case& c : cases) EXPECT_EQ(tv->GetHitTestInfoAt(c.x, y), c.expected) << "x " << c.x;
  // A node without a state picture has its icon where the state picture would be.
  EXPECT_EQ(tv->GetHitTestInfoAt(x0 + 3, RowY("b")), (THitTests{htOnItem, htOnIcon}));
  // The button of a table with guests lies in the indent column before it.
  Integer t1y = RowY("T1");
  EXPECT_EQ(tv->GetHitTestInfoAt(2 + 24 - 12, t1y), THitTests{htOnButton});
  // Below the last row, and outside the window.
  EXPECT_EQ(tv->GetHitTestInfoAt(50, 190), THitTests{htNowhere});
  EXPECT_EQ(tv->GetHitTestInfoAt(50, -3), THitTests{htAbove});
  EXPECT_EQ(tv->GetHitTestInfoAt(50, 500), THitTests{htBelow});
  EXPECT_EQ(tv->GetHitTestInfoAt(-3, 50), THitTests{htToLeft});
  EXPECT_EQ(tv->GetNodeAt(label_left + 2, y), a);
  EXPECT_EQ(tv->GetNodeAt(5, y), a);
  EXPECT_EQ(tv->GetNodeAt(50, 190), nullptr);
}

TEST_F(TreeViewOnForm, PaintsStatePictureAboveZeroAndTheImageTheHandlerChooses) {
  TTreeNode* a = Find(*tv->Items(), "a");
  TTreeNode* b = Find(*tv->Items(), "b");
  a->SetStateIndex(1);
  b->SetStateIndex(0);
  a->SetImageIndex(2);
  b->SetImageIndex(1);
  // The handler keeps the selected image equal to the image, as the seating page does.
  tv->OnGetImageIndex = [](TObject*, TTreeNode* n) { n->SetSelectedIndex(n->ImageIndex()); };
  tv->SetSelected(b);
  form->Show();
  QImage img = guitest::Grab(*tv);
  Integer x0 = 2 + 2 * 24;
  EXPECT_EQ(guitest::PixelAt(img, x0 + 8, RowY("a")), clRed);            // state picture 1
  EXPECT_EQ(guitest::PixelAt(img, x0 + 16 + 8, RowY("a")), clFuchsia);   // image 2
  EXPECT_EQ(guitest::PixelAt(img, x0 + 8, RowY("b")), clYellow);         // state 0: no picture; image 1 there
  EXPECT_EQ(b->SelectedIndex(), 1);
  EXPECT_EQ(guitest::PixelAt(img, 150, 190), clWhite);  // the window colour, not the form's
}

TEST_F(TreeViewOnForm, DragStartsAfterTheThresholdAndTheDropTargetOutlivesEmptySpace) {
  auto* other = new TTreeView(form.get());
  other->SetName("other");
  other->SetParent(form.get());
  other->SetBounds(200, 0, 200, 200);
  FillSeating(*other->Items());
  other->FullExpand();
  std::vector<std::string> log;
  tv->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, Integer, Integer) {
    if (b == mbLeft) tv->BeginDrag(false);
  };
  other->OnDragOver = [&](TObject*, TObject* src, Integer, Integer, TDragState st, bool& accept) {
    accept = src == tv;
    TTreeNode* d = other->DropTarget();
    log.push_back("over " + std::to_string(st) + " " + (d ? d->Text() : "-"));
  };
  other->OnDragDrop = [&](TObject*, TObject*, Integer x, Integer y) {
    TTreeNode* d = other->DropTarget();
    THitTests ht = other->GetHitTestInfoAt(x, y);
    log.push_back(std::string("drop ") + (d ? d->Text() : "-") + (ht.Contains(htNowhere) ? " nowhere" : ""));
  };
  form->Show();
  QWidget* w = tv->Widget();
  QPoint press(60, RowY("b"));
  QPoint origin = w->mapToGlobal(press);
  QCursor::setPos(origin);
  guitest::Mouse(w, QEvent::MouseButtonPress, press);
  EXPECT_EQ(tv->Selected()->Text(), "b");
  EXPECT_TRUE(tv->Dragging());
  // Below the 5-pixel threshold nothing happens.
  QCursor::setPos(origin + QPoint(3, 0));
  guitest::Mouse(w, QEvent::MouseMove, press + QPoint(3, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(log.empty());
  auto move_to = [&](QPoint local_in_other) {
    QPoint g = other->Widget()->mapToGlobal(local_in_other);
    QCursor::setPos(g);
    guitest::Mouse(w, QEvent::MouseMove, w->mapFromGlobal(g), Qt::NoButton, Qt::LeftButton);
    return g;
  };
  TRect c_row = Find(*other->Items(), "c")->DisplayRect(true);
  move_to(QPoint(c_row.Left + 3, (c_row.Top + c_row.Bottom) / 2));
  EXPECT_EQ(other->DropTarget(), Find(*other->Items(), "c"));
  QPoint g = move_to(QPoint(100, 180));  // empty space below the last row
  EXPECT_EQ(other->DropTarget(), Find(*other->Items(), "c"));
  guitest::Mouse(w, QEvent::MouseButtonRelease, w->mapFromGlobal(g), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(log, (std::vector<std::string>{"over 0 c", "over 2 c", "drop c nowhere"}));
  EXPECT_EQ(other->DropTarget(), nullptr);
  EXPECT_FALSE(tv->Dragging());
}

TEST_F(TreeViewOnForm, ASlowSecondClickOnTheSelectedLabelEditsItInPlace) {
  std::vector<std::string> log;
  tv->OnEdited = [&](TObject*, TTreeNode* n, std::string& s) {
    log.push_back("edited " + n->Text() + " -> " + s);
    s += "!";
  };
  form->Show();
  QWidget* w = tv->Widget();
  TRect label = Find(*tv->Items(), "T2")->DisplayRect(true);
  QPoint at(label.Left + 3, (label.Top + label.Bottom) / 2);
  QCursor::setPos(w->mapToGlobal(at));
  guitest::Click(w, at);
  EXPECT_FALSE(tv->IsEditing());  // the first click only selects
  guitest::Click(w, at);
  ASSERT_TRUE(guitest::ProcessUntil([&] { return tv->IsEditing(); }));
  auto* edit = qobject_cast<QLineEdit*>(tv->LabelEditor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "T2");
  edit->setText("Head Table");
  // Enter ends the edit and goes no further: neither the tree nor the form sees it.
  form->SetKeyPreview(true);
  form->OnKeyDown = [&](TObject*, Word& key, TShiftState) { log.push_back("form key " + std::to_string(key)); };
  guitest::TypeKey(edit, Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_FALSE(tv->IsEditing());
  EXPECT_EQ(Find(*tv->Items(), "Head Table!"), tv->Selected());
  EXPECT_EQ(log, (std::vector<std::string>{"edited T2 -> Head Table"}));
  // Escape drops the typing; a read-only tree does not edit.
  ASSERT_TRUE(tv->Selected()->EditText());
  qobject_cast<QLineEdit*>(tv->LabelEditor())->setText("gone");
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(tv->LabelEditor(), &esc);
  EXPECT_FALSE(tv->IsEditing());
  EXPECT_EQ(tv->Selected()->Text(), "Head Table!");
  tv->SetReadOnly(true);
  EXPECT_FALSE(tv->Selected()->EditText());
  guitest::Flush();
}

TEST_F(TreeViewOnForm, LineScrollingMovesTheTopItemWithinTheScrollRange) {
  form->Show();
  Integer lo = -1, hi = -1;
  tv->Items()->BeginUpdate();
  for (int i = 0; i < 40; ++i) tv->Items()->Add(nullptr, "row " + std::to_string(i));
  EXPECT_EQ(tv->Items()->Count(), 45);  // the nodes are there at once
  ASSERT_TRUE(GetScrollRange(tv, SB_VERT, lo, hi));
  EXPECT_EQ(hi, 0);  // the window catches up at EndUpdate
  tv->Items()->EndUpdate();
  ASSERT_TRUE(GetScrollRange(tv, SB_VERT, lo, hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, tv->Items()->Count() - 1);
  EXPECT_EQ(tv->TopItem()->Text(), "T1");
  tv->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  tv->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(tv->TopItem()->Text(), "b");
  EXPECT_EQ(tv->GetScrollPos(SB_VERT), 2);
  tv->Perform(WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(tv->TopItem()->Text(), "a");
  tv->Perform(WM_VSCROLL, SB_TOP, 0);
  tv->Perform(WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(tv->TopItem()->Text(), "T1");
  // The hit test follows the scrolled rows.
  tv->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(tv->GetNodeAt(60, 2 + tv->ItemHeight() / 2)->Text(), "a");
}

// Nodes put in at the end, or inside a closed branch, leave the shown rows
// as they were or extend them: filling a tree costs no rebuild of the rows
// per node. Wherever a node goes, the rows (positions, scroll range) are
// those of the tree as it now stands.
TEST_F(TreeViewOnForm, AddingNodesKeepsTheRowsInStepWithoutMakingThemAgainPerNode) {
  form->Show();
  struct Case {
    const char* what;
    std::function<void(TTreeNodes&)> prepare;
    std::function<void(TTreeNodes&, int)> add;
    bool rebuilds;  // the rows must be made again when next needed
  } cases[] = {
      {"guests at the end of an open table", [](TTreeNodes&) {},
       [](TTreeNodes& n, int i) { n.AddChild(Find(n, "T2"), "g" + std::to_string(i)); }, false},
      {"tables at the end", [](TTreeNodes&) {}, [](TTreeNodes& n, int i) { n.Add(nullptr, "t" + std::to_string(i)); },
       false},
      {"guests under a closed table", [](TTreeNodes& n) { Find(n, "T1")->Collapse(false); },
       [](TTreeNodes& n, int i) { n.AddChild(Find(n, "T1"), "g" + std::to_string(i)); }, false},
      {"a closed table at the end filled", [](TTreeNodes& n) { n.Add(nullptr, "T3"); },
       [](TTreeNodes& n, int i) { n.AddChild(Find(n, "T3"), "g" + std::to_string(i)); }, false},
      {"guests of an open table before another", [](TTreeNodes&) {},
       [](TTreeNodes& n, int i) { n.AddChild(Find(n, "T1"), "g" + std::to_string(i)); }, true},
      {"tables put first", [](TTreeNodes&) {}, [](TTreeNodes& n, int i) { n.AddFirst(Find(n, "T1"), "t" + std::to_string(i)); },
       true},
      {"a table moved to the end", [](TTreeNodes&) {},
       [](TTreeNodes& n, int) { n.GetFirstNode()->MoveTo(nullptr, naAdd); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTreeNodes& nodes = *tv->Items();
    nodes.Clear();
    FillSeating(nodes);
    tv->FullExpand();
    c.prepare(nodes);
    tv->GetNodeAt(60, 10);  // the rows as they now are
    const Integer builds = tv->RowBuilds();
    for (int i = 0; i < 30; ++i) c.add(nodes, i);
    if (!c.rebuilds) EXPECT_EQ(tv->RowBuilds(), builds);
    // Each node where the tree puts it: row by row in order, or not shown.
    const Integer h = tv->ItemHeight();
    int row = 0;
    for (Integer i = 0; i < nodes.Count(); ++i) {
      TTreeNode* n = nodes.Item(i);
      TRect r = n->DisplayRect(false);
      if (!n->IsVisible()) {
        EXPECT_TRUE(IsRectEmpty(r)) << n->Text();
        continue;
      }
      EXPECT_EQ(r.Top, 2 + row * h) << n->Text();
      ++row;
    }
    Integer lo = -1, hi = -1;
    ASSERT_TRUE(GetScrollRange(tv, SB_VERT, lo, hi));
    EXPECT_EQ(hi, row > (200 - 4) / h ? row - 1 : 0);
  }
}

TEST_F(TreeViewOnForm, ButtonsAndKeysOpenAndCloseBranches) {
  tv->FullCollapse();
  EXPECT_EQ(tv->GetNodeAt(60, RowY("T2"))->Text(), "T2");
  form->Show();
  QWidget* w = tv->Widget();
  guitest::Click(w, QPoint(2 + 12, RowY("T1")));
  EXPECT_TRUE(Find(*tv->Items(), "T1")->Expanded());
  tv->SetSelected(Find(*tv->Items(), "T2"));
  tv->SimulateKey(VK_RIGHT);
  EXPECT_TRUE(Find(*tv->Items(), "T2")->Expanded());
  tv->SimulateKey(VK_RIGHT);
  EXPECT_EQ(tv->Selected()->Text(), "c");
  tv->SimulateKey(VK_LEFT);
  EXPECT_EQ(tv->Selected()->Text(), "T2");
  tv->SimulateKey(VK_UP);
  EXPECT_EQ(tv->Selected()->Text(), "b");
  // Collapsing a branch with the selection inside selects the branch.
  Find(*tv->Items(), "T1")->Collapse(false);
  EXPECT_EQ(tv->Selected()->Text(), "T1");
}

}  // namespace

namespace {

// A handler of any node event deletes the node it is told of, its parent, a
// sibling, or the whole tree; the view goes on with what is left, and never
// with a node that went (the sanitizer build sees every use of a freed one).
TEST(TreeViewLifetime, AHandlerDeletingNodesFromAnyNodeEventLeavesAWholeTree) {
  enum TVictim { vNode, vParent, vSibling, vTree };
  // R(T1(a b) T2(c)); every event is told of T1.
  const std::vector<std::pair<int, std::string>> all = {{0, "R"},  {1, "T1"}, {2, "a"},
                                                        {2, "b"}, {1, "T2"}, {2, "c"}};
  struct Event {
    const char* name;
    bool t1_expanded;  // before the action
    bool t1_dies;      // the action itself deletes T1
  };
  const Event events[] = {
      {"OnExpanding", false, false}, {"OnExpanded", false, false}, {"OnCollapsing", true, false},
      {"OnCollapsed", true, false},  {"OnChanging", false, false}, {"OnChange", false, false},
      {"OnEditing", false, false},   {"OnEdited", false, false},   {"OnGetImageIndex", false, false},
      {"OnGetSelectedIndex", false, false}, {"OnDeletion", true, true},
  };
  const std::pair<TVictim, const char*> victims[] = {
      {vNode, "the node"}, {vParent, "its parent"}, {vSibling, "a sibling"}, {vTree, "the whole tree"}};
  for (const Event& e : events) {
    for (const auto& [victim, victim_name] : victims) {
      SCOPED_TRACE(std::string(e.name) + " deletes " + victim_name);
      auto form = MakeForm();
      auto* tv = new TTreeView(form.get());
      tv->SetParent(form.get());
      tv->SetBounds(0, 0, 200, 200);
      TTreeNodes& nodes = *tv->Items();
      TTreeNode* r = nodes.Add(nullptr, "R");
      TTreeNode* t1 = nodes.AddChild(r, "T1");
      nodes.AddChild(t1, "a");
      nodes.AddChild(t1, "b");
      nodes.AddChild(nodes.AddChild(r, "T2"), "c");
      r->Expand(false);
      if (e.t1_expanded) t1->Expand(false);
      tv->SetSelected(r);
      form->Show();
      guitest::Flush();

      bool done = false;
      auto strike = [&, victim = victim](TTreeNode* n) {
        if (done || n->Text() != "T1") return;
        done = true;
        switch (victim) {
          case vNode: n->Delete(); break;
          case vParent: n->Parent()->Delete(); break;
          case vSibling: n->GetNextSibling()->Delete(); break;
          case vTree: tv->Items()->Clear(); break;
        }
      };
      const std::string name = e.name;
      auto node_event = [&](TObject*, TTreeNode* n) { strike(n); };
      auto asking_event = [&](TObject*, TTreeNode* n, bool&) { strike(n); };
      if (name == "OnExpanding") tv->OnExpanding = asking_event;
      if (name == "OnExpanded") tv->OnExpanded = node_event;
      if (name == "OnCollapsing") tv->OnCollapsing = asking_event;
      if (name == "OnCollapsed") tv->OnCollapsed = node_event;
      if (name == "OnChanging") tv->OnChanging = asking_event;
      if (name == "OnChange") tv->OnChange = node_event;
      if (name == "OnEditing") tv->OnEditing = asking_event;
      if (name == "OnEdited") tv->OnEdited = [&](TObject*, TTreeNode* n, std::string&) { strike(n); };
      if (name == "OnGetImageIndex") tv->OnGetImageIndex = node_event;
      if (name == "OnGetSelectedIndex") tv->OnGetSelectedIndex = node_event;
      if (name == "OnDeletion") tv->OnDeletion = node_event;

      // The action, through the control where a user has one.
      if (name == "OnExpanding" || name == "OnExpanded" || name == "OnCollapsing" || name == "OnCollapsed") {
        tv->SimulateKey(VK_DOWN);  // onto T1
        done = false;
        tv->SimulateKey(e.t1_expanded ? VK_LEFT : VK_RIGHT);
      } else if (name == "OnChanging" || name == "OnChange") {
        tv->SimulateKey(VK_DOWN);
      } else if (name == "OnEditing" || name == "OnEdited") {
        tv->OnChanging = nullptr;
        tv->SimulateKey(VK_DOWN);
        tv->SimulateKey(VK_F2);
        if (auto* edit = qobject_cast<QLineEdit*>(tv->LabelEditor()))
          guitest::TypeKey(edit, Qt::Key_Return, Qt::NoModifier, "\r");
      } else if (name == "OnGetImageIndex" || name == "OnGetSelectedIndex") {
        tv->Invalidate();
        guitest::Grab(*tv);
      } else {
        t1->Delete();
      }
      guitest::Flush();
      EXPECT_TRUE(done);

      // What is left: all but what the handler and the action deleted.
      std::set<std::string> gone;
      auto drop = [&](std::initializer_list<const char*> names) { gone.insert(names.begin(), names.end()); };
      if (e.t1_dies) drop({"T1", "a", "b"});
      if (victim == vNode) drop({"T1", "a", "b"});
      if (victim == vSibling) drop({"T2", "c"});
      if (victim == vParent || victim == vTree) drop({"R", "T1", "a", "b", "T2", "c"});
      std::string expected;
      for (const auto& [level, text] : all)
        if (!gone.count(text)) expected += (expected.empty() ? "" : " ") + std::to_string(level) + text;
      EXPECT_EQ(Dump(nodes), expected);
      TTreeNode* selected = tv->Selected();
      if (selected) EXPECT_EQ(Find(nodes, selected->Text()), selected);
      EXPECT_FALSE(tv->IsEditing());
      // The view goes on: it paints, and the keys move through what is left.
      tv->Invalidate();
      guitest::Grab(*tv);
      tv->SimulateKey(VK_HOME);
      tv->SimulateKey(VK_DOWN);
      if (nodes.Count() > 0) EXPECT_NE(tv->Selected(), nullptr);
      form.reset();
    }
  }
}

}  // namespace
