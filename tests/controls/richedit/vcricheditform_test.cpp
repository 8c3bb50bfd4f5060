// The editor window opened with F2 on a wording field and driven through its
// menus, format bar and keys inside the scripted modal loop; the write-back
// on OK, the exit question, the read-only window; and printing with margins
// to PDF, measured with the poppler tools.
#include "controls/richedit/vcricheditform.h"
#include "controls/richedit/vcpagesetup.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "controls/richedit/vcdbrichedit.h"
#include "gui/backend_richedit.h"
#include "gui/printers.h"
#include "platform/rtf/reader.h"
#include "tests/controls/base/library_tables.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

const char* const kInvitation =
    "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Dear guest\\par}";

using testsupport::Shell;

class Editor : public ctltest::LibraryTables {
 protected:
  // Makes a one-record table whose blob field holds the invitation and leaves the cursor on that
  // record. The running number in the name lets a test ask for several tables.
  TvcVDBTable* Wording(bool read_only = false) {
    TvcVDBTable* t = CreateTable("Wording" + std::to_string(++made_), {{"InvMemo", ftBlob}});
    t->Open();
    t->Append();
    t->FieldByName("InvMemo")->SetAsString(kInvitation);
    t->Post();
    if (read_only) {
      // The record has to be posted first, since a read-only table would not accept it; the flag
      // is then set while the table is closed.
      t->Close();
      t->SetReadOnly(true);
      t->Open();
    }
    t->First();
    return t;
  }
  // Puts a data-bound rich edit on a new form, shows it and gives it the focus, so that F2 reaches
  // it as it would from the user's keyboard.
  TvcDBRichEdit* Bound(TDataSet* ds) {
    MakeForm(ds);
    form->SetBounds(0, 0, 420, 260);
    auto* e = new TvcDBRichEdit(form.get());
    e->SetParent(form.get());
    e->SetBounds(10, 10, 380, 200);
    e->SetDataSource(source);
    e->SetDataField("InvMemo");
    form->Show();
    e->SetFocus();
    guitest::Flush();
    return e;
  }
  int made_ = 0;
  static void F2(TvcCustomRichEdit* e) { guitest::TypeKey(e->Backend().Edit(), Qt::Key_F2); }
  // Works for lower-case letters and spaces only: the key code is counted from 'a', so "c" becomes
  // Key_A + 2. Other characters would send a wrong key along with the right text.
  static void Type(TvcCustomRichEdit* e, const std::string& text) {
    for (char ch : text)
      guitest::TypeKey(e->Backend().Edit(), ch == ' ' ? Qt::Key_Space : Qt::Key_A + (ch - 'a'), Qt::NoModifier,
                       QString(QChar(ch)));
  }
};

