// Reaching outside the program: web links and local files through the
// desktop, and the shell scripts of the data directory.
#pragma once

#include <functional>
#include <string>

// Opens an http, https or mailto link with the desktop; any other scheme is
// refused (false), as are links the desktop cannot open.
bool OpenUrl(const std::string& url);
// Whether a link's host can lead anywhere real: not one of the names kept
// for examples and tests (example, test, invalid, localhost and the example
// domains). A link that leads nowhere is not offered.
bool LinkLeadsSomewhere(const std::string& url);
// Replaces the desktop's opener (tests); an empty function restores it.
void SetUrlOpener(std::function<bool(const std::string&)> opener);

// Opens a local file with the desktop's application for its type; false
// when the file is missing or the desktop cannot open it.
bool OpenLocalFile(const std::string& path);
// Replaces the desktop's file opener (tests); an empty function restores it.
void SetFileOpener(std::function<bool(const std::string&)> opener);

struct TScriptResult {
  bool started = false;
  int exit_code = -1;  // when waited for
  std::string error;   // why it did not start
};

// Runs `/bin/sh SCRIPT PARAM` in `directory` (the data directory), with this
// program's process id in VELMORA_PID so the script can wait for it to end,
// and the program in VELMORA_EXE (unless already set) to start it again.
// Without `wait` the script runs on by itself.
TScriptResult RunScript(const std::string& directory, const std::string& script, const std::string& param,
                        bool wait);
