// The BLOB file: chains of blocks, the free-block chain, open BLOBs and their
// error codes, a model-based random test against an in-memory map, repair of
// broken chains, encryption, and change detection between two handles.
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "tests/engine/storage/table_fixture.h"

namespace tbltest {
namespace {

// Runs TBlobFile against a stub owner, so block layout, chains, locks and repair are checked
// without a table; only the last test goes through TDataFile. Most tests write with Store and read
// back with Load, which pass one variable through open, change, flush and free, and then look at
// single blocks through Block. The fixture's owner is shared with the files it makes: tests flip
// its flags to turn on encryption or repair, and read its log to see what repair reported. Damage
// is made by editing block headers in the cache or by changing the file's length on disk.
class BlobOwner : public TBlobFileOwner {
 public:
  AnsiString DataFileName() const override { return "T.DAT"; }
  bool ReadLockDataFile() override { return false; }
  bool StrictChangeDetection() const override { return false; }
  bool TransactionWriteLocked() const override { return false; }
  bool TransactionLockHeld() const override { return false; }
  bool Encrypted() const override { return encrypted; }
  bool RepairInProgress() const override { return repairing; }
  void DoRepairLog(const AnsiString& line) override { log.push_back(line); }
  // Field numbers start at 1 and each field takes a four-byte little-endian slot, so field 2 lands
  // at offset 4 of the record. The test with two changed BLOBs reads its offsets back from those
  // places.
  void PutBlobField(Word fieldNumber, bool, Byte* record, Cardinal firstBlock) override {
    le::PutU32(record + 4 * (fieldNumber - 1), firstBlock);
  }
  // Set before NewFile by the encryption test, so that the header and every block after it are
  // written with encryption on.
  bool encrypted = false;
  bool repairing = false;
  // Lines stay in the order repair reports them and several tests compare the whole list, so a
  // test that repairs more than once clears it in between.
  std::vector<std::string> log;
};

using Bytes = std::vector<Byte>;

// The bytes repeat only after 251 positions, which is no multiple of the 46 or 494 data bytes of a
// block, so swapped or shifted blocks show up in a comparison. Seeds that differ by less than 251
// give a different byte at every position. Seed 1 starts 7, 38, 69.
Bytes Pattern(size_t length, int seed) {
  Bytes b(length);
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<Byte>((i * 31 + static_cast<size_t>(seed) * 7) % 251);
  return b;
}

class BlobFileTest : public EngineTest {
 protected:
  // The block size has to be set before CreateFile, since the new file is laid out with it. The
  // file keeps a pointer to the fixture's owner, which therefore has to outlive it; on disk the
  // name becomes Guests.BLB.
  std::unique_ptr<TBlobFile> NewFile(Cardinal blockSize) {
    auto f = std::make_unique<TBlobFile>(&owner);
    f->SetFileName(dir.file("Guests"));
    f->SetExclusive(true);
    f->SetBlockSize(blockSize);
    f->CreateFile();
    return f;
  }
  // Blocks and header are written out before the close, so what is read afterwards comes from disk
  // and not from the old cache. Block pointers taken before the call must not be used after it.
  void Reopen(TBlobFile& f) {
    f.FlushBlockBuffers();
    f.WriteHeader(false);
    f.CloseFile();
    f.OpenFile();
  }
  // Writes a whole BLOB of a record the way a record write does; returns its
  // first block.
  Cardinal Store(TBlobFile& f, Cardinal first, Cardinal record, const Bytes& bytes) {
    // The variable has three meanings in turn: the field number going into the open, the handle
    // while the BLOB is open, and the first block once FreeBlobBuffer has returned, which is why
    // it can be returned as the result.
    Integer handle = 1;
    EXPECT_EQ(f.OpenBlobBuffer(first, handle, 0, record), 0);
    // Emptied first so that a shorter value leaves no tail of the old one; PutBlobBuffer alone
    // overwrites bytes but does not shorten the BLOB.
    EXPECT_EQ(f.TruncateBlobBuffer(handle, 0), 0);
    EXPECT_EQ(f.PutBlobBuffer(handle, 0, bytes.data(), static_cast<Integer>(bytes.size())), 0);
    // Flushed while the handle is still open: a new BLOB has no first block to give back until its
    // bytes have been put into blocks.
    f.FlushBlobBuffers();
    EXPECT_EQ(f.FreeBlobBuffer(handle), 0);
    return static_cast<Cardinal>(handle);
  }
  // The record number must be the one the BLOB was stored under, because the open compares it with
  // the number in the first block. A first block of 0 loads as an empty value.
  Bytes Load(TBlobFile& f, Cardinal first, Cardinal record) {
    Integer handle = 1;
    EXPECT_EQ(f.OpenBlobBuffer(first, handle, 0, record), 0);
    Integer size = 0;
    EXPECT_EQ(f.GetBlobBufferSize(handle, size), 0);
    Bytes b(static_cast<size_t>(size));
    // Starts at a value no read can give, so a call that leaves the count unset is noticed even
    // for an empty BLOB, where the right answer is 0.
    Integer count = -1;
    EXPECT_EQ(f.GetBlobBuffer(handle, 0, b.data(), size, count), 0);
    EXPECT_EQ(count, size);
    f.FreeBlobBuffer(handle);
    return b;
  }
  // The block is handed back before the caller uses it, so the pointer is good only while the
  // buffer stays cached. This suits the small files here; fetch the block again after a reopen.
  TBlock* Block(TBlobFile& f, Cardinal offset) {
    TBlock* b = f.FetchBlock(offset, false, 1);
    f.PutBlock(b);
    return b;
  }
  testsupport::TempDir dir;
  BlobOwner owner;
};

TEST_F(BlobFileTest, ABlobTakesOneBlockPerFourHundredNinetyFourBytesWithItsLengthInTheFirst) {
  auto f = NewFile(512);
  EXPECT_EQ(f->GetBlockBufferSize(), 494u);
  Cardinal a = Store(*f, 0, 1, Pattern(494, 1));
  EXPECT_EQ(f->GetFileSize(), 512u + 512u) << "494 bytes: one block";
  // One byte more than a block's 494 data bytes (512 less an 18-byte block header) forces a second
  // block that holds a single byte.
  Cardinal b = Store(*f, 0, 2, Pattern(495, 2));
  EXPECT_EQ(f->GetFileSize(), 512u + 3 * 512u) << "495 bytes: two blocks";
  TBlock* first = Block(*f, b);
  EXPECT_EQ(first->BlobLength(), 495u);
  EXPECT_EQ(first->BlockLength(), 494);
  EXPECT_EQ(first->RecordNumber(), 2u);
  TBlock* second = Block(*f, first->NextBlockOffset());
  EXPECT_EQ(second->BlockLength(), 1);
  // Only the first block carries the length of the whole BLOB; later blocks hold 0 there and just
  // their own byte count.
  EXPECT_EQ(second->BlobLength(), 0u);
  EXPECT_EQ(second->PrevBlockOffset(), b);
  EXPECT_EQ(second->NextBlockOffset(), 0u);
  Reopen(*f);
  EXPECT_EQ(Load(*f, a, 1), Pattern(494, 1));
  EXPECT_EQ(Load(*f, b, 2), Pattern(495, 2));
  EXPECT_EQ(static_cast<Int64>(f->GetFileSize()), f->GetSize()) << "the header's size is the file's";
}

TEST_F(BlobFileTest, BlockSizeSixtyFourGivesFortySixDataBytesAndItsCacheAndReadAheadLimits) {
  auto f = NewFile(64);
  EXPECT_EQ(f->GetBlockBufferSize(), 46u);
  EXPECT_EQ(f->Capacity(), 4095u);
  EXPECT_EQ(f->ReadAheadLimit(), 1023);
  // 47 bytes are one more than the 46 a block holds, so the count has to round up to 2.
  EXPECT_EQ(f->CalculateReadAheadBlocks(47), 2);
  // 1000 bytes need 22 blocks: 21 full ones hold 966 and the last holds 34. That is well below the
  // read-ahead limit, so the 21 blocks after the first can come in with a single read.
  Cardinal first = Store(*f, 0, 9, Pattern(1000, 3));
  Reopen(*f);
  EXPECT_EQ(Load(*f, first, 9), Pattern(1000, 3));
  EXPECT_EQ(f->DiskReads, 2u) << "the first block, then the rest of the chain in one read ahead";
}

TEST_F(BlobFileTest, HandleOperationsAnswerWithCodesAndNeverReachOutsideTheBlob) {
  auto f = NewFile(512);
  Cardinal first = Store(*f, 0, 1, Pattern(100, 1));
  Integer h = 1;
  ASSERT_EQ(f->OpenBlobBuffer(first, h, 0, 1), 0);
  Byte out[16] = {};
  Integer count = -1;
  // A read that runs past the end still delivers what there is: of the 10 bytes asked for at
  // offset 99 of 100, one is copied and the code says the end was met.
  EXPECT_EQ(f->GetBlobBuffer(h, 99, out, 10, count), erEndOfBlob);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0], Pattern(100, 1)[99]);
  EXPECT_EQ(f->GetBlobBuffer(h, 100, out, 10, count), erEndOfBlob);
  EXPECT_EQ(count, 0);
  struct Bad {
    Integer offset;
    Integer length;
  };
  // The last pair uses the smallest Integer, written as a subtraction because 2147483648 does not
  // fit an int literal. Negative offsets and negative lengths must be refused before any
  // arithmetic is done with them.
  for (Bad b : {Bad{-1, 4}, Bad{0, -4}, Bad{-2147483647 - 1, 8}}) {
    EXPECT_EQ(f->GetBlobBuffer(h, b.offset, out, b.length, count), erInvalidBlobLength);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(f->PutBlobBuffer(h, b.offset, out, b.length), erInvalidBlobLength);
  }
  // Offset plus length would overflow a 32-bit Integer here, so a check that simply added the two
  // could wrap to a negative end and let the write through.
  EXPECT_EQ(f->PutBlobBuffer(h, 2147483647, out, 8), erInvalidBlobLength) << "the end would pass any file";
  EXPECT_EQ(f->TruncateBlobBuffer(h, -1), erInvalidBlobLength);
  Integer size = 0;
  EXPECT_EQ(f->GetBlobBufferSize(h, size), 0);
  EXPECT_EQ(size, 100) << "refused calls change nothing";