TEST_F(Editor, EditsThroughMenusAndFormatBarAndWritesBackOnOk) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Bound(t);
  // The expectations in the handler count for nothing if the window never opens, so the handler
  // leaves a mark that is checked after F2.
  bool ran = false;
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    // A cast to a reference throws if some other form was opened, so the wrong window can't go
    // unnoticed.
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    ran = true;
    EXPECT_EQ(ed.Caption(), "Edit Rich Text");
    TvcCustomRichEdit* text = ed.RichEdit1;
    EXPECT_EQ(text->GetText(), "Dear guest");
    EXPECT_TRUE(ed.Edit1->Visible());
    EXPECT_TRUE(ed.Format1->Visible());
    EXPECT_FALSE(ed.Load1->Visible());  // not in the default options
    // One-way check: Paste must not be offered when the control has nothing to paste. The
    // clipboard's content is not set here, so no more can be asked.
    EXPECT_FALSE(ed.Paste1->Enabled() && !text->CanPaste());
    // Position 10 is the end of "Dear guest", so the typing extends the text and "guest" stays at
    // 5 to 10 for the formatting below.
    text->SetSel(10, 10);
    Type(text, " and family");
    EXPECT_TRUE(ed.Undo1->Enabled());
    text->SetSel(5, 10);
    ed.BoldButton->Click();
    EXPECT_TRUE(ed.BoldButton->Down());
    ed.CenterButton->Click();
    ed.BulletStyle1->Click();
    EXPECT_TRUE(ed.BulletButton->Down());
    // The ruler follows: the bullet's text half an inch in.
    ASSERT_TRUE(ed.Ruler->Visible());
    // The middle of the marker is compared, not its edge. 48 pixels are half an inch at 96 to the
    // inch, the indent that the bullet brings.
    EXPECT_EQ(ed.Ruler->LeftMarker()->Left() + ed.Ruler->LeftMarker()->Half(), ed.Ruler->DrawRect().Left + 48);
    text->SetSel(0, 4);
    ed.FontSizeCombo->SetItemIndex(ed.FontSizeCombo->Items()->IndexOf("14"));
    // Setting the index from code does not raise the change event, so the handler is called by
    // hand, as a choice by the user would call it.
    ed.FontSizeCombo->OnChange(ed.FontSizeCombo);
    EXPECT_EQ(text->SelAttributes()->Size(), 14);
    ed.SaveExit1->Click();
  });
  F2(e);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(script.Failures().empty());
  // OK writes the text into the field but does not post it: the record is left in edit state and
  // the owner of the data set decides.
  EXPECT_EQ(t->State(), dsEdit);
  t->Post();
  rtf::Document doc = rtf::ReadRtf(t->FieldByName("InvMemo")->AsString());
  EXPECT_EQ(rtf::PlainTextAnsi(doc), "Dear guest and family");
  ASSERT_EQ(doc.paragraphs.size(), 1u);
  EXPECT_TRUE(doc.paragraphs[0].format.bullet);
  bool bold_guest = false, big_dear = false;
  for (const rtf::Run& r : doc.paragraphs[0].runs) {
    if (rtf::ToUtf8(r.text) == "guest" && r.format.bold) bold_guest = true;
    // Run sizes are in half points, as in RTF, so 14 points read as 28. The runs are searched by
    // their text and not by index, because their number depends on how the formats split the
    // paragraph.
    if (rtf::ToUtf8(r.text) == "Dear" && r.format.size == 28) big_dear = true;
  }
  EXPECT_TRUE(bold_guest);
  EXPECT_TRUE(big_dear);
  EXPECT_EQ(e->GetText(), "Dear guest and family");
}

// The hint of the menu item with this caption, as hovering it gives it.
void HoverMenuItem(TvcRichEditForm& ed, TMenuItem* item) {
  // Looks among the direct children only, so that a menu bar deeper in the window is not taken by
  // mistake.
  auto* bar = ed.Widget()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(bar, nullptr);
  const QString caption = QString::fromStdString(item->Caption());
  for (QAction* top : bar->actions()) {
    if (!top->menu()) continue;
    // Sent as if the menu were being opened, so that the window can bring its items up to date
    // before they are compared.
    emit top->menu()->aboutToShow();
    for (QAction* a : top->menu()->actions())
      if (a->text().split('\t').front() == caption) {
        // The text before the tab is the caption; what follows it is the shortcut. Hovering the
        // action is what makes the window show the hint.
        a->hover();
        return;
      }
  }
  ADD_FAILURE() << "no menu item " << item->Caption();
}

