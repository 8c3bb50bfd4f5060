// The data-aware controls on offscreen windows over the in-memory test
// dataset: editing through the field link and posting, following the data,
// check boxes reporting data-driven changes, memos, pictures, and the
// navigator's buttons, actions and delete confirmation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/clipbrd.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "tests/platform/db/memdataset.h"
#include "tests/gui/gui_support.h"

namespace {

using dbtest::FieldSpec;
using dbtest::TMemDataSet;
using Log = std::vector<std::string>;

void Type(TWinControl& c, const std::string& s) {
  for (char ch : s) c.SimulateKey(static_cast<Word>(std::toupper(static_cast<unsigned char>(ch))), {}, ch);
}

// Guests: Name (string 12), Seats (integer), RSVP (Boolean), Menu (string 5), Notes (memo), Photo (graphic).
struct Guests {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  std::unique_ptr<TMemDataSet> ds;
  TDataSource source{nullptr};
  TEdit* other = nullptr;

  Guests() {
    ds = std::make_unique<TMemDataSet>(std::vector<FieldSpec>{{"Name", ftString, 12},
                                                              {"Seats", ftInteger},
                                                              {"RSVP", ftBoolean},
                                                              {"Menu", ftString, 5},
                                                              {"Notes", ftMemo},
                                                              {"Photo", ftGraphic}});
    ds->AddRow({"Ann", "2", "1", "Yes", "<null>", "<null>"});
    ds->AddRow({"Bob", "1", "0", "No", "<null>", "<null>"});
    ds->AddRow({"Cy", "3", "<null>", "?", "<null>", "<null>"});
    ds->Open();
    source.SetDataSet(ds.get());
    form->SetBorderStyle(bsNone);
    form->SetBounds(10, 10, 400, 300);
    other = Add<TEdit>(10, 260, 100, 21);
  }
  template <typename T>
  T* Add(Integer x, Integer y, Integer w, Integer h) {
    auto* c = new T(form.get());
    c->SetParent(form.get());
    c->SetBounds(x, y, w, h);
    return c;
  }
  template <typename T>
  T* Bound(const std::string& field, Integer y) {
    auto* c = Add<T>(10, y, 150, 21);
    c->SetDataSource(&source);
    c->SetDataField(field);
    return c;
  }
  TField* F(const std::string& name) { return ds->FieldByName(name); }
};

// A data control made the way the control library makes them: on TDataBound,
// writing only what it shows and what it writes back.
class TSeatsBox : public TDataBound<TCustomEdit> {
 public:
  using TDataBound::TDataBound;
  Log log;

