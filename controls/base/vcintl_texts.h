// The default texts of the international object, one list per group, as
// X(PropertyName, "default text") in property order. vcintl.h turns each list
// into a class with one published string property per entry.
#pragma once

// Each list is expanded twice, with VC_INTL_DECLARE_TEXT and with VC_INTL_DECLARE_MEMBER. The
// entry LocateNoMatches thus becomes LocateNoMatches(), SetLocateNoMatches() and a member
// LocateNoMatches_ that starts as "No matches found". An entry name must therefore be an
// identifier used once in its list, and a line followed by another entry needs its trailing
// backslash. The questions about changes differ in sense: yes to MemoChangesWarning means cancel,
// yes to RichEditExitWarning means save. PictureValidateError ends in a colon and a space, which a
// rewording should keep if other text is to follow it.
#define VC_INTL_USER_MESSAGES(X)                                                    \
  X(vcDBGridDiscardChanges, "Discard changes to this record?")                      \
  X(PictureValidateError, "Invalid characters. Field : ")                           \
  X(LocateNoMatches, "No matches found")                                            \
  X(LocateNoMoreMatches, "No more matches found")                                   \
  X(MemoChangesWarning, "Changes have been made!  Are you sure you wish to cancel?") \
  X(RichEditExitWarning, "Changes have been made!  Do you wish to save your changes?") \
  X(RichEditClearWarning, "Clear entire text?")                                     \
  X(FilterDlgNoCriteria, "You have not selected any search criteria")               \
  X(RecordViewExitWarning, "Changes have been made!  Do you wish to save your changes?")

// An ampersand marks the next letter as the control's access key, so "View Su&mmary" answers to
// Alt+M, and a literal ampersand has to be doubled. The letter belongs to the text: a translation
// must choose its own, unlike those of controls visible at the same time. The two range buttons
// both read Clear but differ in their key, C for BtnClearMin and E for BtnClearMax. Hints carry no
// ampersand. SearchTypeLabel and SummarySearchLabel start with the same words yet are separate
// properties, so rewording one leaves the other as it was.
#define VC_INTL_FILTER_DIALOG(X)                                                             \
  X(BtnViewSummary, "View Su&mmary")                                                         \
  X(BtnViewSummaryHint, "View summary of current search criteria")                           \
  X(BtnNewSearch, "&New Search")                                                             \
  X(BtnNewSearchHint, "Start a new search")                                                  \
  X(FieldOrderLabel, "Field Order")                                                          \
  X(FieldOrderHint, "Sort field list alphabetically or in their natural logical order")      \
  X(AlphabeticLabel, "Alpha&betic")                                                          \
  X(LogicalLabel, "&Logical")                                                                \
  X(AllFieldsLabel, "&All")                                                                  \
  X(SearchedFieldsLabel, "&Searched")                                                        \
  X(StartingRangeLabel, "&Starting Range")                                                   \
  X(EndingRangeLabel, "En&ding Range")                                                       \
  X(StartingRangeHint, "Enter starting range for field")                                     \
  X(EndingRangeHint, "Enter ending range for field")                                         \
  X(BtnClearMin, "&Clear")                                                                   \
  X(BtnClearMax, "Cl&ear")                                                                   \
  X(BtnClearFilterValue, "&Clear")                                                           \
  X(BtnClearMinHint, "Clear starting range for field")                                       \
  X(BtnClearMaxHint, "Clear ending range for field")                                         \
  X(BtnClearFilterValueHint, "Clear the current field's search value")                      \
  X(ByValueLabel, "By &Value")                                                               \
  X(ByRangeLabel, "By &Range")                                                               \
  X(FieldValueLabel, "Field &Value")                                                         \
  X(FieldValueHint, "Enter field's search value")                                            \
  X(SearchTypeLabel, "Search Type")                                                          \
  X(SearchTypeHint, "Specify how the Field Value should be compared")                        \
  X(MatchExactLabel, "&Exact Match")                                                         \
  X(MatchStartLabel, "&Partial Match at Beginning")                                          \
  X(MatchAnyLabel, "Partial Match Any&where")                                                \
  X(CaseSensitiveLabel, "Case Sensi&tive")                                                   \
  X(CaseSensitiveHint, "Searching is case-sensitive")                                        \
  X(NonMatchingLabel, "N&on-matching records")                                               \
  X(NonMatchingHint, "Show records that do not match the field value criteria")             \
  X(SummaryFieldLabel, "Field")                                                              \
  X(SummarySearchLabel, "Search Type")                                                       \
  X(SummaryValueLabel, "Value")                                                              \
  X(FieldsLabel, "&Fields")                                                                  \
  X(ValueRangeTabHint, "Search fields by value or by range")                                 \
  X(AllSearchedTabHint, "Show all fields or only currently searched fields")                 \
  X(ViewSummaryNotText, "NOT")

