// The tree view and the tab controls. See comctrls.h.
#include "gui/comctrls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyleHints>
#include <algorithm>

#include "gui/liveness.h"
#include "gui/forms.h"
#include "gui/qtbridge.h"
#include "gui/windraw.h"

namespace {

constexpr std::intptr_t kEditTimer = 0x7E01;

// A canvas without a painter can still measure, so the height is known before the control has a
// window. "Wg" has a tall letter and one reaching below the baseline.
Integer MeasureHeight(const TFont& font) {
  TCanvas c;
  c.SetFont(font);
  return c.TextHeight("Wg");
}

Integer MeasureWidth(const TFont& font, const std::string& s) {
  TCanvas c;
  c.SetFont(font);
  return c.TextWidth(s);
}

// A sunken or raised 2-pixel edge inside r.
void DrawEdge3D(TCanvas& c, const TRect& r, bool raised) {
  TColor tl1 = raised ? clBtnHighlight : clBtnShadow;
  TColor br1 = raised ? cl3DDkShadow : clBtnHighlight;
  TColor tl2 = raised ? clBtnFace : cl3DDkShadow;
  TColor br2 = raised ? clBtnShadow : clBtnFace;
  // Draws one frame as a single path: left side and top in tl, right side and bottom in br. The
  // platform's lines leave out their end pixel, so for a 10 by 10 square at 0 the last one runs to
  // x = -1 to cover the corner pixel 0.
  auto frame = [&](const TRect& q, TColor tl, TColor br) {
    c.Pen()->SetColor(tl);
    c.MoveTo(q.Left, q.Bottom - 1);
    c.LineTo(q.Left, q.Top);
    c.LineTo(q.Right - 1, q.Top);
    c.Pen()->SetColor(br);
    c.LineTo(q.Right - 1, q.Bottom - 1);
    c.LineTo(q.Left - 1, q.Bottom - 1);
  };
  frame(r, tl1, br1);
  frame(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), tl2, br2);
}

}  // namespace

// ---- TTreeNode ----------------------------------------------------------------------------------

TTreeNode::~TTreeNode() {
  // The order matters: deleting_ keeps Delete and Remove from destroying the node a second time
  // while handlers run, and expiring life_ lets holders of a TWeakRef see it as gone before any
  // event fires.
  deleting_ = true;
  life_.Expire();
  // The tree lets go of the whole branch first, so the selection moves once, outside it.
  if (owner_ && owner_->owner_) owner_->owner_->NodeRemoving(this, true);
  // With an owner, each child's destructor, reached through Remove, takes the child out of
  // children_ by Detach, and that is what ends the loop. A child already in its own destructor is
  // only detached.
  while (!children_.empty()) {
    if (owner_) owner_->Remove(children_.back());
    else delete children_.back();
  }
  // Detach comes after NodeRemoving, which still needs parent_ and the siblings to choose the next
  // selection. Changed then makes the tree drop its cached rows.
  if (owner_) {
    owner_->Detach(this);
    owner_->Changed();
  }
}

TTreeView* TTreeNode::TreeView() const { return owner_ ? owner_->owner_ : nullptr; }

// Captions and pictures change how a node looks, not which rows there are.
void TTreeNode::SetText(const std::string& s) {
  if (s == text_) return;
  text_ = s;
  if (owner_) owner_->NodeLookChanged();
}
void TTreeNode::SetImageIndex(Integer v) {
  // An unchanged value must return early: Paint fires OnGetImageIndex for each row it draws, and a
  // handler setting the same picture again would otherwise ask for a repaint without end.
  if (v == image_index_) return;
  image_index_ = v;
  if (owner_) owner_->NodeLookChanged();
}
void TTreeNode::SetSelectedIndex(Integer v) {
  if (v == selected_index_) return;
  selected_index_ = v;
  if (owner_) owner_->NodeLookChanged();
}
void TTreeNode::SetStateIndex(Integer v) {
  if (v == state_index_) return;
  state_index_ = v;
  if (owner_) owner_->NodeLookChanged();
}

Integer TTreeNode::Level() const {
  Integer l = 0;
  for (TTreeNode* p = parent_; p; p = p->parent_) ++l;
  return l;
}

TTreeNode* TTreeNode::Item(Integer index) const {
  if (index < 0 || index >= Count())
    throw ETreeViewError("Tree view node index " + std::to_string(index) + " out of range");
  return children_[static_cast<size_t>(index)];
}

Integer TTreeNode::Index() const {
  const auto& sib = owner_->Siblings(parent_);
  return static_cast<Integer>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

// Position in the depth-first order of the whole tree, collapsed branches included, so it can
// differ from the row RowOf gives.
Integer TTreeNode::AbsoluteIndex() const {
  const auto& flat = owner_->Flat();
  return static_cast<Integer>(std::find(flat.begin(), flat.end(), this) - flat.begin());
}

TTreeNode* TTreeNode::GetNextSibling() const {
  const auto& sib = owner_->Siblings(parent_);
  size_t i = static_cast<size_t>(Index());
  return i + 1 < sib.size() ? sib[i + 1] : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  const auto& sib = owner_->Siblings(parent_);
  size_t i = static_cast<size_t>(Index());
  return i > 0 ? sib[i - 1] : nullptr;
}

// Next node in depth-first order, whether shown or not: the first child, else the next sibling of
// the nearest node on the way up that has one. With root A holding B, then root C, B climbs to A
// and returns C.
TTreeNode* TTreeNode::GetNext() const {
  if (!children_.empty()) return children_.front();
  for (const TTreeNode* n = this; n; n = n->parent_) {
    if (TTreeNode* s = n->GetNextSibling()) return s;
  }
  return nullptr;
}

// The reverse of GetNext: the last, deepest descendant of the previous sibling, or the parent
// without one.
TTreeNode* TTreeNode::GetPrev() const {
  TTreeNode* p = GetPrevSibling();
  if (!p) return parent_;
  while (!p->children_.empty()) p = p->children_.back();
  return p;
}

// A node counts as its own parent here. MoveTo and NodeRemoving rely on that to treat a node and
// everything beneath it as one branch.
bool TTreeNode::HasAsParent(const TTreeNode* node) const {
  for (const TTreeNode* n = this; n; n = n->parent_)
    if (n == node) return true;
  return false;
}

// With a tree the change goes through SetExpandedOf, which asks the events and may refuse;
// otherwise the flag is simply set.
void TTreeNode::SetExpanded(bool v) {
  if (TTreeView* tv = TreeView()) {
    tv->SetExpandedOf(this, v);
  } else {
    expanded_ = v;
  }
}

// Handlers of the tree's events may delete any node: whatever is held across
// them is held by weak reference.
void TTreeNode::Expand(bool Recurse) {
  // self is tested after SetExpanded, because the events may have deleted this node and children_
  // must not be read then. The copied list stays usable while handlers add or delete children.
  TWeakRef<TTreeNode> self(this);
  SetExpanded(true);
  if (!Recurse || !self) return;
  std::vector<TWeakRef<TTreeNode>> children(children_.begin(), children_.end());
  for (auto& c : children)
    if (c) c->Expand(true);
}

void TTreeNode::Collapse(bool Recurse) {
  TWeakRef<TTreeNode> self(this);
  SetExpanded(false);
  if (!Recurse || !self) return;
  std::vector<TWeakRef<TTreeNode>> children(children_.begin(), children_.end());
  for (auto& c : children)
    if (c) c->Collapse(true);
}

// Looks only at whether the ancestors are open; a row scrolled out of view still counts as
// visible.
bool TTreeNode::IsVisible() const {
  for (TTreeNode* p = parent_; p; p = p->parent_)
    if (!p->expanded_) return false;
  return true;
}

bool TTreeNode::Selected() const {
  TTreeView* tv = TreeView();
  return tv && tv->selected_ == this;
}

void TTreeNode::SetSelected(bool v) {
  TTreeView* tv = TreeView();
  if (!tv) return;
  if (v) tv->SetSelected(this);
  else if (tv->selected_ == this) tv->SetSelected(nullptr);
}

bool TTreeNode::Focused() const {
  TTreeView* tv = TreeView();
  return tv && tv->focused_ == this;
}

void TTreeNode::SetFocused(bool v) {
  TTreeView* tv = TreeView();
  if (!tv) return;
  if (v) tv->focused_ = this;
  else if (tv->focused_ == this) tv->focused_ = nullptr;
  tv->Invalidate();
}

bool TTreeNode::DropTarget() const {
  TTreeView* tv = TreeView();
  return tv && tv->drop_target_ == this;
}

// True while this node or an ancestor is in its destructor. SetSelected, SetDropTarget and
// NodeRemoving refuse such a node, since the tree would be left pointing at freed memory.
bool TTreeNode::Doomed() const {
  for (const TTreeNode* n = this; n; n = n->parent_)
    if (n->deleting_) return true;
  return false;
}

void TTreeNode::Delete() {
  if (!deleting_) delete this;
}

void TTreeNode::DeleteChildren() {
  // The collection is held in a local because a handler may delete this node during the loop, and
  // EndUpdate must still balance BeginUpdate.
  TTreeNodes* nodes = owner_;
  if (!nodes) return;
  TWeakRef<TTreeNode> self(this);
  nodes->BeginUpdate();
  while (self && !children_.empty()) nodes->Remove(children_.back());
  nodes->EndUpdate();
}

void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode) {
  // Beside itself the node stays where it is. As its own child it falls through to the next test,
  // which throws because HasAsParent counts the node itself.
  if (Destination == this && (Mode == naAdd || Mode == naAddFirst || Mode == naInsert)) return;
  if (Destination && Destination->HasAsParent(this))
    throw ETreeViewError("A tree node cannot be moved under itself");
  TTreeNodes* target = Destination ? Destination->owner_ : owner_;
  TTreeNode* parent = nullptr;
  size_t pos = 0;
  TTreeNodes* old = owner_;
  old->BeginUpdate();
  if (target != old) target->BeginUpdate();
  // Out of the old tree first: selection and drop marks there must not point at it.
  if (TTreeView* tv = old->owner_; tv && target != old) {
    TWeakRef<TTreeNode> self(this), destination(Destination);
    tv->NodeRemoving(this, false);
    // The selection's handler deleted the node or where it was going.
    if (!self || (Destination && !destination)) {
      target->EndUpdate();
      old->EndUpdate();
      return;
    }
  }
  old->Detach(this);
  // Positions are worked out after Detach, so they count the list without this node. Moving A
  // before C in A, B, C: C now has index 1, and inserting there gives B, A, C.
  switch (Mode) {
    case naAdd:
    case naAddFirst:
      parent = Destination ? Destination->parent_ : nullptr;
      pos = Mode == naAdd ? target->Siblings(parent).size() : 0;
      break;
    case naAddChild:
    case naAddChildFirst:
      parent = Destination;
      pos = Mode == naAddChild ? target->Siblings(parent).size() : 0;
      break;
    case naInsert:
      parent = Destination ? Destination->parent_ : nullptr;
      pos = Destination ? static_cast<size_t>(Destination->Index()) : target->Siblings(parent).size();
      break;
  }
  if (target != old) {
    // The whole subtree changes hands.
    std::vector<TTreeNode*> stack{this};
    // Each descendant needs the new owner_ before Attach, because a node finds its tree and its
    // siblings through it.
    while (!stack.empty()) {
      TTreeNode* n = stack.back();
      stack.pop_back();
      n->owner_ = target;
      stack.insert(stack.end(), n->children_.begin(), n->children_.end());
    }
  }
  target->Attach(this, parent, pos);
  old->Changed();
  if (target != old) target->EndUpdate();
  old->EndUpdate();
}

