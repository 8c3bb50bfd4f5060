/*
 * Checks the object that holds the library's dialog texts and settings: its defaults, how a
 * component on a form hands its own values to it, and how dialog buttons are built from it. The
 * tests share one global object, reached through vcIntl(), which comes into being on first use and
 * is freed around each test. Default texts are looked up by published property name, so a table of
 * dotted paths can be compared with the run-time type information in both directions. A
 * component's values travel in one direction, from the component into the global object when
 * SetConnected(true) takes effect, and from there into buttons created afterwards. Order therefore
 * matters: set the values, connect, then build the dialog.
 */
#include "controls/base/vcintl.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "controls/base/vctypes.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/messages.h"
#include "gui/stdctrls.h"
#include "platform/rtl/strings.h"

namespace {

// Every test starts and ends with a fresh global object.
class IntlTest : public ::testing::Test {
 protected:
  // When no global object exists yet, vcIntl() makes one just to be freed here. Either way the
  // next call to vcIntl() in the test body starts from the defaults.
  void SetUp() override { TComponent::Free(vcIntl()); }
  void TearDown() override {
    TComponent::Free(vcIntl());
    // The screen object outlives the test, and the button sizes depend on its resolution, so a
    // test that raised it to 120 would change the results of those after it.
    Screen()->SetPixelsPerInch(96);
  }
};

// Follows a dotted path of published properties ("Navigator.Hints.FirstHint").
TObject* Walk(TObject* root, const std::string& path, std::string& last) {
  // The last name is handed back unresolved, because the caller reads it as a string property of
  // the returned object. A path without a dot gives back the root itself and the whole path as the
  // name.
  TObject* o = root;
  size_t from = 0;
  // For "Navigator.Hints.FirstHint" the first dot is at 9, so "Navigator" is fetched and from
  // becomes 10; the next dot is at 15, so "Hints" is fetched from that object and from becomes 16.
  // No dot is left, and last receives "FirstHint". Each name before the last must be an object
  // property, since its result is used for the next step.
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', from)) {
    o = GetObjectProp(o, path.substr(from, dot - from));
    from = dot + 1;
  }
  last = path.substr(from);
  return o;
}

// One expected default: a path as Walk takes it, starting at the global object, and the exact
// text. The comparison is literal, so ampersands, double blanks and the blank at the end of "Field
// : " all count.
struct DefaultText {
  const char* path;
  const char* text;
};

