// Reaching outside the program: web links, scripts of the data directory,
// help, and the clipboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/clipbrd.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/shell.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Both the return value of OpenUrl and the list of what arrived are checked. The opener writes to
// a local by reference, so it has to be replaced before the test returns.
TEST(GuiShell, OnlyWebAndMailLinksReachTheDesktop) {
  std::vector<std::string> opened;
  SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"http://example.org/venue", true},
      {"https://example.org/map?q=a%20b", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:guest@example.org", true},
      {"file:///etc/passwd", false},
      {"ftp://example.org/x", false},
      {"javascript:alert(1)", false},
      {"/home/user/notes.txt", false},
      {"www.example.org", false},
      {"", false},
  };
  // The recording opener answers true to whatever it gets, so a false here comes from OpenUrl
  // itself, before the desktop is asked.
  for (const auto& c : cases) EXPECT_EQ(OpenUrl(c.url), c.opens) << c.url;
  // The accepted links arrive in table order and unaltered: the upper-case scheme is recognised
  // but not lowered, and %20 is not decoded.
  EXPECT_EQ(opened, (std::vector<std::string>{"http://example.org/venue", "https://example.org/map?q=a%20b",
                                              "HTTPS://EXAMPLE.ORG", "mailto:guest@example.org"}));
  // The desktop's own answer is passed on.
  SetUrlOpener([](const std::string&) { return false; });
  EXPECT_FALSE(OpenUrl("https://example.org"));
  SetUrlOpener({});
}

TEST(GuiShell, OnlyExistingFilesReachTheDesktopByTheirFullPath) {
  TempDir dir;
  const std::string file = dir.file("seating.pdf");
  WriteFileBytes(file, "%PDF-1.4");
  std::vector<std::string> opened;
  SetFileOpener([&](const std::string& path) {
    opened.push_back(path);
    return true;
  });
  // This opener also answers true, so the three refusals that follow are OpenLocalFile's own
  // decision about the path.
  EXPECT_TRUE(OpenLocalFile(file));
  EXPECT_FALSE(OpenLocalFile(dir.file("missing.pdf")));
  EXPECT_FALSE(OpenLocalFile(dir.path()));  // a folder is not a file
  EXPECT_FALSE(OpenLocalFile(""));
  // A relative name reaches the desktop as a full path.
  char cwd[4096];
  // The working directory belongs to the whole process, so it is saved here and put back after the
  // relative call. Otherwise later tests would run inside a temporary directory.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_TRUE(OpenLocalFile("seating.pdf"));
  ASSERT_EQ(chdir(cwd), 0);
  // Two entries for five calls: the absolute and the relative name give the same full path, and
  // the refused ones leave no trace.
  EXPECT_EQ(opened, (std::vector<std::string>{file, file}));
  SetFileOpener([](const std::string&) { return false; });
  EXPECT_FALSE(OpenLocalFile(file));
  SetFileOpener({});
}

TEST(GuiShell, ScriptsRunInTheDataDirectoryWithTheirParameterAndOurProcessId) {
  TempDir dir;
  // The script writes to relative names, so its files turn up in dir when it runs there. printf
  // '%s' adds no newline, which lets the contents be compared exactly.
  WriteFileBytes(dir.file("backup.sh"),
                 "pwd > where.txt\n"
                 "printf '%s' \"$1\" > param.txt\n"
                 "printf '%s' \"$VELMORA_PID\" > pid.txt\n"
                 "exit 3\n");
  // The parameter holds a space to show that it arrives whole as $1; split into words, param.txt
  // would hold just "a". The last argument makes the call wait, so the files and the exit code are
  // ready on return.
  TScriptResult r = RunScript(dir.path(), "backup.sh", "a b", true);
  EXPECT_TRUE(r.started);
  // A non-zero exit still counts as started: a script that fails is told apart from one that could
  // not be run.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(ReadFileBytes(dir.file("param.txt")), "a b");
  EXPECT_EQ(ReadFileBytes(dir.file("pid.txt")), std::to_string(getpid()));
  char real[4096];
  // pwd may print the resolved path when the temporary directory is reached through a symbolic
  // link, so the expected path is resolved too. The "\n" added below is the one pwd prints.
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(ReadFileBytes(dir.file("where.txt")), std::string(real) + "\n");

  TScriptResult missing = RunScript(dir.path(), "restore.sh", "", true);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error.find("restore.sh"), std::string::npos);
  EXPECT_NE(missing.error.find("does not exist"), std::string::npos);
}