bool TTreeNode::EditText() {
  TTreeView* tv = TreeView();
  if (!tv) return false;
  tv->StartEdit(this);
  return tv->IsEditing();
}

// The tree has one label editor, so this ends whatever edit is open, also one on another node.
void TTreeNode::EndEdit(bool Cancel) {
  if (TTreeView* tv = TreeView(); tv && tv->IsEditing()) tv->FinishEdit(Cancel);
}

TRect TTreeNode::DisplayRect(bool TextOnly) const {
  TTreeView* tv = TreeView();
  if (!tv) return TRect();
  // A node under a collapsed ancestor has no row and yields an empty rectangle. One scrolled out
  // of view still gets its rectangle, outside the client area.
  int row = tv->RowOf(this);
  if (row < 0) return TRect();
  auto l = tv->LayoutOf(row);
  return TextOnly ? l.label : l.row;
}

void TTreeNode::MakeVisible() {
  // Handlers run while the parents open, so parents and node are held by weak reference. If a
  // parent refuses, RowOf gives -1 and MakeRowVisible does nothing.
  TWeakRef<TTreeNode> self(this);
  std::vector<TWeakRef<TTreeNode>> parents;
  for (TTreeNode* p = parent_; p; p = p->parent_) parents.emplace_back(p);
  for (auto& p : parents)
    if (p) p->SetExpanded(true);
  if (!self) return;
  if (TTreeView* tv = TreeView()) tv->MakeRowVisible(tv->RowOf(this));
}

// ---- TTreeNodes ---------------------------------------------------------------------------------

TTreeNodes::TTreeNodes(TTreeView* owner) : owner_(owner) {}

TTreeNodes::~TTreeNodes() {
  ++update_count_;
  while (!roots_.empty()) Remove(roots_.back());
}

// Deletes a node, or only unlinks it when its destructor is already running further up the call
// stack. Either way it leaves its sibling list, which the loops calling this need in order to
// finish.
void TTreeNodes::Remove(TTreeNode* node) {
  if (node->deleting_) Detach(node);
  else delete node;
}

const std::vector<TTreeNode*>& TTreeNodes::Flat() const {
  // Rebuilt only when marked stale. Children are pushed in reverse so that the first comes off the
  // stack first: root A with children B and C, then root D, gives A, B, C, D. The reference
  // returned is to the cache itself.
  if (!flat_valid_) {
    flat_.clear();
    std::vector<TTreeNode*> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
      TTreeNode* n = stack.back();
      stack.pop_back();
      flat_.push_back(n);
      stack.insert(stack.end(), n->children_.rbegin(), n->children_.rend());
    }
    flat_valid_ = true;
  }
  return flat_;
}

Integer TTreeNodes::Count() const { return static_cast<Integer>(Flat().size()); }

TTreeNode* TTreeNodes::Item(Integer index) const {
  const auto& flat = Flat();
  if (index < 0 || index >= static_cast<Integer>(flat.size()))
    throw ETreeViewError("Tree view item index " + std::to_string(index) + " out of range");
  return flat[static_cast<size_t>(index)];
}

TTreeNode* TTreeNodes::AttachNew(TTreeNode* parent, size_t pos, const std::string& s) {
  auto* n = new TTreeNode(this);
  n->text_ = s;
  Attach(n, parent, pos);
  return n;
}

void TTreeNodes::Attach(TTreeNode* node, TTreeNode* parent, size_t pos) {
  auto& sib = Siblings(parent);
  pos = std::min(pos, sib.size());
  sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(pos), node);
  node->parent_ = parent;
  Changed();
}

// Unlinks without telling the tree: whoever calls this has to see that Changed follows. The node
// is not freed and keeps its owner_.
void TTreeNodes::Detach(TTreeNode* node) {
  auto& sib = Siblings(node->parent_);
  sib.erase(std::remove(sib.begin(), sib.end(), node), sib.end());
  node->parent_ = nullptr;
  flat_valid_ = false;
}

void TTreeNodes::NodeLookChanged() {
  if (owner_ && update_count_ == 0) owner_->Invalidate();
}

// The tree is told even during an update; NodesChanged then only marks its rows stale and leaves
// the rest to EndUpdate.
void TTreeNodes::Changed() {
  flat_valid_ = false;
  if (owner_) owner_->NodesChanged();
}

TTreeNode* TTreeNodes::Add(TTreeNode* Node, const std::string& S) {
  TTreeNode* parent = Node ? Node->parent_ : nullptr;
  return AttachNew(parent, Siblings(parent).size(), S);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* Node, const std::string& S) {
  return AttachNew(Node ? Node->parent_ : nullptr, 0, S);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Node, const std::string& S) {
  return AttachNew(Node, Siblings(Node).size(), S);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Node, const std::string& S) { return AttachNew(Node, 0, S); }

TTreeNode* TTreeNodes::Insert(TTreeNode* Node, const std::string& S) {
  if (!Node) return Add(nullptr, S);
  return AttachNew(Node->parent_, static_cast<size_t>(Node->Index()), S);
}

void TTreeNodes::Delete(TTreeNode* Node) {
  if (Node && Node->owner_ == this && !Node->deleting_) delete Node;
}

void TTreeNodes::Clear() {
  TUpdating updating(this);
  // With clearing_ set, NodeRemoving just drops the selection instead of handing it from one
  // doomed root to the next with an OnChange each time.
  if (owner_) owner_->clearing_ = true;
  TCleanup cleared([this] {
    if (owner_) owner_->clearing_ = false;
  });
  while (!roots_.empty()) Remove(roots_.back());
  cleared.Close();
  updating.Close();
}

void TTreeNodes::BeginUpdate() { ++update_count_; }

void TTreeNodes::EndUpdate() {
  // Only the outermost call reports, so nested updates cost one refresh; a surplus call is
  // ignored.
  if (update_count_ > 0 && --update_count_ == 0) Changed();
}

// ---- TTreeView ----------------------------------------------------------------------------------

struct TTreeView::Editor {
  // QPointer turns null by itself when Qt deletes the widget, for example along with its parent.
  // node is a plain pointer, so NodeRemoving cancels the edit before that node goes.
  QPointer<QLineEdit> edit;
  TTreeNode* node = nullptr;
  bool finishing = false;
};

namespace {
// The label editor keeps Enter (accept) and Escape (cancel) from the tree and its form.
class TLabelEditFilter : public QObject {
 public:
  explicit TLabelEditFilter(std::function<void(bool cancel)> finish, QObject* parent)
      : QObject(parent), finish_(std::move(finish)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // Accepting the override makes Qt deliver the key to the editor as an ordinary press rather
    // than trigger a shortcut. That holds for every key, not just Enter and Escape.
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();
      return false;
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (e->type() == QEvent::KeyPress) finish_(key == Qt::Key_Escape);
    return true;
  }

 private:
  std::function<void(bool)> finish_;
};
}  // namespace

