// The common controls the planner's windows use: the tree view (nodes with
// images and state images, hit testing, a drop target for drag and drop,
// moving nodes, label editing) and the tab controls (TTabControl, and
// TPageControl with its TTabSheet pages).
//
// Both paint themselves through their canvas, so that descendants can take
// over the drawing of single items (owner-drawn tabs) and the geometry the
// platform reports (tab rectangles, hit tests) is the geometry painted.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls.h"
#include "gui/images.h"
#include "platform/rtl/stringlist.h"

VELMORA_DECLARE_EXCEPTION(ETreeViewError, Exception);

class TTreeView;
class TTreeNodes;

// ---- Tree view ----------------------------------------------------------------------------------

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
  int RowOf(const TTreeNode* node) const;
  Layout LayoutOf(int row) const;
  Integer TextWidthOf(const std::string& s) const;
  void NodesChanged();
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
  TTreeNode* click_node_ = nullptr;  // a click on the selected node's label: edit once the double-click time passed
  bool click_was_selected_ = false;
  struct Editor;
  std::unique_ptr<Editor> editor_;
  bool destroying_ = false;
  bool clearing_ = false;
};

// ---- Tab controls -------------------------------------------------------------------------------

// Tab-control window styles (CreateParams) and messages (image lists travel
// as TImageList*, rectangles as TRect*, item sizes as MAKELPARAM(length, thickness)).
enum : Cardinal {
  TCS_BOTTOM = 0x0002, TCS_RIGHT = 0x0002, TCS_VERTICAL = 0x0080, TCS_BUTTONS = 0x0100,
  TCS_FLATBUTTONS = 0x0008, TCS_MULTILINE = 0x0200, TCS_FIXEDWIDTH = 0x0400, TCS_OWNERDRAWFIXED = 0x2000,
  TCM_FIRST = 0x1300, TCM_GETIMAGELIST = TCM_FIRST + 2, TCM_SETIMAGELIST = TCM_FIRST + 3,
  TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_GETITEMRECT = TCM_FIRST + 10, TCM_GETCURSEL = TCM_FIRST + 11,
  TCM_SETCURSEL = TCM_FIRST + 12, TCM_HITTEST = TCM_FIRST + 13, TCM_ADJUSTRECT = TCM_FIRST + 40,
  TCM_SETITEMSIZE = TCM_FIRST + 41, TCM_GETROWCOUNT = TCM_FIRST + 44,
  // Owner drawing: LParam is a TDrawItemStruct*.
  CN_DRAWITEM = CN_BASE + 0x002B,
  ODT_TAB = 101, ODS_SELECTED = 0x0001, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010,
  TCHT_NOWHERE = 0x0001, TCHT_ONITEMICON = 0x0002, TCHT_ONITEMLABEL = 0x0004,
  TCHT_ONITEM = TCHT_ONITEMICON | TCHT_ONITEMLABEL
};

struct TDrawItemStruct {
  Cardinal CtlType = 0;
  Cardinal CtlID = 0;
  Cardinal itemID = 0;
  Cardinal itemAction = 0;
  Cardinal itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  TRect rcItem;
  std::intptr_t itemData = 0;
};

struct TTCHitTestInfo {
  TPoint pt;
  Cardinal flags = 0;
};

enum TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
enum TTabStyle { tsTabs, tsButtons, tsFlatButtons };

class TCustomTabControl;
using TDrawTabEvent = TEvent<void(TCustomTabControl* Control, Integer TabIndex, const TRect& Rect, bool Active)>;
using TTabChangingEvent = TEvent<void(TObject* Sender, bool& AllowChange)>;

// A row of tabs along one side; the tab list comes from the descendant.
// TabWidth and TabHeight are the length of a tab along the row and its
// thickness across it, whatever the side (0: fitted to the caption / font).
class TCustomTabControl : public TCustomControl {
  VELMORA_CLASS(TCustomTabControl, TCustomControl)
 public:
  explicit TCustomTabControl(TComponent* AOwner = nullptr);
  ~TCustomTabControl() override;

