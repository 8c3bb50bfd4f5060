// The library's rich edit on offscreen forms: content kept through window
// re-creation, content transfer and stream loading, measures, find and
// replace through the scripted find dialogs, the pop-up menu as a right
// click shows it, and links opened through the desktop service.
#include "controls/richedit/vcrichedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "gui/backend_richedit.h"
#include "gui/clipbrd.h"
#include "gui/shell.h"
#include "platform/rtf/reader.h"
#include "tests/controls/richedit/richedit_fixture.h"
#include "tests/gui/gui_support.h"

namespace {

// Two paragraphs that differ in every property the tests read back: "Dear guest" with "guest" bold
// at positions 5 to 9, then "We invite you", centred and indented by 720 twips. The paragraph
// break takes position 10, so the second paragraph starts at 11.
const char* const kWording =
    "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Dear {\\b guest}\\par"
    "\\pard\\qc\\li720 We invite you\\par}";

class RichEdit : public richtest::RichEditOnForm {
 protected:
  // Asks the backend on each call instead of keeping the pointer, because some tests make the
  // control re-create its window.
  QTextEdit* Qt() { return edit->Backend().Edit(); }
  // The centre of the character at a position, in the edit's viewport.
  QPoint PointOf(Integer pos) {
    // cursorRect gives the thin caret rectangle in front of the character, so three pixels are
    // added to land on the glyph itself. The drop test takes the same three pixels off again to
    // get back to the boundary, so the two must change together.
    QTextCursor c(edit->Backend().Doc());
    c.setPosition(pos);
    QRect r = Qt()->cursorRect(c);
    return QPoint(r.left() + 3, r.center().y());
  }
};

TEST_F(RichEdit, FormattedContentSurvivesWindowRecreation) {
  form->Show();
  edit->StreamIn(kWording, sfRtf);
  const std::string before = edit->StreamOut(sfRtf);
  // Without a window in place the option change below would have nothing to re-create, and the
  // comparison after it would prove nothing.
  ASSERT_TRUE(edit->HandleAllocated());
  edit->SetOleOptions({reoAdjustPopupMenu, reoDisableOLE});  // a new window
  guitest::Flush();
  EXPECT_EQ(edit->StreamOut(sfRtf), before);
  // The comparison above only shows that both streams agree. These two reads check the formats
  // themselves: position 5 is the "g" of the bold word, and 12 lies inside the centred second
  // paragraph.
  edit->SetSel(5, 6);
  EXPECT_TRUE(edit->SelAttributes()->Style().Contains(fsBold));
  edit->SetSel(12, 12);
  EXPECT_EQ(edit->Paragraph()->Alignment(), taCenter);
}

TEST_F(RichEdit, ContentMovesBetweenControlsAsRichText) {
  edit->StreamIn(kWording, sfRtf);
  auto* other = new TvcCustomRichEdit(form.get());
  other->SetParent(form.get());
  edit->CopyRichEditTo(other);
  // Both sides are parsed before they are compared, so the controls may write their RTF
  // differently as long as the document it describes is the same.
  EXPECT_EQ(rtf::ReadRtf(other->StreamOut(sfRtf)), rtf::ReadRtf(edit->StreamOut(sfRtf)));

  // Appending goes after the end, whatever was selected, and keeps formats.
  other->SetText("Note:");
  // A selection at the front is the trap here: an append that went through the selection would
  // overwrite "No" instead of adding at the end.
  other->SetSel(0, 2);
  other->AppendRichEditFrom(edit);
  EXPECT_EQ(other->GetText(), "Note:Dear guest\r\nWe invite you");
  // "Note:" shifts the appended text by five, so the "g" of "guest" moves from 5 to 10.
  other->SetSel(10, 11);
  EXPECT_TRUE(other->SelAttributes()->Style().Contains(fsBold));
}

// Each row loads bytes into the same control and compares the whole text, so a row also shows that
// the content of the row before is replaced. Text that does not start as complete RTF is taken
// literally, and every kind of line break comes back as CR LF.
TEST_F(RichEdit, StreamsLoadAsRichTextOrAsText) {
  std::string long_line(5000, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    bool plain_mode;
    bool first_only;
    std::string text;
  } cases[] = {
      {"rich text", kWording, false, false, "Dear guest\r\nWe invite you"},
      {"first paragraph only", kWording, false, true, "Dear guest"},
      {"bare CR and LF", "one\rtwo\nthree\r\nfour", false, false, "one\r\ntwo\r\nthree\r\nfour"},
      // A CR at the end of the first 2048 bytes keeps its line break.
      {"CR at a read boundary", std::string(2047, 'a') + "\rb", false, false, std::string(2047, 'a') + "\r\nb"},
      {"damaged rich text reads as text", "{\\rtf1 {unclosed", false, false, "{\\rtf1 {unclosed"},
      {"rich text in plain mode", "{\\rtf1 hi}", true, false, "{\\rtf1 hi}"},
      {"text first line", "first\nsecond", true, true, "first"},
      {"a long line", long_line + "\r\nend", false, false, long_line + "\r\nend"},
  };
  for (const Case& c : cases) {
    edit->SetPlainText(c.plain_mode);
    TMemoryStream s;
    s.WriteString(c.bytes);
    // Writing leaves the stream at its end; without the rewind the load would start behind the
    // data.
    s.SetPosition(0);
    edit->LoadPacketsFromStream(s, c.first_only, false);
    EXPECT_EQ(edit->GetText(), c.text) << c.what;
  }
  // Lines are whole paragraphs, however long.
  EXPECT_EQ(edit->Lines()->Count(), 2);
  // The last row left 5000 characters and "end" in the control, so a count of two shows that the
  // long line was not split by wrapping.
  EXPECT_EQ(edit->Lines()->Get(0), long_line);

  // Into the selection: the rest stays.
  edit->SetPlainText(false);
  edit->SetText("Dear NAME, welcome");
  // Selects "NAME", positions 5 to 9. The last argument of the load is now true, which directs the
  // content to the selection instead of the whole document.
  edit->SetSel(5, 9);
  TMemoryStream s;
  s.WriteString("{\\rtf1\\ansi {\\i Ann}}");
  s.SetPosition(0);
  edit->LoadPacketsFromStream(s, false, true);
  EXPECT_EQ(edit->GetText(), "Dear Ann, welcome");
}

// The unit setting alone decides how a number is read; the suffix does not. "1.5''" under
// centimetres gives 850 twips, the same as "1.5 cm", where inches would give 1.5 * 1440 = 2160.
TEST_F(RichEdit, MeasuresInInchesAndCentimetres) {
  struct Case {
    TvcMeasurementUnits units;
    const char* text;
    Integer twips;
  } reads[] = {
      {muInches, "1.5''", 2160}, {muInches, "1.5", 2160},     {muInches, " 0.25 ", 360},
      {muCentimeters, "1.5 cm", 850}, {muCentimeters, "1.5''", 850}, {muCentimeters, "2.54", 1440},
  };
  for (const Case& c : reads) {
    edit->SetMeasurementUnits(c.units);
    EXPECT_EQ(edit->UnitStrToTwips(c.text), c.twips) << c.text;
  }
  edit->SetMeasurementUnits(muInches);
  // Text that holds no number raises an error instead of counting as zero, so callers that pass on
  // typed text have to be ready for it.
  EXPECT_THROW(edit->UnitStrToTwips("wide"), EConvertError);
  // 1000 / 1440 is 0.6944..., and the result is cut to two decimals.
  EXPECT_EQ(edit->TwipsToUnits(1000), 0.69);
  EXPECT_EQ(edit->FormatUnitStr(1.5), "1.5''");
  EXPECT_EQ(edit->RoundedFormatUnitStr(0.6, 0), "0.625''");
  // Rounding mirrors around zero: -0.6 goes to -0.625, away from zero, just as 0.6 goes to 0.625.
  EXPECT_EQ(edit->RoundedFormatUnitStr(-0.6, 0), "-0.625''");
  edit->SetMeasurementUnits(muCentimeters);
  // A centimetre is 567 twips both ways: 2.54 per inch.
  EXPECT_EQ(edit->UnitsToTwips(1.0), 567);
  EXPECT_EQ(edit->TwipsToUnits(567), 1.0);
  EXPECT_EQ(edit->FormatUnitStr(2), "2 cm");
  // In centimetres the step is 1/20 and the direction is up: 1.02 lies nearer to 1.00 but becomes
  // 1.05.
  EXPECT_EQ(edit->RoundedFormatUnitStr(1.02, 0), "1.05 cm");
}

TEST_F(RichEdit, FindGoesOnFromTheCaretThenWrapsToTheStart) {
  form->Show();
  edit->SetText("one cake, two cakes, three cakes");  // "cake" at 4, 14, 27
  edit->SetSel(10, 10);
  std::vector<Integer> hits;
  TScriptedDialogs script;
  script.OnFind([&](TFindDialog& d) {
    d.FindText = "cake";
    // Four presses for three hits: from the caret at 10 the search finds 14 and 27, wraps to 4,
    // and the fourth press finds nothing new before the starting point. It brings the message and
    // leaves the selection at 4, hence the second 4 in the expected list.
    for (int i = 0; i < 4; ++i) {
      d.PressFindNext();
      // -1 marks a press that left no four-character selection, so a missed hit can't pass for a
      // position.
      hits.push_back(edit->SelLength() == 4 ? edit->SelStart() : -1);
    }
  });
  // The reply has to be queued before the dialog opens, because the message appears while the find
  // handler is still running.
  script.Answer(mrOk);
  edit->ExecuteFindDialog();
  EXPECT_EQ(hits, (std::vector<Integer>{14, 27, 4, 4}));
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "No more matches found");
  EXPECT_EQ(script.Messages()[0].type, mtInformation);
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_FALSE(edit->HideSelection());  // while the dialog is open
  edit->FindDialog()->CloseDialog();
  EXPECT_TRUE(edit->HideSelection());

