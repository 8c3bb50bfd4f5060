// Index pages on disk: the four leaf compressions and inner pages byte for
// byte, the counting quirks of long keys, damaged pages, and the page limits.
#include <array>

#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Bytes = std::vector<Byte>;

Bytes Hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') { ++i; continue; }
    out.push_back(static_cast<Byte>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

class IdxPageCodec : public EngineTest {
 protected:
  // A file whose current key is a primary key (unique) or a non-unique
  // secondary key of the given length and compression.
  void UseKey(Word length, Byte compression, bool unique) {
    table.fields.clear();
    table.AddField(1, etBytes, 250);
    file.reset();
    file = NewMemoryIndex(table);
    if (unique) {
      file->AddPrimaryKey(KeyDef("", length, compression, true));
    } else {
      file->AddSecondaryKey(KeyDef("ByGift", length, compression, false));
      file->SetKeyIndex(1);
    }
  }

  // A root leaf with the given keys and record numbers 1, 2, 3 ...
  std::unique_ptr<TPage> Leaf(const std::vector<Bytes>& keys) {
    auto page = std::make_unique<TPage>(file.get());
    page->Initialize();
    page->SetPageType(ptRootLeaf);
    for (size_t i = 0; i < keys.size(); ++i) {
      page->SetCurrentPosition(page->NumberOfKeyEntries());
      page->InsertKeyEntry(keys[i].data());
      page->SetRecordNumber(static_cast<Cardinal>(i + 1));
    }
    page->CalculateCompressedSize();
    return page;
  }

  Bytes Written(TPage& page) {
    Bytes block(IndexPageSize, 0xEE);
    page.Write(block.data());
    return block;
  }

  // The files go before the engine stops: their in-memory bytes belong to it.
  void TearDown() override {
    file.reset();
    EngineTest::TearDown();
  }

  FakeTable table;
  std::unique_ptr<TIndexFile> file;
};

TEST_F(IdxPageCodec, LeafEntriesUnderEachCompression) {
  const std::vector<Bytes> keys = {Hex("41 42 43 00 00 00 00 00"), Hex("41 42 44 45 00 00 00 00"),
                                   Hex("41 42 44 45 46 47 48 49")};
  struct Case { Byte compression; Word bytesUsed; const char* entries; };
  const Case cases[] = {
      {icNone, 0,
       "4142430000000000 01000000  4142444500000000 02000000  4142444546474849 03000000"},
      // u16 d, key bytes d.., record
      {icDuplicateByte, 6 * 3 + 8 + 6 + 4,
       "0000 4142430000000000 01000000  0200 444500000000 02000000  0400 46474849 03000000"},
      // u16 t, key bytes ..length - t, record
      {icTrailingByte, 6 * 3 + 3 + 4 + 8,
       "0500 414243 01000000  0400 41424445 02000000  0000 4142444546474849 03000000"},
      // u8 d, u8 t, key bytes d..length - t, record
      {icFull, 6 * 3 + 3 + 2 + 4,
       "00 05 414243 01000000  02 04 4445 02000000  04 00 46474849 03000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("compression " + std::to_string(c.compression));
    UseKey(8, c.compression, true);
    auto page = Leaf(keys);
    Bytes expected(IndexPageSize, 0);
    expected[0] = ptRootLeaf;
    expected[1] = 3;
    expected[11] = static_cast<Byte>(c.bytesUsed);
    Bytes entries = Hex(c.entries);
    std::copy(entries.begin(), entries.end(), expected.begin() + PageHeaderSize);
    Bytes written = Written(*page);
    EXPECT_EQ(written, expected);

    // Read into a page that held another page's entries before: none of
    // their bytes may show through the zeros a page does not store.
    TPage back(file.get());
    back.Initialize();
    const Bytes other = Written(*Leaf({Bytes(8, 0xFD), Bytes(8, 0xFE), Bytes(8, 0xFF)}));
    back.Read(other.data(), false);
    back.Read(written.data(), false);
    ASSERT_EQ(back.NumberOfKeyEntries(), 3);
    for (Word i = 1; i <= 3; ++i) {
      EXPECT_EQ(Bytes(back.KeyAt(i), back.KeyAt(i) + 8), keys[i - 1]);
      EXPECT_EQ(back.RecordAt(i), i);
    }
    EXPECT_EQ(Written(back), expected);
    back.CalculateCompressedSize();
    EXPECT_EQ(Written(back), expected);
  }
}

// A key added after the last is counted on its own; the page must come out
// as counting the whole page gives it, also once a key went in between and
// one was deleted.
TEST_F(IdxPageCodec, KeysAddedInOrderCountAsTheWholePage) {
  auto key = [](int i) {
    Bytes k(8, 0);
    k[0] = 0x41;
    k[1] = static_cast<Byte>(0x30 + i / 10);
    if (i % 3) k[2] = static_cast<Byte>(0x30 + i % 10);
    k[7] = static_cast<Byte>(i);
    return k;
  };
  auto expectWholePageCounts = [&](TPage& page, const std::string& step) {
    const Bytes written = Written(page);
    TPage whole(file.get());
    whole.Initialize();
    whole.Read(written.data(), false);
    whole.CalculateCompressedSize();
    EXPECT_EQ(Written(whole), written) << step;
  };
  for (Byte compression : {icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      SCOPED_TRACE("compression " + std::to_string(compression) + (unique ? " unique" : " not unique"));
      UseKey(8, compression, unique);
      TPage page(file.get());
      page.Initialize();
      page.SetPageType(ptRootLeaf);
      auto append = [&](int i) {
        page.SetCurrentPosition(page.NumberOfKeyEntries());
        const Bytes k = key(i);
        page.InsertIndexKey(k.data(), static_cast<Cardinal>(i), 0);
      };
      for (int i = 2; i <= 60; i += 2) append(i);
      expectWholePageCounts(page, "appended");
      page.SetCurrentPosition(4);
      const Bytes between = key(9);
      page.InsertIndexKey(between.data(), 9, 0);
      append(70);
      expectWholePageCounts(page, "one in between");
      page.SetCurrentPosition(6);
      page.DeleteIndexKey();
      append(72);
      expectWholePageCounts(page, "after a delete");
    }
  }
}

TEST_F(IdxPageCodec, RecordIdOfANonUniqueKeyIsStoredWhole) {
  // Four field bytes and the record ID; the ID's own zero bytes never count
  // as trailing zeros.
  const std::vector<Bytes> keys = {Hex("41000000 00000100"), Hex("41000000 00000200")};
  UseKey(8, icTrailingByte, false);
  Bytes written = Written(*Leaf(keys));
  EXPECT_EQ(Bytes(written.begin() + 13, written.begin() + 13 + 22),
            Hex("0300 41 00000100 01000000  0300 41 00000200 02000000"));
  // icFull: the second key shares 6 bytes, leaving fewer than 5: no trailing count.
  UseKey(8, icFull, false);
  written = Written(*Leaf(keys));
  EXPECT_EQ(Bytes(written.begin() + 13, written.begin() + 13 + 19),
            Hex("00 03 41 00000100 01000000  06 00 0200 02000000"));
}

TEST_F(IdxPageCodec, LongKeysCountInOneOrTwoBytes) {
  // Two 400-byte keys sharing their first 300 bytes.
  Bytes a(400, 0x11), b(400, 0x11);
  std::fill(a.begin() + 300, a.end(), 0x22);
  std::fill(b.begin() + 300, b.end(), 0x33);

  UseKey(400, icDuplicateByte, true);
  Bytes written = Written(*Leaf({a, b}));
  size_t second = 13 + 2 + 400 + 4;
  EXPECT_EQ(written[second] | (written[second + 1] << 8), 300) << "the duplicate count is not capped";

  UseKey(400, icFull, true);
  auto page = Leaf({a, b});
  written = Written(*page);
  second = 13 + 2 + 400 + 4;
  EXPECT_EQ(written[second], 255) << "icFull caps the duplicate count at 255";
  EXPECT_EQ(written[second + 1], 0);
  EXPECT_EQ(written[second + 2], 0x11) << "the 45 further shared bytes are stored";
  EXPECT_EQ(page->BytesUsed(), (400 + 6) + (400 - 255 + 6));

  // A 300-byte key ending in 290 zero bytes: the one-byte scan looks at the
  // last 300 mod 256 = 44 bytes only.
  Bytes z(300, 0);
  std::fill(z.begin(), z.begin() + 10, 0x7F);
  UseKey(300, icTrailingByte, true);
  written = Written(*Leaf({z}));
  EXPECT_EQ(written[13] | (written[14] << 8), 44);
  TPage back(file.get());
  back.Initialize();
  back.Read(written.data(), false);
  EXPECT_EQ(Bytes(back.KeyAt(1), back.KeyAt(1) + 300), z);
}

TEST_F(IdxPageCodec, InnerAndFreePages) {
  UseKey(4, icFull, true);  // inner pages are never compressed
  TPage page(file.get());
  page.Initialize();
  page.SetPageType(ptInner);
  page.SetLeftPageOffset(8192);
  page.SetRightPageOffset(12288);
  const Bytes k1 = Hex("01020304"), k2 = Hex("05060708");
  page.SetCurrentPosition(0);
  page.InsertKeyEntry(k1.data());
  page.SetRecordNumber(16384);
  page.SetLowerKeyEntryCount(40);
  page.InsertKeyEntry(k2.data());
  page.SetRecordNumber(20480);
  page.SetLowerKeyEntryCount(7);
  page.CalculateCompressedSize();
  Bytes written = Written(page);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 13 + 24),
            Hex("01 0200 00200000 00300000 0000  01020304 00400000 28000000  05060708 00500000 07000000"));
  EXPECT_EQ(std::count(written.begin() + 37, written.end(), 0), IndexPageSize - 37);

  // On a free chain the page keeps its right link and nothing else.
  file->SetNextFreePagePtr(0);
  page.SetPageOffset(4096);
  file->SetNextFreePage(&page);
  written = Written(page);
  EXPECT_EQ(written[1] | written[2], 0);
  TPage back(file.get());
  back.Initialize();
  back.Read(written.data(), true);
  EXPECT_EQ(back.NumberOfKeyEntries(), 0);
  EXPECT_EQ(back.RightPageOffset(), 0u);
}