TEST_F(Editor, StatusBarShowsLongHintsAndLockStates) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Bound(t);
  std::vector<std::string> outside;
  // Collects the hints that reach the application's own handler. While the editor is open it must
  // get none, since the window puts its own handler in its place and later gives this one back.
  Application()->OnHint = [&](TObject*) { outside.push_back(Application()->Hint()); };
  // 1 forces a lock key on, 0 forces it off and -1 returns to the real keyboard, so the result
  // does not depend on the machine's keys.
  SetKeyLockOverride(VK_CAPITAL, 1);
  SetKeyLockOverride(VK_NUMLOCK, 0);
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    TStatusPanels* p = ed.StatusBar->Panels();
    // Shown with Caps Lock on and Num Lock off; a key-up reads them again.
    EXPECT_EQ(p->Items(1)->Text(), "CAP");
    EXPECT_EQ(p->Items(2)->Text(), "");
    SetKeyLockOverride(VK_CAPITAL, 0);
    SetKeyLockOverride(VK_NUMLOCK, 1);
    guitest::TypeKey(ed.RichEdit1->Backend().Edit(), Qt::Key_Right);
    EXPECT_EQ(p->Items(1)->Text(), "");
    EXPECT_EQ(p->Items(2)->Text(), "NUM");
    EXPECT_EQ(p->Items(0)->Bevel(), pbNone);
    EXPECT_EQ(p->Items(3)->Bevel(), pbNone);
    // A tool button: the short part is its tool tip, the long part the status text.
    EXPECT_EQ(GetShortHint(ed.CutButton->Hint()), "Cut");
    // Cut needs a selection, so one is made before the mouse goes to its button.
    ed.RichEdit1->SetSel(0, 4);
    TPanel* bar = ed.Toolbar;
    const TRect r = ed.CutButton->BoundsRect();
    // The move is sent to the toolbar's widget, with the centre of the button in the toolbar's
    // coordinates.
    guitest::Mouse(bar->Widget(), QEvent::MouseMove, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2},
                   Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(p->Items(0)->Text(), "Cuts the selection and puts it on the Clipboard");
    // Menu items: the button's hint, or a text of their own.
    struct Case {
      TMenuItem* item;
      const char* status;
    } cases[] = {{ed.Cut1, "Cuts the selection and puts it on the Clipboard"},
                 {ed.SaveExit1, "Saves changes and exits editor"},
                 {ed.Exit1, "Exit"},
                 {ed.StatusBar1, "Shows or hides the status bar"},
                 {ed.Paragraph1, "Formats current or selected paragraph(s)"}};
    // Each status text comes from hovering the item; Exit has no longer text of its own and shows
    // its caption word.
    for (const Case& c : cases) {
      HoverMenuItem(ed, c.item);
      EXPECT_EQ(p->Items(0)->Text(), c.status) << c.item->Caption();
    }
    ed.Exit1->Click();
  });
  F2(e);
  SetKeyLockOverride(VK_CAPITAL, -1);
  SetKeyLockOverride(VK_NUMLOCK, -1);
  EXPECT_TRUE(script.Failures().empty());
  // The application's own handler is back once the window has gone.
  EXPECT_TRUE(outside.empty());
  ASSERT_TRUE(Application()->OnHint);
  // The list was still empty up to here, so the single "Back" shows both that the handler was
  // restored and that nothing was passed to it late.
  Application()->SetHint("Back");
  EXPECT_EQ(outside, std::vector<std::string>{"Back"});
  // The handler refers to the local list and must be taken off before the test returns. It goes
  // before the hint is cleared, so the clearing does not call it.
  Application()->OnHint = nullptr;
  Application()->SetHint("");
}