  Integer stale = h + 1000;
  EXPECT_FALSE(f->ValidBlobBufferHandle(stale));
  EXPECT_EQ(f->GetBlobBuffer(stale, 0, out, 1, count), erInvalidBlobHandle);
  EXPECT_EQ(f->PutBlobBuffer(stale, 0, out, 1), erInvalidBlobHandle);
  EXPECT_EQ(f->TruncateBlobBuffer(stale, 0), erInvalidBlobHandle);
  EXPECT_EQ(f->GetBlobBufferSize(stale, size), erInvalidBlobHandle);
  EXPECT_EQ(f->FreeBlobBuffer(stale), erInvalidBlobHandle);

  // The handle opened above counts towards the limit, so the loop opens 63 more to reach 64 and
  // the next open is the first to be refused.
  std::vector<Integer> handles{h};
  for (int i = 1; i < 64; ++i) {
    Integer more = 1;
    ASSERT_EQ(f->OpenBlobBuffer(0, more, 0, 1), 0);
    handles.push_back(more);
  }
  Integer extra = 1;
  EXPECT_EQ(f->OpenBlobBuffer(0, extra, 0, 1), erTooManyBlobs);
  EXPECT_EQ(f->OpenBlobCount(), 64);
  // Freed through a copy, because FreeBlobBuffer overwrites its argument with the first block. The
  // vector keeps the old handle value, which the last check needs to show that it is no longer
  // valid.
  Integer closed = handles.front();
  EXPECT_EQ(f->FreeBlobBuffer(closed), 0);
  EXPECT_EQ(static_cast<Cardinal>(closed), first) << "a closed handle gives back the first block";
  EXPECT_FALSE(f->ValidBlobBufferHandle(handles.front()));
}

