#include "platform/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace os {

namespace {

// Offsets of the share-mode markers above kShareLockBase (see files.h).
enum Marker { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };

bool SetMarker(int fd, Marker m) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockBase + m;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether another open file description holds the marker.
bool OthersHold(int fd, Marker m) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockBase + m;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: assume in use
  return fl.l_type != F_UNLCK;
}

// Takes the markers of an open with these rights and refusals, then checks
// them against everyone else's. False on a conflict.
bool ClaimShare(int fd, bool reads, bool writes, bool deny_read, bool deny_write) {
  if ((reads && !SetMarker(fd, kReads)) || (writes && !SetMarker(fd, kWrites)) ||
      (deny_read && !SetMarker(fd, kDeniesRead)) || (deny_write && !SetMarker(fd, kDeniesWrite)))
    return false;
  if (reads && OthersHold(fd, kDeniesRead)) return false;
  if (writes && OthersHold(fd, kDeniesWrite)) return false;
  if (deny_read && OthersHold(fd, kReads)) return false;
  if (deny_write && OthersHold(fd, kWrites)) return false;
  return true;
}

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool Exists(const std::string& path, struct stat* st = nullptr) {
  struct stat local;
  return ::stat(path.c_str(), st ? st : &local) == 0;
}

std::string JoinName(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ENOENT means "file not found" when the directory exists, "path not found" otherwise.
bool FailNotFound(const std::string& path) {
  if (errno == ENOENT && !Exists(ParentOf(path))) return Fail(ERROR_PATH_NOT_FOUND);
  return FailWithErrno();
}

bool NoWriteBits(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool ReadOnlyByAttribute(const std::string& path, const struct stat& st) {
  if (NoWriteBits(st)) return true;
  if (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) return true;
  return false;
}

// Opens Path just to learn whether anyone has it open, holding markers that
// keep new opens out until the returned descriptor is closed. Returns -1 with
// LastError set when the file is in use or cannot be checked.
int ClaimForRemoval(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    FailWithErrno();
    return -1;
  }
  if (!SetMarker(fd, kDeniesRead) || !SetMarker(fd, kDeniesWrite) || OthersHold(fd, kReads) ||
      OthersHold(fd, kWrites)) {
    ::close(fd);
    Fail(ERROR_SHARING_VIOLATION);
    return -1;
  }
  return fd;
}

bool RangesOverlap(Int64 a_off, Int64 a_len, Int64 b_off, Int64 b_len) {
  return a_off < b_off + b_len && b_off < a_off + a_len;
}

}  // namespace

// ---- paths ----

std::string NormalizePath(const std::string& Path) {
  std::string p = Path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

namespace {

// ResolvePath; *found tells whether the name as resolved was there, with its
// stat in *st: the caller's own stat of it then needs no second request.
std::string ResolveWithStat(const std::string& Path, struct stat* st, bool* found);

}  // namespace

std::string ResolvePath(const std::string& Path) {
  struct stat st;
  bool found = false;
  return ResolveWithStat(Path, &st, &found);
}

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The one entry of a directory whose name differs from comp only in case, or
// "" when there is none or more than one. The names of the last few
// directories listed are kept while each directory is unchanged: its
// modification and status times move with every entry made, removed or
// renamed in it. A listing is kept only when both lay before the clock's
// tick at the start, so that a change made meanwhile cannot leave them as
// they were. A missing name asked again and again (a table's spill file at
// every open and close) then costs one stat of its directory.
std::string MatchIgnoringCase(const std::string& dir, const struct stat& dirSt, const std::string& comp) {
  struct Listing {
    std::string dir;
    dev_t dev;
    ino_t ino;
    timespec mtim, ctim;
    std::vector<std::string> names;
  };
  static std::mutex mutex;
  static std::vector<Listing> kept;  // the most recent last
  constexpr size_t KeptListings = 8;
  auto match = [&comp](const std::vector<std::string>& names) {
    std::string found;
    int matches = 0;
    for (const std::string& n : names) {
      if (SameIgnoringCase(n, comp)) {
        found = n;
        ++matches;
      }
    }
    return matches == 1 ? found : std::string();
  };
  {
    std::lock_guard<std::mutex> hold(mutex);
    for (const Listing& l : kept) {
      if (l.dir == dir && l.dev == dirSt.st_dev && l.ino == dirSt.st_ino && SameTime(l.mtim, dirSt.st_mtim) &&
          SameTime(l.ctim, dirSt.st_ctim))
        return match(l.names);
    }
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // dirSt was taken before the clock was read: a change made since bears a
  // time at or past the clock's, and one made before is in the names read
  // below. The times are looked at again once the names are in.
  std::vector<std::string> names;
  const char* where = dir.empty() ? "." : dir.c_str();
  DIR* d = ::opendir(where);
  if (!d) return std::string();
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::string found = match(names);
  struct stat after {};
  if (Before(dirSt.st_mtim, now) && Before(dirSt.st_ctim, now) &&
      ::stat(where, &after) == 0 &&
      after.st_dev == dirSt.st_dev && after.st_ino == dirSt.st_ino && SameTime(after.st_mtim, dirSt.st_mtim) &&
      SameTime(after.st_ctim, dirSt.st_ctim)) {
    std::lock_guard<std::mutex> hold(mutex);
    std::erase_if(kept, [&dir](const Listing& l) { return l.dir == dir; });
    if (kept.size() >= KeptListings) kept.erase(kept.begin());
    kept.push_back(Listing{dir, dirSt.st_dev, dirSt.st_ino, dirSt.st_mtim, dirSt.st_ctim, std::move(names)});
  }
  return found;
}

std::string ResolveWithStat(const std::string& Path, struct stat* found_st, bool* found) {
  *found = false;
  std::string path = NormalizePath(Path);
  if (path.empty()) return path;
  // The name itself first: only a link needs a second look, through it.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *found_st = st;
      *found = true;
    } else if (::stat(path.c_str(), found_st) == 0) {
      *found = true;
    }
    return path;  // a dangling link is still this name
  }

  // Most missing names lie in a directory that exists as written: every
  // component before the last is then kept, and only the last is looked for.
  const size_t last = path.find_last_of('/');
  if (last != std::string::npos && last > 0 && last + 1 < path.size()) {
    const std::string parent = path.substr(0, last);
    const std::string comp = path.substr(last + 1);
    struct stat parentSt {};
    if (comp != "." && comp != ".." && Exists(parent, &parentSt)) {
      const std::string match =
          S_ISDIR(parentSt.st_mode) ? MatchIgnoringCase(parent, parentSt, comp) : std::string();
      return match.empty() ? path : JoinName(parent, match);
    }
  }

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  std::string prefix = path[0] == '/' ? "/" : "";
  size_t i = path[0] == '/' ? 1 : 0;
  bool resolving = true;
  for (; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    if (comp.empty()) continue;
    std::string candidate = JoinName(prefix, comp);
    if (resolving && comp != "." && comp != ".." && ::lstat(candidate.c_str(), &st) != 0) {
      struct stat prefixSt {};
      std::string match;
      if (::stat(prefix.empty() ? "." : prefix.c_str(), &prefixSt) == 0 && S_ISDIR(prefixSt.st_mode))
        match = MatchIgnoringCase(prefix, prefixSt, comp);
      if (!match.empty())
        candidate = JoinName(prefix, match);
      else
        resolving = false;  // the rest keeps the names as given
    }
    prefix = candidate;
  }
  if (!path.empty() && path.back() == '/' && (prefix.empty() || prefix.back() != '/')) prefix += '/';
  return prefix;
}

}  // namespace

