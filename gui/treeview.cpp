// The tree view. See treeview.h.
#include "gui/treeview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyleHints>
#include <algorithm>

#include "gui/qtbridge.h"
#include "gui/windraw.h"

namespace {

// Id of the timer that delays label editing after a click; WMTimer hands other ids to the base
// class.
constexpr std::intptr_t kEditTimer = 0x7E01;

}  // namespace

// ---- TTreeNode ----------------------------------------------------------------------------------

TTreeNode::~TTreeNode() {
  // Set before any handler runs: Doomed() now holds for the whole branch, and Remove() on this
  // node only detaches it instead of deleting it a second time.
  deleting_ = true;
  life_.Expire();
  // The tree lets go of the whole branch first, so the selection moves once, outside it.
  if (owner_ && owner_->owner_) owner_->owner_->NodeRemoving(this, true);
  while (!children_.empty()) {
    if (owner_) owner_->Remove(children_.back());
    else delete children_.back();
  }
  // Detach takes the node out of its sibling list without refreshing the view; Changed then does
  // that, or leaves it to EndUpdate while an update is open.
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
// The test for an equal value matters during painting: OnGetImageIndex may set the same index on
// each paint, and without the test each paint would ask for another.
void TTreeNode::SetImageIndex(Integer v) {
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

// Throws for an index outside 0..Count()-1, so it does not return null.
TTreeNode* TTreeNode::Item(Integer index) const {
  if (index < 0 || index >= Count())
    throw ETreeViewError("Tree view node index " + std::to_string(index) + " out of range");
  return children_[static_cast<size_t>(index)];
}

// A linear search among the siblings. The node must belong to a list, since owner_ is used
// unchecked.
Integer TTreeNode::Index() const {
  const auto& sib = owner_->Siblings(parent_);
  return static_cast<Integer>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

// The position among all nodes of the list, those in closed branches included, so it is not a row
// number. May rebuild the flat list first.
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

// Steps in absolute order: the first child, else the next sibling of the nearest node on the way
// up that has one. With A(B, C) and D at the top, B leads to C, C climbs to A and gives D, and D
// gives null.
TTreeNode* TTreeNode::GetNext() const {
  if (!children_.empty()) return children_.front();
  for (const TTreeNode* n = this; n; n = n->parent_) {
    if (TTreeNode* s = n->GetNextSibling()) return s;
  }
  return nullptr;
}

// The reverse of GetNext: the previous sibling's last, deepest descendant, or the parent when
// there is no previous sibling. With A(B, C) and D, D leads to C and B leads to A.
TTreeNode* TTreeNode::GetPrev() const {
  TTreeNode* p = GetPrevSibling();
  if (!p) return parent_;
  while (!p->children_.empty()) p = p->children_.back();
  return p;
}

// The walk starts at this node, so a node counts as its own parent here. NodeRemoving relies on
// that to catch the removed node itself along with its descendants.
bool TTreeNode::HasAsParent(const TTreeNode* node) const {
  for (const TTreeNode* n = this; n; n = n->parent_)
    if (n == node) return true;
  return false;
}

// Goes through the tree so that its events can refuse the change; a node without a tree just takes
// the flag.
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
  TWeakRef<TTreeNode> self(this);
  SetExpanded(true);
  if (!Recurse || !self) return;
  // The children are copied because a handler may add, move or delete nodes during the loop. They
  // are visited even if the tree refused to open this node.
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

// Tells whether the parents are all open, not whether the row is scrolled into view. The node's
// own expanded_ plays no part.
bool TTreeNode::IsVisible() const {
  for (TTreeNode* p = parent_; p; p = p->parent_)
    if (!p->expanded_) return false;
  return true;
}

bool TTreeNode::Selected() const {
  TTreeView* tv = TreeView();
  return tv && tv->selected_ == this;
}

// Switching off clears the selection only if this node holds it, so another node's selection is
// left alone.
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

// Moves only the focus mark; the selection stays and no event is fired.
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

// True while this node or a parent is being destroyed. Such a node must not become the selection
// or the drop target, as the pointer would soon dangle.
bool TTreeNode::Doomed() const {
  for (const TTreeNode* n = this; n; n = n->parent_)
    if (n->deleting_) return true;
  return false;
}

// A handler called from the destructor may ask for the same node again; deleting_ turns that into
// a no-op.
void TTreeNode::Delete() {
  if (!deleting_) delete this;
}

void TTreeNode::DeleteChildren() {
  // Kept in a local because a handler may delete this node during the loop, and EndUpdate must
  // still be called to match BeginUpdate.
  TTreeNodes* nodes = owner_;
  if (!nodes) return;
  TWeakRef<TTreeNode> self(this);
  nodes->BeginUpdate();
  while (self && !children_.empty()) nodes->Remove(children_.back());
  nodes->EndUpdate();
}

// Takes the node out of its place and puts it in again relative to Destination, with its subtree.
// A null Destination means the top level of the node's own list. Both lists are held in an update
// meanwhile, so the view is refreshed at the end.
void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode) {
  // Placing a node beside itself changes nothing. The child modes with itself as Destination fall
  // through to the exception below, since HasAsParent counts the node itself.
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
  // Detached before the position is worked out, so sizes and indexes no longer count the node.
  // Moving A before C in A, B, C finds C at 1 and gives B, A, C; the index taken earlier would be
  // 2 and give B, C, A.
  old->Detach(this);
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
    while (!stack.empty()) {
      TTreeNode* n = stack.back();
      stack.pop_back();
      // Each node carries its own owner_, so moving only the top one would leave the descendants
      // reporting to the old tree.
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

void TTreeNode::EndEdit(bool Cancel) {
  if (TTreeView* tv = TreeView(); tv && tv->IsEditing()) tv->FinishEdit(Cancel);
}

// Empty for a node inside a closed branch. A row that is merely scrolled away still gets a
// rectangle, which then lies outside the client area.
TRect TTreeNode::DisplayRect(bool TextOnly) const {
  TTreeView* tv = TreeView();
  if (!tv) return TRect();
  int row = tv->RowOf(this);
  if (row < 0) return TRect();
  auto l = tv->LayoutOf(row);
  return TextOnly ? l.label : l.row;
}

void TTreeNode::MakeVisible() {
  TWeakRef<TTreeNode> self(this);
  // The parents are collected before any is opened, because OnExpanding may delete nodes and break
  // the parent chain.
  std::vector<TWeakRef<TTreeNode>> parents;
  for (TTreeNode* p = parent_; p; p = p->parent_) parents.emplace_back(p);
  for (auto& p : parents)
    if (p) p->SetExpanded(true);
  if (!self) return;
  // If a handler refused to open a parent, RowOf gives -1 and MakeRowVisible does nothing.
  if (TTreeView* tv = TreeView()) tv->MakeRowVisible(tv->RowOf(this));
}

// ---- TTreeNodes ---------------------------------------------------------------------------------

TTreeNodes::TTreeNodes(TTreeView* owner) : owner_(owner) {}

TTreeNodes::~TTreeNodes() {
  // Never taken back: the raised count keeps the nodes going below from starting a refresh one by
  // one.
  ++update_count_;
  while (!roots_.empty()) Remove(roots_.back());
}

// Either way the node leaves its sibling list, because the destructor detaches too. The loops that
// empty a list from its back rely on this to end. A node already in its destructor is only
// detached; that destructor finishes the work.
void TTreeNodes::Remove(TTreeNode* node) {
  if (node->deleting_) Detach(node);
  else delete node;
}

// Lists the nodes parent first, using a stack instead of recursion. Children are pushed in reverse
// so that the first is popped first: A(B, C) and D give A, B, C, D. The result is a cache that
// changes with the tree, so copy it before running handlers.
const std::vector<TTreeNode*>& TTreeNodes::Flat() const {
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

// Counts the nodes of all levels, not just the top one, and may have to rebuild the flat list.
Integer TTreeNodes::Count() const { return static_cast<Integer>(Flat().size()); }

TTreeNode* TTreeNodes::Item(Integer index) const {
  const auto& flat = Flat();
  if (index < 0 || index >= static_cast<Integer>(flat.size()))
    throw ETreeViewError("Tree view item index " + std::to_string(index) + " out of range");
  return flat[static_cast<size_t>(index)];
}

TTreeNode* TTreeNodes::AttachNew(TTreeNode* parent, size_t pos, const std::string& s) {
  auto* n = new TTreeNode(this);
  // Written directly, not through SetText, since there is nothing to repaint yet; it is set before
  // Attach so that the first layout already has the caption.
  n->text_ = s;
  Attach(n, parent, pos);
  return n;
}

// Whether nothing follows the node's branch in absolute order: the node and
// each of its parents is the last of its siblings.
bool TTreeNodes::EndsOrder(const TTreeNode* node) const {
  for (const TTreeNode* n = node; n; n = n->parent_) {
    const auto& sib = Siblings(n->parent_);
    // Example: in A(B, C), D, node C is last under A, but A is followed by D, so C does not end
    // the order.
    if (sib.empty() || sib.back() != n) return false;
  }
  return true;
}

void TTreeNodes::Attach(TTreeNode* node, TTreeNode* parent, size_t pos) {
  auto& sib = Siblings(parent);
  // A position past the end means append.
  pos = std::min(pos, sib.size());
  sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(pos), node);
  // Must be set before EndsOrder, which climbs through parent_.
  node->parent_ = parent;
  // A branch added at the very end (the usual way a tree is filled) extends
  // the node list; anywhere else the list is made again when next asked for.
  const bool at_end = EndsOrder(node);
  if (flat_valid_ && at_end) {
    // The node may bring a whole branch when it comes from MoveTo, so its descendants are appended
    // too, in the same order Flat() uses.
    std::vector<TTreeNode*> stack{node};
    while (!stack.empty()) {
      TTreeNode* n = stack.back();
      stack.pop_back();
      flat_.push_back(n);
      stack.insert(stack.end(), n->children_.rbegin(), n->children_.rend());
    }
  } else {
    flat_valid_ = false;
  }
  if (owner_) owner_->NodeAttached(node, at_end);
}

// Unlinks the node without deleting it or repainting. The rows are marked stale at once, even
// during an update, because they hold plain pointers to nodes. For a node already detached there
// is nothing left to erase.
void TTreeNodes::Detach(TTreeNode* node) {
  auto& sib = Siblings(node->parent_);
  sib.erase(std::remove(sib.begin(), sib.end(), node), sib.end());
  node->parent_ = nullptr;
  flat_valid_ = false;
  if (owner_) owner_->InvalidateRows();
}

// No row appears or disappears, so the cached rows stay valid and a repaint is enough. During an
// update even that is left to EndUpdate.
void TTreeNodes::NodeLookChanged() {
  if (owner_ && update_count_ == 0) owner_->Invalidate();
}

void TTreeNodes::Changed() {
  flat_valid_ = false;
  if (owner_) owner_->NodesChanged();
}

// Appends after the last sibling of Node, not right behind Node itself; with null it appends at
// the top level.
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

// Places the new node directly before Node, which moves down one index. Without a Node it is
// appended at the top level.
TTreeNode* TTreeNodes::Insert(TTreeNode* Node, const std::string& S) {
  if (!Node) return Add(nullptr, S);
  return AttachNew(Node->parent_, static_cast<size_t>(Node->Index()), S);
}

// Ignores null, nodes of another list and nodes already being destroyed.
void TTreeNodes::Delete(TTreeNode* Node) {
  if (Node && Node->owner_ == this && !Node->deleting_) delete Node;
}

void TTreeNodes::Clear() {
  TUpdating updating(this);
  // While this is set, NodeRemoving drops the selection instead of passing it on; otherwise it
  // would wander from root to root with an OnChange each time. OnDeletion still fires.
  if (owner_) owner_->clearing_ = true;
  TCleanup cleared([this] {
    if (owner_) owner_->clearing_ = false;
  });
  while (!roots_.empty()) Remove(roots_.back());
  cleared.Close();
  updating.Close();
}

void TTreeNodes::BeginUpdate() { ++update_count_; }

// Updates nest, and only the outermost end refreshes. A surplus call at zero is ignored, so the
// count cannot go negative.
void TTreeNodes::EndUpdate() {
  if (update_count_ > 0 && --update_count_ == 0) Changed();
}

// ---- TTreeView ----------------------------------------------------------------------------------

struct TTreeView::Editor {
  // Becomes null by itself when Qt destroys the widget along with its parent; IsEditing and the
  // guards depend on that.
  QPointer<QLineEdit> edit;
  // A plain pointer: NodeRemoving cancels the edit before this node or one of its parents goes.
  TTreeNode* node = nullptr;
  // Blocks a second finish when closing the editor makes it emit editingFinished.
  bool finishing = false;
};

namespace {
// The label editor keeps Enter (accept) and Escape (cancel) from the tree and its form.
class TLabelEditFilter : public QObject {
 public:
  explicit TLabelEditFilter(std::function<void(bool cancel)> finish, QObject* parent)
      : QObject(parent), finish_(std::move(finish)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride) {
      // Accepting the override makes Qt deliver the key to the editor as a normal key press
      // instead of triggering a shortcut of the form.
      e->accept();
      return false;
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // Only the press ends the edit, but the release is swallowed as well, so neither half of the
    // key goes further.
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
  // Set first: from here on NodeRemoving fires no OnDeletion and does not pass the selection on.
  destroying_ = true;
  if (editor_->edit) delete editor_->edit.data();
  // Done here rather than left to member destruction, since the nodes' destructors call back into
  // NodeRemoving, which still reads editor_ and the other fields.
  items_.reset();
}

Integer TTreeView::TextWidthOf(const std::string& s) const { return MeasureWidth(*Font(), s); }

// One height for all rows: the tallest of caption plus 2 pixels, picture and state picture. The
// minimum of 1 matters because callers divide by it.
Integer TTreeView::ItemHeight() const {
  Integer h = MeasureHeight(*Font()) + 2;
  if (images_) h = std::max(h, images_->Height());
  if (state_images_) h = std::max(h, state_images_->Height());
  return std::max<Integer>(h, 1);
}

// The rows are the nodes whose parents are all open, in display order with their levels. They are
// rebuilt only when marked stale, and a reference held across a handler may find its contents
// replaced.
const std::vector<TTreeView::Row>& TTreeView::Rows() const {
  if (!rows_valid_) {
    rows_.clear();
    std::vector<std::pair<TTreeNode*, Integer>> stack;
    for (auto it = items_->roots_.rbegin(); it != items_->roots_.rend(); ++it) stack.push_back({*it, 0});
    AppendShownRows(rows_, stack);
    rows_valid_ = true;
    ++row_builds_;
  }
  return rows_;
}

// The same walk as Flat(), except that children are pushed only for open nodes and the level
// travels along on the stack.
void TTreeView::AppendShownRows(std::vector<Row>& rows, std::vector<std::pair<TTreeNode*, Integer>>& stack) {
  while (!stack.empty()) {
    auto [n, level] = stack.back();
    stack.pop_back();
    rows.push_back({n, level});
    if (n->expanded_)
      for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) stack.push_back({*it, level + 1});
  }
}

void TTreeView::NodeAttached(TTreeNode* node, bool at_end) {
  // The rows stay as they are for a node inside a closed branch, and gain
  // the node's shown rows when it comes last; otherwise they are made again.
  if (rows_valid_ && node->IsVisible()) {
    if (at_end) {
      std::vector<std::pair<TTreeNode*, Integer>> stack{{node, node->Level()}};
      AppendShownRows(rows_, stack);
      // The rows were extended in place, but their storage may have moved; the new version tells a
      // running Paint to start over.
      ++rows_version_;
    } else {
      InvalidateRows();
    }
  }
  // During an update the final EndUpdate sets the scroll range and repaints once for all the nodes
  // added.
  if (items_ && items_->Updating()) return;
  if (destroying_ && !items_) return;
  UpdateScrollRange();
  Invalidate();
}

// Only marks the rows stale; the vector keeps its old contents until Rows() is next called. The
// version lets Paint notice the change.
void TTreeView::InvalidateRows() {
  rows_valid_ = false;
  ++rows_version_;
}

// A linear search that gives -1 for a node in a closed branch and for null.
int TTreeView::RowOf(const TTreeNode* node) const {
  const auto& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].node == node) return static_cast<int>(i);
  return -1;
}

// Works out where the parts of a row lie, in client coordinates; row must be a valid index into
// Rows(). LayoutOf serves painting, hit tests and the label editor alike, so a change here moves
// all three together.
TTreeView::Layout TTreeView::LayoutOf(int row) const {
  Layout l;
  const Row& r = Rows()[static_cast<size_t>(row)];
  Integer b = border_style_ == bsSingle ? 2 : 0;
  Integer h = ItemHeight();
  // Rows above top_row_ get a smaller or negative top. With border 2, top row 3 and height 18, row
  // 5 starts at 2 + 2 * 18 = 38.
  Integer top = b + (row - top_row_) * h;
  TRect client = ClientRect();
  l.row = Rect(b, top, std::max(client.Right - b, b), top + h);
  // Showing the root adds one column. A level 1 node then has 2 columns, and with border 2 and
  // indent 19 its content starts at x = 40.
  Integer columns = r.level + (show_root_ ? 1 : 0);
  Integer x = b + columns * indent_;
  l.indent_right = x;
  // Without a column there is no room for a button, as for top-level nodes when the root is not
  // shown. Otherwise the 9 by 9 box is centred in the last column: x = 40 and indent 19 give cx =
  // 31 and a box from 27 to 36.
  if (show_buttons_ && r.node->HasChildren() && columns > 0) {
    Integer cx = x - indent_ / 2, cy = top + h / 2;
    l.button = Rect(cx - 4, cy - 4, cx + 5, cy + 5);
  }
  // A state index of 0 or less means no state picture, and then no space is reserved for it.
  if (state_images_ && r.node->state_index_ > 0) {
    l.state = Rect(x, top + (h - state_images_->Height()) / 2, x + state_images_->Width(),
                   top + (h - state_images_->Height()) / 2 + state_images_->Height());
    x += state_images_->Width();
  }
  // With an image list, the space is reserved whatever the node's index, so captions of one level
  // line up even where no picture is drawn.
  if (images_) {
    l.icon = Rect(x, top + (h - images_->Height()) / 2, x + images_->Width(),
                  top + (h - images_->Height()) / 2 + images_->Height());
    x += images_->Width() + 2;
  }
  // The 4 extra pixels leave 2 on each side of the caption; Paint starts the text at Left + 2.
  l.label = Rect(x, top, x + TextWidthOf(r.node->text_) + 4, top + h);
  return l;
}

// A point outside the client area gets only direction flags, possibly two, such as htAbove with
// htToLeft. Inside, the row follows from Y and the part of the row from X.
THitTests TTreeView::GetHitTestInfoAt(Integer X, Integer Y) const {
  THitTests result;
  TRect client = ClientRect();
  if (X < 0) result.Include(htToLeft);
  else if (X >= client.Right) result.Include(htToRight);
  if (Y < 0) result.Include(htAbove);
  else if (Y >= client.Bottom) result.Include(htBelow);
  if (!result.Empty()) return result;
  Integer b = border_style_ == bsSingle ? 2 : 0;
  // The border needs its own test, since integer division rounds toward zero: Y = 1 with border 2
  // would give -1 / 18 = 0 and hit the top row.
  int row = Y < b ? -1 : top_row_ + (Y - b) / ItemHeight();
  if (row < 0 || row >= static_cast<int>(Rows().size())) {
    result.Include(htNowhere);
    return result;
  }
  Layout l = LayoutOf(row);
  auto in = [&](const TRect& r) { return !IsRectEmpty(r) && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; };
  // Checked from left to right, and the first match wins. The button lies within the indent, so it
  // has to be tested before it.
  if (in(l.button)) result.Include(htOnButton);
  else if (X < l.indent_right) result.Include(htOnIndent);
  else if (in(l.state) || (X >= l.state.Left && X < l.state.Right)) result = THitTests{htOnItem, htOnStateIcon};
  else if (X >= l.icon.Left && X < l.icon.Right) result = THitTests{htOnItem, htOnIcon};
  else if (X >= l.label.Left && X < l.label.Right) result = THitTests{htOnItem, htOnLabel};
  else if (X >= l.label.Right) result.Include(htOnRight);
  else result.Include(htOnIndent);
  return result;
}

// The whole row counts, blank space beside the caption included; check the hit test for htOnItem
// to tell them apart. Ruling out the outside flags first keeps the row index below in range.
TTreeNode* TTreeView::GetNodeAt(Integer X, Integer Y) const {
  THitTests ht = GetHitTestInfoAt(X, Y);
  if (ht.Contains(htNowhere) || ht.Contains(htAbove) || ht.Contains(htBelow) || ht.Contains(htToLeft) ||
      ht.Contains(htToRight))
    return nullptr;
  Integer b = border_style_ == bsSingle ? 2 : 0;
  return Rows()[static_cast<size_t>(top_row_ + (Y - b) / ItemHeight())].node;
}

void TTreeView::NodesChanged() {
  InvalidateRows();
  if (items_ && items_->Updating()) return;
  // unique_ptr::reset clears the pointer before running the destructor, so items_ is already null
  // while the nodes are destroyed, and building rows would go through it.
  if (destroying_ && !items_) return;
  UpdateScrollRange();
  Invalidate();
}

// Clears what the tree remembers of a branch about to go. It must run while the node is still
// attached, because the new selection is looked up through its siblings and parent. MoveTo passes
// deleted as false, which keeps OnDeletion quiet.
void TTreeView::NodeRemoving(TTreeNode* node, bool deleted) {
  InvalidateRows();
  // Cancelled, not accepted, so no caption is stored in a node that is leaving.
  if (editor_->node && editor_->node->HasAsParent(node)) FinishEdit(true);
  if (click_node_ && click_node_->HasAsParent(node)) click_node_ = nullptr;
  if (drop_target_ && drop_target_->HasAsParent(node)) drop_target_ = nullptr;
  if (focused_ && focused_->HasAsParent(node)) focused_ = nullptr;
  if (deleted && !destroying_ && OnDeletion) OnDeletion(this, node);
  // Looked at after OnDeletion, whose handler may have changed the selection.
  if (selected_ && selected_->HasAsParent(node)) {
    TTreeNode* gone = selected_;
    selected_ = nullptr;
    if (destroying_ || clearing_) return;
    // The selection passes to a neighbour of the removed node (outside it).
    TTreeNode* next = node->GetNextSibling();
    if (!next) next = node->GetPrevSibling();
    if (!next) next = node->parent_;
    // A handler deleting nodes in turn: never hand the selection to one on its way out.
    if (next && next->Doomed()) next = nullptr;
    (void)gone;
    selected_ = next;
    focused_ = next;
    // OnChanging is not asked, since the old node goes in any case. A null argument reports that
    // nothing is selected.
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
  selected_ = node;
  focused_ = node;
  if (node) node->MakeVisible();
  // The node went while its parents were being opened. NodeRemoving has already moved the
  // selection and reported it, so there is nothing to add.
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

// Null when the tree has no rows.
TTreeNode* TTreeView::TopItem() const {
  const auto& rows = Rows();
  return top_row_ < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(top_row_)].node : nullptr;
}

// ScrollTo limits the position, so a node near the end comes into view without reaching the top.
// Null and hidden nodes are ignored.
void TTreeView::SetTopItem(TTreeNode* node) {
  int row = RowOf(node);
  if (row >= 0) ScrollTo(row);
}

void TTreeView::SetImages(TImageList* list) {
  images_ = list;
  // The pictures can change the row height, and with it how many rows fit, so a repaint alone
  // would not do.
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
  // The border takes 2 pixels on each side, which changes the space left for rows.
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

// Opens or closes a node and tells whether it ended in the wanted state: true without events if it
// was there already, false if a handler refused or the node was deleted on the way. The node need
// not have children.
bool TTreeView::SetExpandedOf(TTreeNode* node, bool expand) {
  if (node->expanded_ == expand) return true;
  TWeakRef<TTreeNode> alive(node);
  bool allow = true;
  if (expand && OnExpanding) OnExpanding(this, node, allow);
  if (!expand && OnCollapsing) OnCollapsing(this, node, allow);
  // Checked before the node is touched again, since the handler may have deleted it.
  if (!allow || !alive) return false;
  node->expanded_ = expand;
  // A collapsed branch cannot keep the selection hidden inside it.
  if (!expand && selected_ && selected_ != node && selected_->HasAsParent(node)) SetSelected(node);
  if (!alive) return false;
  // Comes before OnExpanded and OnCollapsed, so their handlers already see the new rows.
  NodesChanged();
  if (expand && OnExpanded) OnExpanded(this, node);
  if (!expand && OnCollapsed) OnCollapsed(this, node);
  return true;
}

void TTreeView::FullExpand() {
  items_->BeginUpdate();
  // Copied as weak references, since handlers may delete nodes and rebuild the flat list. Nodes
  // that a handler adds are not in the copy and stay as they were made.
  std::vector<TWeakRef<TTreeNode>> nodes(items_->Flat().begin(), items_->Flat().end());
  for (auto& n : nodes)
    if (n) n->SetExpanded(true);
  items_->EndUpdate();
}

void TTreeView::FullCollapse() {
  items_->BeginUpdate();
  std::vector<TWeakRef<TTreeNode>> nodes(items_->Flat().begin(), items_->Flat().end());
  for (auto& n : nodes)
    if (n) n->SetExpanded(false);
  items_->EndUpdate();
}

// Fits the scroll bar to the current rows and pulls top_row_ back when the tree got shorter. With
// 30 rows of which 10 fit, the range is 0 to 29, the page 10 and the last top row 20.
void TTreeView::UpdateScrollRange() {
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int total = static_cast<int>(Rows().size());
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

void TTreeView::ScrollTo(int top) {
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int total = static_cast<int>(Rows().size());
  int visible = std::max<int>(1, (ClientHeight() - 2 * b) / ItemHeight());
  // Callers may pass positions out of range. With 30 rows and 10 visible, a request for 30 stops
  // at 20, and -1 becomes 0.
  top = std::clamp(top, 0, std::max(0, total - visible));
  if (top == top_row_) return;
  top_row_ = top;
  SetScrollPos(SB_VERT, top_row_);
  // The editor sits at fixed client coordinates and would not move with its row, so the text is
  // accepted first.
  if (editor_->edit) FinishEdit(false);
  Invalidate();
}

// Scrolls no further than needed. With 10 visible rows from 0, row 12 makes row 3 the top, which
// puts row 12 last. A row already in view moves nothing.
void TTreeView::MakeRowVisible(int row) {
  if (row < 0) return;
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int visible = std::max<int>(1, (ClientHeight() - 2 * b) / ItemHeight());
  if (row < top_row_) ScrollTo(row);
  else if (row >= top_row_ + visible) ScrollTo(row - visible + 1);
}

void TTreeView::WMVScroll(TMessage& Message) {
  // The low word of WParam holds the scroll code and the high word the thumb position, which only
  // the two thumb codes use.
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
    // The row count is one past the last row; ScrollTo limits it to the last full page.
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

// Claims the arrow keys and characters, which a dialog would otherwise use to move between
// controls.
void TTreeView::WMGetDlgCode(TMessage& Message) { Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TTreeView::WMSetFocus(TMessage& Message) {
  TCustomControl::WMSetFocus(Message);
  // The colour of the selection and the focus rectangle depend on the focus.
  Invalidate();
}

void TTreeView::WMKillFocus(TMessage& Message) {
  TCustomControl::WMKillFocus(Message);
  Invalidate();
}

void TTreeView::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (HandleAllocated() && editor_->edit) FinishEdit(false);
  // A new press calls off an edit that an earlier click was still waiting to start.
  KillTimer(kEditTimer);
  click_node_ = nullptr;
  if (Button == mbLeft || Button == mbRight) {
    THitTests ht = GetHitTestInfoAt(X, Y);
    TTreeNode* node = GetNodeAt(X, Y);
    if (node && ht.Contains(htOnButton) && Button == mbLeft && !Shift.Contains(ssDouble)) {
      SetExpandedOf(node, !node->expanded_);
    } else if (node && ht.Contains(htOnItem)) {
      // Read before SetSelected changes it: only a click on an already selected label may lead to
      // editing.
      bool was_selected = node == selected_;
      if (Button == mbLeft && !Shift.Contains(ssDouble)) {
        // Remembered before SetSelected runs handlers; if one of them deletes the node,
        // NodeRemoving clears click_node_ again.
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
  // Editing needs a left click on a label that was selected before the press, and no drag under
  // way.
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
  // The timer would keep firing, so it is stopped on its first message.
  KillTimer(kEditTimer);
  TTreeNode* node = click_node_;
  click_node_ = nullptr;
  // The selection may have moved during the wait, for instance by keyboard; then no edit starts.
  if (node && node == selected_) StartEdit(node);
}

void TTreeView::DblClick() {
  // The first click of the pair may have armed the edit timer.
  KillTimer(kEditTimer);
  click_node_ = nullptr;
  if (selected_ && selected_->HasChildren()) SetExpandedOf(selected_, !selected_->expanded_);
  TCustomControl::DblClick();
}

void TTreeView::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // A handler that set the key to 0 has consumed it, and the tree then does nothing with it.
  if (Key == 0) return;
  const auto& rows = Rows();
  int row = selected_ ? RowOf(selected_) : -1;
  auto select_row = [&](int r) {
    if (rows.empty()) return;
    // The limits let callers pass row - 1 or row + 1 freely. With no selection row is -1, so
    // VK_DOWN selects row 0.
    r = std::clamp(r, 0, static_cast<int>(rows.size()) - 1);
    SetSelected(rows[static_cast<size_t>(r)].node);
  };
  Integer b = border_style_ == bsSingle ? 2 : 0;
  int visible = std::max<int>(1, (ClientHeight() - 2 * b) / ItemHeight());
  switch (Key) {
    case VK_UP: select_row(row < 0 ? 0 : row - 1); break;
    case VK_DOWN: select_row(row + 1); break;
    // Paging keeps one row in common. With 10 visible rows, row 15 goes up to 6, and VK_NEXT takes
    // it down to 24.
    case VK_PRIOR: select_row(row - visible + 1); break;
    case VK_NEXT: select_row(row + visible - 1); break;
    case VK_HOME: select_row(0); break;
    case VK_END: select_row(static_cast<int>(rows.size()) - 1); break;
    case VK_LEFT:
      // An open branch is closed first; only a closed or childless node passes the selection to
      // its parent. VK_RIGHT mirrors this: open first, then step to the first child.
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
  // Tells the caller that the key was used; keys not listed return above with their value intact.
  Key = 0;
}

bool TTreeView::CanEdit(TTreeNode* Node) {
  bool allow = !read_only_;
  if (allow && OnEditing) OnEditing(this, Node, allow);
  return allow;
}

// The handler gets the text by reference, and FinishEdit stores what it leaves there.
void TTreeView::Edit(TTreeNode* Node, std::string& S) {
  OnEdited(this, Node, S);
}

bool TTreeView::IsEditing() const { return editor_->edit != nullptr; }

TNativeWidget* TTreeView::NativeLabelEditor() const { return qtbridge::AsNative(editor_->edit.data()); }

void TTreeView::StartEdit(TTreeNode* node) {
  if (!node || node->TreeView() != this || editor_->edit) return;
  TWeakRef<TTreeNode> alive(node);
  // The editor is checked again because the OnEditing handler may itself have started an edit.
  if (!CanEdit(node) || !alive || editor_->edit) return;
  node->MakeVisible();
  if (!alive) return;
  // The editor needs the tree's client widget as its parent, so the window must exist first.
  HandleNeeded();
  int row = RowOf(node);
  // A parent that refused to open leaves the node without a row to place the editor on.
  if (row < 0) return;
  Layout l = LayoutOf(row);
  auto* edit = new QLineEdit(ClientWidget());
  edit->setFont(qtbridge::ToQFont(*Font()));
  edit->setText(qtbridge::ToQString(node->text_));
  edit->setFrame(true);
  TRect r = l.label;
  // At least 60 wide, cut at the client edge but not below 20. A label from 40 to 75 wants max(91,
  // 100) = 100; in a client 90 wide it ends at 90.
  r.Right = std::max(r.Right + 16, r.Left + 60);
  r.Right = std::min<Integer>(r.Right, std::max<Integer>(ClientWidth(), r.Left + 20));
  edit->setGeometry(r.Left, r.Top - 1, r.Width(), r.Height() + 2);
  editor_->edit = edit;
  editor_->node = node;
  // The editor is the filter's parent, so both are destroyed together.
  edit->installEventFilter(new TLabelEditFilter([this](bool cancel) { FinishEdit(cancel); }, edit));
  QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] {
    if (!editor_->finishing) FinishEdit(false);
  });
  edit->selectAll();
  edit->show();
  edit->setFocus();
}

// Closes the editor and, unless cancelled, stores the text that OnEdited leaves. Without an open
// editor it does nothing, so callers need not check.
void TTreeView::FinishEdit(bool cancel) {
  if (!editor_->edit || editor_->finishing) return;
  editor_->finishing = true;
  QLineEdit* edit = editor_->edit.data();
  TTreeNode* node = editor_->node;
  std::string text = qtbridge::FromQString(edit->text());
  // Cleared before any handler runs, so a nested FinishEdit returns at once and a handler sees the
  // tree as no longer editing.
  editor_->edit = nullptr;
  editor_->node = nullptr;
  // Asked before hiding, which takes the focus away.
  bool had_focus = edit->hasFocus();
  edit->hide();
  // Not deleted directly, because this call may come from the editor's own key event or signal.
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
  if (State == dsDragLeave) {
    SetDropTarget(nullptr);
  } else if (TTreeNode* node = GetNodeAt(X, Y)) {
    SetDropTarget(node);
  }
  TCustomControl::DragOver(Source, X, Y, State, Accept);
}

void TTreeView::DragDrop(TObject* Source, Integer X, Integer Y) {
  TCustomControl::DragDrop(Source, X, Y);
  // Cleared after the base call, so the drop target is still marked while the drop is handled.
  SetDropTarget(nullptr);
}

void TTreeView::DoEndDrag(TObject* Target, Integer X, Integer Y) {
  SetDropTarget(nullptr);
  TCustomControl::DoEndDrag(Target, X, Y);
}

// Draws the rows from top_row_ down to the lower edge, asking the image events for each node just
// before it is drawn. Within a row the lines come first, then the button over them, the pictures
// and the caption.
void TTreeView::Paint() {
  TCanvas& c = *Canvas();
  TRect client = ClientRect();
  c.Brush()->SetColor(Color());
  c.FillRect(client);
  if (border_style_ == bsSingle) DrawEdge3D(c, client, false);
  Integer b = border_style_ == bsSingle ? 2 : 0;
  c.SetClipRect(Rect(b, b, client.Right - b, client.Bottom - b));
  const auto& rows = Rows();
  // Compared after each pair of image events to find out whether a handler changed the rows.
  const unsigned version = rows_version_;
  Integer h = ItemHeight();
  // An open label editor holds the focus itself, but the tree should still look focused.
  bool focused = Focused() || (editor_->edit && editor_->edit->hasFocus());
  for (int row = top_row_; row < static_cast<int>(rows.size()); ++row) {
    Layout l = LayoutOf(row);
    if (l.row.Top >= client.Bottom) break;
    TTreeNode* n = rows[static_cast<size_t>(row)].node;
    TWeakRef<TTreeNode> alive(n);
    OnGetImageIndex(this, n);
    if (alive) OnGetSelectedIndex(this, n);
    // A handler changed the rows under the painting: paint them again.
    if (!alive || rows_version_ != version) {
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
        // The line runs on to the next row only if a sibling follows; for the last one it stops at
        // mid-height and forms a corner.
        c.LineTo(level_x, n->GetNextSibling() ? l.row.Bottom : cy);
      }
      // Vertical lines of the ancestors that have later siblings.
      Integer x = level_x;
      for (TTreeNode* p = n->parent_; p; p = p->parent_) {
        // Each step up the parents is one column to the left. A top-level parent has a column only
        // when the root is shown.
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
      // The vertical stroke turns the minus of an open node into the plus of a closed one.
      if (!n->expanded_) {
        c.MoveTo(cx, cy - 2);
        c.LineTo(cx, cy + 3);
      }
    }
    // An index past the end of the list leaves its space blank.
    if (!IsRectEmpty(l.state) && n->state_index_ < state_images_->Count())
      state_images_->Draw(c, l.state.Left, l.state.Top, n->state_index_);
    if (images_) {
      Integer idx = n == selected_ ? n->selected_index_ : n->image_index_;
      if (idx >= 0 && idx < images_->Count()) images_->Draw(c, l.icon.Left, l.icon.Top, idx);
    }
    // While a drop target is marked it alone is highlighted, and the selection is drawn plain
    // until the mark goes.
    bool highlight = drop_target_ ? n == drop_target_ : (n == selected_ && (focused || !hide_selection_));
    // A selection without focus is drawn in clBtnFace, or not at all when hide_selection_ is set.
    c.Brush()->SetColor(highlight ? (focused || drop_target_ ? clHighlight : clBtnFace) : Color());
    if (highlight) c.FillRect(l.label);
    c.SetBkMode(TRANSPARENT);
    c.Font()->SetColor(highlight && (focused || drop_target_) ? clHighlightText : Font()->Color());
    // Centred by the height of a fixed sample, not of the caption, so captions sit at the same
    // height in their rows.
    c.TextOut(l.label.Left + 2, l.label.Top + (h - c.TextHeight("Wg")) / 2, n->text_);
    if (focused && n == focused_ && !drop_target_) c.DrawFocusRect(l.label);
  }
}