 protected:
  void DataChange() override {
    log.push_back("show " + (Field() ? Field()->AsString() : std::string("-")));
    SetTextValue(Field() ? Field()->AsString() : "");
  }
  void UpdateData() override {
    log.push_back("write " + Text());
    Field()->SetAsString(Text());
  }
  void ActiveChange() override { log.push_back(DataLink()->Active() ? "open" : "closed"); }
};

TEST(GuiDataBound, ANewDataControlFollowsItsFieldWritesBackAndAnswersForItsLink) {
  Guests g;
  auto* box = g.Bound<TSeatsBox>("Seats", 10);
  g.form->Show();
  EXPECT_EQ(GetControlDataLink(box), box->DataLink());
  EXPECT_EQ(box->Field(), g.ds->FieldByName("Seats"));
  g.ds->Next();
  EXPECT_EQ(box->Text(), "1");
  g.ds->Edit();
  box->SetTextValue("4");
  box->DataLink()->SetModified();
  g.ds->Post();
  EXPECT_EQ(g.ds->FieldByName("Seats")->AsString(), "4");
  g.ds->Close();
  EXPECT_EQ(box->log,
            (Log{"show -", "open", "show 2", "show 1", "show 1", "write 4", "show 4", "show -", "closed"}));
  box->SetReadOnly(true);
  EXPECT_TRUE(box->DataLink()->ReadOnly());
  delete box;  // the source keeps no link to a freed control
  g.ds->Open();
  g.ds->Next();
  EXPECT_EQ(g.source.DataSet(), g.ds.get());
}

TEST(DBEdit, TypingEditsTheDataSetAndLeavingWritesTheFieldBeforeOnExit) {
  Guests g;
  auto* edit = g.Bound<TDBEdit>("Name", 10);
  EXPECT_EQ(edit->Text(), "Ann");
  Log log;
  edit->OnExit = [&](TObject*) { log.push_back("exit sees " + g.F("Name")->AsString()); };
  g.form->Show();
  edit->SetFocus();
  edit->SelectAll();
  Type(*edit, "Di");
  EXPECT_EQ(g.ds->State(), dsEdit);  // the first keystroke started editing
  EXPECT_EQ(edit->Text(), "Di");     // the typed text, not yet in the field
  EXPECT_EQ(g.F("Name")->AsString(), "Ann");
  g.other->SetFocus();
  EXPECT_EQ(log, (Log{"exit sees Di"}));
  g.ds->Post();
  EXPECT_EQ(g.ds->StoredBytes(0, 1).substr(0, 3), std::string("Di\0", 3));
  // Posting while the edit still has the focus takes its text too.
  edit->SetFocus();
  edit->SelectAll();
  Type(*edit, "Eve");
  g.ds->Post();
  EXPECT_EQ(g.F("Name")->AsString(), "Eve");
  // A field asked to take the focus hands it to its edit.
  g.other->SetFocus();
  g.F("Name")->FocusControl();
  EXPECT_TRUE(edit->Focused());
}

TEST(DBEdit, FollowsRecordsFieldChangesAndRebindingAndEscapeDropsTyping) {
  Guests g;
  auto* edit = g.Bound<TDBEdit>("Name", 10);
  g.ds->Next();
  EXPECT_EQ(edit->Text(), "Bob");
  EXPECT_EQ(edit->MaxLength(), 12);  // the field's size
  g.ds->Edit();
  g.F("Name")->SetAsString("Bobby");
  EXPECT_EQ(edit->Text(), "Bobby");  // code setting the field shows at once
  g.ds->Cancel();
  EXPECT_EQ(edit->Text(), "Bob");
  edit->SetDataField("Seats");
  EXPECT_EQ(edit->Text(), "1");
  EXPECT_EQ(edit->MaxLength(), 0);
  g.form->Show();
  edit->SetFocus();
  edit->SelectAll();
  Type(*edit, "x7");  // a number field refuses the letter
  EXPECT_EQ(edit->Text(), "7");
  edit->SimulateKey(VK_ESCAPE);
  EXPECT_EQ(edit->Text(), "1");
  EXPECT_FALSE(edit->DataLink()->Modified());
  // A read-only edit, and one without a field, refuse typing and leave the dataset alone.
  g.ds->Cancel();
  edit->SetReadOnly(true);
  Type(*edit, "5");
  EXPECT_EQ(edit->Text(), "1");
  EXPECT_EQ(g.ds->State(), dsBrowse);
  edit->SetReadOnly(false);
  edit->SetDataField("");
  EXPECT_EQ(edit->Text(), "");
  Type(*edit, "5");
  EXPECT_EQ(edit->Text(), "");
}

TEST(DBEdit, AValueTheFieldRefusesKeepsTheFocusAndTheText) {
  Guests g;
  auto* edit = g.Bound<TDBEdit>("Seats", 10);
  g.form->Show();
  edit->SetFocus();
  edit->SelectAll();
  Type(*edit, "99999999999");
  EXPECT_ANY_THROW(g.other->SetFocus());
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(edit->Text(), "99999999999");
  EXPECT_EQ(g.F("Seats")->AsInteger(), 2);
  g.ds->Cancel();
  EXPECT_EQ(edit->Text(), "2");
}

TEST(DBText, ShowsTheDisplayTextOfTheCurrentRecord) {
  Guests g;
  auto* text = g.Bound<TDBText>("Name", 10);
  EXPECT_EQ(text->Caption(), "Ann");
  g.ds->Last();
  EXPECT_EQ(text->Caption(), "Cy");
  text->SetDataField("");
  EXPECT_EQ(text->Caption(), "");
}

TEST(DBCheckBox, OnClickFiresWhenTheStateFollowsTheData) {
  Log log;  // outlives the box, whose OnClick fires as the data source goes
  Guests g;
  auto* box = g.Bound<TDBCheckBox>("RSVP", 10);
  box->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(box->State())); };
  EXPECT_TRUE(box->Checked());
  g.ds->Next();  // false
  g.ds->Next();  // null: grayed
  g.ds->Prior();
  EXPECT_EQ(log, (Log{"click 0", "click 2", "click 0"}));
  log.clear();
  // Code setting the field moves the box at once; the same value fires nothing.
  g.ds->Edit();
  g.F("RSVP")->SetAsBoolean(true);
  g.F("RSVP")->SetAsBoolean(true);
  EXPECT_EQ(log, (Log{"click 1"}));
  g.ds->Cancel();
  // A text field through ValueChecked / ValueUnchecked.
  box->SetValueChecked("Yes;Y");
  box->SetValueUnchecked("No");
  box->SetDataField("Menu");
  EXPECT_EQ(box->State(), cbUnchecked);
  g.ds->First();
  EXPECT_EQ(box->State(), cbChecked);
  g.ds->Last();
  EXPECT_EQ(box->State(), cbGrayed);
}

