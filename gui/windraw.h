// The drawing calls of the window system that the controls and the planner
// use directly on a device context (a canvas): formatted text, 3-D edges,
// frame controls (buttons, check boxes, scroll arrows), pattern and bitmap
// transfers with raster operations, and the device-context state.
#pragma once

#include <string>

#include "gui/canvas.h"

// DrawText formats.
enum : Cardinal {
  DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_TABSTOP = 0x80, DT_NOCLIP = 0x100,
  DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000,
  DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
  DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000
};
// Draws (or with DT_CALCRECT measures, widening or narrowing `rect` to the
// text and extending its bottom) text in a rectangle. Returns the height of
// the text. "&x" underlines nothing but drops the "&" unless DT_NOPREFIX.
Integer DrawText(HDC dc, const std::string& text, TRect& rect, Cardinal format);

// DrawEdge edges and flags.
enum : Cardinal {
  BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
  BDR_OUTER = 0x3, BDR_INNER = 0xC, EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6, EDGE_BUMP = 0x9,
  BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_TOPLEFT = 0x3, BF_BOTTOMRIGHT = 0xC,
  BF_RECT = 0xF, BF_DIAGONAL = 0x10, BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000,
  BF_FLAT = 0x4000, BF_MONO = 0x8000
};
bool DrawEdge(HDC dc, TRect& rect, Cardinal edge, Cardinal flags);

// DrawFrameControl kinds and states.
enum : Cardinal { DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4 };
enum : Cardinal {
  DFCS_BUTTONCHECK = 0x0, DFCS_BUTTONRADIOIMAGE = 0x1, DFCS_BUTTONRADIOMASK = 0x2, DFCS_BUTTONRADIO = 0x4,
  DFCS_BUTTON3STATE = 0x8, DFCS_BUTTONPUSH = 0x10, DFCS_SCROLLUP = 0x0, DFCS_SCROLLDOWN = 0x1,
  DFCS_SCROLLLEFT = 0x2, DFCS_SCROLLRIGHT = 0x3, DFCS_SCROLLCOMBOBOX = 0x5, DFCS_SCROLLSIZEGRIP = 0x8,
  DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_CHECKED = 0x400, DFCS_TRANSPARENT = 0x800, DFCS_HOT = 0x1000,
  DFCS_ADJUSTRECT = 0x2000, DFCS_FLAT = 0x4000, DFCS_MONO = 0x8000
};
bool DrawFrameControl(HDC dc, TRect& rect, Cardinal kind, Cardinal state);
bool DrawFocusRect(HDC dc, const TRect& rect);

bool PatBlt(HDC dc, Integer x, Integer y, Integer width, Integer height, Cardinal rop);
bool BitBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC source, Integer sx, Integer sy,
            Cardinal rop);
bool StretchBlt(HDC dest, Integer x, Integer y, Integer width, Integer height, HDC source, Integer sx, Integer sy,
                Integer swidth, Integer sheight, Cardinal rop);

// Device-context state; each returns the previous value.
int SetBkMode(HDC dc, int mode);
TColor SetBkColor(HDC dc, TColor color);
TColor SetTextColor(HDC dc, TColor color);
Cardinal SetTextAlign(HDC dc, Cardinal align);

// A font described as the window system does (sizes in device pixels,
// escapement in tenths of a degree).
struct LOGFONT {
  Integer lfHeight = 0;
  Integer lfWidth = 0;
  Integer lfEscapement = 0;
  Integer lfOrientation = 0;
  Integer lfWeight = 400;
  Byte lfItalic = 0;
  Byte lfUnderline = 0;
  Byte lfStrikeOut = 0;
  Byte lfCharSet = 1;
  Byte lfPitchAndFamily = 0;
  std::string lfFaceName;
};
enum : Integer { FW_NORMAL = 400, FW_BOLD = 700 };
LOGFONT GetLogFont(const TFont& font);

// The fonts of window captions, menus, status lines and message boxes
// (SPI_GETNONCLIENTMETRICS): the classic 8-point sans serif, caption bold.
enum : Cardinal { SPI_GETNONCLIENTMETRICS = 0x0029 };
struct NONCLIENTMETRICS {
  Integer iBorderWidth = 1;
  Integer iScrollWidth = 16;
  Integer iScrollHeight = 16;
  Integer iCaptionWidth = 18;
  Integer iCaptionHeight = 18;
  LOGFONT lfCaptionFont;
  Integer iMenuWidth = 18;
  Integer iMenuHeight = 18;
  LOGFONT lfMenuFont;
  LOGFONT lfStatusFont;
  LOGFONT lfMessageFont;
};
bool SystemParametersInfo(Cardinal action, NONCLIENTMETRICS* metrics);
// Gives `font` the description (the rotated fonts of printed labels).
void CreateFontIndirect(TFont& font, const LOGFONT& lf);

// The measures and the edge the self-drawn controls (the tree view, the tab
// controls) are laid out and framed with: the height of "Wg" in a font (a
// line with its ascent and descent), the width of a text in a font, and a
// sunken or raised 2-pixel edge inside r.
Integer MeasureHeight(const TFont& font);
Integer MeasureWidth(const TFont& font, const std::string& s);
void DrawEdge3D(TCanvas& c, const TRect& r, bool raised);
