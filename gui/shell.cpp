/*
 * Hands local files and links to the desktop and runs shell scripts as child processes. Each of
 * the two open functions checks its argument, then calls a replacement function if one is set, and
 * otherwise goes to QDesktopServices; the replacements sit in two function-local statics shared
 * with the setters. RunScript sets up the program, arguments, folder and environment before
 * starting the child, then either detaches it or blocks until it ends.
 */
#include "gui/shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <unistd.h>

#include "platform/rtl/strings.h"

namespace {

// Returned by reference so that SetUrlOpener can assign through it; it starts empty, which OpenUrl
// takes as no replacement.
std::function<bool(const std::string&)>& Opener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

std::function<bool(const std::string&)>& FileOpener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

}  // namespace

bool OpenLocalFile(const std::string& path) {
  QFileInfo info(QString::fromStdString(path));
  // Directories and missing paths stop here, so a replacement opener is given existing files only.
  if (!info.isFile()) return false;
  if (FileOpener()) return FileOpener()(info.absoluteFilePath().toStdString());
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void SetFileOpener(std::function<bool(const std::string&)> opener) { FileOpener() = std::move(opener); }

bool OpenUrl(const std::string& url) {
  QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  QString scheme = u.scheme().toLower();
  // The scheme is tested before the replacement is called, so refusals are the same with or
  // without one.
  if (!u.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) return false;
  if (Opener()) return Opener()(url);
  return QDesktopServices::openUrl(u);
}

void SetUrlOpener(std::function<bool(const std::string&)> opener) { Opener() = std::move(opener); }

bool LinkLeadsSomewhere(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of(":/?#", start);
  // Without "://" the scan starts at 0, so a mailto link yields the host "mailto", which is not
  // reserved and passes.
  std::string host = LowerCase(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
  if (host.empty()) return false;
  auto ends_with = [&host](const std::string& tail) {
    // The dot test matches whole labels only: "my.test" matches "test", while "latest" does not,
    // as an "a" stands before the tail.
    return host == tail || (host.size() > tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0 &&
                            host[host.size() - tail.size() - 1] == '.');
  };
  for (const char* reserved : {"example", "test", "invalid", "localhost", "example.com", "example.net", "example.org"})
    if (ends_with(reserved)) return false;
  return true;
}

TScriptResult RunScript(const std::string& directory, const std::string& script, const std::string& param,
                        bool wait) {
  TScriptResult result;
  QDir dir(QString::fromStdString(directory));
  QString path = dir.filePath(QString::fromStdString(script));
  if (!QFileInfo::exists(path)) {
    result.error = "The script " + path.toStdString() + " does not exist";
    return result;
  }
  QProcess process;
  process.setProgram("/bin/sh");
  process.setArguments({QString::fromStdString(script), QString::fromStdString(param)});
  process.setWorkingDirectory(dir.absolutePath());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VELMORA_PID", QString::number(::getpid()));
  // The program to start again after a backup or restore; a caller may have
  // named another (tests do).
  if (!env.contains("VELMORA_EXE") && QCoreApplication::instance())
    env.insert("VELMORA_EXE", QCoreApplication::applicationFilePath());
  process.setProcessEnvironment(env);
  // A script that reads its input gets end of file at once instead of waiting.
  process.setStandardInputFile(QProcess::nullDevice());
  if (!wait) {
    qint64 pid = 0;
    result.started = process.startDetached(&pid);
    if (!result.started) result.error = "The script " + script + " could not be started";
    return result;
  }
  process.start();
  if (!process.waitForStarted()) {
    result.error = "The script " + script + " could not be started: " + process.errorString().toStdString();
    return result;
  }
  result.started = true;
  // No time limit applies, so a script that waits for this process to end must be run without
  // `wait`.
  process.waitForFinished(-1);
  // A script that crashed or was killed has no exit code of its own and reports -1.
  result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}
