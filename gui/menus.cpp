/*
 * Keeps menus as trees of items under a root that each menu owns, and turns them into something
 * the user can see and choose from. A change to an item climbs to the root and reaches the menu
 * through MenuChanged. A popup is built from the items each time it opens, either as a toolkit
 * menu filled by FillQMenu or as a window painted here when the items need columns or their own
 * drawing. A choice or a shortcut key ends in the item's Click. Handlers may free items or menus,
 * so whatever is used after one runs is held by weak reference and tested again.
 */
#include "gui/menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "gui/liveness.h"
#include "gui/forms.h"
#include "gui/qtbridge.h"
#include "gui/windraw.h"
#include "platform/rtl/scope.h"

namespace {

// An item kept across deliveries (a shown menu's action, a choice waiting for
// the menu to close): null once the item went, whatever took its place.
using TItemRef = TWeakRef<TMenuItem>;

struct KeyName {
  Word key;
  const char* name;
};
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},    {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},   {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},  {VK_END, "End"},      {VK_HOME, "Home"},    {VK_LEFT, "Left"},
    {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},   {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},
};

// Gives the display name of a key code, or an empty string for a key without one. Digits and
// letters have virtual key codes equal to their upper case ASCII characters, so the code itself is
// the name. TextToShortCut searches through these same names, so a key added here can be both
// shown and parsed.
std::string KeyText(Word key) {
  for (const auto& k : kKeyNames)
    if (k.key == key) return k.name;
  // The offset counts from one: VK_F1 + 4 gives "F5".
  if (key >= VK_F1 && key <= VK_F24) return "F" + std::to_string(key - VK_F1 + 1);
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  return {};
}

// The toolkit hides a menu as one of its items is chosen, then runs the item
// from inside the menu's own handlers, and goes on using the menu after the
// item's click returns. A click may run a modal dialog, whose loop would carry
// out a deletion asked for before or during it: a menu let go of while any
// item's click runs waits here, and goes once the outermost click returns.
int g_clicks_running = 0;
std::vector<QPointer<QMenu>> g_menus_let_go;

// Deletes a menu that is already hidden or about to be forgotten, at once through the event loop
// when no click is running, otherwise after the outermost click. RunChosen empties the waiting
// list.
void LetGoOf(QMenu* menu) {
  if (g_clicks_running > 0) g_menus_let_go.emplace_back(menu);
  else menu->deleteLater();
}

// For a menu that hides: its chosen item, if one was, runs after the hiding,
// so the menu is let go of once the event loop comes round (inside the loop
// of a dialog the item runs, if it runs one).
void LetGoOfWhenHidden(QMenu* menu) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [menu = QPointer<QMenu>(menu)] {
        // The pointer is null by now if the menu was destroyed before the event loop came round.
        if (menu) LetGoOf(menu.data());
      },
      Qt::QueuedConnection);
}

// Runs the click of an item chosen in a toolkit menu. The count is raised before the click and
// lowered by the scope exit, so a click started inside the modal loop of another one leaves the
// waiting menus alone: with two clicks nested the inner exit brings the count from 2 to 1 and
// returns, and the outer one brings it to 0 and deletes them.
void RunChosen(const TItemRef& ref) {
  TMenuItem* item = ref.get();
  if (!item) return;
  ++g_clicks_running;
  TScopeExit done([] {
    if (--g_clicks_running > 0) return;
    std::vector<QPointer<QMenu>> menus;
    menus.swap(g_menus_let_go);
    for (const QPointer<QMenu>& m : menus)
      if (m) m->deleteLater();
  });
  backend::Guarded(item, [&] { item->Click(); });
}

// An item counts as usable only if it and all its ancestors are enabled and visible. The root has
// no parent, so its visibility is not looked at, though disabling it turns off the whole tree.
bool EnabledChain(const TMenuItem* item) {
  for (const TMenuItem* p = item; p; p = p->Parent())
    if (!p->Enabled() || (p->Parent() && !p->Visible())) return false;
  return true;
}

}  // namespace