TTreeView::TTreeView(TComponent* AOwner)
    : TCustomControl(AOwner), items_(std::make_unique<TTreeNodes>(this)), editor_(std::make_unique<Editor>()) {
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

TTreeView::~TTreeView() {
  // destroying_ silences OnDeletion and the passing on of the selection. The editor goes first, so
  // FinishEdit, called from NodeRemoving, finds none.
  destroying_ = true;
  if (editor_->edit) delete editor_->edit.data();
  // reset() empties items_ before it destroys the collection, so NodesChanged, called by the dying
  // nodes, sees null and stops.
  items_.reset();
}

Integer TTreeView::TextWidthOf(const std::string& s) const { return MeasureWidth(*Font(), s); }

// The tallest of text and pictures decides. The result is at least 1 because the row computations
// divide by it.
Integer TTreeView::ItemHeight() const {
  Integer h = MeasureHeight(*Font()) + 2;
  if (images_) h = std::max(h, images_->Height());
  if (state_images_) h = std::max(h, state_images_->Height());
  return std::max<Integer>(h, 1);
}

// Lists the nodes that have a row: children are pushed only for an expanded node, in reverse so
// that the first is popped first. With A collapsed over B and followed by C, the rows are A and C.
// Each level is counted on the way down.
const std::vector<TTreeView::Row>& TTreeView::Rows() const {
  if (!rows_valid_) {
    rows_.clear();
    std::vector<std::pair<TTreeNode*, Integer>> stack;
    for (auto it = items_->roots_.rbegin(); it != items_->roots_.rend(); ++it) stack.push_back({*it, 0});
    while (!stack.empty()) {
      auto [n, level] = stack.back();
      stack.pop_back();
      rows_.push_back({n, level});
      if (n->expanded_)
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) stack.push_back({*it, level + 1});
    }
    rows_valid_ = true;
  }
  return rows_;
}

int TTreeView::RowOf(const TTreeNode* node) const {
  const auto& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].node == node) return static_cast<int>(i);
  return -1;
}

// Painting, hit testing and the label editor all take their positions from here and so agree with
// each other. row must be a valid index into Rows().
TTreeView::Layout TTreeView::LayoutOf(int row) const {
  Layout l;
  const Row& r = Rows()[static_cast<size_t>(row)];
  Integer b = border_style_ == bsSingle ? 2 : 0;
  Integer h = ItemHeight();
  Integer top = b + (row - top_row_) * h;
  TRect client = ClientRect();
  l.row = Rect(b, top, std::max(client.Right - b, b), top + h);
  // Roots get a column of their own only with show_root_. With it, a 2-pixel border and an indent_
  // of 19, a level 1 row has 2 columns: its content starts at 2 + 38 = 40 and its button is
  // centred at 40 - 9 = 31.
  Integer columns = r.level + (show_root_ ? 1 : 0);
  Integer x = b + columns * indent_;
  l.indent_right = x;
  if (show_buttons_ && r.node->HasChildren() && columns > 0) {
    Integer cx = x - indent_ / 2, cy = top + h / 2;
    l.button = Rect(cx - 4, cy - 4, cx + 5, cy + 5);
  }
  // Without a state picture a node gives up no width for it, whereas images_ below reserves its
  // width for each node, with or without a picture.
  if (state_images_ && r.node->state_index_ > 0) {
    l.state = Rect(x, top + (h - state_images_->Height()) / 2, x + state_images_->Width(),
                   top + (h - state_images_->Height()) / 2 + state_images_->Height());
    x += state_images_->Width();
  }
  if (images_) {
    l.icon = Rect(x, top + (h - images_->Height()) / 2, x + images_->Width(),
                  top + (h - images_->Height()) / 2 + images_->Height());
    x += images_->Width() + 2;
  }
  l.label = Rect(x, top, x + TextWidthOf(r.node->text_) + 4, top + h);
  return l;
}

THitTests TTreeView::GetHitTestInfoAt(Integer X, Integer Y) const {
  THitTests result;
  TRect client = ClientRect();
  if (X < 0) result.Include(htToLeft);
  else if (X >= client.Right) result.Include(htToRight);
  if (Y < 0) result.Include(htAbove);
  else if (Y >= client.Bottom) result.Include(htBelow);
  if (!result.Empty()) return result;
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int row = Y < b ? -1 : top_row_ + (Y - b) / ItemHeight();
  if (row < 0 || row >= static_cast<int>(Rows().size())) {
    result.Include(htNowhere);
    return result;
  }
  Layout l = LayoutOf(row);
  auto in = [&](const TRect& r) { return !IsRectEmpty(r) && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; };
  // The button lies within the indent and so has to be tested before it. The last case catches the
  // gap between picture and label, which counts as indent.
  if (in(l.button)) result.Include(htOnButton);
  else if (X < l.indent_right) result.Include(htOnIndent);
  else if (in(l.state) || (X >= l.state.Left && X < l.state.Right)) result = THitTests{htOnItem, htOnStateIcon};
  else if (X >= l.icon.Left && X < l.icon.Right) result = THitTests{htOnItem, htOnIcon};
  else if (X >= l.label.Left && X < l.label.Right) result = THitTests{htOnItem, htOnLabel};
  else if (X >= l.label.Right) result.Include(htOnRight);
  else result.Include(htOnIndent);
  return result;
}

TTreeNode* TTreeView::GetNodeAt(Integer X, Integer Y) const {
  THitTests ht = GetHitTestInfoAt(X, Y);
  // Each of these marks means there is no row at the point; ruling them out keeps the index below
  // within Rows().
  if (ht.Contains(htNowhere) || ht.Contains(htAbove) || ht.Contains(htBelow) || ht.Contains(htToLeft) ||
      ht.Contains(htToRight))
    return nullptr;
  Integer b = border_style_ == bsSingle ? 2 : 0;
  return Rows()[static_cast<size_t>(top_row_ + (Y - b) / ItemHeight())].node;
}

void TTreeView::NodesChanged() {
  rows_valid_ = false;
  if (items_ && items_->Updating()) return;
  if (destroying_ && !items_) return;
  UpdateScrollRange();
  Invalidate();
}

// Runs while the branch is still linked, for a deletion and for a move to another tree. The tree's
// pointers into the branch are dropped before OnDeletion fires, except selected_, which the
// handler can still read.
void TTreeView::NodeRemoving(TTreeNode* node, bool deleted) {
  rows_valid_ = false;
  if (editor_->node && editor_->node->HasAsParent(node)) FinishEdit(true);
  if (click_node_ && click_node_->HasAsParent(node)) click_node_ = nullptr;
  if (drop_target_ && drop_target_->HasAsParent(node)) drop_target_ = nullptr;
  if (focused_ && focused_->HasAsParent(node)) focused_ = nullptr;
  if (deleted && !destroying_ && OnDeletion) OnDeletion(this, node);
  if (selected_ && selected_->HasAsParent(node)) {
    TTreeNode* gone = selected_;
    selected_ = nullptr;
    if (destroying_ || clearing_) return;
    // The selection passes to a neighbour of the removed node (outside it).
    TTreeNode* next = node->GetNextSibling();
    // When B goes from A, B, C, the selection passes to C; without C it would be A.
    if (!next) next = node->GetPrevSibling();
    if (!next) next = node->parent_;
    // A handler deleting nodes in turn: never hand the selection to one on its way out.
    if (next && next->Doomed()) next = nullptr;
    (void)gone;
    // OnChanging is not asked, since the old selection cannot stay; only OnChange reports the
    // move.
    selected_ = next;
    focused_ = next;
    Change(next);
  }
}

void TTreeView::SetSelected(TTreeNode* node) {
  // A node on its way out (say from OnDeletion) cannot take the selection.
  if (node && (node->TreeView() != this || node->Doomed())) return;
  if (node == selected_) return;
  // OnChanging may delete the node it is asked about, and opening its
  // parents (OnExpanding) may too.
  TWeakRef<TTreeNode> target(node);
  if (!CanChange(node) || (node && !target)) return;
  // Set before MakeVisible: if a handler deletes the node while its parents open, NodeRemoving
  // finds it selected, passes the selection on and reports that, so there is nothing left to
  // report here.
  selected_ = node;
  focused_ = node;
  if (node) node->MakeVisible();
  if (node && !target) return;
  Invalidate();
  Change(node);
}

bool TTreeView::CanChange(TTreeNode* Node) {
  bool allow = true;
  OnChanging(this, Node, allow);
  return allow;
}

void TTreeView::Change(TTreeNode* Node) {
  OnChange(this, Node);
}

void TTreeView::SetDropTarget(TTreeNode* node) {
  if (node && (node->TreeView() != this || node->Doomed())) return;
  if (node == drop_target_) return;
  drop_target_ = node;
  Invalidate();
}

TTreeNode* TTreeView::TopItem() const {
  const auto& rows = Rows();
  return top_row_ < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(top_row_)].node : nullptr;
}

void TTreeView::SetTopItem(TTreeNode* node) {
  int row = RowOf(node);
  if (row >= 0) ScrollTo(row);
}

void TTreeView::SetImages(TImageList* list) {
  images_ = list;
  NodesChanged();
}
void TTreeView::SetStateImages(TImageList* list) {
  state_images_ = list;
  NodesChanged();
}
void TTreeView::SetIndent(Integer v) {
  indent_ = std::max<Integer>(v, 0);
  Invalidate();
}
void TTreeView::SetHideSelection(bool v) {
  hide_selection_ = v;
  Invalidate();
}
void TTreeView::SetBorderStyle(TBorderStyle s) {
  border_style_ = s;
  UpdateWidgetBounds();
  NodesChanged();
}
void TTreeView::SetShowLines(bool v) {
  show_lines_ = v;
  Invalidate();
}
void TTreeView::SetShowRoot(bool v) {
  show_root_ = v;
  Invalidate();
}
void TTreeView::SetShowButtons(bool v) {
  show_buttons_ = v;
  Invalidate();
}