TEST_F(Editor, ExitQuestionKeepsOrDropsTheChanges) {
  struct Case {
    const char* what;
    std::vector<int> answers;  // after a first close refused with Cancel
    bool kept;
  } cases[] = {{"Yes keeps", {mrYes}, true}, {"No drops", {mrNo}, false}};
  for (const Case& c : cases) {
    TvcVDBTable* t = Wording();
    TvcDBRichEdit* e = Bound(t);
    TScriptedDialogs script;
    script.OnModal([&](TCustomForm& f) {
      auto& ed = dynamic_cast<TvcRichEditForm&>(f);
      ed.RichEdit1->SetSel(0, 0);
      Type(ed.RichEdit1, "my ");
      // The first question, answered with Cancel. Exit on the next line asks again and gets the
      // row's own answer, which is why two messages are expected.
      EXPECT_FALSE(ed.CloseQuery()) << c.what;  // Cancel: the window stays
      ed.Exit1->Click();
    });
    // Replies are used up in the order they were queued, so Cancel has to come first.
    script.Answer(mrCancel);
    for (int a : c.answers) script.Answer(a);
    F2(e);
    EXPECT_TRUE(script.AllUsed()) << c.what;
    ASSERT_EQ(script.Messages().size(), 2u) << c.what;
    EXPECT_EQ(script.Messages()[0].text, "Changes have been made!  Do you wish to save your changes?");
    // Only the Yes row leaves the record in edit state; after No there is nothing to post.
    if (t->State() == dsEdit) t->Post();
    EXPECT_EQ(rtf::RtfToText(t->FieldByName("InvMemo")->AsString()), c.kept ? "my Dear guest" : "Dear guest")
        << c.what;
    // The form goes before the tables because its control is still bound to one of them. The next
    // row then starts with a fresh form and an untouched record.
    form.reset();
    tables.clear();
  }
}

// Margins and sheet belong to the control and not to the field, so taking them over must not put
// the record into edit state: a user who only changed the page setup has nothing to post.
TEST_F(Editor, UnchangedOkCopiesMarginsOnly) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Bound(t);
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    ed.RichEdit1->PrintMargins()->Left = 2.5;
    ed.RichEdit1->SetPrintPageSize(DMPAPER_A4);
    ed.SaveExit1->Click();
  });
  F2(e);
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(e->PrintMargins()->Left, 2.5);
  EXPECT_EQ(e->PrintPageSize(), DMPAPER_A4);
}

TEST_F(Editor, ReadOnlyWindowOffersPrintingAndExitOnly) {
  TvcVDBTable* t = Wording(true);
  TvcDBRichEdit* e = Bound(t);
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    EXPECT_TRUE(ed.RichEdit1->ReadOnly());
    std::string file;
    // Joins the visible File items, separators included, so an item too many shows up as well as
    // one missing.
    for (int i = 0; i < ed.File1->Count(); ++i)
      if (ed.File1->Items(i)->Visible()) file += StripHotkey(ed.File1->Items(i)->Caption()) + ";";
    EXPECT_EQ(file, "Print;Page Setup;-;Exit;");
    EXPECT_FALSE(ed.Edit1->Visible());
    EXPECT_FALSE(ed.View1->Visible());
    EXPECT_FALSE(ed.Format1->Visible());
    EXPECT_FALSE(ed.NewButton->Visible());
    // Escape leaves the window at once: nothing can have changed, so no question may come, which
    // the empty message list confirms.
    guitest::TypeKey(ed.RichEdit1->Backend().Edit(), Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    EXPECT_EQ(ed.ModalResult(), mrCancel);
  });
  F2(e);
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_TRUE(script.Messages().empty());
}

