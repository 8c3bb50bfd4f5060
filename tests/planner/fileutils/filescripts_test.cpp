// The backup, restore and merge scripts run by /bin/sh in temporary folders,
// as the program starts them: the data directory as working directory and the
// folder or archive as the one argument.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "gui/images.h"
#include "planner/fileutils/filescripts.h"
#include "tests/planner/fileutils/fileutil_support.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Starts `/bin/sh script param` in `dir` with `env` added; returns its pid.
pid_t StartScript(const std::string& dir, const std::string& script, const std::string& param,
                  const std::map<std::string, std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(97);
    unsetenv("VELMORA_PID");
    unsetenv("VELMORA_EXE");
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    execl("/bin/sh", "sh", script.c_str(), param.c_str(), static_cast<char*>(nullptr));
    _exit(96);
  }
  return pid;
}

int Status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunScript(const std::string& dir, const std::string& script, const std::string& param,
              const std::map<std::string, std::string>& env = {}) {
  return Status(StartScript(dir, script, param, env));
}

void InstallScripts(const std::string& dir) {
  for (const std::string& name : planner::FileScripts())
    WriteFileBytes(dir + "/" + name, ReadFileBytes(ResourceDir() + "/scripts/" + name));
}

// Every data file of a planner, each with contents of its own (binary bytes
// included), in the letter case the engine and the planner write them.
std::map<std::string, std::string> DataFiles() {
  std::map<std::string, std::string> files;
  for (const char* t : {"GuestLst", "Group", "Budget1", "Budget2", "Who", "WedDat2", "Event0", "Event1", "Event9"})
    for (const char* ext : {".DAT", ".IDX", ".BLB"})
      files[std::string(t) + ext] = std::string(t) + ext + std::string("\0\x01\xFF\r\n", 5) + t;
  files.erase("Who.BLB");  // a table without blobs has no blob file
  files["Seating.dat"] = "Table 1\r\n  Ann\r\n";
  files["paper.txt"] = "Ivory card";
  files["invite.txt"] = "Together with their families";
  files["maps/Church.map"] = "1,2,3";
  return files;
}

