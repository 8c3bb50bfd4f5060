/*
 * Exercises component ownership: insertion and removal, the order in which a tree is freed, who
 * hears of it, the naming rules, and the state flags during loading, updating and destruction.
 * Most tests build a small tree of TRecorder objects that share one log, clear the entries made by
 * the set-up, perform one operation and compare the complete log, so order counts as much as
 * content. A log is declared before the stack components that write to it, because their
 * destructors still append entries at the end of the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/classes.h"

namespace {

// Logs every notification it receives as "receiver:op:component", and what
// kind of object the component still was when it was told.
class TRecorder : public TComponent {
  VELMORA_CLASS(TRecorder, TComponent)

 public:
  // The owner goes to the base constructor and the name is set only afterwards, so whoever is told
  // while the component joins sees it unnamed. This class's overrides are not yet in force for the
  // new object at that point.
  TRecorder(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(name);
  }
  // The name can still be read here because the TComponent part is destroyed after this body.
  // Anything the base destructor sets off is therefore logged after this entry.
  ~TRecorder() override {
    if (log_) log_->push_back("~" + Name());
  }

  TComponent* ref = nullptr;  // a reference kept safe by FreeNotification
  // Filled by virtual dispatch on the leaving component: "TRecorder" here proves that its derived
  // part still stood when the notice came.
  std::string last_removed_class;

  using TComponent::Updated;
  using TComponent::Updating;

 protected:
  // The entry is written before the inherited call, so a receiver stands in the log ahead of
  // whatever that call sets off. The reference is dropped by comparing addresses, and only on
  // opRemove.
  void Notification(TComponent* c, TOperation op) override {
    if (log_) log_->push_back(Name() + (op == opInsert ? ":ins:" : ":rem:") + c->Name());
    TComponent::Notification(c, op);
    if (op == opRemove) {
      last_removed_class = c->ClassName();
      if (c == ref) ref = nullptr;
    }
  }
  void Loaded() override {
    TComponent::Loaded();
    if (log_) log_->push_back("loaded:" + Name());
  }

 private:
  // Borrowed, and must outlive the recorder. Null makes the recorder silent, which keeps a form's
  // own entries out of a comparison.
  std::vector<std::string>* log_;
};

// Has no Assign of its own and no kinship with TCopyable, so it serves as the source that cannot
// be assigned.
class TOther : public TPersistent {
  VELMORA_CLASS(TOther, TPersistent)
};

class TCopyable : public TPersistent {
  VELMORA_CLASS(TCopyable, TPersistent)
 public:
  int value = 0;
  // A null source fails the dynamic_cast just as a foreign class does, so both fall through to the
  // inherited Assign, which raises the error naming source and target.
  void Assign(TPersistent* source) override {
    if (auto* c = dynamic_cast<TCopyable*>(source)) {
      value = c->value;
      return;
    }
    TPersistent::Assign(source);
  }
};

TEST(ClassesPersistent, AssignCopiesKnownSourcesAndNamesBothClassesOtherwise) {
  TCopyable a, b;
  b.value = 7;
  a.Assign(&b);
  EXPECT_EQ(a.value, 7);

  TOther other;
  struct Case {
    TPersistent* source;
    const char* message;
  } cases[] = {
      {&other, "Cannot assign a TOther to a TCopyable"},
      {nullptr, "Cannot assign a nil to a TCopyable"},
  };
  for (const Case& c : cases) {
    try {
      a.Assign(c.source);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Still the 7 from the successful assignment: neither refused source touched the value.
  EXPECT_EQ(a.value, 7);
}

TEST(ClassesComponent, OwnerFreesItsComponentsLastFirstAndTheyLeaveItsList) {
  std::vector<std::string> log;
  auto* form = new TRecorder(nullptr, "Form", nullptr);
  new TRecorder(form, "A", &log);
  auto* b = new TRecorder(form, "B", &log);
  new TRecorder(b, "B1", &log);
  log.clear();
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(b->Owner(), form);
  TComponent::Free(form);
  // The list is A, B. B goes first while A is still there to hear of it; its destructor body logs
  // "~B" before the base part frees B1; A goes last, with no sibling left to tell.
  EXPECT_EQ(log, (std::vector<std::string>{"A:rem:B", "~B", "~B1", "~A"}));
}

TEST(ClassesComponent, InsertAndRemoveAreAnnouncedToTheOwnerAndEveryComponentItHolds) {
  std::vector<std::string> log;
  TRecorder owner(nullptr, "Owner", &log);
  auto* a = new TRecorder(&owner, "", &log);  // named after joining, as forms do
  a->SetName("A");
  log.clear();
  auto* b = new TRecorder(nullptr, "B", &log);
  owner.InsertComponent(b);
  // The newcomer is already in the list when the news goes round, so it hears of its own
  // insertion, as the last one.
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:ins:B", "A:ins:B", "B:ins:B"}));

  log.clear();
  owner.RemoveComponent(b);
  EXPECT_EQ(b->Owner(), nullptr);
  // On removal B is not told about itself, unlike on insertion.
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:rem:B", "A:rem:B"}));

  // Freeing a component tells the owner and the rest while it is still whole.
  owner.InsertComponent(b);
  log.clear();
  TComponent::Free(b);
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:rem:B", "A:rem:B", "~B"}));
  EXPECT_EQ(owner.last_removed_class, "TRecorder");
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.FindComponent("b"), nullptr);
}

// A component that ignores its siblings is passed over for their comings and
// goings while it owns nothing, except for those of its free-notification
// partners, and told again, in its place, once it owns components.
TEST(ClassesComponent, ComponentsIgnoringSiblingsHearOnlyOfPartnersUnlessTheyOwnSome) {
  class TQuiet : public TRecorder {
   public:
    TQuiet(TComponent* owner, std::string name, std::vector<std::string>* log)
        : TRecorder(owner, std::move(name), log) {
      // Set in the constructor, so it already holds for siblings that are inserted later.
      IgnoreSiblings();
    }
  };
  std::vector<std::string> log;
  TRecorder owner(nullptr, "Owner", &log);
  new TRecorder(&owner, "A", &log);
  auto* q = new TQuiet(&owner, "Q", &log);
  new TRecorder(&owner, "C", &log);
  log.clear();
  auto* n = new TRecorder(nullptr, "N", &log);
  owner.InsertComponent(n);
  // Q owns nothing and is no partner of N, so it is missing between A and C.
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:ins:N", "A:ins:N", "C:ins:N", "N:ins:N"}));

  new TRecorder(q, "Q1", &log);
  log.clear();
  auto* m = new TRecorder(nullptr, "M", &log);
  owner.InsertComponent(m);
  // Owning Q1 brings Q back at its old place after A, with Q1 told right after it.
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:ins:M", "A:ins:M", "Q:ins:M", "Q1:ins:M", "C:ins:M", "N:ins:M",
                                           "M:ins:M"}));

  auto* r = new TQuiet(&owner, "R", &log);
  // R asks and M is the one that leaves later, so this also relies on the link working in both
  // directions.
  r->FreeNotification(m);
  log.clear();
  TComponent::Free(n);
  // R ignores siblings, owns nothing and is a partner of M only, so N goes without R being told.
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:rem:N", "A:rem:N", "Q:rem:N", "Q1:rem:N", "C:rem:N", "M:rem:N",
                                           "~N"}));
  log.clear();
  owner.RemoveComponent(m);
  // M is merely taken out of the owner, not freed, yet its partner R is told. M now has no owner,
  // so the test has to free it itself.
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:rem:M", "A:rem:M", "Q:rem:M", "Q1:rem:M", "C:rem:M", "R:rem:M"}));
  TComponent::Free(m);
}

// A component told of an insert frees siblings (one before it, shifting the
// list, and one after it): the freed are told nothing, the rest once each.
TEST(ClassesComponent, ComponentsFreedDuringAnAnnouncementAreNotTold) {
  class TFreer : public TRecorder {
   public:
    using TRecorder::TRecorder;
    std::vector<TComponent*> victims;

   protected:
    void Notification(TComponent* c, TOperation op) override {
      TRecorder::Notification(c, op);
      if (op != opInsert) return;
      std::vector<TComponent*> going;
      // The victims move to a local list before the first one is freed, so a further insert notice
      // arriving meanwhile would find the list empty and could not free them twice.
      going.swap(victims);
      for (TComponent* v : going) TComponent::Free(v);
    }
  };
  std::vector<std::string> log;
  TRecorder owner(nullptr, "Owner", &log);
  auto* a = new TRecorder(&owner, "A", &log);
  auto* freer = new TFreer(&owner, "F", &log);
  new TRecorder(&owner, "C", &log);
  auto* d = new TRecorder(&owner, "D", &log);
  new TRecorder(&owner, "E", &log);
  freer->victims = {a, d};
  log.clear();
  owner.InsertComponent(new TRecorder(nullptr, "N", &log));
  // When F is told, the list is A, F, C, D, E, N and F has index 1. Freeing A and D leaves F, C,
  // E, N, so a walk that simply went on to index 2 would land on E and miss C. D still hears of
  // A's removal, being alive then, but not of N's insertion.
  EXPECT_EQ(log, (std::vector<std::string>{"Owner:ins:N", "A:ins:N", "F:ins:N", "Owner:rem:A", "F:rem:A", "C:rem:A",
                                           "D:rem:A", "E:rem:A", "N:rem:A", "~A", "Owner:rem:D", "F:rem:D",
                                           "C:rem:D", "E:rem:D", "N:rem:D", "~D", "C:ins:N", "E:ins:N", "N:ins:N"}));
  EXPECT_EQ(owner.ComponentCount(), 4);
}

TEST(ClassesComponent, FreeNotificationReachesAPartnerInAnotherOwnerBothWays) {
  std::vector<std::string> log;
  // Two separate owners with silent logs: the entries below can have come only over the partner
  // link, not through a shared owner.
  TRecorder form1(nullptr, "Form1", nullptr);
  TRecorder form2(nullptr, "Form2", nullptr);
  auto* source = new TRecorder(&form1, "Source", &log);
  auto* user = new TRecorder(&form2, "User", &log);
  user->ref = source;
  source->FreeNotification(user);
  source->FreeNotification(user);  // registering twice tells once
  TComponent::Free(source);
  EXPECT_EQ(user->ref, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"User:rem:Source", "~Source"}));

  // The link is mutual: the one that asked is forgotten when it goes first.
  auto* source2 = new TRecorder(&form1, "Source2", &log);
  source2->FreeNotification(user);
  log.clear();
  TComponent::Free(user);
  EXPECT_EQ(log, (std::vector<std::string>{"Source2:rem:User", "~User"}));
  log.clear();
  TComponent::Free(source2);  // must not reach the freed partner
  EXPECT_EQ(log, (std::vector<std::string>{"~Source2"}));
}

TEST(ClassesComponent, RemovedFreeNotificationIsNotSent) {
  std::vector<std::string> log;
  TRecorder other(nullptr, "Other", &log);
  auto* source = new TRecorder(nullptr, "Source", &log);
  // Neither component has an owner, so this link is the only way news could travel. With it
  // withdrawn, just the destructor's entry remains.
  source->FreeNotification(&other);
  source->RemoveFreeNotification(&other);
  TComponent::Free(source);
  EXPECT_EQ(log, (std::vector<std::string>{"~Source"}));
}

TEST(ClassesComponent, SiblingReferencesAreClearedWhileTheOwnerTearsDown) {
  // A user holding a sibling that is freed before it (the list is freed last
  // first) hears of it and drops the pointer; with ASan a stale use would show.
  std::vector<std::string> log;
  auto* form = new TRecorder(nullptr, "Form", nullptr);
  auto* user = new TRecorder(form, "User", &log);
  auto* source = new TRecorder(form, "Source", &log);
  user->ref = source;
  log.clear();
  TComponent::Free(form);
  EXPECT_EQ(log, (std::vector<std::string>{"User:rem:Source", "~Source", "~User"}));
}

TEST(ClassesComponent, PlainDeleteStillDetachesFromOwnerAndPartners) {
  std::vector<std::string> log;
  TRecorder owner(nullptr, "Owner", &log);
  TRecorder partner(nullptr, "Partner", &log);
  auto* c = new TRecorder(&owner, "C", nullptr);
  partner.ref = c;
  c->FreeNotification(&partner);
  // Bypasses TComponent::Free on purpose. Afterwards only the survivors are examined: the owner's
  // count drops from 1 to 0, and the partner's reference is cleared by the opRemove notice.
  delete c;
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(partner.ref, nullptr);
}

TEST(ClassesComponent, NamesAreIdentifiersUniqueWithinTheOwnerIgnoringCase) {
  TComponent owner(nullptr);
  auto* first = new TComponent(&owner);
  first->SetName("Table1");
  auto* second = new TComponent(&owner);
  // The rows run in order and build on each other: second stays unnamed through the four refusals,
  // takes "_table_2", then gives it up again, while first keeps "Table1" until the row that
  // changes its case.
  struct Case {
    TComponent* target;
    const char* name;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {second, "TABLE1", "A component named TABLE1 already exists"},
      {second, "1Table", "'1Table' is not a valid component name"},
      {second, "My Table", "'My Table' is not a valid component name"},
      {second, "Tabl\xE9", "'Tabl\xE9' is not a valid component name"},
      {second, "_table_2", nullptr},
      {first, "TABLE1", nullptr},  // a change of case of one's own name
      {second, "", nullptr},       // unnamed components may be many
      {first, "", nullptr},
  };
  for (const Case& c : cases) {
    std::string before = c.target->Name();
    try {
      c.target->SetName(c.name);
      EXPECT_EQ(c.error, nullptr) << c.name;
      EXPECT_EQ(c.target->Name(), c.name);
    } catch (const EComponentError& e) {
      // Has to stop the test when an accepted name throws, since the next line would compare the
      // message with a null pointer.
      ASSERT_NE(c.error, nullptr) << c.name;
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_EQ(c.target->Name(), before);
    }
  }
}

TEST(ClassesComponent, InsertingANameTakenInTheNewOwnerIsRefused) {
  TComponent owner(nullptr);
  (new TComponent(&owner))->SetName("Grid");
  TComponent* stray = new TComponent(nullptr);
  stray->SetName("grid");
  // "grid" clashes with "Grid" because case is ignored. The refusal leaves the stray without an
  // owner, so the test still has to delete it.
  EXPECT_THROW(owner.InsertComponent(stray), EComponentError);
  EXPECT_EQ(stray->Owner(), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1);
  delete stray;
}

TEST(ClassesComponent, FindComponentIgnoresCaseAndIndexChecksRange) {
  TComponent owner(nullptr);
  auto* edit = new TComponent(&owner);
  edit->SetName("EditName");
  new TComponent(&owner);  // unnamed
  EXPECT_EQ(owner.FindComponent("editname"), edit);
  // An unnamed component is in the list, yet an empty name does not match it.
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  EXPECT_EQ(owner.FindComponent("Edit"), nullptr);
  EXPECT_EQ(owner.Components(0), edit);
  // Two components give the valid indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(owner.Components(2), EListError);
  EXPECT_THROW(owner.Components(-1), EListError);
}

TEST(ClassesComponent, LoadingMarksTheTreeAndCallsLoadedOncePerComponent) {
  std::vector<std::string> log;
  TRecorder form(nullptr, "Form", &log);
  auto* panel = new TRecorder(&form, "Panel", &log);
  auto* edit = new TRecorder(panel, "Edit", &log);
  log.clear();
  // Marking starts at the form but reaches Edit, two levels down.
  BeginLoading(&form);
  EXPECT_TRUE(edit->ComponentState().Contains(csLoading));
  EXPECT_TRUE(edit->ComponentState().Contains(csReading));
  EndLoading(&form);
  // Owned components come before their owner, so a component's Loaded runs when those it owns have
  // finished theirs.
  EXPECT_EQ(log, (std::vector<std::string>{"loaded:Edit", "loaded:Panel", "loaded:Form"}));
  for (TComponent* c : {static_cast<TComponent*>(&form), static_cast<TComponent*>(panel),
                        static_cast<TComponent*>(edit)}) {
    EXPECT_TRUE(c->ComponentState().Empty()) << c->Name();
    EXPECT_FALSE(c->ComponentState().Contains(csDesigning));
  }
  edit->Updating();
  EXPECT_TRUE(edit->ComponentState().Contains(csUpdating));
  edit->Updated();
  EXPECT_FALSE(edit->ComponentState().Contains(csUpdating));
}

TEST(ClassesComponent, ComponentsBeingFreedSeeCsDestroyingOnThemselvesAndTheirOwned) {
  struct TProbe : public TComponent {
    using TComponent::TComponent;
    // Set on the watcher alone; the other probes leave it null and record nothing.
    bool* seen = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove && seen) *seen = ComponentState().Contains(csDestroying) &&
                                          c->ComponentState().Contains(csDestroying);
      TComponent::Notification(c, op);
    }
  };
  bool seen = false;
  auto* owner = new TProbe(nullptr);
  auto* watcher = new TProbe(owner);
  watcher->seen = &seen;
  // Created last and so freed first, while the watcher is still listed and able to hear of it. The
  // watcher's own destructor has not begun, so its csDestroying flag must come from the owner
  // being freed.
  new TProbe(owner);
  TComponent::Free(owner);
  EXPECT_TRUE(seen);
}

}  // namespace
