// Forms and the dialog service: modal forms answered by scripts, message
// boxes and their captions, exception display, closing, hosted forms, menus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "gui/menus.h"
#include "gui/printers.h"
#include "gui/stdctrls.h"
#include "platform/rtl/scope.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using Log = std::vector<std::string>;

// ShowModal does not return until its loop has ended, so the script is registered first and runs
// inside the call. The shared log fixes the order: OnShow before the script, then OnClose and
// OnHide once the result is set.
TEST(GuiModal, ShowModalReturnsTheResultTheScriptGave) {
  TScriptedDialogs script;
  TForm form(nullptr);
  form.SetName("AskForm");
  Log log;
  form.OnShow = [&](TObject*) { log.push_back("show"); };
  form.OnClose = [&](TObject*, TCloseAction&) { log.push_back("close"); };
  form.OnHide = [&](TObject*) { log.push_back("hide"); };
  // Being visible and having fsModal in the state can be observed together from in here; once
  // ShowModal has returned, the form has lost both.
  script.OnModal([&](TCustomForm& f) {
    EXPECT_EQ(&f, &form);
    EXPECT_TRUE(f.Visible());
    EXPECT_TRUE(f.FormState().Contains(fsModal));
    log.push_back("script");
    f.SetModalResult(mrOk);
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(form.FormState().Contains(fsModal));
  EXPECT_EQ(log, (Log{"show", "script", "close", "hide"}));
  // An expectation that fails inside the script does not stop the loop, so these two also check
  // that the service noted no failure and that the queued script was in fact consumed.
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_TRUE(script.AllUsed());
}

// The loop puts the question twice here. The script's Close leaves mrCancel, the first query
// refuses and the result goes back to mrNone; the timer then sets mrYes, the second query agrees,
// and mrYes is what ShowModal returns.
TEST(GuiModal, CloseQueryCanKeepAModalFormOpen) {
  TScriptedDialogs script;
  TForm form(nullptr);
  int asked = 0;
  // The count is raised before the comparison: the first query tests 1 > 1 and refuses, the second
  // tests 2 > 1 and allows the close.
  form.OnCloseQuery = [&](TObject*, bool& can_close) { can_close = ++asked > 1; };
  script.OnModal([&](TCustomForm& f) {
    f.Close();  // a modal form's Close only sets the result; the loop asks OnCloseQuery
    EXPECT_EQ(f.ModalResult(), mrCancel);
    // Asked again later, the form lets itself be closed.
    QTimer::singleShot(0, [&f, &asked] {
      // The timer cannot fire until the script has returned and the loop turns again, by which
      // time the first query has been put and refused.
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(f.ModalResult(), mrNone);  // the refusal reset it
      f.SetModalResult(mrYes);
    });
  });
  EXPECT_EQ(form.ShowModal(), mrYes);
  EXPECT_EQ(asked, 2);
}

// A script that sets no result would leave the modal loop with nothing to end it. The form is then
// closed as cancelled, and the failure carries the form's name so that the forgetful script can be
// found.
TEST(GuiModal, AScriptThatLeavesTheFormOpenIsCaughtInsteadOfHanging) {
  TScriptedDialogs script;
  TForm form(nullptr);
  form.SetName("Forgotten");
  script.OnModal([](TCustomForm&) {});
  EXPECT_EQ(form.ShowModal(), mrCancel);
  // This is an assertion and not an expectation because the next line indexes the list, which must
  // not happen when it is empty.
  ASSERT_EQ(script.Failures().size(), 1u);
  EXPECT_EQ(script.Failures()[0], "modal form Forgotten left open by its script");
}

// No dialog script is installed, as the call has to throw before a modal loop begins. The form
// must be shown first, since being visible is what makes the call invalid.
TEST(GuiModal, AVisibleFormCannotBeMadeModal) {
  TForm form(nullptr);
  form.Show();
  EXPECT_THROW(form.ShowModal(), EInvalidOperation);
}

// One modal loop runs inside another's script. The answer travels from the queue through
// MessageDlg into SetModalResult and comes out of ShowModal, so mrNo at the end shows that both
// levels passed it on.
TEST(GuiModal, AModalFormCanAskAMessageBoxFromItsOwnLoop) {
  TScriptedDialogs script;
  TForm form(nullptr);
  script.OnModal([](TCustomForm& f) {
    int answer = MessageDlg("Save changes?", mtConfirmation, {mbYes, mbNo, mbCancel});
    f.SetModalResult(answer);
  });
  // This has to be queued before ShowModal, because the message box is asked from within that
  // call.
  script.Answer(mrNo);
  EXPECT_EQ(form.ShowModal(), mrNo);
}

TEST(GuiMessages, MessageBoxesCarryTheirCaptionsAndButtonsAndAnswerAsScripted) {
  TScriptedDialogs script;
  // Answers are taken in the order of the calls below, one for each box. ShowMessage returns
  // nothing yet still uses up the second, so leaving it out would shift the later answers by one.
  script.Answer(mrYes).Answer(mrOk).Answer(IDNO).Answer(mrOk).Answer(mrCancel);
  EXPECT_EQ(MessageDlg("Delete the guest?", mtConfirmation, {mbYes, mbNo}), mrYes);
  ShowMessage("Done");
  EXPECT_EQ(Application()->MessageBox("Replace it?", "", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageDlg("Disk full", mtError, {mbOK}), mrOk);
  EXPECT_EQ(MessageDlg("Really?", mtWarning, mbOKCancel), mrCancel);
  const auto& m = script.Messages();
  ASSERT_EQ(m.size(), 5u);
  // One row for each box, in call order. A box with a single button has it as both default and
  // cancel button; with Yes and No the cancel button is No, and with OK and Cancel it is Cancel.
  struct Expect {
    const char* caption;
    std::vector<TMsgDlgBtn> buttons;
    TMsgDlgBtn def;
    TMsgDlgBtn cancel;
  } expected[] = {
      {"Confirm", {mbYes, mbNo}, mbYes, mbNo},
      {"Velmora", {mbOK}, mbOK, mbOK},
      {"Velmora", {mbYes, mbNo}, mbYes, mbNo},
      {"Error", {mbOK}, mbOK, mbOK},
      {"Warning", {mbOK, mbCancel}, mbOK, mbCancel},
  };
  // The size was asserted to be 5 above, so the index stays inside the expected table, which has
  // five rows.
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i].caption, expected[i].caption) << i;
    EXPECT_EQ(m[i].buttons, expected[i].buttons) << i;
    EXPECT_EQ(m[i].default_button, expected[i].def) << i;
    EXPECT_EQ(m[i].cancel_button, expected[i].cancel) << i;
  }
  EXPECT_EQ(m[0].text, "Delete the guest?");
  // MB_ICONQUESTION gives the third box the confirmation type, although its caption is the
  // application's and not the "Confirm" that MessageDlg puts on that type.
  EXPECT_EQ(m[2].type, mtConfirmation);
}

