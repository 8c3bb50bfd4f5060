// The Velmora program: the planner, started in the data directory. A request
// to stop (SIGTERM, SIGINT, SIGHUP) ends it as closing the window does, so the
// open tables reach the disk.
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

#include "planner/core/winmain.h"

namespace {

int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = write(signal_pipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (pipe(signal_pipe) == 0) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  }
  // The notifier needs the application object, which the planner makes first
  // thing; it is attached once the first window exists.
  QSocketNotifier* notifier = nullptr;
  Application()->OnIdle = [&notifier](TObject*) {
    if (notifier || signal_pipe[0] < 0) return;
    notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      char c;
      [[maybe_unused]] ssize_t n = read(signal_pipe[0], &c, 1);
      planner::RequestStop();
    });
  };
  return planner::WinMain(argc, argv);
}
