// The Velmora program. Until the planner's windows exist it opens a window that
// says so, in the data directory it was started in.
#include <QApplication>
#include <QDir>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Velmora");
  QLabel window(QString("Velmora\n\nThe planner's windows are not built yet.\nData directory: %1")
                    .arg(QDir::currentPath()));
  window.setWindowTitle("Velmora");
  window.setAlignment(Qt::AlignCenter);
  window.resize(640, 480);
  window.show();
  return app.exec();
}