void WriteAll(const std::string& dir, const std::map<std::string, std::string>& files) {
  mkdir((dir + "/maps").c_str(), 0755);
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

using fileutiltest::Exists;

std::string BytesOrMissing(const std::string& path) { return Exists(path) ? ReadFileBytes(path) : "<missing>"; }

struct Fixture {
  TempDir root;
  std::string data = root.path() + "/data";
  std::string folder = root.path() + "/My Backups";  // blanks: one argument all the same
  Fixture() {
    mkdir(data.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    InstallScripts(data);
    WriteAll(data, DataFiles());
  }
};

// Each restore script brings back exactly its own files from a backup made by
// BackAll, byte for byte, and leaves every other file as it found it. The
// data directory meanwhile has changed every file and lost two.
TEST(FileScripts, EachRestoreBringsBackExactlyItsFilesFromABackup) {
  struct Case {
    const char* script;
    std::vector<std::string> restored;
  };
  const std::vector<std::string> guests = {"GuestLst.DAT", "GuestLst.IDX", "GuestLst.BLB",
                                           "Group.DAT",    "Group.IDX",    "Group.BLB"};
  const std::vector<std::string> budget = {"Budget1.DAT", "Budget1.IDX", "Budget1.BLB", "Budget2.DAT",
                                           "Budget2.IDX", "Budget2.BLB", "Who.DAT",     "Who.IDX"};
  const std::vector<std::string> todo = {"Event0.DAT", "Event0.IDX", "Event0.BLB", "Event1.DAT", "Event1.IDX",
                                         "Event1.BLB", "Event9.DAT", "Event9.IDX", "Event9.BLB"};
  const std::vector<std::string> util = {"WedDat2.DAT", "WedDat2.IDX", "WedDat2.BLB",
                                         "paper.txt",   "invite.txt",  "maps/Church.map"};
  std::vector<std::string> all;
  for (const auto* set : {&guests, &budget, &todo, &util}) all.insert(all.end(), set->begin(), set->end());
  all.push_back("Seating.dat");
  const Case cases[] = {{"RstrAll.bat", all},   {"RstrGst.bat", guests},         {"RstrBudg.bat", budget},
                        {"RstrToDo.bat", todo}, {"RstrSeat.bat", {"Seating.dat"}}, {"RstrUtil.bat", util}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Fixture f;
    const auto original = DataFiles();
    ASSERT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 0);
    for (const auto& [name, bytes] : original) EXPECT_EQ(ReadFileBytes(f.folder + "/" + name), bytes) << name;

    std::map<std::string, std::string> changed;
    for (const auto& [name, bytes] : original) changed[name] = "changed " + name;
    WriteAll(f.data, changed);
    unlink((f.data + "/Group.BLB").c_str());
    unlink((f.data + "/Seating.dat").c_str());
    ASSERT_EQ(RunScript(f.data, c.script, f.folder), 0);
    for (const auto& [name, bytes] : original) {
      bool restored = std::find(c.restored.begin(), c.restored.end(), name) != c.restored.end();
      bool removed = name == "Group.BLB" || name == "Seating.dat";
      std::string want = restored ? bytes : removed ? "<missing>" : "changed " + name;
      EXPECT_EQ(BytesOrMissing(f.data + "/" + name), want) << name;
    }
    EXPECT_FALSE(Exists(f.data + "/FileUtil.err"));
  }
}

// Each backup or restore that finishes leaves what it did for the program's
// next start, which the script makes; one that gives up leaves why instead,
// and no note of an earlier run that would read as success.
TEST(FileScripts, EachScriptLeavesWhatItDidForTheNextStart) {
  struct Case {
    const char* script;
    std::string folder;  // "@" stands for the fixture's root folder
    const char* file;    // "FileUtil.ok" or "FileUtil.err"
    std::string said;    // "#" stands for the folder
  };
  const Case cases[] = {
      {"BackAll.bat", "", "FileUtil.ok",
       "Every data file (guest list, groups, budget, to-do lists, seating, maps and settings) was backed up to \"#\"."},
      {"RstrAll.bat", "", "FileUtil.ok",
       "Every data file (guest list, groups, budget, to-do lists, seating, maps and settings) was restored from \"#\"."},
      {"RstrUtil.bat", "", "FileUtil.ok",
       "The utility data (settings, paper notes, sample wordings and maps) was restored from \"#\"."},
      {"RstrGst.bat", "", "FileUtil.ok", "The guest list and its groups were restored from \"#\"."},
      {"RstrBudg.bat", "", "FileUtil.ok", "The budget (categories, items and payers) was restored from \"#\"."},
      {"RstrToDo.bat", "", "FileUtil.ok", "The to-do lists were restored from \"#\"."},
      {"RstrSeat.bat", "", "FileUtil.ok", "The seating tree was restored from \"#\"."},
      {"RstrBudg.bat", "@/missing", "FileUtil.err", "The folder \"#\" does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + (" " + c.folder));
    Fixture f;
    ASSERT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 0);
    // A note of the backup the program has not shown yet.
    WriteFileBytes(f.data + "/FileUtil.ok", "an earlier backup\n");
    const std::string folder = c.folder.empty() ? f.folder : f.root.path() + c.folder.substr(1);
    const bool ok = std::string(c.file) == "FileUtil.ok";
    EXPECT_EQ(RunScript(f.data, c.script, folder), ok ? 0 : 1);
    std::string said = c.said;
    said.replace(said.find('#'), 1, folder);
    EXPECT_EQ(BytesOrMissing(f.data + "/" + c.file), said + "\n");
    EXPECT_FALSE(Exists(f.data + (ok ? "/FileUtil.err" : "/FileUtil.ok")));
  }
}

// A table's journal, left by a program stopped in the middle of a commit,
// goes into the backup with the table and comes back with it, for the next
// open to finish; one left in the data directory, where the backup has none,
// goes, so that it is not finished over the files that come back.
TEST(FileScripts, ATablesJournalGoesAndComesBackWithItsFiles) {
  Fixture f;
  const std::string journal = std::string("VLMTXJ01\0\0", 10) + "sealed";
  WriteFileBytes(f.data + "/GuestLst.TXJ", journal);
  ASSERT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 0);
  EXPECT_EQ(BytesOrMissing(f.folder + "/GuestLst.TXJ"), journal);
  EXPECT_EQ(BytesOrMissing(f.folder + "/Group.TXJ"), "<missing>");

  WriteFileBytes(f.data + "/GuestLst.TXJ", "a later one");
  WriteFileBytes(f.data + "/Group.TXJ", "left after the backup");
  ASSERT_EQ(RunScript(f.data, "RstrGst.bat", f.folder), 0);
  EXPECT_EQ(BytesOrMissing(f.data + "/GuestLst.TXJ"), journal);
  EXPECT_EQ(BytesOrMissing(f.data + "/Group.TXJ"), "<missing>");
  EXPECT_EQ(BytesOrMissing(f.data + "/GuestLst.DAT"), DataFiles()["GuestLst.DAT"]);
}

