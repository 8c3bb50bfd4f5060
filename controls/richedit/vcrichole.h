// Objects in rich text. Objects already in a text are kept byte for byte and
// shown by their picture. Insert Object takes a file: a picture (PNG, JPEG,
// BMP) goes in as a picture; any other file, or any file shown as an icon,
// as a package object (the file inside, or with "Link" its path only) shown
// as an icon with the file's name. The object goes straight in at the
// selection and is selected; the clipboard is not touched.
#pragma once

#include <string>

#include "controls/richedit/vcrichedit.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

// Inserts a file as the dialog does. Raises EvcRichObject for a file that
// cannot be read.
void vcRichEditInsertFile(TvcCustomRichEdit* RichEdit, const std::string& Path, bool Link, bool AsIcon);

// The RTF group of a package object holding (or linking) a file.
std::string vcPackageObjectRtf(const std::string& Path, bool Link);

// The file a package object holds: its name and bytes (false for any other
// object, or a linked one).
bool vcPackageContents(const rtf::Object& Object, std::string& Name, std::string& Data);
// The name the object menu shows for an object class ("Package", "Paint.Picture" ...).
std::string vcObjectTypeName(const std::string& ClassName);
// Saves the packaged file of the selected object where the user picks;
// true when written.
bool vcRichObjectSaveAs(TvcCustomRichEdit* RichEdit);
// Opens the packaged file of the selected object with the desktop's
// application: the file is written under a fresh temporary folder first.
// Raises EvcRichObject when it cannot be written or opened.
void vcRichObjectOpen(TvcCustomRichEdit* RichEdit);

class TvcInsertObjectDialog : public TForm {
  VELMORA_CLASS(TvcInsertObjectDialog, TForm)
 public:
  TvcInsertObjectDialog();
  TEdit* FileEdit = nullptr;
  TButton* BrowseButton = nullptr;
  TCheckBox* LinkCheck = nullptr;
  TCheckBox* IconCheck = nullptr;
  TButton *OKButton = nullptr, *CancelButton = nullptr;
};

// The dialog on a control; true when something was inserted.
bool vcRichEditInsertObjectDlg(TvcCustomRichEdit* RichEdit);