// Packs a key and its modifiers into one value, with the key in the low byte. A key code over 255
// would run into the bits above it, so it gives 0, the value that stands for no shortcut.
TShortCut ShortCut(Word Key, TShiftState Shift) {
  if (Key & 0xFF00) return 0;
  TShortCut s = Key;
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

void ShortCutToKey(TShortCut s, Word& Key, TShiftState& Shift) {
  Key = s & 0xFF;
  Shift = {};
  if (s & scShift) Shift.Include(ssShift);
  if (s & scCtrl) Shift.Include(ssCtrl);
  if (s & scAlt) Shift.Include(ssAlt);
}

// Writes the modifiers in the fixed order Shift, Ctrl, Alt. A key without a name gives an empty
// string even when modifiers are set, which the callers here take as nothing to show.
std::string ShortCutToText(TShortCut s) {
  std::string name = KeyText(s & 0xFF);
  if (name.empty()) return {};
  std::string out;
  if (s & scShift) out += "Shift+";
  if (s & scCtrl) out += "Ctrl+";
  if (s & scAlt) out += "Alt+";
  return out + name;
}

// Reads a shortcut text without regard to case and returns 0 when the key is not known. Prefixes
// may come in any order because the loop repeats until a pass takes none: "ctrl+shift+f5" loses
// "ctrl+" in the first pass, "shift+" in the second, and "f5" is then matched against the key
// names. Spaces are not skipped.
TShortCut TextToShortCut(const std::string& text) {
  std::string rest = text;
  TShortCut mods = 0;
  auto take = [&rest](const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    // The text must be longer than the prefix, so something is left to name the key; a bare
    // "Ctrl+" stays whole and ends as 0.
    if (rest.size() > n) {
      bool same = true;
      for (size_t i = 0; i < n; ++i) same = same && std::toupper(static_cast<unsigned char>(rest[i])) ==
                                                        std::toupper(static_cast<unsigned char>(prefix[i]));
      if (same) {
        rest.erase(0, n);
        return true;
      }
    }
    return false;
  };
  for (bool again = true; again;) {
    again = false;
    if (take("Shift+")) { mods |= scShift; again = true; }
    if (take("Ctrl+")) { mods |= scCtrl; again = true; }
    if (take("Alt+")) { mods |= scAlt; again = true; }
  }
  // Tries each code the low byte can hold and compares its name with what is left, which makes
  // this the inverse of KeyText without a second table.
  for (int key = 1; key < 256; ++key) {
    std::string name = KeyText(static_cast<Word>(key));
    if (!name.empty() && name.size() == rest.size()) {
      bool same = true;
      for (size_t i = 0; i < name.size(); ++i)
        same = same && std::toupper(static_cast<unsigned char>(name[i])) == std::toupper(static_cast<unsigned char>(rest[i]));
      if (same) return static_cast<TShortCut>(key | mods);
    }
  }
  return 0;
}

// Returns the accelerator letter in upper case, or 0 when there is none. A doubled ampersand is a
// literal one and is stepped over as a pair: "Save && E&xit" gives 'X'. The bound i + 1 keeps a
// trailing ampersand from being read past the end.
char GetHotkey(const std::string& c) {
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    if (c[i] != '&') continue;
    if (c[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c[i + 1])));
  }
  return 0;
}

// Gives the caption as it appears without its accelerator marks, for measuring: "Save && E&xit"
// becomes "Save & Exit". A lone ampersand at the end is dropped.
std::string StripHotkey(const std::string& c) {
  std::string out;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '&') {
      if (i + 1 < c.size() && c[i + 1] == '&') out += '&';
      ++i;
      if (i < c.size() && c[i] != '&') out += c[i];
      continue;
    }
    out += c[i];
  }
  return out;
}

// --- TMenuItem -----------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