TEST_F(BlobFileTest, BlockDataOperationsStayInsideTheDataArea) {
  auto f = NewFile(64);
  TBlock* b = nullptr;
  f->GetNextFreeBlock(b);
  Byte data[46] = {};
  // 40 + 10 is 50, past the 46 data bytes of a 64-byte block. Leaving the data area raises an
  // engine error, while the handle calls of the previous test return a code.
  EXPECT_EQ(EngineErrorOf([&] { b->PutBlockData(40, 10, data); }), erInvalidBlobLength);
  EXPECT_EQ(EngineErrorOf([&] { b->PutBlockData(0, 47, data); }), erInvalidBlobLength);
  EXPECT_EQ(EngineErrorOf([&] { b->TruncateBlockData(47); }), erInvalidBlobLength);
  b->PutBlockData(0, 10, Pattern(10, 4).data());
  // Ten bytes are in use, so 20 asked for at offset 4 are cut to 6, and a start at 12 gives 0.
  // Reading past the bytes in use is no error as long as the range stays within the 46-byte area.
  EXPECT_EQ(b->GetBlockData(4, 20, data), 6) << "only the bytes in use behind the offset";
  EXPECT_EQ(b->GetBlockData(12, 5, data), 0);
  EXPECT_EQ(EngineErrorOf([&] { b->GetBlockData(40, 10, data); }), erInvalidBlobLength);
  f->PutBlock(b);
}

TEST_F(BlobFileTest, AShorterValueKeepsItsFirstBlocksAndTheNextBlobTakesTheFreedOnesMostRecentFirst) {
  auto f = NewFile(64);
  Cardinal a = Store(*f, 0, 1, Pattern(46 * 4, 1));  // blocks 512, 576, 640, 704
  Cardinal size = f->GetFileSize();
  // The new value fits one block, so the other three are freed. Each goes to the head of the free
  // chain, which then runs 704, 640, 576.
  Cardinal again = Store(*f, a, 1, Pattern(46, 2));
  EXPECT_EQ(again, a) << "the first block stays";
  EXPECT_EQ(f->GetNextFreeBlockPtr(), 704u) << "576, 640 and 704 freed in chain order";
  Cardinal b = Store(*f, 0, 2, Pattern(46 * 2, 3));
  EXPECT_EQ(b, 704u);
  EXPECT_EQ(Block(*f, b)->NextBlockOffset(), 640u);
  EXPECT_EQ(f->GetNextFreeBlockPtr(), 576u);
  EXPECT_EQ(f->GetFileSize(), size) << "nothing appended while free blocks remain";
  EXPECT_EQ(Load(*f, a, 1), Pattern(46, 2));
  EXPECT_EQ(Load(*f, b, 2), Pattern(46 * 2, 3));
  Cardinal removed = b;
  // Frees 704 and then 640, so 640 ends up at the head, in front of 704 and 576. The caller's
  // variable is set to 0 so that it no longer refers to freed blocks.
  f->FreeBlobBlocks(removed, 2);
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(f->GetNextFreeBlockPtr(), 640u);
}

