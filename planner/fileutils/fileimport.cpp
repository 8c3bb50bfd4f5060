#include "planner/fileutils/fileutil.h"

namespace planner {

void TFileForm::BuildImportPage() {}
void TFileForm::BuildMergePage() {
  MergeTestBitBtn = MakeCaptioned<TBitBtn>(MergeData, "MergeTestBitBtn", "&Test Run Merge", 8, 8, 120, 27);
  MergeDataBitBtn = MakeCaptioned<TBitBtn>(MergeData, "MergeDataBitBtn", "&Merge Data", 8, 40, 120, 27);
}
void TFileForm::FormShow() {}

}  // namespace planner
