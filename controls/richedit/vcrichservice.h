// What a rich edit asks of the windows around it: its editor window, its
// paragraph, tab and Insert Object dialogs, and the handling of the objects in
// its text. The edit holds one (the library's own unless it is given
// another), so the edit needs nothing of those windows' classes, and they
// use the edit freely.
#pragma once

#include <string>

class TvcCustomRichEdit;
namespace rtf {
struct Object;
}

class IvcRichEditDialogs {
 public:
  // The editor window over the edit; true when its text was taken back.
  virtual bool ExecuteEditorForm(TvcCustomRichEdit& Edit) = 0;
  // The dialogs on the edit; true when confirmed (or something inserted).
  virtual bool ExecuteParagraphDialog(TvcCustomRichEdit* Edit) = 0;
  virtual bool ExecuteTabDialog(TvcCustomRichEdit* Edit) = 0;
  virtual bool ExecuteInsertObjectDialog(TvcCustomRichEdit* Edit) = 0;
  // The name the object menu shows for an object class.
  virtual std::string ObjectTypeName(const std::string& ClassName) = 0;
  // The file a package object holds (false for any other object).
  virtual bool PackageContents(const rtf::Object& Object, std::string& Name, std::string& Data) = 0;
  // The verbs on the selected object: open its file, save it elsewhere.
  virtual void OpenObject(TvcCustomRichEdit* Edit) = 0;
  virtual bool SaveObjectAs(TvcCustomRichEdit* Edit) = 0;

 protected:
  ~IvcRichEditDialogs() = default;
};

// The library's own windows (vcricheditform.h, vcrichdialogs.h, vcrichole.h),
// defined in vcrichstddialogs.cpp.
IvcRichEditDialogs& vcStandardRichEditDialogs();