// Random writes, regrowths, shrinks, truncations and removals over several
// records, each checked against a map of what every record's BLOB holds.
TEST_F(BlobFileTest, RandomChangesAlwaysReadBackAsTheModelSaysAndReuseFreedBlocks) {
  for (Cardinal blockSize : {64u, 512u}) {
    SCOPED_TRACE(blockSize);
    auto f = NewFile(blockSize);
    // A fixed seed gives the same run every time, so a failing step number can be reproduced.
    // Adding or removing a call to random() shifts all later steps.
    std::mt19937 random(20261212);
    std::map<Cardinal, Bytes> model;
    std::map<Cardinal, Cardinal> first;
    // The block header takes 18 bytes, leaving 46 or 494 for data.
    Cardinal data = blockSize - 18;
    size_t peakBlocks = 0;
    // Rounds up, and gives 0 for an empty value: with 46 data bytes, 46 needs one block and 47
    // needs two.
    auto blocksOf = [&](size_t length) { return (length + data - 1) / data; };
    for (int step = 0; step < 600; ++step) {
      // Records run from 1 to 8. Looking one up in the model creates it as empty, so the first
      // change to a record starts from an empty BLOB with first block 0.
      Cardinal record = 1 + random() % 8;
      int op = static_cast<int>(random() % 10);
      Bytes value = model[record];
      if (op < 5) {
        value = Pattern(random() % (data * 12), step);
      } else if (op < 7 && !value.empty()) {
        // The new length is always below the old one and may be 0. An empty value cannot shrink,
        // so for it this operation falls through to the append below.
        value.resize(random() % value.size());
      } else if (op < 8) {
        Bytes tail = Pattern(random() % (data * 3), step);
        value.insert(value.end(), tail.begin(), tail.end());
      } else if (op < 9) {
        value.clear();
      } else {
        // Bytes overwritten in place, the size unchanged.
        if (!value.empty()) value[random() % value.size()] ^= 0x5A;
      }
      Integer handle = 1;
      ASSERT_EQ(f->OpenBlobBuffer(first[record], handle, 0, record), 0);
      // Operation 9 skips the truncation, so bytes are written over a BLOB whose size is already
      // right; the other operations set the length first.
      if (op == 9) {
        Integer size = 0;
        f->GetBlobBufferSize(handle, size);
        ASSERT_EQ(f->PutBlobBuffer(handle, 0, value.data(), static_cast<Integer>(value.size())), 0);
      } else {
        // When the value has grown, this asks for a length beyond the current end. That must be
        // accepted without an error, since the write that follows supplies the bytes.
        ASSERT_EQ(f->TruncateBlobBuffer(handle, static_cast<Integer>(value.size())), 0);
        ASSERT_EQ(f->PutBlobBuffer(handle, 0, value.data(), static_cast<Integer>(value.size())), 0);
      }
      f->FlushBlobBuffers();
      ASSERT_EQ(f->FreeBlobBuffer(handle), 0);
      // Kept after each change because the first block can move: a BLOB that is emptied goes to 0,
      // and filling it again starts a new chain.
      first[record] = static_cast<Cardinal>(handle);
      model[record] = value;
      EXPECT_EQ(first[record] == 0, value.empty()) << "an empty BLOB has no blocks";

      size_t live = 0;
      for (auto& [r, bytes] : model) live += blocksOf(bytes.size());
      // The file never needs more blocks than were in use at the same time. With 64-byte blocks
      // and a peak of 20 it may reach 512 + 1280 = 1792 bytes; a lost block, or growth while free
      // ones remain, breaks this bound.
      peakBlocks = std::max(peakBlocks, live);
      ASSERT_LE(f->GetFileSize(), 512 + peakBlocks * blockSize) << "freed blocks are used before the file grows";
      // Reopening at steps that seldom coincide with the full check below lets changes go on both
      // from a warm cache and from blocks just read from disk.
      if (step % 97 == 0) Reopen(*f);
      if (step % 50 == 0) {
        for (auto& [r, bytes] : model) ASSERT_EQ(Load(*f, first[r], r), bytes) << "record " << r << " at step " << step;
        // Every block of the file is in exactly one chain: a BLOB's own
        // (owned by its record, linked both ways, as many blocks as its
        // length needs) or the free chain.
        std::set<Cardinal> seen;
        for (auto& [r, bytes] : model) {
          size_t blocks = 0;
          Cardinal prev = 0;
          for (Cardinal at = first[r]; at != 0 && blocks <= bytes.size(); ++blocks) {
            ASSERT_TRUE(seen.insert(at).second) << "block " << at << " in two chains";
            TBlock* b = Block(*f, at);
            EXPECT_EQ(b->RecordNumber(), r);
            EXPECT_EQ(b->PrevBlockOffset(), prev);
            EXPECT_EQ(b->BlobLength(), prev == 0 ? bytes.size() : 0u);
            prev = at;
            at = b->NextBlockOffset();
          }
          EXPECT_EQ(blocks, blocksOf(bytes.size())) << "record " << r;
        }
        for (Cardinal at = f->GetNextFreeBlockPtr(); at != 0; at = Block(*f, at)->NextBlockOffset())
          ASSERT_TRUE(seen.insert(at).second) << "free block " << at << " also in use";
        std::set<Cardinal> all;
        // The first block starts right after the 512-byte file header. Comparing whole sets
        // catches a block in no chain as well as a chain that leads to an offset where no block
        // starts.
        for (Cardinal at = 512; at < f->GetFileSize(); at += blockSize) all.insert(at);
        EXPECT_EQ(seen, all) << "blocks lost at step " << step;
        // Any part of a BLOB reads back on its own.
        for (auto& [r, bytes] : model) {
          if (bytes.empty()) continue;
          Integer handle = 1;
          ASSERT_EQ(f->OpenBlobBuffer(first[r], handle, 0, r), 0);
          Integer from = static_cast<Integer>(random() % bytes.size());
          // The added 1 lets the length reach exactly to the end of the BLOB or be 0, but never go
          // past it, so the read must answer 0 and not erEndOfBlob.
          Integer length = static_cast<Integer>(random() % (bytes.size() - static_cast<size_t>(from) + 1));
          Bytes part(static_cast<size_t>(length));
          Integer count = -1;
          EXPECT_EQ(f->GetBlobBuffer(handle, from, part.data(), length, count), 0);
          EXPECT_EQ(count, length);
          EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + from)) << "record " << r;
          f->FreeBlobBuffer(handle);
        }
      }
    }
    Reopen(*f);
    for (auto& [r, bytes] : model) EXPECT_EQ(Load(*f, first[r], r), bytes) << "record " << r;
    f->CloseFile();
  }
}

