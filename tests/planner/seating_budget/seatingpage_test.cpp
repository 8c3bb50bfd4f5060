// The Seating page driven offscreen by real mouse and key events: drag and
// drop within and across the trees, new tables and guests, renaming in place,
// deletion, icons, search, the counters, and Open and Save against the bytes
// of "Seating.dat".
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "platform/os/files.h"
#include "planner/seating_budget/seating.h"
#include "gui/dialogs.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/qt_app.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;

// A plan as text: tables by caption, guests after "+", trees split by "|".
std::string Describe(const TSeatingPlan& p) {
  std::string out;
  for (int t = 0; t < 2; ++t) {
    if (t) out += " | ";
    for (const TSeatNode& n : p.trees[t]) out += (n.level ? " +" : " ") + n.text;
  }
  return out;
}

TSeatingPlan StartPlan() {
  TSeatingPlan p;
  p.trees[0] = {{0, 0, 0, "Table # 0"}, {1, 1, 0, "Ann Lee"}, {1, 2, 0, "Bob Lee"}, {0, 0, 0, "Table # 2"},
                {1, 5, 7, "Cy Roe"}};
  p.trees[1] = {{0, 0, 0, "Table # 1"}, {1, 3, 0, "Dee Fox"}, {1, 4, 11, "Eve Fox"}};
  p.counter = 5;
  return p;
}

class SeatingPage : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    saved_dir_ = DataDir;
    DataDir = dir_.path();
    SeatingFileCounter = 0;
    WriteSeatingFile(dir_.file("Seating.dat"), StartPlan());
    form_ = std::make_unique<TSeatingForm>(nullptr);
    form_->SetBounds(0, 0, 784, 444);
    form_->Show();
    form_->FormShow();
    guitest::Flush();
  }
  void TearDown() override {
    form_.reset();
    DataDir = saved_dir_;
  }
  std::string Plan() const { return Describe(form_->CurrentPlan()); }
  TTreeNode* Node(TTreeView* tree, const std::string& text) {
    for (Integer i = 0; i < tree->Items()->Count(); ++i)
      if (tree->Items()->Item(i)->Text() == text) return tree->Items()->Item(i);
    return nullptr;
  }
  QPoint LabelPoint(TTreeView* tree, const std::string& text) {
    TTreeNode* n = Node(tree, text);
    EXPECT_NE(n, nullptr) << text;
    if (!n) return {};
    const TRect r = n->DisplayRect(true);
    return {r.Left + 4, (r.Top + r.Bottom) / 2};
  }
  // Presses on a node, moves past the drag threshold and over to `to` in
  // `target`, and lets go there.
  void Drag(TTreeView* source, const std::string& text, TTreeView* target, QPoint to) {
    QWidget* w = source->Widget();
    const QPoint from = LabelPoint(source, text);
    QCursor::setPos(w->mapToGlobal(from));
    guitest::Mouse(w, QEvent::MouseButtonPress, from);
    for (QPoint step : {from + QPoint(8, 0), w->mapFromGlobal(target->Widget()->mapToGlobal(to))}) {
      QCursor::setPos(w->mapToGlobal(step));
      guitest::Mouse(w, QEvent::MouseMove, step, Qt::NoButton, Qt::LeftButton);
    }
    guitest::Mouse(w, QEvent::MouseButtonRelease, w->mapFromGlobal(target->Widget()->mapToGlobal(to)),
                   Qt::LeftButton, Qt::NoButton);
    guitest::Flush();
  }
  void Press(TWinControl* c) {
    QWidget* w = c->Widget();
    guitest::Click(w, QPoint(w->width() / 2, w->height() / 2));
    guitest::Flush();
  }
  void ClickNode(TTreeView* tree, const std::string& text) {
    guitest::Click(tree->Widget(), LabelPoint(tree, text));
    guitest::Flush();
  }
  std::vector<std::string> Messages(const TScriptedDialogs& d) {
    std::vector<std::string> out;
    for (const TMessageBoxRequest& m : d.Messages()) out.push_back(m.caption + "|" + m.text);
    return out;
  }

  testsupport::TempDir dir_;
  std::string saved_dir_;
  std::unique_ptr<TSeatingForm> form_;
};

