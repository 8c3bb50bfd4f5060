// How long a second start of the planner takes to show its main window, beside
// a bare Qt window of the same size on the same display. Each run starts the
// program afresh in a data directory that a first start has already filled,
// with VELMORA_STARTUP_PROBE set: the program ends as soon as its main window
// has been painted and prints when that was. The time counted runs from just
// before the process is started to that moment (loading the program and its
// libraries included). The two programs take turns, RUNS times each; the
// medians are printed with their difference, against a goal of 150 ms.
//
//   velmora_startup_bench [RUNS] [--display :N] [--data DIR] [--program PATH] [--bare PATH]
//
// RUNS defaults to 9. Without --display the benchmark starts a virtual display
// of its own (Xvfb, 1280x1024x24) and stops it at the end. Without --data the
// data directory is a new one under /tmp, removed at the end; a DIR given is
// used as it is (a first start there fills it if it is empty).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/cputime.h"

namespace {

long long MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct TStart {
  bool ok = false;
  double shown_ms = 0;  // from just before the start to the painted window
  double cpu_ms = 0;    // the process's processor time by then
  int width = 0, height = 0;
};

// A line from `fd`, waiting at most until `deadline` (monotonic nanoseconds);
// false at the end of the output or at the deadline.
bool ReadLine(int fd, std::string& line, long long deadline) {
  line.clear();
  for (;;) {
    long long left_ms = (deadline - MonotonicNs()) / 1000000;
    if (left_ms <= 0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{static_cast<time_t>(left_ms / 1000), static_cast<suseconds_t>(left_ms % 1000 * 1000)};
    int r = select(fd + 1, &set, nullptr, nullptr, &tv);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

// Starts `args` in `dir` on `display` with the probe set and waits for its
// "shown" line, `patience` seconds at most, then for the process to end. A
// process that has not shown its window by then is asked to stop (SIGTERM,
// which ends the planner as closing its window does, an open message box
// included), and killed if it has not ended 10 s later.
TStart TimeStart(const std::vector<std::string>& args, const std::string& dir, const std::string& display,
                 int patience = 60) {
  TStart result;
  int out[2];
  if (pipe(out) != 0) return result;
  const long long start = MonotonicNs();
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("VELMORA_STARTUP_PROBE", "1", 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string line;
  const long long deadline = MonotonicNs() + patience * 1'000'000'000LL;
  while (ReadLine(out[0], line, deadline)) {
    long long shown = 0, cpu = 0;
    if (std::sscanf(line.c_str(), "shown %lld %lld %d %d", &shown, &cpu, &result.width, &result.height) == 4) {
      result.ok = true;
      result.shown_ms = static_cast<double>(shown - start) / 1e6;
      result.cpu_ms = static_cast<double>(cpu) / 1e6;
      break;
    }
  }
  // The rest of the output is left unread: the program has nothing more to say.
  close(out[0]);
  if (!result.ok) kill(pid, SIGTERM);
  int status = 0;
  for (int waited = 0;; ++waited) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (waited == 1000) kill(pid, SIGKILL);
    usleep(10000);
  }
  if (result.ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result.ok = false;
  return result;
}

// Starts Xvfb on a free display number; its process id in `pid`.
std::string StartXvfb(pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  if (!ReadLine(fds[0], number, MonotonicNs() + 20'000'000'000LL) || number.empty()) {
    close(fds[0]);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
    return {};
  }
  close(fds[0]);
  return ":" + number;
}

std::string Ms(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f ms", ms);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  std::string display, data, program = VELMORA_PROGRAM, bare = VELMORA_BARE_WINDOW;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--display" && i + 1 < argc) display = argv[++i];
    else if (a == "--data" && i + 1 < argc) data = argv[++i];
    else if (a == "--program" && i + 1 < argc) program = argv[++i];
    else if (a == "--bare" && i + 1 < argc) bare = argv[++i];
    else runs = std::max(1, std::atoi(argv[i]));
  }
  // The programs start in the data directory.
  program = std::filesystem::absolute(program).string();
  bare = std::filesystem::absolute(bare).string();
  signal(SIGPIPE, SIG_IGN);
  pid_t xvfb = 0;
  if (display.empty()) {
    display = StartXvfb(xvfb);
    if (display.empty()) {
      std::fprintf(stderr, "Cannot start Xvfb (give a display with --display)\n");
      return 1;
    }
  }
  bool temporary = data.empty();
  if (temporary) {
    char tmpl[] = "/tmp/velmora_startup_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    data = tmpl;
  } else {
    std::filesystem::create_directories(data);
    data = std::filesystem::absolute(data).string();
  }
  int status = 0;
  // The first start fills the data directory (its welcome message waits for
  // the user: the stop request ends it there); a second one, untimed, brings
  // the files into the page cache, and the bare window's first start does the
  // same for the toolkit.
  TStart(TimeStart({program}, data, display, 10));
  TStart first = TimeStart({program}, data, display);
  TStart bare_first = first.ok ? TimeStart({bare, std::to_string(first.width), std::to_string(first.height)}, data,
                                           display)
                               : TStart{};
  if (!first.ok || !bare_first.ok) {
    std::fprintf(stderr, "The %s did not show its window on %s\n", first.ok ? "bare window" : "program",
                 display.c_str());
    status = 1;
  } else {
    std::printf("Second starts to the main window painted (%dx%d), on %s, %d runs each\n", first.width, first.height,
                display.c_str(), runs);
    std::printf("%5s %12s %12s %14s %14s\n", "run", "velmora", "bare Qt", "velmora cpu", "bare Qt cpu");
    std::vector<double> shown, bare_shown, cpu, bare_cpu;
    for (int r = 0; r < runs && status == 0; ++r) {
      // Taking turns, so that a neighbour's burst of work falls on both.
      TStart b = TimeStart({bare, std::to_string(first.width), std::to_string(first.height)}, data, display);
      TStart v = TimeStart({program}, data, display);
      if (!v.ok || !b.ok) {
        std::fprintf(stderr, "Run %d: the %s did not show its window\n", r + 1, v.ok ? "bare window" : "program");
        status = 1;
        break;
      }
      shown.push_back(v.shown_ms);
      bare_shown.push_back(b.shown_ms);
      cpu.push_back(v.cpu_ms);
      bare_cpu.push_back(b.cpu_ms);
      std::printf("%5d %12s %12s %14s %14s\n", r + 1, Ms(v.shown_ms).c_str(), Ms(b.shown_ms).c_str(),
                  Ms(v.cpu_ms).c_str(), Ms(b.cpu_ms).c_str());
      std::fflush(stdout);
    }
    if (status == 0) {
      const double m = benchsupport::Median(shown), mb = benchsupport::Median(bare_shown);
      std::printf("%5s %12s %12s %14s %14s\n", "median", Ms(m).c_str(), Ms(mb).c_str(),
                  Ms(benchsupport::Median(cpu)).c_str(), Ms(benchsupport::Median(bare_cpu)).c_str());
      std::printf("velmora - bare Qt window: %s (goal: at most 150 ms) %s\n", Ms(m - mb).c_str(),
                  m - mb <= 150 ? "met" : "NOT met");
    }
  }
  if (temporary) std::filesystem::remove_all(data);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return status;
}
