// The journal against a model of the three files: random writes (joining,
// splitting and covering each other) and cuts, with a budget small enough
// that most of them wait in the spill file. What reads see, what the commit
// writes and what a replay of the sealed spill file writes must all be the
// model; an unsealed or damaged spill file replays nothing.
#include "engine/storage/writejournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "platform/rtl/scope.h"
#include "tests/engine/storage/idx_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using namespace vdb;

class WriteJournalTest : public idxtest::EngineTest {
 protected:
  // Begins `journal` on three empty files, its spill file in `dir`, with a
  // budget that holds everything in memory until the test lowers it.
  static void BeginOnEmptyFiles(TWriteJournal& journal, const testsupport::TempDir& dir) {
    journal.SetFileName(dir.file("T.TXJ"));
    journal.SetBudget(1u << 24);
    const Int64 sizes[] = {0, 0, 0};
    journal.Begin(sizes);
  }
};

struct Model {
  std::string files[TWriteJournal::FileCount];
  TWriteJournal::TWriteFunction Writer() {
    return [this](int f, Int64 offset, const Byte* bytes, size_t count) {
      std::string& s = files[f];
      if (s.size() < static_cast<size_t>(offset) + count) s.resize(static_cast<size_t>(offset) + count, '\0');
      s.replace(static_cast<size_t>(offset), count, reinterpret_cast<const char*>(bytes), count);
    };
  }
  TWriteJournal::TCutFunction Cutter() {
    return [this](int f, Int64 size) { files[f].resize(static_cast<size_t>(size), '\0'); };
  }
};

