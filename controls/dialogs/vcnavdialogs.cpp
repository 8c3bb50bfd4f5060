// The library's own dialogs as the navigator's dialog buttons know them. They
// are registered here, apart from the navigator, because the record view
// dialog holds a navigator of its own.
#include <string>

#include "controls/dialogs/vcfilter.h"
#include "controls/dialogs/vclocate.h"
#include "controls/dialogs/vcnavigator.h"
#include "controls/dialogs/vcrecview.h"
#include "controls/grid/vcidlg.h"

namespace {

template <class Dialog, class Bind>
void RegisterDialog(const std::string& ClassName, Bind bind) {
  RegisterNavDialogClass(
      ClassName, TvcNavDialogClass{[](TComponent* Owner) -> TvcCustomDialog* { return new Dialog(Owner); },
                                   [bind](TvcCustomDialog* D, TDataSource* Source, TDataSet* DataSet) {
                                     bind(static_cast<Dialog*>(D), Source, DataSet);
                                   }});
}

}  // namespace

void RegisterStandardNavDialogs() {
  RegisterDialog<TvcLocateDialog>("TvcLocateDialog",
                                  [](TvcLocateDialog* d, TDataSource* source, TDataSet*) { d->SetDataSource(source); });
  RegisterDialog<TvcFilterDialog>("TvcFilterDialog",
                                  [](TvcFilterDialog* d, TDataSource* source, TDataSet*) { d->SetDataSource(source); });
  RegisterDialog<TvcRecordViewDialog>(
      "TvcRecordViewDialog", [](TvcRecordViewDialog* d, TDataSource* source, TDataSet*) { d->SetDataSource(source); });
  // Only a table can be searched: the dialog takes no other.
  RegisterDialog<TvcSearchDialog>(
      "TvcSearchDialog", [](TvcSearchDialog* d, TDataSource*, TDataSet* dataset) { d->SetSearchTable(dataset); });
}