// What saves cut short leave in the maps folder (temporaries, a map set aside)
// goes neither into a backup nor back into the data with a restore; a map
// whose name only looks like one goes and comes back as any other.
TEST(FileScripts, LeftoversOfSavesCutShortAreNeitherBackedUpNorRestored) {
  Fixture f;
  const std::vector<std::string> leftovers = {"maps/Church.csv.Ab3dE6gH.tmp", "maps/Church1.bmp.Ab3dE6gH.tmp",
                                              "maps/Hall.csv.zz09ZZ09.old"};
  for (const std::string& name : leftovers) WriteFileBytes(f.data + "/" + name, "left by a kill");
  WriteFileBytes(f.data + "/maps/notes.tmp", "a map of the user's own naming");
  ASSERT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 0);
  for (const std::string& name : leftovers) EXPECT_FALSE(Exists(f.folder + "/" + name)) << name;
  EXPECT_EQ(BytesOrMissing(f.folder + "/maps/notes.tmp"), "a map of the user's own naming");
  EXPECT_EQ(BytesOrMissing(f.folder + "/maps/Church.map"), DataFiles()["maps/Church.map"]);

  // A backup made before this (or copied by hand) may hold them: they stay there.
  for (const std::string& name : leftovers) WriteFileBytes(f.folder + "/" + name, "in an old backup");
  ASSERT_EQ(RunScript(f.data, "RstrUtil.bat", f.folder), 0);
  EXPECT_EQ(testsupport::Shell("cd '" + f.data + "/maps' && ls -A"), "Church.map\nnotes.tmp\n");
}

// A table comes back whole: an index or blob file the backup does not have
// is removed rather than left beside the restored data file. Names are found
// ignoring case, and the data directory keeps no second spelling.
TEST(FileScripts, ARestoredTableLosesFilesItsBackupLacksAndKeepsOneSpelling) {
  Fixture f;
  ASSERT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 0);
  unlink((f.folder + "/Group.BLB").c_str());
  rename((f.folder + "/GuestLst.DAT").c_str(), (f.folder + "/guestlst.dat").c_str());
  ASSERT_EQ(RunScript(f.data, "RstrGst.bat", f.folder), 0);
  EXPECT_FALSE(Exists(f.data + "/Group.BLB"));
  EXPECT_EQ(ReadFileBytes(f.data + "/guestlst.dat"), DataFiles()["GuestLst.DAT"]);
  EXPECT_FALSE(Exists(f.data + "/GuestLst.DAT"));
}

// Folders that cannot be used are refused with a non-zero status and a
// reason, and nothing in the data directory or the folder changes.
TEST(FileScripts, RefusesUnusableFoldersAndChangesNothing) {
  struct Case {
    const char* script;
    std::string param;  // "@" stands for the fixture's root folder
    const char* reason;
  };
  const Case cases[] = {
      {"BackAll.bat", "", "No backup folder was given"},
      {"RstrAll.bat", "", "No backup folder was given"},
      {"BackAll.bat", "@/missing", "does not exist"},
      {"RstrGst.bat", "@/missing", "does not exist"},
      {"BackAll.bat", "@/data", "is the data folder itself"},
      {"RstrAll.bat", "@/empty", "holds none of the files to restore. Nothing was restored."},
      {"RstrSeat.bat", "@/empty", "holds none of the files to restore"},
      {"RstrBudg.bat", "@/a file", "does not exist"},
      {"backprgm.bat", "", "No backup folder was given"},
      {"BkMerge.bat", "@/missing", "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.param);
    Fixture f;
    mkdir((f.root.path() + "/empty").c_str(), 0755);
    WriteFileBytes(f.root.path() + "/a file", "x");
    std::string param = c.param;
    if (!param.empty() && param[0] == '@') param = f.root.path() + param.substr(1);
    EXPECT_EQ(RunScript(f.data, c.script, param), 1);
    for (const auto& [name, bytes] : DataFiles()) EXPECT_EQ(ReadFileBytes(f.data + "/" + name), bytes) << name;
    EXPECT_NE(ReadFileBytes(f.data + "/FileUtil.err").find(c.reason), std::string::npos)
        << ReadFileBytes(f.data + "/FileUtil.err");
    EXPECT_EQ(testsupport::Shell("ls -A '" + f.folder + "'"), "");
  }
}

// A small file system mounted over a folder for one test; Mounted() is
// false where mounting is not allowed (not root, or a container that forbids it).
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const char* size) : dir_(dir) {
    mounted_ = geteuid() == 0 &&
               system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + dir + "' 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) system(("umount '" + dir_ + "'").c_str());
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// A disk that fills during a backup or a restore: the script says so, the
// folder keeps no part of a backup, and the data directory is as it was.
TEST(FileScripts, AFullDiskLeavesTheDataAndTheFolderAsTheyWere) {
  Fixture f;
  const std::string big(96 * 1024, 'g');
  WriteFileBytes(f.data + "/GuestLst.DAT", big);
  {
    SmallDisk disk(f.folder, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    WriteFileBytes(f.folder + "/Seating.dat", "an older backup");
    EXPECT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 1);
    EXPECT_NE(ReadFileBytes(f.data + "/FileUtil.err").find("is the disk full?"), std::string::npos);
    EXPECT_EQ(testsupport::Shell("ls -A '" + f.folder + "'"), "Seating.dat\n");
    EXPECT_EQ(ReadFileBytes(f.folder + "/Seating.dat"), "an older backup");
  }
  ASSERT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 0);

  // The data directory on a small disk of its own, too full for the copies.
  TempDir small_root;
  const std::string data = small_root.path();
  SmallDisk disk(data, "128k");
  ASSERT_TRUE(disk.Mounted());
  InstallScripts(data);
  WriteFileBytes(data + "/GuestLst.DAT", "current guests");
  WriteFileBytes(data + "/Group.DAT", "current groups");
  EXPECT_EQ(RunScript(data, "RstrGst.bat", f.folder), 1);
  EXPECT_EQ(ReadFileBytes(data + "/GuestLst.DAT"), "current guests");
  EXPECT_EQ(ReadFileBytes(data + "/Group.DAT"), "current groups");
  EXPECT_EQ(testsupport::Shell("cd '" + data + "' && ls -A | grep -c velmora"), "0\n");
}