// The menu bar as the user meets it: Insert offers the object item only,
// though it holds "Date and Time" too; View's options and Help are there
// and never shown.
TEST_F(Editor, TheMenuBarHoldsItsHiddenItemsWithoutShowingThem) {
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Bound(t);
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    auto* bar = ed.Widget()->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    std::map<std::string, std::string> menus;  // the items each menu shows
    std::string shown_menus;
    // Opens each menu in turn and notes what it would show. A menu that is itself hidden is left
    // out of the list of names, though its items are still read.
    for (QAction* top : bar->actions()) {
      if (!top->menu()) continue;
      const std::string name = StripHotkey(top->text().toStdString());
      if (top->isVisible()) shown_menus += name + ";";
      emit top->menu()->aboutToShow();
      for (QAction* a : top->menu()->actions()) {
        const std::string text = a->isSeparator() ? "-" : StripHotkey(a->text().split('\t').front().toStdString());
        if (a->isVisible()) menus[name] += text + ";";
      }
    }
    EXPECT_EQ(shown_menus, "File;Edit;View;Insert;Format;");
    EXPECT_EQ(menus["Insert"], "Object...;");
    EXPECT_EQ(menus["View"], "Toolbar;Format Bar;Status Bar;Ruler;");
    // The held items.
    const std::pair<TMenuItem*, std::pair<TMenuItem*, const char*>> held[] = {
        {ed.DateandTime1, {ed.Insert1, "Date and Time"}},
        {ed.Options1, {ed.View1, "&Options"}},
        {ed.Help1, {ed.MainMenu1->Items(), "Help"}}};
    for (const auto& [item, where] : held) {
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Parent(), where.first);
      EXPECT_EQ(item->Caption(), where.second);
      EXPECT_FALSE(item->Visible());
    }
    // Although hidden, the item keeps the first place in its menu, ahead of the object item.
    EXPECT_EQ(ed.DateandTime1->MenuIndex(), 0);
    // Ends the modal loop directly, without going through a menu or button.
    ed.SetModalResult(mrCancel);
  });
  F2(e);
  EXPECT_TRUE(script.Failures().empty());
}

TEST_F(Editor, PrintsThreePagesWithinTheMarginsToPdf) {
  Printer()->Reset();
  TvcCustomRichEdit edit(nullptr);
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss DejaVu Sans;}}\\f0\\fs24 ";
  // The sheet leaves 792 - 108 - 72 = 612 points of height. At about 14 points a line that is some
  // 43 lines a page, so 110 lines need three pages.
  for (int i = 1; i <= 110; ++i) rtf += "Line " + std::to_string(i) + " of the wording\\par ";
  rtf += "}";
  edit.StreamIn(rtf, sfRtf);
  edit.PrintMargins()->Left = 1.25;
  edit.PrintMargins()->Top = 1.5;
  edit.PrintMargins()->Right = 2.0;
  edit.PrintMargins()->Bottom = 1.0;
  const std::string pdf = dir.path() + "/wording.pdf";
  Printer()->SetOutputFileName(pdf);
  edit.Print("Wording");
  // The printer object is shared, so the file name is cleared to keep later jobs out of this file.
  Printer()->SetOutputFileName("");

  const std::string info = Shell("pdfinfo '" + pdf + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+3\n)"))) << info;
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  size_t l1 = text.find("Line 1 of"), l50 = text.find("Line 50 of"), l110 = text.find("Line 110 of");
  EXPECT_TRUE(l1 < l50 && l50 < l110) << text.substr(0, 200);

  // Every word inside the margins; each page's first line at the top margin.
  const std::string bbox = Shell("pdftotext -bbox '" + pdf + "' -");
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re");
  double min_x = 1e9, max_x = 0, max_y = 0;
  std::vector<double> page_top;
  std::istringstream lines(bbox);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    // Each page element opens a new entry with a value larger than any position, which the words
    // that follow then lower. The entry must exist before the first word of the page is read.
    if (line.find("<page") != std::string::npos) page_top.push_back(1e9);
    if (!std::regex_search(line, m, word)) continue;
    min_x = std::min(min_x, std::stod(m[1]));
    max_x = std::max(max_x, std::stod(m[3]));
    max_y = std::max(max_y, std::stod(m[4]));
    page_top.back() = std::min(page_top.back(), std::stod(m[2]));
  }
  // In points, with y counted down from the top: the left edge is 1.25 * 72 = 90, the right limit
  // 612 - 144 = 468 and the lower limit 792 - 72 = 720. The left edge gets a small tolerance
  // because a glyph need not start exactly on the margin.
  EXPECT_NEAR(min_x, 1.25 * 72, 2.0);
  EXPECT_LE(max_x, 612 - 2.0 * 72);
  EXPECT_LE(max_y, 792 - 1.0 * 72);
  ASSERT_EQ(page_top.size(), 3u);
  for (double top : page_top) EXPECT_NEAR(top, 1.5 * 72, 4.0);

  // A margin inside the unprintable edge prints at the edge.
  edit.PrintMargins()->Left = 0.1;
  // PrintRect counts from the edge of the printable area, 360 twips into the sheet. 0.1 inch is
  // 144 twips, which would give -216, so it is held at 0.
  EXPECT_EQ(edit.PrintRect().Left, 0);
  edit.SetMeasurementUnits(muCentimeters);
  edit.PrintMargins()->Left = 2.54;
  // The margin number is read in the current unit: 2.54 cm are 1440 twips, less the same 360.
  EXPECT_EQ(edit.PrintRect().Left, 1440 - 360);
}

}  // namespace

