// Further standard controls: panels with bevels, bevel lines and boxes,
// pictures, shapes, radio groups, scroll boxes, progress bars, status bars,
// headers, notebooks and tab sets. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/images.h"
#include "gui/stdctrls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using TBevelWidth = Integer;

// Draws a 3-D frame of `width` pixels (top-left colour, bottom-right colour)
// and shrinks `rect` by it.
void Frame3D(TCanvas& canvas, TRect& rect, TColor top_color, TColor bottom_color, Integer width);

class TCustomPanel : public TCustomControl {
  VELMORA_CLASS(TCustomPanel, TCustomControl)
 public:
  explicit TCustomPanel(TComponent* AOwner = nullptr);

  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut b);
  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut b);
  TBevelWidth BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(TBevelWidth w);
  // Space between the outer and the inner bevel, kept free by aligned children too.
  Integer BorderWidth() const { return border_width_; }
  void SetBorderWidth(Integer w);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  // Where the caption is drawn.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void CMTextChanged(TMessage& Message) override;
  // Pixels taken by the frame on each side.
  Integer FrameSize() const;

 private:
  TBevelCut bevel_inner_ = bvNone;
  TBevelCut bevel_outer_ = bvRaised;
  TBevelWidth bevel_width_ = 1;
  Integer border_width_ = 0;
  TBorderStyle border_style_ = bsNone;
  TAlignment alignment_ = taCenter;
};

class TPanel : public TCustomPanel {
  VELMORA_CLASS(TPanel, TCustomPanel)
 public:
  using TCustomPanel::TCustomPanel;
};

enum TBevelStyle { bsLowered, bsRaised };
enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };

class TBevel : public TGraphicControl {
  VELMORA_CLASS(TBevel, TGraphicControl)
 public:
  explicit TBevel(TComponent* AOwner = nullptr);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape s);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle s);

 protected:
  void Paint() override;

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

// Shows a picture: at its size from the top-left corner, centred, or stretched.
class TImage : public TGraphicControl {
  VELMORA_CLASS(TImage, TGraphicControl)
 public:
  explicit TImage(TComponent* AOwner = nullptr);
  ~TImage() override;
  TPicture* Picture() { return picture_.get(); }
  void SetPicture(const TPicture& p) { picture_->Assign(p); }
  // The canvas of the picture's bitmap (a bitmap is made when it has none).
  TCanvas* Canvas();
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  // The picture's background (its bottom-left colour) is left see-through.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  // The control takes the picture's size.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);

 protected:
  void Paint() override;
  void PictureChanged();
  TRect DestRect() const;

 private:
  std::unique_ptr<TPicture> picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool transparent_ = false;
  bool auto_size_ = false;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TGraphicControl {
  VELMORA_CLASS(TShape, TGraphicControl)
 public:
  explicit TShape(TComponent* AOwner = nullptr);
  ~TShape() override;
  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType s);
  TPen* Pen() { return pen_.get(); }
  TBrush* Brush() { return brush_.get(); }

 protected:
  void Paint() override;

 private:
  TShapeType shape_ = stRectangle;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TBrush> brush_;
};

// A group box of radio buttons, one per item, in Columns columns.
class TCustomRadioGroup : public TCustomGroupBox {
  VELMORA_CLASS(TCustomRadioGroup, TCustomGroupBox)
 public:
  explicit TCustomRadioGroup(TComponent* AOwner = nullptr);
  ~TCustomRadioGroup() override;
  TStrings* Items() { return items_.get(); }
  void SetItems(const TStrings& items) { items_->Assign(items); }
  // -1 when none. Setting it checks that item's button and fires OnClick,
  // as the user's choice does.
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int n);
  // The radio button of an item.
  TRadioButton* Buttons(int index) const { return buttons_.at(static_cast<size_t>(index)); }

 protected:
  void Resize() override;
  void CMFontChanged(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  virtual bool CanModify() { return true; }
  void ButtonClicked(TRadioButton* button);
  void ArrangeButtons();

 private:
  void ItemsChanged();
  std::unique_ptr<TControlItems> items_;
  std::vector<TRadioButton*> buttons_;
  int item_index_ = -1;
  int columns_ = 1;
  bool updating_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
  VELMORA_CLASS(TRadioGroup, TCustomRadioGroup)
 public:
  using TCustomRadioGroup::TCustomRadioGroup;
};

// --- Scroll box ----------------------------------------------------------------------------------

class TScrollingWinControl;