TEST_F(SeatingPage, OpensTheFileItFindsWithItsIconsAndEnablesThePlanButtons) {
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee +Bob Lee Table # 2 +Cy Roe |  Table # 1 +Dee Fox +Eve Fox");
  EXPECT_EQ(form_->CurrentPlan(), [] {
    TSeatingPlan p = StartPlan();
    return p;
  }());
  EXPECT_EQ(SeatingFileCounter, 5);
  for (TControl* c : std::initializer_list<TControl*>{form_->SaveButton, form_->DeleteItemButton,
                                                      form_->FindFirstBitBtn, form_->FindNextBitBtn,
                                                      form_->PrintBitBtn, form_->FindNewGuestsBitBtn})
    EXPECT_TRUE(c->Enabled()) << c->Name();
  EXPECT_FALSE(form_->EditedLabel->Visible());
  EXPECT_EQ(form_->TreeView1->Width() + 1, form_->TreeView2->Width());
  EXPECT_EQ(form_->TreeView1->Width(), (form_->ClientWidth() - 70 - 129) / 2);
}

TEST_F(SeatingPage, DragAndDropMovesGuestsAndTablesWithinAndAcrossTheTrees) {
  TTreeView* left = form_->TreeView1;
  TTreeView* right = form_->TreeView2;
  // A guest onto another table of the same tree: its last guest.
  Drag(left, "Bob Lee", left, LabelPoint(left, "Table # 2"));
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee Table # 2 +Cy Roe +Bob Lee |  Table # 1 +Dee Fox +Eve Fox");
  EXPECT_TRUE(form_->EditedLabel->Visible());
  // A guest onto a guest of the other tree: just before it, icons kept.
  Drag(right, "Eve Fox", left, LabelPoint(left, "Cy Roe"));
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee Table # 2 +Eve Fox +Cy Roe +Bob Lee |  Table # 1 +Dee Fox");
  EXPECT_EQ(Node(left, "Eve Fox")->StateIndex(), 4);
  EXPECT_EQ(Node(left, "Eve Fox")->ImageIndex(), 11);
  // A table onto a table: just before it, with its guests.
  Drag(left, "Table # 2", left, LabelPoint(left, "Table # 0"));
  EXPECT_EQ(Plan(), " Table # 2 +Eve Fox +Cy Roe +Bob Lee Table # 0 +Ann Lee |  Table # 1 +Dee Fox");
  // A table onto a guest stays a table: before the guest's table.
  Drag(left, "Table # 0", left, LabelPoint(left, "Cy Roe"));
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee Table # 2 +Eve Fox +Cy Roe +Bob Lee |  Table # 1 +Dee Fox");
  // A guest let go over empty space goes nowhere.
  const std::string before = Plan();
  Drag(left, "Ann Lee", left, QPoint(40, left->Height() - 8));
  EXPECT_EQ(Plan(), before);
  // A table over empty space goes after the last table.
  Drag(left, "Table # 0", left, QPoint(40, left->Height() - 8));
  EXPECT_EQ(Plan(), " Table # 2 +Eve Fox +Cy Roe +Bob Lee Table # 0 +Ann Lee |  Table # 1 +Dee Fox");
  // The last table of a tree moved across leaves an "empty" table behind.
  Drag(right, "Table # 1", left, LabelPoint(left, "Ann Lee"));
  EXPECT_EQ(Plan(), " Table # 2 +Eve Fox +Cy Roe +Bob Lee Table # 1 +Dee Fox Table # 0 +Ann Lee |  empty");
  // Saved, the file holds exactly the plan on the page.
  TScriptedDialogs dialogs;
  dialogs.Answer(mrYes).Answer(mrOk);
  Press(form_->SaveButton);
  EXPECT_EQ(testsupport::ReadFileBytes(dir_.file("Seating.dat")), EncodeSeatingFile(form_->CurrentPlan()));
  EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{"Saving Seating-Tree|Overwrite Existing Seating.dat?",
                                                          "Velmora|Seating Tree Saved"}));
  EXPECT_FALSE(form_->EditedLabel->Visible());
}

