#include "platform/rtl/scope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/stringlist.h"

namespace {

struct TWorkFailed : std::runtime_error {
  TWorkFailed() : std::runtime_error("work") {}
};
struct TCleanupFailed : std::runtime_error {
  TCleanupFailed() : std::runtime_error("cleanup") {}
};

// The work of a scope, then its clean-up, each of which may fail; what the
// caller hears of and how often the clean-up ran.
struct TOutcome {
  std::string caught;
  int cleanups = 0;
};

TOutcome RunScope(bool work_fails, bool cleanup_fails) {
  TOutcome out;
  try {
    TCleanup done([&] {
      ++out.cleanups;
      if (cleanup_fails) throw TCleanupFailed();
    });
    if (work_fails) throw TWorkFailed();
    done.Close();
  } catch (const std::exception& e) {
    out.caught = e.what();
  }
  return out;
}

TEST(RtlCleanup, RunsOnceOnEveryPathAndTheFirstFailureArrives) {
  const struct {
    bool work_fails, cleanup_fails;
    const char* caught;
  } cases[] = {
      {false, false, ""},
      // The normal way out: Close() lets the clean-up's failure through.
      {false, true, "cleanup"},
      {true, false, "work"},
      // The exceptional way out: the work's failure arrives, not the clean-up's.
      {true, true, "work"},
  };
  for (const auto& c : cases) {
    const TOutcome out = RunScope(c.work_fails, c.cleanup_fails);
    EXPECT_EQ(out.caught, c.caught) << c.work_fails << c.cleanup_fails;
    EXPECT_EQ(out.cleanups, 1) << c.work_fails << c.cleanup_fails;
  }
}

TEST(RtlCleanup, AScopeLeftWithoutCloseStillCleansUpAndGuardsUnwindInReverse) {
  std::vector<std::string> order;
  auto body = [&](bool leave_early) {
    TCleanup outer([&] { order.push_back("outer"); });
    TCleanup inner([&] {
      order.push_back("inner");
      throw TCleanupFailed();
    });
    if (leave_early) return;
    inner.Dismiss();
    outer.Close();
    outer.Close();
  };
  EXPECT_NO_THROW(body(true));
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
  order.clear();
  body(false);
  EXPECT_EQ(order, (std::vector<std::string>{"outer"}));
}

TEST(RtlUpdating, HoldsChangesUntilClosedAndEndsTheUpdateWhenWorkFails) {
  TStringList list;
  int changes = 0;
  bool refuse = false;
  list.OnChange = [&](TObject*) {
    ++changes;
    if (refuse) throw TCleanupFailed();
  };
  {
    TUpdating updating(&list);
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(changes, 0);
    updating.Close();
    EXPECT_EQ(changes, 1);
  }
  EXPECT_EQ(changes, 1);

  // The change handler fails at the end of a failed update: the update is
  // over all the same, and the work's failure is what arrives.
  refuse = true;
  EXPECT_THROW(
      {
        TUpdating updating(&list);
        list.Add("c");
        throw TWorkFailed();
      },
      TWorkFailed);
  EXPECT_EQ(changes, 2);
  refuse = false;
  list.Add("d");
  EXPECT_EQ(changes, 3);

  // On the normal way out the handler's failure reaches the caller.
  refuse = true;
  TUpdating updating(&list);
  list.Add("e");
  EXPECT_THROW(updating.Close(), TCleanupFailed);
  refuse = false;
  list.Add("f");
  EXPECT_EQ(changes, 5);
}

}  // namespace