namespace {

TEST_F(Editor, PageSetupSetsMarginsAndSheetAndPrinterWidthWrapping) {
  Printer()->Reset();
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Bound(t);
  e->SetEditWidth(rewPrinterSize);
  // 12240 - 2880 = 9360 twips, the printed line on a Letter sheet before the dialog changes
  // anything.
  EXPECT_EQ(e->WrapWidth(), 12240 - 2 * 1440);  // Letter less an inch each side
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    // Runs the page setup inside the editor's own modal loop and comes back once it has closed.
    // The handler queued second below therefore runs in the middle of this one, and the next lines
    // see its results.
    ed.PageSetup1->Click();
    EXPECT_EQ(ed.RichEdit1->PrintPageSize(), DMPAPER_A4);
    EXPECT_EQ(ed.RichEdit1->PrintMargins()->Left, 1.5);
    // Lines wrap, and the ruler reaches, where the printed line ends.
    const Integer line = ed.RichEdit1->PrintLineWidth();
    EXPECT_EQ(ed.RichEdit1->WrapWidth(), line);
    // The ruler counts in inches here, so the line width in twips is divided by 1440.
    EXPECT_NEAR(ed.Ruler->LengthInUnits(), line / 1440.0, 1e-9);
    ed.SaveExit1->Click();
  });
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcPageSetupForm&>(f);
    EXPECT_EQ(d.LeftEdit->Text(), "1''");
    // The printer and the orientation are offered as they stand.
    EXPECT_EQ(d.PrinterCombo->Items()->Count(), static_cast<int>(Printer()->Printers().size()));
    EXPECT_EQ(d.PrinterCombo->ItemIndex(), Printer()->PrinterIndex());
    EXPECT_TRUE(d.PortraitButton->Checked());
    d.PrinterCombo->SetItemIndex(d.PrinterCombo->Items()->Count() - 1);
    d.LandscapeButton->SetChecked(true);
    d.PaperCombo->SetItemIndex(2);
    // A4 on its side is 11.69 inches wide, so a left margin of 12 alone is already too much. The
    // dialog stays open and a second OK can succeed.
    d.LeftEdit->SetTextValue("12");  // wider than the sheet: refused
    d.OKButton->Click();
    EXPECT_EQ(d.ModalResult(), mrNone);
    d.LeftEdit->SetTextValue("1.5");
    d.OKButton->Click();
  });
  script.Answer(mrOk);  // the refusal
  F2(e);
  EXPECT_TRUE(script.Failures().empty());
  // Two kinds of result: sheet and margins travel through the editor to the bound control on OK,
  // while printer and orientation are set on the shared printer object.
  EXPECT_EQ(e->PrintPageSize(), DMPAPER_A4);
  EXPECT_EQ(e->PrintMargins()->Left, 1.5);
  EXPECT_EQ(Printer()->PaperSize(), DMPAPER_A4);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  EXPECT_EQ(Printer()->PrinterIndex(), static_cast<Integer>(Printer()->Printers().size()) - 1);
  EXPECT_EQ(e->WrapWidth(), e->PrintLineWidth());
  Printer()->Reset();
}

}  // namespace

