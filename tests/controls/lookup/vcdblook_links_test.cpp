// The lookup combo on a field the data set fills through its "LookupFields"
// and "LookupLinks" lines: the guest's group name, looked up by the guest's
// group number in a table of groups (the library's tables over a database
// file).
#include "controls/base/vcpdetable.h"
#include "controls/grid/vcdblook.h"
#include "controls/grid/vcsearchtimer.h"
#include "gui/forms.h"
#include "tests/controls/lookup/lookup_fixture.h"
#include "tests/controls/pde/pdefixture.h"

namespace {

class LinkedLookupTest : public pdetest::GuestDb {
 protected:
  void SetUp() override {
    GuestDb::SetUp();
    TvcSearchTimer::UseManualClock(true);
    guests.SetDatabaseName(path);
    guests.SetTableName("guests");
    vcDataSet_SetLookupLink(&guests, "GroupName", path, "groups", "name", "id", "grp;id", "L");
    guests.FieldDefs().Update();
    for (int i = 0; i < guests.FieldDefs().Count(); ++i) guests.FieldDefs()[i]->CreateField(&guests);
    TField* f = CreateFieldOfType(ftString, &guests);
    f->SetSize(20);
    f->SetFieldName("GroupName");
    f->SetCalculated(true);
    f->SetDataSet(&guests);
    guests.Open();
    groups.SetDatabaseName(path);
    groups.SetTableName("groups");
    groups.Open();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, 360, 200);
    source = new TDataSource(form.get());
    source->SetDataSet(&guests);
    combo = new TvcDBLookupCombo(form.get());
    combo->SetParent(form.get());
    combo->SetBounds(10, 10, 200, 24);
    combo->SetDataSource(source);
    combo->SetLookupTable(&groups);
    combo->SetDataField("GroupName");
    form->Show();
    guitest::Flush();
    combo->SetFocus();
    guitest::Flush();
  }
  void TearDown() override {
    form.reset();
    guests.Close();
    groups.Close();
    TvcSearchTimer::UseManualClock(false);
    GuestDb::TearDown();
  }

  TvcTable guests, groups;
  std::unique_ptr<TForm> form;
  TDataSource* source = nullptr;
  TvcDBLookupCombo* combo = nullptr;
};

TEST_F(LinkedLookupTest, ShowsPicksAndRefreshesTheLinkedGroup) {
  // The links name the lookup field; the lookup line the display field.
  EXPECT_EQ(combo->LookupField(), "id");
  ASSERT_NE(combo->List()->DisplayField(), nullptr);
  EXPECT_EQ(combo->List()->DisplayField()->FieldName(), "name");
  EXPECT_EQ(combo->Text(), "Family");  // guest 1, group 1
  guests.Next();
  EXPECT_EQ(combo->Text(), "Friends");

  // The group renamed behind the guest's back: RefreshDisplay looks it up again.
  guests.First();
  ASSERT_TRUE(groups.Locate("id", Variant(Integer(1)), {}));
  groups.Edit();
  groups.FieldByName("name")->SetAsString("Kin");
  groups.Post();
  groups.Last();
  combo->RefreshDisplay();
  EXPECT_EQ(combo->Text(), "Kin");
  EXPECT_EQ(groups.FieldByName("id")->AsInteger(), 1);
  EXPECT_EQ(combo->LookupValue(), "1");

  // Typed into the open list and taken: the group number goes to the guest.
  lookuptest::Type(combo, "{Alt+Down}");
  ASSERT_TRUE(combo->ListVisible());
  lookuptest::Type(combo, "{Bs}wo");
  TvcSearchTimer::Advance(333);
  guitest::Flush();
  EXPECT_EQ(groups.FieldByName("name")->AsString(), "Work");
  lookuptest::Type(combo, "{Enter}");
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(guests.FieldByName("grp")->AsInteger(), 3);
  guests.Post();
  EXPECT_EQ(guests.FieldByName("GroupName")->AsString(), "Work");
  EXPECT_EQ(combo->Text(), "Work");
  EXPECT_EQ(pdetest::SqlColumn(path, "SELECT grp FROM guests WHERE id = 1"), (std::vector<std::string>{"3"}));
}

}  // namespace