// SearchCharLabel and SearchCharShortLabel are a long and a short wording of one caption with the
// same access key, S, so a change to one usually calls for the same change to the other.
// StatusRecLabel and StatusOfLabel are bare fragments without a format placeholder. A number shown
// beside them has to be joined on by the code that reads them, and a translation cannot move it by
// rewording the text.
#define VC_INTL_SEARCH_DIALOG(X)                                  \
  X(SearchCharLabel, "&Search Characters")                        \
  X(SearchCharShortLabel, "&Search Char")                         \
  X(SearchByLabel, "Search &By")                                  \
  X(StatusRecLabel, "Rec #")                                      \
  X(StatusOfLabel, "of")                                          \
  X(SearchCharHint, "Enter characters for incremental search")    \
  X(SearchByHint, "Incremental searching and sorting order")

// Several names, such as FieldValueLabel and MatchAnyLabel, also occur in the filter dialog's
// list. That is no clash, because each list becomes a class of its own, but the texts are stored
// apart and have to be reworded apart. Access keys here are all different: F belongs to
// FieldsLabel, which is why BtnFirst is reached by R. The three match labels have the same three
// meanings as the cases of vcMatchText: for the value "Smi", "Smith" matches at the beginning and
// anywhere, but not exactly. BtnCancel is independent of BtnCancelCaption in TvcIntl.
#define VC_INTL_LOCATE_DIALOG(X)                                                  \
  X(FieldValueLabel, "Field &Value")                                              \
  X(SearchTypeLabel, "&Search Type")                                              \
  X(CaseSensitiveLabel, "&Case-sensitive")                                        \
  X(MatchExactLabel, "&Exact Match")                                              \
  X(MatchStartLabel, "&Partial Match at Beginning")                               \
  X(MatchAnyLabel, "Partial Match &Anywhere")                                     \
  X(FieldsLabel, "&Fields")                                                       \
  X(BtnFirst, "Fi&rst")                                                           \
  X(BtnNext, "&Next")                                                             \
  X(BtnCancel, "Cancel")                                                          \
  X(FieldValueHint, "Enter field's search value")                                 \
  X(CaseSensitiveHint, "Searching is case-sensitive")                             \
  X(MatchExactHint, "Match occurs only if there is an exact match")               \
  X(MatchStartHint, "Match occurs if the start of the field's value matches")     \
  X(MatchAnyHint, "Match occurs if any part of the field matches")                \
  X(BtnFirstHint, "Find first match")                                             \
  X(BtnNextHint, "Find next match from current record")                           \
  X(FieldNameHint, "Select the field to search on")

// Neither text has a placeholder, so the prompt cannot name the years that are accepted. The
// defaults are member initializers: they apply to each newly made object, and a later call of a
// setter replaces the text in that one object only.
#define VC_INTL_MONTH_CALENDAR(X)      \
  X(PopupYearLabel, "Edit Year")       \
  X(EnterYearPrompt, "Enter Valid Year")

// This list and VC_INTL_RICH_EDIT are expanded inside handwritten classes instead of through
// VC_INTL_TEXT_CLASS, because those classes also own groups of further texts. The question is read
// as vcIntl()->Navigator()->ConfirmDeleteMessage(), while a button's hint lies one level deeper,
// as in vcIntl()->Navigator()->Hints()->DeleteHint(). Even with one entry it stays a list, so that
// the same two macros can produce its accessors and its member.
#define VC_INTL_NAVIGATOR(X) X(ConfirmDeleteMessage, "Delete record?")

// PriorPageHint and NextPageHint are format strings: %d stands for a whole number, so that with 10
// the first reads "Move backward 10 records". A rewording may move the %d but should keep exactly
// one and add no other percent sequence. The setters store whatever they are given and check
// nothing, so a wrong placeholder is not noticed when the text is set. The other hints here are
// plain texts without placeholders.
#define VC_INTL_NAVIGATOR_HINTS(X)                                 \
  X(FirstHint, "Move to first record")                             \
  X(PriorHint, "Move to prior record")                             \
  X(NextHint, "Move to next record")                               \
  X(LastHint, "Move to last record")                               \
  X(InsertHint, "Insert new record")                               \
  X(DeleteHint, "Delete current record")                           \
  X(EditHint, "Edit current record")                               \
  X(PostHint, "Post changes of current record")                    \
  X(CancelHint, "Cancel changes made to current record")           \
  X(RefreshHint, "Refresh the contents of the dataset")            \
  X(PriorPageHint, "Move backward %d records")                     \
  X(NextPageHint, "Move forward %d records")                       \
  X(SaveBookmarkHint, "Bookmark current record")                   \
  X(RestoreBookmarkHint, "Go back to saved bookmark")              \
  X(RecordViewDialogHint, "View current record")                   \
  X(LocateDialogHint, "Locate a specific record")                  \
  X(FilterDialogHint, "Filter the dataset")                        \
  X(SearchDialogHint, "Search the dataset")