TEST_F(SeatingPage, NewTableNewGuestRenameIconsDeleteAndCounters) {
  TTreeView* left = form_->TreeView1;
  TScriptedDialogs dialogs;
  // New Guest's question and reminder, New Table's reminder, Delete Item
  // cancelled, then confirmed with its reminder.
  dialogs.Answer(mrOk).Answer(mrOk).Answer(mrOk).Answer(mrCancel).Answer(mrOk).Answer(mrOk);
  ClickNode(left, "Table # 0");
  EXPECT_EQ(form_->CountLabel->Caption(), "2 Seated");
  ClickNode(left, "Bob Lee");
  EXPECT_EQ(form_->CountLabel->Caption(), "");
  EXPECT_TRUE(form_->NewTableButton->Enabled());

  // New Guest from a guest: the last guest of that guest's table; then renamed
  // by a slow second click on its label.
  Press(form_->NewGuestButton);
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee +Bob Lee +New Guest Table # 2 +Cy Roe |  Table # 1 +Dee Fox +Eve Fox");
  ClickNode(left, "New Guest");
  ClickNode(left, "New Guest");
  ASSERT_TRUE(guitest::ProcessUntil([&] { return left->IsEditing(); }));
  auto* edit = qobject_cast<QLineEdit*>(left->LabelEditor());
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  guitest::TypeKey(edit, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
  for (char ch : std::string("Zoe Ng")) guitest::TypeKey(edit, ch >= 'a' ? Qt::Key_A + (ch - 'a') : ch,
                                                         Qt::NoModifier, QString(QChar(ch)));
  guitest::TypeKey(edit, Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_FALSE(left->IsEditing());
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee +Bob Lee +Zoe Ng Table # 2 +Cy Roe |  Table # 1 +Dee Fox +Eve Fox");

  // Icons: the state and image buttons act on the selected node.
  ClickNode(left, "Zoe Ng");
  Press(form_->MemberBitBtn);
  Press(form_->KosherBitBtn);
  EXPECT_EQ(Node(left, "Zoe Ng")->StateIndex(), 6);
  EXPECT_EQ(Node(left, "Zoe Ng")->ImageIndex(), 11);

  // New Table at the end of the tree last clicked.
  ClickNode(form_->TreeView2, "Dee Fox");
  Press(form_->NewTableButton);
  EXPECT_EQ(Plan(),
            " Table # 0 +Ann Lee +Bob Lee +Zoe Ng Table # 2 +Cy Roe |  Table # 1 +Dee Fox +Eve Fox New Table");

  // Delete Item: Cancel keeps the node, OK deletes the table with its guests.
  ClickNode(left, "Table # 0");
  Press(form_->DeleteItemButton);
  EXPECT_NE(Node(left, "Table # 0"), nullptr);
  Press(form_->DeleteItemButton);
  EXPECT_EQ(Plan(), " Table # 2 +Cy Roe |  Table # 1 +Dee Fox +Eve Fox New Table");
  EXPECT_TRUE(form_->EditedLabel->Visible());
  const std::vector<std::string> msgs = Messages(dialogs);
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_EQ(msgs[msgs.size() - 3], " Warning!|Are You Sure You Want To DELETE The Selected Item?");
  EXPECT_EQ(msgs.back(), "Velmora|Reminder: Use the \"Save Tree\" button to make deletion permanent.");
  // Saved, the file holds the edited plan with its icons, byte for byte.
  dialogs.Answer(mrYes).Answer(mrOk);
  Press(form_->SaveButton);
  TSeatingPlan want = StartPlan();
  want.trees[0] = {{0, 0, 0, "Table # 2"}, {1, 5, 7, "Cy Roe"}};
  want.trees[1].push_back({0, -1, 0, "New Table"});
  EXPECT_EQ(testsupport::ReadFileBytes(dir_.file("Seating.dat")), EncodeSeatingFile(want));
  EXPECT_FALSE(form_->EditedLabel->Visible());
  EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                      "Notice: New guests are not added to Guest List database|New guest will not be added to "
                      "database, just to the Seating Tree.\n\nYou can add to the Guest List then use the \"Find "
                      "New\" button to\nupdate the Seating Tree.\n\nClick OK to add a new guest just to the Seating "
                      "Tree."),
            msgs.end());
}

