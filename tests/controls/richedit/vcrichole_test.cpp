// Objects in rich text: a picture and a file inserted through the Insert
// Object dialog, saved as RTF, read back byte for byte, and the file opened
// by LibreOffice, whose PDF carries the pictures.
#include "controls/richedit/vcrichole.h"

#include <gtest/gtest.h>

#include <limits>

#include <QColor>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "gui/clipbrd.h"
#include "gui/shell.h"
#include "platform/rtl/streams.h"
#include "tests/controls/richedit/richedit_fixture.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::Shell;

class RichObjects : public richtest::RichEditOnForm {
 protected:
  void SetUp() override {
    RichEditOnForm::SetUp();
    form->Show();
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 30));
    png = dir.file("rings.png");
    img.save(QString::fromStdString(png), "PNG");
    menu = dir.file("menu.txt");
    WriteStringToFile(menu, "Soup\r\nFish\r\nCake\r\n");
  }
  // Inserts through the dialog, as the user fills it in.
  void Insert(const std::string& path, bool link, bool icon) {
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcInsertObjectDialog&>(f);
      d.FileEdit->SetTextValue(path);
      d.LinkCheck->SetChecked(link);
      d.IconCheck->SetChecked(icon);
      d.OKButton->Click();
    });
    edit->PopupItem(rpoPopupInsertObject)->Click();
    EXPECT_TRUE(script.Failures().empty());
  }
  testsupport::TempDir dir;
  std::string png, menu;
};

TEST_F(RichObjects, PictureAndFileGoInAtTheCaretAndSurviveRtf) {
  Clipboard()->SetAsText("the guest list");
  edit->SetText("Menu:  and rings: ");
  edit->SetSel(6, 6);
  Insert(menu, false, false);
  EXPECT_EQ(edit->SelStart(), 6);
  EXPECT_EQ(edit->SelLength(), 1);
  const rtf::Object* object = edit->ObjectAt(6);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->class_name, "Package");
  EXPECT_FALSE(object->linked);
  ASSERT_NE(object->result, nullptr);  // shown by its icon

  edit->SetSel(edit->GetTextLen(), edit->GetTextLen());
  Insert(png, false, false);
  const Integer at = edit->GetTextLen() - 1;
  EXPECT_EQ(edit->SelStart(), at);
  const rtf::Picture* picture = edit->PictureAt(at);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->kind, rtf::Picture::Png);
  EXPECT_EQ(picture->data, ReadFileToString(png));
  EXPECT_EQ(picture->width, 40);
  EXPECT_EQ(Clipboard()->AsText(), "the guest list");  // the clipboard was not used

  // A link keeps the path only.
  edit->SetSel(0, 0);
  Insert(menu, true, true);
  ASSERT_NE(edit->ObjectAt(0), nullptr);
  EXPECT_TRUE(edit->ObjectAt(0)->linked);

  const std::string file = dir.file("wording.rtf");
  edit->Lines()->SaveToFile(file);
  const std::string saved = ReadFileToString(file);
  EXPECT_NE(saved.find(vcPackageObjectRtf(menu, false)), std::string::npos);  // the object's bytes as made

  TvcCustomRichEdit back(nullptr);
  back.Lines()->LoadFromFile(file);
  EXPECT_EQ(back.GetText(), edit->GetText());
  EXPECT_EQ(back.StreamOut(sfRtf), saved);
  ASSERT_NE(back.PictureAt(at + 1), nullptr);  // after the link put in front
  EXPECT_EQ(back.PictureAt(at + 1)->data, ReadFileToString(png));

  // Another word processor shows the pictures: LibreOffice's PDF has them, where it is installed.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) return;
  const std::string profile = "-env:UserInstallation=file://" + dir.path() + "/lo";
  Shell("soffice " + profile + " --headless --convert-to pdf --outdir '" + dir.path() + "' '" + file +
        "' >/dev/null 2>&1");
  const std::string images = Shell("pdfimages -list '" + dir.file("wording.pdf") + "' 2>&1");
  EXPECT_NE(images.find("   40    30 "), std::string::npos) << images;  // the 40 x 30 picture
}