// One scroll bar of a scroll box: the scrolled extent (Range), the part
// scrolled away (Position), the step of a line (Increment) and the space kept
// beyond the last child when the range follows the children (Margin).
class TControlScrollBar : public TObject {
  VELMORA_CLASS(TControlScrollBar, TObject)
 public:
  TControlScrollBar(TScrollingWinControl* control, int bar) : control_(control), bar_(bar) {}
  Integer Range() const { return range_; }
  void SetRange(Integer r);
  Integer Position() const { return position_; }
  void SetPosition(Integer p);
  Integer Increment() const { return increment_; }
  void SetIncrement(Integer i) { increment_ = i < 1 ? 1 : i; }
  Integer Margin() const { return margin_; }
  void SetMargin(Integer m);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  // Whether the bar shows now (visible and the range larger than the view).
  bool IsScrollBarVisible() const;
  Integer ScrollPos() const { return IsScrollBarVisible() ? position_ : 0; }

 private:
  friend class TScrollingWinControl;
  void ScrollMessage(int code, Integer thumb);
  Integer ViewSize() const;
  TScrollingWinControl* control_;
  int bar_;
  Integer range_ = 0;
  Integer calc_range_ = 0;
  Integer position_ = 0;
  Integer increment_ = 8;
  Integer margin_ = 0;
  bool visible_ = true;
};

class TScrollingWinControl : public TWinControl {
  VELMORA_CLASS(TScrollingWinControl, TWinControl)
 public:
  explicit TScrollingWinControl(TComponent* AOwner = nullptr);
  ~TScrollingWinControl() override;
  TControlScrollBar* HorzScrollBar() { return horz_.get(); }
  TControlScrollBar* VertScrollBar() { return vert_.get(); }
  // The ranges follow the children's extent (plus Margin).
  bool AutoScroll() const { return auto_scroll_; }
  void SetAutoScroll(bool v);
  // Moves the children by the given distance.
  void ScrollBy(Integer DeltaX, Integer DeltaY);
  // Scrolls so that the child shows whole.
  void ScrollInView(TControl* AControl);

 protected:
  friend class TControlScrollBar;
  void WMHScroll(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  void Resize() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void ControlExtentChanged(TControl* AControl) override;
  void CreateHandle() override;
  void UpdateScrollBars();
  void CalcAutoRange();

 private:
  std::unique_ptr<TControlScrollBar> horz_;
  std::unique_ptr<TControlScrollBar> vert_;
  bool auto_scroll_ = true;
  bool updating_ = false;
  bool scrolling_ = false;
};

class TScrollBox : public TScrollingWinControl {
  VELMORA_CLASS(TScrollBox, TScrollingWinControl)
 public:
  explicit TScrollBox(TComponent* AOwner = nullptr);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  TRect GetClientRect() const override;

 protected:
  void PaintHandler(TNativePainter& painter, const TRect& update) override;
  Integer EdgeWidth() const override { return border_style_ == bsSingle ? 2 : 0; }
  void CreateHandle() override;
  void InsertControl(TControl* c) override;
  void UpdateWidgetBounds() override;

 private:
  // The frame is drawn again above the child windows, which would cover it.
  void SyncEdge();
  TBorderStyle border_style_ = bsSingle;
};

// --- Progress bar --------------------------------------------------------------------------------

class TProgressBar : public TCustomControl {
  VELMORA_CLASS(TProgressBar, TCustomControl)
 public:
  explicit TProgressBar(TComponent* AOwner = nullptr);
  Integer Min() const { return min_; }
  void SetMin(Integer v);
  Integer Max() const { return max_; }
  void SetMax(Integer v);
  // Kept within Min..Max.
  Integer Position() const { return position_; }
  void SetPosition(Integer v);
  Integer Step() const { return step_; }
  void SetStep(Integer v) { step_ = v; }
  void StepIt();
  void StepBy(Integer delta);

 protected:
  void Paint() override;

 private:
  Integer min_ = 0;
  Integer max_ = 100;
  Integer position_ = 0;
  Integer step_ = 10;
};

// --- Status bar ----------------------------------------------------------------------------------

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusBar;

class TStatusPanel : public TObject {
  VELMORA_CLASS(TStatusPanel, TObject)
 public:
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}
  const std::string& Text() const { return text_; }
  void SetText(const std::string& t);
  Integer Width() const { return width_; }
  void SetWidth(Integer w);
  TStatusPanelBevel Bevel() const { return bevel_; }
  void SetBevel(TStatusPanelBevel b);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