// Returns whether the node has the state asked for: true at once if it had it already, false after
// a refusal or if a handler deleted it.
bool TTreeView::SetExpandedOf(TTreeNode* node, bool expand) {
  if (node->expanded_ == expand) return true;
  TWeakRef<TTreeNode> alive(node);
  bool allow = true;
  if (expand && OnExpanding) OnExpanding(this, node, allow);
  if (!expand && OnCollapsing) OnCollapsing(this, node, allow);
  if (!allow || !alive) return false;
  node->expanded_ = expand;
  // A collapsed branch cannot keep the selection hidden inside it.
  if (!expand && selected_ && selected_ != node && selected_->HasAsParent(node)) SetSelected(node);
  if (!alive) return false;
  NodesChanged();
  if (expand && OnExpanded) OnExpanded(this, node);
  if (!expand && OnCollapsed) OnCollapsed(this, node);
  return true;
}

void TTreeView::FullExpand() {
  items_->BeginUpdate();
  std::vector<TWeakRef<TTreeNode>> nodes(items_->Flat().begin(), items_->Flat().end());
  for (auto& n : nodes)
    if (n) n->SetExpanded(true);
  items_->EndUpdate();
}

void TTreeView::FullCollapse() {
  items_->BeginUpdate();
  // Parents come before their children in Flat(), so closing a root moves a selection deep inside
  // it up in one step.
  std::vector<TWeakRef<TTreeNode>> nodes(items_->Flat().begin(), items_->Flat().end());
  for (auto& n : nodes)
    if (n) n->SetExpanded(false);
  items_->EndUpdate();
}

void TTreeView::UpdateScrollRange() {
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int total = static_cast<int>(Rows().size());
  // Only whole rows count, but at least one. With 10 rows and 4 visible the range is 0 to 9, the
  // page 4 and the highest top row 6.
  int visible = std::max<int>(1, (Height() - 2 * b) / ItemHeight());
  bool bar = total > visible;
  if (bar) {
    SetScrollRange(SB_VERT, 0, total - 1);
    SetScrollPage(SB_VERT, visible);
  } else {
    SetScrollRange(SB_VERT, 0, 0);
  }
  ShowScrollBar(SB_VERT, bar);
  int max_top = std::max(0, total - visible);
  if (top_row_ > max_top) top_row_ = max_top;
  SetScrollPos(SB_VERT, top_row_);
}

// Clamps, so callers may pass -1 or the row count. An open label edit is accepted, since its
// widget would stay put while the rows move.
void TTreeView::ScrollTo(int top) {
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int total = static_cast<int>(Rows().size());
  int visible = std::max<int>(1, (ClientHeight() - 2 * b) / ItemHeight());
  top = std::clamp(top, 0, std::max(0, total - visible));
  if (top == top_row_) return;
  top_row_ = top;
  SetScrollPos(SB_VERT, top_row_);
  if (editor_->edit) FinishEdit(false);
  Invalidate();
}

// Scrolls as little as possible: a row above becomes the top one, a row below the last. With 4
// visible and top_row_ 0, row 6 gives a top of 3, showing 3 to 6.
void TTreeView::MakeRowVisible(int row) {
  if (row < 0) return;
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int visible = std::max<int>(1, (ClientHeight() - 2 * b) / ItemHeight());
  if (row < top_row_) ScrollTo(row);
  else if (row >= top_row_ + visible) ScrollTo(row - visible + 1);
}

void TTreeView::WMVScroll(TMessage& Message) {
  int code = static_cast<int>(Message.WParam & 0xFFFF);
  int pos = static_cast<int>((Message.WParam >> 16) & 0xFFFF);
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int visible = std::max<int>(1, (ClientHeight() - 2 * b) / ItemHeight());
  switch (code) {
    case SB_LINEUP: ScrollTo(top_row_ - 1); break;
    case SB_LINEDOWN: ScrollTo(top_row_ + 1); break;
    case SB_PAGEUP: ScrollTo(top_row_ - visible); break;
    case SB_PAGEDOWN: ScrollTo(top_row_ + visible); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(pos); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(static_cast<int>(Rows().size())); break;
    default: break;
  }
  Message.Result = 0;
}

void TTreeView::Resize() {
  TCustomControl::Resize();
  UpdateScrollRange();
}

void TTreeView::CMFontChanged(TMessage& Message) {
  TCustomControl::CMFontChanged(Message);
  NodesChanged();
}

// Claims the arrow keys and characters, which dialog handling would otherwise use to move between
// controls.
void TTreeView::WMGetDlgCode(TMessage& Message) { Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TTreeView::WMSetFocus(TMessage& Message) {
  TCustomControl::WMSetFocus(Message);
  Invalidate();
}

void TTreeView::WMKillFocus(TMessage& Message) {
  TCustomControl::WMKillFocus(Message);
  Invalidate();
}

void TTreeView::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The open edit is accepted first because its handler may change the rows; the hit test must see
  // the tree as it is afterwards.
  if (HandleAllocated() && editor_->edit) FinishEdit(false);
  KillTimer(kEditTimer);
  click_node_ = nullptr;
  if (Button == mbLeft || Button == mbRight) {
    THitTests ht = GetHitTestInfoAt(X, Y);
    TTreeNode* node = GetNodeAt(X, Y);
    if (node && ht.Contains(htOnButton) && Button == mbLeft && !Shift.Contains(ssDouble)) {
      SetExpandedOf(node, !node->expanded_);
    } else if (node && ht.Contains(htOnItem)) {
      bool was_selected = node == selected_;
      if (Button == mbLeft && !Shift.Contains(ssDouble)) {
        // Stored before SetSelected, so that NodeRemoving clears it if a handler deletes the node.
        // click_was_selected_ holds the state before this press: only a label that was already
        // selected may go on to an edit.
        click_node_ = node;
        click_was_selected_ = was_selected && ht.Contains(htOnLabel);
      }
      SetSelected(node);
    }
    if (CanFocus() && !Focused()) SetFocus();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TTreeView::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !click_node_ || !click_was_selected_ || read_only_ || Dragging()) return;
  if (GetNodeAt(X, Y) != click_node_ || !GetHitTestInfoAt(X, Y).Contains(htOnLabel)) return;
  // A slow second click on the selected label: edit once a double click can no longer come.
  SetTimer(kEditTimer, static_cast<Cardinal>(QGuiApplication::styleHints()->mouseDoubleClickInterval()));
}

void TTreeView::WMTimer(TMessage& Message) {
  if (Message.WParam != kEditTimer) {
    TCustomControl::WMTimer(Message);
    return;
  }
  KillTimer(kEditTimer);
  // The selection may have moved while the timer ran, so it is compared again; a node deleted
  // meanwhile was cleared by NodeRemoving.
  TTreeNode* node = click_node_;
  click_node_ = nullptr;
  if (node && node == selected_) StartEdit(node);
}

void TTreeView::DblClick() {
  // The first click of the pair may have started the timer; stopping it keeps the editor from
  // opening after a double click.
  KillTimer(kEditTimer);
  click_node_ = nullptr;
  if (selected_ && selected_->HasChildren()) SetExpandedOf(selected_, !selected_->expanded_);
  TCustomControl::DblClick();
}

void TTreeView::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  const auto& rows = Rows();
  int row = selected_ ? RowOf(selected_) : -1;
  auto select_row = [&](int r) {
    if (rows.empty()) return;
    r = std::clamp(r, 0, static_cast<int>(rows.size()) - 1);
    SetSelected(rows[static_cast<size_t>(r)].node);
  };
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int visible = std::max<int>(1, (ClientHeight() - 2 * b) / ItemHeight());
  switch (Key) {
    case VK_UP: select_row(row < 0 ? 0 : row - 1); break;
    case VK_DOWN: select_row(row + 1); break;
    // Page keys move one row less than a page, so that one row stays in view: with 10 visible, row
    // 20 leads to 11 or 29.
    case VK_PRIOR: select_row(row - visible + 1); break;
    case VK_NEXT: select_row(row + visible - 1); break;
    case VK_HOME: select_row(0); break;
    case VK_END: select_row(static_cast<int>(rows.size()) - 1); break;
    // Left closes an open node and from a closed or childless one goes to the parent; right opens
    // a node and then steps to its first child. Repeated presses thus walk out of or into a
    // branch.
    case VK_LEFT:
      if (selected_ && selected_->expanded_ && selected_->HasChildren()) SetExpandedOf(selected_, false);
      else if (selected_ && selected_->parent_) SetSelected(selected_->parent_);
      break;
    case VK_RIGHT:
      if (selected_ && selected_->HasChildren()) {
        if (!selected_->expanded_) SetExpandedOf(selected_, true);
        else SetSelected(selected_->children_.front());
      }
      break;
    case VK_ADD:
      if (selected_) SetExpandedOf(selected_, true);
      break;
    case VK_SUBTRACT:
      if (selected_) SetExpandedOf(selected_, false);
      break;
    case VK_F2:
      if (selected_) StartEdit(selected_);
      break;
    default: return;
  }
  Key = 0;
}

bool TTreeView::CanEdit(TTreeNode* Node) {
  bool allow = !read_only_;
  if (allow && OnEditing) OnEditing(this, Node, allow);
  return allow;
}

void TTreeView::Edit(TTreeNode* Node, std::string& S) {
  OnEdited(this, Node, S);
}

bool TTreeView::IsEditing() const { return editor_->edit != nullptr; }

TNativeWidget* TTreeView::NativeLabelEditor() const { return qtbridge::AsNative(editor_->edit.data()); }

