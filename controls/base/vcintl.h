// The international object: every caption, hint and message the library's
// controls and dialogs show, and a few library-wide settings, in one place so
// that an application can reword them once.
//
// One global object (vcIntl()) lives for the run; controls read their texts
// from it when they need them. A TvcIntl placed on a form with Connected set
// copies its own values into the global object (when loaded with Connected
// true, and whenever Connected is set true); later changes of its texts reach
// the global object only through another Connect, except CheckBoxInGridStyle,
// which a connected object passes on at once.
#pragma once

#include <memory>
#include <string>

#include "controls/base/vcintl_texts.h"
#include "platform/classes/classes.h"
#include "gui/buttons.h"
#include "gui/graphics.h"

class TCustomForm;
class TButton;

// One published string property per entry of a text list.
#define VC_INTL_DECLARE_TEXT(Name, Default)                  \
  const std::string& Name() const { return Name##_; }        \
  void Set##Name(const std::string& Value) { Name##_ = Value; }

#define VC_INTL_DECLARE_MEMBER(Name, Default) std::string Name##_ = Default;

// A group of texts: a persistent whose published properties are strings (and
// the groups it owns). Assign copies every text, groups included.
class TvcIntlTexts : public TPersistent {
  VELMORA_CLASS(TvcIntlTexts, TPersistent)
 public:
  void Assign(TPersistent* Source) override;
};

#define VC_INTL_TEXT_CLASS(ClassName, List)      \
  class ClassName : public TvcIntlTexts {        \
    VELMORA_CLASS(ClassName, TvcIntlTexts)       \
   public:                                       \
    List(VC_INTL_DECLARE_TEXT)                   \
   private:                                      \
    List(VC_INTL_DECLARE_MEMBER)                 \
  };

VC_INTL_TEXT_CLASS(TvcUserMessagesIntl, VC_INTL_USER_MESSAGES)
VC_INTL_TEXT_CLASS(TvcFilterDialogIntl, VC_INTL_FILTER_DIALOG)
VC_INTL_TEXT_CLASS(TvcSearchDialogIntl, VC_INTL_SEARCH_DIALOG)
VC_INTL_TEXT_CLASS(TvcLocateDialogIntl, VC_INTL_LOCATE_DIALOG)
VC_INTL_TEXT_CLASS(TvcMonthCalendarIntl, VC_INTL_MONTH_CALENDAR)
VC_INTL_TEXT_CLASS(TvcDBNavigatorIntlHints, VC_INTL_NAVIGATOR_HINTS)
VC_INTL_TEXT_CLASS(TvcRichEditMenuLabels, VC_INTL_RICH_MENU_LABELS)
VC_INTL_TEXT_CLASS(TvcRichEditPopupMenuLabels, VC_INTL_RICH_POPUP_LABELS)
VC_INTL_TEXT_CLASS(TvcRichEditParagraphDlg, VC_INTL_RICH_PARAGRAPH_DIALOG)
VC_INTL_TEXT_CLASS(TvcRichEditTabDlg, VC_INTL_RICH_TAB_DIALOG)

class TvcDBNavigatorIntl : public TvcIntlTexts {
  VELMORA_CLASS(TvcDBNavigatorIntl, TvcIntlTexts)
 public:
  VC_INTL_NAVIGATOR(VC_INTL_DECLARE_TEXT)
  TvcDBNavigatorIntlHints* Hints() const { return hints_.get(); }

 private:
  VC_INTL_NAVIGATOR(VC_INTL_DECLARE_MEMBER)
  std::unique_ptr<TvcDBNavigatorIntlHints> hints_ = std::make_unique<TvcDBNavigatorIntlHints>();
};

class TvcDBRichEditIntl : public TvcIntlTexts {
  VELMORA_CLASS(TvcDBRichEditIntl, TvcIntlTexts)
 public:
  VC_INTL_RICH_EDIT(VC_INTL_DECLARE_TEXT)
  TvcRichEditMenuLabels* MenuLabels() const { return menu_labels_.get(); }
  TvcRichEditPopupMenuLabels* PopupMenuLabels() const { return popup_menu_labels_.get(); }
  TvcRichEditParagraphDlg* ParagraphDialog() const { return paragraph_dialog_.get(); }
  TvcRichEditTabDlg* TabDialog() const { return tab_dialog_.get(); }

 private:
  VC_INTL_RICH_EDIT(VC_INTL_DECLARE_MEMBER)
  std::unique_ptr<TvcRichEditMenuLabels> menu_labels_ = std::make_unique<TvcRichEditMenuLabels>();
  std::unique_ptr<TvcRichEditPopupMenuLabels> popup_menu_labels_ = std::make_unique<TvcRichEditPopupMenuLabels>();
  std::unique_ptr<TvcRichEditParagraphDlg> paragraph_dialog_ = std::make_unique<TvcRichEditParagraphDlg>();
  std::unique_ptr<TvcRichEditTabDlg> tab_dialog_ = std::make_unique<TvcRichEditTabDlg>();
};

// How grids draw check-box cells.
enum TvcCheckBoxInGridStyle { cbStyleAuto, cbStyleCheckmark, cbStyleXmark };

class TvcIntl : public TComponent {
  VELMORA_CLASS(TvcIntl, TComponent)
 public:
  explicit TvcIntl(TComponent* AOwner = nullptr);
  ~TvcIntl() override;

  TvcDBNavigatorIntl* Navigator() const { return navigator_.get(); }
  TvcSearchDialogIntl* SearchDialog() const { return search_dialog_.get(); }
  TvcLocateDialogIntl* LocateDialog() const { return locate_dialog_.get(); }
  TvcMonthCalendarIntl* MonthCalendar() const { return month_calendar_.get(); }
  TvcFilterDialogIntl* FilterDialog() const { return filter_dialog_.get(); }
  TvcDBRichEditIntl* RichEdit() const { return rich_edit_.get(); }
  TvcUserMessagesIntl* UserMessages() const { return user_messages_.get(); }

  // Dialog buttons made by vcCreateCommonButton are bitmap buttons.
  bool OKCancelBitmapped() const { return ok_cancel_bitmapped_; }
  void SetOKCancelBitmapped(bool Value) { ok_cancel_bitmapped_ = Value; }
  const std::string& BtnOKCaption() const { return btn_ok_caption_; }
  void SetBtnOKCaption(const std::string& Value) { btn_ok_caption_ = Value; }
  const std::string& BtnCancelCaption() const { return btn_cancel_caption_; }
  void SetBtnCancelCaption(const std::string& Value) { btn_cancel_caption_ = Value; }
  TvcCheckBoxInGridStyle CheckBoxInGridStyle() const { return check_box_in_grid_style_; }
  // While connected (and not the global object), the global object follows at once.
  void SetCheckBoxInGridStyle(TvcCheckBoxInGridStyle Value);
  // The library's version text; writing it has no effect.
  std::string VersionVidiVozer() const { return version_; }
  void SetVersionVidiVozer(const std::string&) {}
  // How many characters of a memo field local filtering reads.
  Integer FilterMemoSize() const { return filter_memo_size_; }
  void SetFilterMemoSize(Integer Value) { filter_memo_size_ = Value; }
  bool UseLocateMethodForSearch() const { return use_locate_method_for_search_; }
  void SetUseLocateMethodForSearch(bool Value) { use_locate_method_for_search_ = Value; }
  TFontStyles DialogFontStyle() const { return dialog_font_style_; }
  void SetDialogFontStyle(TFontStyles Value) { dialog_font_style_ = Value; }
  Integer DefaultEpochYear() const { return default_epoch_year_; }
  void SetDefaultEpochYear(Integer Value) { default_epoch_year_ = Value; }
  bool Connected() const { return connected_; }
  // Stores the value; true runs Connect (after loading, when loading).
  void SetConnected(bool Value);

  // Copies this object's texts and settings into the global object; nothing
  // when this is the global object. Connected and the version are not copied.
  void Connect();

  // Closes and reopens a table on an SQL server to cancel its range, keeping
  // its fields' layout. Not published; copied by Connect.
  bool ReopenOnCancelRange = true;

 protected:
  void Loaded() override;

 private:
  std::unique_ptr<TvcDBNavigatorIntl> navigator_;
  std::unique_ptr<TvcSearchDialogIntl> search_dialog_;
  std::unique_ptr<TvcLocateDialogIntl> locate_dialog_;
  std::unique_ptr<TvcMonthCalendarIntl> month_calendar_;
  std::unique_ptr<TvcFilterDialogIntl> filter_dialog_;
  std::unique_ptr<TvcDBRichEditIntl> rich_edit_;
  std::unique_ptr<TvcUserMessagesIntl> user_messages_;
  bool ok_cancel_bitmapped_ = true;
  std::string btn_ok_caption_ = "&OK";
  std::string btn_cancel_caption_ = "Cancel";
  TvcCheckBoxInGridStyle check_box_in_grid_style_ = cbStyleAuto;
  std::string version_ = "4.02G";
  Integer filter_memo_size_ = 65536;
  bool use_locate_method_for_search_ = true;
  TFontStyles dialog_font_style_;
  Integer default_epoch_year_ = 1950;
  bool connected_ = false;
};

// The global international object, made (owned by the application) on first
// use and again after it was freed.
TvcIntl* vcIntl();

// An invisible dialog button owned by and placed on Form: a bitmap button
// when the global object says so, else a plain one, 77 x 24 pixels (bitmap
// buttons 27 high) at 96 pixels per inch, scaled to the screen's. OK and
// Cancel take their captions from the global object; Cancel becomes the
// form's cancel button; Help is captioned "Help".
TButton* vcCreateCommonButton(TCustomForm* Form, TBitBtnKind Kind);
