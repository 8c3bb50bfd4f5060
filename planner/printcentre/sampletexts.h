// The wording samples and paper notes that come with the program: copied from
// the installation's resources into the data directory when missing there, so
// a user's own edits of them are never replaced.
#pragma once

#include <string>
#include <vector>

namespace planner {

// The files, by the names the program reads them under.
const std::vector<std::string>& SampleTextFiles();

// Copies each missing file into DataDir; a file the installation lacks is
// left out.
void InstallSampleTexts();

}  // namespace planner