  // The dialog starts with the selection, or with the last search when the
  // selection is empty or spans a line break.
  TScriptedDialogs again;
  std::vector<std::string> offered;
  // One handler for each of the three openings below.
  for (int i = 0; i < 3; ++i) again.OnFind([&](TFindDialog& d) {
    offered.push_back(d.FindText);
    d.CloseDialog();
  });
  edit->SetSel(0, 3);
  edit->ExecuteFindDialog();
  edit->SetSel(2, 2);
  edit->ExecuteFindDialog();
  edit->SetText("two\r\nlines");
  edit->SelectAll();
  edit->ExecuteFindDialog();
  // Being offered is not the same as being searched for: "one" was put in the box but never looked
  // up, so the next two openings still offer "cake".
  EXPECT_EQ(offered, (std::vector<std::string>{"one", "cake", "cake"}));
}

// A match that begins exactly at the caret counts as ahead of it. If the search started one
// character later, it would have to wrap to find this one.
TEST_F(RichEdit, FindAtTheVeryStartFromACaretThere) {
  edit->SetText("Dear guest");
  edit->SetSel(0, 0);
  TScriptedDialogs script;
  script.OnFind([&](TFindDialog& d) {
    d.FindText = "Dear";
    d.PressFindNext();
  });
  edit->ExecuteFindDialog();
  EXPECT_EQ(edit->SelStart(), 0);
  EXPECT_EQ(edit->SelLength(), 4);
  EXPECT_TRUE(script.Messages().empty());
}

