/*
 * Turns layout rows into controls on one window. Build checks a row against what its kind
 * supports, makes the control, sets its properties, passes it to the kind's keep function and
 * records its name in named_. Later rows find their parents there, so a parent's row must come
 * first, through the same TLayout.
 */
#include "planner/core/layout.h"

namespace planner {

namespace {

// The text with every "#" replaced by the number.
std::string Numbered(const std::string& text, Integer number) {
  // With number 3, "Event#" becomes "Event3"; there is no way to keep a literal "#".
  std::string out;
  for (char ch : text) out += ch == '#' ? std::to_string(number) : std::string(1, ch);
  return out;
}

}  // namespace

TControl* TLayout::Find(const std::string& name) const {
  const auto it = named_.find(name);
  if (it == named_.end()) throw ELayoutError("Layout: no control \"" + name + "\" built");
  return it->second;
}

TControl* TLayout::Build(const TLayoutRow& row, Integer number, Integer dx, Integer dy) {
  const std::string name = Numbered(row.name, number);
  const std::string field = Numbered(row.field, number);
  const std::string kind = row.kind.class_name ? row.kind.class_name : "control";
  // Throws, so a failed check ends Build at once and the checks after it can rely on it.
  auto refuse = [&](const std::string& what) {
    throw ELayoutError("Layout of " + (name.empty() ? "an unnamed " + kind : "\"" + name + "\"") + ": " + what);
  };
  // What the row asks must suit the control before anything is made.
  if (!row.kind.make) refuse("no kind of control");
  if (!field.empty() && !row.kind.bind) refuse("a " + kind + " has no data field");
  // Sources count from 1 and 0 means none: with two sources, 2 picks sources_[1] and 3 is refused.
  if (row.source < 0 || static_cast<std::size_t>(row.source) > sources_.size())
    refuse("no data source " + std::to_string(row.source));
  if (row.source > 0 && !row.kind.bind) refuse("a " + kind + " has no data source");
  if ((row.flags & lfReadOnly) && !row.kind.set_read_only) refuse("a " + kind + " cannot be read-only");
  if ((row.flags & lfChecked) && !row.kind.set_checked) refuse("a " + kind + " cannot be checked");
  if (row.glyph && !row.kind.set_glyph) refuse("a " + kind + " takes no glyph");
  if (row.kind.fits && !row.kind.fits(form_, number)) refuse("the window has no place to keep it");
  TWinControl* parent = form_;
  // The parent's name is used as written, without replacing "#", and must belong to a control that
  // can hold others.
  if (!row.parent.empty()) {
    const auto found = named_.find(row.parent);
    parent = found == named_.end() ? nullptr : dynamic_cast<TWinControl*>(found->second);
    if (!parent) refuse("no parent \"" + row.parent + "\" built before it");
  }
  auto* pages = dynamic_cast<TPageControl*>(parent);
  if (row.kind.page && !pages) refuse("a page needs a page control as its parent");
  if (!name.empty() && named_.contains(name)) refuse("the name is taken");

  TControl* c = row.kind.make(form_, parent);
  if (!name.empty()) c->SetName(name);
  if (row.kind.page) {
    if (row.caption) c->SetCaption(row.caption);
    // The kind marks only TTabSheet classes as pages, which the cast relies on. A page joins its
    // page control here and gets no bounds.
    static_cast<TTabSheet*>(c)->SetPageControl(pages);
  } else {
    c->SetParent(parent);
    if (row.caption) c->SetCaption(row.caption);
    // A control given no size keeps its own (a label's fits its caption).
    if (row.width == 0 && row.height == 0) c->SetBounds(row.left + dx, row.top + dy, c->Width(), c->Height());
    else c->SetBounds(row.left + dx, row.top + dy, row.width, row.height);
  }
  if (row.align != alNone) c->SetAlign(row.align);
  if (!row.anchors.Empty()) c->SetAnchors(row.anchors);
  // A field without a source passes null, which the bind function skips, so the source can be set
  // later.
  if (row.source > 0 || !field.empty())
    row.kind.bind(c, row.source > 0 ? sources_[static_cast<std::size_t>(row.source - 1)] : nullptr, field);
  if (row.hint) {
    c->SetHint(row.hint);
    c->SetShowHint(true);
  }
  if (row.glyph) row.kind.set_glyph(c, row.glyph);
  if (row.flags & lfReadOnly) row.kind.set_read_only(c);
  if (row.flags & lfChecked) row.kind.set_checked(c);
  if (row.flags & lfBold) c->Font()->SetStyle({fsBold});
  if (row.flags & lfDisabled) c->SetEnabled(false);
  if (row.flags & lfHidden) c->SetVisible(false);

  if (row.kind.keep) row.kind.keep(row.kind.slot, form_, number, c);
  // Recorded last, so a name becomes available as a parent only once its control is fully set up.
  if (!name.empty()) named_[name] = c;
  return c;
}

void TLayout::Build(const std::vector<TLayoutRow>& rows, Integer number, Integer dx, Integer dy) {
  // A refused row stops the run; the controls of the rows before it stay.
  for (const TLayoutRow& row : rows) Build(row, number, dx, dy);
}

}  // namespace planner