 private:
  TStatusBar* bar_;
  std::string text_;
  Integer width_ = 50;
  TStatusPanelBevel bevel_ = pbLowered;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusPanels : public TObject {
  VELMORA_CLASS(TStatusPanels, TObject)
 public:
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
  ~TStatusPanels() override;
  int Count() const { return static_cast<int>(items_.size()); }
  TStatusPanel* Items(int index) const;
  TStatusPanel* operator[](int index) const { return Items(index); }
  TStatusPanel* Add();
  void Delete(int index);
  void Clear();

 private:
  TStatusBar* bar_;
  std::vector<std::unique_ptr<TStatusPanel>> items_;
};

// Panels along the bottom of a form; the last one takes what is left.
class TStatusBar : public TCustomControl {
  VELMORA_CLASS(TStatusBar, TCustomControl)
 public:
  explicit TStatusBar(TComponent* AOwner = nullptr);
  ~TStatusBar() override;
  TStatusPanels* Panels() { return panels_.get(); }
  // One panel showing SimpleText instead of the panels.
  bool SimplePanel() const { return simple_panel_; }
  void SetSimplePanel(bool v);
  const std::string& SimpleText() const { return simple_text_; }
  void SetSimpleText(const std::string& t);
  bool SizeGrip() const { return size_grip_; }
  void SetSizeGrip(bool v);
  // The rectangle of a panel in client coordinates.
  TRect PanelRect(int index) const;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TStatusPanels> panels_;
  bool simple_panel_ = false;
  std::string simple_text_;
  bool size_grip_ = true;
};

// --- Header --------------------------------------------------------------------------------------

// A row of captioned sections, each of its own width.
class THeader : public TCustomControl {
  VELMORA_CLASS(THeader, TCustomControl)
 public:
  explicit THeader(TComponent* AOwner = nullptr);
  ~THeader() override;
  TStrings* Sections() { return sections_.get(); }
  Integer SectionWidth(int index) const;
  void SetSectionWidth(int index, Integer width);

 protected:
  void Paint() override;

 private:
  void SectionsChanged();
  std::unique_ptr<TControlItems> sections_;
  std::vector<Integer> widths_;
};

// ---- Notebook and tab set -----------------------------------------------------------------------

// One page of a notebook; the controls shown on it are its children.
class TPage : public TCustomControl {
  VELMORA_CLASS(TPage, TCustomControl)
 public:
  explicit TPage(TComponent* AOwner = nullptr);
};

// A stack of pages filling the notebook, of which the one at PageIndex shows.
class TNotebook : public TCustomControl {
  VELMORA_CLASS(TNotebook, TCustomControl)
 public:
  explicit TNotebook(TComponent* AOwner = nullptr);

  // A new page at the end, named `Name`; the first page shows at once.
  TPage* AddPage(const std::string& Name);
  Integer PageCount() const { return static_cast<Integer>(pages_.size()); }
  TPage* Pages(Integer Index) const;
  // -1 only while there are no pages; an index out of range is ignored.
  Integer PageIndex() const { return page_index_; }
  void SetPageIndex(Integer Value);
  // The name of the page shown; setting it shows the page of that name
  // (found without regard to case; an unknown name is ignored).
  std::string ActivePage() const;
  void SetActivePage(const std::string& Name);

  TNotifyEvent OnPageChanged;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Resize() override;

 private:
  void ShowPages();
  std::vector<TPage*> pages_;
  Integer page_index_ = -1;
};

using TTabChangeEvent = TEvent<void(TObject* Sender, Integer NewTab, bool& AllowChange)>;

// A strip of tabs hanging from its top edge, meant to sit below the area it
// switches (a notebook, say). Choosing a tab, whether by a click, its
// accelerator or from code (TabIndex), first asks OnChange with the new
// index, then OnClick reports it. The selected tab is drawn in
// SelectedColor joined to the area above; the others in UnselectedColor.
class TTabSet : public TCustomControl {
  VELMORA_CLASS(TTabSet, TCustomControl)
 public:
  explicit TTabSet(TComponent* AOwner = nullptr);
  ~TTabSet() override;

  TStrings* Tabs() { return tabs_.get(); }
  // -1 when no tab is selected; an index out of range is ignored.
  Integer TabIndex() const { return tab_index_; }
  void SetTabIndex(Integer Value);
  Integer StartMargin() const { return start_margin_; }
  void SetStartMargin(Integer v);
  Integer TabHeight() const { return tab_height_; }
  void SetTabHeight(Integer v);
  TColor SelectedColor() const { return selected_color_; }
  void SetSelectedColor(TColor c);
  TColor UnselectedColor() const { return unselected_color_; }
  void SetUnselectedColor(TColor c);

  // The rectangle of a tab in client coordinates (empty when none or beyond the strip).
  TRect ItemRect(Integer Index) const;
  // The tab under a client point, -1 when none.
  Integer ItemAtPos(const TPoint& Pos) const;

  TTabChangeEvent OnChange;

  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 protected:
  void Paint() override;
  void CMDialogChar(TMessage& Message) override;

 private:
  std::unique_ptr<TStringList> tabs_;
  Integer tab_index_ = -1;
  Integer start_margin_ = 5;
  Integer tab_height_ = 20;
  TColor selected_color_ = clBtnFace;
  TColor unselected_color_ = clWindow;
};