TEST(DBCheckBox, AUserClickTogglesFromWhatMouseDownLeftAndPostWritesIt) {
  Log log;  // outlives the box, whose OnClick fires as the data source goes
  Guests g;
  auto* box = g.Bound<TDBCheckBox>("RSVP", 10);
  // The handler changes the field before the click toggles the box.
  box->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) {
    g.ds->Edit();
    g.F("RSVP")->SetAsBoolean(false);
    log.push_back("down shows " + std::to_string(box->State()));
  };
  box->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(box->State())); };
  g.form->Show();
  guitest::Click(box->Widget(), QPoint(5, 10));
  EXPECT_EQ(log, (Log{"click 0", "down shows 0", "click 1"}));
  EXPECT_TRUE(box->Checked());
  EXPECT_TRUE(box->DataLink()->Modified());
  g.ds->Post();
  EXPECT_TRUE(g.F("RSVP")->AsBoolean());
  // A text field gets the first of the checked values.
  box->OnMouseDown = nullptr;
  box->SetValueChecked("Y;Yes");
  box->SetDataField("Menu");
  g.ds->Next();
  EXPECT_FALSE(box->Checked());
  guitest::Click(box->Widget(), QPoint(5, 10));
  g.ds->Post();
  EXPECT_EQ(g.F("Menu")->AsString(), "Y");
  // A read-only box does not toggle.
  box->SetReadOnly(true);
  guitest::Click(box->Widget(), QPoint(5, 10));
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(g.ds->State(), dsBrowse);
}

TEST(DBMemo, EditsAMemoFieldAndPostsIt) {
  Guests g;
  auto* memo = g.Bound<TDBMemo>("Notes", 10);
  memo->SetHeight(80);
  EXPECT_EQ(memo->Text(), "");
  g.form->Show();
  memo->SetFocus();
  Type(*memo, "Vegan");
  memo->SimulateKey(VK_RETURN, {}, 13);
  Type(*memo, "No nuts");
  EXPECT_EQ(g.ds->State(), dsEdit);
  g.ds->Post();
  EXPECT_EQ(g.F("Notes")->AsString(), "Vegan\r\nNo nuts");
  g.ds->Next();
  EXPECT_EQ(memo->Text(), "");
  g.ds->Prior();
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Lines()->Get(1), "No nuts");
  // Without AutoDisplay the memo waits for LoadMemo before it shows or edits.
  memo->SetAutoDisplay(false);
  g.ds->Next();
  g.ds->Prior();
  EXPECT_EQ(memo->Text(), "(Notes)");
  Type(*memo, "z");
  EXPECT_EQ(g.ds->State(), dsBrowse);
  memo->LoadMemo();
  EXPECT_EQ(memo->Text(), "Vegan\r\nNo nuts");
}

