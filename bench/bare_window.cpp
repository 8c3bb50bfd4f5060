// The start-up benchmark's yardstick: a bare Qt window of the size given,
// shown, painted once, and closed, printing the same line the planner prints
// under VELMORA_STARTUP_PROBE: "shown", the monotonic clock and the process's
// processor time (nanoseconds each), and the window's width and height.
//
//   velmora_bare_window WIDTH HEIGHT
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool painted = false;

class TBareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    painted = true;
  }
};

long long Ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int width = argc > 2 ? std::atoi(argv[1]) : 800;
  const int height = argc > 2 ? std::atoi(argv[2]) : 520;
  TBareWindow window;
  window.setWindowTitle("Bare window");
  window.resize(width, height);
  window.show();
  // As the planner's loop does: back from the events once the painted window
  // has been sent to the display.
  while (!painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  std::printf("shown %lld %lld %d %d\n", Ns(CLOCK_MONOTONIC), Ns(CLOCK_PROCESS_CPUTIME_ID), window.width(),
              window.height());
  std::fflush(stdout);
  return 0;
}