void TTreeView::StartEdit(TTreeNode* node) {
  if (!node || node->TreeView() != this || editor_->edit) return;
  TWeakRef<TTreeNode> alive(node);
  // Node and editor are checked again, because OnEditing may have deleted the node or started
  // another edit.
  if (!CanEdit(node) || !alive || editor_->edit) return;
  node->MakeVisible();
  if (!alive) return;
  HandleNeeded();
  int row = RowOf(node);
  if (row < 0) return;
  Layout l = LayoutOf(row);
  auto* edit = new QLineEdit(ClientWidget());
  edit->setFont(qtbridge::ToQFont(*Font()));
  edit->setText(qtbridge::ToQString(node->text_));
  edit->setFrame(true);
  TRect r = l.label;
  // Leaves room to type: 16 pixels more than the label and at least 60, but kept within the client
  // area unless that leaves under 20. A label from 40 to 80 in a client area 90 wide gives 100,
  // then 90.
  r.Right = std::max(r.Right + 16, r.Left + 60);
  r.Right = std::min<Integer>(r.Right, std::max<Integer>(ClientWidth(), r.Left + 20));
  edit->setGeometry(r.Left, r.Top - 1, r.Width(), r.Height() + 2);
  editor_->edit = edit;
  editor_->node = node;
  edit->installEventFilter(new TLabelEditFilter([this](bool cancel) { FinishEdit(cancel); }, edit));
  // editingFinished also comes when the editor loses the focus, so clicking elsewhere accepts the
  // text.
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] {
    if (!editor_->finishing) FinishEdit(false);
  });
  edit->selectAll();
  edit->show();
  edit->setFocus();
}

void TTreeView::FinishEdit(bool cancel) {
  if (!editor_->edit || editor_->finishing) return;
  editor_->finishing = true;
  QLineEdit* edit = editor_->edit.data();
  TTreeNode* node = editor_->node;
  std::string text = qtbridge::FromQString(edit->text());
  // Emptied before the widget hides and before Edit runs. Hiding can take the focus and emit
  // editingFinished, which the flag stops; OnEdited then finds no edit open and may start another.
  editor_->edit = nullptr;
  editor_->node = nullptr;
  bool had_focus = edit->hasFocus();
  edit->hide();
  // This may run inside the editor's own event filter or signal, so the widget must outlive the
  // call; Qt deletes it back in the event loop.
  edit->deleteLater();
  editor_->finishing = false;
  if (!cancel && node) {
    TWeakRef<TTreeNode> alive(node);
    Edit(node, text);
    if (alive) node->SetText(text);
  }
  if (had_focus && CanFocus()) SetFocus();
  Invalidate();
}

void TTreeView::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  // Over an empty area the last target stays marked. The mark is set before the base class runs,
  // so that code called from there can read it.
  if (State == dsDragLeave) {
    SetDropTarget(nullptr);
  } else if (TTreeNode* node = GetNodeAt(X, Y)) {
    SetDropTarget(node);
  }
  TCustomControl::DragOver(Source, X, Y, State, Accept);
}

void TTreeView::DragDrop(TObject* Source, Integer X, Integer Y) {
  // The base class runs while the mark is still there and can read the target; then it is cleared.
  TCustomControl::DragDrop(Source, X, Y);
  SetDropTarget(nullptr);
}

void TTreeView::DoEndDrag(TObject* Target, Integer X, Integer Y) {
  SetDropTarget(nullptr);
  TCustomControl::DoEndDrag(Target, X, Y);
}

void TTreeView::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  c.Brush()->SetColor(Color());
  c.FillRect(client);
  if (border_style_ == bsSingle) DrawEdge3D(c, client, false);
  Integer b = border_style_ == bsSingle ? 2 : 0;
  c.SetClipRect(Rect(b, b, client.Right - b, client.Bottom - b));
  const auto& rows = Rows();
  Integer h = ItemHeight();
  // During a label edit the keyboard focus is in the editor; the tree still counts as focused so
  // that the highlight keeps its colour.
  bool focused = Focused() || (editor_->edit && editor_->edit->hasFocus());
  for (int row = top_row_; row < static_cast<int>(rows.size()); ++row) {
    Layout l = LayoutOf(row);
    if (l.row.Top >= client.Bottom) break;
    TTreeNode* n = rows[static_cast<size_t>(row)].node;
    TWeakRef<TTreeNode> alive(n);
    // Both events may set the picture indexes just before they are used. rows refers to the cache
    // and may be read on only while rows_valid_ holds.
    OnGetImageIndex(this, n);
    if (alive) OnGetSelectedIndex(this, n);
    // A handler changed the rows under the painting: paint them again.
    if (!alive || !rows_valid_) {
      Invalidate();
      return;
    }
    if (show_lines_) {
      c.Pen()->SetColor(clGrayText);
      Integer cy = l.row.Top + h / 2;
      Integer level_x = l.indent_right - indent_ / 2;
      if (rows[static_cast<size_t>(row)].level > 0 || show_root_) {
        c.MoveTo(level_x, cy);
        c.LineTo(l.indent_right, cy);
        c.MoveTo(level_x, l.row.Top);
        // The line goes through to the next row only if a sibling follows; for the last one it
        // stops at the middle and forms a corner.
        c.LineTo(level_x, n->GetNextSibling() ? l.row.Bottom : cy);
      }
      // Vertical lines of the ancestors that have later siblings.
      Integer x = level_x;
      // Each ancestor's column is one indent_ further left. For a grandchild of A, where A has a
      // later sibling, the line of A stands two indents left of the node's own.
      for (TTreeNode* p = n->parent_; p; p = p->parent_) {
        x -= indent_;
        if (p->GetNextSibling() && (p->parent_ || show_root_)) {
          c.MoveTo(x, l.row.Top);
          c.LineTo(x, l.row.Bottom);
        }
      }
    }
    if (!IsRectEmpty(l.button)) {
      c.Brush()->SetColor(Color());
      c.Pen()->SetColor(clGrayText);
      c.Rectangle(l.button);
      c.Pen()->SetColor(clWindowText);
      Integer cx = l.button.Left + 4, cy = l.button.Top + 4;
      c.MoveTo(cx - 2, cy);
      c.LineTo(cx + 3, cy);
      if (!n->expanded_) {
        c.MoveTo(cx, cy - 2);
        c.LineTo(cx, cy + 3);
      }
    }
    if (!IsRectEmpty(l.state) && n->state_index_ < state_images_->Count())
      state_images_->Draw(c, l.state.Left, l.state.Top, n->state_index_);
    if (images_) {
      Integer idx = n == selected_ ? n->selected_index_ : n->image_index_;
      if (idx >= 0 && idx < images_->Count()) images_->Draw(c, l.icon.Left, l.icon.Top, idx);
    }
    // During a drag the drop target takes the highlight away from the selection. Otherwise the
    // selected row has it: in clHighlight with the focus, in clBtnFace without, or not at all if
    // hide_selection_ is set.
    bool highlight = drop_target_ ? n == drop_target_ : (n == selected_ && (focused || !hide_selection_));
    c.Brush()->SetColor(highlight ? (focused || drop_target_ ? clHighlight : clBtnFace) : Color());
    if (highlight) c.FillRect(l.label);
    c.SetBkMode(TRANSPARENT);
    c.Font()->SetColor(highlight && (focused || drop_target_) ? clHighlightText : Font()->Color());
    c.TextOut(l.label.Left + 2, l.label.Top + (h - c.TextHeight("Wg")) / 2, n->text_);
    if (focused && n == focused_ && !drop_target_) c.DrawFocusRect(l.label);
  }
}

// ---- TCustomTabControl --------------------------------------------------------------------------

TCustomTabControl::TCustomTabControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 289, 193);
  SetColor(clBtnFace);
  SetTabStop(true);
}

TCustomTabControl::~TCustomTabControl() = default;

void TCustomTabControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  switch (tab_position_) {
    case tpTop: break;
    case tpBottom: Params.Style |= TCS_BOTTOM; break;
    case tpLeft: Params.Style |= TCS_VERTICAL; break;
    case tpRight: Params.Style |= TCS_VERTICAL | TCS_RIGHT; break;
  }
  if (style_ == tsButtons) Params.Style |= TCS_BUTTONS;
  if (style_ == tsFlatButtons) Params.Style |= TCS_BUTTONS | TCS_FLATBUTTONS;
  if (owner_draw_) Params.Style |= TCS_OWNERDRAWFIXED;
}

Cardinal TCustomTabControl::TabStyleBits() const {
  // Asks CreateParams rather than the fields, so a style that a subclass adds there changes the
  // layout too. The tab styles sit in the low 16 bits; the window styles above them are cut off.
  TCreateParams params;
  const_cast<TCustomTabControl*>(this)->CreateParams(params);
  return params.Style & 0xFFFF;
}

void TCustomTabControl::SetTabPosition(TTabPosition p) {
  if (p == tab_position_) return;
  tab_position_ = p;
  TabsChanged();
}
void TCustomTabControl::SetStyle(TTabStyle s) {
  if (s == style_) return;
  style_ = s;
  TabsChanged();
}
void TCustomTabControl::SetTabHeight(SmallInt v) {
  if (v == tab_height_) return;
  tab_height_ = std::max<SmallInt>(v, 0);
  TabsChanged();
}
void TCustomTabControl::SetTabWidth(SmallInt v) {
  if (v == tab_width_) return;
  tab_width_ = std::max<SmallInt>(v, 0);
  TabsChanged();
}
void TCustomTabControl::SetOwnerDraw(bool v) {
  if (v == owner_draw_) return;
  owner_draw_ = v;
  Invalidate();
}
void TCustomTabControl::SetImages(TImageList* list) {
  images_ = list;
  TabsChanged();
}

void TCustomTabControl::TabsChanged() { Invalidate(); }