TEST(DBImage, PastedPictureIsPostedAndShownAgainOnReturn) {
  Guests g;
  auto* img = g.Bound<TDBImage>("Photo", 10);
  img->SetBounds(10, 10, 60, 60);
  TBitmap bmp(8, 6);
  bmp.Canvas()->Brush()->SetColor(clRed);
  bmp.Canvas()->FillRect(Rect(0, 0, 8, 6));
  Clipboard()->Assign(bmp);
  g.form->Show();
  img->SetFocus();
  img->SimulateKey('V', {ssCtrl});
  EXPECT_EQ(g.ds->State(), dsEdit);
  g.ds->Post();
  EXPECT_FALSE(g.F("Photo")->IsNull());
  g.ds->Next();
  EXPECT_EQ(img->Picture()->Graphic(), nullptr);
  g.ds->Prior();
  ASSERT_NE(img->Picture()->Graphic(), nullptr);
  EXPECT_EQ(img->Picture()->Width(), 8);
  QImage shown = guitest::Grab(*img);
  EXPECT_EQ(guitest::PixelAt(shown, 30, 30), clRed);  // centred
  // Delete clears the picture, and posting clears the field.
  img->SimulateKey(VK_DELETE);
  g.ds->Post();
  EXPECT_TRUE(g.F("Photo")->IsNull());
}

TEST(DBNavigator, ButtonsFollowThePositionAndStateOfTheDataSet) {
  static_assert(nbDelete == 5 && nbRefresh == 9);
  Guests g;
  auto* nav = g.Add<TDBNavigator>(10, 100, 240, 25);
  auto enabled = [&] {
    std::string s;
    for (int i = nbFirst; i <= nbRefresh; ++i) s += nav->Buttons(static_cast<TNavigateBtn>(i))->Enabled() ? "1" : "0";
    return s;
  };
  EXPECT_EQ(enabled(), "0000000000");  // no data source
  nav->SetDataSource(&g.source);
  // first prior next last insert delete edit post cancel refresh
  EXPECT_EQ(enabled(), "0011111001");
  g.ds->Last();
  EXPECT_EQ(enabled(), "1100111001");
  g.ds->Edit();
  EXPECT_EQ(enabled(), "1100110110");
  g.ds->Cancel();
  g.ds->Close();
  EXPECT_EQ(enabled(), "0000000000");
  g.ds->Open();
  EXPECT_EQ(enabled(), "0011111001");
  g.ds->read_only = true;
  g.ds->Close();
  g.ds->Open();
  EXPECT_EQ(enabled(), "0011000001");
}

TEST(DBNavigator, VisibleButtonsShareTheWidthInTheirOrder) {
  Guests g;
  auto* nav = g.Add<TDBNavigator>(10, 100, 242, 25);
  nav->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast});
  std::vector<std::pair<Integer, Integer>> placed;
  for (int i = nbFirst; i <= nbRefresh; ++i) {
    TNavButton* b = nav->Buttons(static_cast<TNavigateBtn>(i));
    EXPECT_EQ(b->Index(), i);
    if (b->Visible()) placed.push_back({b->Left(), b->Width()});
  }
  EXPECT_EQ(placed, (std::vector<std::pair<Integer, Integer>>{{0, 61}, {61, 61}, {122, 60}, {182, 60}}));
  EXPECT_EQ(nav->Buttons(nbNext)->Hint(), "Next record");
}

