// A key's tree whose pages were damaged at random in the file: searching,
// adding and removing keys either work or stop with an engine error that
// leaves no page held; they never loop, crash or touch memory outside the
// pages (the sanitizer build runs this too).
#include <random>

#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Bytes = std::vector<Byte>;

class IdxTreeDamage : public EngineTest {
 protected:
  void TearDown() override {
    file.reset();
    EngineTest::TearDown();
  }
  FakeTable table;
  std::unique_ptr<TIndexFile> file;
};

Bytes KeyOf(Cardinal n, Word length) {
  Bytes key(length, 0);
  for (int i = 0; i < 4; ++i) key[static_cast<size_t>(i)] = static_cast<Byte>(n >> (24 - 8 * i));
  key[4] = static_cast<Byte>(n % 7);
  return key;
}

TEST_F(IdxTreeDamage, SearchesAndChangesInADamagedTreeWorkOrStopWithAnEngineError) {
  struct Shape {
    Word length;
    Byte compression;
  };
  std::mt19937 random(31);
  int failed = 0, worked = 0;
  for (Shape s : {Shape{12, icNone}, Shape{12, icFull}, Shape{200, icDuplicateByte}, Shape{12, icTrailingByte}}) {
    for (int round = 0; round < 25; ++round) {
      SCOPED_TRACE("length " + std::to_string(s.length) + " compression " + std::to_string(s.compression) +
                   " round " + std::to_string(round));
      table.fields.clear();
      table.AddField(1, etBytes, 250);
      file.reset();
      file = NewMemoryIndex(table);
      file->AddPrimaryKey(KeyDef("", s.length, s.compression, true));
      file->SetKeyIndex(0);
      const Cardinal count = 400;
      for (Cardinal n = 1; n <= count; ++n) file->AddIndexKey(KeyOf(n, s.length).data(), n);
      file->FlushPageBuffers();
      file->ClearPageBuffers();

      // Damage a few bytes of some pages, mostly in their headers and first entries.
      Cardinal pages = (file->GetFileSize() - IndexHeaderSize) / IndexPageSize;
      int hits = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < hits; ++i) {
        Cardinal at = IndexHeaderSize + static_cast<Cardinal>(random() % pages) * IndexPageSize +
                      static_cast<Cardinal>(random() % 2 ? random() % PageHeaderSize : random() % 400);
        static const Byte values[] = {0x00, 0x01, 0x02, 0x03, 0x10, 0x20, 0x7F, 0xFF};
        Byte b = random() % 2 ? values[random() % 8] : static_cast<Byte>(random());
        file->Seek(static_cast<Integer>(at), 0);
        file->Write(&b, 1);
      }

      for (Cardinal n = 1; n <= count; n += 7) {
        int code = EngineErrorOf([&] { file->SearchIndexKeys(KeyOf(n, s.length).data()); });
        if (code == 0) {
          ++worked;
        } else {
          EXPECT_EQ(code, erPageBuffersCorrupt);
          ++failed;
        }
      }
      for (Cardinal n = 1; n <= 60; ++n) {
        int code = EngineErrorOf([&] {
          if (n % 2)
            file->AddIndexKey(KeyOf(count + n, s.length).data(), count + n);
          else
            file->RemoveIndexKey(KeyOf(n * 5, s.length).data());
        });
        if (code != 0) {
          // A key the damage hid cannot be removed.
          EXPECT_TRUE(code == erPageBuffersCorrupt || (n % 2 == 0 && code == erKeyNotFound)) << code;
          ++failed;
        } else {
          ++worked;
        }
      }
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(worked, 0);
}

}  // namespace
}  // namespace idxtest