// The table serves two checks: the value behind each path, and the completeness of the list. A
// text newly published in one of the groups needs a row here, and a renamed property needs its
// path changed, or the first test fails. Captions and settings that sit on the object itself, such
// as BtnOKCaption, have no row and are checked one by one in that test.
const std::vector<DefaultText>& Defaults() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::vector<DefaultText> defaults = {
      {"UserMessages.vcDBGridDiscardChanges", "Discard changes to this record?"},
      {"UserMessages.PictureValidateError", "Invalid characters. Field : "},
      {"UserMessages.LocateNoMatches", "No matches found"},
      {"UserMessages.LocateNoMoreMatches", "No more matches found"},
      {"UserMessages.MemoChangesWarning", "Changes have been made!  Are you sure you wish to cancel?"},
      {"UserMessages.RichEditExitWarning", "Changes have been made!  Do you wish to save your changes?"},
      {"UserMessages.RichEditClearWarning", "Clear entire text?"},
      {"UserMessages.FilterDlgNoCriteria", "You have not selected any search criteria"},
      {"UserMessages.RecordViewExitWarning", "Changes have been made!  Do you wish to save your changes?"},
      {"FilterDialog.BtnViewSummary", "View Su&mmary"},
      {"FilterDialog.BtnViewSummaryHint", "View summary of current search criteria"},
      {"FilterDialog.BtnNewSearch", "&New Search"},
      {"FilterDialog.BtnNewSearchHint", "Start a new search"},
      {"FilterDialog.FieldOrderLabel", "Field Order"},
      {"FilterDialog.FieldOrderHint", "Sort field list alphabetically or in their natural logical order"},
      {"FilterDialog.AlphabeticLabel", "Alpha&betic"},
      {"FilterDialog.LogicalLabel", "&Logical"},
      {"FilterDialog.AllFieldsLabel", "&All"},
      {"FilterDialog.SearchedFieldsLabel", "&Searched"},
      {"FilterDialog.StartingRangeLabel", "&Starting Range"},
      {"FilterDialog.EndingRangeLabel", "En&ding Range"},
      {"FilterDialog.StartingRangeHint", "Enter starting range for field"},
      {"FilterDialog.EndingRangeHint", "Enter ending range for field"},
      {"FilterDialog.BtnClearMin", "&Clear"},
      {"FilterDialog.BtnClearMax", "Cl&ear"},
      {"FilterDialog.BtnClearFilterValue", "&Clear"},
      {"FilterDialog.BtnClearMinHint", "Clear starting range for field"},
      {"FilterDialog.BtnClearMaxHint", "Clear ending range for field"},
      {"FilterDialog.BtnClearFilterValueHint", "Clear the current field's search value"},
      {"FilterDialog.ByValueLabel", "By &Value"},
      {"FilterDialog.ByRangeLabel", "By &Range"},
      {"FilterDialog.FieldValueLabel", "Field &Value"},
      {"FilterDialog.FieldValueHint", "Enter field's search value"},
      {"FilterDialog.SearchTypeLabel", "Search Type"},
      {"FilterDialog.SearchTypeHint", "Specify how the Field Value should be compared"},
      {"FilterDialog.MatchExactLabel", "&Exact Match"},
      {"FilterDialog.MatchStartLabel", "&Partial Match at Beginning"},
      {"FilterDialog.MatchAnyLabel", "Partial Match Any&where"},
      {"FilterDialog.CaseSensitiveLabel", "Case Sensi&tive"},
      {"FilterDialog.CaseSensitiveHint", "Searching is case-sensitive"},
      {"FilterDialog.NonMatchingLabel", "N&on-matching records"},
      {"FilterDialog.NonMatchingHint", "Show records that do not match the field value criteria"},
      {"FilterDialog.SummaryFieldLabel", "Field"},
      {"FilterDialog.SummarySearchLabel", "Search Type"},
      {"FilterDialog.SummaryValueLabel", "Value"},
      {"FilterDialog.FieldsLabel", "&Fields"},
      {"FilterDialog.ValueRangeTabHint", "Search fields by value or by range"},
      {"FilterDialog.AllSearchedTabHint", "Show all fields or only currently searched fields"},
      {"FilterDialog.ViewSummaryNotText", "NOT"},
      {"SearchDialog.SearchCharLabel", "&Search Characters"},
      {"SearchDialog.SearchCharShortLabel", "&Search Char"},
      {"SearchDialog.SearchByLabel", "Search &By"},
      {"SearchDialog.StatusRecLabel", "Rec #"},
      {"SearchDialog.StatusOfLabel", "of"},
      {"SearchDialog.SearchCharHint", "Enter characters for incremental search"},
      {"SearchDialog.SearchByHint", "Incremental searching and sorting order"},
      {"LocateDialog.FieldValueLabel", "Field &Value"},
      {"LocateDialog.SearchTypeLabel", "&Search Type"},
      {"LocateDialog.CaseSensitiveLabel", "&Case-sensitive"},
      {"LocateDialog.MatchExactLabel", "&Exact Match"},
      {"LocateDialog.MatchStartLabel", "&Partial Match at Beginning"},
      {"LocateDialog.MatchAnyLabel", "Partial Match &Anywhere"},
      {"LocateDialog.FieldsLabel", "&Fields"},
      {"LocateDialog.BtnFirst", "Fi&rst"},
      {"LocateDialog.BtnNext", "&Next"},
      {"LocateDialog.BtnCancel", "Cancel"},
      {"LocateDialog.FieldValueHint", "Enter field's search value"},
      {"LocateDialog.CaseSensitiveHint", "Searching is case-sensitive"},
      {"LocateDialog.MatchExactHint", "Match occurs only if there is an exact match"},
      {"LocateDialog.MatchStartHint", "Match occurs if the start of the field's value matches"},
      {"LocateDialog.MatchAnyHint", "Match occurs if any part of the field matches"},
      {"LocateDialog.BtnFirstHint", "Find first match"},
      {"LocateDialog.BtnNextHint", "Find next match from current record"},
      {"LocateDialog.FieldNameHint", "Select the field to search on"},
      {"MonthCalendar.PopupYearLabel", "Edit Year"},
      {"MonthCalendar.EnterYearPrompt", "Enter Valid Year"},
      {"Navigator.ConfirmDeleteMessage", "Delete record?"},
      {"Navigator.Hints.FirstHint", "Move to first record"},
      {"Navigator.Hints.PriorHint", "Move to prior record"},
      {"Navigator.Hints.NextHint", "Move to next record"},
      {"Navigator.Hints.LastHint", "Move to last record"},
      {"Navigator.Hints.InsertHint", "Insert new record"},
      {"Navigator.Hints.DeleteHint", "Delete current record"},
      {"Navigator.Hints.EditHint", "Edit current record"},
      {"Navigator.Hints.PostHint", "Post changes of current record"},
      {"Navigator.Hints.CancelHint", "Cancel changes made to current record"},
      {"Navigator.Hints.RefreshHint", "Refresh the contents of the dataset"},
      {"Navigator.Hints.PriorPageHint", "Move backward %d records"},
      {"Navigator.Hints.NextPageHint", "Move forward %d records"},
      {"Navigator.Hints.SaveBookmarkHint", "Bookmark current record"},
      {"Navigator.Hints.RestoreBookmarkHint", "Go back to saved bookmark"},
      {"Navigator.Hints.RecordViewDialogHint", "View current record"},
      {"Navigator.Hints.LocateDialogHint", "Locate a specific record"},
      {"Navigator.Hints.FilterDialogHint", "Filter the dataset"},
      {"Navigator.Hints.SearchDialogHint", "Search the dataset"},
      {"RichEdit.FontNameComboHint", "Font | Changes the font of the selection"},
      {"RichEdit.FontSizeComboHint", "Font Size | Changes the font size of the selection"},
      {"RichEdit.NewButtonHint", "New | Creates a new document"},
      {"RichEdit.LoadButtonHint", "Load | Load from file"},
      {"RichEdit.SaveAsButtonHint", "Save As | Save to file"},
      {"RichEdit.PrintButtonHint", "Print | Prints the active document"},
      {"RichEdit.FindButtonHint", "Find | Finds the specified text"},
      {"RichEdit.CutButtonHint", "Cut | Cuts the selection and puts it on the Clipboard"},
      {"RichEdit.CopyButtonHint", "Copy | Copies the selection and puts it on the Clipboard"},
      {"RichEdit.UndoButtonHint", "Undo | Reverses the last action"},
      {"RichEdit.PasteButtonHint", "Paste | Inserts Clipboard contents"},
      {"RichEdit.BoldButtonHint", "Bold | Makes the selection bold (toggle)"},
      {"RichEdit.UnderlineButtonHint", "Underline | Formats the selection with a continuous underline (toggle)"},
      {"RichEdit.ItalicButtonHint", "Italic | Makes the selection italic (toggle)"},
      {"RichEdit.LeftButtonHint", "Align Left | Left-justifies paragraph (toggle)"},
      {"RichEdit.CenterButtonHint", "Center | Center-justifies paragraph (toggle)"},
      {"RichEdit.RightButtonHint", "Align Right | Right-justifies paragraph (toggle)"},
      {"RichEdit.BulletButtonHint", "Bullets | Inserts a bullet on this line (toggle)"},
      {"RichEdit.SaveExitHint", "Save And Exit | Saves changes and exits editor"},
      {"RichEdit.PageSetupHint", "Page Setup | Changes page layout settings"},
      {"RichEdit.ExitHint", "Exit"},
      {"RichEdit.ClearHint", "Erases the Selection"},
      {"RichEdit.SelectAllHint", "Selects all of the text"},
      {"RichEdit.FindNextHint", "Repeats the last find"},
      {"RichEdit.ReplaceHint", "Replaces specific text with different text"},
      {"RichEdit.InsertObjectHint", "Inserts new embedded object"},
      {"RichEdit.ToolbarHint", "Shows or hides the toolbar"},
      {"RichEdit.FormatBarHint", "Shows or hides the format bar"},
      {"RichEdit.ViewStatusBarHint", "Shows or hides the status bar"},
      {"RichEdit.OptionsHint", "Sets options"},
      {"RichEdit.FontHint", "Selects font for current selection"},
      {"RichEdit.ParagraphHint", "Formats current or selected paragraph(s)"},
      {"RichEdit.TabsHint", "Sets tabs"},
      {"RichEdit.CAPLockCaption", "CAP"},
      {"RichEdit.NUMLockCaption", "NUM"},
      {"RichEdit.MenuLabels.FileCaption", "&File"},
      {"RichEdit.MenuLabels.LoadCaption", "&Load"},
      {"RichEdit.MenuLabels.SaveAsCaption", "Save &As"},
      {"RichEdit.MenuLabels.SaveExitCaption", "&Save and Exit"},
      {"RichEdit.MenuLabels.PrintCaption", "&Print"},
      {"RichEdit.MenuLabels.PageSetupCaption", "Page Set&up"},
      {"RichEdit.MenuLabels.ExitCaption", "E&xit"},
      {"RichEdit.MenuLabels.EditCaption", "&Edit"},
      {"RichEdit.MenuLabels.UndoCaption", "&Undo"},
      {"RichEdit.MenuLabels.CutCaption", "Cu&t"},
      {"RichEdit.MenuLabels.CopyCaption", "&Copy"},
      {"RichEdit.MenuLabels.PasteCaption", "&Paste"},
      {"RichEdit.MenuLabels.ClearCaption", "Cle&ar"},
      {"RichEdit.MenuLabels.SelectallCaption", "Select A&ll"},
      {"RichEdit.MenuLabels.FindCaption", "&Find"},
      {"RichEdit.MenuLabels.FindNextCaption", "Find &Next"},
      {"RichEdit.MenuLabels.ReplaceCaption", "R&eplace"},
      {"RichEdit.MenuLabels.InsertObjectCaption", "&Object..."},
      {"RichEdit.MenuLabels.ViewCaption", "&View"},
      {"RichEdit.MenuLabels.ToolbarCaption", "&Toolbar"},
      {"RichEdit.MenuLabels.FormatBarCaption", "&Format Bar"},
      {"RichEdit.MenuLabels.ViewStatusBarCaption", "&Status Bar"},
      {"RichEdit.MenuLabels.OptionsCaption", "&Options"},
      {"RichEdit.MenuLabels.FormatCaption", "F&ormat"},
      {"RichEdit.MenuLabels.FontCaption", "&Font"},
      {"RichEdit.MenuLabels.BulletStyleCaption", "&Bullet Style"},
      {"RichEdit.MenuLabels.ParagraphCaption", "&Paragraph"},
      {"RichEdit.MenuLabels.TabsCaption", "&Tabs"},
      {"RichEdit.MenuLabels.HelpCaption", "Help"},
      {"RichEdit.PopupMenuLabels.EditCaption", "&Edit"},
      {"RichEdit.PopupMenuLabels.ViewCaption", "&View"},
      {"RichEdit.PopupMenuLabels.CutCaption", "Cu&t"},
      {"RichEdit.PopupMenuLabels.CopyCaption", "&Copy"},
      {"RichEdit.PopupMenuLabels.PasteCaption", "&Paste"},
      {"RichEdit.PopupMenuLabels.FontCaption", "&Font"},
      {"RichEdit.PopupMenuLabels.BulletStyleCaption", "&Bullet Style"},
      {"RichEdit.PopupMenuLabels.BoldCaption", "B&old"},
      {"RichEdit.PopupMenuLabels.ItalicCaption", "&Italic"},
      {"RichEdit.PopupMenuLabels.UnderlineCaption", "&Underline"},
      {"RichEdit.PopupMenuLabels.ParagraphCaption", "P&aragraph"},
      {"RichEdit.PopupMenuLabels.TabsCaption", "&Tabs"},
      {"RichEdit.PopupMenuLabels.FindCaption", "Fin&d"},
      {"RichEdit.PopupMenuLabels.ReplaceCaption", "&Replace"},
      {"RichEdit.PopupMenuLabels.InsertObjectCaption", "Insert &Object..."},
      {"RichEdit.ParagraphDialog.ParagraphDlgCaption", "Paragraph"},
      {"RichEdit.ParagraphDialog.IndentationGroupBoxCaption", "Indentation"},
      {"RichEdit.ParagraphDialog.LeftEditHint", "Left Indentation"},
      {"RichEdit.ParagraphDialog.RightEditHint", "Right Indentation"},
      {"RichEdit.ParagraphDialog.FirstLineEditHint", "First Line of Paragraph Indentation"},
      {"RichEdit.ParagraphDialog.AlignmentHint", "Changes Alignment of Paragraph"},
      {"RichEdit.ParagraphDialog.LeftEditCaption", "Left:"},
      {"RichEdit.ParagraphDialog.RightEditCaption", "Right:"},
      {"RichEdit.ParagraphDialog.FirstLineEditCaption", "First line:"},
      {"RichEdit.ParagraphDialog.SpacingGroupCaption", "Spacing"},
      {"RichEdit.ParagraphDialog.BeforeParagraphCaption", "&Before"},
      {"RichEdit.ParagraphDialog.AfterParagraphCaption", "Aft&er"},
      {"RichEdit.ParagraphDialog.WithinParagraphCaption", "Li&ne Spacing"},
      {"RichEdit.ParagraphDialog.WithinParagraphAtCaption", "&At"},
      {"RichEdit.ParagraphDialog.AlignmentCaption", "Alignment"},
      {"RichEdit.ParagraphDialog.AlignLeft", "Left"},
      {"RichEdit.ParagraphDialog.AlignRight", "Right"},
      {"RichEdit.ParagraphDialog.AlignCenter", "Center"},
      {"RichEdit.TabDialog.TabDlgCaption", "Tab"},
      {"RichEdit.TabDialog.TabGroupBoxCaption", "&Tab Stop Position"},
      {"RichEdit.TabDialog.SetTabButtonCaption", "Set"},
      {"RichEdit.TabDialog.ClearTabButtonCaption", "Clear"},
      {"RichEdit.TabDialog.ClearAllButtonCaption", "Clear All"},
      {"RichEdit.TabDialog.TabPositionEditHint", "Tab Position Edit Box"},
      {"RichEdit.TabDialog.ListBoxHint", "List of tabs and their positions"},
      {"RichEdit.TabDialog.SetButtonHint", "Set a new tab position"},
      {"RichEdit.TabDialog.ClearButtonHint", "Clear the selected tab position"},
      {"RichEdit.TabDialog.ClearAllButtonHint", "Clear all the tabs"},
  };
  return defaults;
}