// The queue is not empty, but what it holds is a file choice, which cannot answer a message box.
// The call throws at once, and the failure text names the kind of dialog, its text and its
// caption.
TEST(GuiMessages, AnUnscriptedDialogFailsInsteadOfWaiting) {
  TScriptedDialogs script;
  script.PickFile("/tmp/x.csv");
  EXPECT_THROW(ShowMessage("surprise"), EScriptedDialog);
  ASSERT_EQ(script.Failures().size(), 1u);
  EXPECT_EQ(script.Failures()[0], "Unscripted dialog: message \"surprise\" (Velmora)");
}

// A full stop is added when the message lacks closing punctuation: "Key violation" gains one,
// while a text ending in a full stop or an exclamation mark stays as it is.
TEST(GuiMessages, ExceptionsAreShownWithAFullStopAndAbortIsSilent) {
  TScriptedDialogs script;
  // Three answers serve the four exceptions raised first, because EAbort shows no box. If it did
  // show one, there would be no answer left for it.
  script.Answer(mrOk).Answer(mrOk).Answer(mrOk);
  // The generic parameter keeps the exact class, so the throw raises an EDatabaseError or EAbort
  // and not a plain Exception. HandleException is not handed the exception, so it must be called
  // inside the catch block, while the exception is the current one.
  auto raise = [](auto e) {
    try {
      throw e;
    } catch (...) {
      Application()->HandleException(nullptr);
    }
  };
  raise(EDatabaseError("Key violation"));
  raise(EConvertError("'x' is not a valid integer value."));
  raise(Exception("Stop!"));
  raise(EAbort("Operation aborted"));
  const auto& m = script.Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].text, "Key violation.");
  EXPECT_EQ(m[1].text, "'x' is not a valid integer value.");
  EXPECT_EQ(m[2].text, "Stop!");
  EXPECT_EQ(m[0].caption, "Velmora");
  EXPECT_EQ(m[0].type, mtError);
  // An OnException handler takes the place of the message box.
  std::string seen;
  // The application outlives this test and the handler refers to a local variable, so the handler
  // must be removed again before the test ends.
  Application()->OnException = [&](TObject*, const Exception& e) { seen = e.Message(); };
  // The scripted answers are used up by now, so the handler has to deal with this one without a
  // box.
  raise(EDatabaseError("Table is busy"));
  Application()->OnException = nullptr;
  EXPECT_EQ(seen, "Table is busy");
}

// The exception is thrown several calls below the simulated click, yet does not come back out of
// it to the test: it ends as a message box, with the same added full stop as an exception handled
// directly.
TEST(GuiMessages, HandlerExceptionsInsideEventsReachTheExceptionDisplay) {
  TScriptedDialogs script;
  script.Answer(mrOk);
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 100, 100);
  form.OnClick = [](TObject*) { throw EDatabaseError("Field 'Last' must have a value"); };
  form.Show();
  guitest::Click(form.ClientWidget(), {10, 10});
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Field 'Last' must have a value.");
}

// An object of Qt's own whose event handler throws, as a handler run from a
// Qt signal or a widget that is not ours may.
class TThrowingObject : public QObject {
 public:
  // Events other than QEvent::User go on to QObject, so the object otherwise behaves normally and
  // throws just when a test sends or posts that one type.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw EDatabaseError("Record locked by another user");
    return QObject::event(e);
  }
};

// The same exception is raised by two routes, once directly from sendEvent and once from the event
// loop. Each takes one of the two answers, and the test carries on after both.
TEST(GuiMessages, AnExceptionEscapingAQtHandlerIsShownAndTheLoopGoesOn) {
  TScriptedDialogs script;
  script.Answer(mrOk).Answer(mrOk);
  TThrowingObject object;
  QEvent sent(QEvent::User);
  // The sent event may live on the stack because sendEvent handles it before returning and leaves
  // it with the caller. The posted one must come from new, since Qt's queue takes ownership and
  // deletes it.
  QCoreApplication::sendEvent(&object, &sent);
  QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
  bool later = false;
  // Queued after the throwing event, this timer shows that the loop still delivers work once an
  // exception has escaped from a handler.
  QTimer::singleShot(0, [&] { later = true; });
  ASSERT_TRUE(guitest::ProcessUntil([&] { return later && script.Messages().size() == 2; }));
  EXPECT_EQ(script.Messages()[0].text, "Record locked by another user.");
  EXPECT_EQ(script.Messages()[1].text, "Record locked by another user.");
  EXPECT_EQ(script.Messages()[1].caption, "Velmora");
}

// The dialogs below run in the order in which their choices were queued. A cancelled choice makes
// Execute return false, and AllUsed at the end confirms that nothing was left over.
TEST(GuiDialogs, FileFontAndPrintDialogsTakeTheScriptedChoice) {
  TScriptedDialogs script;
  script.PickFile("/data/guests.csv").CancelFile();
  // The callback changes the dialog's font in place, which is why the name and size can be read
  // back from font.Font() after Execute.
  script.AcceptFont([](TFont& f) {
    f.SetName("Arial");
    f.SetSize(14);
    f.SetStyle({fsBold});
  });
  script.AcceptPrint([](TPrintDialog& d) { d.Copies = 3; }).CancelPrint();
  script.Input("Smith").CancelInput();
  TOpenDialog open(nullptr);
  open.Filter = "Comma separated|*.csv|All files|*.*";
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/data/guests.csv");
  TSaveDialog save(nullptr);
  // Open and save dialogs draw on the same file choices: the open dialog took the path, so the
  // save dialog gets the cancel.
  EXPECT_FALSE(save.Execute());
  TFontDialog font(nullptr);
  ASSERT_TRUE(font.Execute());
  EXPECT_EQ(font.Font()->Name(), "Arial");
  EXPECT_EQ(font.Font()->Size(), 14);
  // The printer object is shared between tests, so it is reset first; a printer list set elsewhere
  // must not decide how the print dialog behaves here.
  Printer()->Reset();
  TPrintDialog print(nullptr);
  ASSERT_TRUE(print.Execute());
  EXPECT_EQ(print.Copies, 3);
  EXPECT_FALSE(print.Execute());
  // An accepted box returns the typed text, a cancelled one the default passed as the third
  // argument: "Smith" first, then "none".
  EXPECT_EQ(InputBox("Find", "Last name:", "none"), "Smith");
  EXPECT_EQ(InputBox("Find", "Last name:", "none"), "none");
  EXPECT_TRUE(script.AllUsed());
}

