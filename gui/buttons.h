// Buttons with pictures: the speed button (a tool-bar button without a window,
// alone or in a group of which one is down) and the bitmap button (a push
// button with a glyph, and kinds that bring their caption, glyph and modal
// result). GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "gui/images.h"
#include "gui/stdctrls.h"

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// Draws a glyph (slice `index` of `num_glyphs` equal slices; transparent
// where the bottom-left pixel's colour is) and a caption laid out in `client`
// as buttons do. Margin -1 centres the pair, Spacing -1 spreads it evenly.
// Returns the caption's rectangle.
TRect DrawButtonGlyphAndText(TCanvas& canvas, const TRect& client, const TBitmap* glyph, int num_glyphs,
                             TButtonState state, const std::string& caption, TButtonLayout layout,
                             Integer margin, Integer spacing);

class TSpeedButton : public TGraphicControl {
  VELMORA_CLASS(TSpeedButton, TGraphicControl)
 public:
  explicit TSpeedButton(TComponent* AOwner = nullptr);
  ~TSpeedButton() override;

  // The picture; a copy of what is assigned. Its slices (NumGlyphs, 1 to 4)
  // are the up, disabled, down and held-down looks.
  TBitmap* Glyph() { return glyph_.get(); }
  void SetGlyph(const TBitmap* b);
  int NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(int n);
  // Buttons of one parent with the same non-zero GroupIndex: at most one is
  // down; AllowAllUp lets the down one come up again when clicked.
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int g);
  bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool v);
  bool Down() const { return down_; }
  void SetDown(bool v);
  // No frame until the mouse is over it.
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout l);
  Integer Margin() const { return margin_; }
  void SetMargin(Integer m);
  Integer Spacing() const { return spacing_; }
  void SetSpacing(Integer s);
  // The look being shown.
  TButtonState State() const { return state_; }
  bool MouseInControl() const { return mouse_in_control_; }

  void Click() override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void SetState(TButtonState s);
  // The other buttons of the group come up.
  void UpdateExclusive();

  bool dragging_ = false;

 private:
  std::unique_ptr<TBitmap> glyph_;
  int num_glyphs_ = 1;
  int group_index_ = 0;
  bool allow_all_up_ = false;
  bool down_ = false;
  bool flat_ = false;
  TButtonLayout layout_ = blGlyphLeft;
  Integer margin_ = -1;
  Integer spacing_ = 4;
  TButtonState state_ = bsUp;
  bool mouse_in_control_ = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

class TBitBtn : public TButton {
  VELMORA_CLASS(TBitBtn, TButton)
 public:
  explicit TBitBtn(TComponent* AOwner = nullptr);
  ~TBitBtn() override;

  // A kind sets the caption, the glyph, ModalResult, and Default (OK, Yes) or
  // Cancel (Cancel, No); a Close button closes its form.
  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind k);
  // Assigning a glyph makes the button a custom one.
  TBitmap* Glyph() { return glyph_.get(); }
  void SetGlyph(const TBitmap* b);
  int NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(int n);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout l);
  Integer Margin() const { return margin_; }
  void SetMargin(Integer m);
  Integer Spacing() const { return spacing_; }
  void SetSpacing(Integer s);

  void Click() override;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TBitmap> glyph_;
  TBitBtnKind kind_ = bkCustom;
  int num_glyphs_ = 1;
  TButtonLayout layout_ = blGlyphLeft;
  Integer margin_ = -1;
  Integer spacing_ = 4;
};

// The caption a kind of bitmap button brings ("OK", "Cancel", "&Help" ...).
std::string BitBtnCaption(TBitBtnKind kind);
TModalResult BitBtnModalResult(TBitBtnKind kind);
