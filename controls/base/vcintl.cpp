/*
 * Keeps the one shared set of texts and settings that the library's dialogs and controls read
 * through vcIntl(). A TvcIntl placed on a form is a source of values: once connected, it copies
 * them into the shared object, either when Connected is set or, for a streamed component, when
 * loading ends. The published property lists serve two purposes, since TvcIntlTexts::Assign also
 * walks them to copy a group of texts. vcCreateCommonButton builds dialog buttons from the shared
 * values.
 */
#include "controls/base/vcintl.h"

#include "platform/classes/typinfo.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

namespace {

// The shared object: null until vcIntl() first makes it, and again after it is destroyed. The
// Application owns it, so this pointer never frees it.
TvcIntl* g_intl = nullptr;

}  // namespace

// ---- Publishing ---------------------------------------------------------------------------

#define VC_INTL_PUBLISH_TEXT(Name, Default) PublishedString<C>(#Name, &C::Name, &C::Set##Name),

// List applies the item macro to each of its texts. An item named Foo becomes
// PublishedString<C>("Foo", &C::Foo, &C::SetFoo) with a trailing comma, so further properties can
// follow directly or be left out. The item macro relies on the alias C declared here.
#define VC_INTL_PUBLISH_TEXTS(ClassName, List, ...)                                           \
  [[maybe_unused]] static const bool velmora_published_##ClassName = [] {                     \
    using C = ClassName;                                                                      \
    return RegisterProperties(C::StaticClassInfo(), {List(VC_INTL_PUBLISH_TEXT) __VA_ARGS__}); \
  }()

VC_INTL_PUBLISH_TEXTS(TvcUserMessagesIntl, VC_INTL_USER_MESSAGES);
VC_INTL_PUBLISH_TEXTS(TvcFilterDialogIntl, VC_INTL_FILTER_DIALOG);
VC_INTL_PUBLISH_TEXTS(TvcSearchDialogIntl, VC_INTL_SEARCH_DIALOG);
VC_INTL_PUBLISH_TEXTS(TvcLocateDialogIntl, VC_INTL_LOCATE_DIALOG);
VC_INTL_PUBLISH_TEXTS(TvcMonthCalendarIntl, VC_INTL_MONTH_CALENDAR);
VC_INTL_PUBLISH_TEXTS(TvcDBNavigatorIntlHints, VC_INTL_NAVIGATOR_HINTS);
VC_INTL_PUBLISH_TEXTS(TvcRichEditMenuLabels, VC_INTL_RICH_MENU_LABELS);
VC_INTL_PUBLISH_TEXTS(TvcRichEditPopupMenuLabels, VC_INTL_RICH_POPUP_LABELS);
VC_INTL_PUBLISH_TEXTS(TvcRichEditParagraphDlg, VC_INTL_RICH_PARAGRAPH_DIALOG);
VC_INTL_PUBLISH_TEXTS(TvcRichEditTabDlg, VC_INTL_RICH_TAB_DIALOG);
// Hints is published with a getter only: the object cannot be replaced, but Assign still copies
// into it.
VC_INTL_PUBLISH_TEXTS(TvcDBNavigatorIntl, VC_INTL_NAVIGATOR,
                      PublishedObject<C, TvcDBNavigatorIntlHints>("Hints", &C::Hints));
VC_INTL_PUBLISH_TEXTS(TvcDBRichEditIntl, VC_INTL_RICH_EDIT,
                      PublishedObject<C, TvcRichEditMenuLabels>("MenuLabels", &C::MenuLabels),
                      PublishedObject<C, TvcRichEditPopupMenuLabels>("PopupMenuLabels", &C::PopupMenuLabels),
                      PublishedObject<C, TvcRichEditParagraphDlg>("ParagraphDialog", &C::ParagraphDialog),
                      PublishedObject<C, TvcRichEditTabDlg>("TabDialog", &C::TabDialog));