TEST_F(SeatingPage, FindGoesThroughTheLeftTreeThenTheRightIgnoringCase) {
  TTreeView* left = form_->TreeView1;
  TTreeView* right = form_->TreeView2;
  TScriptedDialogs dialogs;
  dialogs.Answer(mrOk).Answer(mrOk);
  form_->Edit1->SetFocus();
  guitest::TypeText(form_->Edit1, "e");
  Press(form_->FindFirstBitBtn);
  // Every caption holding "E" or "e", in order; the first node matching too.
  const std::vector<std::pair<TTreeView*, std::string>> want = {
      {left, "Table # 0"}, {left, "Ann Lee"}, {left, "Bob Lee"}, {left, "Table # 2"}, {left, "Cy Roe"},
      {right, "Table # 1"}, {right, "Dee Fox"}, {right, "Eve Fox"}};
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_NE(want[i].first->Selected(), nullptr) << i;
    EXPECT_EQ(want[i].first->Selected()->Text(), want[i].second) << "match " << i;
    Press(form_->FindNextBitBtn);
  }
  EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{"Velmora|\"e\" Not Found"}));
  // An empty search text finds nothing.
  form_->Edit1->SetTextValue("");
  Press(form_->FindFirstBitBtn);
  EXPECT_EQ(Messages(dialogs).back(), "Velmora|\"\" Not Found");
}

TEST_F(SeatingPage, ADamagedFileLeavesTheTreesAndTheFileAsTheyWere) {
  const std::string damaged = "1\r\n1\r\nArial\r\n8\r\n0\r\n0\r\n3\r\n0\r\n0 0 0 Only\r\n";
  testsupport::WriteFileBytes(dir_.file("Seating.dat"), damaged);
  TScriptedDialogs dialogs;
  dialogs.Answer(mrOk).Answer(mrOk);
  Press(form_->LoadBitBtn);
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee +Bob Lee Table # 2 +Cy Roe |  Table # 1 +Dee Fox +Eve Fox");
  EXPECT_EQ(testsupport::ReadFileBytes(dir_.file("Seating.dat")), damaged);
  const std::vector<std::string> msgs = Messages(dialogs);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], " Tables Currently Exist !|Replace Existing Tables?");
  EXPECT_EQ(msgs[1].rfind("Problem|Seating.dat cannot be read", 0), 0u) << msgs[1];
  // A missing file keeps the trees too.
  std::remove(dir_.file("Seating.dat").c_str());
  dialogs.Answer(mrOk).Answer(mrOk);
  Press(form_->LoadBitBtn);
  EXPECT_EQ(Messages(dialogs).back(),
            "Velmora|Seating.dat Not Found. Please use Create Tree button to create Seating Tree.");
  EXPECT_EQ(Plan(), " Table # 0 +Ann Lee +Bob Lee Table # 2 +Cy Roe |  Table # 1 +Dee Fox +Eve Fox");
}

TEST_F(SeatingPage, MaxPerTableFallsBackToEightOnLeaving) {
  const struct {
    const char* typed;
    const char* left;
  } cases[] = {{"0", "8"}, {"-3", "8"}, {"abc", "8"}, {"12", "12"}};
  for (const auto& c : cases) {
    form_->MaxEdit->SetFocus();
    form_->MaxEdit->SetTextValue("");
    guitest::TypeText(form_->MaxEdit, c.typed);
    guitest::TypeKey(form_->MaxEdit->Widget(), Qt::Key_Tab, Qt::NoModifier, "\t");
    guitest::Flush();
    EXPECT_EQ(form_->MaxEdit->Text(), c.left) << c.typed;
  }
}

}  // namespace

namespace {

TEST_F(SeatingPage, AnEditedPlanIsSavedBySavingAllAndByLeavingTheProgram) {
  TScriptedDialogs dialogs;
  for (const auto& way : std::vector<std::pair<const char*, void (*)()>>{{"save all", &planner::SaveAllTables},
                                                                         {"leaving", &planner::CloseAllTables}}) {
    SCOPED_TRACE(way.first);
    WriteSeatingFile(dir_.file("Seating.dat"), StartPlan());
    dialogs.Answer(mrOk);  // replace the tables on the page
    form_->LoadBitBtnClick(nullptr);
    Drag(form_->TreeView1, "Cy Roe", form_->TreeView2, LabelPoint(form_->TreeView2, "Dee Fox"));
    ASSERT_TRUE(form_->EditedLabel->Visible());
    way.second();
    EXPECT_FALSE(form_->EditedLabel->Visible());
    EXPECT_EQ(Describe(DecodeSeatingFile(ReadSeatingBytes(dir_.file("Seating.dat")))), Plan());
  }
  // An unedited plan is left alone, and a page that has gone saves nothing.
  std::remove(dir_.file("Seating.dat").c_str());
  planner::SaveAllTables();
  EXPECT_FALSE(os::FileExists(dir_.file("Seating.dat")));
  form_.reset();
  planner::RunSaveHooks();
}

}  // namespace
