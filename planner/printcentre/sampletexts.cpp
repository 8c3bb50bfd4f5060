/*
 * Gives each sample file the program reads a copy in the data directory: the installer walks the
 * fixed list of names and fills only the gaps, so running it again leaves existing copies alone.
 */
#include "planner/printcentre/sampletexts.h"

#include "gui/images.h"
#include "planner/core/globals.h"
#include "platform/os/files.h"

namespace planner {

const std::vector<std::string>& SampleTextFiles() {
  static const std::vector<std::string> files = {"sample.rtf", "sample2.rtf", "invite.txt",
                                                 "recept.txt", "respond.txt", "paper.txt"};
  return files;
}

void InstallSampleTexts() {
  const std::string source_dir = ResourceDir() + "/texts/";
  for (const std::string& name : SampleTextFiles()) {
    if (os::FileExists(os::ResolvePath(DataFile(name)))) continue;
    const std::string source = source_dir + name;
    if (os::FileExists(source)) os::CopyFile(source, DataFile(name), true);
  }
}

}  // namespace planner