// Every published string below an object, as dotted paths.
void CollectTexts(TObject* o, const std::string& prefix, std::set<std::string>& out) {
  // String properties are recorded and object properties are entered with a longer prefix:
  // "Navigator." yields "Navigator.ConfirmDeleteMessage" and, through Hints,
  // "Navigator.Hints.FirstHint". Other kinds are passed over. The walk relies on published objects
  // that exist and form a tree: a null one would be dereferenced, and one that led back to its
  // parent would never end.
  for (const TPropInfo* p : GetPropList(o->ClassInfo())) {
    if (p->Kind == pkString) out.insert(prefix + p->Name);
    if (p->Kind == pkClass) CollectTexts(p->GetObj(o), prefix + p->Name + ".", out);
  }
}

// Works from both ends: the table is read against the object, then the object's type information
// is read against the table. The first finds a wrong text, the second a text nobody listed.
TEST_F(IntlTest, EveryDefaultTextIsTheLibrarysOwn) {
  TvcIntl* intl = vcIntl();
  std::set<std::string> listed;
  for (const auto& d : Defaults()) {
    std::string name;
    TObject* group = Walk(intl, d.path, name);
    // The path is added to the failure message because the same line runs for the whole table.
    EXPECT_EQ(GetStrProp(group, name), d.text) << d.path;
    listed.insert(d.path);
  }
  // No text of a group is left without its default.
  std::set<std::string> published;
  // The walk starts at the groups instead of at intl, so strings published on the object itself
  // stay out of the comparison.
  for (const char* group : {"Navigator", "SearchDialog", "LocateDialog", "MonthCalendar", "FilterDialog", "RichEdit",
                            "UserMessages"})
    CollectTexts(GetObjectProp(intl, group), std::string(group) + ".", published);
  // The sets must be equal, not merely contained in one another: an unlisted text fails, and so
  // does a row whose path lies outside the groups named above.
  EXPECT_EQ(published, listed);

  EXPECT_TRUE(intl->OKCancelBitmapped());
  EXPECT_EQ(intl->BtnOKCaption(), "&OK");
  EXPECT_EQ(intl->BtnCancelCaption(), "Cancel");
  EXPECT_EQ(intl->CheckBoxInGridStyle(), cbStyleAuto);
  EXPECT_EQ(intl->VersionVidiVozer(), "4.02G");
  EXPECT_EQ(intl->FilterMemoSize(), 65536);
  EXPECT_TRUE(intl->UseLocateMethodForSearch());
  EXPECT_TRUE(intl->DialogFontStyle().Empty());
  EXPECT_EQ(intl->DefaultEpochYear(), 1950);
  EXPECT_FALSE(intl->Connected());
  EXPECT_TRUE(intl->ReopenOnCancelRange);
  // The setter accepts a value without keeping it: after "9" the property still reads "4.02G".
  intl->SetVersionVidiVozer("9");
  EXPECT_EQ(intl->VersionVidiVozer(), "4.02G");
}