TEST(GuiShell, ADetachedScriptRunsOnByItself) {
  TempDir dir;
  // The text goes to another name first and is then renamed, so later.txt appears complete and the
  // polling loop cannot catch it half written.
  WriteFileBytes(dir.file("later.sh"), "printf done > later.txt.part && mv later.txt.part later.txt\n");
  TScriptResult r = RunScript(dir.path(), "later.sh", "", false);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, -1);  // not waited for
  // Polls every 10 ms for at most 500 rounds, about 5 seconds, and stops as soon as the file
  // exists.
  for (int i = 0; i < 500 && access(dir.file("later.txt").c_str(), F_OK) != 0; ++i) usleep(10000);
  EXPECT_EQ(ReadFileBytes(dir.file("later.txt")), "done");
}

TEST(GuiHelp, WithoutAHelpFileTheUserIsToldSo) {
  TScriptedDialogs script;
  // One answer for each of the two calls that show a message. HELP_QUIT must use none, which the
  // message count and AllUsed confirm.
  script.Answer(mrOk).Answer(mrOk);
  // The help file is a setting of the shared application object, so it is saved and restored for
  // the tests that follow.
  std::string saved = Application()->HelpFile();
  Application()->SetHelpFile("");
  EXPECT_FALSE(Application()->HelpContext(10));
  Application()->SetHelpFile("/nonexistent/Velmora.html");
  EXPECT_FALSE(Application()->HelpCommand(HELP_CONTENTS));
  EXPECT_TRUE(Application()->HelpCommand(HELP_QUIT));  // quitting help asks nothing
  Application()->SetHelpFile(saved);
  ASSERT_EQ(script.Messages().size(), 2u);
  for (const auto& m : script.Messages()) EXPECT_EQ(m.text, "No help file is installed.");
  EXPECT_TRUE(script.AllUsed());
}

TEST(GuiClipboard, TextBitmapsAndNamedFormatsRoundTrip) {
  TClipboard* clip = Clipboard();
  clip->SetAsText("Caf\xE9 table 7");  // Windows-1252 text survives the trip through Qt
  EXPECT_TRUE(clip->HasFormat(CF_TEXT));
  EXPECT_FALSE(clip->HasFormat(CF_BITMAP));
  EXPECT_EQ(clip->AsText(), "Caf\xE9 table 7");

  TBitmap bitmap(3, 2);
  bitmap.Canvas()->Brush()->SetColor(clRed);
  bitmap.Canvas()->FillRect(Rect(0, 0, 3, 2));
  clip->Assign(bitmap);
  EXPECT_TRUE(clip->HasFormat(CF_BITMAP));
  TBitmap back;
  clip->AssignTo(back);
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.Height(), 2);
  // The last pixel of the 3 by 2 bitmap: a red value here shows that the fill reached the far
  // corner and that the copy kept it.
  EXPECT_EQ(guitest::PixelAt(back.Image(), 2, 1), clRed);

  Word rtf = RegisterClipboardFormat("Rich Text Format");
  EXPECT_EQ(RegisterClipboardFormat("Rich Text Format"), rtf);
  EXPECT_NE(RegisterClipboardFormat("Velmora Seats"), rtf);
  clip->SetFormatData(rtf, "{\\rtf1 x}");
  EXPECT_TRUE(clip->HasFormat(rtf));
  EXPECT_EQ(clip->FormatData(rtf), "{\\rtf1 x}");

  clip->Clear();
  EXPECT_FALSE(clip->HasFormat(CF_TEXT));
  EXPECT_FALSE(clip->HasFormat(CF_BITMAP));
  // back still holds the earlier picture, so the exception is about the emptied clipboard and not
  // about the target.
  EXPECT_THROW(clip->AssignTo(back), EInvalidGraphic);
}

}  // namespace