// The text groups have getters only, as this object owns them for life. The font style is a set
// and travels as its bits.
VELMORA_PUBLISH(
    TvcIntl, PublishedObject<TvcIntl, TvcDBNavigatorIntl>("Navigator", &TvcIntl::Navigator),
    PublishedObject<TvcIntl, TvcSearchDialogIntl>("SearchDialog", &TvcIntl::SearchDialog),
    PublishedObject<TvcIntl, TvcLocateDialogIntl>("LocateDialog", &TvcIntl::LocateDialog),
    PublishedObject<TvcIntl, TvcMonthCalendarIntl>("MonthCalendar", &TvcIntl::MonthCalendar),
    PublishedObject<TvcIntl, TvcFilterDialogIntl>("FilterDialog", &TvcIntl::FilterDialog),
    PublishedObject<TvcIntl, TvcDBRichEditIntl>("RichEdit", &TvcIntl::RichEdit),
    PublishedObject<TvcIntl, TvcUserMessagesIntl>("UserMessages", &TvcIntl::UserMessages),
    PublishedBoolean<TvcIntl>("OKCancelBitmapped", &TvcIntl::OKCancelBitmapped, &TvcIntl::SetOKCancelBitmapped),
    PublishedString<TvcIntl>("BtnOKCaption", &TvcIntl::BtnOKCaption, &TvcIntl::SetBtnOKCaption),
    PublishedString<TvcIntl>("BtnCancelCaption", &TvcIntl::BtnCancelCaption, &TvcIntl::SetBtnCancelCaption),
    PublishedEnum<TvcIntl>("CheckBoxInGridStyle", &TvcIntl::CheckBoxInGridStyle, &TvcIntl::SetCheckBoxInGridStyle),
    PublishedString<TvcIntl>("VersionVidiVozer", &TvcIntl::VersionVidiVozer, &TvcIntl::SetVersionVidiVozer),
    PublishedInteger<TvcIntl>("FilterMemoSize", &TvcIntl::FilterMemoSize, &TvcIntl::SetFilterMemoSize),
    PublishedBoolean<TvcIntl>("UseLocateMethodForSearch", &TvcIntl::UseLocateMethodForSearch,
                              &TvcIntl::SetUseLocateMethodForSearch),
    PublishedSet<TvcIntl>(
        "DialogFontStyle", [](TvcIntl* i) { return i->DialogFontStyle().Bits(); },
        [](TvcIntl* i, Cardinal bits) { i->SetDialogFontStyle(TFontStyles::FromBits(bits)); }),
    PublishedInteger<TvcIntl>("DefaultEpochYear", &TvcIntl::DefaultEpochYear, &TvcIntl::SetDefaultEpochYear),
    PublishedBoolean<TvcIntl>("Connected", &TvcIntl::Connected, &TvcIntl::SetConnected));

// ---- Texts ----------------------------------------------------------------------------------

void TvcIntlTexts::Assign(TPersistent* Source) {
  // The class must match exactly, because the accessors registered for this class are about to be
  // run on Source. Anything else, null included, is left to the inherited Assign.
  if (Source == nullptr || Source->ClassInfo() != ClassInfo()) {
    TPersistent::Assign(Source);
    return;
  }
  for (const TPropInfo* p : GetPropList(ClassInfo())) {
    // Strings without a setter are skipped, and properties that are neither strings nor objects
    // keep their value.
    if (p->Kind == pkString && p->SetStr) {
      p->SetStr(this, p->GetStr(Source));
    } else if (p->Kind == pkClass) {
      // Nested groups are copied by content, not by pointer, so each parent keeps its own object.
      auto* mine = dynamic_cast<TPersistent*>(p->GetObj(this));
      auto* theirs = dynamic_cast<TPersistent*>(p->GetObj(Source));
      if (mine != nullptr && theirs != nullptr) mine->Assign(theirs);
    }
  }
}

// ---- The international object ---------------------------------------------------------

TvcIntl::TvcIntl(TComponent* AOwner)
    : TComponent(AOwner),
      navigator_(std::make_unique<TvcDBNavigatorIntl>()),
      search_dialog_(std::make_unique<TvcSearchDialogIntl>()),
      locate_dialog_(std::make_unique<TvcLocateDialogIntl>()),
      month_calendar_(std::make_unique<TvcMonthCalendarIntl>()),
      filter_dialog_(std::make_unique<TvcFilterDialogIntl>()),
      rich_edit_(std::make_unique<TvcDBRichEditIntl>()),
      user_messages_(std::make_unique<TvcUserMessagesIntl>()) {}

TvcIntl::~TvcIntl() {
  // Without this the next vcIntl() would return a dangling pointer instead of making a new object.
  if (g_intl == this) g_intl = nullptr;
}

void TvcIntl::SetCheckBoxInGridStyle(TvcCheckBoxInGridStyle Value) {
  check_box_in_grid_style_ = Value;
  // A connected object passes this setting on at once. The test against g_intl stops the shared
  // object from calling itself without end.
  if (connected_ && g_intl != this) vcIntl()->SetCheckBoxInGridStyle(Value);
}

