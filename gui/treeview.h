// The tree view: nodes with images and state images, hit testing, a drop
// target for drag and drop, moving nodes, label editing.
//
// It paints itself through its canvas, so that the geometry it reports
// (hit tests, the rectangles of nodes) is the geometry painted.
// GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/images.h"
#include "gui/wincontrol.h"

VELMORA_DECLARE_EXCEPTION(ETreeViewError, Exception);

class TTreeView;
class TTreeNodes;

// Where MoveTo puts a node relative to its destination.
enum TNodeAttachMode { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };
// What lies at a point of a tree view. htOnItem accompanies each of the item's
// parts (state icon, icon, label).
enum THitTest { htAbove, htBelow, htNowhere, htOnItem, htOnButton, htOnIcon, htOnIndent, htOnLabel, htOnRight,
                htOnStateIcon, htToLeft, htToRight };
using THitTests = TEnumSet<THitTest>;

class TTreeNode : public TPersistent {
  VELMORA_CLASS(TTreeNode, TPersistent)
 public:
  ~TTreeNode() override;
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;

  TTreeNodes* Owner() const { return owner_; }
  TTreeView* TreeView() const;
  const std::string& Text() const { return text_; }
  void SetText(const std::string& s);
  Integer ImageIndex() const { return image_index_; }
  void SetImageIndex(Integer v);
  Integer SelectedIndex() const { return selected_index_; }
  void SetSelectedIndex(Integer v);
  // -1 and 0 show no state picture; n shows picture n of the state images.
  Integer StateIndex() const { return state_index_; }
  void SetStateIndex(Integer v);
  void* Data() const { return data_; }
  void SetData(void* d) { data_ = d; }

  TTreeNode* Parent() const { return parent_; }
  // Depth: 0 for a root node.
  Integer Level() const;
  // Number of children.
  Integer Count() const { return static_cast<Integer>(children_.size()); }
  TTreeNode* Item(Integer index) const;
  bool HasChildren() const { return !children_.empty(); }
  // Position among its siblings.
  Integer Index() const;
  // Position in the whole tree, counting every node before it (expanded or not).
  Integer AbsoluteIndex() const;
  TTreeNode* GetFirstChild() const { return children_.empty() ? nullptr : children_.front(); }
  TTreeNode* GetLastChild() const { return children_.empty() ? nullptr : children_.back(); }
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  TTreeNode* getNextSibling() const { return GetNextSibling(); }
  TTreeNode* getPrevSibling() const { return GetPrevSibling(); }
  // The next (previous) node in absolute order.
  TTreeNode* GetNext() const;
  TTreeNode* GetPrev() const;
  // True when `node` is this node or one of its ancestors.
  bool HasAsParent(const TTreeNode* node) const;

  bool Expanded() const { return expanded_; }
  void SetExpanded(bool v);
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  // Every parent expanded.
  bool IsVisible() const;
  bool Selected() const;
  void SetSelected(bool v);
  bool Focused() const;
  void SetFocused(bool v);
  bool DropTarget() const;

  // Frees the node with its children.
  void Delete();
  void DeleteChildren();
  // Moves the node with its children (also into another tree's nodes).
  // Moving a node under itself raises ETreeViewError.
  void MoveTo(TTreeNode* Destination, TNodeAttachMode Mode);
  // Starts editing the label in place; false when the tree refuses.
  bool EditText();
  // What weak references (TWeakRef) watch: it expires as the node starts to go.
  TLifeToken& LifeToken() const { return life_; }
  void EndEdit(bool Cancel);
  // The node's row (whole row) or its label in client coordinates; empty
  // when the node is not shown.
  TRect DisplayRect(bool TextOnly) const;
  void MakeVisible();

 private:
  friend class TTreeNodes;
  friend class TTreeView;
  explicit TTreeNode(TTreeNodes* owner) : owner_(owner) {}
  TTreeNodes* owner_;
  TTreeNode* parent_ = nullptr;
  std::vector<TTreeNode*> children_;
  std::string text_;
  Integer image_index_ = -1;
  Integer selected_index_ = -1;
  Integer state_index_ = -1;
  void* data_ = nullptr;
  bool expanded_ = false;
  bool deleting_ = false;  // on its way out: deleting it again does nothing
  mutable TLifeToken life_;
  // This node or one of its parents is being deleted.
  bool Doomed() const;
};