// The rows with the caret at 2 show that the hits before the caret are replaced too. "a" by "aa"
// shows that inserted text is not searched again; otherwise the replacing would never come to an
// end.
TEST_F(RichEdit, ReplaceAllReplacesEveryHitOnce) {
  struct Case {
    const char* text;
    Integer caret;
    const char* find;
    const char* by;
    TFindOptions options;
    const char* result;
  } cases[] = {
      {"aaaa", 0, "a", "b", {}, "bbbb"},
      {"aaaa", 2, "a", "b", {}, "bbbb"},
      {"a x a", 2, "a", "aa", {}, "aa x aa"},
      {"Cake cake CAKE", 0, "cake", "pie", {frMatchCase}, "Cake pie CAKE"},
      {"cake cakes", 0, "cake", "pie", {frWholeWord}, "pie cakes"},
  };
  for (const Case& c : cases) {
    edit->SetText(c.text);
    edit->SetSel(c.caret, c.caret);
    TScriptedDialogs script;
    script.OnFind([&](TFindDialog& d) {
      d.FindText = c.find;
      d.ReplaceText = c.by;
      // The row's options are added to those the dialog already has, so its defaults stay in
      // force.
      d.Options = d.Options + c.options;
      d.PressReplaceAll();
      d.CloseDialog();
    });
    script.Answer(mrOk);
    edit->ExecuteReplaceDialog();
    EXPECT_EQ(edit->GetText(), c.result) << c.text << " " << c.find;
    EXPECT_EQ(script.Messages().size(), 1u) << c.text;  // the end of the hits, once
    // The control keeps one replace dialog between openings, so match case or whole word from one
    // row would carry over into the next if they were not cleared.
    edit->ReplaceDialog()->Options = {frHideUpDown};
  }

  // Replace: the first press finds, the next replaces and finds the next.
  edit->SetText("cake and cake");
  edit->SetSel(0, 0);
  TScriptedDialogs script;
  script.OnFind([&](TFindDialog& d) {
    d.FindText = "cake";
    d.ReplaceText = "pie";
    // Nothing is selected yet, so this press only selects the first "cake". The second press
    // replaces it and moves on: "pie" is one shorter, which puts the next hit at 8 instead of 9.
    d.PressReplace();
    EXPECT_EQ(edit->GetText(), "cake and cake");
    d.PressReplace();
    EXPECT_EQ(edit->GetText(), "pie and cake");
    EXPECT_EQ(edit->SelStart(), 8);
    d.CloseDialog();
  });
  edit->ExecuteReplaceDialog();
}

