// A reader in another process reads a record's fields and then its notes
// while a writer changes both again and again: what it reads is one version
// of the record, fields and notes alike.

#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/storage/records_fixture.h"

namespace tbltest {
namespace {

class RecordVersionTest : public GuestTableTest {};

// Version k of the guest: k seats, and notes that name k (the two versions
// of different lengths, so that the chain grows and shrinks).
std::string NotesOfVersion(int k) { return "version " + std::to_string(k) + std::string(k == 1 ? 700 : 1900, '.'); }

TEST_F(RecordVersionTest, AReaderSeesTheFieldsAndTheNotesOfOneVersion) {
  for (const bool strict : {false, true}) {
    const std::string name = strict ? "Strict" : "Plain";
    CreateGuests(Base(name), true);
    {
      auto t = OpenTable(Base(name));
      auto rec = Guest(*t, "guest", 1, "g@x", 1);
      const std::string notes = NotesOfVersion(1);
      ASSERT_EQ(t->OpenBlob(false, 5, rec.data(), 2), 0);
      ASSERT_EQ(t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()),
                           static_cast<Integer>(notes.size())),
                0);
      t->AppendRecord(rec.data());
      t->FreeBlobs();
      t->CloseFile();
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = fork();
    if (writer == 0) {
      int status = 0;
      try {
        close(ready[0]);
        auto t = OpenTable(Base(name));
        (void)!write(ready[1], "x", 1);
        for (int i = 0; i < 1500; ++i) {
          const int k = 2 - i % 2;
          GoTo(*t, 1);
          t->UserWriteLockRecord(0);
          std::vector<Byte> rec(t->CurrentRecord()->GetRecordBufferPtr(),
                                t->CurrentRecord()->GetRecordBufferPtr() + t->RecordBufferSize());
          const SmallInt seats = static_cast<SmallInt>(k);
          t->PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(&seats));
          const std::string notes = NotesOfVersion(k);
          if (t->OpenBlob(false, 5, rec.data(), 2) != 0 || t->TruncateBlob(false, 5, rec.data(), 0) != 0 ||
              t->PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(notes.data()),
                         static_cast<Integer>(notes.size())) != 0)
            status = 2;
          t->ModifyRecord(rec.data(), true, true);
          t->FreeBlobs();
        }
        t->CloseFile();
      } catch (...) {
        status = 3;
      }
      _exit(status);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    auto t = std::make_unique<TDataFile>();
    t->SetFileName(Base(name));
    t->SetStrictChangeDetection(strict);
    t->OpenFile();
    int reads = 0, torn = 0, unreadable = 0;
    int status = 0;
    for (;;) {
      const bool writerDone = waitpid(writer, &status, WNOHANG) == writer;
      std::vector<Byte> rec(t->RecordBufferSize());
      t->SetToBegin();
      ASSERT_EQ(t->GetNextRecord(rec.data()), 0);
      // A reader slower between the fields and the notes than the writer
      // between two versions.
      usleep(50);
      SmallInt seats = 0;
      bool isNull = true;
      if (t->OpenBlob(false, 5, rec.data(), 0) != 0) {
        ++unreadable;
        continue;
      }
      t->GetField(false, 2, rec.data(), reinterpret_cast<Byte*>(&seats), isNull);
      Integer size = 0;
      t->GetBlobSize(false, 5, rec.data(), size);
      std::string notes(static_cast<size_t>(std::max<Integer>(size, 0)), '\0');
      Integer got = 0;
      t->GetBlob(false, 5, rec.data(), 0, reinterpret_cast<Byte*>(notes.data()), size, got);
      t->FreeBlobs();
      ++reads;
      if (notes != NotesOfVersion(seats)) ++torn;
      if (writerDone) break;
    }
    t->CloseFile();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
    EXPECT_EQ(torn, 0) << name << ": " << torn << " torn of " << reads << " reads";
    EXPECT_EQ(unreadable, 0) << name;
  }
}

}  // namespace
}  // namespace tbltest
