// A window's controls given as a table: one row a control (what it is, its
// name, its parent, its place, caption, data field, hint, glyph, state,
// alignment and anchors), built by TLayout in the order of the rows. That
// order is the controls' tab order and stacking within each parent. What is
// particular to one control (its handlers, a computed place, a list of
// items) is set on it by hand once it is built.
//
// A row starts from what it builds and names what it sets, so that it reads
// without counting commas:
//
//   Row<&TGuestListForm::DBEdit14>().In("NamePanel").At(8, 16).Size(48, 21).Field("Title").Source(kGuests)
//   Row<TLabel>().In("NamePanel").At(8, 3).Caption("Title")
//
// The first builds the control the window keeps in its member DBEdit14, and
// names it after the member; the second a label only its parent holds.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/buttons.h"
#include "gui/tabctrls.h"
#include "gui/wincontrol.h"
#include "planner/core/pictures.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

namespace planner {

VELMORA_DECLARE_EXCEPTION(ELayoutError, Exception);

// What a row builds, and where the window keeps it: a variable, a member of
// the window (a pointer, or an array of pointers indexed by the row's number)
// or nowhere (a control only its parent holds).
struct TLayoutKind {
  const char* class_name = nullptr;
  // A new control: a page of a page control is owned by the window, any
  // other control by its parent.
  TControl* (*make)(TComponent* form, TWinControl* parent) = nullptr;
  void* slot = nullptr;
  // Whether the window can keep the control (a member of another window's
  // class cannot), and keeping it there.
  bool (*fits)(TWinControl* form, Integer number) = nullptr;
  void (*keep)(void* slot, TWinControl* form, Integer number, TControl* control) = nullptr;
  // Binds a data-aware control to its field; null for other controls.
  void (*bind)(TControl* control, TDataSource* source, const std::string& field) = nullptr;
  void (*set_read_only)(TControl* control) = nullptr;
  void (*set_checked)(TControl* control) = nullptr;
  // Gives a bitmap button its picture; null for other controls.
  void (*set_glyph)(TControl* control, const char* name) = nullptr;
  bool page = false;  // a page of a page control
};

namespace layout_detail {

template <class T>
TControl* Make(TComponent* form, TWinControl* parent) {
  if constexpr (std::is_base_of_v<TTabSheet, T>) return new T(form);
  else return new T(parent);
}

template <class T>
TLayoutKind KindOf() {
  TLayoutKind k;
  k.class_name = T::StaticClassInfo()->name;
  k.make = &Make<T>;
  if constexpr (requires(T* t, TDataSource* s) {
                  t->SetDataSource(s);
                  t->SetDataField(std::string());
                })
    k.bind = [](TControl* c, TDataSource* s, const std::string& f) {
      auto* t = static_cast<T*>(c);
      if (s) t->SetDataSource(s);
      t->SetDataField(f);
    };
  if constexpr (requires(T* t) { t->SetReadOnly(true); })
    k.set_read_only = [](TControl* c) { static_cast<T*>(c)->SetReadOnly(true); };
  if constexpr (requires(T* t) { t->SetChecked(true); })
    k.set_checked = [](TControl* c) { static_cast<T*>(c)->SetChecked(true); };
  if constexpr (std::is_base_of_v<TBitBtn, T>)
    k.set_glyph = [](TControl* c, const char* name) { SetButtonGlyph(static_cast<T*>(c), name); };
  k.page = std::is_base_of_v<TTabSheet, T>;
  return k;
}

}  // namespace layout_detail

// A control of class T that only its parent holds.
template <class T>
TLayoutKind Kind() {
  return layout_detail::KindOf<T>();
}

// A control of class T (the variable's own class unless given) kept in `slot`.
template <class T = void, class S>
TLayoutKind Into(S*& slot) {
  using Built = std::conditional_t<std::is_void_v<T>, S, T>;
  static_assert(std::is_base_of_v<S, Built>, "the variable must be able to hold the control");
  TLayoutKind k = layout_detail::KindOf<Built>();
  k.slot = &slot;
  k.fits = [](TWinControl*, Integer) { return true; };
  k.keep = [](void* s, TWinControl*, Integer, TControl* c) { *static_cast<S**>(s) = static_cast<Built*>(c); };
  return k;
}

namespace layout_detail {

template <class M>
struct MemberOf;
template <class F, class S>
struct MemberOf<S* F::*> {
  using Form = F;
  using Slot = S;
  static constexpr std::size_t kCount = 0;  // one control
};
template <class F, class S, std::size_t N>
struct MemberOf<std::array<S*, N> F::*> {
  using Form = F;
  using Slot = S;
  static constexpr std::size_t kCount = N;  // one control a number
};

// The name of a member given by its pointer ("DBEdit14" for
// &TGuestListForm::DBEdit14), read from the name the compiler gives this
// function.
template <auto Member>
constexpr std::string_view MemberName() {
  std::string_view f = __PRETTY_FUNCTION__;
  const std::size_t given = f.find("Member = ");
  if (given == std::string_view::npos) return {};
  f.remove_prefix(given + 9);
  f = f.substr(0, f.find_first_of(";]"));
  const std::size_t scope = f.rfind("::");
  return scope == std::string_view::npos ? std::string_view() : f.substr(scope + 2);
}

}  // namespace layout_detail

// A control kept in a member of the window: a pointer, or an array of
// pointers where the row's number is the index. Of class T when given, of
// the member's own class otherwise.
template <auto Member, class T = void>
TLayoutKind Into() {
  using M = layout_detail::MemberOf<decltype(Member)>;
  using Form = typename M::Form;
  using Built = std::conditional_t<std::is_void_v<T>, typename M::Slot, T>;
  static_assert(std::is_base_of_v<typename M::Slot, Built>, "the member must be able to hold the control");
  TLayoutKind k = layout_detail::KindOf<Built>();
  k.fits = [](TWinControl* form, Integer number) {
    if (!dynamic_cast<Form*>(form)) return false;
    if constexpr (M::kCount > 0) return number >= 0 && static_cast<std::size_t>(number) < M::kCount;
    return true;
  };
  k.keep = [](void*, TWinControl* form, Integer number, TControl* c) {
    auto& member = static_cast<Form*>(form)->*Member;
    if constexpr (M::kCount > 0) member[static_cast<std::size_t>(number)] = static_cast<Built*>(c);
    else member = static_cast<Built*>(c);
  };
  return k;
}

// States a row may set.
enum TLayoutFlag : unsigned {
  lfHidden = 1,     // not visible
  lfDisabled = 2,   // not enabled
  lfReadOnly = 4,   // read-only (an edit, a memo, a data-aware box)
  lfChecked = 8,    // a check box or radio button checked
  lfBold = 16,      // its font bold
};

struct TLayoutRow {
  TLayoutKind kind;
  std::string name;    // "": unnamed
  std::string parent;  // the name of a control of an earlier row; "": the window
  // The place in the parent's client area. A label given no size keeps the
  // size it takes from its caption; a page of a page control takes none.
  Integer left = 0, top = 0, width = 0, height = 0;
  const char* caption = nullptr;  // null: the control's own
  std::string field = {};         // the data field of a data-aware control
  int source = 0;                 // its data source, counted from 1 among the layout's; 0: given later
  const char* hint = nullptr;     // shown as the control's hint
  unsigned flags = 0;             // TLayoutFlag bits
  const char* glyph = nullptr;    // a bitmap button's picture (see pictures.h)
  TAlign align = alNone;
  TAnchors anchors = {};          // empty: the default, left and top