// The object's verbs are those its menu lists; any other number is refused
// and nothing runs.
TEST_F(RichObjects, AVerbTheObjectDoesNotHaveIsInvalid) {
  edit->SetText("Menu: ");
  edit->SetSel(6, 6);
  vcRichEditInsertFile(edit, menu, false, false);
  edit->RichPopupMenu()->OnPopup(edit->RichPopupMenu());
  ASSERT_EQ(edit->Verbs().Count(), 2);
  std::vector<std::string> opened;
  SetFileOpener([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  for (Integer verb : {-1, 2, 7}) {
    SCOPED_TRACE(verb);
    try {
      edit->DoVerb(verb);
      ADD_FAILURE() << "no error";
    } catch (const EvcRichObject& e) {
      EXPECT_EQ(e.Message(), "Invalid Verb");
    }
  }
  EXPECT_TRUE(opened.empty());
  edit->DoVerb(0);
  EXPECT_EQ(opened.size(), 1u);
  SetFileOpener(nullptr);
  for (const std::string& p : opened) std::filesystem::remove_all(std::filesystem::path(p).parent_path());
  // With no object selected there are no verbs.
  edit->SetSel(0, 0);
  edit->RichPopupMenu()->OnPopup(edit->RichPopupMenu());
  EXPECT_EQ(edit->Verbs().Count(), 0);
  EXPECT_THROW(edit->DoVerb(0), EvcRichObject);
}

// Rich content's stream grows in 128 KB steps; a size it cannot reach is
// refused with the stream's own message and leaves it as it was.
TEST(RichMemoryStream, GrowsInStepsAndRefusesWhatCannotBeHad) {
  TvcRichMemoryStream stream;
  const std::string bytes(1000, 'x');
  stream.Write(bytes.data(), static_cast<Int64>(bytes.size()));
  EXPECT_EQ(stream.Capacity(), TvcRichMemoryStream::kGrowStep);
  stream.SetSize(TvcRichMemoryStream::kGrowStep + 1);
  EXPECT_EQ(stream.Capacity(), 2 * TvcRichMemoryStream::kGrowStep);
  const Int64 huge[] = {std::numeric_limits<Int64>::max() - 5, std::numeric_limits<Int64>::max()};
  for (Int64 size : huge) {
    try {
      stream.SetSize(size);
      ADD_FAILURE() << "no error for " << size;
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Out of memory while expanding memory stream");
    }
  }
  stream.Seek(std::numeric_limits<Int64>::max() - 2, soFromBeginning);
  EXPECT_THROW(stream.Write(bytes.data(), 10), EStreamError);
  EXPECT_EQ(stream.Size(), TvcRichMemoryStream::kGrowStep + 1);
}

TEST_F(RichObjects, PackagedFileIsOfferedForSavingFromTheObjectMenu) {
  edit->SetText("Menu: ");
  edit->SetSel(6, 6);
  vcRichEditInsertFile(edit, menu, false, false);
  auto popup = [&] {
    edit->RichPopupMenu()->OnPopup(edit->RichPopupMenu());
    return edit->ObjectMenuItem();
  };
  TMenuItem* item = popup();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption(), "Package &Object");
  ASSERT_EQ(item->Count(), 2);
  EXPECT_TRUE(item->Enabled());
  EXPECT_EQ(item->Items(0)->Caption(), "&Open");
  EXPECT_EQ(item->Items(1)->Caption(), "Save &As...");
  // Open: the desktop gets the packaged file, written out under its own name.
  std::vector<std::string> opened;
  bool desktop_opens = true;
  SetFileOpener([&](const std::string& path) {
    opened.push_back(path);
    return desktop_opens;
  });
  item->Items(0)->Click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].substr(opened[0].find_last_of('/') + 1), "menu.txt");
  EXPECT_NE(opened[0], menu);
  EXPECT_EQ(ReadFileToString(opened[0]), ReadFileToString(menu));
  // A second open does not overwrite the first copy, which may still be open.
  item->Items(0)->Click();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0], opened[1]);
  desktop_opens = false;
  EXPECT_THROW(vcRichObjectOpen(edit), EvcRichObject);
  SetFileOpener(nullptr);
  for (const std::string& p : opened) std::filesystem::remove_all(std::filesystem::path(p).parent_path());

  const std::string copy = dir.file("menu copy.txt");
  TScriptedDialogs script;
  script.PickFile(copy);
  item->Items(1)->Click();
  EXPECT_EQ(ReadFileToString(copy), ReadFileToString(menu));  // the file as it went in

  // Read-only: shown, not usable; without an object selected: not there.
  edit->SetReadOnly(true);
  item = popup();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->Enabled());
  edit->SetSel(0, 0);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_EQ(edit->RichPopupMenu()->Items()->Count(), 19);  // the object's entries went
}

TEST_F(RichObjects, UnreadableFileIsReportedAndNothingInserted) {
  edit->SetText("Menu");
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcInsertObjectDialog&>(f);
    d.FileEdit->SetTextValue(dir.file("missing.png"));
    d.OKButton->Click();
  });
  script.Answer(mrOk);
  edit->InsertObjectDialog();
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].type, mtError);
  EXPECT_EQ(edit->GetText(), "Menu");

  // Objects off: no dialog at all.
  edit->SetOleOptions({reoDisableOLE});
  edit->InsertObjectDialog();
  EXPECT_EQ(edit->GetText(), "Menu");
}

}  // namespace