// Frees the whole subtree. Each child is unlinked before it is freed, since its own destructor
// would otherwise call Remove on this half-destroyed item and change the list being emptied. A
// child with an owner goes through TComponent::Free, the others through delete. Last, the item
// takes itself out of a parent that still lives, which also notifies that parent's menu.
TMenuItem::~TMenuItem() {
  while (!items_.empty()) {
    TMenuItem* c = items_.back();
    items_.pop_back();
    c->parent_ = nullptr;
    if (c->Owner()) TComponent::Free(c);
    else delete c;
  }
  if (parent_) parent_->Remove(this);
}

void TMenuItem::Changed() {
  if (TMenu* m = Menu()) m->MenuChanged();
}

// Climbs to the topmost item, which carries the link to the menu. An item not yet inserted is its
// own top and has no menu, so changes to it notify nobody.
TMenu* TMenuItem::Menu() const {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  return root->menu_;
}

void TMenuItem::SetCaption(const std::string& c) {
  if (c == caption_) return;
  caption_ = c;
  Changed();
}
// The siblings of a radio group are cleared directly in their field rather than through this
// setter, so the menu hears of one change for the whole group. Unchecking a radio item checks no
// other in its place.
void TMenuItem::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  // Checking a radio item unchecks the others of its group.
  if (v && radio_item_ && parent_)
    for (TMenuItem* s : parent_->items_)
      if (s != this && s->radio_item_ && s->group_index_ == group_index_) s->checked_ = false;
  Changed();
}
void TMenuItem::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Changed();
}
void TMenuItem::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed();
}
void TMenuItem::SetShortCut(TShortCut s) {
  shortcut_ = s;
  Changed();
}
void TMenuItem::SetRadioItem(bool v) {
  radio_item_ = v;
  Changed();
}
void TMenuItem::SetBreak(TMenuBreak b) {
  break_ = b;
  Changed();
}
void TMenuItem::SetDefault(bool v) {
  default_ = v;
  Changed();
}

// Throws for an index outside 0 to Count() - 1, which also stops Delete before it has changed
// anything.
TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EMenuError("Menu index out of range");
  return items_[static_cast<size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// Links an item in without making this item its owner in the component sense. An item has one
// parent at a time, so it must be removed from the old one before it can be inserted elsewhere. An
// index equal to Count() appends: with three items, 0 to 3 are valid. A null item is ignored.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->parent_) throw EMenuError("Menu inserted twice");
  if (index < 0 || index > Count()) throw EMenuError("Menu index out of range");
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  Changed();
}

// Only unlinks the item; it stays alive and the caller decides what becomes of it. An item that is
// not a direct child raises EMenuError.
void TMenuItem::Remove(TMenuItem* item) {
  int i = IndexOf(item);
  if (i < 0) throw EMenuError("Sub-menu is not in menu");
  items_.erase(items_.begin() + i);
  item->parent_ = nullptr;
  Changed();
}

// Unlinks first, so that the item's destructor finds no parent and does not remove itself a second
// time.
void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  Remove(item);
  if (item->Owner()) TComponent::Free(item);
  else delete item;
}

// Works from the end, so no remaining items have to move up. The menu is notified once for each
// item deleted.
void TMenuItem::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// Searches depth first, testing an item before its sub-items, and returns the first match. A
// hidden item is skipped with everything below it, but a disabled one is still found; IsShortCut
// tests that afterwards. The value 0 is refused because items without a shortcut would match it.
TMenuItem* TMenuItem::FindShortCut(TShortCut s) {
  if (s == 0) return nullptr;
  for (TMenuItem* item : items_) {
    if (!item->visible_) continue;
    if (item->shortcut_ == s) return item;
    if (TMenuItem* found = item->FindShortCut(s)) return found;
  }
  return nullptr;
}

void TMenuItem::Click() {
  if (!enabled_) return;
  if (OnClick) OnClick(this);
}