Integer TCustomTabControl::RowThickness() const {
  // Zero stands for automatic: the text height plus 6, or the picture height plus 6 if that is
  // more.
  if (tab_height_ > 0) return tab_height_;
  Integer h = MeasureHeight(*Font()) + 6;
  if (images_) h = std::max<Integer>(h, images_->Height() + 6);
  return h;
}

Integer TCustomTabControl::AutoLength(const std::string& caption) const {
  if (tab_width_ > 0) return tab_width_;
  std::string shown;
  for (size_t i = 0; i < caption.size(); ++i) {
    // An ampersand marks the shortcut letter and is not drawn, so it is not measured: "&File"
    // counts as "File" and "A&&B" as "A&B". One at the very end is kept.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  Integer len = MeasureWidth(*Font(), shown) + 12;
  if (images_) len += images_->Width() + 3;
  return len;
}

// The tab row: tabs side by side from the row's start, shifted back by the
// tabs scrolled past (first_tab_). When they do not all fit, two scroll
// arrows take the row's end and tabs under them are not hit.
TCustomTabControl::RowGeometry TCustomTabControl::Row() const {
  RowGeometry g;
  Cardinal bits = TabStyleBits();
  g.vertical = bits & TCS_VERTICAL;
  g.far_side = g.vertical ? (bits & TCS_RIGHT) : (bits & TCS_BOTTOM);
  g.buttons = bits & TCS_BUTTONS;
  Integer gap = g.buttons ? 3 : 0;
  Integer thick = RowThickness();
  Integer w = Width(), h = Height();
  Integer length = (g.vertical ? h : w) - 4;
  std::vector<Integer> lens;
  Integer total = 0;
  for (const std::string& caption : TabCaptions()) {
    lens.push_back(AutoLength(caption));
    total += lens.back() + gap;
  }
  // The gap after the last tab does not count. In a control 289 wide with tabs 20 high, length is
  // 285 and a is 18, so the tabs end at a limit of 251 and the arrows span 251 to 269 and 269 to
  // 287.
  if (total - gap > length && !lens.empty()) {
    Integer a = std::min<Integer>(thick, 18);
    g.limit = 2 + length - 2 * a;
    if (!g.vertical) {
      Integer top = g.far_side ? h - 2 - a : 2;
      g.back_arrow = Rect(g.limit, top, g.limit + a, top + a);
      g.fwd_arrow = Rect(g.limit + a, top, g.limit + 2 * a, top + a);
    } else {
      Integer left = g.far_side ? w - 2 - a : 2;
      g.back_arrow = Rect(left, g.limit, left + a, g.limit + a);
      g.fwd_arrow = Rect(left, g.limit + a, left + a, g.limit + 2 * a);
    }
  } else {
    g.limit = 2 + length;
  }
  // Never scrolled further than needed to show the last tab.
  Integer first = std::clamp<Integer>(first_tab_, 0, std::max<Integer>(0, static_cast<Integer>(lens.size()) - 1));
  // Steps back while one more tab in front would still fit. With four tabs of 100, a limit of 251
  // and first_tab_ 3, tabs 2 and 3 take 200 of 249 and tab 1 would make it 300, so first becomes
  // 2. If all tabs fit, it ends at 0.
  while (first > 0) {
    Integer rest = 0;
    for (size_t i = static_cast<size_t>(first - 1); i < lens.size(); ++i) rest += lens[i] + gap;
    if (rest - gap > g.limit - 2) break;
    --first;
  }
  g.first = first;
  Integer pos = 2;
  // Tabs scrolled past get positions before the row's start: in that example tab 0 begins at 2 -
  // 200 = -198 and tab 2 at 2.
  for (Integer i = 0; i < first; ++i) pos -= lens[static_cast<size_t>(i)] + gap;
  for (Integer len : lens) {
    TRect r;
    if (!g.vertical) {
      Integer top = g.far_side ? h - 2 - thick : 2;
      r = Rect(pos, top, pos + len, top + thick);
    } else {
      Integer left = g.far_side ? w - 2 - thick : 2;
      r = Rect(left, pos, left + thick, pos + len);
    }
    g.tabs.push_back(r);
    pos += len + gap;
  }
  return g;
}

std::vector<TRect> TCustomTabControl::TabRects() const { return Row().tabs; }

TRect TCustomTabControl::TabRect(Integer Index) const {
  std::vector<TRect> rects = TabRects();
  if (Index < 0 || Index >= static_cast<Integer>(rects.size())) return TRect();
  return rects[static_cast<size_t>(Index)];
}

Integer TCustomTabControl::IndexOfTabAt(Integer X, Integer Y) const {
  RowGeometry g = Row();
  Integer along = g.vertical ? Y : X;
  // Tested before the rectangles, because a tab running on under the arrows still has its full
  // rectangle in g.tabs.
  if (along < 2 || along >= g.limit) return -1;
  for (size_t i = 0; i < g.tabs.size(); ++i) {
    const TRect& r = g.tabs[i];
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return static_cast<Integer>(i);
  }
  return -1;
}

bool TCustomTabControl::TabsScrolled() const { return !IsRectEmpty(Row().back_arrow); }

void TCustomTabControl::ScrollTabs(Integer Delta) {
  RowGeometry g = Row();
  // Counts from the tab really shown first, since first_tab_ may lie further on than Row() allows.
  // Writing the clamped value back afterwards keeps surplus clicks from piling up and having to be
  // undone.
  Integer target = std::clamp<Integer>(g.first + Delta, 0, std::max<Integer>(0, TabCount() - 1));
  first_tab_ = target;
  first_tab_ = Row().first;  // clamped to what the row can show
  Invalidate();
}

void TCustomTabControl::MakeTabVisible(Integer Index) {
  if (Index < 0 || Index >= TabCount()) return;
  RowGeometry g = Row();
  if (Index < g.first) {
    first_tab_ = Index;
  } else {
    // Scroll on until the tab ends before the arrows.
    Integer first = g.first;
    // Moves the start one tab at a time and lays the row out anew. With tabs of 100 and a limit of
    // 251, tab 2 ends at 302 from start 0 and at 202 from start 1, so the loop stops at 1. It goes
    // no further than Index, so a tab wider than the row is shown from its beginning.
    while (first < Index) {
      first_tab_ = first;
      RowGeometry h = Row();
      const TRect& r = h.tabs[static_cast<size_t>(Index)];
      if ((h.vertical ? r.Bottom : r.Right) <= h.limit) break;
      ++first;
    }
    first_tab_ = first;
  }
  first_tab_ = Row().first;
  Invalidate();
}

TRect TCustomTabControl::DisplayRect() const {
  Cardinal bits = TabStyleBits();
  bool vertical = bits & TCS_VERTICAL;
  bool far_side = vertical ? (bits & TCS_RIGHT) : (bits & TCS_BOTTOM);
  // Without tabs there is no row to keep free. In a control of 289 by 193 with tabs 19 high on
  // top, row is 21 and the display area runs from 4, 25 to 285, 189.
  Integer row = TabCount() > 0 ? RowThickness() + 2 : 0;
  TRect frame = Rect(0, 0, Width(), Height());
  if (!vertical) (far_side ? frame.Bottom : frame.Top) += far_side ? -row : row;
  else (far_side ? frame.Right : frame.Left) += far_side ? -row : row;
  TRect r = Rect(frame.Left + 4, frame.Top + 4, frame.Right - 4, frame.Bottom - 4);
  // A control too small for its frame gives an empty rectangle, not an inverted one.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

bool TCustomTabControl::CanChange() {
  bool allow = true;
  OnChanging(this, allow);
  return allow;
}

void TCustomTabControl::Change() {
  OnChange(this);
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    RowGeometry g = Row();
    auto in = [&](const TRect& r) { return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; };
    if (!IsRectEmpty(g.back_arrow) && (in(g.back_arrow) || in(g.fwd_arrow))) {
      ScrollTabs(in(g.back_arrow) ? -1 : 1);
      TCustomControl::MouseDown(Button, Shift, X, Y);
      return;
    }
    Integer t = IndexOfTabAt(X, Y);
    if (t >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      if (t != CurrentTab()) SelectTabByUser(t);
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTabControl::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  bool vertical = TabStyleBits() & TCS_VERTICAL;
  Word back = vertical ? VK_UP : VK_LEFT, fwd = vertical ? VK_DOWN : VK_RIGHT;
  if ((Key != back && Key != fwd) || TabCount() == 0) return;
  Integer t = CurrentTab() + (Key == fwd ? 1 : -1);
  // At either end nothing new is selected, but the key is still used up, so that nothing after
  // this acts on it.
  if (t >= 0 && t < TabCount()) SelectTabByUser(t);
  Key = 0;
}

void TCustomTabControl::WMGetDlgCode(TMessage& Message) { Message.Result = DLGC_WANTARROWS; }

void TCustomTabControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case TCM_GETITEMCOUNT: Message.Result = TabCount(); return;
    case TCM_GETCURSEL: Message.Result = CurrentTab(); return;
    case TCM_GETROWCOUNT: Message.Result = TabCount() > 0 ? 1 : 0; return;
    case TCM_GETIMAGELIST: Message.Result = reinterpret_cast<std::intptr_t>(images_); return;
    case TCM_SETIMAGELIST: {
      TImageList* old = images_;
      SetImages(reinterpret_cast<TImageList*>(Message.LParam));
      Message.Result = reinterpret_cast<std::intptr_t>(old);
      return;
    }
    case TCM_GETITEMRECT: {
      TRect r = TabRect(static_cast<Integer>(Message.WParam));
      if (auto* out = reinterpret_cast<TRect*>(Message.LParam)) *out = r;
      Message.Result = IsRectEmpty(r) ? 0 : 1;
      return;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TTCHitTestInfo*>(Message.LParam);
      Integer t = info ? IndexOfTabAt(info->pt.X, info->pt.Y) : -1;
      if (info) info->flags = t < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
      Message.Result = t;
      return;
    }
    case TCM_ADJUSTRECT: {
      // WParam false: a window rectangle to its display area; true: the reverse.
      auto* r = reinterpret_cast<TRect*>(Message.LParam);
      if (r) {
        TRect d = DisplayRect();
        // The margins between control and display area, applied to whatever rectangle comes in.
        // With a display area from 4, 25 to 285, 189 in 289 by 193 they are 4, 25, 4 and 4, so a
        // page of 200 by 100 at 0, 0 grows to -4, -25, 204, 104.
        Integer dl = d.Left, dt = d.Top, dr = Width() - d.Right, db = Height() - d.Bottom;
        if (Message.WParam) *r = Rect(r->Left - dl, r->Top - dt, r->Right + dr, r->Bottom + db);
        else *r = Rect(r->Left + dl, r->Top + dt, r->Right - dr, r->Bottom - db);
      }
      Message.Result = 0;
      return;
    }
    case TCM_SETITEMSIZE: {
      // The reply packs the previous size, width in the low word and height in the high one. An
      // automatic width reads as 0, while the height is the one in effect.
      Integer old_w = tab_width_ > 0 ? tab_width_ : 0, old_h = RowThickness();
      SmallInt cx = static_cast<SmallInt>(Message.LParam & 0xFFFF);
      SmallInt cy = static_cast<SmallInt>((Message.LParam >> 16) & 0xFFFF);
      tab_width_ = std::max<SmallInt>(cx, 0);
      tab_height_ = std::max<SmallInt>(cy, 0);
      TabsChanged();
      Message.Result = (old_w & 0xFFFF) | ((old_h & 0xFFFF) << 16);
      return;
    }
    case CN_DRAWITEM: CNDrawItem(Message); return;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

// Owner-drawn tabs come here from PaintTabs by way of Perform and WndProc, so a subclass can step
// in at the message or at DrawTab. Brush and font are set afresh for each tab, whatever the last
// handler left in them.
void TCustomTabControl::CNDrawItem(TMessage& Message) {
  auto* item = reinterpret_cast<TDrawItemStruct*>(Message.LParam);
  if (!item) return;
  TCanvas& c = *Canvas();
  c.Brush()->SetColor(Color());
  c.Font()->Assign(*Font());
  DrawTab(static_cast<Integer>(item->itemID), item->rcItem, (item->itemState & ODS_SELECTED) != 0);
  Message.Result = 1;
}

void TCustomTabControl::DrawTab(Integer TabIndex, const TRect& Rect, bool Active) {
  if (OnDrawTab) OnDrawTab(this, TabIndex, Rect, Active);
  else DefaultDrawTab(TabIndex, Rect, Active);
}

void TCustomTabControl::DefaultDrawTab(Integer TabIndex, const TRect& R, bool) {
  std::vector<std::string> captions = TabCaptions();
  if (TabIndex < 0 || TabIndex >= static_cast<Integer>(captions.size())) return;
  TCanvas& c = *Canvas();
  TRect r = R;
  if (images_) {
    Integer idx = TabImageIndex(TabIndex);
    if (idx >= 0 && idx < images_->Count())
      images_->Draw(c, r.Left + 4, r.Top + (r.Height() - images_->Height()) / 2, idx, TabEnabledAt(TabIndex));
    // The space is left even if this tab has no picture, to match AutoLength, which counts the
    // list's width for each tab.
    r.Left += images_->Width() + 3;
  }
  c.SetBkMode(TRANSPARENT);
  TColor keep = c.Font()->Color();
  if (!TabEnabledAt(TabIndex)) c.Font()->SetColor(clGrayText);
  DrawText(c.Handle(), captions[static_cast<size_t>(TabIndex)], r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  c.Font()->SetColor(keep);
}

void TCustomTabControl::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(ClientRect());
  PaintTabs();
}

void TCustomTabControl::PaintTabs() {
  TCanvas& c = *Canvas();
  Cardinal bits = TabStyleBits();
  bool vertical = bits & TCS_VERTICAL;
  bool far_side = vertical ? (bits & TCS_RIGHT) : (bits & TCS_BOTTOM);
  bool buttons = bits & TCS_BUTTONS;
  bool owner = bits & TCS_OWNERDRAWFIXED;
  TRect d = DisplayRect();
  if (!buttons) DrawEdge3D(c, Rect(d.Left - 4, d.Top - 4, d.Right + 4, d.Bottom + 4), true);
  RowGeometry g = Row();
  const std::vector<TRect>& rects = g.tabs;
  Integer current = CurrentTab();
  // Tabs scrolled out of the row are not drawn; the arrows cover the row's end.
  c.SetClipRect(g.vertical ? Rect(0, 0, Width(), g.limit) : Rect(0, 0, g.limit, Height()));
  auto draw_one = [&](size_t i) {
    bool active = static_cast<Integer>(i) == current;
    TRect r = rects[i];
    // The active tab grows by 2 pixels on every side and overlaps its neighbours, which is why it
    // is painted after them.
    if (active && !buttons) r = Rect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2);
    // The tab's face: its edges, and no frame line between the active tab and its page.
    c.Brush()->SetColor(Color());
    c.FillRect(r);
    if (buttons) {
      DrawEdge3D(c, r, !active);
    } else {
      TRect e = r;
      if (!vertical) (far_side ? e.Top : e.Bottom) += far_side ? -3 : 3;
      else (far_side ? e.Left : e.Right) += far_side ? -3 : 3;
      DrawEdge3D(c, e, true);
      if (active) {
        c.Brush()->SetColor(Color());
        // The strip that opens the active tab to its page, painted over the edge lines there. It
        // is 2 pixels shorter than the tab at both ends, so the side edges stay.
        TRect join = r;
        if (!vertical) {
          if (far_side) join = Rect(r.Left + 2, r.Top - 2, r.Right - 2, r.Top + 1);
          else join = Rect(r.Left + 2, r.Bottom - 1, r.Right - 2, r.Bottom + 2);
        } else {
          if (far_side) join = Rect(r.Left - 2, r.Top + 2, r.Left + 1, r.Bottom - 2);
          else join = Rect(r.Right - 1, r.Top + 2, r.Right + 2, r.Bottom - 2);
        }
        c.FillRect(join);
      }
    }
    TRect inner = Rect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
    c.Font()->Assign(*Font());
    if (owner) {
      TDrawItemStruct item;
      item.CtlType = ODT_TAB;
      item.itemID = static_cast<Cardinal>(i);
      item.itemState = (active ? Cardinal{ODS_SELECTED} : 0u) | (TabEnabledAt(static_cast<Integer>(i)) ? 0u : Cardinal{ODS_DISABLED});
      item.hwndItem = this;
      item.hDC = c.Handle();
      item.rcItem = inner;
      Perform(CN_DRAWITEM, 0, reinterpret_cast<std::intptr_t>(&item));
    } else {
      DefaultDrawTab(static_cast<Integer>(i), inner, active);
    }
  };
  for (size_t i = 0; i < rects.size(); ++i)
    if (static_cast<Integer>(i) != current) draw_one(i);
  if (current >= 0 && current < static_cast<Integer>(rects.size())) draw_one(static_cast<size_t>(current));
  if (Focused() && current >= 0 && current < static_cast<Integer>(rects.size())) {
    const TRect& r = rects[static_cast<size_t>(current)];
    c.DrawFocusRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
  }
  // The arrows lie beyond g.limit, so the clip has to go before they are drawn. rects cannot be
  // empty past the next test, because Row() makes arrows only for a row with tabs.
  c.SetClipRect(TRect());
  if (IsRectEmpty(g.back_arrow)) return;
  bool can_back = g.first > 0;
  const TRect& last = rects.back();
  bool can_fwd = (g.vertical ? last.Bottom : last.Right) > g.limit;
  auto arrow = [&](const TRect& r, bool back, bool enabled) {
    c.Brush()->SetColor(clBtnFace);
    c.FillRect(r);
    DrawEdge3D(c, r, true);
    TColor ink = enabled ? clBtnText : clGrayText;
    c.Brush()->SetColor(ink);
    c.Pen()->SetColor(ink);
    Integer cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    if (!g.vertical) {
      if (back) c.Polygon({{cx + 2, cy - 4}, {cx + 2, cy + 4}, {cx - 2, cy}});
      else c.Polygon({{cx - 2, cy - 4}, {cx - 2, cy + 4}, {cx + 2, cy}});
    } else {
      if (back) c.Polygon({{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}});
      else c.Polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}});
    }
  };
  arrow(g.back_arrow, true, can_back);
  arrow(g.fwd_arrow, false, can_fwd);
}