bool FileExists(const std::string& Path) {
  struct stat st;
  bool found = false;
  const std::string path = ResolveWithStat(Path, &st, &found);
  if (found) return !S_ISDIR(st.st_mode);
  // Not there as written, and no other spelling found either: nothing to look at again.
  if (path == NormalizePath(Path)) return false;
  return Exists(path, &st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat st;
  return Exists(ResolvePath(Path), &st) && S_ISDIR(st.st_mode);
}

DWORD GetFileAttributes(const std::string& Path) {
  std::string path = ResolvePath(Path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    FailNotFound(path);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attrs = 0;
  if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  if (ReadOnlyByAttribute(path, st)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (LastComponent(path).starts_with('.')) attrs |= FILE_ATTRIBUTE_HIDDEN;
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  return attrs;
}

bool IsReadOnlyFile(const std::string& Path) {
  DWORD attrs = GetFileAttributes(Path);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
}

bool DeleteFile(const std::string& Path) {
  std::string path = ResolvePath(Path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A link whose target is gone is still an entry of its directory, and
    // nothing can hold it open: it goes like any file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return FailNotFound(path);
    if (::unlink(path.c_str()) != 0) return FailWithErrno();
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  if (S_ISDIR(st.st_mode) || ReadOnlyByAttribute(path, st)) return Fail(ERROR_ACCESS_DENIED);
  ScopedFd claim(ClaimForRemoval(path));
  // A file we may not even read cannot be open through this layer: remove it.
  if (claim.get() < 0 && GetLastError() != ERROR_ACCESS_DENIED) return false;
  if (::unlink(path.c_str()) != 0) return FailWithErrno();
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool RenameFile(const std::string& OldPath, const std::string& NewPath) {
  std::string from = ResolvePath(OldPath);
  struct stat from_st;
  if (::stat(from.c_str(), &from_st) != 0) return FailNotFound(from);
  // The target keeps the letter case the caller gives; its directory is resolved.
  std::string to_given = NormalizePath(NewPath);
  std::string to = JoinName(to_given.find('/') == std::string::npos ? "" : ResolvePath(ParentOf(to_given)),
                            LastComponent(to_given));
  if (to == from) return true;
  struct stat to_st;
  std::string to_resolved = ResolvePath(to);
  if (::lstat(to_resolved.c_str(), &to_st) == 0 &&
      !(to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino))
    return Fail(ERROR_ALREADY_EXISTS);
  bool case_only = ::lstat(to_resolved.c_str(), &to_st) == 0;

  int claim_fd = -1;
  if (!S_ISDIR(from_st.st_mode)) {
    claim_fd = ClaimForRemoval(from);
    if (claim_fd < 0 && GetLastError() != ERROR_ACCESS_DENIED) return false;
  }
  ScopedFd claim(claim_fd);
  if (case_only) {
    // Same file under another case: nothing can be replaced but itself.
    if (::rename(from.c_str(), to.c_str()) != 0) return FailWithErrno();
    return true;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (errno != EINVAL && errno != ENOSYS) return FailWithErrno();
  // File systems without no-replace renames: link and unlink never replace either.
  if (S_ISDIR(from_st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    return FailWithErrno();
  }
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    errno = err;
    return FailWithErrno();
  }
  return true;
}

bool CopyFile(const std::string& Source, const std::string& Dest, bool FailIfExists) {
  File in;
  if (!in.Open(Source, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS)) return false;
  File out;
  if (!out.Open(Dest, GENERIC_READ | GENERIC_WRITE, 0, FailIfExists ? CREATE_NEW : CREATE_ALWAYS)) return false;
  std::unique_ptr<char[]> buffer(new char[65536]);
  for (;;) {
    std::size_t done = 0;
    if (!in.Read(buffer.get(), 65536, &done)) return false;
    if (done == 0) break;
    if (!out.Write(buffer.get(), done)) return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

namespace {

std::mutex replace_fault_mutex;
std::function<int(const std::string&)> replace_fault;

int ReplaceFault(const std::string& target) {
  std::lock_guard<std::mutex> hold(replace_fault_mutex);
  return replace_fault ? replace_fault(target) : 0;
}

// The byte a temporary's writer holds locked (write lock) from the
// temporary's creation until it is renamed or removed. It lies above the
// share markers, where no open, lock or claim of this layer reaches, and
// stays with the file for the moment between the rename and the close.
constexpr Int64 kWriterMark = kShareLockBase + 8;

bool LockWriterMark(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWriterMark;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

const char kTagLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kTagLength = 8;

bool IsTagLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string RandomTag() {
  unsigned char random[kTagLength];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without the kernel's randomness the clock and the process still
    // differ between writers; the exclusive create settles any clash.
    static unsigned counter = 0;
    const unsigned long long mix = static_cast<unsigned long long>(std::clock()) * 2654435761u ^
                                   static_cast<unsigned long long>(::getpid()) << 20 ^ ++counter;
    std::memcpy(random, &mix, sizeof random);
  }
  std::string tag;
  for (unsigned char r : random) tag += kTagLetters[r % (sizeof kTagLetters - 1)];
  return tag;
}

// "TARGET.TAG.SUFFIX": whether Name is one, with its target and tag.
bool SplitLeftoverName(const std::string& name, const char* suffix, std::string* target, std::string* tag) {
  const std::size_t n = std::strlen(suffix);
  if (name.size() < 1 + 1 + kTagLength + n || name.compare(name.size() - n, n, suffix) != 0) return false;
  const std::size_t dot = name.size() - n - kTagLength - 1;
  if (name[dot] != '.') return false;
  for (std::size_t i = dot + 1; i < dot + 1 + kTagLength; ++i)
    if (!IsTagLetter(name[i])) return false;
  if (target) *target = name.substr(0, dot);
  if (tag) *tag = name.substr(dot + 1, kTagLength);
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The plain names in Folder, as they are.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The temporary Path opened and marked when no living writer holds it (its
// writer, were it about to take its mark, cannot now); -1 when one does or
// when that cannot be told.
int OpenUnheld(const std::string& path) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (!LockWriterMark(fd.get(), F_RDLCK)) return -1;
  return fd.release();
}

bool HeldByWriter(const std::string& path) {
  ScopedFd fd(OpenUnheld(path));
  return fd.get() < 0;
}

// Removes the temporary Path unless a living writer holds it.
bool RemoveIfDead(const std::string& path) {
  ScopedFd fd(OpenUnheld(path));
  if (fd.get() < 0) return false;
  // Still the file we hold marked: a writer that made it and lost it to us
  // before taking its mark sees it gone and takes another name.
  struct stat mine, named;
  if (::fstat(fd.get(), &mine) != 0 || ::lstat(path.c_str(), &named) != 0 || !SameFile(mine, named)) return false;
  return ::unlink(path.c_str()) == 0;
}

// A temporary beside Target, created exclusively and holding its writer's
// mark; -1 with errno set when none can be made (EEXIST when the tag given
// is taken).
int CreateTemporaryBeside(const std::string& target, const std::string& tag, mode_t mode, std::string* temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target + "." + (tag.empty() ? RandomTag() : tag) + ".tmp";
    ScopedFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (fd.get() < 0) {
      if (errno != EEXIST || !tag.empty()) return -1;
      continue;
    }
    // A cleaner of another process may have taken it between the create
    // and the mark: it is ours only when the mark holds and the name still
    // leads to it.
    struct stat mine, named;
    if (LockWriterMark(fd.get(), F_WRLCK) && ::fstat(fd.get(), &mine) == 0 && ::lstat(name.c_str(), &named) == 0 &&
        SameFile(mine, named)) {
      *temp = std::move(name);
      return fd.release();
    }
    if (!tag.empty()) break;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

void SetReplaceFileFault(std::function<int(const std::string& Target)> Fault) {
  std::lock_guard<std::mutex> hold(replace_fault_mutex);
  replace_fault = std::move(Fault);
}

bool IsReplaceLeftover(const std::string& Name, std::string* Target) {
  return SplitLeftoverName(Name, ".tmp", Target, nullptr) || SplitLeftoverName(Name, ".old", Target, nullptr);
}

int RemoveLeftoverTemporaries(const std::string& Path) {
  const std::string target = ResolvePath(Path);
  const std::string folder = ParentOf(target), own = LastComponent(target);
  int removed = 0;
  std::string of;
  for (const std::string& name : NamesIn(folder))
    if (SplitLeftoverName(name, ".tmp", &of, nullptr) && of == own && RemoveIfDead(JoinName(folder, name))) ++removed;
  return removed;
}

PendingReplace::~PendingReplace() { Discard(); }

PendingReplace::PendingReplace(PendingReplace&& other) noexcept
    : fd_(other.fd_), claim_(other.claim_), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {
  other.fd_ = other.claim_ = -1;
}

PendingReplace& PendingReplace::operator=(PendingReplace&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = other.fd_;
    claim_ = other.claim_;
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    other.fd_ = other.claim_ = -1;
  }
  return *this;
}

void PendingReplace::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (claim_ >= 0) ::close(claim_);
  fd_ = claim_ = -1;
}

void PendingReplace::Discard() {
  // Ours while we hold its mark: nobody else removes or renames it.
  if (fd_ >= 0) ::unlink(temp_.c_str());
  Close();
}

void PendingReplace::Detach() { Close(); }

bool PendingReplace::Write(const std::string& Path, const std::string& Bytes, const std::string& Tag) {
  Discard();
  const std::string target = ResolvePath(Path);
  struct stat st;
  mode_t mode = 0666;  // less the umask, as for any new file
  bool exists = ::stat(target.c_str(), &st) == 0;
  int claim_fd = -1;
  if (exists) {
    if (S_ISDIR(st.st_mode) || ReadOnlyByAttribute(target, st)) return Fail(ERROR_ACCESS_DENIED);
    mode = st.st_mode & 07777;
    // Kept until the rename, so that nobody opens the old file meanwhile.
    claim_fd = ClaimForRemoval(target);
    if (claim_fd < 0 && GetLastError() != ERROR_ACCESS_DENIED) return false;
  } else if (errno != ENOENT) {
    return FailWithErrno();
  }
  ScopedFd claim(claim_fd);
  RemoveLeftoverTemporaries(target);
  std::string temp;
  ScopedFd fd(CreateTemporaryBeside(target, Tag, mode, &temp));
  if (fd.get() < 0) {
    if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS);
    return errno == ENOENT ? FailNotFound(target) : FailWithErrno();
  }
  auto give_up = [&temp] {
    const int err = errno;
    ::unlink(temp.c_str());
    errno = err;
    return FailWithErrno();
  };
  // The umask may have taken bits the old file had.
  if (exists && ::fchmod(fd.get(), mode) != 0) return give_up();
  if (const int fault = ReplaceFault(target)) {
    WriteAll(fd.get(), Bytes.data(), Bytes.size() / 2);
    errno = fault;
    return give_up();
  }
  if (!WriteAll(fd.get(), Bytes.data(), Bytes.size()) || ::fsync(fd.get()) != 0) return give_up();
  fd_ = fd.release();
  claim_ = claim.release();
  target_ = target;
  temp_ = std::move(temp);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool PendingReplace::Commit() {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    Discard();
    errno = err;
    return FailWithErrno();
  }
  // The mark goes with the close; the renamed file no longer needs it.
  Close();
  // The new name reaches the disk with its folder. The file is in place
  // whatever this answers, so a failure here does not undo the replace.
  SyncFolder(ParentOf(target_));
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool ReplaceFile(const std::string& Path, const std::string& Bytes) {
  PendingReplace replace;
  return replace.Write(Path, Bytes) && replace.Commit();
}

bool ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& Files, std::string* FailedFile) {
  if (Files.empty()) return true;
  auto failed_at = [FailedFile](const std::string& file) {
    if (FailedFile) *FailedFile = file;
    return false;
  };
  // A group a dead writer left goes first: its temporaries are not leftovers.
  const std::string folder = ParentOf(ResolvePath(Files[0].first));
  if (!FinishReplaces(folder)) return failed_at(folder);
  std::vector<PendingReplace> pending(Files.size());
  std::string tag;
  // The others first, the key last; a tag another group holds (next to
  // never) means a new one for all.
  for (int attempt = 0;; ++attempt) {
    tag = RandomTag();
    std::size_t failed = Files.size();
    for (std::size_t k = 1; k <= Files.size() && failed == Files.size(); ++k) {
      const std::size_t i = k % Files.size();
      if (!pending[i].Write(Files[i].first, Files[i].second, tag)) failed = i;
    }
    if (failed == Files.size()) break;
    const DWORD error = GetLastError();
    for (PendingReplace& p : pending) p.Discard();
    if (error != ERROR_FILE_EXISTS || attempt == 10) {
      SetLastError(error);
      return failed_at(Files[failed].first);
    }
  }
  // Setting the old key aside is the step that replaces the group.
  const std::string key = pending[0].Target();
  const std::string aside = key + "." + tag + ".old";
  struct stat st;
  bool set_aside;
  if (::lstat(key.c_str(), &st) == 0) {
    set_aside = ::rename(key.c_str(), aside.c_str()) == 0;
  } else {
    ScopedFd marker(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    set_aside = marker.get() >= 0;
  }
  if (!set_aside) {
    const int err = errno;
    for (PendingReplace& p : pending) p.Discard();
    errno = err;
    FailWithErrno();
    return failed_at(Files[0].first);
  }
  SyncFolder(folder);
  std::size_t failed = Files.size();
  int err = 0;
  for (std::size_t k = 1; k <= pending.size() && failed == Files.size(); ++k) {
    const std::size_t i = k % pending.size();
    if (::rename(pending[i].Temporary().c_str(), pending[i].Target().c_str()) != 0) {
      failed = i;
      err = errno;
    }
  }
  if (failed == Files.size()) ::unlink(aside.c_str());
  // What was renamed needs its mark no longer; what was not stays for
  // FinishReplaces.
  for (PendingReplace& p : pending) p.Detach();
  SyncFolder(folder);
  if (failed != Files.size()) {
    errno = err;
    FailWithErrno();
    return failed_at(Files[failed].first);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FinishReplaces(const std::string& Folder) {
  const std::string folder = ResolvePath(Folder.empty() ? "." : Folder);
  const std::vector<std::string> names = NamesIn(folder);
  bool ok = true, changed = false;
  int err = 0;
  auto failed = [&] {
    if (ok) err = errno;
    ok = false;
  };
  std::vector<std::string> unfinished;  // tags of groups left as they are
  std::string key, tag, target, of;
  for (const std::string& aside : names) {
    if (!SplitLeftoverName(aside, ".old", &key, &tag)) continue;
    const std::string key_temp = key + "." + tag + ".tmp";
    // A living writer's group (it should hold the folder lock) is left to it.
    bool alive = false;
    for (const std::string& name : names)
      if (SplitLeftoverName(name, ".tmp", nullptr, &of) && of == tag && HeldByWriter(JoinName(folder, name)))
        alive = true;
    if (alive) {
      unfinished.push_back(tag);
      continue;
    }
    bool done = true;
    for (const std::string& name : names) {
      if (name == key_temp || !SplitLeftoverName(name, ".tmp", &target, &of) || of != tag) continue;
      if (::rename(JoinName(folder, name).c_str(), JoinName(folder, target).c_str()) != 0) {
        failed();
        done = false;
      }
      changed = true;
    }
    if (done && std::find(names.begin(), names.end(), key_temp) != names.end()) {
      if (::rename(JoinName(folder, key_temp).c_str(), JoinName(folder, key).c_str()) != 0) {
        failed();
        done = false;
      }
      changed = true;
    }
    // Without its key in place (a folder copied without the temporaries)
    // the set-aside is the only key there is: it stays.
    struct stat st;
    if (done && ::lstat(JoinName(folder, key).c_str(), &st) == 0) {
      ::unlink(JoinName(folder, aside).c_str());
      changed = true;
    } else {
      unfinished.push_back(tag);
    }
  }
  for (const std::string& name : names) {
    if (!SplitLeftoverName(name, ".tmp", nullptr, &tag)) continue;
    if (std::find(unfinished.begin(), unfinished.end(), tag) != unfinished.end()) continue;
    const std::string path = JoinName(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && RemoveIfDead(path)) changed = true;
  }
  if (changed) SyncFolder(folder);
  if (!ok) {
    errno = err;
    return FailWithErrno();
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

FolderLock::FolderLock(const std::string& File, bool Exclusive) {
  fd_ = ::open(ParentOf(ResolvePath(File)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int r;
  do {
    r = ::flock(fd_, Exclusive ? LOCK_EX : LOCK_SH);
  } while (r != 0 && errno == EINTR);
  held_ = r == 0;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

bool CreateDirectory(const std::string& Path) {
  std::string path = ResolvePath(Path);
  if (::mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    return FailNotFound(path);
  }
  return true;
}

std::string CreateTempDirectory(const std::string& Prefix) {
  const char* env = std::getenv("TMPDIR");
  std::string base = env && *env ? env : "/tmp";
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = base + "/" + Prefix + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    if (errno == ENOENT) Fail(ERROR_PATH_NOT_FOUND);
    else FailWithErrno();
    return {};
  }
  return folder;
}

bool RemoveDirectory(const std::string& Path) {
  std::string path = ResolvePath(Path);
  if (::rmdir(path.c_str()) != 0) return FailNotFound(path);
  return true;
}

std::string GetCurrentDirectory() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) {
      FailWithErrno();
      return {};
    }
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

bool SetCurrentDirectory(const std::string& Path) {
  std::string path = ResolvePath(Path);
  if (::chdir(path.c_str()) != 0) return FailNotFound(path);
  return true;
}

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  if (Mask == "*.*" || Mask == "*") return true;
  // Glob with backtracking to the last "*".
  size_t n = 0, m = 0, star = std::string::npos, mark = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && (Mask[m] == '?' || LowerAscii(Mask[m]) == LowerAscii(Name[n]))) {
      ++n;
      ++m;
    } else if (m < Mask.size() && Mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

std::vector<DirEntry> ListDirectory(const std::string& Directory, const std::string& Mask) {
  std::vector<DirEntry> list;
  std::string dir = ResolvePath(Directory.empty() ? "." : Directory);
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    FailNotFound(dir);
    return list;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || !MatchesMask(name, Mask)) continue;
    std::string full = JoinName(dir, name);
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;  // a dangling link
    DirEntry entry;
    entry.name = name;
    if (S_ISDIR(st.st_mode))
      entry.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISREG(st.st_mode))
      entry.attributes |= FILE_ATTRIBUTE_SYSTEM;
    else
      entry.attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (ReadOnlyByAttribute(full, st)) entry.attributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.') entry.attributes |= FILE_ATTRIBUTE_HIDDEN;
    entry.size = st.st_size;
    entry.modified = st.st_mtime;
    list.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(list.begin(), list.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  SetLastError(ERROR_SUCCESS);
  return list;
}

// ---- File ----

namespace {

// What the last open on this thread found the file to be once its share
// markers were in place, for the caller that looks at the same descriptor
// right after (StatusAtOpen). A write, cut or close of that descriptor
// through a File, or the next open, makes it void.
struct OpenedStatus {
  int Descriptor = -1;
  FileStatus Status;
};
thread_local OpenedStatus lastOpened;

void ForgetOpenedStatus(int fd) {
  if (lastOpened.Descriptor == fd) lastOpened.Descriptor = -1;
}

FileStatus StatusOf(const struct stat& st) {
  return FileStatus{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                    static_cast<Int64>(st.st_size), static_cast<Int64>(st.st_ctim.tv_sec),
                    static_cast<long>(st.st_ctim.tv_nsec)};
}

}  // namespace

bool File::StatusAtOpen(int Descriptor, FileStatus& Status) {
  if (Descriptor < 0 || lastOpened.Descriptor != Descriptor) return false;
  Status = lastOpened.Status;
  lastOpened.Descriptor = -1;
  return true;
}

bool File::DescriptorStatus(int Descriptor, FileStatus& Status) {
  if (Descriptor < 0) return false;
  if (StatusAtOpen(Descriptor, Status)) return true;
  struct stat st {};
  if (::fstat(Descriptor, &st) != 0) return false;
  Status = StatusOf(st);
  return true;
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_),
      fd_writable_(other.fd_writable_),
      random_pending_(other.random_pending_),
      read_only_file_(other.read_only_file_),
      aside_(other.aside_),
      unmarked_(other.unmarked_),
      access_(other.access_),
      share_(other.share_),
      pos_(other.pos_),
      path_(std::move(other.path_)),
      locks_(std::move(other.locks_)) {
  other.fd_ = -1;
  other.locks_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    fd_writable_ = other.fd_writable_;
    random_pending_ = other.random_pending_;
    read_only_file_ = other.read_only_file_;
    aside_ = other.aside_;
    unmarked_ = other.unmarked_;
    access_ = other.access_;
    share_ = other.share_;
    pos_ = other.pos_;
    path_ = std::move(other.path_);
    locks_ = std::move(other.locks_);
    other.fd_ = -1;
    other.locks_.clear();
  }
  return *this;
}

void File::Close() {
  if (fd_ >= 0) {
    ForgetOpenedStatus(fd_);
    ::close(fd_);  // the last close of the description drops every lock
  }
  fd_ = -1;
  fd_writable_ = false;
  random_pending_ = false;
  read_only_file_ = false;
  aside_ = false;
  unmarked_ = false;
  access_ = 0;
  share_ = 0;
  pos_ = 0;
  locks_.clear();
}

void File::SetAside() {
  if (!IsOpen()) return;
  ForgetOpenedStatus(fd_);
  if (unmarked_ && locks_.empty()) {
    // Taken back without markers, and no range locked since: nothing to drop.
    aside_ = true;
    return;
  }
  // Every lock of the description at once: the markers and the ranges.
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    Close();
    return;
  }
  locks_.clear();
  aside_ = true;
}

bool File::TakeBack() {
  if (fd_ < 0 || !aside_) return Fail(ERROR_INVALID_HANDLE);
  // The markers first: from then on nobody else removes or renames the
  // file, so a name that still leads to it keeps doing so.
  if (!ClaimShare(fd_, access_ & GENERIC_READ, access_ & GENERIC_WRITE, !(share_ & FILE_SHARE_READ),
                  !(share_ & FILE_SHARE_WRITE))) {
    Close();
    return Fail(ERROR_SHARING_VIOLATION);
  }
  struct stat mine, named;
  if (::fstat(fd_, &mine) != 0 || ::stat(path_.c_str(), &named) != 0 || mine.st_dev != named.st_dev ||
      mine.st_ino != named.st_ino) {
    Close();
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  aside_ = false;
  unmarked_ = false;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool File::TakeBackUnmarked(Int64* Size) {
  if (fd_ < 0 || !aside_) return Fail(ERROR_INVALID_HANDLE);
  // With no other open possible, the file can only have been removed (no
  // one renames it): then it has no name left.
  struct stat st;
  if (::fstat(fd_, &st) != 0 || st.st_nlink == 0) {
    Close();
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  aside_ = false;
  unmarked_ = true;
  if (Size) *Size = st.st_size;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool File::Open(const std::string& Path, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags) {
  Close();
  lastOpened.Descriptor = -1;
  if (Disposition < CREATE_NEW || Disposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
  if ((Access & (GENERIC_READ | GENERIC_WRITE)) == 0) Access |= GENERIC_READ;
  // Never O_TRUNC: the file is emptied only once the share check has passed.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // no effect on plain files
  if (Disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (Disposition == CREATE_ALWAYS || Disposition == OPEN_ALWAYS) flags |= O_CREAT;
  if (Flags & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;

  struct stat st;
  bool existed = false;
  int fd = -1;
  bool writable = false;
  bool read_only_file = false;
  bool empties = false;
  bool opened_as_written = false;
  std::string path;
  // An existing plain file with write permission, named as written (a
  // table's files at every open): the open itself and the descriptor's
  // status tell what a look at the name first would. Anything else is
  // given back (its markers with it) and goes the long way below. The
  // markers come before the status, so that the status is that of the file
  // as this open shares it.
  bool claimed = false;
  if (Disposition == OPEN_EXISTING) {
    path = NormalizePath(Path);
    if (!path.empty()) fd = ::open(path.c_str(), flags | O_RDWR, 0666);
    if (fd >= 0) {
      claimed = ClaimShare(fd, Access & GENERIC_READ, Access & GENERIC_WRITE, !(Share & FILE_SHARE_READ),
                           !(Share & FILE_SHARE_WRITE));
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !NoWriteBits(st)) {
        existed = true;
        writable = true;
        opened_as_written = true;
      } else {
        ::close(fd);
        fd = -1;
        claimed = false;
      }
    }
  }
  if (fd < 0) {
    path = ResolveWithStat(Path, &st, &existed);
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    // A name found only through the case lookup is looked at once more.
    if (!existed) existed = ::stat(path.c_str(), &st) == 0;
    // Only plain files: opening a pipe would wait for its other end.
    if (existed && !S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (existed && Disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    // The reason stat gave: a missing name, a path through a file, a name too long.
    if (!existed && (Disposition == OPEN_EXISTING || Disposition == TRUNCATE_EXISTING)) return FailNotFound(path);
    empties = existed && (Disposition == CREATE_ALWAYS || Disposition == TRUNCATE_EXISTING);
    // Write bits without write permission (a read-only mount, say) show only
    // in the attempt: a name that opens for writing is no read-only file, so
    // the permission is asked only when that open is refused.
    read_only_file = existed && NoWriteBits(st);
    if (read_only_file && ((Access & GENERIC_WRITE) || empties)) return Fail(ERROR_ACCESS_DENIED);

    if (!read_only_file) {
      fd = ::open(path.c_str(), flags | O_RDWR, 0666);
      writable = fd >= 0;
      if (fd < 0 && existed && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        const int refused = errno;
        read_only_file = ReadOnlyByAttribute(path, st);
        if (read_only_file && ((Access & GENERIC_WRITE) || empties)) return Fail(ERROR_ACCESS_DENIED);
        errno = refused;
      }
      if (fd < 0 && ((Access & GENERIC_WRITE) || !(errno == EACCES || errno == EROFS || errno == EPERM ||
                                                   errno == ETXTBSY))) {
        if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS);
        return FailNotFound(path);
      }
    }
    if (fd < 0 && !existed) return FailNotFound(path);
    if (fd < 0) {
      fd = ::open(path.c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_RDONLY);
      if (fd < 0) return FailNotFound(path);
    }
  }
  ScopedFd guard(fd);
  if (!opened_as_written) {
    if (::fstat(fd, &st) != 0) return FailWithErrno();
    if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }

  // Emptying a file someone else has open would pull their data away whatever
  // share mode they granted: that is refused too.
  if (opened_as_written ? !claimed
                        : (!ClaimShare(fd, Access & GENERIC_READ, Access & GENERIC_WRITE, !(Share & FILE_SHARE_READ),
                                       !(Share & FILE_SHARE_WRITE)) ||
                           (empties && (OthersHold(fd, kReads) || OthersHold(fd, kWrites))))) {
    // A file this call created and nobody else can have seen is removed again.
    if (!existed && (flags & O_CREAT)) ::unlink(path.c_str());
    return Fail(ERROR_SHARING_VIOLATION);
  }
  if (empties && ::ftruncate(fd, 0) != 0) return FailWithErrno();

  fd_ = guard.release();
  if (opened_as_written) {
    lastOpened.Descriptor = fd_;
    lastOpened.Status = StatusOf(st);
  }
  fd_writable_ = writable;
  random_pending_ = (Flags & FILE_FLAG_RANDOM_ACCESS) != 0;
  read_only_file_ = read_only_file;
  access_ = Access;
  share_ = Share;
  pos_ = 0;
  path_ = path;
  // As the original reports: success, but the file was already there.
  SetLastError(existed && (Disposition == CREATE_ALWAYS || Disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
  return true;
}

bool File::ReadAt(Int64 Offset, void* Buffer, std::size_t Count, std::size_t* Done) {
  if (Done) *Done = 0;
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (!CanRead()) return Fail(ERROR_ACCESS_DENIED);
  if (Offset < 0) return Fail(ERROR_NEGATIVE_SEEK);
  // The advice for random access goes with the first read that reaches past
  // the first page: reads of the headers alone, which a short open makes
  // and no more, are served the same either way.
  if (random_pending_ &&
      (Count > static_cast<std::size_t>(kAdviceFreeBytes) || Offset > kAdviceFreeBytes - static_cast<Int64>(Count))) {
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
    random_pending_ = false;
  }
  std::size_t total = 0;
  char* p = static_cast<char*>(Buffer);
  while (total < Count) {
    ssize_t n = ::pread(fd_, p + total, Count - total, static_cast<off_t>(Offset + Int64(total)));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (Done) *Done = total;
      return FailWithErrno();
    }
    if (n == 0) break;  // end of file
    total += static_cast<std::size_t>(n);
  }
  if (Done) *Done = total;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool File::WriteAt(Int64 Offset, const void* Buffer, std::size_t Count) {
  const Piece whole{Buffer, Count};
  return WriteGatherAt(Offset, &whole, 1);
}

bool File::WriteGatherAt(Int64 Offset, const Piece* Pieces, std::size_t Count) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  ForgetOpenedStatus(fd_);
  if (!CanWrite() || !fd_writable_) return Fail(ERROR_ACCESS_DENIED);
  if (Offset < 0) return Fail(ERROR_NEGATIVE_SEEK);
  // At most this many pieces a request; a short write goes on from the
  // piece and byte where it stopped.
  constexpr std::size_t MaxPieces = 1024;
  iovec vectors[MaxPieces];
  std::size_t next = 0, skip = 0;
  Int64 at = Offset;
  while (next < Count) {
    std::size_t n = 0;
    for (std::size_t i = next; i < Count && n < MaxPieces; ++i) {
      const std::size_t from = i == next ? skip : 0;
      if (Pieces[i].Count == from) continue;
      vectors[n].iov_base = const_cast<char*>(static_cast<const char*>(Pieces[i].Bytes) + from);
      vectors[n].iov_len = Pieces[i].Count - from;
      ++n;
    }
    if (n == 0) break;
    ssize_t put = ::pwritev(fd_, vectors, static_cast<int>(n), static_cast<off_t>(at));
    if (put < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    if (put == 0) return Fail(ERROR_DISK_FULL);
    at += put;
    std::size_t left = static_cast<std::size_t>(put);
    while (next < Count && left >= Pieces[next].Count - skip) {
      left -= Pieces[next].Count - skip;
      skip = 0;
      ++next;
    }
    skip += left;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool File::Read(void* Buffer, std::size_t Count, std::size_t* Done) {
  std::size_t done = 0;
  bool ok = ReadAt(pos_, Buffer, Count, &done);
  pos_ += Int64(done);
  if (Done) *Done = done;
  return ok;
}

bool File::Write(const void* Buffer, std::size_t Count) {
  if (!WriteAt(pos_, Buffer, Count)) return false;
  pos_ += Int64(Count);
  return true;
}

Int64 File::Seek(Int64 Offset, DWORD Origin) {
  if (!IsOpen()) {
    Fail(ERROR_INVALID_HANDLE);
    return -1;
  }
  Int64 base = 0;
  switch (Origin) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = pos_;
      break;
    case FILE_END:
      base = Size();
      if (base < 0) return -1;
      break;
    default:
      Fail(ERROR_INVALID_PARAMETER);
      return -1;
  }
  Int64 target;
  if (__builtin_add_overflow(base, Offset, &target)) {
    Fail(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (target < 0) {
    Fail(ERROR_NEGATIVE_SEEK);
    return -1;
  }
  pos_ = target;
  SetLastError(ERROR_SUCCESS);
  return pos_;
}

Int64 File::Size() const {
  if (!IsOpen()) {
    Fail(ERROR_INVALID_HANDLE);
    return -1;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    FailWithErrno();
    return -1;
  }
  return st.st_size;
}

bool File::SetEndOfFile() { return Truncate(pos_); }

bool File::Truncate(Int64 NewSize) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  ForgetOpenedStatus(fd_);
  if (!CanWrite() || !fd_writable_) return Fail(ERROR_ACCESS_DENIED);
  if (NewSize < 0) return Fail(ERROR_NEGATIVE_SEEK);
  while (::ftruncate(fd_, static_cast<off_t>(NewSize)) != 0)
    if (errno != EINTR) return FailWithErrno();
  return true;
}

bool File::Flush() {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (!fd_writable_) return true;  // nothing of ours to write out
  if (::fdatasync(fd_) != 0 && errno != EINVAL) return FailWithErrno();
  return true;
}

namespace {

// Gives up this description's locks on [Offset, Offset + Length); errno
// tells why when it fails.
bool ReleaseBytes(int fd, Int64 Offset, Int64 Length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(Offset);
  fl.l_len = static_cast<off_t>(Length);
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

// One request for the lock of [Offset, Offset + Length): with take, the
// lock itself; otherwise whether it would be granted, taking nothing.
bool File::LockRequest(Int64 Offset, Int64 Length, bool take) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (Offset < 0 || Length <= 0 || Offset > kShareLockBase - Length) return Fail(ERROR_INVALID_PARAMETER);
  // The system does not weigh a descriptor's own locks against its
  // requests. Held ranges never overlap: only the first one starting at or
  // after Offset and the one before it can reach the request.
  auto next = locks_.lower_bound(Offset);
  if (next != locks_.end() && RangesOverlap(next->first, next->second, Offset, Length))
    return Fail(ERROR_LOCK_VIOLATION);
  if (next != locks_.begin()) {
    auto before = std::prev(next);
    if (RangesOverlap(before->first, before->second, Offset, Length)) return Fail(ERROR_LOCK_VIOLATION);
  }
  struct flock fl {};
  // A descriptor that could only be opened for reading cannot hold a write
  // lock; its read lock still excludes every write lock of the others.
  fl.l_type = fd_writable_ ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(Offset);
  fl.l_len = static_cast<off_t>(Length);
  while (::fcntl(fd_, take ? F_OFD_SETLK : F_OFD_GETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (take && (errno == EAGAIN || errno == EACCES)) return Fail(ERROR_LOCK_VIOLATION);
    return FailWithErrno();
  }
  if (take) locks_.emplace_hint(next, Offset, Length);
  else if (fl.l_type != F_UNLCK) return Fail(ERROR_LOCK_VIOLATION);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool File::Lock(Int64 Offset, Int64 Length) { return LockRequest(Offset, Length, true); }

bool File::CanLock(Int64 Offset, Int64 Length) { return LockRequest(Offset, Length, false); }

bool File::Unlock(Int64 Offset, Int64 Length) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  auto it = locks_.find(Offset);
  if (it == locks_.end() || it->second != Length) return Fail(ERROR_NOT_LOCKED);
  if (!ReleaseBytes(fd_, Offset, Length)) return FailWithErrno();
  locks_.erase(it);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool File::UnlockRun(Int64 Offset, Int64 Length) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (Length <= 0) return Fail(ERROR_NOT_LOCKED);
  auto first = locks_.find(Offset);
  auto it = first;
  Int64 end = Offset;
  while (it != locks_.end() && it->first == end && end < Offset + Length) {
    end += it->second;
    ++it;
  }
  if (first == locks_.end() || end != Offset + Length) return Fail(ERROR_NOT_LOCKED);
  if (!ReleaseBytes(fd_, Offset, Length)) return FailWithErrno();
  locks_.erase(first, it);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace os