bool TMenuItem::IsOwnerDraw() const {
  if (OnDrawItem) return true;
  TMenu* m = Menu();
  return m && m->OwnerDraw();
}

// Standard geometry of a menu window's rows: a check column on the left, the
// caption, then the shortcut text after a gap; separators are a short row.
namespace {
constexpr Integer kCheckColumn = 18;
constexpr Integer kShortCutGap = 16;
constexpr Integer kSeparatorHeight = 8;
}  // namespace

// Works out the size the item asks for, from which the menu window lays out its columns. With a
// caption 40 wide and a shortcut text 30 wide, the width is 18 + 40 + 18 + 16 + 30 = 122. For an
// owner-drawn item the handler is called after the standard size is set, so it starts from usable
// values.
void TMenuItem::MeasureItem(TCanvas* ACanvas, Integer& Width, Integer& Height) {
  if (IsLine()) {
    Width = 0;
    Height = kSeparatorHeight;
  } else {
    std::string sc = ShortCutToText(shortcut_);
    Width = kCheckColumn + ACanvas->TextWidth(StripHotkey(caption_)) + kCheckColumn +
            (sc.empty() ? 0 : kShortCutGap + ACanvas->TextWidth(sc));
    Height = std::max<Integer>(ACanvas->TextHeight("Wg") + 6, GetSystemMetrics(SM_CYMENU) - 1);
  }
  if (IsOwnerDraw() && OnMeasureItem) OnMeasureItem(this, ACanvas, Width, Height);
}