TEST_F(BlobFileTest, AnEncryptedBlobFileIsScrambledOnDiskAndReadsBackPlain) {
  owner.encrypted = true;
  auto f = NewFile(64);
  // 200 bytes fill four blocks of 46 and put 16 in a fifth, so unencrypted blocks would show runs
  // of 46 equal letters, which is what the search below looks for.
  Bytes value(200, 'A');
  Cardinal first = Store(*f, 0, 3, value);
  Reopen(*f);
  std::string disk = testsupport::ReadFileBytes(dir.file("Guests.BLB"));
  EXPECT_EQ(disk.find(std::string(46, 'A')), std::string::npos);
  EXPECT_NE(static_cast<Byte>(disk[8]), 3) << "the header is scrambled too";
  EXPECT_EQ(Load(*f, first, 3), value);
}

// A block the header counts but the file ends inside: refused, and no
// buffer is left cached at its offset; the block before it still reads.
TEST_F(BlobFileTest, ABlockTheFileEndsInsideIsRefusedAndNotCached) {
  auto f = NewFile(64);
  Cardinal a = Store(*f, 0, 1, Pattern(40, 1));
  Cardinal b = Store(*f, 0, 2, Pattern(40, 2));
  f->FlushBlockBuffers();
  f->WriteHeader(false);
  f->CloseFile();
  const std::string blb = dir.file("Guests.BLB");
  // The file is 512 + 2 * 64 = 640 bytes long and becomes 630. The first BLOB's block ends at 576
  // and is whole; the second one's would end at 640 and is cut short.
  std::filesystem::resize_file(blb, std::filesystem::file_size(blb) - 10);
  f->OpenFile();
  EXPECT_EQ(EngineErrorOf([&] { f->FetchBlock(b, false, 1); }), erBlockBuffersCorrupt);
  for (const auto& cached : f->CachedBlocks()) EXPECT_NE(cached->Offset(), b);
  EXPECT_EQ(Load(*f, a, 1), Pattern(40, 1));
}

TEST_F(BlobFileTest, BrokenChainsAreReportedNotFollowed) {
  auto f = NewFile(64);
  Cardinal a = Store(*f, 0, 1, Pattern(46 * 3, 1));
  TBlock* second = Block(*f, Block(*f, a)->NextBlockOffset());
  // A chain that ends before its length.
  Cardinal third = second->NextBlockOffset();
  // Two blocks hold 92 bytes while the first block still claims 138. The open raises an engine
  // error for this and does not return a code.
  second->SetNextBlockOffset(0);
  Integer h = 1;
  EXPECT_EQ(EngineErrorOf([&] { f->OpenBlobBuffer(a, h, 0, 1); }), erEndOfBlob);
  EXPECT_EQ(f->OpenBlobCount(), 0) << "a BLOB that cannot be read is not left open";
  // The link is put back so that the next checks fail, or pass, because of the record number
  // alone.
  second->SetNextBlockOffset(third);
  // A first block that belongs to another record.
  EXPECT_EQ(EngineErrorOf([&] { f->OpenBlobBuffer(a, h, 0, 2); }), erBlockBuffersCorrupt);
  ASSERT_EQ(f->OpenBlobBuffer(a, h, 1, 2), 0) << "open mode 1 takes it as empty";
  Integer size = -1;
  f->GetBlobBufferSize(h, size);
  EXPECT_EQ(size, 0);
  f->FreeBlobBuffer(h);
  // Freeing another record's chain, or a chain that loops, outside repair.
  Cardinal other = a;
  EXPECT_EQ(EngineErrorOf([&] { f->FreeBlobBlocks(other, 2); }), erInvalidBlobOffset);
  second->SetNextBlockOffset(a);
  Cardinal looped = a;
  EXPECT_EQ(EngineErrorOf([&] { f->FreeBlobBlocks(looped, 1); }), erInvalidBlobOffset);
}

