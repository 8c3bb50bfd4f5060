// Repairing a table through the component: the engine's repair with its
// progress and log lines turned into the component's events.
#include "engine/dataset/dbtable.h"
#include "platform/rtl/scope.h"

namespace vdb {

void TVDBTable::RepairTable() {
  CheckInactive();
  TDBFlagScope connected(*this, 3);
  std::unique_ptr<TDataFile> file = MakeDataFile(true, false);
  InstallPasswordCallback(*file);
  file->SetRepairProgressCallback(this, [this](TObject*, Integer current, Word percent) {
    if (OnRepairProgress) OnRepairProgress(this, current, percent);
  });
  file->SetRepairLogCallback(this, [this](TObject*, const AnsiString& line) {
    if (OnRepairLog) OnRepairLog(this, line);
  });
  TScopeExit remove([&] {
    file->SetRepairProgressCallback(nullptr, nullptr);
    file->SetRepairLogCallback(nullptr, nullptr);
    file->SetPasswordCallback(nullptr, nullptr);
  });
  file->RepairDataFile(false);
}

}  // namespace vdb
