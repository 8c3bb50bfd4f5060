// Sessions, the session list and database components: naming rules, the
// default session's hold on the engine, the global section, temporary
// databases and passwords.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/vdbconsts.h"
#include "engine/storage/vdbsession.h"
#include "platform/classes/typinfo.h"
#include "platform/rtl/stringlist.h"
#include "tests/support/tempdir.h"

namespace vdb {
namespace {

// Checks how sessions and databases are named, opened, shared and released, working on the global
// session list and its default session. Every test starts the dataset layer and stops it again, so
// each one begins with a single closed default session. The password hook is global too and is
// cleared afterwards, or a later test would call a lambda whose captured locals are gone. Expected
// failures are compared by their message text.
class Sessions_ : public ::testing::Test {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  void TearDown() override {
    ShutdownDatasetLayer();
    SetPasswordDialogHook(nullptr);
  }
};

// Runs f and hands back the text of the database error it raises. The fixed text for a normal
// return matches no expected message, so a missing error fails the comparison; exceptions of other
// types pass through to the test.
template <class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// Tries the section from a second thread, because the thread that holds it may enter again and
// would learn nothing. TryEnter doesn't wait, so a held section gives false instead of hanging the
// test, and the join makes the result final before it is read.
bool OtherThreadCanEnter() {
  std::atomic<bool> entered{false};
  std::thread t([&] {
    if (Sessions->Section().TryEnter()) {
      entered = true;
      Sessions->Section().Leave();
    }
  });
  t.join();
  return entered;
}

TEST_F(Sessions_, TheLayerStartsWithOneDefaultSessionAndCountsItsStarts) {
  ASSERT_NE(Sessions, nullptr);
  ASSERT_EQ(Sessions->Count(), 1);
  EXPECT_EQ(Session->SessionName(), "Default");
  EXPECT_TRUE(Session->Default());
  EXPECT_FALSE(Session->Active());
  // An empty name stands for the default session, and names match whatever their case.
  EXPECT_EQ(Sessions->FindSession(""), Session);
  EXPECT_EQ(Sessions->FindSession("DEFAULT"), Session);

  InitDatasetLayer();  // a second start only counts
  // Balances only the second start; the layer stays up until TearDown undoes the first.
  ShutdownDatasetLayer();
  EXPECT_NE(Sessions, nullptr);
  EXPECT_EQ(Sessions->Count(), 1);
}

TEST_F(Sessions_, NamingRulesRaiseTheirMessages) {
  auto* second = new TVDBSession(nullptr);
  second->SetSessionName("Second");
  EXPECT_FALSE(second->Default());

  struct Case {
    const char* what;
    std::function<void()> act;
    std::string message;
  };
  // The order matters: the last case opens the second session and leaves it active, which would
  // make the earlier rename fail with a different message.
  const std::vector<Case> cases = {
      {"unknown name", [] { Sessions->GetSessionByName("nope"); }, "Session name nope is not valid."},
      {"duplicate name", [&] { second->SetSessionName("default"); }, "Session name default already exists."},
      {"start without a name",
       [] {
         TVDBSession s;
         s.Open();
       },
       SSessionNameMissing},
      {"rename while active",
       [&] {
         second->Open();
         second->SetSessionName("Third");
       },
       SSessionActive},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c.act), c.message) << c.what;
  // Both refused renames left the old name in place.
  EXPECT_EQ(Sessions->GetSessionByName("SECOND"), second);

