// The lifetime model under the controls: a component that defers its freeing
// waits for the outermost dispatch, its events stop reaching handlers once it
// was asked to go, weak references go by token and not by address (checked on
// memory that is reused for a new object, in every build), and events keep
// the std::function manners their callers use.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/classes/classes.h"

// The compiler takes every delete for the end of the object; here a delete
// during a dispatch is exactly what leaves it whole.
#pragma GCC diagnostic ignored "-Wuse-after-free"

namespace {

class TDeferring : public TComponent {
 public:
  TDeferring(TComponent* owner, std::vector<std::string>* log, std::string name)
      : TComponent(owner), log_(log), name_(std::move(name)) {}
  ~TDeferring() override { log_->push_back(name_ + " freed"); }
  TNotifyEvent OnPing;

 protected:
  bool DefersFree() const override { return true; }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST(Liveness, AFreeDuringADispatchWaitsForTheOutermostToEnd) {
  std::vector<std::string> log;
  auto* a = new TDeferring(nullptr, &log, "a");
  a->OnPing = [&](TObject*) { log.push_back("ping"); };
  delete a;  // no dispatch: at once
  EXPECT_EQ(log, std::vector<std::string>{"a freed"});

  log.clear();
  auto* owner = new TComponent(nullptr);
  auto* b = new TDeferring(owner, &log, "b");
  auto* c = new TDeferring(nullptr, &log, "c");
  b->OnPing = [&](TObject*) { log.push_back("ping b"); };
  {
    TDispatchScope outer;
    {
      TDispatchScope inner;
      delete b;
      delete b;  // a second free of a waiting component changes nothing
      EXPECT_TRUE(b->FreeRequested());
      b->OnPing(b);  // its events no longer reach their handler
      // Its owner goes at once (it does not defer) and leaves it waiting.
      delete owner;
    }
    EXPECT_TRUE(log.empty()) << "still inside the outer dispatch";
    c->OnPing = [&](TObject*) { delete c; };
    c->OnPing(c);
    EXPECT_TRUE(c->FreeRequested());
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"b freed", "c freed"}));
}

// The address case: a new object in the very memory of a freed one is not
// taken for it (an address registry would answer yes).
TEST(Liveness, AWeakReferenceGoesByTokenNotByAddress) {
  std::vector<std::string> log;
  void* memory = ::operator new(sizeof(TDeferring));
  auto* first = new (memory) TDeferring(nullptr, &log, "first");
  TWeakRef<TDeferring> to_first = first;
  EXPECT_TRUE(to_first.Is(first));
  first->~TDeferring();
  auto* second = new (memory) TDeferring(nullptr, &log, "second");
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  EXPECT_FALSE(to_first);
  EXPECT_EQ(to_first.get(), nullptr);
  EXPECT_FALSE(to_first.Is(second));
  TWeakRef<TDeferring> to_second = second;
  EXPECT_EQ(to_second.get(), second);
  second->~TDeferring();
  ::operator delete(memory);
  EXPECT_FALSE(to_second);
}

TEST(Liveness, EventsKeepTheMannersOfAFunctionMember) {
  int calls = 0;
  TNotifyEvent e;
  EXPECT_FALSE(e);
  e(nullptr);  // unassigned: nothing
  e = [&](TObject*) { ++calls; };
  EXPECT_TRUE(e);
  std::function<void(TObject*)> as_function = e;
  as_function(nullptr);
  TNotifyEvent copy = e;
  copy(nullptr);
  e = nullptr;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e == nullptr);
  copy = {};
  EXPECT_FALSE(copy);
  EXPECT_EQ(calls, 2);

  // A handler may replace its own event while it runs.
  TEvent<int(int)> twice;
  twice = [&](int v) {
    twice = nullptr;
    return v * 2;
  };
  EXPECT_EQ(twice(21), 42);
  EXPECT_FALSE(twice);
  EXPECT_EQ(twice(1), 0);
}

// A weak reference lets go at Free or delete, also when the freeing itself
// waits for the dispatch: it never hands out a component on its way out, nor
// does one taken afterwards. The waiting free does not run on a component
// that something else freed first.
TEST(Liveness, AWeakReferenceLetsGoAtTheFreeEvenWhileTheFreeingWaits) {
  struct Case {
    const char* name;
    bool by_free;  // Free, else delete
    bool owned;
  };
  const Case cases[] = {{"Free of an owned component", true, true},
                        {"Free of one without an owner", true, false},
                        {"delete", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* a = new TDeferring(c.owned ? &owner : nullptr, &log, "a");
    TWeakRef<TDeferring> ref = a;
    {
      TDispatchScope dispatch;
      if (c.by_free) TComponent::Free(a);
      else delete a;
      EXPECT_TRUE(a->FreeRequested());
      EXPECT_FALSE(ref);
      EXPECT_EQ(ref.get(), nullptr);
      EXPECT_FALSE(TWeakRef<TDeferring>(a));  // taken after the free
      EXPECT_EQ(owner.ComponentCount(), 0);
      EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, std::vector<std::string>{"a freed"});
  }

  // Freed at once by someone else before the waiting free's turn comes.
  std::vector<std::string> log;
  std::vector<std::function<void()>> posted;
  TDispatchScope::SetPoster([&](std::function<void()> f) { posted.push_back(std::move(f)); });
  auto* b = new TDeferring(nullptr, &log, "b");
  {
    TDispatchScope dispatch;
    delete b;
  }
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(log.empty());
  TDispatchScope::SetPoster(nullptr);
  delete b;  // no dispatch now: at once
  EXPECT_EQ(log, std::vector<std::string>{"b freed"});
  posted[0]();  // the waiting free finds nothing to free
  EXPECT_EQ(log, std::vector<std::string>{"b freed"});
}

}  // namespace