// Paints one row with the colours the caller has set for the selected or normal state. It changes
// the pen, brush and font of the canvas and does not restore them, so a caller that paints several
// rows must set them again for each.
void TMenuItem::DrawItem(TCanvas* ACanvas, TRect ARect, bool Selected) {
  if (IsOwnerDraw()) {
    if (OnDrawItem) OnDrawItem(this, ACanvas, ARect, Selected);
    return;
  }
  ACanvas->FillRect(ARect);
  if (IsLine()) {
    // Two lines, dark above light, form an engraved groove around the middle of the row. For a row
    // of height 8 with its top at 3, they lie at 6 and 7.
    Integer y = ARect.Top + ARect.Height() / 2 - 1;
    ACanvas->Pen()->SetColor(clBtnShadow);
    ACanvas->MoveTo(ARect.Left + 1, y);
    ACanvas->LineTo(ARect.Right - 1, y);
    ACanvas->Pen()->SetColor(clBtnHighlight);
    ACanvas->MoveTo(ARect.Left + 1, y + 1);
    ACanvas->LineTo(ARect.Right - 1, y + 1);
    return;
  }
  if (!enabled_) ACanvas->Font()->SetColor(clGrayText);
  if (checked_) {
    // A check mark in the left column (a dot for a radio item).
    Integer cx = ARect.Left + kCheckColumn / 2, cy = ARect.Top + ARect.Height() / 2;
    ACanvas->Pen()->SetColor(ACanvas->Font()->Color());
    ACanvas->Brush()->SetColor(ACanvas->Font()->Color());
    if (radio_item_) {
      ACanvas->Ellipse(cx - 3, cy - 3, cx + 3, cy + 3);
    } else {
      // The same stroke is drawn twice, one pixel apart, to make the check mark thicker.
      for (Integer d = 0; d < 2; ++d) ACanvas->Polyline({{cx - 4, cy - 1 + d}, {cx - 2, cy + 1 + d}, {cx + 3, cy - 4 + d}});
    }
  }
  // A clear brush lets the texts lie over the row's background. The caption keeps its ampersand
  // handling so the accelerator is underlined, while the shortcut is drawn with DT_NOPREFIX
  // because its characters are literal.
  ACanvas->Brush()->SetStyle(bsClear);
  TRect text = Rect(ARect.Left + kCheckColumn, ARect.Top, ARect.Right - kCheckColumn, ARect.Bottom);
  DrawText(ACanvas->Handle(), caption_, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (std::string sc = ShortCutToText(shortcut_); !sc.empty())
    DrawText(ACanvas->Handle(), sc, text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
}

// --- TMenu ---------------------------------------------------------------------------------------

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(nullptr)) { items_->menu_ = this; }

TMenu::~TMenu() { delete items_; }

void TMenu::MenuChanged() {}

// Returns true when the key belongs to this menu, even if the item vanished or was disabled by a
// parent's handler and nothing ran in the end. False leaves the key to the caller.
bool TMenu::IsShortCut(Word key, TShiftState shift) {
  const TShortCut shortcut = ShortCut(key, shift);
  TMenuItem* found = items_->FindShortCut(shortcut);
  if (!found || !EnabledChain(found)) return false;
  // The parents' OnClick runs first, so they can update their sub-items (a
  // parent that rebuilds them frees the item found, and may free the menu).
  const TWeakRef<TMenu> menu(this);
  std::vector<TItemRef> chain;
  // Putting each ancestor at the front makes the outermost one click first, in the order a user
  // would open the sub-menus. The root is left out.
  for (TMenuItem* p = found->Parent(); p && p != items_; p = p->Parent()) chain.insert(chain.begin(), p);
  for (const TItemRef& p : chain)
    if (p) p->Click();
  // Then the item that holds the shortcut now runs, if one does.
  if (!menu) return true;
  TMenuItem* item = items_->FindShortCut(shortcut);
  if (item && EnabledChain(item)) item->Click();
  return true;
}

void TMenu::FillQMenu(TNativeMenu* native, TMenuItem* parent) {
  QMenu* menu = qtbridge::AsQt(native);
  // The item under the mouse gives the application its long hint (a status
  // bar shows it); a menu that closes takes it back.
  if (!menu->property("velmora_hints").toBool()) {
    menu->setProperty("velmora_hints", true);
    QObject::connect(menu, &QMenu::aboutToHide, menu, [] { Application()->SetHint(std::string()); });
  }
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    if (item->IsLine()) {
      menu->addSeparator();
      continue;
    }
    QString text = qtbridge::ToQString(item->Caption());
    std::string sc = ShortCutToText(item->ShortCut());
    // Text after a tab appears in the shortcut column. No key sequence is set on the action, so
    // this is for display only and the key itself goes through IsShortCut.
    if (!sc.empty()) text += "\t" + QString::fromStdString(sc);
    QAction* a = menu->addAction(text);
    a->setEnabled(item->Enabled());
    QObject::connect(a, &QAction::hovered, a, [ref = TItemRef(item)] {
      if (TMenuItem* item = ref.get())
        backend::Guarded(item, [&] { Application()->SetHint(GetLongHint(item->Hint())); });
    });
    if (item->Checked() || item->RadioItem()) {
      a->setCheckable(true);
      a->setChecked(item->Checked());
    }
    if (item->Default()) {
      QFont f = a->font();
      f.setBold(true);
      a->setFont(f);
    }
    if (item->Count() > 0) {
      auto* sub = new QMenu(menu);
      // Opening a sub-menu clicks its item first, so the handler can update the sub-items, and
      // then rebuilds the rows from what is there now. The handler may free the item or the menu,
      // hence both are tested again before the refill.
      QObject::connect(sub, &QMenu::aboutToShow, sub, [menu = TWeakRef<TMenu>(this), ref = TItemRef(item), sub] {
        if (!ref) return;
        backend::Guarded(ref.get(), [&] { ref->Click(); });
        if (!menu || !ref) return;
        sub->clear();
        menu->FillQMenu(qtbridge::AsNative(sub), ref.get());
      });
      FillQMenu(qtbridge::AsNative(sub), item);
      a->setMenu(sub);
    } else {
      QObject::connect(a, &QAction::triggered, a, [ref = TItemRef(item)] { RunChosen(ref); });
    }
  }
}

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}