// ---- TTabControl --------------------------------------------------------------------------------

TTabControl::TTabControl(TComponent* AOwner) : TCustomTabControl(AOwner), tabs_(std::make_unique<TStringList>()) {
  // Keeps tab_index_ valid when the list changes. Deleting the last of three tabs while it is
  // selected turns 2 into -1 and then 0, so the first tab takes over, without an OnChange of the
  // control. During loading the index is left at -1.
  tabs_->OnChange = [this](TObject*) {
    if (tab_index_ >= tabs_->Count()) tab_index_ = -1;
    if (tab_index_ < 0 && tabs_->Count() > 0 && !ComponentState().Contains(csLoading)) tab_index_ = 0;
    TabsChanged();
  };
}

// The list is a member and is destroyed after this body; a change reported then would call into a
// control that is half gone.
TTabControl::~TTabControl() { tabs_->OnChange = nullptr; }

TStrings* TTabControl::Tabs() { return tabs_.get(); }

std::vector<std::string> TTabControl::TabCaptions() const {
  std::vector<std::string> v;
  for (int i = 0; i < tabs_->Count(); ++i) v.push_back(tabs_->Get(i));
  return v;
}

// The way for code: no OnChanging or OnChange, unlike SelectTabByUser. -1 clears the selection;
// other values out of range are ignored.
void TTabControl::SetTabIndex(Integer v) {
  if (v < -1 || v >= tabs_->Count() || v == tab_index_) return;
  tab_index_ = v;
  MakeTabVisible(v);
  Invalidate();
}

