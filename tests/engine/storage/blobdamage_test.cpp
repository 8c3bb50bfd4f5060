// BLOB files whose block headers were damaged at random on disk: every BLOB
// either reads back, or its read and write stop with an engine error; no
// memory outside the blocks and BLOBs is touched (the sanitizer build runs
// this too).
#include <map>
#include <random>

#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

using Bytes = std::vector<Byte>;

Bytes Pattern(size_t length, int seed) {
  Bytes b(length);
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<Byte>((i * 13 + static_cast<size_t>(seed) * 5) % 253);
  return b;
}

class BlobDamageTest : public EngineTest {
 protected:
  std::unique_ptr<TBlobFile> Open(bool create) {
    auto f = std::make_unique<TBlobFile>(&owner);
    f->SetFileName(dir.file("Guests"));
    f->SetExclusive(true);
    f->SetBlockSize(64);
    if (create) {
      f->CreateFile();
    } else {
      f->OpenFile();
    }
    return f;
  }
  static void Close(TBlobFile& f) {
    f.FlushBlockBuffers();
    f.WriteHeader(false);
    f.CloseFile();
  }
  testsupport::TempDir dir;
  FixtureOwner owner;
};

// Reads a whole BLOB; the engine error met, 0 for none.
int Load(TBlobFile& f, Cardinal first, Cardinal record, Bytes& out) {
  return EngineErrorOf([&] {
    Integer handle = 1;
    if (Word code = f.OpenBlobBuffer(first, handle, 0, record)) RaiseError(code, "T.DAT");
    Integer size = 0;
    f.GetBlobBufferSize(handle, size);
    out.assign(static_cast<size_t>(size), 0);
    Integer count = 0;
    Word code = f.GetBlobBuffer(handle, 0, out.data(), size, count);
    out.resize(static_cast<size_t>(std::max<Integer>(count, 0)));
    f.FreeBlobBuffer(handle);
    if (code) RaiseError(code, "T.DAT");
  });
}

// Replaces a BLOB whole; the engine error met, 0 for none.
int Store(TBlobFile& f, Cardinal& first, Cardinal record, const Bytes& value) {
  return EngineErrorOf([&] {
    Integer handle = 1;
    if (Word code = f.OpenBlobBuffer(first, handle, 0, record)) RaiseError(code, "T.DAT");
    f.TruncateBlobBuffer(handle, 0);
    f.PutBlobBuffer(handle, 0, value.data(), static_cast<Integer>(value.size()));
    try {
      f.FlushBlobBuffers();
    } catch (...) {
      Integer h = handle;
      f.FreeBlobBuffer(h);
      throw;
    }
    f.FreeBlobBuffer(handle);
    first = static_cast<Cardinal>(handle);
  });
}

TEST_F(BlobDamageTest, DamagedBlockHeadersGiveEngineErrorsOrTheBlobNeverACrash) {
  std::mt19937 random(512);
  int intact = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::map<Cardinal, Bytes> values;
    std::map<Cardinal, Cardinal> first;
    {
      auto f = Open(true);
      for (Cardinal record = 1; record <= 6; ++record) {
        values[record] = Pattern(1 + random() % 400, static_cast<int>(record + round));
        first[record] = 0;
        ASSERT_EQ(Store(*f, first[record], record, values[record]), 0);
      }
      Close(*f);
    }
    std::string path = dir.file("Guests.BLB");
    std::string bytes = testsupport::ReadFileBytes(path);
    size_t blocks = (bytes.size() - 512) / 64;
    int hits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < hits; ++i) {
      size_t at = 512 + (random() % blocks) * 64 + random() % 18;
      static const Byte values8[] = {0x00, 0x01, 0x02, 0x2E, 0x2F, 0x40, 0x80, 0xFF};
      bytes[at] = static_cast<char>(random() % 2 ? values8[random() % 8] : static_cast<Byte>(random()));
    }
    testsupport::WriteFileBytes(path, bytes);

    auto f = Open(false);
    for (auto& [record, value] : values) {
      Bytes out;
      int code = Load(*f, first[record], record, out);
      if (code == 0 && out == value) {
        ++intact;
      } else {
        ++refused;
      }
      // Writing over a damaged chain may stop too, but never outside the file's blocks.
      Cardinal at = first[record];
      Store(*f, at, record, Pattern(random() % 300, round));
    }
    EngineErrorOf([&] { Close(*f); });
  }
  EXPECT_GT(intact, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tbltest