// Tells the form, if the menu is attached to one, that the items have changed.
void TMainMenu::MenuChanged() {
  if (form_) form_->Perform(CM_MENUCHANGED, 0, 0);
}

namespace {

bool NeedsMenuWindow(const TMenuItem* root) {
  for (int i = 0; i < root->Count(); ++i) {
    const TMenuItem* item = root->Items(i);
    if (!item->Visible()) continue;
    if (item->Count() > 0) return false;  // sub-menus stay with the toolkit's menus
    if (item->Break() != mbNone || item->IsOwnerDraw()) return true;
  }
  return false;
}

// A menu window of our own: the visible items of one level laid out in
// columns (a Break starts a new one, a bar break with a line before it),
// painted by the items, chosen with the mouse or the keyboard.
class VMenuWindow : public QWidget {
 public:
  VMenuWindow(TMenuItem* root, std::function<void()> closed)
      : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), closed_(std::move(closed)) {
    setObjectName("velmora_menu");
    // The window deletes itself on closing, so TPopupMenu must not keep its pointer after that;
    // the closed callback clears it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    TCanvas canvas;
    Integer frame = 3, x = frame, col_top = frame, bottom = frame, col_width = 0;
    size_t col_start = 0;
    // Row widths are known only when the column is complete. Until then each row has Right equal
    // to Left, and this sets them all to the widest one and moves x to the column's end.
    auto end_column = [&] {
      for (size_t k = col_start; k < rows_.size(); ++k) rows_[k].rect.Right = rows_[k].rect.Left + col_width;
      x += col_width;
    };
    for (int i = 0; i < root->Count(); ++i) {
      TMenuItem* item = root->Items(i);
      if (!item->Visible()) continue;
      // A break on the first visible item has no column to end and is ignored. With the frame at 3
      // and a first column 80 wide, a bar break puts the line at 86 and the next column at 89.
      if (!rows_.empty() && item->Break() != mbNone) {
        end_column();
        if (item->Break() == mbBarBreak) {
          bars_.push_back(x + 3);
          x += 6;
        }
        col_start = rows_.size();
        col_width = 0;
        col_top = frame;
      }
      Integer w = 0, h = 0;
      item->MeasureItem(&canvas, w, h);
      rows_.push_back({item, Rect(x, col_top, x, col_top + h)});
      col_top += h;
      col_width = std::max(col_width, w);
      bottom = std::max(bottom, col_top);
    }
    end_column();
    resize(x + frame, bottom + frame);
  }