  TTabPosition TabPosition() const { return tab_position_; }
  void SetTabPosition(TTabPosition p);
  TTabStyle Style() const { return style_; }
  void SetStyle(TTabStyle s);
  SmallInt TabHeight() const { return tab_height_; }
  void SetTabHeight(SmallInt v);
  SmallInt TabWidth() const { return tab_width_; }
  void SetTabWidth(SmallInt v);
  bool OwnerDraw() const { return owner_draw_; }
  void SetOwnerDraw(bool v);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* list);

  // The rectangle of the tab at a tab index (empty when none), in client
  // coordinates. The selected tab of a tab row is drawn 2 pixels larger.
  virtual TRect TabRect(Integer Index) const;
  // The tab under a client point, -1 when none.
  Integer IndexOfTabAt(Integer X, Integer Y) const;
  // The area inside the frame, beside the tab row.
  virtual TRect DisplayRect() const;
  Integer TabCount() const { return static_cast<Integer>(TabCaptions().size()); }
  // Whether the tabs overflow the row (the scroll arrows show), and moving
  // the row by whole tabs (negative: back toward the first).
  bool TabsScrolled() const;
  void ScrollTabs(Integer Delta);
  // Scrolls the row so that the tab shows whole.
  void MakeTabVisible(Integer Index);
  // Style bits the window is made with (TCS_...), CreateParams included.
  Cardinal TabStyleBits() const;
  // The canvas the tabs are drawn on.
  TCanvas* DrawCanvas() { return Canvas(); }

  TDrawTabEvent OnDrawTab;
  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;

  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;

 protected:
  // The captions of the tabs in tab order.
  virtual std::vector<std::string> TabCaptions() const = 0;
  virtual Integer CurrentTab() const = 0;
  // Selects a tab as the user does; the descendant asks CanChange and reports Change.
  virtual void SelectTabByUser(Integer Index) = 0;
  virtual bool TabEnabledAt(Integer) const { return true; }
  // The picture of Images a tab shows.
  virtual Integer TabImageIndex(Integer Index) const { return Index; }
  virtual bool CanChange();
  virtual void Change();
  // Draws one tab: OnDrawTab when assigned, else the default look.
  virtual void DrawTab(Integer TabIndex, const TRect& Rect, bool Active);
  void DefaultDrawTab(Integer TabIndex, const TRect& Rect, bool Active);
  virtual void CNDrawItem(TMessage& Message);
  // Fills the window with its colour, then PaintTabs.
  void Paint() override;
  // The frame of the display area and the tabs (inactive ones first).
  void PaintTabs();
  void WndProc(TMessage& Message) override;
  void CreateParams(TCreateParams& Params) override;
  void WMGetDlgCode(TMessage& Message) override;
  // The tab row and the frame changed: lay out again.
  virtual void TabsChanged();
  // Thickness of the tab row.
  Integer RowThickness() const;

 private:
  struct RowGeometry {
    bool vertical = false, far_side = false, buttons = false;
    std::vector<TRect> tabs;
    TRect back_arrow, fwd_arrow;  // empty while every tab fits
    Integer limit = 0;            // tabs are hit and shown before this coordinate along the row
    Integer first = 0;            // the first tab shown
  };
  RowGeometry Row() const;
  std::vector<TRect> TabRects() const;
  Integer AutoLength(const std::string& caption) const;
  Integer first_tab_ = 0;

  TTabPosition tab_position_ = tpTop;
  TTabStyle style_ = tsTabs;
  SmallInt tab_height_ = 0;
  SmallInt tab_width_ = 0;
  bool owner_draw_ = false;
  TImageList* images_ = nullptr;
};

// Tabs from a string list, with no pages.
class TTabControl : public TCustomTabControl {
  VELMORA_CLASS(TTabControl, TCustomTabControl)
 public:
  explicit TTabControl(TComponent* AOwner = nullptr);
  ~TTabControl() override;
  TStrings* Tabs();
  // -1 when no tab is selected. Setting it from code fires no events; an
  // index out of range selects nothing.
  Integer TabIndex() const { return tab_index_; }
  void SetTabIndex(Integer v);

 protected:
  std::vector<std::string> TabCaptions() const override;
  Integer CurrentTab() const override { return tab_index_; }
  void SelectTabByUser(Integer Index) override;

 private:
  std::unique_ptr<TStringList> tabs_;
  Integer tab_index_ = -1;
};

class TPageControl;

// A page of a page control. A sheet whose TabVisible is off has no tab: the
// tabs of the sheets after it move down one index.
class TTabSheet : public TWinControl {
  VELMORA_CLASS(TTabSheet, TWinControl)
 public:
  explicit TTabSheet(TComponent* AOwner = nullptr);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return page_control_; }
  void SetPageControl(TPageControl* p);
  Integer PageIndex() const;
  void SetPageIndex(Integer v);
  // The sheet's tab among the visible tabs; -1 while its tab is hidden.
  Integer TabIndex() const;
  bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool v);
  Integer ImageIndex() const { return image_index_; }
  void SetImageIndex(Integer v);
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;

 protected:
  void SetText(const std::string& s) override;
  void CMEnabledChanged(TMessage& Message) override;

 private:
  friend class TPageControl;
  TPageControl* page_control_ = nullptr;
  bool tab_visible_ = true;
  Integer image_index_ = 0;
};

class TPageControl : public TCustomTabControl {
  VELMORA_CLASS(TPageControl, TCustomTabControl)
 public:
  explicit TPageControl(TComponent* AOwner = nullptr);
  ~TPageControl() override;

  Integer PageCount() const { return static_cast<Integer>(pages_.size()); }
  TTabSheet* Pages(Integer index) const;
  TTabSheet* ActivePage() const { return active_page_; }
  // Shows the page (its tab selected) without asking or reporting: code
  // changing the page fires no OnChanging / OnChange.
  void SetActivePage(TTabSheet* page);
  Integer ActivePageIndex() const;
  void SetActivePageIndex(Integer v);
  // The active page's tab; -1 when there is none or it is hidden.
  Integer TabIndex() const;
  // The page after (before) the current one, wrapping; null when none.
  TTabSheet* FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const;
  // Selects the next page as the user does (asks and reports).
  void SelectNextPage(bool GoForward);

  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;

 protected:
  std::vector<std::string> TabCaptions() const override;
  Integer CurrentTab() const override { return TabIndex(); }
  void SelectTabByUser(Integer Index) override;
  bool TabEnabledAt(Integer Index) const override;
  Integer TabImageIndex(Integer Index) const override;
  void TabsChanged() override;
  void InsertControl(TControl* c) override;
  void RemoveControl(TControl* c) override;
  void Resize() override;
  // Ctrl+Tab (Ctrl+Shift+Tab) anywhere in the control moves to the next (previous) page.
  void CMDialogKey(TMessage& Message) override;
  // Places every sheet on the display area.
  void ReAlignSheets();

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void ChangeActivePage(TTabSheet* page);
  TTabSheet* PageOfTab(Integer tab) const;

  std::vector<TTabSheet*> pages_;
  TTabSheet* active_page_ = nullptr;
};