  // Each sets what its name says and hands the row on.
  TLayoutRow Named(std::string n) && { name = std::move(n); return std::move(*this); }
  TLayoutRow Unnamed() && { name.clear(); return std::move(*this); }
  TLayoutRow In(std::string p) && { parent = std::move(p); return std::move(*this); }
  TLayoutRow At(Integer l, Integer t) && { left = l; top = t; return std::move(*this); }
  TLayoutRow Size(Integer w, Integer h) && { width = w; height = h; return std::move(*this); }
  TLayoutRow Caption(const char* c) && { caption = c; return std::move(*this); }
  TLayoutRow Field(std::string f) && { field = std::move(f); return std::move(*this); }
  TLayoutRow Source(int s) && { source = s; return std::move(*this); }
  TLayoutRow Hint(const char* h) && { hint = h; return std::move(*this); }
  TLayoutRow Flags(unsigned f) && { flags = f; return std::move(*this); }
  TLayoutRow Glyph(const char* g) && { glyph = g; return std::move(*this); }
  TLayoutRow Align(TAlign a) && { align = a; return std::move(*this); }
  TLayoutRow Anchors(TAnchors a) && { anchors = a; return std::move(*this); }
};

// A row building what the kind says (Kind<T>() or Into(variable)), unnamed.
inline TLayoutRow Row(TLayoutKind kind) {
  TLayoutRow row;
  row.kind = kind;
  return row;
}

// A row building an unnamed control of class T that only its parent holds.
template <class T>
TLayoutRow Row() {
  return Row(Kind<T>());
}

// A row building the control the window keeps in `Member` (of class T when
// given), named after the member.
template <auto Member, class T = void>
TLayoutRow Row() {
  constexpr std::string_view name = layout_detail::MemberName<Member>();
  static_assert(!name.empty(), "the member's name must be readable");
  return Row(Into<Member, T>()).Named(std::string(name));
}

// Builds rows on a window, keeping the names of what it built so that later
// rows (of the same or a later call) can name them as their parent.
class TLayout {
 public:
  // `sources`: the data sources rows name by their number (1 the first).
  explicit TLayout(TWinControl* form, std::vector<TDataSource*> sources = {})
      : form_(form), sources_(std::move(sources)) {}

  // Builds a row, or rows in order. Rows that repeat once a number give it
  // here: "#" in a name or field stands for the number, each control is
  // moved by (dx, dy), and one kept in an array member is kept at the number.
  TControl* Build(const TLayoutRow& row, Integer number = 0, Integer dx = 0, Integer dy = 0);
  void Build(const std::vector<TLayoutRow>& rows, Integer number = 0, Integer dx = 0, Integer dy = 0);

  // A control built here by that name; raises ELayoutError when none.
  TControl* Find(const std::string& name) const;

 private:
  TWinControl* form_;
  std::vector<TDataSource*> sources_;
  std::map<std::string, TControl*> named_;
};

}  // namespace planner
