// Index pages damaged at random on disk: reading one either gives a page that
// fits its limits or is refused as corrupt; nothing is read or written outside
// the page's buffers (the sanitizer build runs this too).
#include <random>

#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Bytes = std::vector<Byte>;

class IdxPageDamage : public EngineTest {
 protected:
  void TearDown() override {
    file.reset();
    EngineTest::TearDown();
  }
  FakeTable table;
  std::unique_ptr<TIndexFile> file;
};

TEST_F(IdxPageDamage, ARandomlyDamagedPageReadsWithinItsLimitsOrIsRefused) {
  struct Shape {
    Word length;
    Byte compression;
    bool unique;
    Byte type;
  };
  const Shape shapes[] = {
      {8, icNone, true, ptRootLeaf},          {8, icDuplicateByte, false, ptLeaf},
      {8, icTrailingByte, true, ptLeaf},      {8, icFull, false, ptRootLeaf},
      {300, icDuplicateByte, true, ptLeaf},   {300, icFull, false, ptLeaf},
      {300, icTrailingByte, false, ptRootLeaf}, {20, icFull, true, ptRoot},
  };
  std::mt19937 random(4083);
  int read = 0, refused = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE("length " + std::to_string(s.length) + " compression " + std::to_string(s.compression) + " type " +
                 std::to_string(s.type));
    table.fields.clear();
    table.AddField(1, etBytes, 250);
    table.AddField(2, etBytes, 250);
    file.reset();
    file = NewMemoryIndex(table);
    if (s.unique) {
      file->AddPrimaryKey(KeyDef("", s.length, s.compression, true));
    } else {
      file->AddSecondaryKey(KeyDef("ByGift", s.length, s.compression, false));
      file->SetKeyIndex(1);
    }
    // A sound page of sorted keys with shared prefixes and zero tails.
    TPage page(file.get());
    page.Initialize();
    page.SetPageType(s.type);
    std::vector<Bytes> keys;
    for (int i = 0; i < 40; ++i) {
      Bytes key(s.length, 0);
      key[0] = static_cast<Byte>(i / 8);
      key[1] = static_cast<Byte>(i % 8);
      for (size_t j = 2; j < key.size() / 2; ++j) key[j] = static_cast<Byte>(random() % 3 == 0 ? 0 : 0x41 + j % 5);
      keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    for (const Bytes& key : keys) {
      page.SetCurrentPosition(page.NumberOfKeyEntries());
      page.InsertKeyEntry(key.data());
      page.SetRecordNumber(static_cast<Cardinal>(page.NumberOfKeyEntries()) * 4096u);
      page.CalculateCompressedSize();
      if (page.IsCompressedLeaf() ? page.BytesUsed() > PageDataSize - 400
                                  : page.NumberOfKeyEntries() >= page.GetMaximumKeyEntries() - 1)
        break;
    }
    Bytes sound(IndexPageSize, 0);
    page.Write(sound.data());

    for (int round = 0; round < 150; ++round) {
      Bytes block = sound;
      int hits = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < hits; ++i) {
        // Half of the damage goes to the page header, where the counts are.
        size_t at = random() % 2 ? random() % PageHeaderSize : random() % (PageHeaderSize + 600);
        static const Byte values[] = {0x00, 0x01, 0x05, 0x7F, 0x80, 0xFE, 0xFF};
        block[at] = random() % 2 ? values[random() % 7] : static_cast<Byte>(random());
      }
      TPage back(file.get());
      back.Initialize();
      int code = EngineErrorOf([&] { back.Read(block.data(), false); });
      if (code != 0) {
        EXPECT_EQ(code, erPageBuffersCorrupt);
        ++refused;
        continue;
      }
      ++read;
      // What was read fits the page: its entries, written again, take no
      // more room than a page has.
      if (back.IsCompressedLeaf()) {
        back.CalculateCompressedSize();
        EXPECT_LE(back.BytesUsed(), PageDataSize);
      } else {
        EXPECT_LE(back.NumberOfKeyEntries(), back.GetMaximumKeyEntries());
      }
      for (Word i = 1; i <= back.NumberOfKeyEntries(); ++i) {
        Bytes key(back.KeyAt(i), back.KeyAt(i) + s.length);  // within the entry buffer
        (void)key;
      }
      Bytes again(IndexPageSize, 0xEE);
      back.Write(again.data());
    }
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace idxtest