// The toolkit's own widgets (scroll bars, message boxes, menus) look like the
// controls: one classic style, the face colour, the controls' font.
TEST(GuiDialogs, ScrollBarsMessageBoxesAndMenusShareTheControlsLook) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  auto* bar = new TScrollBar(&form);
  bar->SetParent(&form);
  bar->SetTop(40);
  auto* menu = new TPopupMenu(&form);
  menu->Items()->Add(NewItem(&form, "&Delete", 0, false, true, {}));
  form.Show();
  // The edit's font is the yardstick. Its widget is read after the form has been shown, and the
  // toolkit's widgets are compared with it by family and pixel size.
  const QFont font = edit->Widget()->font();
  // The null check returns from the lambda and not from the test, so a missing widget is reported
  // by its label without being dereferenced, and the other widgets are still compared.
  auto same_look = [&](QWidget* w, const char* what) {
    ASSERT_NE(w, nullptr) << what;
    EXPECT_EQ(w->style()->name().toLower(), "windows") << what;
    EXPECT_EQ(w->font().family(), font.family()) << what;
    EXPECT_EQ(w->font().pixelSize(), font.pixelSize()) << what;
    // clBtnFace names a system colour, so it must be resolved to RGB before its red, green and
    // blue parts can be taken out.
    Integer face = ColorToRGB(clBtnFace);
    EXPECT_EQ(w->palette().color(QPalette::Button), QColor(GetRValue(face), GetGValue(face), GetBValue(face))) << what;
  };
  same_look(bar->Widget()->findChild<QScrollBar*>(), "scroll bar");
  menu->Popup(10, 10);
  // The toolkit's menu is found among the top-level windows by type and visibility. Were several
  // showing, the last one found would be used, so no other menu may be open here.
  QMenu* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) shown = m;
  same_look(shown, "pop-up menu");
  menu->CloseMenu();
  bool asked = false;
  // MessageDlg blocks in its own loop, so the check has to be queued before the call and run from
  // inside it. The rejection at the end is what lets MessageDlg return.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    asked = box != nullptr;
    same_look(box, "message box");
    if (box) static_cast<QDialog*>(box)->reject();
  });
  MessageDlg("Delete the guest?", mtConfirmation, {mbYes, mbNo});
  // Without this the test could pass with the look of the box never having been examined.
  EXPECT_TRUE(asked);
}