  TStringList names;
  Sessions->GetSessionNames(&names);
  EXPECT_EQ(names.CommaText(), "Default,Second");
  EXPECT_EQ(second->EngineVersion(), "1.18");
  // Writing the property is accepted without an error and changes nothing.
  SetStrProp(second, "EngineVersion", "9");
  EXPECT_EQ(GetStrProp(second, "EngineVersion"), "1.18");
}

TEST_F(Sessions_, AutomaticSessionNamesTakeTheLowestFreeNumber) {
  // Separate owners are needed, since a session with an automatic name must be the only session on
  // its form.
  TComponent form1(nullptr);
  TComponent form2(nullptr);
  auto* s1 = new TVDBSession(&form1);
  s1->SetName("S1");
  s1->SetAutoSessionName(true);
  // The name is the component's name, an underscore and the session's number plus one: number 0
  // gives S1_1.
  EXPECT_EQ(s1->SessionName(), "S1_1");
  EXPECT_EQ(MessageOf([&] { s1->SetSessionName("Other"); }), SAutoSessionActive);
  s1->SetName("Main");  // a rename follows
  EXPECT_EQ(s1->SessionName(), "Main_1");

  auto* s2 = new TVDBSession(&form2);
  s2->SetName("S2");
  s2->SetAutoSessionName(true);
  // Number 0 is still held by the first session, so this one takes number 1 and shows 2.
  EXPECT_EQ(s2->SessionName(), "S2_2");
  // Turned off first, because no further session can be added to the form while it is on. The
  // third session is then refused an automatic name because the form holds two.
  s1->SetAutoSessionName(false);
  auto* s3 = new TVDBSession(&form1);
  s3->SetName("S3");
  EXPECT_EQ(MessageOf([&] { s3->SetAutoSessionName(true); }), SAutoSessionExclusive);
  TComponent::Free(s3);
  TComponent::Free(s1);
  TComponent form3(nullptr);
  auto* s4 = new TVDBSession(&form3);
  s4->SetName("S4");
  s4->SetAutoSessionName(true);
  EXPECT_EQ(s4->SessionName(), "S4_1");  // number 0 was given back

  // The constructor itself raises, so the form is left with its one session.
  EXPECT_EQ(MessageOf([&] { new TVDBSession(&form3); }),
            "Cannot add a session to the form or data-module while session 'S4' has AutoSessionName enabled");
  // A database placed on the form later takes the automatic session's name.
  auto* db = new TVDBDatabase(&form3);
  EXPECT_EQ(db->SessionName(), "S4_1");
}

TEST_F(Sessions_, TheDefaultSessionOwnsTheEngineAndOthersRunOnTheirOwnFileSession) {
  auto* other = new TVDBSession(nullptr);
  other->SetSessionName("Other");
  other->Open();  // starts the default session first
  EXPECT_TRUE(Session->Active());
  EXPECT_TRUE(IsVDBInitialized());
  EXPECT_NE(other->Handle(), Session->Handle());
  other->MakeCurrent();
  EXPECT_EQ(Sessions->CurrentSession(), other);
  // Closing the current session makes the default one current again, in the list as well as in the
  // engine.
  other->Close();
  EXPECT_EQ(CurrentFileSessionOrNull(), Session->Handle());
  EXPECT_EQ(Sessions->CurrentSession(), Session);
  // The engine's life hangs on the default session: closing it shuts the engine down, and opening
  // it again starts it.
  Session->Close();
  EXPECT_FALSE(IsVDBInitialized());
  Session->Open();
  // No session has this name yet, so the call makes one and opens it.
  Sessions->OpenSession("Fresh");
  EXPECT_TRUE(Sessions->FindSession("fresh")->Active());
  // The only start still counted is the one from SetUp, so this call really takes the layer down
  // and clears the global list.
  ShutdownDatasetLayer();
  EXPECT_EQ(Sessions, nullptr);
  EXPECT_FALSE(IsVDBInitialized());
  InitDatasetLayer();  // for TearDown
}

// Once every session is gone, the next one made is the default session and
// owns the engine's life again.
TEST_F(Sessions_, ASessionAddedToAnEmptyListIsTheDefaultOne) {
  auto* other = new TVDBSession(nullptr);
  other->SetSessionName("Other");
  EXPECT_FALSE(other->Default());
  // Freeing the default session clears the global pointer, and the remaining session isn't
  // promoted in its place.
  TComponent::Free(Session);
  EXPECT_EQ(Session, nullptr);
  TComponent::Free(other);
  ASSERT_EQ(Sessions->Count(), 0);

  auto* fresh = new TVDBSession(nullptr);
  fresh->SetSessionName("Fresh");
  EXPECT_TRUE(fresh->Default());
  fresh->Open();
  EXPECT_TRUE(IsVDBInitialized());
  EXPECT_EQ(fresh->Handle(), GetCurrentFileSession());
  auto* later = new TVDBSession(nullptr);
  later->SetSessionName("Later");
  EXPECT_FALSE(later->Default());
  // The later session has no hold on the engine, so closing the default one is enough to stop it.
  fresh->Close();
  EXPECT_FALSE(IsVDBInitialized());
}

TEST_F(Sessions_, TheSectionIsReleasedWhenAStartFailsAndHeldAcrossNestedLocks) {
  auto* s = new TVDBSession(nullptr);
  s->SetSessionName("Failing");
  // The error is thrown in the middle of Open, which must leave the session closed and give the
  // section back, or every other thread would stay locked out.
  s->OnStartup = [](TObject*) { throw EDatabaseError("no start"); };
  EXPECT_EQ(MessageOf([&] { s->Open(); }), "no start");
  EXPECT_FALSE(s->Active());
  EXPECT_TRUE(OtherThreadCanEnter());

  Session->LockSession();
  Session->LockSession();
  // Locks are counted: after two locks and one unlock the section is still held, and only the
  // second unlock lets another thread in.
  Session->UnlockSession();
  EXPECT_FALSE(OtherThreadCanEnter());
  Session->UnlockSession();
  EXPECT_TRUE(OtherThreadCanEnter());
}

TEST_F(Sessions_, PasswordsReachTheFileSessionAndTheDialogIsAskedOnlyWithoutAHandler) {
  Session->AddPassword("secret");
  EXPECT_TRUE(Session->Handle()->CheckForPassword("secret"));
  Session->RemovePassword("secret");
  EXPECT_FALSE(Session->Handle()->CheckForPassword("secret"));
  Session->AddPassword("a");
  Session->AddPassword("b");
  Session->RemoveAllPasswords();
  EXPECT_FALSE(Session->Handle()->CheckForPassword("a"));

  EXPECT_FALSE(Session->GetPassword());  // nobody to ask
  int asked = 0;
  // The hook adds the password itself; its return value only tells GetPassword whether to go on.
  SetPasswordDialogHook([&](TVDBSession* s) {
    ++asked;
    s->AddPassword("typed");
    return true;
  });
  EXPECT_TRUE(Session->GetPassword());
  EXPECT_TRUE(Session->Handle()->CheckForPassword("typed"));
  // A handler takes the place of the dialog. It gets the flag as false and leaves it so, which
  // makes GetPassword return false, and the count of one below shows that the hook wasn't called
  // again.
  Session->OnPassword = [](TObject*, bool& cont) { EXPECT_FALSE(cont); };
  EXPECT_FALSE(Session->GetPassword());
  EXPECT_EQ(asked, 1);
}

TEST_F(Sessions_, PrivateDirectoryKeepsItsCaseAndReachesTheEngine) {
  // Set on a closed session, the directory is only kept until Open passes it to the engine; on an
  // open session a change goes through at once.
  Session->SetPrivateDir("/tmp/Priv");
  EXPECT_EQ(Session->PrivateDir(), "/tmp/Priv");
  Session->Open();
  EXPECT_EQ(GetPrivateDirectory(), "/tmp/Priv");
  Session->SetPrivateDir("/tmp/Other");
  EXPECT_EQ(GetPrivateDirectory(), "/tmp/Other");
}

TEST_F(Sessions_, TemporaryDatabasesLiveWhileUsedUnlessTheSessionKeepsConnections) {
  testsupport::TempDir dir;
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Session->SetKeepConnections(keep);
    TVDBDatabase* a = Session->OpenDatabase(dir.path());
    // Opening the same directory again gives the same component and adds a reference, so two
    // closes are needed to let it go.
    TVDBDatabase* b = Session->OpenDatabase(dir.path());
    ASSERT_EQ(a, b);
    EXPECT_TRUE(a->Temporary());
    EXPECT_TRUE(a->Connected());
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(a->Directory(), dir.path());
    EXPECT_EQ(a->KeepConnection(), keep);
    Session->CloseDatabase(a);
    EXPECT_EQ(Session->FindDatabase(dir.path()), a);
    // The last reference goes here. Without kept connections the database is freed at once, so its
    // pointer must not be used any more; with them it stays, unused, until DropConnections.
    Session->CloseDatabase(a);
    if (keep) {
      EXPECT_EQ(Session->FindDatabase(dir.path()), a);
      Session->DropConnections();
    }
    EXPECT_EQ(Session->FindDatabase(dir.path()), nullptr);
  }
  // Stopping the session frees temporary databases and closes the others.
  auto* named = new TVDBDatabase(nullptr);
  named->SetDatabaseName("Named");
  named->Open();
  Session->SetKeepConnections(true);
  // This reference is never given back, yet stopping the session frees the temporary database all
  // the same. The named one is only closed and stays in the list.
  Session->OpenDatabase(dir.path());
  EXPECT_EQ(Session->DatabaseCount(), 2);
  Session->Close();
  EXPECT_EQ(Session->DatabaseCount(), 1);
  EXPECT_FALSE(named->Connected());
  TComponent::Free(named);
  EXPECT_EQ(Session->DatabaseCount(), 0);
}