  void closeEvent(QCloseEvent* e) override {
    QWidget::closeEvent(e);
    Application()->SetHint(std::string());
    // The callback is dropped after its first call, so a further close event does not reach the
    // menu again.
    if (closed_) closed_();
    closed_ = nullptr;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    TCanvas canvas;
    canvas.AttachPainter(&painter);
    canvas.Brush()->SetColor(clMenu);
    canvas.FillRect(Rect(0, 0, width(), height()));
    TRect frame = Rect(0, 0, width(), height());
    DrawEdge(canvas.Handle(), frame, EDGE_RAISED, BF_RECT);
    for (Integer bx : bars_) {
      TRect line = Rect(bx - 1, 3, bx + 1, height() - 3);
      DrawEdge(canvas.Handle(), line, EDGE_ETCHED, BF_LEFT);
    }
    for (size_t k = 0; k < rows_.size(); ++k) {
      TMenuItem* item = rows_[k].item.get();
      if (!item) continue;
      bool selected = static_cast<int>(k) == selected_ && !item->IsLine();
      // Font, brush and pen are set anew for every row because the previous row's drawing may have
      // changed them; the standard drawing leaves the brush clear.
      canvas.SetFont(TFont());
      canvas.Font()->SetColor(selected ? clHighlightText : clMenuText);
      canvas.Brush()->SetStyle(bsSolid);
      canvas.Brush()->SetColor(selected ? clHighlight : clMenu);
      canvas.Pen()->SetColor(clMenuText);
      canvas.SetClipRect(rows_[k].rect);
      backend::Guarded(item, [&] { item->DrawItem(&canvas, rows_[k].rect, selected); });
      canvas.SetClipRect(TRect{});
    }
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    armed_ = true;
    Select(RowAt(e->position().toPoint()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A popup window also receives presses made outside it, and these dismiss the menu.
    if (!rect().contains(e->position().toPoint())) {
      close();
      return;
    }
    armed_ = true;
    Select(RowAt(e->position().toPoint()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release of the click that opened the menu chooses nothing.
    if (!armed_) return;
    int row = RowAt(e->position().toPoint());
    if (row >= 0) Choose(row);
  }
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Escape: close(); return;
      case Qt::Key_Down: Step(1); return;
      case Qt::Key_Up: Step(-1); return;
      case Qt::Key_Right: Sideways(1); return;
      case Qt::Key_Left: Sideways(-1); return;
      case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space:
        if (selected_ >= 0) Choose(selected_);
        return;
      default: break;
    }
    // An accelerator letter chooses its item.
    QString t = e->text();
    if (t.size() == 1) {
      char key = static_cast<char>(std::toupper(static_cast<unsigned char>(qtbridge::AnsiChar(t.at(0).unicode()))));
      for (size_t k = 0; k < rows_.size(); ++k)
        if (rows_[k].item && GetHotkey(rows_[k].item->Caption()) == key) {
          Choose(static_cast<int>(k));
          return;
        }
    }
  }

 private:
  struct Row {
    TItemRef item;
    TRect rect;
  };

  int RowAt(const QPoint& p) const {
    for (size_t k = 0; k < rows_.size(); ++k)
      if (PtInRect(rows_[k].rect, {p.x(), p.y()})) return static_cast<int>(k);
    return -1;
  }
  // Accepts any row number, including -1, and refuses separators and rows whose item was freed. A
  // disabled item can be selected and shows its hint, but Choose does not run it.
  bool Selectable(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].item && !rows_[row].item->IsLine();
  }
  void Select(int row) {
    if (!Selectable(row)) row = -1;
    // Mouse moves within one row end here, without repainting or setting the hint again.
    if (row == selected_) return;
    selected_ = row;
    update();
    TMenuItem* item = row >= 0 ? rows_[row].item.get() : nullptr;
    backend::Guarded(item, [&] { Application()->SetHint(item ? GetLongHint(item->Hint()) : std::string()); });
  }
  void Step(int dir) {
    int n = static_cast<int>(rows_.size());
    for (int k = 1; k <= n; ++k) {
      // Adding n * 2 keeps the sum from going negative before the remainder is taken. With five
      // rows and none selected, Down starts from -1 and tries row 0 first, while Up starts from 0
      // and tries row 4 first. The search wraps around and gives up after n rows.
      int row = ((selected_ < 0 ? (dir > 0 ? -1 : 0) : selected_) + dir * k + n * 2) % n;
      if (Selectable(row)) {
        Select(row);
        return;
      }
    }
  }
  // The row beside the selected one in the next or previous column.
  void Sideways(int dir) {
    if (selected_ < 0) return Step(1);
    TRect cur = rows_[selected_].rect;
    int best = -1;
    Integer best_x = dir > 0 ? INT32_MAX : INT32_MIN;
    for (size_t k = 0; k < rows_.size(); ++k) {
      const TRect& r = rows_[k].rect;
      if (!Selectable(static_cast<int>(k))) continue;
      bool beyond = dir > 0 ? r.Left > cur.Left : r.Left < cur.Left;
      // Only a row whose vertical span contains the top of the current one qualifies. Among those
      // the nearest column wins, so a column too short to have a row at that height is passed
      // over.
      if (!beyond || r.Top > cur.Top || r.Bottom <= cur.Top) continue;
      if (dir > 0 ? r.Left < best_x : r.Left > best_x) {
        best_x = r.Left;
        best = static_cast<int>(k);
      }
    }
    if (best >= 0) Select(best);
  }
  void Choose(int row) {
    if (!Selectable(row) || !rows_[row].item->Enabled()) return;
    // Copied before the window closes, because the rows go away with the window.
    TItemRef item = rows_[row].item;
    close();
    // The item runs once the menu has gone, from the event loop; an item
    // freed meanwhile runs nothing.
    QTimer::singleShot(0, QCoreApplication::instance(), [item] {
      if (TMenuItem* chosen = item.get()) backend::Guarded(chosen, [&] { chosen->Click(); });
    });
  }

  std::vector<Row> rows_;
  std::vector<Integer> bars_;
  int selected_ = -1;
  bool armed_ = false;
  std::function<void()> closed_;
};

}  // namespace

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