// A component with its own texts and settings, as a form would carry it.
TvcIntl* MakeReworded(TComponent* owner) {
  // The values set here differ from the defaults checked in the first test, so one that fails to
  // be copied shows up as its default. The texts lie at different depths (on the object, in a
  // group, in a group within a group) to exercise nested copying as well. The component belongs to
  // owner and is left unconnected; the caller decides when to connect.
  auto* mine = new TvcIntl(owner);
  mine->UserMessages()->SetPictureValidateError("Bad text in ");
  mine->Navigator()->Hints()->SetFirstHint("To the first guest");
  mine->RichEdit()->TabDialog()->SetTabDlgCaption("Tabs");
  mine->SetBtnOKCaption("&Fine");
  mine->SetOKCancelBitmapped(false);
  mine->SetCheckBoxInGridStyle(cbStyleXmark);
  mine->SetDialogFontStyle({fsBold});
  mine->SetUseLocateMethodForSearch(false);
  mine->ReopenOnCancelRange = false;
  mine->SetDefaultEpochYear(1930);
  mine->SetFilterMemoSize(100);
  return mine;
}

// Follows one component through its whole life: unconnected, connected, changed, connected again
// and freed. The order of the steps matters, as each expectation builds on what the global object
// received before.
TEST_F(IntlTest, ConnectCopiesTextsAndSettingsIntoTheGlobalObject) {
  TComponent owner(nullptr);
  TvcIntl* mine = MakeReworded(&owner);
  TvcIntl* global = vcIntl();
  // The component already carries "Bad text in " here, so this shows that text setters alone do
  // not touch the global object.
  EXPECT_EQ(global->UserMessages()->PictureValidateError(), "Invalid characters. Field : ");

  // Outside loading the copy is made at once, inside this call.
  mine->SetConnected(true);
  EXPECT_EQ(global->UserMessages()->PictureValidateError(), "Bad text in ");
  EXPECT_EQ(global->Navigator()->Hints()->FirstHint(), "To the first guest");
  EXPECT_EQ(global->RichEdit()->TabDialog()->TabDlgCaption(), "Tabs");
  EXPECT_EQ(global->LocateDialog()->BtnFirst(), "Fi&rst");  // untouched texts stay
  EXPECT_EQ(global->BtnOKCaption(), "&Fine");
  EXPECT_FALSE(global->OKCancelBitmapped());
  EXPECT_EQ(global->CheckBoxInGridStyle(), cbStyleXmark);
  EXPECT_TRUE(global->DialogFontStyle().Contains(fsBold));
  EXPECT_FALSE(global->UseLocateMethodForSearch());
  EXPECT_FALSE(global->ReopenOnCancelRange);
  EXPECT_EQ(global->DefaultEpochYear(), 1930);
  EXPECT_EQ(global->FilterMemoSize(), 100);
  // The free function reports the connected size as well, so callers of it see 100 instead of the
  // default 65536.
  EXPECT_EQ(vcFilterMemoSize(), 100);
  EXPECT_FALSE(global->Connected());  // not copied

  // Later text changes wait for the next Connect; the check-box style does not.
  mine->UserMessages()->SetPictureValidateError("Later ");
  // Set after the text on purpose: the new style reaches the global object at once, and the next
  // check shows that it did not take the waiting text along with it.
  mine->SetCheckBoxInGridStyle(cbStyleCheckmark);
  EXPECT_EQ(global->UserMessages()->PictureValidateError(), "Bad text in ");
  EXPECT_EQ(global->CheckBoxInGridStyle(), cbStyleCheckmark);
  // Connected is already true here, yet the copy must run again. A setter that returned early on
  // an unchanged value would leave "Bad text in " in place.
  mine->SetConnected(true);
  EXPECT_EQ(global->UserMessages()->PictureValidateError(), "Later ");

  // Freeing the component leaves the copied values.
  TComponent::Free(mine);
  // The same pointer shows that the global object is separate from the component and was not
  // replaced when the component went away.
  EXPECT_EQ(vcIntl(), global);
  EXPECT_EQ(global->UserMessages()->PictureValidateError(), "Later ");

  // Connecting the global object to itself does nothing; freeing it clears
  // the reference, and the next use starts from the defaults.
  global->SetConnected(true);
  // The local pointer dangles from here on, so the last check has to go through vcIntl().
  TComponent::Free(global);
  EXPECT_EQ(vcIntl()->UserMessages()->PictureValidateError(), "Invalid characters. Field : ");
}