// Freeing a long chain: every block goes to the free chain, and a chain
// that comes back to a block it passed, near its start or far along, is
// refused wherever the loop closes.
TEST_F(BlobFileTest, FreeingALongChainTakesEveryBlockAndFindsItsLoops) {
  constexpr int length = 100;
  auto f = NewFile(64);
  // Follows k links from the first block, so 0 gives the first block itself and 99 the last of the
  // hundred.
  auto blockAt = [&](Cardinal first, int k) {
    Cardinal at = first;
    for (int i = 0; i < k; ++i) at = Block(*f, at)->NextBlockOffset();
    return at;
  };
  Cardinal whole = Store(*f, 0, 1, Pattern(46 * length, 1));
  f->FreeBlobBlocks(whole, 1);
  EXPECT_EQ(whole, 0u);
  std::set<Cardinal> free;
  // The insert also ends the walk if the free chain comes back on itself, so a broken chain gives
  // a wrong count and not an endless loop.
  for (Cardinal at = f->GetNextFreeBlockPtr(); at != 0 && free.insert(at).second;) at = Block(*f, at)->NextBlockOffset();
  EXPECT_EQ(free.size(), static_cast<size_t>(length));

  // The last block, number 99, is pointed back at each of these; the final value makes it point at
  // itself.
  for (int back : {0, 5, 63, 64, 70, length - 1}) {
    // Each round has its own record number, from 2 to 101, so every block of the chain belongs to
    // the record being freed and the refusal comes from the loop, not from a foreign block.
    const Cardinal record = static_cast<Cardinal>(back + 2);
    Cardinal first = Store(*f, 0, record, Pattern(46 * length, 2));
    Block(*f, blockAt(first, length - 1))->SetNextBlockOffset(blockAt(first, back));
    EXPECT_EQ(EngineErrorOf([&] { f->FreeBlobBlocks(first, record); }), erInvalidBlobOffset) << back;
  }
}

TEST_F(BlobFileTest, ChangedBlobsOfTwoRecordsAreNotFlushedTogether) {
  auto f = NewFile(64);
  Integer h1 = 1, h2 = 2;  // the field numbers
  f->OpenBlobBuffer(0, h1, 0, 1);
  f->OpenBlobBuffer(0, h2, 0, 2);
  f->PutBlobBuffer(h1, 0, Pattern(10, 1).data(), 10);
  f->PutBlobBuffer(h2, 0, Pattern(10, 2).data(), 10);
  Cardinal size = f->GetFileSize();
  EXPECT_EQ(EngineErrorOf([&] { f->FlushBlobBuffers(); }), erBlockBuffersCorrupt);
  EXPECT_EQ(f->GetFileSize(), size) << "nothing was written";
  // Gives both open BLOBs the same record number, after which the flush that was refused goes
  // through.
  f->UpdateBlobRecordNumbers(7);
  f->FlushBlobBuffers();
  Byte record[8] = {};
  // Passes the first block of each BLOB to the owner's PutBlobField, which fills both slots of the
  // eight-byte record. Field 2 sits at offset 4 and holds the second pattern, now under record 7.
  f->UpdateBlobOffsets(false, record);
  EXPECT_NE(le::GetU32(record), 0u);
  EXPECT_NE(le::GetU32(record + 4), 0u);
  EXPECT_EQ(Load(*f, le::GetU32(record + 4), 7), Pattern(10, 2));
}

TEST_F(BlobFileTest, RepairCutsALoopingChainAndCorrectsItsLength) {
  auto f = NewFile(64);
  Cardinal a = Store(*f, 0, 1, Pattern(46 * 3, 1));
  Cardinal b = Store(*f, 0, 2, Pattern(46 * 2, 2));
  TBlock* second = Block(*f, Block(*f, a)->NextBlockOffset());
  Cardinal third = second->NextBlockOffset();
  // The third block now leads back to the second. The first block's length of 138 is still what
  // three blocks hold, so repair has one thing to log and leaves the length alone.
  Block(*f, third)->SetNextBlockOffset(second->Offset());
  owner.repairing = true;
  Cardinal repaired = a;
  f->RepairBlobBlocks(repaired, 1);
  EXPECT_EQ(repaired, a);
  EXPECT_EQ(owner.log, std::vector<std::string>{
                           "Recursive intra-block pointer in BLOB file for physical record # 1, error fixed"});
  EXPECT_EQ(Block(*f, third)->NextBlockOffset(), 0u) << "the chain ends before the repeated block";
  EXPECT_EQ(Load(*f, a, 1), Pattern(46 * 3, 1));

  // A block that points back at the chain's own first block.
  Block(*f, third)->SetNextBlockOffset(a);
  // Claims 184 bytes where the three blocks hold 138, so cutting the loop is not enough and the
  // length has to be corrected and logged as well.
  Block(*f, a)->SetBlobLength(46 * 4);
  owner.log.clear();
  repaired = a;
  f->RepairBlobBlocks(repaired, 1);
  EXPECT_EQ(owner.log, (std::vector<std::string>{
                           "Recursive intra-block pointer in BLOB file for physical record # 1, error fixed",
                           "BLOB size mismatch in BLOB file for physical record # 1, error fixed"}));
  EXPECT_EQ(Block(*f, a)->BlobLength(), 46u * 3) << "the length is what the chain holds";
  EXPECT_EQ(Load(*f, a, 1), Pattern(46 * 3, 1));

  // A chain that runs into another record's blocks ends there.
  Block(*f, third)->SetNextBlockOffset(b);
  // 230 bytes is what these three blocks and the other record's two hold together, so the length
  // alone would not give the false link away; the record number in the blocks does.
  Block(*f, a)->SetBlobLength(46 * 5);
  owner.log.clear();
  f->RepairBlobBlocks(repaired, 1);
  EXPECT_EQ(owner.log.front(), "Invalid intra-block pointer in BLOB file for physical record # 1, error fixed");
  EXPECT_EQ(Load(*f, b, 2), Pattern(46 * 2, 2)) << "the other record's BLOB is untouched";

  // A reference into another record's BLOB is dropped.
  owner.log.clear();
  Cardinal foreign = b;
  f->RepairBlobBlocks(foreign, 1);
  EXPECT_EQ(foreign, 0u);
  EXPECT_EQ(owner.log, std::vector<std::string>{"Invalid BLOB offset into BLOB file for physical record # 1, error fixed"});
  // Far beyond the end of this small file, so there is no block to read at all; the reference is
  // dropped in the same way.
  Cardinal wild = 1000003;
  f->RepairBlobBlocks(wild, 1);
  EXPECT_EQ(wild, 0u);
}