// The callbacks of a shown menu hold a plain pointer to this object, so the menu has to be closed
// before the object goes.
TPopupMenu::~TPopupMenu() { CloseMenu(); }

void TPopupMenu::Popup(Integer X, Integer Y) {
  // Runs before anything is built, so the handler can still change the items that will be shown.
  if (OnPopup) OnPopup(this);
  CloseMenu();
  if (NeedsMenuWindow(Items())) {
    auto* w = new VMenuWindow(Items(), [this] { window_ = nullptr; });
    window_ = qtbridge::AsNative(w);
    QPoint at(X, Y);
    // X becomes the right edge or the middle of the menu: at X = 200 a menu 120 wide starts at 80
    // or 140.
    if (alignment_ == paRight) at.rx() -= w->width();
    else if (alignment_ == paCenter) at.rx() -= w->width() / 2;
    w->move(at);
    w->show();
    return;
  }
  auto* menu = new QMenu;
  qmenu_ = qtbridge::AsNative(menu);
  QPointer<QMenu> guard(menu);
  FillQMenu(qmenu_, Items());
  QObject::connect(menu, &QMenu::aboutToHide, menu, [this, guard] {
    // Acts only when the user closes the menu. CloseMenu clears qmenu_ before hiding, so the test
    // fails then and the menu is let go of once, by CloseMenu itself.
    if (guard && qtbridge::AsNative(guard.data()) == qmenu_) {
      qmenu_ = nullptr;
      LetGoOfWhenHidden(guard.data());
    }
  });
  QPoint at(X, Y);
  QSize size = menu->sizeHint();
  if (alignment_ == paRight) at.rx() -= size.width();
  else if (alignment_ == paCenter) at.rx() -= size.width() / 2;
  menu->popup(at);
}

void TPopupMenu::CloseMenu() {
  if (QWidget* w = qtbridge::AsQt(window_)) {
    // Cleared first, so this object no longer refers to the window while its closing runs
    // handlers.
    window_ = nullptr;
    w->close();  // deletes itself
  }
  if (!qmenu_) return;
  QMenu* m = qtbridge::AsQt(qmenu_);
  qmenu_ = nullptr;
  m->hide();
  LetGoOf(m);
}

bool TPopupMenu::IsShowing() const {
  return (qmenu_ && qtbridge::AsQt(qmenu_)->isVisible()) || (window_ && qtbridge::AsQt(window_)->isVisible());
}

// Builds an item with no parent, so the setters notify no menu; the caller inserts it where it
// belongs. An empty name leaves the component's name unset.
TMenuItem* NewItem(TComponent* owner, const std::string& caption, TShortCut shortcut, bool checked, bool enabled,
                   TNotifyEvent on_click, const std::string& name) {
  auto* item = new TMenuItem(owner);
  if (!name.empty()) item->SetName(name);
  item->SetCaption(caption);
  item->SetShortCut(shortcut);
  item->SetChecked(checked);
  item->SetEnabled(enabled);
  item->OnClick = std::move(on_click);
  return item;
}

TMenuItem* NewLine(TComponent* owner) {
  auto* item = new TMenuItem(owner);
  item->SetCaption("-");
  return item;
}