TEST_F(IdxPageCodec, DamagedPagesAreRefused) {
  struct Case { const char* what; Byte compression; const char* header; const char* data; };
  const Case cases[] = {
      {"type 4", icNone, "04 0100 00000000 00000000 0000", "0102030405060708 01000000"},
      {"more entries than fit", icNone, "03 FF01 00000000 00000000 0000", ""},
      {"more bytes used than the page holds", icFull, "03 0100 00000000 00000000 F40F", "00 00 0102030405060708 01000000"},
      {"a first entry that borrows from none", icDuplicateByte, "03 0100 00000000 00000000 0E00", "0200 030405060708 01000000"},
      {"counts beyond the key", icFull, "03 0200 00000000 00000000 1D00", "00 00 0102030405060708 01000000  06 05 01 02000000"},
      {"entries running off the page", icTrailingByte, "03 FF00 00000000 00000000 0E00", "0000 0102030405060708 01000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseKey(8, c.compression, true);
    Bytes block(IndexPageSize, 0);
    Bytes header = Hex(c.header), data = Hex(c.data);
    std::copy(header.begin(), header.end(), block.begin());
    std::copy(data.begin(), data.end(), block.begin() + 13);
    if (std::string(c.what) == "entries running off the page") std::fill(block.begin() + 13 + data.size(), block.end(), 0x01);
    TPage page(file.get());
    page.Initialize();
    EXPECT_EQ(EngineErrorOf([&] { page.Read(block.data(), false); }), erPageBuffersCorrupt);
  }
}

TEST_F(IdxPageCodec, SearchingAnEmptyPageIsRefused) {
  UseKey(8, icNone, true);
  TPage page(file.get());
  page.Initialize();
  const Bytes key(8, 1);
  Cardinal count = 0;
  EXPECT_EQ(EngineErrorOf([&] { page.InsertScan(key.data()); }), erPageBuffersCorrupt);
  EXPECT_EQ(EngineErrorOf([&] { page.FindScan(key.data(), count, true); }), erPageBuffersCorrupt);
}

TEST_F(IdxPageCodec, SixtyFourHoldersOfOnePage) {
  UseKey(8, icNone, true);
  const Bytes key(8, 1);
  file->AddIndexKey(key.data(), 1);
  Cardinal root = file->GetRootPtr();
  TPage* page = nullptr;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(file->GetPage(root, false, page));
  EXPECT_EQ(EngineErrorOf([&] { file->GetPage(root, false, page); }), erPageBuffersCorrupt);
}

TEST_F(IdxPageCodec, AFullRootLeafSplitsUnderANewRoot) {
  UseKey(20, icNone, true);
  for (Cardinal i = 1; i <= 158; ++i) {
    Bytes key(20, 0);
    key[0] = static_cast<Byte>(i >> 8);
    key[1] = static_cast<Byte>(i);
    file->AddIndexKey(key.data(), i);
    if (i == 157) {
      TPage* leaf = file->FetchPage(file->GetRootPtr());
      EXPECT_EQ(leaf->PageType(), ptRootLeaf) << "157 entries still fit";
      file->PutPage(leaf);
    }
  }
  TPage* root = file->FetchPage(file->GetRootPtr());
  ASSERT_EQ(root->PageType(), ptRoot);
  ASSERT_EQ(root->NumberOfKeyEntries(), 2);
  Cardinal left = root->RecordAt(1), right = root->RecordAt(2);
  EXPECT_EQ(root->LowerAt(1), 79u);
  EXPECT_EQ(root->LowerAt(2), 79u);
  file->PutPage(root);
  TPage* l = file->FetchPage(left);
  EXPECT_EQ(l->PageType(), ptLeaf);
  EXPECT_EQ(l->RightPageOffset(), right);
  file->PutPage(l);
}

}  // namespace
}  // namespace idxtest