// Entries from FontNameComboHint to PageSetupHint are two-part hints: by the usual convention the
// words before the bar are the short hint shown at the control, and those after it the long
// description, for example for a status bar. "Cut | Cuts the selection..." thus gives "Cut" as its
// short part. A translation has to keep the bar, or the whole sentence serves as the short hint.
// From ExitHint on the texts have a single part. CAPLockCaption and NUMLockCaption are short
// captions, not hints, although they stand in the same list.
#define VC_INTL_RICH_EDIT(X)                                                                       \
  X(FontNameComboHint, "Font | Changes the font of the selection")                                 \
  X(FontSizeComboHint, "Font Size | Changes the font size of the selection")                       \
  X(NewButtonHint, "New | Creates a new document")                                                 \
  X(LoadButtonHint, "Load | Load from file")                                                       \
  X(SaveAsButtonHint, "Save As | Save to file")                                                    \
  X(PrintButtonHint, "Print | Prints the active document")                                         \
  X(FindButtonHint, "Find | Finds the specified text")                                             \
  X(CutButtonHint, "Cut | Cuts the selection and puts it on the Clipboard")                        \
  X(CopyButtonHint, "Copy | Copies the selection and puts it on the Clipboard")                    \
  X(UndoButtonHint, "Undo | Reverses the last action")                                             \
  X(PasteButtonHint, "Paste | Inserts Clipboard contents")                                         \
  X(BoldButtonHint, "Bold | Makes the selection bold (toggle)")                                    \
  X(UnderlineButtonHint, "Underline | Formats the selection with a continuous underline (toggle)") \
  X(ItalicButtonHint, "Italic | Makes the selection italic (toggle)")                              \
  X(LeftButtonHint, "Align Left | Left-justifies paragraph (toggle)")                              \
  X(CenterButtonHint, "Center | Center-justifies paragraph (toggle)")                              \
  X(RightButtonHint, "Align Right | Right-justifies paragraph (toggle)")                            \
  X(BulletButtonHint, "Bullets | Inserts a bullet on this line (toggle)")                          \
  X(SaveExitHint, "Save And Exit | Saves changes and exits editor")                                \
  X(PageSetupHint, "Page Setup | Changes page layout settings")                                    \
  X(ExitHint, "Exit")                                                                              \
  X(ClearHint, "Erases the Selection")                                                             \
  X(SelectAllHint, "Selects all of the text")                                                      \
  X(FindNextHint, "Repeats the last find")                                                         \
  X(ReplaceHint, "Replaces specific text with different text")                                     \
  X(InsertObjectHint, "Inserts new embedded object")                                               \
  X(ToolbarHint, "Shows or hides the toolbar")                                                     \
  X(FormatBarHint, "Shows or hides the format bar")                                                \
  X(ViewStatusBarHint, "Shows or hides the status bar")                                            \
  X(OptionsHint, "Sets options")                                                                   \
  X(FontHint, "Selects font for current selection")                                                \
  X(ParagraphHint, "Formats current or selected paragraph(s)")                                     \
  X(TabsHint, "Sets tabs")                                                                         \
  X(CAPLockCaption, "CAP")                                                                         \
  X(NUMLockCaption, "NUM")

// Entries run menu by menu, each menu's caption followed by its items, and access keys need to
// differ only among captions shown together. F can therefore mark File in the menu bar, Find in
// the Edit menu and Font in the Format menu, whereas Format itself uses O because File already has
// F beside it. When moving an item to another menu, compare its letter with its new neighbours.
// The texts are read through vcIntl()->RichEdit()->MenuLabels().
#define VC_INTL_RICH_MENU_LABELS(X)          \
  X(FileCaption, "&File")                    \
  X(LoadCaption, "&Load")                    \
  X(SaveAsCaption, "Save &As")               \
  X(SaveExitCaption, "&Save and Exit")       \
  X(PrintCaption, "&Print")                  \
  X(PageSetupCaption, "Page Set&up")         \
  X(ExitCaption, "E&xit")                    \
  X(EditCaption, "&Edit")                    \
  X(UndoCaption, "&Undo")                    \
  X(CutCaption, "Cu&t")                      \
  X(CopyCaption, "&Copy")                    \
  X(PasteCaption, "&Paste")                  \
  X(ClearCaption, "Cle&ar")                  \
  X(SelectallCaption, "Select A&ll")         \
  X(FindCaption, "&Find")                    \
  X(FindNextCaption, "Find &Next")           \
  X(ReplaceCaption, "R&eplace")              \
  X(InsertObjectCaption, "&Object...")       \
  X(ViewCaption, "&View")                    \
  X(ToolbarCaption, "&Toolbar")              \
  X(FormatBarCaption, "&Format Bar")         \
  X(ViewStatusBarCaption, "&Status Bar")     \
  X(OptionsCaption, "&Options")              \
  X(FormatCaption, "F&ormat")                \
  X(FontCaption, "&Font")                    \
  X(BulletStyleCaption, "&Bullet Style")     \
  X(ParagraphCaption, "&Paragraph")          \
  X(TabsCaption, "&Tabs")                    \
  X(HelpCaption, "Help")