// Loading is played by hand with BeginLoading and EndLoading around the setter, the way a stored
// form would set the property. Both components carry "&Fine", so the caption of the global object
// tells whether a copy took place.
TEST_F(IntlTest, LoadingConnectsOnlyWhenConnectedIsStored) {
  TComponent form(nullptr);
  TvcIntl* off = MakeReworded(&form);
  // Called after the component was created, so that it is already among those owned by the form
  // when loading begins.
  BeginLoading(&form);
  // Storing false explicitly shows that the end of loading does not copy by itself; it takes a
  // stored true.
  off->SetConnected(false);
  EndLoading(&form);
  EXPECT_EQ(vcIntl()->BtnOKCaption(), "&OK");

  TComponent form2(nullptr);
  TvcIntl* on = MakeReworded(&form2);
  BeginLoading(&form2);
  // While loading, the setter may only note the value, because properties read later would
  // otherwise miss the copy. EndLoading then does the connecting.
  on->SetConnected(true);
  EXPECT_EQ(vcIntl()->BtnOKCaption(), "&OK");  // not before loading ends
  EndLoading(&form2);
  EXPECT_EQ(vcIntl()->BtnOKCaption(), "&Fine");
}

// Runs both button classes at two resolutions. The sizes at 120 fit those at 96 scaled by 120/96
// with the fraction dropped: 77 gives 96.25 and so 96, 27 gives 33.75 and so 33, 24 gives 30. The
// 33 is the telling case, since rounding to nearest would give 34.
TEST_F(IntlTest, CommonButtonsFollowTheGlobalObjectAndTheScreen) {
  struct Case {
    bool bitmapped;
    int ppi;
    int width, height;
  };
  for (const Case& c : {Case{true, 96, 77, 27}, Case{false, 96, 77, 24}, Case{true, 120, 96, 33},
                        Case{false, 120, 96, 30}}) {
    // Both settings must be in place before the button is created, as its class and size are
    // chosen then. They are set on the global object directly, so no connecting is needed.
    vcIntl()->SetOKCancelBitmapped(c.bitmapped);
    Screen()->SetPixelsPerInch(c.ppi);
    // A fresh form for each case owns the buttons made below and takes them with it at the end of
    // the round.
    TForm form(nullptr);
    TButton* ok = vcCreateCommonButton(&form, bkOK);
    EXPECT_EQ(ok->Width(), c.width);
    EXPECT_EQ(ok->Height(), c.height);
    // Compared with the flag instead of just expected, so a plain button where a bitmap one is due
    // fails, and the reverse does too.
    EXPECT_EQ(dynamic_cast<TBitBtn*>(ok) != nullptr, c.bitmapped);
    EXPECT_EQ(ok->Owner(), &form);
    EXPECT_EQ(ok->Parent(), &form);
    // The button arrives hidden, which leaves the dialog to place it first and then show it.
    EXPECT_FALSE(ok->Visible());
    EXPECT_EQ(ok->Caption(), "&OK");
    EXPECT_EQ(ok->ModalResult(), mrOk);

    TButton* cancel = vcCreateCommonButton(&form, bkCancel);
    EXPECT_EQ(cancel->Caption(), "Cancel");
    EXPECT_EQ(cancel->ModalResult(), mrCancel);
    EXPECT_TRUE(cancel->Cancel());
    EXPECT_EQ(vcCreateCommonButton(&form, bkHelp)->Caption(), "Help");
    // Margin, glyph count and spacing exist only on the bitmap class, so the plain cases skip this
    // block.
    if (auto* b = dynamic_cast<TBitBtn*>(ok)) {
      EXPECT_EQ(b->Margin(), 2);
      EXPECT_EQ(b->NumGlyphs(), 2);
      EXPECT_EQ(b->Spacing(), -1);
      // A negative height gives the character height in pixels without the internal leading. The
      // same -11 is expected at 96 and at 120, so the font height does not grow with the button's
      // bounds.
      EXPECT_EQ(b->Font()->Height(), -11);
    }
  }
}

