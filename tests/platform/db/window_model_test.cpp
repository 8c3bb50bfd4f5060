// The buffer window against a plain model of the data: random runs of moves,
// inserts, appends, deletes, edits, bookmarks and window resizes on a dataset
// with two links of different sizes. After every step each link must show
// consecutive records of the model with the current one at its ActiveRecord,
// as many as it has room for, each with its calculated field worked out for
// that record, and a scroll must report how far the link's window moved. The
// runs are seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "tests/platform/db/memdataset.h"

using dbtest::TMemDataSet;
using dbtest::TRecordingLink;

namespace {

enum Step {
  kNext, kPrior, kFirst, kLast, kMoveBy, kInsertPost, kAppendPost, kDelete, kInsertCancel,
  kResizeA, kResizeB, kEditPost, kMoveDisabled, kBookmarkReturn, kRefresh, kStepCount
};

std::vector<int> Shown(TDataLink& link, TDataSet& ds) {
  std::vector<int> rows;
  int saved = link.ActiveRecord();
  for (int i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    int n = ds.FieldByName("N")->AsInteger();
    EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 2 * n) << "row " << i;
    rows.push_back(n);
  }
  link.SetActiveRecord(saved);
  return rows;
}

class ModelRun {
 public:
  explicit ModelRun(unsigned seed) : rng_(seed) {
    for (int i = Pick(15); i > 0; --i) {
      ds_.AddRow({std::to_string(next_)});
      model_.push_back(next_++);
    }
    auto* n = new TIntegerField(&ds_);
    n->SetFieldName("N");
    n->SetDataSet(&ds_);
    auto* twice = new TIntegerField(&ds_);
    twice->SetFieldName("Twice");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(&ds_);
    ds_.OnCalcFields = [n, twice](TDataSet*) {
      if (!n->IsNull()) twice->SetAsInteger(2 * n->AsInteger());
    };
    source_.SetDataSet(&ds_);
    a_.SetBufferCount(1 + Pick(8));
    b_.SetBufferCount(1 + Pick(8));
    a_.SetDataSource(&source_);
    b_.SetDataSource(&source_);
    ds_.Open();
  }
  ~ModelRun() {
    a_.SetDataSource(nullptr);
    b_.SetDataSource(nullptr);
  }

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  void Do(Step step) {
    switch (step) {
      case kNext: MoveModel(ds_.MoveBy(1)); break;
      case kPrior: MoveModel(ds_.MoveBy(-1)); break;
      case kFirst: ds_.First(); pos_ = 0; break;
      case kLast: ds_.Last(); pos_ = std::max(0, Count() - 1); break;
      case kMoveBy: MoveModel(ds_.MoveBy(Pick(13) - 6)); break;
      case kInsertPost:
        ds_.Insert();
        ds_.FieldByName("N")->SetAsInteger(next_);
        ds_.Post();
        model_.insert(model_.begin() + pos_, next_++);
        break;
      case kAppendPost:
        ds_.Append();
        ds_.FieldByName("N")->SetAsInteger(next_);
        ds_.Post();
        model_.push_back(next_++);
        pos_ = Count() - 1;
        break;
      case kDelete:
        if (model_.empty()) break;
        ds_.Delete();
        model_.erase(model_.begin() + pos_);
        pos_ = std::min(pos_, std::max(0, Count() - 1));
        break;
      case kInsertCancel: ds_.Insert(); ds_.Cancel(); break;
      case kResizeA: a_.SetBufferCount(1 + Pick(10)); break;
      case kResizeB: b_.SetBufferCount(1 + Pick(10)); break;
      case kEditPost:
        if (model_.empty()) break;
        ds_.Edit();
        model_[static_cast<size_t>(pos_)] += 1000;
        ds_.FieldByName("N")->SetAsInteger(model_[static_cast<size_t>(pos_)]);
        ds_.Post();
        break;
      case kMoveDisabled:
        ds_.DisableControls();
        MoveModel(ds_.MoveBy(Pick(9) - 4));
        ds_.EnableControls();
        break;
      case kBookmarkReturn: {
        if (model_.empty()) break;
        TBookmark mark = ds_.GetBookmark();
        ds_.MoveBy(Pick(9) - 4);
        ds_.GotoBookmark(mark);
        ds_.FreeBookmark(mark);
        break;
      }
      case kRefresh: ds_.Refresh(); break;
      case kStepCount: break;
    }
  }

  // Each link's rows, checked against the model; a scroll's distance against
  // where the link's first row was before the step.
  void Check(bool scrolled, const int (&first_before)[2]) {
    if (model_.empty()) {
      ASSERT_TRUE(ds_.IsEmpty());
      return;
    }
    ASSERT_EQ(ds_.FieldByName("N")->AsInteger(), model_[static_cast<size_t>(pos_)]);
    TRecordingLink* links[] = {&a_, &b_};
    for (int i = 0; i < 2; ++i) {
      TRecordingLink& link = *links[i];
      SCOPED_TRACE(i == 0 ? "link a" : "link b");
      std::vector<int> rows = Shown(link, ds_);
      int first = pos_ - link.ActiveRecord();
      ASSERT_GE(first, 0);
      ASSERT_EQ(static_cast<int>(rows.size()), std::min(link.BufferCount(), Count()));
      for (size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(rows[r], model_[static_cast<size_t>(first) + r]);
      if (scrolled) {
        ASSERT_LE(link.scrolls.size(), 1u);
        ASSERT_EQ(first - first_before[i], link.scrolls.empty() ? 0 : link.scrolls[0]);
      }
    }
  }

  void RandomStep(std::string& trace) {
    auto step = static_cast<Step>(Pick(kStepCount));
    trace += std::to_string(step) + " ";
    int first_before[2] = {pos_ - a_.ActiveRecord(), pos_ - b_.ActiveRecord()};
    a_.scrolls.clear();
    b_.scrolls.clear();
    Do(step);
    Check(step == kNext || step == kPrior || step == kMoveBy, first_before);
  }

 private:
  int Count() const { return static_cast<int>(model_.size()); }
  void MoveModel(int moved) { pos_ += moved; }

  std::mt19937 rng_;
  TMemDataSet ds_{{{"N", ftInteger}}};
  std::vector<int> model_;
  int next_ = 1;
  int pos_ = 0;
  TDataSource source_{nullptr};
  TRecordingLink a_;
  TRecordingLink b_;
};

}  // namespace

TEST(DbDataLinkWindow, RandomRunsAgreeWithAModelOfTheData) {
  for (unsigned seed = 1; seed <= 500; ++seed) {
    ModelRun run(seed);
    std::string trace;
    for (int i = 0; i < 60; ++i) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", steps " + trace);
      run.RandomStep(trace);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}
