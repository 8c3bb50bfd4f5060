#include "planner/core/layout.h"

namespace planner {

namespace {

[[noreturn]] void Refuse(const TLayoutRow& row, const std::string& what) {
  const std::string who = row.name.empty() ? std::string("an unnamed ") + row.kind.class_name : "\"" + row.name + "\"";
  throw ELayoutError("Layout of " + who + ": " + what);
}

std::string A(const TLayoutRow& row) { return std::string("a ") + row.kind.class_name; }

}  // namespace

TWinControl* TLayout::Parent(const std::string& name) const {
  if (name.empty()) return form_;
  const auto it = parents_.find(name);
  if (it == parents_.end()) throw ELayoutError("Layout: no control \"" + name + "\" built to hold others");
  return it->second;
}

TControl* TLayout::Build(const TLayoutRow& row) {
  // What the row asks must suit the control before anything is made.
  if (!row.kind.make) throw ELayoutError("Layout of \"" + row.name + "\": no kind of control");
  if (!row.field.empty() && !row.kind.bind) Refuse(row, A(row) + " has no data field");
  if ((row.flags & lfReadOnly) && !row.kind.set_read_only) Refuse(row, A(row) + " cannot be read-only");
  if ((row.flags & lfChecked) && !row.kind.set_checked) Refuse(row, A(row) + " cannot be checked");
  if (row.glyph && !row.kind.set_glyph) Refuse(row, A(row) + " takes no glyph");
  const auto found = row.parent.empty() ? parents_.end() : parents_.find(row.parent);
  if (!row.parent.empty() && found == parents_.end()) Refuse(row, "no parent \"" + row.parent + "\" built before it");
  TWinControl* parent = row.parent.empty() ? form_ : found->second;
  auto* pages = dynamic_cast<TPageControl*>(parent);
  if (row.kind.page && !pages) Refuse(row, "a page needs a page control as its parent");
  if (!row.name.empty() && parents_.contains(row.name)) Refuse(row, "the name is taken");

  TControl* c = row.kind.make(form_, parent);
  if (!row.name.empty()) c->SetName(row.name);
  if (row.kind.page) {
    if (row.caption) c->SetCaption(row.caption);
    static_cast<TTabSheet*>(c)->SetPageControl(pages);
  } else {
    c->SetParent(parent);
    if (row.caption) c->SetCaption(row.caption);
    // A control given no size keeps its own (a label's fits its caption).
    if (row.width == 0 && row.height == 0) c->SetBounds(row.left, row.top, c->Width(), c->Height());
    else c->SetBounds(row.left, row.top, row.width, row.height);
  }
  if (row.align != alNone) c->SetAlign(row.align);
  if (!row.anchors.Empty()) c->SetAnchors(row.anchors);
  if (row.kind.bind && (row.source || !row.field.empty())) row.kind.bind(c, row.source, row.field);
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

  if (row.kind.keep) row.kind.keep(row.kind.slot, c);
  if (auto* w = dynamic_cast<TWinControl*>(c); w && !row.name.empty()) parents_[row.name] = w;
  return c;
}

void TLayout::Build(std::initializer_list<TLayoutRow> rows) {
  for (const TLayoutRow& row : rows) Build(row);
}

void TLayout::Build(const std::vector<TLayoutRow>& rows) {
  for (const TLayoutRow& row : rows) Build(row);
}

}  // namespace planner
