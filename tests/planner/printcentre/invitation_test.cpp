// The invitation and reception card editor: margins computed from the card,
// sample wordings, and the editor driven in the running planner (a sample
// chosen, text typed and formatted, margins typed and stepped, the wording
// kept as rich text across a restart, each card printed with its own margins).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextEdit>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "gui/backend_richedit.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "controls/richedit/vcricheditform.h"
#include "planner/core/datamod.h"
#include "planner/main/mainform.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/wording.h"
#include "platform/rtf/document.h"
#include "platform/rtf/reader.h"
#include "platform/rtl/formatsettings.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/printcentre/printcentre_drive.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using plannertest::RunPlanner;
using printcentretest::Click;

TEST(InvitationMargins, AutoSetMarginsCentresTheTextOnTheCard) {
  const TFormatSettings saved = FormatSettings();
  FormatSettings() = UsEnglishFormatSettings();
  struct Case {
    double width, height;
    Integer folds, dpi, text;
    const char* top;
    const char* left;
    bool landscape;
  } cases[] = {
      // A folded card centres in its second panel: 4.5 - 0.35 + (2700 - 1500) / 2 / 600.
      {6, 9, 2, 600, 1500, "5.15", "0", false},
      // A flat card wider than high is landscape and has no panel.
      {9, 6, 1, 600, 1500, "1.4", "-1", true},
      {9, 6, 0, 600, 1500, "1.4", "-1", true},
      // Panels higher than the card is wide turn it.
      {4, 10, 2, 300, 300, "6.65", "-1", true},
      // Space cut down to 1/800 inch: (300 * 3 - 301) / 2 / 300 = 0.998333 -> 0.99750.
      {5, 6, 2, 300, 301, "3.648", "0", false},
      // Text taller than the card: the margin goes negative rather than wrapping.
      {4, 4, 1, 600, 3000, "-.85", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + std::to_string(c.folds));
    const TCardMargins m = AutoCardMargins(c.width, c.height, c.folds, c.dpi, c.text);
    EXPECT_EQ(m.top, c.top);
    EXPECT_EQ(m.left, c.left);
    EXPECT_EQ(m.landscape, c.landscape);
  }
  FormatSettings() = saved;
}

TEST(InvitationSamples, SeparatorsAreLinesThatTrimToNothing) {
  const std::vector<std::string> lines = {"A1", "A2", "", "B1", "  \t", "", "D1", "D2", " "};
  EXPECT_EQ(SampleSeparatorCount(lines), 4);
  struct Case {
    int position;
    const char* sample;
  } cases[] = {{0, "A1\r\nA2\r\n"}, {1, "B1\r\n"}, {2, ""}, {3, "D1\r\nD2\r\n"}, {4, ""}, {9, ""}};
  for (const Case& c : cases) EXPECT_EQ(SampleAt(lines, c.position), c.sample) << c.position;
  EXPECT_EQ(SampleAt({"Only one"}, 0), "Only one\r\n");
}

TEST(InvitationSamples, WordingFilesAreStoredAsRichText) {
  const std::string rich = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Dear friends\\par}";
  EXPECT_EQ(WordingFromFile(rich, "Arial", 10), rich);
  EXPECT_EQ(WordingFromFile("", "Arial", 10), "");
  // Plain text (here UTF-8, as an editor on Linux saves it) becomes centred
  // paragraphs in the given font; text that only looks like RTF too.
  for (const std::string plain : {std::string("Caf\xC3\xA9 du Parc\r\nat noon\r\n"), std::string("{\\rtf1 {{{")}) {
    const std::string stored = WordingFromFile(plain, "Arial", 10);
    rtf::Document doc = rtf::ReadRtf(stored);
    ASSERT_FALSE(doc.paragraphs.empty());
    for (const rtf::Paragraph& p : doc.paragraphs) {
      EXPECT_EQ(p.format.alignment, rtf::Alignment::Center);
      for (const rtf::Run& r : p.runs) {
        EXPECT_EQ(r.format.font_name, "Arial");
        EXPECT_EQ(r.format.size, 20);
      }
    }
  }
  EXPECT_EQ(rtf::PlainTextAnsi(rtf::ReadRtf(WordingFromFile("Caf\xC3\xA9 du Parc\r\nat noon\r\n", "Arial", 10))),
            "Caf\xE9 du Parc\r\nat noon");
}

