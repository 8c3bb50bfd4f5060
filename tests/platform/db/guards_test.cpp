// The dataset's guards: controls held and a bookmark kept, on the normal way
// out (Close) and when the work fails.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "tests/platform/db/memdataset.h"

using dbtest::FieldSpec;
using dbtest::TMemDataSet;

namespace {

struct TWorkFailed : std::runtime_error {
  TWorkFailed() : std::runtime_error("work") {}
};
struct TControlFailed : std::runtime_error {
  TControlFailed() : std::runtime_error("control") {}
};

// A control that counts what it hears and can refuse a refresh.
class TRefusingLink : public TDataLink {
 public:
  int changes = 0;
  bool refuse = false;

 protected:
  void DataSetChanged() override {
    ++changes;
    if (refuse) throw TControlFailed();
  }
};

std::unique_ptr<TMemDataSet> Rows(int n) {
  auto ds = std::make_unique<TMemDataSet>(std::vector<FieldSpec>{{"ID", ftInteger}});
  for (int i = 1; i <= n; ++i) ds->AddRow({std::to_string(i)});
  ds->Open();
  return ds;
}

int Id(TDataSet* ds) { return ds->FieldByName("ID")->AsInteger(); }

TEST(DbGuards, ControlsHeldHearOnceAtTheEndAndTheFirstFailureArrives) {
  auto ds = Rows(5);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TRefusingLink link;
  link.SetDataSource(&source);
  link.changes = 0;

  {
    TControlsDisabled held(ds.get());
    ds->Last();
    ds->First();
    EXPECT_EQ(link.changes, 0);
    held.Close();
    EXPECT_EQ(link.changes, 1);
  }
  EXPECT_FALSE(ds->ControlsDisabled());

  // The control refuses the refresh at the end of work that failed: the
  // work's failure arrives and the controls are enabled all the same.
  link.refuse = true;
  EXPECT_THROW(
      {
        TControlsDisabled held(ds.get());
        ds->Last();
        throw TWorkFailed();
      },
      TWorkFailed);
  EXPECT_FALSE(ds->ControlsDisabled());

  // On the normal way out the refusal reaches the caller.
  {
    TControlsDisabled held(ds.get());
    ds->First();
    EXPECT_THROW(held.Close(), TControlFailed);
  }
  EXPECT_FALSE(ds->ControlsDisabled());
  link.SetDataSource(nullptr);
}

TEST(DbGuards, ABookmarkKeptIsFreedOnEveryWayOutAndReturnedToWhenAsked) {
  auto ds = Rows(9);
  ds->MoveBy(4);  // on 5
  const struct {
    bool go_back, fail;
    int ends_on;
  } cases[] = {{true, false, 5}, {true, true, 5}, {false, false, 9}, {false, true, 9}};
  for (const auto& c : cases) {
    try {
      TBookmarkKept kept(ds.get(), c.go_back);
      ds->Last();
      if (c.fail) throw TWorkFailed();
      kept.Close();
    } catch (const TWorkFailed&) {
    }
    EXPECT_EQ(Id(ds.get()), c.ends_on) << c.go_back << c.fail;
    ds->First();
    ds->MoveBy(4);
  }

  // The record marked is gone: going back fails, and the bookmark is freed
  // all the same (a sanitizer build reports it otherwise).
  TBookmarkKept kept(ds.get(), true);
  ds->Delete();
  EXPECT_THROW(kept.Close(), EDatabaseError);
  EXPECT_TRUE(kept.Closed());
}

}  // namespace
