// A fresh directory for one test, removed with everything in it when the object
// goes. ctest runs tests in parallel, so tests never share a fixed path.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for byte-for-byte checks.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A small file system (tmpfs of `size`, "64k") mounted over an existing
// folder for the object's life; Mounted() is false where mounting is not
// allowed (not root, or a container that forbids it).
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const char* size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// What a shell command writes on its standard output ("" when it cannot run).
std::string Shell(const std::string& command);

}  // namespace testsupport
