// The planner's data module over a folder of the benchmarks' own, with the
// settings and guest tables open (made when missing), for the benchmarks of
// its pages. Needs the toolkit started.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/dataset/dbsessions.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/core/shells.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/labelpreview.h"
#include "planner/printcentre/printform.h"
#include "gui/forms.h"

namespace benchsupport {

// Milliseconds `work` takes.
inline double Ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}


// The shared data module over `dir`, and the windows whose fonts a new
// settings record takes (owned by the form returned).
inline std::unique_ptr<TForm> MakePlannerDataModule(const std::string& dir) {
  vdb::InitDatasetLayer();
  planner::DataDir = dir;
  planner::DataForm = new planner::TDataForm(nullptr);
  auto owner = std::make_unique<TForm>(nullptr);
  new planner::TInvitationForm(owner.get());
  new planner::TPrintForm(owner.get());
  new planner::TMailForm(owner.get());
  return owner;
}

// The same with the settings and guest tables open.
inline std::unique_ptr<TForm> OpenPlannerTables(const std::string& dir) {
  auto owner = MakePlannerDataModule(dir);
  planner::OpenSettingsTable(false);
  planner::OpenGuestTables(false);
  return owner;
}

}  // namespace benchsupport