// All nodes of a tree view. Count and Item run over every node in absolute
// order: each node followed by its children, expanded or not.
class TTreeNodes : public TPersistent {
  VELMORA_CLASS(TTreeNodes, TPersistent)
 public:
  explicit TTreeNodes(TTreeView* owner);
  ~TTreeNodes() override;
  TTreeNodes(const TTreeNodes&) = delete;
  TTreeNodes& operator=(const TTreeNodes&) = delete;

  TTreeView* Owner() const { return owner_; }
  Integer Count() const;
  // Raises ETreeViewError for an index out of range.
  TTreeNode* Item(Integer index) const;
  TTreeNode* operator[](Integer index) const { return Item(index); }
  TTreeNode* GetFirstNode() const { return roots_.empty() ? nullptr : roots_.front(); }
  Integer RootCount() const { return static_cast<Integer>(roots_.size()); }

  // A new node as the last sibling of Node (the last root when Node is null).
  TTreeNode* Add(TTreeNode* Node, const std::string& S);
  TTreeNode* AddFirst(TTreeNode* Node, const std::string& S);
  // A new node as the last child of Node (the last root when Node is null).
  TTreeNode* AddChild(TTreeNode* Node, const std::string& S);
  TTreeNode* AddChildFirst(TTreeNode* Node, const std::string& S);
  // A new node just before Node (the last root when Node is null).
  TTreeNode* Insert(TTreeNode* Node, const std::string& S);
  void Delete(TTreeNode* Node);
  void Clear();
  // Holds repainting (and the tree's bookkeeping) until the matching EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return update_count_ > 0; }

 private:
  friend class TTreeNode;
  friend class TTreeView;
  std::vector<TTreeNode*>& Siblings(TTreeNode* parent) { return parent ? parent->children_ : roots_; }
  const std::vector<TTreeNode*>& Siblings(const TTreeNode* parent) const {
    return parent ? parent->children_ : roots_;
  }
  TTreeNode* AttachNew(TTreeNode* parent, size_t pos, const std::string& s);
  // Takes a node out of its sibling list (the node stays alive).
  void Detach(TTreeNode* node);
  // Deletes a node of a sibling list; one already on its way out (a handler
  // of its going deletes what holds it) only leaves the list.
  void Remove(TTreeNode* node);
  void Attach(TTreeNode* node, TTreeNode* parent, size_t pos);
  bool EndsOrder(const TTreeNode* node) const;
  // The rows changed (nodes added, removed, moved, opened or closed).
  void Changed();
  // A node's caption or picture changed.
  void NodeLookChanged();
  const std::vector<TTreeNode*>& Flat() const;

  TTreeView* owner_;
  std::vector<TTreeNode*> roots_;
  int update_count_ = 0;
  mutable std::vector<TTreeNode*> flat_;
  mutable bool flat_valid_ = false;
};

using TTVChangedEvent = TEvent<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = TEvent<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVExpandedEvent = TEvent<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent = TEvent<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVEditingEvent = TEvent<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = TEvent<void(TObject* Sender, TTreeNode* Node, std::string& S)>;

class TTreeView : public TCustomControl {
  VELMORA_CLASS(TTreeView, TCustomControl)
 public:
  explicit TTreeView(TComponent* AOwner = nullptr);
  ~TTreeView() override;

  TTreeNodes* Items() { return items_.get(); }
  const TTreeNodes* Items() const { return items_.get(); }

  // Setting the selection asks OnChanging and reports OnChange.
  TTreeNode* Selected() const { return selected_; }
  void SetSelected(TTreeNode* node);
  // The node with the focus mark (follows the selection).
  TTreeNode* FocusedNode() const { return focused_; }
  // The node highlighted as the place of a drop: the node under the cursor
  // while a drag moves over the tree, or the last one so highlighted when the
  // cursor is over empty space. Cleared when the drag leaves or drops.
  TTreeNode* DropTarget() const { return drop_target_; }
  void SetDropTarget(TTreeNode* node);
  TTreeNode* TopItem() const;
  void SetTopItem(TTreeNode* node);