TEST_F(RichEdit, PopupMenuItemsFollowOptionsStateAndReadOnly) {
  form->Show();
  // Paste is enabled only if there is something to paste, so the clipboard is filled before the
  // menu is looked at.
  Clipboard()->SetAsText("pasted");
  edit->SetText("Dear guest");
  edit->SetSel(5, 10);
  // Clicks on the second character, outside the selected "guest", since a plain text editor would
  // drop the selection there. The menu is closed again, but its items keep the state they got on
  // opening, which is what the next helper reads.
  auto right_click = [&] {
    QPoint p = PointOf(1);
    guitest::Mouse(Qt()->viewport(), QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
    guitest::Mouse(Qt()->viewport(), QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
    guitest::Flush();
    edit->RichPopupMenu()->CloseMenu();
  };
  // Writes the visible items as one line: "|" for a separator, then "(off)" for a disabled item
  // and "(on)" for a checked one. Captions may hold spaces, so "Bullet Style" is a single item and
  // its mark follows "Style".
  auto shown = [&] {
    std::string s;
    for (int i = 0; i < edit->RichPopupMenu()->Items()->Count(); ++i) {
      TMenuItem* it = edit->RichPopupMenu()->Items()->Items(i);
      if (!it->Visible()) continue;
      s += (s.empty() ? "" : " ") + (it->IsLine() ? std::string("|") : StripHotkey(it->Caption()));
      if (!it->Enabled()) s += "(off)";
      if (it->Checked()) s += "(on)";
    }
    return s;
  };
  ASSERT_EQ(edit->PopupMenu(), edit->RichPopupMenu());

  right_click();
  EXPECT_EQ(shown(), "Edit | Cut Copy Paste | Font Bullet Style Paragraph Tabs | Find Replace | Insert Object...");
  EXPECT_EQ(edit->SelStart(), 5);  // the right click kept the selection
  EXPECT_EQ(edit->SelLength(), 5);

  edit->SetPopupOptions(edit->PopupOptions() + TvcRichEditPopupOptions{rpoPopupBold, rpoPopupItalic});
  edit->SelAttributes()->SetStyle({fsBold});
  right_click();
  EXPECT_EQ(shown(),
            "Edit | Cut Copy Paste | Bold(on) Italic | Font Bullet Style Paragraph Tabs | Find Replace | "
            "Insert Object...");
  edit->PopupItem(rpoPopupBold)->Click();  // toggles off
  EXPECT_FALSE(edit->SelAttributes()->Style().Contains(fsBold));
  edit->PopupItem(rpoPopupBullet)->Click();
  EXPECT_EQ(edit->Paragraph()->Numbering(), nsBullet);
  // The bullet brings its own indent, half an inch or 720 twips.
  EXPECT_EQ(edit->Paragraph()->LeftIndent(), 720);

  // Objects off: no Insert Object, and no separator before it.
  edit->SetOleOptions({reoDisableOLE});
  // With an empty selection Cut and Copy must turn off, while the bullet set above still shows as
  // checked.
  edit->SetSel(0, 0);
  right_click();
  EXPECT_EQ(shown(),
            "Edit | Cut(off) Copy(off) Paste | Bold Italic | Font Bullet Style(on) Paragraph Tabs | Find Replace");

  // Read-only: viewing, copying and finding only.
  edit->SetReadOnly(true);
  edit->SetSel(0, 4);
  right_click();
  EXPECT_EQ(shown(), "View | Cut(off) Copy Paste(off) | Find");

  // Only Find: no separators at all.
  edit->SetReadOnly(false);
  edit->SetPopupOptions({rpoPopupFind});
  right_click();
  EXPECT_EQ(shown(), "Find");
}

TEST_F(RichEdit, ClickedLinksOpenThroughTheDesktopWebAndMailOnly) {
  form->Show();
  std::vector<std::string> opened;
  // Takes the place of the desktop service, so no browser or mail program starts. Returning true
  // reports the address as opened.
  SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  edit->SetAutoURLDetect(true);
  EXPECT_TRUE(edit->EventMask() & ENM_LINK);
  const std::string text = "Map: https://example.org/venue or mailto:ann@example.org or file:///etc/passwd";
  edit->SetText(text);
  guitest::Flush();
  std::vector<std::string> asked;
  bool use_default = true;
  // The event comes for each clicked link, whatever its scheme, and its last parameter decides
  // whether the default opening follows.
  edit->OnURLOpen = [&](TvcCustomRichEdit*, const std::string& url, bool& UseDefault) {
    asked.push_back(url);
    UseDefault = use_default;
  };
  auto click = [&](const char* word) {
    // Aims two characters into the word, so that the click falls inside the link and not on its
    // edge.
    guitest::Click(Qt()->viewport(), PointOf(static_cast<Integer>(text.find(word)) + 2));
    guitest::Flush();
  };
  click("https");
  click("mailto");
  click("file");
  use_default = false;
  click("https");
  // All four clicks reach the event, but only two get as far as the opener: the file link is held
  // back although the default was left on, and the last web click because the handler turned it
  // off.
  EXPECT_EQ(asked, (std::vector<std::string>{"https://example.org/venue", "mailto:ann@example.org",
                                             "file:///etc/passwd", "https://example.org/venue"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/venue", "mailto:ann@example.org"}));

  // Off: plain text again.
  edit->SetAutoURLDetect(false);
  EXPECT_FALSE(edit->EventMask() & ENM_LINK);
  // With the default on again, a link that was still live would raise the count of opened
  // addresses.
  use_default = true;
  click("https");
  EXPECT_EQ(opened.size(), 2u);
  // The opener refers to a local list, so it has to go before the test returns.
  SetUrlOpener({});
}

}  // namespace

namespace {

TEST_F(RichEdit, DropsLinkWithCtrlShiftCopyWithCtrlAndMoveOtherwise) {
  const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  struct Case {
    const char* what;
    Qt::KeyboardModifiers keys;
    Qt::DropActions allowed;
    Qt::DropAction taken;  // IgnoreAction: any the source allows but link
  } cases[] = {
      {"no key moves", Qt::NoModifier, all, Qt::MoveAction},
      {"Ctrl copies", Qt::ControlModifier, all, Qt::CopyAction},
      {"Ctrl+Shift links", Qt::ControlModifier | Qt::ShiftModifier, all, Qt::LinkAction},
      {"Shift alone moves", Qt::ShiftModifier, all, Qt::MoveAction},
      {"a copy-only source is copied", Qt::NoModifier, Qt::CopyAction, Qt::CopyAction},
      {"no link allowed: the source's choice", Qt::ControlModifier | Qt::ShiftModifier,
       Qt::CopyAction | Qt::MoveAction, Qt::IgnoreAction},
  };
  form->Show();
  for (const Case& c : cases) {
    edit->SetText("Dear guest");
    QMimeData mime;
    mime.setText("my ");
    // PointOf lands three pixels inside the "g"; taking them off gives the caret position in front
    // of it, where the text is to go in.
    const QPoint at = PointOf(5) - QPoint(3, 0);  // the boundary before "guest"
    // Qt delivers a drag as enter, move and drop, and the test sends all three in that order with
    // the same keys and allowed actions. The move is checked as well because its action is what
    // the user sees before letting go.
    QDragEnterEvent enter(at, c.allowed, &mime, Qt::LeftButton, c.keys);
    QApplication::sendEvent(Qt()->viewport(), &enter);
    QDragMoveEvent move(at, c.allowed, &mime, Qt::LeftButton, c.keys);
    QApplication::sendEvent(Qt()->viewport(), &move);
    EXPECT_TRUE(move.isAccepted()) << c.what;
    QDropEvent drop(QPointF(at), c.allowed, &mime, Qt::LeftButton, c.keys);
    QApplication::sendEvent(Qt()->viewport(), &drop);
    ASSERT_TRUE(drop.isAccepted()) << c.what;
    if (c.taken == Qt::IgnoreAction) {
      EXPECT_NE(move.dropAction(), Qt::LinkAction) << c.what;
      EXPECT_NE(drop.dropAction(), Qt::LinkAction) << c.what;
      EXPECT_TRUE(c.allowed & drop.dropAction()) << c.what;
    } else {
      EXPECT_EQ(move.dropAction(), c.taken) << c.what;
      EXPECT_EQ(drop.dropAction(), c.taken) << c.what;
    }
    // The action changes only what the source is told. The dropped text goes in at the same place
    // in every row, links included.
    EXPECT_EQ(edit->GetText(), "Dear my guest") << c.what;
  }
}

}  // namespace
