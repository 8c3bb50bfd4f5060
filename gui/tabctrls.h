// The tab controls: TTabControl, and TPageControl with its TTabSheet pages.
//
// They paint themselves through their canvas, so that descendants can take
// over the drawing of single tabs (owner-drawn tabs) and the geometry the
// platform reports (tab rectangles, hit tests) is the geometry painted.
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/images.h"
#include "gui/wincontrol.h"
#include "platform/rtl/stringlist.h"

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
