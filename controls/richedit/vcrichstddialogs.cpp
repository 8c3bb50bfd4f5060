// The library's own windows behind every rich edit: the editor window, the
// paragraph and tab dialogs, and the object dialog and verbs.
#include <string>

#include "controls/richedit/vcrichdialogs.h"
#include "controls/richedit/vcricheditform.h"
#include "controls/richedit/vcrichole.h"
#include "controls/richedit/vcrichservice.h"

namespace {

// Forwards what a rich edit asks of its surrounding windows to the forms and functions that do the
// work, passing arguments and results through unchanged. The object holds no state of its own, so
// a single instance can serve several edits.
class TvcStandardRichEditDialogs final : public IvcRichEditDialogs {
 public:
  bool ExecuteEditorForm(TvcCustomRichEdit& Edit) override { return TvcRichEditForm::Execute(Edit); }
  bool ExecuteParagraphDialog(TvcCustomRichEdit* Edit) override { return vcRichEditParagraphDlg(Edit); }
  bool ExecuteTabDialog(TvcCustomRichEdit* Edit) override { return vcRichTabDlg(Edit); }
  bool ExecuteInsertObjectDialog(TvcCustomRichEdit* Edit) override { return vcRichEditInsertObjectDlg(Edit); }
  std::string ObjectTypeName(const std::string& ClassName) override { return vcObjectTypeName(ClassName); }
  bool PackageContents(const rtf::Object& Object, std::string& Name, std::string& Data) override {
    return vcPackageContents(Object, Name, Data);
  }
  void OpenObject(TvcCustomRichEdit* Edit) override { vcRichObjectOpen(Edit); }
  bool SaveObjectAs(TvcCustomRichEdit* Edit) override { return vcRichObjectSaveAs(Edit); }
};

}  // namespace

// The object is built on the first call, so initialisation order between source files does not
// matter, and it lives until the program ends. Callers borrow the reference; the interface's
// protected destructor keeps them from deleting it.
IvcRichEditDialogs& vcStandardRichEditDialogs() {
  static TvcStandardRichEditDialogs dialogs;
  return dialogs;
}