  TImageList* Images() const { return images_; }
  void SetImages(TImageList* list);
  TImageList* StateImages() const { return state_images_; }
  void SetStateImages(TImageList* list);
  Integer Indent() const { return indent_; }
  void SetIndent(Integer v);
  bool HideSelection() const { return hide_selection_; }
  void SetHideSelection(bool v);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v) { read_only_ = v; }
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  bool ShowLines() const { return show_lines_; }
  void SetShowLines(bool v);
  bool ShowRoot() const { return show_root_; }
  void SetShowRoot(bool v);
  bool ShowButtons() const { return show_buttons_; }
  void SetShowButtons(bool v);
  // Height of one row in pixels.
  Integer ItemHeight() const;
  // How many times the list of shown rows was made from scratch; adding
  // nodes at the end or inside closed branches keeps it.
  Integer RowBuilds() const { return row_builds_; }

  THitTests GetHitTestInfoAt(Integer X, Integer Y) const;
  TTreeNode* GetNodeAt(Integer X, Integer Y) const;
  void FullExpand();
  void FullCollapse();
  bool IsEditing() const;
  // The in-place label editor while editing (null otherwise).
  template <class K = TToolkit>
  typename K::Widget* LabelEditor() const { return K::Of(NativeLabelEditor()); }
  TNativeWidget* NativeLabelEditor() const;

  TTVChangedEvent OnChange;
  TTVChangingEvent OnChanging;
  TTVExpandingEvent OnExpanding;
  TTVExpandedEvent OnExpanded;
  TTVExpandingEvent OnCollapsing;
  TTVExpandedEvent OnCollapsed;
  // Asked before a node is painted: the handler may set the node's image
  // (OnGetImageIndex) and its selected image (OnGetSelectedIndex).
  TTVExpandedEvent OnGetImageIndex;
  TTVExpandedEvent OnGetSelectedIndex;
  TTVEditingEvent OnEditing;
  TTVEditedEvent OnEdited;
  TTVExpandedEvent OnDeletion;

  void DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) override;
  void DragDrop(TObject* Source, Integer X, Integer Y) override;
  void DoEndDrag(TObject* Target, Integer X, Integer Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void KeyDown(Word& Key, TShiftState Shift) override;

 protected:
  void Paint() override;
  Integer EdgeWidth() const override { return border_style_ == bsSingle ? 2 : 0; }
  void WMGetDlgCode(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  void WMTimer(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void Resize() override;
  void CMFontChanged(TMessage& Message) override;
  virtual bool CanChange(TTreeNode* Node);
  virtual void Change(TTreeNode* Node);
  virtual bool CanEdit(TTreeNode* Node);
  virtual void Edit(TTreeNode* Node, std::string& S);

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  struct Row {
    TTreeNode* node;
    Integer level;
  };
  struct Layout {
    TRect row, button, state, icon, label;
    Integer indent_right = 0;
  };
  const std::vector<Row>& Rows() const;
  // Appends the rows the nodes on `stack` show, the last one first, with
  // those of their open branches below each.
  static void AppendShownRows(std::vector<Row>& rows, std::vector<std::pair<TTreeNode*, Integer>>& stack);
  int RowOf(const TTreeNode* node) const;
  Layout LayoutOf(int row) const;
  Integer TextWidthOf(const std::string& s) const;
  void NodesChanged();
  // A node (with its branch) was put in; at_end: nothing follows it.
  void NodeAttached(TTreeNode* node, bool at_end);
  void InvalidateRows();
  // A node leaves the tree (deleted, or moved to another tree).
  void NodeRemoving(TTreeNode* node, bool deleted);
  void UpdateScrollRange();
  void ScrollTo(int top);
  void MakeRowVisible(int row);
  void StartEdit(TTreeNode* node);
  void FinishEdit(bool cancel);
  bool SetExpandedOf(TTreeNode* node, bool expand);

  std::unique_ptr<TTreeNodes> items_;
  TTreeNode* selected_ = nullptr;
  TTreeNode* focused_ = nullptr;
  TTreeNode* drop_target_ = nullptr;
  TImageList* images_ = nullptr;
  TImageList* state_images_ = nullptr;
  Integer indent_ = 19;
  bool hide_selection_ = true;
  bool read_only_ = false;
  TBorderStyle border_style_ = bsSingle;
  bool show_lines_ = true;
  bool show_root_ = true;
  bool show_buttons_ = true;
  int top_row_ = 0;
  mutable std::vector<Row> rows_;
  mutable bool rows_valid_ = false;
  // Counts every change of the rows (made again or extended).
  unsigned rows_version_ = 0;
  mutable Integer row_builds_ = 0;
  TTreeNode* click_node_ = nullptr;  // a click on the selected node's label: edit once the double-click time passed
  bool click_was_selected_ = false;
  struct Editor;
  std::unique_ptr<Editor> editor_;
  bool destroying_ = false;
  bool clearing_ = false;
};