TEST(GuiDialogs, TheDesktopFontDialogOffersTheColourWithEffects) {
  // The desktop's own dialog, answered from inside its loop as a person would.
  struct Case {
    TFontDialogOptions options;
    const char* colour;  // picked in the colour box, null when there is none
    TColor expected;
  } cases[] = {{{fdEffects}, "Navy", clNavy},
               {{fdEffects}, nullptr, clBlack},  // the box works in RGB: the text colour shows as black
               {{}, nullptr, clWindowText}};     // without the box the colour is left alone
  // Each case gets a fresh dialog with the same starting font, so the final colour depends on the
  // options and the pick alone, and not on the case before.
  for (const Case& c : cases) {
    TFontDialog dialog(nullptr);
    dialog.Options = c.options;
    dialog.Font()->SetName("Arial");
    dialog.Font()->SetSize(12);
    dialog.Font()->SetColor(clWindowText);
    bool had_box = false;
    QTimer::singleShot(0, [&] {
      QWidget* d = QApplication::activeModalWidget();
      ASSERT_NE(d, nullptr);
      ASSERT_EQ(d->objectName(), "velmora_font_dialog");
      auto* box = d->findChild<QComboBox*>("velmora_font_color");
      had_box = box != nullptr;
      // A null colour leaves the box at whatever the dialog itself selected, which is how the
      // second case sees the starting colour come back as black.
      if (box && c.colour) box->setCurrentIndex(box->findText(c.colour));
      static_cast<QDialog*>(d)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    // The presence of the colour box was noted while the dialog was up, as its widgets can be
    // searched just then; it must match the fdEffects option exactly.
    EXPECT_EQ(had_box, c.options.Contains(fdEffects));
    EXPECT_EQ(dialog.Font()->Color(), c.expected);
    // The name and size were not touched inside the dialog, so accepting it has to hand back what
    // was set beforehand.
    EXPECT_EQ(dialog.Font()->Name(), "Arial");
    EXPECT_EQ(dialog.Font()->Size(), 12);
  }
}

// A box with a short text is still wide enough for its whole title.
TEST(GuiDialogs, TheDesktopMessageBoxIsAsWideAsItsTitle) {
  // The width is copied out from inside the box's loop, because the window is no longer there to
  // measure once MessageBox has returned.
  int width = 0;
  QTimer::singleShot(0, [&] {
    auto* d = static_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    width = d->width();
    d->reject();
  });
  Application()->MessageBox("None.", "Velmora Planner Help", MB_OK);
  // The title is measured in the font Qt keeps for title bars, not in the font of the message
  // text. The box must exceed it by at least 100 pixels, so a title 130 wide needs a box of 230 or
  // more.
  const int title = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance("Velmora Planner Help");
  EXPECT_GE(width, title + 100);
}

// Escape and Enter typed in the font dialog's lists end the whole dialog,
// as its buttons do; the chooser inside must not take them for itself.
TEST(GuiDialogs, EscapeAndEnterInTheDesktopFontDialogEndIt) {
  const struct {
    int key;
    bool chosen;
  } cases[] = {{Qt::Key_Escape, false}, {Qt::Key_Return, true}};
  for (const auto& c : cases) {
    // Both passes run the same lines, so the key code is added to a failure's output to tell
    // Escape from Return.
    SCOPED_TRACE(c.key);
    TFontDialog dialog(nullptr);
    dialog.Options = {fdEffects};
    dialog.Font()->SetName("Arial");
    dialog.Font()->SetSize(12);
    bool stayed = false;
    QTimer::singleShot(0, [&] {
      auto* d = static_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      QList<QListView*> lists = d->findChildren<QListView*>();
      ASSERT_FALSE(lists.isEmpty());
      // The key is sent to a list within the chooser and not to the dialog, since a key that a
      // list or the chooser keeps for itself is the case under test.
      QListView* families = lists.front();
      families->setFocus();
      guitest::TypeKey(families, c.key);
      guitest::Flush();
      stayed = d->isVisible();
      // If the key did not end the dialog, it is rejected here so that Execute can return. The
      // flag keeps the fact, and the test reports it below instead of hanging.
      if (stayed) d->reject();
    });
    // Escape has to make Execute return false and Return has to make it return true. In both cases
    // the name and size stay as they were set, since nothing else was picked.
    EXPECT_EQ(dialog.Execute(), c.chosen);
    EXPECT_FALSE(stayed) << "the dialog stayed up";
    EXPECT_EQ(dialog.Font()->Name(), "Arial");
    EXPECT_EQ(dialog.Font()->Size(), 12);
  }
}

TEST(GuiDialogs, ADesktopDialogWhoseWindowIsFreedEndsAsCancelled) {
  auto* form = new TForm(nullptr);
  form->Show();
  // The form is made the active window and the events are flushed before the box opens, so that
  // the box belongs over this form and is affected when the form goes.
  form->Widget()->activateWindow();
  guitest::Flush();
  // The timer fires inside the box's loop. The pointer is captured by value, and the form is not
  // used again after this, as it is gone by the time MessageDlg returns.
  QTimer::singleShot(0, [form] { TComponent::Free(form); });
  // The box was opened over the form; the form's window goes while it runs.
  EXPECT_EQ(MessageDlg("Save the seating plan?", mtConfirmation, {mbYes, mbNo}), mrNo);
  guitest::Flush();
}

TEST(GuiDialogs, ThePrintDialogRefusesWhenNoPrinterIsInstalled) {
  TScriptedDialogs script;
  // An empty list stands for a machine without printers. The list belongs to the shared printer
  // object, so the Reset at the end is needed to keep later tests from finding it empty.
  Printer()->SetPrinters({});
  TPrintDialog print(nullptr);
  EXPECT_THROW(print.Execute(), EPrinter);
  Printer()->Reset();
}

TEST(GuiDialogs, FindDialogReportsWhichButtonWasPressed) {
  TScriptedDialogs script;
  // The script plays the user: it fills in the texts and presses buttons while Execute runs, and
  // each press calls the dialog's own event. FindText is set before its button, because the
  // handler reads it at that moment.
  script.OnFind([](TFindDialog& d) {
    d.FindText = "Jones";
    d.PressFindNext();
    d.ReplaceText = "Smith";
    d.PressReplaceAll();
  });
  TReplaceDialog dialog(nullptr);
  Log log;
  // One event serves several buttons, so the handler looks in Options to learn which was pressed:
  // frFindNext here, and frReplaceAll in the replace handler.
  dialog.OnFind = [&](TObject*) {
    log.push_back("find " + dialog.FindText + (dialog.Options.Contains(frFindNext) ? " next" : ""));
  };
  dialog.OnReplace = [&](TObject*) {
    log.push_back("replace " + dialog.ReplaceText + (dialog.Options.Contains(frReplaceAll) ? " all" : ""));
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(log, (Log{"find Jones next", "replace Smith all"}));
  // This dialog is not modal: Execute has returned true and the dialog is still up, and it takes
  // CloseDialog to put it away.
  EXPECT_TRUE(dialog.IsShowing());
  dialog.CloseDialog();
  EXPECT_FALSE(dialog.IsShowing());
}

TEST(GuiForms, CloseHidesOrFreesOrStaysAsOnCloseSays) {
  struct Case {
    TCloseAction action;
    bool visible_after;
    bool freed;
  } cases[] = {{caHide, false, false}, {caNone, true, false}, {caFree, false, true}};
  for (const Case& c : cases) {
    // The form is made with new and not on the stack because caFree has the form delete itself.
    auto* form = new TForm(nullptr);
    bool freed = false;
    form->OnDestroy = [&](TObject*) { freed = true; };
    form->OnClose = [&](TObject*, TCloseAction& a) { a = c.action; };
    form->Show();
    form->Close();
    // Queued events run before the flag is read, so a release that waits for the event loop is
    // counted too.
    guitest::Flush();
    EXPECT_EQ(freed, c.freed) << c.action;
    // After caFree the pointer is dangling, so the form may be examined and freed just when
    // OnDestroy has not run. Freeing it here sets the flag as well, which is why the flag was
    // compared first.
    if (!freed) {
      EXPECT_EQ(form->Visible(), c.visible_after) << c.action;
      TComponent::Free(form);
    }
  }
}

TEST(GuiForms, ClosingTheMainFormEndsTheApplication) {
  TApplication* app = Application();
  // The first form created through the application becomes its main form, and creating a second
  // does not replace it.
  auto* main = app->CreateForm<TForm>();
  ASSERT_EQ(app->MainForm(), main);
  auto* other = app->CreateForm<TForm>();
  EXPECT_EQ(app->MainForm(), main);
  // Run would otherwise wait for a user. Closing the main form from its own OnShow ends the
  // application as soon as Run shows it, so the handler must be in place before the call.
  main->OnShow = [&](TObject*) { main->Close(); };
  app->Run();
  EXPECT_TRUE(app->Terminated());
  // The application object is shared by the tests and would stay terminated, so the flag is taken
  // back before the forms are freed.
  app->ResetTerminated();
  TComponent::Free(other);
  TComponent::Free(main);
  EXPECT_EQ(app->MainForm(), nullptr);
}

// A stop under way: a modal form whose closing refuses still ends, as
// cancelled and asked once; no later modal form opens; a message goes to
// standard error, one line, answered with its cancel button, and nothing is
// asked of the dialog service.
TEST(GuiForms, AStopEndsModalLoopsAndOpensNothingThatWaits) {
  TApplication* app = Application();
  // Declared before the forms and the dialog script, this is destroyed after them, so the stop
  // remains in force while they go and is lifted for the next test.
  TCleanup reset([app] { app->ResetTerminated(); });
  TForm form(nullptr);
  int asked = 0;
  form.OnCloseQuery = [&](TObject*, bool& can_close) {
    ++asked;
    can_close = false;
  };
  // The stop arrives from within the running modal loop, as the timer cannot fire before ShowModal
  // starts processing events. OnCloseQuery refuses whenever asked, so a count of one shows that
  // the refusal is not put again.
  QTimer::singleShot(1, [app] {
    app->BeginStop();
    app->Terminate();
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(form.Visible());

  // The service is installed after the first form has finished, and its log is checked at the end:
  // neither the later form nor the two messages may have reached it.
  TScriptedDialogs dialogs;
  TForm later(nullptr);
  bool shown = false;
  later.OnShow = [&](TObject*) { shown = true; };
  EXPECT_EQ(later.ShowModal(), mrCancel);
  EXPECT_FALSE(shown);

  testing::internal::CaptureStderr();
  // The line breaks and spaces inside the text shrink to one space, and the spaces round " Saving
  // " are dropped, so each message fills exactly one line. The answers are No, the cancel button,
  // and OK, the single button.
  EXPECT_EQ(MessageDlg("Save the changes?\n\n  Really", mtConfirmation, {mbYes, mbNo}), mrNo);
  EXPECT_EQ(ShowMessageBox("Not saved.", " Saving ", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Velmora: Confirm: Save the changes? Really\nVelmora: Saving: Not saved.\n");
  EXPECT_TRUE(dialogs.Log().empty());
}

TEST(GuiForms, ShowingActivatesAndSizesAFormOnceInThePlatformsOrder) {
  Log log;
  TForm a(nullptr), b(nullptr);
  a.SetName("a");
  b.SetName("b");
  // The form pointer is captured by value because the loop variable is gone by the time the events
  // fire; the log is captured by reference, so both forms write into one sequence.
  for (TForm* f : {&a, &b}) {
    f->OnShow = [&log, f](TObject*) { log.push_back(f->Name() + ".Show"); };
    f->OnHide = [&log, f](TObject*) { log.push_back(f->Name() + ".Hide"); };
    f->OnActivate = [&log, f](TObject*) { log.push_back(f->Name() + ".Activate"); };
    f->OnDeactivate = [&log, f](TObject*) { log.push_back(f->Name() + ".Deactivate"); };
    // The width is read when the event fires, so the log shows the size the form had then and not
    // a later one.
    f->OnResize = [&log, f](TObject*) { log.push_back(f->Name() + ".Resize " + std::to_string(f->Width())); };
  }
  a.Show();
  // There is no flush before this check: the three events have to come from within Show itself and
  // not from the desktop's later messages.
  EXPECT_EQ(log, (Log{"a.Show", "a.Activate", "a.Resize 320"}));
  EXPECT_EQ(Screen()->ActiveForm(), &a);
  log.clear();
  // The active form is told before the next one takes over; later events
  // from the desktop about the same change add nothing.
  b.Show();
  guitest::Flush();
  EXPECT_EQ(log, (Log{"b.Show", "a.Deactivate", "b.Activate", "b.Resize 320"}));
  EXPECT_EQ(Screen()->ActiveForm(), &b);
  log.clear();
  a.Hide();
  b.SetWidth(400);
  b.Hide();
  b.Show();
  guitest::Flush();
  // Hiding a, which is not active, brings no deactivation. Hiding b brings OnHide and then
  // OnDeactivate, and showing it again brings no second resize, because the width of 400 was
  // already reported.
  EXPECT_EQ(log, (Log{"a.Hide", "b.Resize 400", "b.Hide", "b.Deactivate", "b.Show", "b.Activate"}));
  log.clear();
  // A modal form gives the activation back when it closes.
  TScriptedDialogs script;
  TForm modal(nullptr);
  modal.OnActivate = [&](TObject*) { log.push_back("modal.Activate"); };
  script.OnModal([](TCustomForm& f) { f.SetModalResult(mrOk); });
  EXPECT_EQ(modal.ShowModal(), mrOk);
  // The modal form's own show and close are not logged, so what remains is the hand-over: b loses
  // the activation, the modal form gets it, and b has it back when ShowModal returns.
  EXPECT_EQ(log, (Log{"b.Deactivate", "modal.Activate", "b.Activate"}));
  EXPECT_EQ(Screen()->ActiveForm(), &b);
}

TEST(GuiForms, PositionBorderAndStyleShapeTheWindow) {
  TRect work = Screen()->WorkAreaRect();
  EXPECT_GT(work.Width(), 0);
  EXPECT_LE(work.Width(), Screen()->Width());
  EXPECT_LE(work.Height(), Screen()->Height());
  // The screen object and the system calls are two ways to the same figures, so width and work
  // area have to agree between them.
  EXPECT_EQ(Screen()->Width(), GetSystemMetrics(SM_CXSCREEN));
  TRect spi;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, &spi));
  EXPECT_EQ(spi, work);
  struct Case {
    const char* name;
    TBorderStyle border;
    TBorderIcons icons;
    TFormStyle style;
    // Flags in the first set must all be on and flags in the second all off; a flag that appears
    // in neither is left unchecked for that case.
    Qt::WindowFlags present, absent;
  } cases[] = {
      {"sizeable", bsSizeable, {biSystemMenu, biMinimize, biMaximize}, fsNormal,
       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint,
       Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint},
      {"dialog: no minimise or maximise", bsDialog, {biSystemMenu, biMinimize, biMaximize}, fsNormal,
       Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint},
      {"no system menu: no buttons", bsSingle, {}, fsNormal, Qt::WindowTitleHint,
       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint},
      {"stay on top", bsSingle, {biSystemMenu}, fsStayOnTop, Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint,
       Qt::WindowMaximizeButtonHint},
      {"no border: no caption, no buttons", bsNone, {biSystemMenu}, fsNormal, Qt::FramelessWindowHint,
       Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint},
  };
  for (const Case& c : cases) {
    TForm form(nullptr);
    // Border, icons, style and position are set before Show, so the window flags read afterwards
    // reflect all of them together.
    form.SetBorderStyle(c.border);
    form.SetBorderIcons(c.icons);
    form.SetFormStyle(c.style);
    form.SetPosition(poScreenCenter);
    form.SetBounds(0, 0, 300, 200);
    form.Show();
    Qt::WindowFlags flags = form.Widget()->windowFlags();
    EXPECT_EQ(flags & c.present, c.present) << c.name;
    EXPECT_EQ(flags & c.absent, Qt::WindowFlags()) << c.name;
    // Centred in the work area, give or take the frame the desktop draws itself.
    QWidget* w = form.Widget();
    // The margin is the width of the frame the desktop draws at the left, and it is zero without
    // one, when the centring must be exact. In a work area 1000 wide starting at 0, a form 300
    // wide belongs at 350.
    int margin = w->geometry().x() - w->frameGeometry().x();
    EXPECT_NEAR(form.Left(), work.Left + (work.Width() - 300) / 2, margin) << c.name;
    EXPECT_NEAR(form.Top(), work.Top + (work.Height() - 200) / 2, margin) << c.name;
    // Left counts from the outer edge of the frame, not from the client area inside it.
    EXPECT_EQ(form.Left(), w->frameGeometry().x()) << c.name;
    form.Hide();
  }
}

// The close button a window manager may draw on a window that asked for no
// system menu does nothing; with a system menu it closes (hides) the form.
TEST(GuiForms, TheDesktopsCloseRequestNeedsASystemMenu) {
  for (bool menu : {false, true}) {
    TForm form(nullptr);
    form.SetBorderStyle(bsSingle);
    form.SetBorderIcons(menu ? TBorderIcons{biSystemMenu} : TBorderIcons{});
    int closes = 0;
    form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    form.SetBounds(0, 0, 200, 100);
    form.Show();
    // Closing the widget takes the route of a desktop close request, while the form's own Close is
    // the program's route. The two are tested apart because just the first depends on the system
    // menu.
    form.Widget()->close();
    EXPECT_EQ(form.Visible(), !menu) << (menu ? "system menu" : "no system menu");
    // Without a system menu the request is dropped before OnClose is asked, so the count stays at
    // zero and the form stays up.
    EXPECT_EQ(closes, menu ? 1 : 0);
    EXPECT_TRUE(form.Widget()->isVisible() == !menu);
    // The program still closes it.
    form.Close();
    EXPECT_FALSE(form.Visible());
  }
}

// A data module as the planner makes one: its tables and sources, then OnCreate.
class TGuestData : public TDataModule {
 public:
  // The events are assigned before DoCreate, which fires OnCreate; the other way round the
  // creation would go unrecorded. The log is held by pointer and written again on destruction, so
  // it must outlive the module.
  TGuestData(TComponent* owner, Log* log) : TDataModule(owner) {
    SetName("GuestData");
    OnCreate = [log](TObject*) { log->push_back("GuestData.Create"); };
    OnDestroy = [log](TObject*) { log->push_back("GuestData.Destroy"); };
    DoCreate();
  }
};

class TMainWindow : public TForm {
 public:
  // Destruction is not logged for this class, so the last entry in a shared log can come from the
  // data module alone.
  TMainWindow(TComponent* owner, Log* log) : TForm(owner) {
    SetName("MainWindow");
    OnCreate = [log](TObject*) { log->push_back("MainWindow.Create"); };
    DoCreate();
  }
};

TEST(GuiForms, CreateFormMakesFormsAndDataModulesInOrderAndOnlyAFormIsMain) {
  TApplication* app = Application();
  Log log;
  // The template passes the application as owner and hands the log pointer on to the constructor,
  // which is why the module can be found by name in the application and has it as its owner.
  auto* data = app->CreateForm<TGuestData>(&log);
  EXPECT_EQ(app->MainForm(), nullptr) << "a data module is never the main form";
  auto* main = app->CreateForm<TMainWindow>(&log);
  EXPECT_EQ(app->MainForm(), main);
  EXPECT_EQ(app->FindComponent("GuestData"), data);
  EXPECT_EQ(data->Owner(), app);
  EXPECT_EQ(log, (Log{"GuestData.Create", "MainWindow.Create"}));
  TComponent::Free(main);
  TComponent::Free(data);
  EXPECT_EQ(log.back(), "GuestData.Destroy");
  EXPECT_EQ(app->MainForm(), nullptr);
}

TEST(GuiForms, AHostedFormShowsWhenItsPageShows) {
  TForm host(nullptr);
  host.SetBorderStyle(bsNone);
  host.SetBounds(0, 0, 300, 200);
  auto* page = new TCustomControl(&host);
  page->SetParent(&host);
  page->SetAlign(alClient);
  page->SetVisible(false);
  auto* sheet = new TForm(&host);
  sheet->SetBorderStyle(bsNone);
  Log log;
  sheet->OnShow = [&](TObject*) { log.push_back("show"); };
  sheet->OnHide = [&](TObject*) { log.push_back("hide"); };
  sheet->SetParent(page);
  sheet->SetAlign(alClient);
  // The sheet is marked as shown while its page is hidden, so OnShow is held back. Showing the
  // host does not release it either; it fires when the page itself becomes visible.
  sheet->Show();
  host.Show();
  EXPECT_TRUE(log.empty());  // its page is hidden
  page->SetVisible(true);
  EXPECT_EQ(log, Log{"show"});
  // Two alClient alignments are chained, page in host and sheet in page, and neither has a border,
  // so the sheet takes the host's whole 300 by 200.
  EXPECT_EQ(sheet->BoundsRect(), Rect(0, 0, 300, 200));
  page->SetVisible(false);
  EXPECT_EQ(log, (Log{"show", "hide"}));
  // Although it is hosted in another form, the sheet counts as its own parent form, so a search
  // upwards from it stops there and does not reach the host.
  EXPECT_EQ(sheet->GetParentForm(), sheet);
}

TEST(GuiForms, OuterSizeIncludesFrameCaptionAndMenu) {
  struct Case {
    TBorderStyle style;
    bool menu;
    int frame;
    int caption;
  } cases[] = {
      {bsNone, false, 0, 0},
      {bsSingle, false, 3, 19},
      {bsDialog, false, 3, 19},
      {bsSizeable, false, 4, 19},
      {bsSizeable, true, 4, 19},
      {bsToolWindow, false, 3, 15},
  };
  for (const Case& c : cases) {
    TForm form(nullptr);
    form.SetBorderStyle(c.style);
    // The menu has no items, yet its bar is still counted in the outer height.
    if (c.menu) form.SetMenu(new TMainMenu(&form));
    form.SetClientWidth(400);
    form.SetClientHeight(300);
    // The client size is set and the outer size follows from it. A sizeable form with a menu is
    // 400 + 2 * 4 = 408 wide and 300 + 2 * 4 + 19 + 19 = 346 high, while its client area stays at
    // 400 by 300.
    EXPECT_EQ(form.Width(), 400 + 2 * c.frame) << c.style;
    EXPECT_EQ(form.Height(), 300 + 2 * c.frame + c.caption + (c.menu ? 19 : 0)) << c.style;
    EXPECT_EQ(form.ClientRect(), Rect(0, 0, 400, 300)) << c.style;
  }
}

TEST(GuiForms, ScreenCursorIsASettingNotAStack) {
  // Qt keeps override cursors on a stack, so two plain pushes would need two restores. Setting the
  // hourglass twice and the default once must leave no override behind.
  Screen()->SetCursor(crHourGlass);
  Screen()->SetCursor(crHourGlass);
  EXPECT_EQ(Screen()->Cursor(), crHourGlass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen()->SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(GuiForms, ARegisteredCursorServesTheScreenAndControls) {
  testsupport::TempDir dir;
  ASSERT_EQ(system(("mkdir -p '" + dir.path() + "/cursors'").c_str()), 0);
  QImage arrow(16, 16, QImage::Format_ARGB32);
  arrow.fill(Qt::black);
  ASSERT_TRUE(arrow.save(QString::fromStdString(dir.path() + "/cursors/RightArrow.png")));
  // The variable holds for the whole process, so it is unset again once both registrations have
  // been tried. The registered cursor is then used without the directory being named.
  setenv("VELMORA_RESOURCES", dir.path().c_str(), 1);
  TForm form(nullptr);
  auto* c = new TCustomControl(&form);
  c->SetParent(&form);
  c->SetCursor(34);  // set before the cursor exists: it follows the registration
  form.Show();
  EXPECT_FALSE(Screen()->HasCursor(34));
  // The file is called RightArrow.png and the name asked for is RIGHTARROW, so the lookup has to
  // ignore case. A name with no file behind it throws EResNotFound.
  Screen()->SetCursors(34, "RIGHTARROW");
  EXPECT_THROW(Screen()->SetCursors(35, "NOSUCH"), EResNotFound);
  unsetenv("VELMORA_RESOURCES");
  EXPECT_TRUE(Screen()->HasCursor(34));
  EXPECT_EQ(c->Widget()->cursor().shape(), Qt::BitmapCursor);
  // Switching to a standard shape and back to 34 shows that the number can be used again after
  // registration, and the pixmap size proves that it is the 16 by 16 image from the file.
  c->SetCursor(crSizeWE);
  EXPECT_EQ(c->Widget()->cursor().shape(), Qt::SizeHorCursor);
  c->SetCursor(34);
  EXPECT_EQ(c->Widget()->cursor().pixmap().size(), QSize(16, 16));
  // The screen's cursors are the same table, standard shapes included.
  struct Case {
    TCursor cursor;
    Qt::CursorShape shape;
  } cases[] = {{34, Qt::BitmapCursor}, {crHourGlass, Qt::WaitCursor}, {crAppStart, Qt::BusyCursor},
               {crSizeNS, Qt::SizeVerCursor}, {crArrow, Qt::ArrowCursor}};
  for (const Case& k : cases) {
    Screen()->SetCursor(k.cursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), k.shape) << k.cursor;
  }
  // The screen's cursor would carry over into later tests, so it goes back to the default.
  Screen()->SetCursor(crDefault);
}

// The menu window of our own, when one shows.
QWidget* ShownMenuWindow() {
  // Visibility is checked along with the name because a closed menu's window may still be in the
  // list until it is deleted. With no menu up the result is null, which callers use as the sign
  // that it has closed.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "velmora_menu" && w->isVisible()) return w;
  return nullptr;
}

TEST(GuiMenus, OwnerDrawnItemsInColumnsAreMeasuredPaintedAndChosen) {
  TForm form(nullptr);
  TPopupMenu menu(&form);
  Log log;
  const TColor colours[] = {clRed, clLime, clBlue, clYellow, clAqua, clFuchsia};
  for (int i = 0; i < 6; ++i) {
    // The last item, 1995, is disabled; the others run a handler that logs their year. The index
    // is captured by value because the handlers run after the loop.
    auto* item = NewItem(&form, "Year " + std::to_string(1990 + i), 0, false, i != 5,
                         [&log, i](TObject*) { log.push_back("click " + std::to_string(1990 + i)); });
    item->SetTag(colours[i]);
    if (i == 3) item->SetBreak(mbBarBreak);  // three years a column
    item->OnMeasureItem = [](TObject*, TCanvas*, Integer& w, Integer& h) {
      w = 40;
      h = 20;
    };
    // The colour comes from the Tag of the item being drawn, so one handler without captures
    // serves six differently coloured items. Black marks the selected one, a colour none of them
    // uses.
    item->OnDrawItem = [](TObject* sender, TCanvas* c, TRect r, bool selected) {
      c->Brush()->SetColor(selected ? clBlack : static_cast<TColor>(static_cast<TMenuItem*>(sender)->Tag()));
      c->FillRect(r);
    };
    menu.Items()->Add(item);
  }
  menu.Popup(100, 100);
  QWidget* w = ShownMenuWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(menu.IsShowing());
  // A 3-pixel frame, two columns of 40 with a 6-pixel bar between, three rows of 20.
  EXPECT_EQ(w->geometry(), QRect(100, 100, 3 + 40 + 6 + 40 + 3, 3 + 60 + 3));
  // The window is grabbed anew for each pixel, so a reading shows the selection as it is at that
  // moment.
  auto pixel = [&](int x, int y) {
    return guitest::PixelAt(w->grab().toImage().convertToFormat(QImage::Format_RGB32), x, y);
  };
  // Columns start at x 3 and 49, rows at y 3, 23 and 43. The points (3, 3) and (42, 22) are
  // opposite corners of the first cell, (88, 42) is the far corner of the one for 1994, and (45,
  // 30) lies in the bar.
  struct Cell {
    int x, y;
    TColor colour;
  } cells[] = {{3, 3, clRed}, {42, 22, clRed}, {10, 30, clLime}, {10, 50, clBlue},
               {49, 3, clYellow}, {88, 42, clAqua}, {60, 50, clFuchsia}, {45, 30, ColorToRGB(clBtnShadow)}};
  for (const Cell& c : cells) EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
  // The item under the mouse is drawn selected; releasing the opening click chooses nothing.
  guitest::Mouse(w, QEvent::MouseButtonRelease, {60, 30}, Qt::LeftButton, Qt::NoButton);
  EXPECT_NE(ShownMenuWindow(), nullptr);
  // The move selects the item under the pointer, and that is what makes the next release choose
  // it: x 60 is in the second column and y 30 in the second row, hence 1994.
  guitest::Mouse(w, QEvent::MouseMove, {60, 30}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(pixel(60, 30), clBlack);
  EXPECT_EQ(pixel(60, 10), clYellow);
  guitest::Mouse(w, QEvent::MouseButtonRelease, {60, 30}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(ShownMenuWindow(), nullptr);
  EXPECT_TRUE(log.empty()) << "the item runs once the menu has gone";
  guitest::Flush();
  EXPECT_EQ(log, Log{"click 1994"});
  // The keyboard: down onto the first item, right into the second column, down a row.
  log.clear();
  menu.Popup(100, 100);
  w = ShownMenuWindow();
  ASSERT_NE(w, nullptr);
  // The path is 1990, then across to 1993, then down to 1994, and Return chooses it, so the
  // keyboard reaches the same item as the mouse did.
  for (int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  guitest::Flush();
  EXPECT_EQ(log, Log{"click 1994"});
  // A disabled item is not chosen; Escape closes without choosing.
  menu.Popup(100, 100);
  w = ShownMenuWindow();
  ASSERT_NE(w, nullptr);
  // This point lies on 1995, the disabled item. Moving there and releasing neither closes the menu
  // nor logs a click, so Escape is still needed to end it.
  guitest::Mouse(w, QEvent::MouseMove, {60, 50}, Qt::NoButton, Qt::NoButton);
  guitest::Mouse(w, QEvent::MouseButtonRelease, {60, 50}, Qt::LeftButton, Qt::NoButton);
  EXPECT_NE(ShownMenuWindow(), nullptr);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &escape);
  guitest::Flush();
  EXPECT_EQ(ShownMenuWindow(), nullptr);
  EXPECT_FALSE(menu.IsShowing());
  // The log was not cleared before this last round, so the single entry is the one the keyboard
  // left.
  EXPECT_EQ(log, Log{"click 1994"});
}

TEST(GuiMenus, StandardItemsInColumnsTakeTheirAcceleratorsAndShowChecks) {
  TForm form(nullptr);
  TPopupMenu menu(&form);
  std::string chosen;
  for (const char* caption : {"&January", "&February", "&March", "A&pril"}) {
    auto* item = NewItem(&form, caption, 0, std::string(caption) == "&March", true,
                         [&chosen, caption](TObject*) { chosen = caption; });
    // The break starts a new column at March, which leaves January and February in the first and
    // March and April in the second.
    if (std::string(caption) == "&March") item->SetBreak(mbBreak);
    menu.Items()->Add(item);
  }
  menu.Popup(50, 50);
  QWidget* w = ShownMenuWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_GT(w->width(), w->height()) << "two columns of two";
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The check does not depend on the font: it counts pure black pixels over the whole window and
  // asks for more than 20, which an empty menu would not give.
  int dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) dark += guitest::PixelAt(img, x, y) == clBlack;
  EXPECT_GT(dark, 20) << "captions and the check mark are drawn";
  // The accelerator of "A&pril" is the letter after the ampersand, not the first one, so P chooses
  // it without a selection being made beforehand.
  QKeyEvent p(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
  QApplication::sendEvent(w, &p);
  guitest::Flush();
  EXPECT_EQ(chosen, "A&pril");
  EXPECT_EQ(ShownMenuWindow(), nullptr);
}

TEST(GuiMenus, ShortcutTextsAndHotkeys) {
  struct Case {
    TShortCut shortcut;
    const char* text;
  } cases[] = {{ShortCut('S', {ssCtrl}), "Ctrl+S"},
               {ShortCut(VK_DELETE, {}), "Del"},
               {ShortCut(VK_F5, {ssShift}), "Shift+F5"},
               {ShortCut(VK_INSERT, {ssShift, ssCtrl}), "Shift+Ctrl+Ins"},
               {ShortCut('1', {ssAlt}), "Alt+1"}};
  // Each pair is checked in both directions, so the text must parse back to the very same
  // shortcut. With two modifiers Shift is written before Ctrl.
  for (const Case& c : cases) {
    EXPECT_EQ(ShortCutToText(c.shortcut), c.text);
    EXPECT_EQ(TextToShortCut(c.text), c.shortcut) << c.text;
  }
  EXPECT_EQ(TextToShortCut("Ctrl+Nonsense"), 0);
  EXPECT_EQ(GetHotkey("&File"), 'F');
  EXPECT_EQ(GetHotkey("Save &as"), 'A');
  // A doubled ampersand is a literal one and marks no hotkey, so the result is 0. Stripping turns
  // it into a single ampersand and removes the one that does mark a letter.
  EXPECT_EQ(GetHotkey("Fish && Chips"), 0);
  EXPECT_EQ(StripHotkey("Fish && &Chips"), "Fish & Chips");
}

TEST(GuiMenus, RadioItemsOfAGroupExcludeEachOther) {
  TPopupMenu menu(nullptr);
  auto* a = new TMenuItem(&menu);
  auto* b = new TMenuItem(&menu);
  // Both the radio flag and a common group index are set before either item is checked; checking b
  // then has to uncheck a.
  for (TMenuItem* i : {a, b}) {
    i->SetRadioItem(true);
    i->SetGroupIndex(1);
    menu.Items()->Add(i);
  }
  a->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  // The menu holds two items, so an index of 5 is out of range and throws instead of returning
  // null.
  EXPECT_THROW(menu.Items()->Items(5), EMenuError);
}

TEST(GuiMenus, APopupMenuOpensOnTheRightButtonAndRunsItsItem) {
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 100, 100);
  auto* menu = new TPopupMenu(&form);
  Log log;
  menu->OnPopup = [&](TObject*) { log.push_back("popup"); };
  auto* item = NewItem(&form, "&Delete", 0, false, true, [&](TObject*) { log.push_back("delete"); });
  menu->Items()->Add(item);
  form.SetPopupMenu(menu);
  form.Show();
  guitest::Mouse(form.ClientWidget(), QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
  guitest::Mouse(form.ClientWidget(), QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
  // Press and release together fire OnPopup once, and the item has not run.
  EXPECT_EQ(log, Log{"popup"});
  EXPECT_TRUE(menu->IsShowing());
  // The item under the mouse gives the application its long hint, until the menu closes.
  item->SetHint("Delete|Deletes the guest");
  menu->Popup(10, 10);
  QMenu* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) shown = m;
  ASSERT_NE(shown, nullptr);
  // Hovering is triggered on the toolkit's action itself, without moving a mouse. Of the hint
  // "Delete|Deletes the guest" the application gets the part after the bar.
  shown->actions().at(0)->hover();
  EXPECT_EQ(Application()->Hint(), "Deletes the guest");
  menu->CloseMenu();
  EXPECT_EQ(Application()->Hint(), "");
  TComponent::Free(menu);
  EXPECT_EQ(form.PopupMenu(), nullptr);  // the form heard the menu go
}

// An item of the toolkit's menu that runs a modal dialog: the toolkit is
// still inside the menu's own handler while the dialog's loop runs, and uses
// the menu again once the click returns, so the menu stays until then,
// however the item was chosen and whatever happens to its pop-up meanwhile.
TEST(GuiMenus, AModalDialogRunFromAPopupMenuItemLeavesTheMenuAliveUntilTheClickReturns) {
  struct Case {
    const char* name;
    bool by_mouse;     // released over the item, else Down and Enter
    bool free_popup;   // the dialog's loop frees the pop-up menu
    bool popup_again;  // the dialog's loop pops the menu up again
  } cases[] = {{"chosen with the keyboard", false, false, false},
               {"chosen with the mouse", true, false, false},
               {"the pop-up freed in the dialog", false, true, false},
               {"the pop-up shown again in the dialog", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    auto* menu = new TPopupMenu(&form);
    // The QPointer turns null by itself when the menu is destroyed, so it can be asked at
    // different moments whether the menu still exists.
    QPointer<QMenu> shown;
    QMenu* chosen_from = nullptr;
    bool asked = false, alive_after_dialog = false, hidden_after_dialog = false;
    int clicks = 0;
    menu->Items()->Add(NewItem(&form, "&Tabs", 0, false, true, [&](TObject*) {
      ++clicks;
      // Queued before MessageDlg, this runs inside the dialog's loop, while the item's click is
      // still on the stack. It frees or reopens the pop-up first and then rejects the box, so that
      // the click can return.
      QTimer::singleShot(0, [&] {
        if (c.free_popup) TComponent::Free(menu);
        if (c.popup_again) menu->Popup(60, 60);
        QWidget* box = QApplication::activeModalWidget();
        asked = box != nullptr;
        if (box) static_cast<QDialog*>(box)->reject();
      });
      MessageDlg("Tabs", mtInformation, {mbOK});
      // Read directly after the dialog, still within the click, this is the moment at which the
      // menu must not yet have been deleted.
      alive_after_dialog = !shown.isNull();
      // What the toolkit does with the menu once the click returns.
      hidden_after_dialog = !chosen_from->isVisible();
    }));
    menu->Popup(40, 40);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) shown = m;
    ASSERT_FALSE(shown.isNull());
    chosen_from = shown.data();
    if (c.by_mouse) {
      // The position is computed from the action's own rectangle, so the mouse hits the item
      // whatever the font and frame sizes are.
      const QPoint at = shown->actionGeometry(shown->actions().at(0)).center();
      guitest::Mouse(shown, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      guitest::Mouse(shown, QEvent::MouseButtonPress, at);
      guitest::Mouse(shown, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    } else {
      for (int key : {Qt::Key_Down, Qt::Key_Return}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(shown, &e);
      }
    }
    // There is no flush before these checks: choosing the item runs the click and its dialog to
    // the end before the key or mouse call returns.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(alive_after_dialog) << "the menu was freed while its item ran";
    EXPECT_TRUE(hidden_after_dialog);
    // Once the toolkit is done with it, the menu goes.
    if (c.popup_again) menu->CloseMenu();
    // The deletion waits for the event loop, so the menu counts as gone after the flush and not
    // before.
    guitest::Flush();
    EXPECT_TRUE(shown.isNull());
  }
}


}  // namespace