// A restore does not touch the data until the program whose id it was given
// has ended, then starts the program again.
TEST(FileScripts, ARestoreWaitsForTheProgramToEndThenStartsItAgain) {
  Fixture f;
  ASSERT_EQ(RunScript(f.data, "BackAll.bat", f.folder), 0);
  WriteFileBytes(f.data + "/GuestLst.DAT", "newer");
  const std::string marker = f.root.path() + "/restarted";
  const std::string exe = f.root.path() + "/velmora";
  WriteFileBytes(exe, "#!/bin/sh\npwd > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n");
  chmod(exe.c_str(), 0755);

  pid_t program = fork();
  if (program == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(96);
  }
  pid_t script = StartScript(f.data, "RstrGst.bat", f.folder,
                             {{"VELMORA_PID", std::to_string(program)}, {"VELMORA_EXE", exe}});
  // Long enough for an eager script to have copied several times over.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(waitpid(script, nullptr, WNOHANG), 0) << "the script did not wait";
  EXPECT_EQ(ReadFileBytes(f.data + "/GuestLst.DAT"), "newer");
  EXPECT_FALSE(Exists(marker));

  kill(program, SIGTERM);
  waitpid(program, nullptr, 0);
  EXPECT_EQ(Status(script), 0);
  EXPECT_EQ(ReadFileBytes(f.data + "/GuestLst.DAT"), DataFiles()["GuestLst.DAT"]);
  for (int i = 0; i < 200 && !Exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFileBytes(marker), f.data + "\n");
}

// The merge pair: BkMerge packs the guest list as MergeG into "Merge.zip",
// UNMERGE unpacks it into the data directory of another copy, replacing the
// MergeG of an earlier merge; an archive without the table leaves none.
TEST(FileScripts, MergeArchiveCarriesTheGuestListAsMergeG) {
  Fixture f;
  ASSERT_EQ(RunScript(f.data, "BkMerge.bat", f.folder), 0);
  ASSERT_TRUE(Exists(f.folder + "/Merge.zip"));

  TempDir other;
  InstallScripts(other.path());
  WriteFileBytes(other.file("mergeg.dat"), "stale");
  WriteFileBytes(other.file("MergeG.BLB"), "stale");
  ASSERT_EQ(RunScript(other.path(), "UNMERGE.BAT", f.folder + "/Merge.zip"), 0);
  for (const char* ext : {".DAT", ".IDX", ".BLB"})
    EXPECT_EQ(ReadFileBytes(other.file(std::string("MergeG") + ext)), DataFiles()[std::string("GuestLst") + ext]);
  EXPECT_FALSE(Exists(other.file("mergeg.dat")));

  const std::string junk_zip = f.root.path() + "/junk.zip";
  WriteFileBytes(f.root.path() + "/GuestLst.DAT", "not a merge");
  ASSERT_EQ(system(("cd '" + f.root.path() + "' && zip -q junk.zip GuestLst.DAT").c_str()), 0);
  for (const std::string& bad : {junk_zip, f.root.path() + "/a file", f.root.path() + "/none.zip"}) {
    SCOPED_TRACE(bad);
    WriteFileBytes(f.root.path() + "/a file", "PK not really");
    EXPECT_EQ(RunScript(other.path(), "UNMERGE.BAT", bad), 1);
    EXPECT_EQ(testsupport::Shell("cd '" + other.path() + "' && ls -A | grep -i mergeg"), "");
  }
}

}  // namespace