TEST_F(Sessions_, DatabaseNamesAreValidatedWithinTheirSession) {
  auto* first = new TVDBDatabase(nullptr);
  first->SetDatabaseName("Planner");
  auto* second = new TVDBDatabase(nullptr);
  // A name that contains a path separator reads as a directory, which a component's database name
  // may not be.
  EXPECT_EQ(MessageOf([&] { second->SetDatabaseName("/data/planner"); }),
            "Database name /data/planner is not valid.");
  EXPECT_EQ(MessageOf([&] { second->SetDatabaseName("PLANNER"); }), "Database name PLANNER already exists.");
  // A name may be used twice only when both databases share their handle, so the flag is set on
  // each before the name refused above is tried again.
  first->SetHandleShared(true);
  second->SetHandleShared(true);
  second->SetDatabaseName("PLANNER");  // both share the handle
  // The open succeeds and the rename raises, which leaves the first database connected for the
  // handle comparison below.
  EXPECT_EQ(MessageOf([&] { first->Open(); first->SetDatabaseName("X"); }), SDatabaseOpen);
  second->Open();
  EXPECT_EQ(second->Handle(), first->Handle());
  EXPECT_EQ(MessageOf([] { TVDBDatabase d; d.Open(); }), SDatabaseNameMissing);
  EXPECT_EQ(MessageOf([] { TVDBDatabase d; d.CheckActive(); }), SDatabaseClosed);

  // A temporary database nobody uses gives way to a component of its name.
  testsupport::TempDir dir;
  // Without this the temporary database would be gone after its last close, and there would be
  // nothing to give way.
  Session->SetKeepConnections(true);
  TVDBDatabase* temp = Session->OpenDatabase("Shared");
  Session->CloseDatabase(temp);
  auto* third = new TVDBDatabase(nullptr);
  // Taking the name removes the unused temporary database, so its old pointer is dead from here
  // on.
  third->SetDatabaseName("Shared");
  EXPECT_EQ(Session->FindDatabase("Shared"), third);

  TStringList names;
  Session->OpenDatabase(dir.path());
  Session->GetDatabaseNames(&names);
  EXPECT_EQ(names.CommaText(), "Planner,Shared");  // sorted, duplicates and directories left out
  TComponent::Free(first);
  TComponent::Free(second);
  TComponent::Free(third);
}