// These captions are kept apart from the main menu's, though many names are the same: setting
// CutCaption here does not touch the one in MenuLabels(). The letters differ in places because
// commands from several menus meet in one list. Paste has P, so Paragraph uses A; Font has F, so
// Find uses D; Bullet Style has B, so Bold uses O. Copying a caption over from the main menu can
// therefore bring in a letter that is already taken.
#define VC_INTL_RICH_POPUP_LABELS(X)          \
  X(EditCaption, "&Edit")                     \
  X(ViewCaption, "&View")                     \
  X(CutCaption, "Cu&t")                       \
  X(CopyCaption, "&Copy")                     \
  X(PasteCaption, "&Paste")                   \
  X(FontCaption, "&Font")                     \
  X(BulletStyleCaption, "&Bullet Style")      \
  X(BoldCaption, "B&old")                     \
  X(ItalicCaption, "&Italic")                 \
  X(UnderlineCaption, "&Underline")           \
  X(ParagraphCaption, "P&aragraph")           \
  X(TabsCaption, "&Tabs")                     \
  X(FindCaption, "Fin&d")                     \
  X(ReplaceCaption, "&Replace")               \
  X(InsertObjectCaption, "Insert &Object...")

// Left and Right occur in two roles: LeftEditCaption, with a colon, labels an indentation box,
// while AlignLeft, without one, names an alignment. A language may need different words for the
// two, which is why they are not one entry. Texts are fetched by name, so the order of AlignLeft,
// AlignRight and AlignCenter has no effect on which text a caller gets.
#define VC_INTL_RICH_PARAGRAPH_DIALOG(X)                              \
  X(ParagraphDlgCaption, "Paragraph")                                 \
  X(IndentationGroupBoxCaption, "Indentation")                        \
  X(LeftEditHint, "Left Indentation")                                 \
  X(RightEditHint, "Right Indentation")                               \
  X(FirstLineEditHint, "First Line of Paragraph Indentation")         \
  X(AlignmentHint, "Changes Alignment of Paragraph")                  \
  X(LeftEditCaption, "Left:")                                         \
  X(RightEditCaption, "Right:")                                       \
  X(FirstLineEditCaption, "First line:")                              \
  X(SpacingGroupCaption, "Spacing")                                   \
  X(BeforeParagraphCaption, "&Before")                                \
  X(AfterParagraphCaption, "Aft&er")                                  \
  X(WithinParagraphCaption, "Li&ne Spacing")                          \
  X(WithinParagraphAtCaption, "&At")                                  \
  X(AlignmentCaption, "Alignment")                                    \
  X(AlignLeft, "Left")                                                \
  X(AlignRight, "Right")                                              \
  X(AlignCenter, "Center")

// Some entry names themselves begin with Set, and the generated setter puts another Set in front:
// SetTabButtonCaption() reads the button's caption, and SetSetTabButtonCaption() changes it.
// SetButtonHint follows the same pattern. Captions and hints of one button are named slightly
// differently, ClearTabButtonCaption going with ClearButtonHint, so look both up when rewording a
// button. Only the group box caption has an access key, T; the three buttons have none.
#define VC_INTL_RICH_TAB_DIALOG(X)                                 \
  X(TabDlgCaption, "Tab")                                          \
  X(TabGroupBoxCaption, "&Tab Stop Position")                      \
  X(SetTabButtonCaption, "Set")                                    \
  X(ClearTabButtonCaption, "Clear")                                \
  X(ClearAllButtonCaption, "Clear All")                            \
  X(TabPositionEditHint, "Tab Position Edit Box")                  \
  X(ListBoxHint, "List of tabs and their positions")               \
  X(SetButtonHint, "Set a new tab position")                       \
  X(ClearButtonHint, "Clear the selected tab position")            \
  X(ClearAllButtonHint, "Clear all the tabs")