// --- The editor in the running planner -------------------------------------------------------------

// Types into a rich edit: lower-case letters and blanks.
void TypeRich(TvcDBRichEdit* e, const std::string& text) {
  QWidget* w = e->Backend().Edit();
  for (char c : text)
    guitest::TypeKey(w, c == ' ' ? Qt::Key_Space : Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
}

// Replaces a margin edit's text by typing, then leaves it for `next`.
void TypeMargin(TDBEdit* edit, const std::string& text, TWinControl* next) {
  edit->SetFocus();
  edit->SelectAll();
  guitest::TypeScript(edit, text);
  next->SetFocus();
  guitest::Flush();
}

std::string Setting(const char* field) { return DataForm->vcTable22->FieldByName(field)->AsString(); }

// The words pdftotext finds, with their boxes in points.
struct Word {
  std::string text;
  double x_min, y_min, x_max, y_max;
};
std::vector<Word> PdfWords(const std::string& pdf) {
  const std::string html = testsupport::Shell("pdftotext -bbox '" + pdf + "' -");
  std::vector<Word> words;
  std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}

// Checks the printed card: its first line stands `top` inches below the sheet's
// edge and its lines are centred between the left margin and the default
// right margin of one inch on a Letter sheet.
void CheckPrintedMargins(const std::string& what, double top, double left, std::vector<std::string>& failures) {
  const std::string pdf = Printer()->LastOutputPath();
  const std::vector<Word> words = PdfWords(pdf);
  if (words.empty()) {
    failures.push_back(what + ": no text in " + pdf);
    return;
  }
  double y_min = 1e9, x_min = 1e9, x_max = 0;
  for (const Word& w : words) y_min = std::min(y_min, w.y_min);
  // The widest line sets the text's extent.
  for (const Word& w : words) {
    x_min = std::min(x_min, w.x_min);
    x_max = std::max(x_max, w.x_max);
  }
  const double centre = (left * 72 + (612 - 72)) / 2;
  if (std::fabs(y_min - top * 72) > 8) failures.push_back(what + ": top at " + std::to_string(y_min) + " pt");
  if (std::fabs((x_min + x_max) / 2 - centre) > 6)
    failures.push_back(what + ": centred at " + std::to_string((x_min + x_max) / 2) + " pt, not " +
                       std::to_string(centre));
}

// The editor under the mouse and keys: a click inside the selected text puts
// the caret there, and after printing Home and End move the caret at once.
TEST(InvitationEditor, AClickInsideTheSelectionAndHomeAndEndAfterPrinting) {
  testsupport::TempDir dir;
  const std::string print_dir = dir.file("pdf");
  auto r = RunPlanner(
      dir.path(),
      [&](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        printcentretest::OpenPrintCentrePage(PrintForm->Invitations);
        TInvitationForm* f = InvitationForm;
        TvcDBRichEdit* memo = f->InvMemo;
        auto* w = static_cast<QTextEdit*>(memo->Backend().Edit());
        auto click_at = [&](int position) {
          QTextCursor c(w->document());
          c.setPosition(position);
          guitest::Click(w->viewport(), w->cursorRect(c).center());
          guitest::Flush();
        };
        auto key = [&](int qt_key) {
          guitest::TypeKey(w, qt_key);
          guitest::Flush();
        };
        click_at(3);
        key(Qt::Key_End);
        memo->SelectAll();
        const Integer all = memo->SelLength();
        if (all < 20) fail("no wording to select");
        click_at(5);
        if (memo->SelLength() != 0 || memo->SelStart() != 5)
          fail("click inside the selection: selection " + std::to_string(memo->SelStart()) + "+" +
               std::to_string(memo->SelLength()));
        Click(f->PrintBitBtn);
        click_at(5);
        key(Qt::Key_End);
        const std::string first_line = memo->GetText().substr(0, memo->GetText().find('\r'));
        if (memo->SelStart() != static_cast<Integer>(first_line.size()))
          fail("End after printing: caret at " + std::to_string(memo->SelStart()));
        key(Qt::Key_Home);
        if (memo->SelStart() != 0) fail("Home after printing: caret at " + std::to_string(memo->SelStart()));
        TypeRich(memo, "x");
        if (memo->GetText().substr(0, 1) != "x") fail("typed after Home: " + memo->GetText().substr(0, 20));
        Form1->Close();
      },
      [&] { setenv("VELMORA_PRINT_DIR", print_dir.c_str(), 1); },
      [](TScriptedDialogs& d) { d.Answer(mrOk); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(InvitationEditor, WordingAndMarginsOfEachCardAreEditedKeptAndPrinted) {
  testsupport::TempDir dir;
  const std::string print_dir = dir.file("pdf");
  std::string saved_rtf;  // in the first run's process
  auto first = RunPlanner(
      dir.path(),
      [&](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        printcentretest::OpenPrintCentrePage(PrintForm->Invitations);
        TInvitationForm* f = InvitationForm;
        if (!f->Showing()) {
          fail("the editor is not shown on the Invitations page");
          return Form1->Close();
        }
        // The installation's wording, stored as rich text, is what the editor shows.
        if (!rtf::LooksLikeRtf(Setting("InvMemo")) || f->InvMemo->GetText().find("Together with their families") != 0)
          fail("first wording: " + f->InvMemo->GetText());
        if (f->ScrollBar1->Max() != 3) fail("samples: " + std::to_string(f->ScrollBar1->Max()));

        // The second sample of invite.txt, in Arial 10.
        f->ScrollBar1->DoScrollCode(SB_LINEDOWN, 0);
        guitest::Flush();
        if (f->InvMemo->GetText().find("Together with their families\r\nMary Smith\r\nand\r\nDavid Lee") != 0)
          fail("second sample: " + f->InvMemo->GetText());

        // Locked, the samples stay put.
        Click(f->InvLockDBCheckBox);
        if (f->ScrollBar1->Enabled() || f->Label3->Enabled()) fail("lock leaves the samples enabled");
        f->ScrollBar1->DoScrollCode(SB_LINEDOWN, 0);
        f->ScrollBar1Scroll();
        if (f->InvMemo->GetText().find("Together with their families") != 0) fail("a locked sample changed");
        Click(f->InvLockDBCheckBox);

        // Typed and formatted: a word at the end, then "Mary Smith" through
        // the font button (nothing selected first: the hint).
        f->InvMemo->SetFocus();
        f->InvMemo->SetSel(0, 0);
        Click(f->FontBitBtn);
        const std::string text = f->InvMemo->GetText();
        // Positions in the editor count a line break as one character.
        const std::string before_name = text.substr(0, text.find("Mary Smith"));
        Integer name_at = static_cast<Integer>(before_name.size());
        for (std::size_t p = before_name.find("\r\n"); p != std::string::npos; p = before_name.find("\r\n", p + 2))
          --name_at;
        f->InvMemo->SetFocus();
        f->InvMemo->SetSel(name_at, name_at);
        TypeRich(f->InvMemo, "dear ");
        f->InvMemo->SetSel(name_at, name_at + 15);
        Click(f->FontBitBtn);

        // Margins: typed as fractions, stepped by the arrows, for each card.
        TypeMargin(f->DBEdit4, "0-3/4", f->DBEdit5);
        if (f->DBEdit4->Text() != "0.75") fail("typed fraction shows " + f->DBEdit4->Text());
        Click(f->BitBtn2);
        Click(f->BitBtn2);
        const std::string shown = f->InvMemo->StreamOut(sfRtf);
        // Choosing the other card posts the wording as the editor wrote it.
        Click(f->ReceptionRadioButton);
        saved_rtf = Setting("InvMemo");
        if (rtf::RtfToText(saved_rtf) != rtf::RtfToText(shown)) fail("posted wording differs from the editor's");
        if (f->DBEdit4->DataField() != "ReceptEd4" || f->InvMemo->DataField() != "ReceptMemo")
          fail("reception not bound");
        if (f->InvMemo->GetText().find("Reception") != 0) fail("reception wording: " + f->InvMemo->GetText());
        TypeMargin(f->DBEdit4, "3-1/2", f->DBEdit5);
        Click(f->Dwn);
        TypeMargin(f->DBEdit5, "1/2", f->DBEdit4);  // no dash: the message and "0"
        if (Setting("ReceptEd5") != "0" && f->DBEdit5->Text() != "0") fail("dash message did not reset the text");
        Click(f->BitBtn3);
        TypeMargin(f->DBEdit5, "1-1/0", f->DBEdit4);  // kept as typed, after the error's message
        if (f->DBEdit5->Text() != "1-1/0") fail("a zero denominator changed the text: " + f->DBEdit5->Text());
        TypeMargin(f->DBEdit5, "0-1/4", f->DBEdit4);
        DataForm->vcTable22->Post();
        if (Setting("InvEd4") != "0.75" || Setting("InvEd5") != "2.25" || Setting("ReceptEd4") != "3.375" ||
            Setting("ReceptEd5") != "0.25")
          fail("margins " + Setting("InvEd4") + " " + Setting("InvEd5") + " " + Setting("ReceptEd4") + " " +
               Setting("ReceptEd5"));

        // Auto Set Margins refuses a width that is no number.
        f->InviteWidthEdit->SetTextValue("abc");
        Click(f->SetInviteDimensionsBitBtn);
        if (Setting("ReceptEd4") != "3.375") fail("an invalid width changed the margin");
        f->InviteWidthEdit->SetTextValue("6");

        // Each card prints with its own margins.
        Click(f->PrintBitBtn);
        CheckPrintedMargins("reception", 3.375, 0.25, failures);
        Click(f->InviteRadioButton);
        Click(f->PrintBitBtn);
        CheckPrintedMargins("ceremony", 0.75, 2.25, failures);
        if (Printer()->Orientation() != poPortrait) fail("the printer kept the card's orientation");

        // The full editor's page set-up lands in the reception's fields only.
        Click(f->ReceptionRadioButton);
        Click(f->AdvancedBitBtn);
        DataForm->vcTable22->Post();
        if (Setting("ReceptEd4") != "2" || Setting("ReceptLandEnvl") != "True" || Setting("InvEd4") != "0.75")
          fail("advanced set-up: " + Setting("ReceptEd4") + " " + Setting("ReceptLandEnvl") + " " +
               Setting("InvEd4"));
        if (Setting("InvMemo") != saved_rtf) fail("wording rewritten");
        // The parent reads it back after the restart.
        testsupport::WriteFileBytes(dir.file("posted.rtf"), saved_rtf);
        Form1->Close();
      },
      [&] { setenv("VELMORA_PRINT_DIR", print_dir.c_str(), 1); },
      [](TScriptedDialogs& d) {
        d.Answer(mrOk);  // the welcome
        d.Answer(mrOk);  // nothing selected
        d.AcceptFont([](TFont& font) {
          font.SetName("Liberation Serif");
          font.SetSize(16);
          font.SetStyle({fsBold});
        });
        d.Answer(mrOk);  // the dash is missing
        d.Answer(mrOk);  // division by zero
        d.Answer(mrOk);  // "Invalid Width"
        d.OnModal([](TCustomForm& form) {
          // The user's page set-up in the full editor.
          static_cast<TvcRichEditForm&>(form).RichEdit1->PrintMargins()->Top = 2;
          Printer()->SetOrientation(poLandscape);
          form.SetModalResult(mrOk);
        });
      });
  EXPECT_EQ(first.status, 0);
  EXPECT_THAT(first.failures, testing::IsEmpty());
  ASSERT_GE(first.messages.size(), 5u) << testing::PrintToString(first.messages);
  EXPECT_EQ(first.messages[1], std::string("Velmora|") + kSelectTextMessage);
  EXPECT_EQ(first.messages[2], "Velmora|Dash Missing, e.g., 6-1/2 or 0-1/2 when no whole number");
  EXPECT_THAT(first.messages[3], testing::HasSubstr("division by zero"));
  EXPECT_EQ(first.messages[4], "Velmora|Invalid Width");

  // After a restart the record holds the bytes the editor wrote.
  saved_rtf = testsupport::ReadFileBytes(dir.file("posted.rtf"));
  ASSERT_TRUE(rtf::LooksLikeRtf(saved_rtf));
  auto second = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    const std::string stored = Setting("InvMemo");
    if (stored != saved_rtf) failures.push_back("stored wording changed across the restart");
    if (InvitationForm->InvMemo->DataField() != "InvMemo") failures.push_back("the editor starts on the reception");
    rtf::Document doc = rtf::ReadRtf(stored);
    bool bold_name = false, arial = false;
    for (const rtf::Paragraph& p : doc.paragraphs)
      for (const rtf::Run& r : p.runs) {
        if (rtf::ToUtf8(r.text).find("dear Mary Smith") != std::string::npos && r.format.bold &&
            r.format.size == 32)
          bold_name = true;
        if (r.format.font_name == "Arial" && r.format.size == 20) arial = true;
      }
    if (!bold_name) failures.push_back("the formatted name was not kept");
    if (!arial) failures.push_back("the sample's font was not kept");
    if (rtf::PlainTextAnsi(doc).find("dear Mary Smith") == std::string::npos)
      failures.push_back("typed text lost: " + rtf::PlainTextAnsi(doc));
    Form1->Close();
  });
  EXPECT_EQ(second.status, 0);
  EXPECT_THAT(second.failures, testing::IsEmpty());
}

}  // namespace

namespace {

// A sample file that has gone from the data folder: choosing its card says
// which file cannot be read (the card is chosen all the same), rather than
// leaving a samples bar that silently does nothing.
TEST(InvitationSamples, AMissingSampleFileIsSaidWhenItsCardIsChosen) {
  testsupport::TempDir dir;
  auto r = RunPlanner(
      dir.path(),
      [&](std::vector<std::string>& failures) {
        auto fail = [&failures](const std::string& s) { failures.push_back(s); };
        printcentretest::OpenPrintCentrePage(PrintForm->Invitations);
        TInvitationForm* f = InvitationForm;
        if (f->ScrollBar1->Max() != 3) fail("ceremony samples: " + std::to_string(f->ScrollBar1->Max()));
        std::remove(dir.file("recept.txt").c_str());
        Click(f->ReceptionRadioButton);
        if (f->InvMemo->DataField() != "ReceptMemo") fail("the reception card was not chosen");
        if (f->ScrollBar1->Max() != 0) fail("reception samples: " + std::to_string(f->ScrollBar1->Max()));
        Click(f->InviteRadioButton);
        if (f->ScrollBar1->Max() != 3) fail("ceremony samples again: " + std::to_string(f->ScrollBar1->Max()));
        Form1->Close();
      },
      {}, [](TScriptedDialogs& d) { d.Answer(mrOk).Answer(mrOk); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  ASSERT_EQ(r.messages.size(), 2u) << testing::PrintToString(r.messages);
  EXPECT_EQ(r.messages[1], "Velmora|Cannot open file \"" + dir.file("recept.txt") + "\". No such file or directory.");
}

}  // namespace