TEST_F(Sessions_, TableNamesAreTheDataFilesOfTheDirectoryWhateverTheirCase) {
  testsupport::TempDir dir;
  for (const char* name : {"GUESTLST.DAT", "Budget.dat", "GUESTLST.IDX", "notes.txt"})
    std::ofstream(dir.file(name)) << "x";
  TStringList names;
  // Shows that the list is replaced and not added to.
  names.Add("stale");
  Session->GetTableNames(dir.path(), &names);
  // The directory may list its files in any order, so they are sorted before the comparison.
  names.SetSorted(true);
  EXPECT_EQ(names.CommaText(), "Budget.dat,GUESTLST.DAT");
  EXPECT_EQ(Session->FindDatabase(dir.path())->RefCount(), 0);  // released again
}

TEST(DatasetText, NativeHelpersKeepBytesAndCompareByLocale) {
  char buffer[8];
  // The limit counts characters without the terminator: four bytes are copied and the zero makes
  // five, which fits the buffer of eight.
  EXPECT_STREQ(AnsiToNative("Caf\xe9 table", buffer, 4), "Caf\xe9");
  std::string s;
  NativeToAnsi("\xe9t\xe9", s);
  EXPECT_EQ(s, "\xe9t\xe9");
  // By plain byte values the capital B (66) would come before the small a (97); the locale's order
  // puts apple first.
  EXPECT_LT(NativeCompareStr("apple", "Banana", 0), 0);
  // Only the first two characters are compared, without regard to case; the third ones, C and d,
  // would differ.
  EXPECT_EQ(NativeCompareText("ABC", "abd", 2), 0);
  EXPECT_NE(NativeCompareStr("ABC", "abc", 0), 0);
  for (const char* dir : {"", "/data", "C:", "a\\b", "rel/dir"}) EXPECT_TRUE(IsDirectoryName(dir)) << dir;
  // With no separator or drive colon it is taken as a database name.
  EXPECT_FALSE(IsDirectoryName("Planner"));
}

}  // namespace
}  // namespace vdb