TEST_F(WriteJournalTest, ReadsCommitAndReplayAllSeeTheWritesInTheirOrder) {
  testsupport::TempDir dir;
  // A budget that sends most writes to the spill file, and one that holds
  // them all in memory, where writes over held bytes change them in place.
  struct Case {
    unsigned seed;
    size_t budget;
  };
  for (const Case c : {Case{1, 2048}, Case{2, 2048}, Case{3, 2048}, Case{4, 1u << 20}, Case{5, 1u << 20}}) {
    const unsigned seed = c.seed;
    std::mt19937 random(seed);
    Model disk, expected;
    for (int f = 0; f < TWriteJournal::FileCount; ++f) {
      disk.files[f] = std::string(3000 + 500 * f, static_cast<char>('A' + f));
      expected.files[f] = disk.files[f];
    }
    TWriteJournal journal;
    journal.SetFileName(dir.file("T" + std::to_string(seed) + ".TXJ"));
    journal.SetBudget(c.budget);
    const Int64 sizes[] = {3000, 3500, 4000};
    journal.Begin(sizes);
    auto write = expected.Writer();
    auto cut = expected.Cutter();
    // The bytes the journal's writes hold, which a read needs nothing of the
    // disk for.
    std::vector<bool> held[TWriteJournal::FileCount];
    for (int step = 0; step < 400; ++step) {
      const int f = static_cast<int>(random() % 3);
      const Int64 size = journal.Size(f);
      if (random() % 40 == 0) {
        const Int64 at = static_cast<Int64>(random() % static_cast<unsigned>(size + 200));
        journal.Cut(f, at);
        cut(f, at);
        if (held[f].size() > static_cast<size_t>(at)) held[f].resize(static_cast<size_t>(at));
      } else {
        // Mostly runs that continue one another; now and then anywhere, past
        // the end too.
        const Int64 at = random() % 3 == 0 ? static_cast<Int64>(random() % static_cast<unsigned>(size + 300))
                                           : std::max<Int64>(0, size - 100);
        std::string bytes(1 + random() % 700, static_cast<char>('a' + step % 26));
        // The file handler asks whether held writes meet a page before it
        // puts the span of it that changed (having asked of other pages).
        if (random() % 2 == 0) journal.Meets(f, static_cast<Int64>(random() % static_cast<unsigned>(size + 1)), 50);
        const Int64 pageFrom = std::max<Int64>(0, at - static_cast<Int64>(random() % 64));
        const Int64 pageTo = at + static_cast<Int64>(bytes.size()) + static_cast<Int64>(random() % 64);
        bool meets = false;
        for (Int64 i = pageFrom; i < pageTo && static_cast<size_t>(i) < held[f].size(); ++i) meets = meets || held[f][static_cast<size_t>(i)];
        ASSERT_EQ(journal.Meets(f, pageFrom, pageTo - pageFrom), meets) << seed << " " << step;
        journal.Put(f, at, bytes.data(), static_cast<Int64>(bytes.size()));
        write(f, at, reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
        held[f].resize(std::max(held[f].size(), static_cast<size_t>(at) + bytes.size()));
        std::fill(held[f].begin() + at, held[f].begin() + at + static_cast<Int64>(bytes.size()), true);
      }
      ASSERT_LE(journal.MemoryBytes(), c.budget + 1400u) << seed << " " << step;
      // A read through the journal: what is on disk below its cuts, zeros,
      // and the writes over both.
      const Int64 from = static_cast<Int64>(random() % static_cast<unsigned>(journal.Size(f) + 1));
      const Int64 count = std::min<Int64>(journal.Size(f) - from, 900);
      std::string seen(static_cast<size_t>(count), '\0');
      const Int64 fromDisk = std::max<Int64>(0, std::min<Int64>(count, journal.DiskValid(f) - from));
      if (fromDisk > 0) seen.replace(0, static_cast<size_t>(fromDisk), disk.files[f], static_cast<size_t>(from), static_cast<size_t>(fromDisk));
      bool whole = true;
      for (Int64 i = from; i < from + count; ++i) whole = whole && static_cast<size_t>(i) < held[f].size() && held[f][static_cast<size_t>(i)];
      ASSERT_EQ(journal.Covers(f, from, count), whole) << seed << " " << step;
      journal.Overlay(f, from, reinterpret_cast<Byte*>(seen.data()), count);
      ASSERT_EQ(journal.Size(f), static_cast<Int64>(expected.files[f].size())) << seed << " " << step;
      ASSERT_EQ(seen, expected.files[f].substr(static_cast<size_t>(from), static_cast<size_t>(count))) << seed << " " << step;
    }
    if (c.budget < 4096) {
      EXPECT_GT(journal.SpilledBytes(), 20000) << "most of it waited in the spill file";
    } else {
      EXPECT_LT(journal.SpilledBytes(), 4096) << "memory held the writes (the spill file has the cuts)";
    }
    journal.Seal(false);
    Model committed = disk, replayed = disk;
    journal.Apply(committed.Writer(), committed.Cutter());
    EXPECT_EQ(TWriteJournal::Replay(journal.FileName(), replayed.Writer(), replayed.Cutter()), -1)
        << "in use by its writer";
    journal.Abandon();
    EXPECT_EQ(TWriteJournal::Replay(journal.FileName(), replayed.Writer(), replayed.Cutter()), 1);
    for (int f = 0; f < TWriteJournal::FileCount; ++f) {
      EXPECT_EQ(committed.files[f], expected.files[f]) << seed << " file " << f;
      EXPECT_EQ(replayed.files[f], expected.files[f]) << seed << " file " << f;
    }
  }
}

TEST_F(WriteJournalTest, ASpillOfManyRecordsThatFailsPartWayLeavesTheJournalAsItWas) {
  // Thousands of small writes apart from one another go to the spill file
  // in several writes; one of them fails as on a full disk. The journal
  // holds every write still, and its seal, commit and replay give them all.
  testsupport::TempDir dir;
  TWriteJournal journal;
  BeginOnEmptyFiles(journal, dir);
  Model expected;
  auto write = expected.Writer();
  // A cut waits for the first spill write, which it leads.
  journal.Cut(2, 5);
  expected.Cutter()(2, 5);
  for (int i = 0; i < 3000; ++i) {
    const int f = i % 3;
    const std::string bytes(8 + i % 5, static_cast<char>('a' + i % 26));
    const Int64 at = 20 * (i / 3);
    journal.Put(f, at, bytes.data(), static_cast<Int64>(bytes.size()));
    write(f, at, reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
  }
  int writes = 0;
  TWriteJournal::SetWriteFailureForTesting([&](Int64, size_t) { return ++writes == 3; });
  // Over the budget now: the spill fails part way, and is tried again only
  // once twice as much is held.
  journal.SetBudget(1024);
  const std::string last(10, 'z');
  journal.Put(0, 70000, last.data(), static_cast<Int64>(last.size()));
  write(0, 70000, reinterpret_cast<const Byte*>(last.data()), last.size());
  TWriteJournal::SetWriteFailureForTesting(nullptr);
  EXPECT_GE(writes, 3);
  EXPECT_FALSE(journal.SpilledOverBudget());
  for (int f = 0; f < TWriteJournal::FileCount; ++f) {
    std::string seen(expected.files[f].size(), '\0');
    journal.Overlay(f, 0, reinterpret_cast<Byte*>(seen.data()), static_cast<Int64>(seen.size()));
    EXPECT_EQ(seen, expected.files[f]) << "file " << f;
  }
  journal.Seal(false);
  Model committed, replayed;
  journal.Apply(committed.Writer(), committed.Cutter());
  journal.Abandon();
  EXPECT_EQ(TWriteJournal::Replay(journal.FileName(), replayed.Writer(), replayed.Cutter()), 1);
  for (int f = 0; f < TWriteJournal::FileCount; ++f) {
    EXPECT_EQ(committed.files[f], expected.files[f]) << "file " << f;
    EXPECT_EQ(replayed.files[f], expected.files[f]) << "file " << f;
  }
}

TEST_F(WriteJournalTest, TheBytesOfASpillThatFailedDoNotOutlastTheSeal) {
  // A spill fails part way (a full disk), having written some of its
  // records; the writes it held are then cut away, so that the seal comes
  // earlier in the spill file than those records reached. The sealed file
  // must still end with its seal: a commit killed after the seal is
  // finished from it.
  testsupport::TempDir dir;
  TWriteJournal journal;
  BeginOnEmptyFiles(journal, dir);
  const std::string large(20000, 'b');
  for (int i = 0; i < 40; ++i) journal.Put(1, 30000 * i, large.data(), static_cast<Int64>(large.size()));
  int writes = 0;
  TWriteJournal::SetWriteFailureForTesting([&](Int64, size_t) { return ++writes == 3; });
  journal.SetBudget(1024);
  const std::string small(10, 'z');
  journal.Put(0, 0, small.data(), static_cast<Int64>(small.size()));
  TWriteJournal::SetWriteFailureForTesting(nullptr);
  ASSERT_GE(writes, 3);
  journal.Cut(1, 0);
  journal.Seal(false);
  journal.Abandon();
  Model replayed;
  ASSERT_EQ(TWriteJournal::Replay(journal.FileName(), replayed.Writer(), replayed.Cutter()), 1);
  EXPECT_EQ(replayed.files[0], small);
  EXPECT_EQ(replayed.files[1], "");
}

TEST_F(WriteJournalTest, PagesWrittenAgainOverTheBudgetGoOverTheirFormerPlaceInTheSpillFile) {
  // An index's pages, each written again and again (whole, or a span of
  // it) by a transaction whose budget holds few of them: the spill file
  // stays about as long as the pages, whatever the number of writes. A cut,
  // pages written past it, and a seal that fails on a full disk come in
  // between; reads, the commit and the replay all see the last writes.
  testsupport::TempDir dir;
  TWriteJournal journal;
  BeginOnEmptyFiles(journal, dir);
  journal.SetBudget(8 * 1024);
  constexpr Int64 Page = 4096;
  TWriteJournal::SetHomesFromForTesting(64 * Page);
  TScopeExit resetHomes([] { TWriteJournal::SetHomesFromForTesting(0); });
  Model expected;
  auto write = [&](int f, Int64 at, const std::string& bytes) {
    journal.Put(f, at, bytes.data(), static_cast<Int64>(bytes.size()));
    expected.Writer()(f, at, reinterpret_cast<const Byte*>(bytes.data()), bytes.size());
  };
  auto checkReads = [&](const char* when) {
    for (int f = 0; f < TWriteJournal::FileCount; ++f) {
      std::string seen(expected.files[f].size(), '\0');
      journal.Overlay(f, 0, reinterpret_cast<Byte*>(seen.data()), static_cast<Int64>(seen.size()));
      ASSERT_EQ(seen, expected.files[f]) << when << ", file " << f;
    }
  };
  Int64 pages = 48;
  for (Int64 p = 0; p < pages; ++p) write(1, p * Page, std::string(Page, static_cast<char>('A' + p % 26)));
  write(0, 0, std::string(300, 'r'));
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    for (int w = 0; w < 60; ++w) {
      const Int64 p = static_cast<Int64>(random() % static_cast<unsigned>(pages));
      const char fill = static_cast<char>('a' + (round + w) % 26);
      if (random() % 4 == 0) {
        const Int64 from = static_cast<Int64>(random() % (Page - 200));
        write(1, p * Page + from, std::string(20 + random() % 180, fill));
      } else {
        write(1, p * Page, std::string(Page, fill));
      }
    }
    if (round == 10) {
      // The last pages go; new ones take their place and more.
      journal.Cut(1, 40 * Page);
      expected.Cutter()(1, 40 * Page);
      pages = 40;
    }
    if (round >= 10 && round < 16) {
      write(1, pages * Page, std::string(Page, static_cast<char>('0' + round % 10)));
      ++pages;
    }
    if (round == 25) {
      // The seal's own write fails with the disk full, after the pages
      // held went over their homes; the transaction goes on.
      TWriteJournal::SetWriteFailureForTesting([](Int64, size_t count) { return count == 24; });
      EXPECT_THROW(journal.Seal(false), EVDBEngineError);
      TWriteJournal::SetWriteFailureForTesting(nullptr);
    }
    if (round % 10 == 5) checkReads("during the writes");
  }
  checkReads("before the seal");
  const Int64 pageBytes = 56 * Page;
  EXPECT_LT(journal.SpilledBytes(), 4 * pageBytes) << "pages written again take their former place";
  EXPECT_GT(journal.SpillBytesWritten(), static_cast<std::uint64_t>(10 * pageBytes));
  journal.Seal(false);
  Model committed, replayed;
  journal.Apply(committed.Writer(), committed.Cutter());
  journal.Abandon();
  ASSERT_EQ(TWriteJournal::Replay(journal.FileName(), replayed.Writer(), replayed.Cutter()), 1);
  for (int f = 0; f < TWriteJournal::FileCount; ++f) {
    EXPECT_EQ(committed.files[f], expected.files[f]) << "file " << f;
    EXPECT_EQ(replayed.files[f], expected.files[f]) << "file " << f;
  }
}

TEST_F(WriteJournalTest, AnUnsealedOrDamagedSpillFileReplaysNothing) {
  testsupport::TempDir dir;
  const std::string name = dir.file("T.TXJ");
  const Int64 sizes[] = {0, 0, 0};
  auto make = [&](bool seal) {
    TWriteJournal journal;
    journal.SetFileName(name);
    journal.SetBudget(16);
    journal.Begin(sizes);
    std::string bytes(100, 'x');
    journal.Put(0, 0, bytes.data(), 100);
    journal.Put(1, 50, bytes.data(), 100);
    if (seal) journal.Seal(false);
    journal.Abandon();
  };
  auto bytesOf = [&] {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto put = [&](const std::string& s) { std::ofstream(name, std::ios::binary | std::ios::trunc) << s; };
  make(true);
  const std::string sealed = bytesOf();
  std::string flipped = sealed;
  flipped[40] ^= 1;
  std::string longer = sealed;
  longer.insert(30, "z");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"cut before its seal", sealed.substr(0, sealed.size() - 1)},
               {"a byte changed", flipped},
               {"a byte added", longer},
               {"empty", ""}};
  for (const auto& c : cases) {
    put(c.bytes);
    Model m;
    bool wrote = false;
    EXPECT_EQ(TWriteJournal::Replay(name, [&](int, Int64, const Byte*, size_t) { wrote = true; }, m.Cutter()), 0)
        << c.what;
    EXPECT_FALSE(wrote) << c.what;
  }
  make(false);
  Model m;
  EXPECT_EQ(TWriteJournal::Replay(name, m.Writer(), m.Cutter()), 0) << "never sealed";
}

}  // namespace
