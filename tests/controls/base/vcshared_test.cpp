// The small shared classes: the data source, the dialog base, the
// collections behind the navigator's buttons, a dialog form's position.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/base/vccollection.h"
#include "controls/base/vcdatsrc.h"
#include "controls/base/vcdialog.h"
#include "controls/base/vctypes.h"
#include "controls/base/vcvdbtb.h"
#include "platform/classes/typinfo.h"
#include "tests/controls/base/library_tables.h"

namespace {

TEST(SharedClasses, TheDialogBaseIsAbstract) {
  // The base class can be created, but both calls raise EAbstractError, so a concrete dialog has
  // to supply them.
  TvcCustomDialog dialog(nullptr);
  EXPECT_THROW(dialog.Execute(), EAbstractError);
  EXPECT_THROW(dialog.GetPrimaryDataSet(), EAbstractError);
}

TEST(SharedClasses, CollectionsAnswerForTheirItemsWithoutCounting) {
  TvcCollection buttons;
  TvcCollectionItem* first = buttons.Add();
  TvcCollectionItem* second = buttons.Add();
  second->SetDisplayName("Next");
  // An item without a display name of its own answers with its class name.
  EXPECT_EQ(first->GetDisplayName(), "TvcCollectionItem");
  // The answers are fixed, 1 for _AddRef and 0 for _Release, and no count is kept. A _Release that
  // returns 0 does not destroy the item: first is used again further down.
  EXPECT_EQ(first->_AddRef(), 1);
  EXPECT_EQ(first->_Release(), 0);
  EXPECT_EQ(buttons._AddRef(), 1);

  void* obj = nullptr;
  // Success is 0. The pointer comes back as void*, so it must be cast to the interface that was
  // asked for and to nothing else.
  EXPECT_EQ(buttons.QueryInterface(TvcInterfaceId::Collection, &obj), 0);
  auto* list = static_cast<IvcCollection*>(obj);
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(1)->GetDisplayName(), "Next");
  EXPECT_EQ(list->GetItem(1)->GetInstance(), second);
  EXPECT_EQ(list->GetItem(0)->GetCollection(), list);
  // Collections and items each refuse the other's interface, and a refusal also clears obj, so the
  // pointer left from the earlier call cannot be used by mistake.
  EXPECT_EQ(buttons.QueryInterface(TvcInterfaceId::CollectionItem, &obj), vcE_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(second->QueryInterface(TvcInterfaceId::CollectionItem, &obj), 0);
  EXPECT_EQ(second->QueryInterface(TvcInterfaceId::Collection, &obj), vcE_NOINTERFACE);

  // Moving second to the front pushes first to index 1. Delete(0) then removes second, leaving one
  // item, so index 1 is out of range and raises EListError.
  second->SetIndex(0);
  EXPECT_EQ(buttons.Items(0), second);
  EXPECT_EQ(first->Index(), 1);
  buttons.Delete(0);
  EXPECT_EQ(buttons.Count(), 1);
  EXPECT_THROW(buttons.Items(1), EListError);
}

TEST(SharedClasses, FormPositionIsPublishedAndCopied) {
  TvcFormPosition where;
  // The values are set through the published property names, so renaming or unpublishing one of
  // them breaks this test even if the accessors still work.
  SetOrdProp(&where, "Left", 10);
  SetOrdProp(&where, "Top", 20);
  SetOrdProp(&where, "Width", 300);
  SetOrdProp(&where, "Height", 200);
  TvcFormPosition copy;
  copy.Assign(&where);
  EXPECT_EQ(copy.Left(), 10);
  EXPECT_EQ(copy.Top(), 20);
  EXPECT_EQ(copy.Width(), 300);
  EXPECT_EQ(copy.Height(), 200);
}

class SharedDataSource : public ctltest::LibraryTables {};

TEST_F(SharedDataSource, HearsUpdateDataBeforeThePost) {
  TvcVDBTable& table = *CreateTable("Notes.dat", {{"Text", ftString, 20}});
  table.Open();
  TvcDataSource source(nullptr);
  EXPECT_TRUE(vcIsClass(&source, "TDataSource"));
  source.SetDataSet(&table);
  std::vector<TDataSetState> seen;
  // Records the table's state at each call. A single dsInsert shows that the event fired once and
  // while the record was still being inserted, when a handler can still write to its fields.
  source.OnUpdateData = [&](TObject*) { seen.push_back(table.State()); };
  table.Append();
  table.FieldByName("Text")->SetAsString("toast");
  table.Post();
  EXPECT_EQ(seen, (std::vector<TDataSetState>{dsInsert}));
  EXPECT_EQ(table.FieldByName("Text")->AsString(), "toast");
}

}  // namespace