namespace {

// Margins are measured on the sheet and orientation chosen in the dialog: a
// pair that leaves the text no room, or a margin that is not a measure, is
// refused with the reason, and the edit at fault takes the focus.
TEST_F(Editor, PageSetupRefusesMarginsThatLeaveTheSheetNoRoomAndSaysWhy) {
  Printer()->Reset();
  TvcDBRichEdit* e = Bound(Wording());
  // The rows come in pairs around the limit. 5 + 4 = 9 inches is refused on Letter upright, 8.5
  // wide, but fits on its side, 11 wide; 4.25 + 4.25 equals the width exactly and is refused too.
  // 6 + 6 fits the 14 inches of Legal but not the 11.69 of A4.
  struct Case {
    int sheet;  // Letter, Legal, A4
    bool landscape;
    const char *left, *right, *top, *bottom;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {0, false, "5", "4", "1", "1",
       "The left and right margins together (9'') leave no room for the text: the Letter sheet in portrait is 8.5'' wide."},
      {0, true, "5", "4", "1", "1", ""},
      {0, false, "4.25", "4.25", "1", "1",
       "The left and right margins together (8.5'') leave no room for the text: the Letter sheet in portrait is 8.5'' "
       "wide."},
      {1, true, "12", "1", "1", "1", ""},
      {1, false, "1", "1", "6", "6", ""},
      {2, false, "1", "1", "6", "6",
       "The top and bottom margins together (12'') leave no room for the text: the A4 sheet in portrait is 11.69'' high."},
      {2, true, "1", "1", "4", "4.5",
       "The top and bottom margins together (8.5'') leave no room for the text: the A4 sheet in landscape is 8.27'' "
       "high."},
      {0, false, "1", "abc", "1", "1",
       "The right margin \"abc\" is not a measure: type a number of inches, 0 or more."},
      {0, false, "1", "1", "-0.5", "1",
       "The top margin \"-0.5\" is not a measure: type a number of inches, 0 or more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " " + c.right + " " + c.top + " " + c.bottom);
    TScriptedDialogs script;
    // Both are taken while the dialog is open and only compared as addresses afterwards, since the
    // edits themselves may be gone by then.
    TEdit* focused_at_fault = nullptr;
    TEdit* at_fault = nullptr;
    script.OnModal([&](TCustomForm& f) {
      auto& d = dynamic_cast<TvcPageSetupForm&>(f);
      d.PaperCombo->SetItemIndex(c.sheet);
      (c.landscape ? d.LandscapeButton : d.PortraitButton)->SetChecked(true);
      d.LeftEdit->SetTextValue(c.left);
      d.RightEdit->SetTextValue(c.right);
      d.TopEdit->SetTextValue(c.top);
      d.BottomEdit->SetTextValue(c.bottom);
      d.OKButton->Click();
      // An accepted row has closed the dialog with OK, so there is nothing left to look at or
      // cancel.
      if (c.refusal.empty()) return;
      EXPECT_EQ(d.ModalResult(), mrNone);
      focused_at_fault = dynamic_cast<TEdit*>(d.ActiveControl());
      // Works out the expected edit from the row: the one bad right margin is tested first, then
      // any refusal that names the top, and the rest belong to the left. For a pair that is too
      // wide or too high, the first of the two gets the focus.
      at_fault = std::string(c.right) == "abc" ? d.RightEdit
                 : c.refusal.find("top") != std::string::npos ? d.TopEdit
                                                               : d.LeftEdit;
      // A refused dialog stays open, so it has to be cancelled for Execute to return, with false.
      d.CancelButton->Click();
    });
    // A reply is queued only where a message is expected.
    if (!c.refusal.empty()) script.Answer(mrOk);
    TvcPageSetupDialog dialog(nullptr);
    dialog.RichEdit = e;
    EXPECT_EQ(dialog.Execute(), c.refusal.empty());
    EXPECT_TRUE(script.Failures().empty());
    if (c.refusal.empty()) {
      EXPECT_TRUE(script.Messages().empty());
      continue;
    }
    ASSERT_EQ(script.Messages().size(), 1u);
    EXPECT_EQ(script.Messages()[0].text, c.refusal);
    EXPECT_EQ(focused_at_fault, at_fault);
  }
  // Margins that came from elsewhere and cover the sheet: printing says so
  // and writes nothing.
  const std::string out = dir.path() + "/covered";
  setenv("VELMORA_PRINT_DIR", out.c_str(), 1);
  // Upright matters here: 5 + 4 = 9 inches would fit a sheet lying on its side. The margins are
  // then set on the control directly, which goes round the dialog's check and leaves the refusal
  // to Print.
  Printer()->SetOrientation(poPortrait);
  e->PrintMargins()->Left = 5;
  e->PrintMargins()->Right = 4;
  TScriptedDialogs script;
  script.Answer(mrOk);
  e->Print("Invitation");
  unsetenv("VELMORA_PRINT_DIR");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "The print margins leave no room for the text on the sheet. Nothing was printed.");
  // The folder may not exist when nothing was printed, so the error of ls is dropped and grep
  // counts 0.
  EXPECT_EQ(Shell("ls '" + out + "' 2>/dev/null | grep -c '\\.pdf$'"), "0\n");
  Printer()->Reset();
}

// Copies are the printer's to make: however many are asked for, one job.
TEST_F(Editor, PrintMenuPrintsOneJobForAnyNumberOfCopies) {
  Printer()->Reset();
  TvcVDBTable* t = Wording();
  TvcDBRichEdit* e = Bound(t);
  e->SetPrintJobName("Invitation");
  const std::string out = dir.path() + "/printed";
  // Sends the printed files to a folder of this test's own, so that counting the PDFs there counts
  // the jobs.
  setenv("VELMORA_PRINT_DIR", out.c_str(), 1);
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    ed.Print1->Click();
    // Printing does not count as a change, so Exit closes the window without a question.
    ed.Exit1->Click();
  });
  script.AcceptPrint([](TPrintDialog& d) { d.Copies = 3; });
  F2(e);
  unsetenv("VELMORA_PRINT_DIR");
  // Makes sure that the print dialog really came up and took the three copies; otherwise a single
  // job would prove nothing.
  EXPECT_TRUE(script.AllUsed());
  EXPECT_EQ(Printer()->LastJob().title, "Invitation");
  EXPECT_EQ(Shell("ls '" + out + "' | grep -c '\\.pdf$'"), "1\n");
  Printer()->Reset();
}

}  // namespace