TEST(DBNavigator, DeleteAsksFirstAndOnClickReportsTheButton) {
  Guests g;
  auto* nav = g.Add<TDBNavigator>(10, 100, 240, 25);
  nav->SetDataSource(&g.source);
  std::vector<TNavigateBtn> clicks;
  Log log;
  nav->BeforeAction = [&](TObject*, TNavigateBtn b) { log.push_back("before " + std::to_string(b)); };
  nav->OnClick = [&](TObject*, TNavigateBtn b) {
    clicks.push_back(b);
    log.push_back("click " + std::to_string(b) + " at " + g.F("Name")->AsString());
  };
  TScriptedDialogs script;
  script.Answer(mrCancel).Answer(mrOk);
  g.form->Show();
  auto press = [&](TNavigateBtn b) {
    TNavButton* btn = nav->Buttons(b);
    guitest::Click(nav->Widget(), QPoint(btn->Left() + btn->Width() / 2, btn->Top() + 10));
  };
  press(nbNext);
  press(nbDelete);  // cancelled
  EXPECT_EQ(g.ds->RowCount(), 3);
  press(nbDelete);
  EXPECT_EQ(g.ds->RowCount(), 2);
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[0].text, "Delete record?");
  EXPECT_EQ(script.Messages()[0].type, mtConfirmation);
  EXPECT_EQ(clicks, (std::vector<TNavigateBtn>{nbNext, nbDelete, nbDelete}));
  EXPECT_EQ(log, (Log{"before 2", "click 2 at Bob", "before 5", "click 5 at Bob", "before 5", "click 5 at Cy"}));
  // Without confirmation no question is asked.
  nav->SetConfirmDelete(false);
  nav->BtnClick(nbDelete);
  EXPECT_EQ(g.ds->RowCount(), 1);
  EXPECT_EQ(script.Messages().size(), 2u);
  // With the focus, the arrows pick a button and Space clicks it.
  nav->SetFocus();
  g.ds->First();
  clicks.clear();
  nav->SimulateKey(VK_RIGHT);
  nav->SimulateKey(VK_RIGHT);
  EXPECT_EQ(nav->FocusedButton(), nbNext);
  nav->SimulateKey(VK_SPACE, {}, ' ');
  EXPECT_EQ(clicks, (std::vector<TNavigateBtn>{nbNext}));
  // Insert, post and cancel through the buttons.
  nav->BtnClick(nbInsert);
  EXPECT_EQ(g.ds->State(), dsInsert);
  nav->BtnClick(nbCancel);
  EXPECT_EQ(g.ds->State(), dsBrowse);
  EXPECT_TRUE(script.Failures().empty());
}

// What a user does on a record page: types into an edit, which lights the
// navigator's Post and Cancel, and clicks Post (the edit keeps the focus, its
// text reaches the field) or Cancel (the typing is dropped).
TEST(DBNavigator, PostAndCancelFinishWhatWasTypedInAnEdit) {
  Guests g;
  auto* edit = g.Bound<TDBEdit>("Name", 10);
  auto* nav = g.Add<TDBNavigator>(10, 100, 240, 25);
  nav->SetDataSource(&g.source);
  g.form->Show();
  auto press = [&](TNavigateBtn b) {
    TNavButton* btn = nav->Buttons(b);
    guitest::Click(nav->Widget(), QPoint(btn->Left() + btn->Width() / 2, btn->Top() + 10));
  };
  edit->SetFocus();
  edit->SelectAll();
  Type(*edit, "Dora");
  EXPECT_TRUE(nav->Buttons(nbPost)->Enabled());
  EXPECT_TRUE(nav->Buttons(nbCancel)->Enabled());
  EXPECT_FALSE(nav->Buttons(nbEdit)->Enabled());
  press(nbPost);
  EXPECT_EQ(g.ds->State(), dsBrowse);
  EXPECT_EQ(g.F("Name")->AsString(), "Dora");
  EXPECT_EQ(g.ds->StoredBytes(0, 1).substr(0, 5), std::string("Dora\0", 5));
  EXPECT_TRUE(edit->Focused());
  EXPECT_FALSE(nav->Buttons(nbPost)->Enabled());
  // Typing again, then Cancel: the edit shows the stored name again.
  Type(*edit, "x");
  EXPECT_EQ(edit->Text(), "Dorax");
  press(nbCancel);
  EXPECT_EQ(g.ds->State(), dsBrowse);
  EXPECT_EQ(edit->Text(), "Dora");
  EXPECT_FALSE(edit->DataLink()->Modified());
  // Moving on with a pending change posts it on the way.
  edit->SimulateKey(VK_END);
  Type(*edit, "h");
  press(nbNext);
  EXPECT_EQ(edit->Text(), "Bob");
  g.ds->First();
  EXPECT_EQ(g.F("Name")->AsString(), "Dorah");
}

}  // namespace