void TTabControl::SelectTabByUser(Integer Index) {
  if (Index < 0 || Index >= tabs_->Count() || Index == tab_index_) return;
  if (!CanChange()) return;
  tab_index_ = Index;
  MakeTabVisible(Index);
  Invalidate();
  Change();
}

// ---- TTabSheet ----------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  SetVisible(false);
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TTabSheet::~TTabSheet() {
  // This has to happen here: once the base destructors run, the object is no longer a TTabSheet
  // and the dynamic_cast in RemoveControl gives null.
  if (page_control_) page_control_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* p) { SetParent(p); }

Integer TTabSheet::PageIndex() const {
  if (!page_control_) return -1;
  const auto& pages = page_control_->pages_;
  return static_cast<Integer>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(Integer v) {
  if (!page_control_) return;
  auto& pages = page_control_->pages_;
  Integer old = PageIndex();
  v = std::clamp<Integer>(v, 0, static_cast<Integer>(pages.size()) - 1);
  if (v == old) return;
  // v is the place the page has in the end, since it is taken out before it goes back in: moving A
  // to 2 in A, B, C gives B, C, A.
  pages.erase(pages.begin() + old);
  pages.insert(pages.begin() + v, this);
  page_control_->TabsChanged();
}

// Counts only the pages with a visible tab. With B hidden in A, B, C, page C has page index 2 but
// tab index 1, and B gives -1. PageOfTab is the way back.
Integer TTabSheet::TabIndex() const {
  if (!page_control_ || !tab_visible_) return -1;
  Integer t = 0;
  for (TTabSheet* s : page_control_->pages_) {
    if (s == this) return t;
    if (s->tab_visible_) ++t;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == tab_visible_) return;
  tab_visible_ = v;
  if (page_control_) page_control_->TabsChanged();
}

void TTabSheet::SetImageIndex(Integer v) {
  image_index_ = v;
  if (page_control_) page_control_->Invalidate();
}

void TTabSheet::SetText(const std::string& s) {
  TWinControl::SetText(s);
  if (page_control_) page_control_->TabsChanged();
}

void TTabSheet::CMEnabledChanged(TMessage& Message) {
  TWinControl::CMEnabledChanged(Message);
  if (page_control_) page_control_->Invalidate();
}

// ---- TPageControl -------------------------------------------------------------------------------

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls});
}

TPageControl::~TPageControl() {
  // A sheet may be destroyed after this control; with page_control_ null its destructor does not
  // call back into it.
  for (TTabSheet* s : pages_) s->page_control_ = nullptr;
  pages_.clear();
  active_page_ = nullptr;
}

TTabSheet* TPageControl::Pages(Integer index) const {
  if (index < 0 || index >= PageCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return pages_[static_cast<size_t>(index)];
}

void TPageControl::InsertControl(TControl* c) {
  TCustomTabControl::InsertControl(c);
  if (auto* sheet = dynamic_cast<TTabSheet*>(c)) InsertPage(sheet);
}

void TPageControl::RemoveControl(TControl* c) {
  if (auto* sheet = dynamic_cast<TTabSheet*>(c); sheet && sheet->page_control_ == this) RemovePage(sheet);
  TCustomTabControl::RemoveControl(c);
}

void TPageControl::InsertPage(TTabSheet* page) {
  if (std::find(pages_.begin(), pages_.end(), page) != pages_.end()) return;
  pages_.push_back(page);
  page->page_control_ = this;
  page->SetBoundsRect(DisplayRect());
  if (!active_page_) ChangeActivePage(page);
  else page->SetVisible(false);
  TabsChanged();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  if (page == active_page_) {
    // Looked up while the page is still in the list. The search wraps round, so an only page finds
    // itself and next becomes null. Clearing active_page_ first keeps ChangeActivePage from hiding
    // the leaving page and firing its OnHide.
    TTabSheet* next = FindNextPage(page, true, false);
    if (next == page) next = nullptr;
    active_page_ = nullptr;
    pages_.erase(std::find(pages_.begin(), pages_.end(), page));
    page->page_control_ = nullptr;
    if (next) ChangeActivePage(next);
  } else {
    pages_.erase(it);
    page->page_control_ = nullptr;
  }
  TabsChanged();
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const {
  if (pages_.empty()) return nullptr;
  Integer n = PageCount();
  Integer start = CurPage ? CurPage->PageIndex() : -1;
  // Without a starting page, start is set so that the first step lands on page 0 going forward or
  // on the last one going back. CurPage itself is tried last and returned if no other page
  // qualifies.
  if (start < 0) start = GoForward ? n - 1 : 0;
  Integer i = start;
  for (Integer k = 0; k < n; ++k) {
    i = GoForward ? (i + 1) % n : (i + n - 1) % n;
    TTabSheet* s = pages_[static_cast<size_t>(i)];
    if (!CheckTabVisible || s->TabVisible()) return s;
  }
  return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* page = FindNextPage(active_page_, GoForward, true);
  if (!page || page == active_page_ || !CanChange()) return;
  ChangeActivePage(page);
  Change();
}

void TPageControl::SetActivePage(TTabSheet* page) {
  if (page && page->page_control_ != this) return;
  ChangeActivePage(page);
}

Integer TPageControl::ActivePageIndex() const { return active_page_ ? active_page_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer v) {
  if (v >= 0 && v < PageCount()) SetActivePage(pages_[static_cast<size_t>(v)]);
  else SetActivePage(nullptr);
}

Integer TPageControl::TabIndex() const { return active_page_ ? active_page_->TabIndex() : -1; }

TTabSheet* TPageControl::PageOfTab(Integer tab) const {
  if (tab < 0) return nullptr;
  for (TTabSheet* s : pages_) {
    if (!s->tab_visible_) continue;
    if (tab-- == 0) return s;
  }
  return nullptr;
}

std::vector<std::string> TPageControl::TabCaptions() const {
  std::vector<std::string> v;
  for (TTabSheet* s : pages_)
    if (s->tab_visible_) v.push_back(s->Caption());
  return v;
}

Integer TPageControl::TabImageIndex(Integer Index) const {
  TTabSheet* s = PageOfTab(Index);
  return s ? s->ImageIndex() : -1;
}

bool TPageControl::TabEnabledAt(Integer Index) const {
  TTabSheet* s = PageOfTab(Index);
  return s && s->Enabled();
}

void TPageControl::SelectTabByUser(Integer Index) {
  TTabSheet* page = PageOfTab(Index);
  if (!page || page == active_page_ || !CanChange()) return;
  ChangeActivePage(page);
  Change();
}

void TPageControl::ChangeActivePage(TTabSheet* page) {
  if (page == active_page_) return;
  TTabSheet* old = active_page_;
  TCustomForm* form = GetParentForm();
  // Read before any page is hidden, since a hidden page cannot keep the focus; it then goes to the
  // page control. The new page is shown before the old one hides, so the area is not left empty in
  // between.
  bool had_focus = form && old && old->ContainsControl(form->ActiveControl());
  if (page) {
    page->SetBoundsRect(DisplayRect());
    page->BringToFront();
    page->SetVisible(true);
  }
  active_page_ = page;
  if (old) {
    old->SetVisible(false);
    if (old->OnHide) old->OnHide(old);
  }
  if (page && page->OnShow) page->OnShow(page);
  if (had_focus && CanFocus()) SetFocus();
  MakeTabVisible(TabIndex());
  Invalidate();
}

void TPageControl::ReAlignSheets() {
  TRect d = DisplayRect();
  for (TTabSheet* s : pages_) s->SetBoundsRect(d);
}

void TPageControl::TabsChanged() {
  // A change to the tabs can add, remove or resize the tab row, so the pages are fitted into the
  // new DisplayRect first.
  ReAlignSheets();
  TCustomTabControl::TabsChanged();
}

void TPageControl::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TCustomTabControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  ReAlignSheets();
}

void TPageControl::Resize() {
  TCustomTabControl::Resize();
  ReAlignSheets();
}

void TPageControl::CMDialogKey(TMessage& Message) {
  Word key = static_cast<Word>(Message.WParam);
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(Message.LParam));
  TCustomForm* form = GetParentForm();
  TWinControl* focus = form ? form->ActiveControl() : FindFocusedControl();
  // Ctrl+Tab goes forward and with Shift back, if the focus is on this control or within it. The
  // key counts as handled even when there is no other page to go to.
  if (key == VK_TAB && shift.Contains(ssCtrl) && !shift.Contains(ssAlt) && focus &&
      (focus == this || ContainsControl(focus))) {
    SelectNextPage(!shift.Contains(ssShift));
    Message.Result = 1;
    return;
  }
  TCustomTabControl::CMDialogKey(Message);
}