// Follows a caption and a font style the whole way: from a form's component into the global
// object, and from there into a button.
TEST_F(IntlTest, ACaptionChangeReachesADialogBuiltAfterIt) {
  TComponent owner(nullptr);
  auto* mine = new TvcIntl(&owner);
  mine->SetBtnCancelCaption("&Leave");
  mine->SetDialogFontStyle({fsItalic});
  // Comes after the setters, because a text changed later would wait for the next connecting, and
  // before the button is made, because the button takes its caption from the global object on
  // creation.
  mine->SetConnected(true);

  TForm dialog(nullptr);
  TButton* cancel = vcCreateCommonButton(&dialog, bkCancel);
  EXPECT_EQ(cancel->Caption(), "&Leave");
  EXPECT_TRUE(cancel->Font()->Style().Contains(fsItalic));
}

// Four runs: bitmap and plain buttons, each with Escape and with Enter. A new dialog is built for
// each run, since its buttons keep the class they were created with.
TEST_F(IntlTest, EscapeAndEnterPressTheCommonButtonsOfAModalDialog) {
  for (bool plain : {false, true}) {
    vcIntl()->SetOKCancelBitmapped(!plain);
    for (Word key : {Word(VK_ESCAPE), Word(VK_RETURN)}) {
      // Declared before the dialog, so it is still alive when the dialog is destroyed.
      TScriptedDialogs script;
      TForm dialog(nullptr);
      dialog.SetBounds(0, 0, 300, 150);
      // The edit takes the focus so that the key is pressed in a control that is no button. The
      // result then shows that the dialog passed the key on to its default or cancel button.
      auto* edit = new TEdit(&dialog);
      edit->SetParent(&dialog);
      edit->SetBounds(10, 10, 100, 21);
      TButton* ok = vcCreateCommonButton(&dialog, bkOK);
      // Enter needs a default button, and the test marks it itself. The cancel button already
      // comes with Cancel set, as the test of the common buttons checks, so nothing is added for
      // Escape.
      ok->SetDefault(true);
      TButton* cancel = vcCreateCommonButton(&dialog, bkCancel);
      // The buttons come hidden, so they are placed below the edit and shown here. With a width of
      // 77 the first one ends at 87, clear of the second at 100.
      ok->SetLeft(10), ok->SetTop(60), ok->Show();
      cancel->SetLeft(100), cancel->SetTop(60), cancel->Show();
      // Registered before ShowModal, which does not return until the dialog is closed; the key has
      // to be sent from within that call.
      script.OnModal([&](TCustomForm&) {
        edit->SetFocus();
        edit->SimulateKey(key);
      });
      // The result is the ModalResult of the button that was pressed, so it also tells which of
      // the two the key reached. The value of plain in the message names the button class that
      // failed.
      EXPECT_EQ(dialog.ShowModal(), key == VK_ESCAPE ? mrCancel : mrOk) << plain;
      // Checked separately, because trouble noted by the script does not show in the modal result.
      EXPECT_TRUE(script.Failures().empty());
    }
  }
}

}  // namespace
