// Menus: the main menu of a form, pop-up menus, and their items.
//
// Items are components (a form owns them and finds them by name). A caption
// of "-" is a separator; "&" marks the accelerator. Shortcuts are handled by
// the form in the key order of the controls (before the dialog keys), not by
// the toolkit, so a control sees exactly the keys the menus leave.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/classes/classes.h"
#include "gui/controls.h"
#include "gui/native.h"


// A key with its modifiers: the virtual key plus scShift, scCtrl, scAlt.
using TShortCut = Word;
enum : Word { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0 };
TShortCut ShortCut(Word Key, TShiftState Shift);
void ShortCutToKey(TShortCut ShortCut, Word& Key, TShiftState& Shift);
// "Ctrl+S", "Shift+F5", "Del"...; "" for none. TextToShortCut is the inverse (0 when unknown).
std::string ShortCutToText(TShortCut ShortCut);
TShortCut TextToShortCut(const std::string& Text);
// The accelerator of a caption ("&File" -> 'F'), 0 when none.
char GetHotkey(const std::string& Caption);
// The caption without its "&" marks ("&&" stays a single "&").
std::string StripHotkey(const std::string& Caption);

VELMORA_DECLARE_EXCEPTION(EMenuError, Exception);

enum TMenuBreak { mbNone, mbBreak, mbBarBreak };

class TMenu;

// Owner drawing of an item: its size (preset to the standard one), then its
// painting on a canvas whose font and colours are preset for the state.
using TMenuMeasureItemEvent = TEvent<void(TObject* Sender, TCanvas* ACanvas, Integer& Width, Integer& Height)>;
using TMenuDrawItemEvent = TEvent<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)>;

class TMenuItem : public TComponent {
  VELMORA_CLASS(TMenuItem, TComponent)
 public:
  explicit TMenuItem(TComponent* AOwner = nullptr);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool IsLine() const { return caption_ == "-"; }
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  TShortCut ShortCut() const { return shortcut_; }
  void SetShortCut(TShortCut s);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  bool RadioItem() const { return radio_item_; }
  void SetRadioItem(bool v);
  Byte GroupIndex() const { return group_index_; }
  void SetGroupIndex(Byte g) { group_index_ = g; }
  TMenuBreak Break() const { return break_; }
  void SetBreak(TMenuBreak b);
  bool Default() const { return default_; }
  void SetDefault(bool v);

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const;
  TMenuItem* Parent() const { return parent_; }
  int IndexOf(const TMenuItem* item) const;
  int MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out (the caller owns it then, unless it has an owner).
  void Remove(TMenuItem* item);
  // Removes and frees the item at index.
  void Delete(int index);
  void Clear();
  // The sub-item with this shortcut, searched depth first among visible items.
  TMenuItem* FindShortCut(TShortCut s);

  // Fires OnClick when enabled (a radio item becomes checked first).
  virtual void Click();
  TNotifyEvent OnClick;

  // An item with OnDrawItem, or of a menu with OwnerDraw, is drawn by them.
  TMenuMeasureItemEvent OnMeasureItem;
  TMenuDrawItemEvent OnDrawItem;
  bool IsOwnerDraw() const;
  // Size and painting of the item in a menu window (the standard ones unless owner-drawn).
  virtual void MeasureItem(TCanvas* ACanvas, Integer& Width, Integer& Height);
  virtual void DrawItem(TCanvas* ACanvas, TRect ARect, bool Selected);

  // Tells the menu its items changed (a shown menu bar is rebuilt).
  void Changed();
  TMenu* Menu() const;

 private:
  friend class TMenu;
  std::string caption_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  TShortCut shortcut_ = 0;
  std::string hint_;
  bool radio_item_ = false;
  Byte group_index_ = 0;
  TMenuBreak break_ = mbNone;
  bool default_ = false;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  TMenu* menu_ = nullptr;  // set on the root item
};

class TMenu : public TComponent {
  VELMORA_CLASS(TMenu, TComponent)
 public:
  explicit TMenu(TComponent* AOwner = nullptr);
  ~TMenu() override;
  // The invisible root; its sub-items are the menu's items.
  TMenuItem* Items() const { return items_; }
  // Runs the item with this shortcut; true when one ran.
  bool IsShortCut(Word key, TShiftState shift);
  bool OwnerDraw() const { return owner_draw_; }
  void SetOwnerDraw(bool v) { owner_draw_ = v; }
  // Backend: builds the Qt menu of an item's sub-items.
  void FillQMenu(TNativeMenu* menu, TMenuItem* parent);
  virtual void MenuChanged();

 private:
  TMenuItem* items_;
  bool owner_draw_ = false;
};

class TMainMenu : public TMenu {
  VELMORA_CLASS(TMainMenu, TMenu)
 public:
  explicit TMainMenu(TComponent* AOwner = nullptr);
  TCustomForm* Form() const { return form_; }
  void MenuChanged() override;

 private:
  friend class TCustomForm;
  TCustomForm* form_ = nullptr;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
  VELMORA_CLASS(TPopupMenu, TMenu)
 public:
  explicit TPopupMenu(TComponent* AOwner = nullptr);
  ~TPopupMenu() override;
  bool AutoPopup() const { return auto_popup_; }
  void SetAutoPopup(bool v) { auto_popup_ = v; }
  TPopupAlignment Alignment() const { return alignment_; }
  void SetAlignment(TPopupAlignment a) { alignment_ = a; }
  TComponent* PopupComponent() const { return popup_component_; }
  void SetPopupComponent(TComponent* c) { popup_component_ = c; }
  // Fires OnPopup, then shows the menu at a screen point without waiting.
  // Items in columns (Break) or owner-drawn show in a menu window of our own;
  // an item chosen there runs once the menu has closed.
  virtual void Popup(Integer X, Integer Y);
  // Closes a menu that is showing.
  void CloseMenu();
  bool IsShowing() const;
  TNotifyEvent OnPopup;

 private:
  bool auto_popup_ = true;
  TPopupAlignment alignment_ = paLeft;
  TComponent* popup_component_ = nullptr;
  TNativeMenu* qmenu_ = nullptr;
  TNativeWidget* window_ = nullptr;  // our own menu window while one exists
};

// Builds the items of a menu in one go: {"&File", {{"&Open", ...}}}.
TMenuItem* NewItem(TComponent* owner, const std::string& caption, TShortCut shortcut, bool checked, bool enabled,
                   TNotifyEvent on_click, const std::string& name = "");
TMenuItem* NewLine(TComponent* owner);