TEST_F(BlobFileTest, RepairEndsAChainBeforeABlockLeftFromTheRecordsEarlierBlob) {
  // A BLOB rewritten in place over a longer one of the same record, where a
  // write that stopped part way left a block of the old chain behind: the
  // chain ends before that block, so the BLOB holds only bytes written with
  // it and reads back whole.
  using Lines = std::vector<std::string>;
  const std::string size = "Invalid block size in BLOB file for physical record # 1, error fixed";
  const std::string mismatch = "BLOB size mismatch in BLOB file for physical record # 1, error fixed";
  struct Case {
    const char* what;
    size_t oldLength;
    size_t newLength;
    bool thirdStale;  // else the first block points on into the blocks freed
    Lines lines;
    size_t kept;
  };
  const std::vector<Case> cases = {
      {"a third block that was not rewritten and points on", 46 * 4, 46 * 2 + 10, true, {size, mismatch}, 46 * 2},
      {"a third block that was not rewritten and was the last", 46 * 3, 46 * 2 + 10, true, {size, mismatch}, 46 * 2},
      {"a first block that holds the whole BLOB and points on into freed blocks", 46 * 3, 40, false, {size}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = NewFile(64);
    Cardinal a = Store(*f, 0, 1, Pattern(c.oldLength, 1));
    Cardinal second = Block(*f, a)->NextBlockOffset();
    Cardinal third = Block(*f, second)->NextBlockOffset();
    Bytes stale(64);
    // Copies the whole 64-byte block out, header included, before the BLOB is rewritten. Reading
    // it back in below restores the old link and byte count together with the old data.
    Block(*f, third)->Write(stale.data());
    ASSERT_EQ(Store(*f, a, 1, Pattern(c.newLength, 2)), a) << "rewritten in place";
    // In the first case the new BLOB of 102 bytes needs only 10 in its third block, but the
    // restored one says 46. That mismatch marks it as stale, so the chain is cut to two blocks and
    // the length goes from 102 to 92.
    if (c.thirdStale) Block(*f, third)->Read(stale.data());
    else Block(*f, a)->SetNextBlockOffset(second);
    owner.repairing = true;
    owner.log.clear();
    Cardinal repaired = a;
    f->RepairBlobBlocks(repaired, 1);
    EXPECT_EQ(owner.log, c.lines);
    EXPECT_EQ(Load(*f, a, 1), Pattern(c.kept, 2)) << "only the bytes written with the BLOB";
  }
}

// A first block that claims no bytes at all still has its chain read and freed
// by repair, block by block, with nothing logged.
TEST_F(BlobFileTest, RepairFreesTheWholeChainOfABlobWhoseLengthIsZero) {
  auto f = NewFile(64);
  Cardinal a = Store(*f, 0, 1, Pattern(46 * 3, 1));
  Cardinal second = Block(*f, a)->NextBlockOffset();
  Cardinal third = Block(*f, second)->NextBlockOffset();
  Reopen(*f);  // nothing of the chain in the cache
  // Only the length is cleared; the links between the three blocks stay, so repair has to follow
  // the links and cannot work out the number of blocks from the length.
  Block(*f, a)->SetBlobLength(0);
  f->FlushBlockBuffers();
  Reopen(*f);
  owner.repairing = true;
  Cardinal repaired = a;
  f->RepairBlobBlocks(repaired, 1);
  EXPECT_EQ(repaired, 0u);
  EXPECT_TRUE(owner.log.empty());
  EXPECT_EQ(f->GetNextFreeBlockPtr(), third) << "the whole chain is on the free chain, last block first";
  EXPECT_EQ(Block(*f, third)->NextBlockOffset(), second);
  EXPECT_EQ(Block(*f, second)->NextBlockOffset(), a);
  // Turned off again so that the store below takes its blocks as ordinary writing does. It needs
  // exactly the three blocks just freed.
  owner.repairing = false;
  Cardinal size = f->GetFileSize();
  Cardinal b = Store(*f, 0, 2, Pattern(46 * 3, 2));
  EXPECT_EQ(f->GetFileSize(), size) << "the freed blocks are used again";
  EXPECT_EQ(Load(*f, b, 2), Pattern(46 * 3, 2));
}

TEST_F(BlobFileTest, RepairCutsAFileTailThatIsNotAWholeBlock) {
  auto f = NewFile(64);
  Store(*f, 0, 1, Pattern(46 * 2, 1));
  f->FlushBlockBuffers();
  // Moves to the end of the file, so the 10 bytes make it 650 long. The repair has to bring it
  // back to 640, the header plus two whole blocks.
  f->Seek(0, 2);
  Byte junk[10] = {};
  f->Write(junk, 10);
  f->RepairHeader();
  EXPECT_EQ(owner.log, std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries, error fixed"});
  EXPECT_EQ(f->GetSize(), 512 + 2 * 64);
  EXPECT_EQ(f->GetFileSize(), 512u + 2 * 64);
  EXPECT_EQ(f->GetNextFreeBlockPtr(), 0u);
}

TEST_F(BlobFileTest, BlobReadersShareAWriterKeepsThemOutAndUnlockingWhatIsNotHeldAnswersTrue) {
  {
    // NewFile opens exclusively, so the file is made and closed in its own scope before two
    // handles open it shared.
    auto made = NewFile(64);
    made->WriteHeader(true);
    made->CloseFile();
  }
  std::unique_ptr<TBlobFile> handles[2];
  for (auto& h : handles) {
    h = std::make_unique<TBlobFile>(&owner);
    h->SetFileName(dir.file("Guests"));
    h->SetBlockSize(64);
    h->OpenFile();
    // Few retries, so that the locks expected to fail are given up soon.
    h->SetLockRetries(2);
  }
  TBlobFile& a = *handles[0];
  TBlobFile& b = *handles[1];
  EXPECT_TRUE(a.WriteUnLock()) << "not held";
  EXPECT_TRUE(a.ReadUnLock()) << "not held";
  ASSERT_TRUE(a.ReadLock());
  EXPECT_TRUE(b.ReadLock()) << "readers share";
  EXPECT_FALSE(b.WriteLock()) << "and keep writers out, even their own handle's reader";
  EXPECT_TRUE(b.ReadUnLock());
  // The handle's own read lock is gone, but the other handle's still stands, so the writer is
  // refused until that one is released as well.
  EXPECT_FALSE(b.WriteLock());
  EXPECT_TRUE(a.ReadUnLock());
  ASSERT_TRUE(b.WriteLock());
  EXPECT_FALSE(a.ReadLock());
  EXPECT_FALSE(a.WriteLock());
  EXPECT_TRUE(b.WriteUnLock());
  EXPECT_TRUE(b.WriteUnLock()) << "released already";
  // Succeeds only if the repeated unlocks above left no lock behind.
  EXPECT_TRUE(a.WriteLock());
  EXPECT_TRUE(a.WriteUnLock());
}

TEST_F(BlobFileTest, AnotherHandlesBlobChangeIsSeenAfterTheNextLockedRead) {
  TableDraft draft = GuestTable(2);
  draft.fields.push_back(Field(3, "Notes", etBlob));
  draft.blobBlockSize = 64;
  WriteTable(dir.file("Guests"), draft);
  TDataFile writer, reader;
  for (TDataFile* t : {&writer, &reader}) {
    t->SetFileName(dir.file("Guests"));
    t->OpenFile();
  }
  // The write lock is held over both the store and the flush, so the reader cannot take its lock
  // between the two and see half a change.
  writer.WriteLockDataFile();
  Cardinal first = Store(writer.BlobFile(), 0, 1, Pattern(100, 1));
  writer.FlushBuffers(false, true, true);
  writer.WriteUnlockDataFile();

  reader.Refresh();
  EXPECT_EQ(Load(reader.BlobFile(), first, 1), Pattern(100, 1));
  reader.ReadUnlockDataFile();

  writer.WriteLockDataFile();
  // The rewritten BLOB keeps its first block, so the offset the reader uses stays right and only
  // the contents of its cached blocks are out of date.
  EXPECT_EQ(Store(writer.BlobFile(), first, 1, Pattern(100, 2)), first);
  writer.FlushBuffers(false, true, true);
  writer.WriteUnlockDataFile();

  EXPECT_EQ(Load(reader.BlobFile(), first, 1), Pattern(100, 1)) << "cached blocks serve until a lock looks";
  EXPECT_TRUE(reader.ReadLockDataFile());
  EXPECT_EQ(Load(reader.BlobFile(), first, 1), Pattern(100, 2));
  reader.ReadUnlockDataFile();
}

}  // namespace
}  // namespace tbltest
