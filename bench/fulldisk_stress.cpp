// Full-disk stress: a writer appends, modifies (with notes in a BLOB),
// deletes and commits transactions on a shared guest table in a folder on a
// small filesystem that a ballast file fills up to FREE bytes (default
// 60 KB). Each round writes until a write fails for want of room, tries a
// few more changes on the full disk, then frees the room, makes one more
// change (which must hold), closes the table and checks it as the kill
// stress does (bench/killstress.h): every invariant, every acknowledged
// change, and each change whose call failed whole as before or as after.
// Prints the figures; exits non-zero when a table is damaged or a change is
// lost.
//
//   velmora_fulldisk_stress --dir MOUNTED_FOLDER [ROUNDS] [--free BYTES] [--seed N]
//
// The folder should be on a filesystem of a few MB of its own (a loop-mounted
// ext4 image made with no blocks reserved for root, mkfs.ext4 -m 0, or a
// tmpfs mounted with size=), which the program fills.
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/killstress.h"

namespace {

// Fills the filesystem of `dir` until `free` bytes are left.
void FillUpTo(const std::string& ballast, const std::string& dir, Int64 free) {
  std::remove(ballast.c_str());
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0) return;
  const Int64 available = static_cast<Int64>(fs.f_bavail) * static_cast<Int64>(fs.f_frsize);
  if (available <= free) return;
  int fd = open(ballast.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return;
  (void)!posix_fallocate(fd, 0, static_cast<off_t>(available - free));
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  unsigned seed = 1;
  Int64 free = 60 * 1024;
  std::string parent;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && i + 1 < argc) parent = argv[++i];
    else if (a == "--free" && i + 1 < argc) free = std::atoll(argv[++i]);
    else rounds = std::atoi(a.c_str());
  }
  struct statvfs fs;
  if (!parent.empty() && statvfs(parent.c_str(), &fs) == 0 &&
      static_cast<Int64>(fs.f_blocks) * static_cast<Int64>(fs.f_frsize) > (Int64{1} << 30)) {
    std::fprintf(stderr, "%s is on a filesystem larger than 1 GB, which this program would fill\n", parent.c_str());
    return 2;
  }
  if (parent.empty()) {
    std::fprintf(stderr, "usage: velmora_fulldisk_stress --dir MOUNTED_FOLDER [ROUNDS] [--free BYTES] [--seed N]\n");
    return 2;
  }
  // A file-size limit ends the process with SIGXFSZ unless ignored; the
  // write then fails as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
  const std::string dir = parent + "/velmora-full-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string ballast = parent + "/ballast-" + std::to_string(getpid());
  vdb::InitializeVDB();
  const std::string base = dir + "/Guests";
  killstress::CreateTable(base);
  killstress::Model model;
  int restarted = 0;
  int failedWrites = 0, acknowledged = 0, damaged = 0, lost = 0, refused = 0, roundsFull = 0, finishedLater = 0;
  std::vector<std::string> problems;
  std::mt19937 random(seed);
  for (int round = 0; round < rounds; ++round) {
    // A table that outgrew a few MB starts again: freeing the ballast must
    // give the next change room.
    std::error_code size;
    if (std::filesystem::file_size(base + ".BLB", size) + std::filesystem::file_size(base + ".DAT", size) >
        static_cast<std::uintmax_t>(4) << 20) {
      for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(base + ext, size);
      killstress::CreateTable(base);
      model.clear();
      ++restarted;
    }
    auto note = [&](const std::string& what) { problems.push_back("round " + std::to_string(round) + ": " + what); };
    killstress::Writer writer(base, "", model, random(), round,
                              round % 2 == 0 ? killstress::WriterShape{} : killstress::WriterShape{2048, 16});
    // Names each failed change may have left as before or as after.
    std::map<std::string, std::vector<std::optional<killstress::Guest>>> uncertain;
    FillUpTo(ballast, parent, free);
    try {
      vdb::TDataFile t;
      t.SetFileName(base);
      t.OpenFile();
      int failures = 0;
      for (int i = 0; i < 2000 && failures < 4; ++i) {
        const Word r = writer.Change(t, i);
        if (r == 0) {
          ++acknowledged;
          continue;
        }
        if (r == vdb::erWriteError) {
          ++failedWrites;
          if (failures == 0) ++roundsFull;
        } else {
          ++refused;
        }
        ++failures;
        for (auto& [name, g] : writer.Planned()) uncertain[name].push_back(g);
        // Where the writer stands is no longer known: it plans on the
        // acknowledged state only.
      }
      std::remove(ballast.c_str());
      // With room again, the next change holds.
      if (const Word r = writer.Change(t, 100000); r == 0) ++acknowledged;
      else note("the change after the room came back failed with " + std::to_string(r));
      t.CloseFile();
    } catch (const vdb::EVDBEngineError& e) {
      std::remove(ballast.c_str());
      note("failed with " + std::to_string(e.Errors(0).ErrorCode()));
    }
    std::remove(ballast.c_str());
    model = writer.State();
    // The next user's shared open.
    bool flagged = false;
    try {
      vdb::TDataFile t;
      t.SetFileName(base);
      t.OpenFile();
      t.CloseFile();
    } catch (const vdb::EVDBEngineError& e) {
      note("open refused with " + std::to_string(e.Errors(0).ErrorCode()));
      flagged = true;
    }
    std::vector<std::string> found;
    std::map<std::string, killstress::Guest> table;
    try {
      table = killstress::ReadAndCheck(base, found);
    } catch (const vdb::EVDBEngineError& e) {
      found.push_back("reading failed with " + std::to_string(e.Errors(0).ErrorCode()));
    }
    if (flagged || !found.empty()) {
      ++damaged;
      for (auto& p : found) note(p);
      // The next round starts from a sound table.
      try {
        vdb::TDataFile t;
        t.SetFileName(base);
        t.SetExclusive(true);
        t.RepairDataFile(false);
      } catch (...) {
      }
      std::vector<std::string> ignored;
      try {
        table = killstress::ReadAndCheck(base, ignored);
      } catch (const vdb::EVDBEngineError& e) {
        note("reading after the repair failed with " + std::to_string(e.Errors(0).ErrorCode()));
      }
    }
    // Notes of no length read back as 'a'.
    auto plain = [](std::optional<killstress::Guest> g) {
      if (g && g->notesLength == 0) g->notesChar = 'a';
      return g;
    };
    std::set<std::string> names;
    for (auto& [name, g] : model) names.insert(name);
    for (auto& [name, g] : table) names.insert(name);
    bool roundLost = false;
    for (const std::string& name : names) {
      std::optional<killstress::Guest> actual;
      if (table.count(name)) actual = table[name];
      const std::optional<killstress::Guest> expected = plain(model.count(name) ? model[name] : std::nullopt);
      bool ok = actual == expected;
      if (!ok && uncertain.count(name)) {
        for (auto& g : uncertain[name]) ok |= actual == plain(g);
        if (ok) ++finishedLater;
      }
      if (!ok) {
        roundLost = true;
        note(killstress::Line(name, actual) + ", expected " + killstress::Line(name, expected));
      }
      model[name] = actual;
    }
    lost += roundLost;
  }
  std::printf("rounds                            %d\n", rounds);
  std::printf("rounds that filled the disk       %d\n", roundsFull);
  std::printf("changes acknowledged              %d\n", acknowledged);
  std::printf("changes refused by a failed write %d\n", failedWrites);
  std::printf("changes refused otherwise         %d\n", refused);
  std::printf("refused changes found finished    %d\n", finishedLater);
  std::printf("tables begun again at 4 MB        %d\n", restarted);
  std::printf("damaged tables                    %d\n", damaged);
  std::printf("rounds with changes lost          %d\n", lost);
  for (size_t i = 0; i < problems.size() && i < 20; ++i) std::printf("  %s\n", problems[i].c_str());
  vdb::ExitVDB();
  std::filesystem::remove_all(dir);
  return damaged == 0 && lost == 0 ? 0 : 1;
}