void TvcIntl::SetConnected(bool Value) {
  connected_ = Value;
  // During loading the other properties may not have been read yet, so the copy waits for Loaded.
  // Setting false undoes nothing: values already copied stay in the shared object.
  if (Value && !ComponentState().Contains(csLoading)) Connect();
}

void TvcIntl::Loaded() {
  TComponent::Loaded();
  if (connected_) Connect();
}

// Overwrites the shared values as a whole, so of several connected objects the last one to connect
// wins. The texts are copied, so this object may be destroyed afterwards without harming the
// shared one. VersionVidiVozer and the connected state are not passed on.
void TvcIntl::Connect() {
  // The shared object has nothing to copy to itself.
  if (g_intl == this) return;
  TvcIntl* global = vcIntl();
  global->navigator_->Assign(navigator_.get());
  global->search_dialog_->Assign(search_dialog_.get());
  global->locate_dialog_->Assign(locate_dialog_.get());
  global->month_calendar_->Assign(month_calendar_.get());
  global->filter_dialog_->Assign(filter_dialog_.get());
  global->rich_edit_->Assign(rich_edit_.get());
  global->user_messages_->Assign(user_messages_.get());
  global->btn_ok_caption_ = btn_ok_caption_;
  global->btn_cancel_caption_ = btn_cancel_caption_;
  global->ok_cancel_bitmapped_ = ok_cancel_bitmapped_;
  // The setter only stores here, since global is g_intl itself.
  global->SetCheckBoxInGridStyle(check_box_in_grid_style_);
  global->dialog_font_style_ = dialog_font_style_;
  global->use_locate_method_for_search_ = use_locate_method_for_search_;
  global->ReopenOnCancelRange = ReopenOnCancelRange;
  global->default_epoch_year_ = default_epoch_year_;
  global->filter_memo_size_ = filter_memo_size_;
}

TvcIntl* vcIntl() {
  // Made on first use rather than at static initialization, because it needs the Application as
  // its owner.
  if (g_intl == nullptr) g_intl = new TvcIntl(Application());
  return g_intl;
}

// ---- Dialog buttons -------------------------------------------------------------------------

TButton* vcCreateCommonButton(TCustomForm* Form, TBitBtnKind Kind) {
  // The form owns the button. It is returned hidden and without a chosen position, so the caller
  // has to place it and show it.
  TvcIntl* intl = vcIntl();
  const Integer ppi = Screen()->PixelsPerInch();
  TButton* button;
  Integer height = 24;
  if (intl->OKCancelBitmapped()) {
    auto* bitmap = new TBitBtn(Form);
    height = 27;
    bitmap->SetMargin(2);
    bitmap->SetKind(Kind);
    bitmap->SetLayout(blGlyphLeft);
    bitmap->SetNumGlyphs(2);
    // A spacing of -1 centres the caption between the glyph and the button's edge.
    bitmap->SetSpacing(-1);
    bitmap->Font()->SetName("MS Sans Serif");
    bitmap->Font()->SetHeight(-11);
    bitmap->Font()->SetColor(clWindowText);
    bitmap->Font()->SetStyle(intl->DialogFontStyle());
    button = bitmap;
  } else {
    button = new TButton(Form);
  }
  button->SetVisible(false);
  button->SetParent(Form);
  // Sizes are given for 96 pixels per inch. At 120 the width is 77 * 120 / 96 = 96 and the height
  // 30, or 33 with a bitmap. Multiplying first matters: 120 / 96 alone would round down to 1.
  button->SetBounds(button->Left(), button->Top(), 77 * ppi / 96, height * ppi / 96);
  // Runs after SetKind, so the caption set here wins over any that the kind brought. A plain
  // button gets its modal result only here.
  switch (Kind) {
    case bkOK:
      button->SetCaption(intl->BtnOKCaption());
      button->SetModalResult(mrOk);
      break;
    case bkCancel:
      button->SetCaption(intl->BtnCancelCaption());
      button->SetModalResult(mrCancel);
      // Lets Escape press the button.
      button->SetCancel(true);
      break;
    case bkHelp:
      // No modal result is set here, and the caption is fixed rather than taken from the shared
      // texts.
      button->SetCaption("Help");
      break;
    default:
      break;
  }
  return button;
}