namespace {

// A text field edited in the window takes the text on OK, not nothing.
TEST_F(Editor, TextFieldTakesTheEditedText) {
  // A plain string field of 40 characters instead of a blob. The form is built by hand here
  // because Bound ties its control to the memo field.
  TvcVDBTable* t = CreateTable("Names", {{"Title", ftString, 40}});
  t->Open();
  t->Append();
  t->FieldByName("Title")->SetAsString("Dear guest");
  t->Post();
  MakeForm(t);
  auto* e = new TvcDBRichEdit(form.get());
  e->SetParent(form.get());
  e->SetBounds(10, 10, 300, 60);
  e->SetDataSource(source);
  e->SetDataField("Title");
  form->Show();
  e->SetFocus();
  guitest::Flush();
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& ed = dynamic_cast<TvcRichEditForm&>(f);
    ed.RichEdit1->SetSel(0, 0);
    Type(ed.RichEdit1, "my ");
    ed.SaveExit1->Click();
  });
  F2(e);
  // Stops the test if the window wrote nothing back, since Post needs a record in edit state.
  ASSERT_EQ(t->State(), dsEdit);
  t->Post();
  // The field must hold the bare text, with no RTF markup around it.
  EXPECT_EQ(t->FieldByName("Title")->AsString(), "my Dear guest");
}

}  // namespace
