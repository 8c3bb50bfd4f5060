// The data-aware grid: painting of titles, indicator and cells.
#include "controls/grid/vcdbigrd.h"

#include <algorithm>
#include <cmath>

#include "controls/base/vccommon.h"
#include "controls/base/vcintl.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcpict.h"
#include "controls/grid/vcdbigrdint.h"
#include "controls/grid/vcinplaceedit.h"
#include "controls/base/vcstr.h"
#include "controls/base/vcsystem.h"
#include "controls/base/vctextlines.h"
#include "platform/classes/typinfo.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/liveness.h"
#include "gui/windraw.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

using namespace vcgrid;

// ---- Painting -----------------------------------------------------------------------------------

TColor TvcCustomDBGrid::CellColor(int, int) { return Color(); }

// Being selected is not enough to be highlighted. With dgMultiSelect the row must be among the
// selected rows; otherwise the grid must have the focus or dgAlwaysShowSelection.
// PaintDataBackground and Draw3DLines both ask here, so a cell's colours and its lines follow the
// same answer.
bool TvcCustomDBGrid::HighlightCell(int, int DataRow, const std::string&, TGridDrawState State) {
  if (!State.Contains(gdSelected)) return false;
  if (options_.Contains(dgMultiSelect)) return IsSelectedRow(DataRow);
  return options_.Contains(dgAlwaysShowSelection) || Focused();
}

void TvcCustomDBGrid::DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                                       TBrush* ABrush) {
  if (OnCalcCellColors) OnCalcCellColors(this, Field, State, Highlight, AFont, ABrush);
  // Taken after the handler has run, so a brush colour it set counts. Draw3DLines reads the flag
  // to leave a white cell of a white grid without lines.
  cell_is_white_ = ColorToRGB(ABrush->Color()) == 0xFFFFFF;
}

void TvcCustomDBGrid::DoCalcTitleAttributes(const std::string& AFieldName, TFont* AFont, TBrush* ABrush,
                                            TAlignment& ATitleAlignment) {
  // The handler works on the canvas's own font and brush. DrawTitleCell fills the cell after this
  // call, which is how a brush colour set here reaches the background.
  if (OnCalcTitleAttributes) OnCalcTitleAttributes(this, AFieldName, AFont, ABrush, ATitleAlignment);
}

void TvcCustomDBGrid::DoDrawTitleCell(TCanvas* Canvas, TField* Field, const TRect& Rect, bool& Default) {
  if (OnDrawTitleCell) OnDrawTitleCell(this, Canvas, Field, Rect, Default);
}

// Chooses offsets and options for one of three cases (title, single-line cell, wrapped cell) and
// writes the text with the font and brush already on the canvas, so callers must set those first.
void TvcCustomDBGrid::WriteCellText(const TRect& Rect, const std::string& Text, TAlignment Alignment, bool Title,
                                    bool Pressed) {
  TCanvas* canvas = GetCanvas();
  TvcWriteTextOptions options = 0;
  Integer dx = 3, dy = 1;
  std::string text = Text;
  if (Title) {
    // With one title line a "~" is a blank; with more it breaks the line.
    const Integer lines = title_lines_ == 1 ? 1 : strCount(Text, '~') + 1;
    text = strReplaceChar(Text, '~', title_lines_ == 1 ? ' ' : '\r');
    // Centres the title's lines in row 0. With a row height of 34, a text height of 13 and
    // "Unit~Price" broken into two lines, the text starts 17 - 13 = 4 pixels down. A fraction is
    // cut off towards zero.
    dy = static_cast<Integer>(std::trunc(RowHeights(0) / 2.0 - canvas->TextHeight(text) * lines * 0.5));
    // A pressed title moves one pixel down and right, the same shift DrawTitleCell gives its
    // image.
    if (Pressed) ++dy, ++dx;
    options = vcWto(wtoEllipsis);
    if (OnDrawTitleCell) options |= vcWto(wtoMergeCanvas);
    if (!use_tfields_) options |= vcWto(wtoAmpersandToUnderline);
  } else if (!options_.Contains(dgWordWrap)) {
    if (options_.Contains(dgTrailingEllipsis)) options = vcWto(wtoEllipsis);
    // Row lines take a pixel at the cell's edges, so the text starts one pixel further in.
    if (options_.Contains(dgRowLines)) dx = 4, dy = 2;
  } else {
    options = vcWto(wtoWordWrap);
    // Wrapped text gets an ellipsis only when vcIsSingleLineEdit holds for the cell; a cell with
    // room for more lines just wraps.
    if (options_.Contains(dgTrailingEllipsis) && vcIsSingleLineEdit(canvas, Rect, DT_WORDBREAK))
      options |= vcWto(wtoEllipsis);
    dy = options_.Contains(dgRowLines) ? 2 : 1;
  }
  // Merging keeps what OnDrawTitleCell drew: the text goes over the cell as
  // it stands instead of over a fresh background.
  const TBrushStyle style = canvas->Brush()->Style();
  if (options & vcWto(wtoMergeCanvas)) canvas->Brush()->SetStyle(bsClear);
  vcWriteTextLines(canvas, Rect, dx, dy, text, Alignment, options);
  // The style is put back because DrawTitleCell goes on to use the same canvas.
  canvas->Brush()->SetStyle(style);
}

void TvcCustomDBGrid::DefaultDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState) {
  // A column without a field draws nothing, not even a background.
  if (Field == nullptr) return;
  vcWriteTextLines(GetCanvas(), Rect, 2, 2, Field->DisplayText(), Field->Alignment(), 0);
}

// The order of the steps matters: colours first, then the fill that uses them, the image, the
// handler's own drawing, the text, and last the button edges, which must lie over everything else.
void TvcCustomDBGrid::DrawTitleCell(int ACol, int DataCol, const TRect& Rect, TGridDrawState State) {
  TCanvas* canvas = GetCanvas();
  TField* field = GetColField(DataCol);
  // pressed_title_col_ is compared with the grid column, which counts the indicator, and not with
  // the data column.
  const bool pressed = title_buttons_ && pressed_title_col_ == ACol;
  std::string text = TitleText(field);
  TAlignment alignment = title_alignment_;
  // A column without a field still reaches the handler, with an empty field name.
  DoCalcTitleAttributes(field ? field->FieldName() : std::string(), canvas->Font(), canvas->Brush(), alignment);
  canvas->FillRect(Rect);
  TRect text_rect = Rect;
  bool centred_image = false;
  if (field) {
    TvcTitleImageAttributes image;
    if (OnCalcTitleImage) OnCalcTitleImage(this, field, image);
    // A negative index means no image, and then text_rect stays the whole cell.
    if (image.ImageIndex >= 0 && title_image_list_) {
      const Integer iw = title_image_list_->Width(), ih = title_image_list_->Height();
      Integer x = 0;
      Integer y = (Rect.Top + Rect.Bottom - ih) / 2;
      switch (image.Alignment) {
        case taLeftJustify:
          x = Rect.Left + image.Margin;
          // The text gives way to the image. With Left 10, a margin of 2 and an image 16 wide, the
          // image stands at 12 and the text's rectangle begins at 28.
          text_rect.Left = Rect.Left + image.Margin + iw;
          break;
        case taRightJustify:
          x = Rect.Right - iw - image.Margin;
          // The mirror case: with Right 100, the same margin and width, the image stands at 82 and
          // the text's rectangle ends there.
          text_rect.Right = x;
          break;
        case taCenter:
          x = (Rect.Left + Rect.Right - iw) / 2;
          // A centred image takes the place of the text, which is not written below.
          centred_image = true;
          break;
      }
      if (pressed) ++x, ++y;
      title_image_list_->Draw(*canvas, x, y, image.ImageIndex);
    }
  }
  bool default_drawing = true;
  // The handler runs over the filled cell and the image. Setting default_drawing to false
  // suppresses only the text; the button edges are still drawn.
  DoDrawTitleCell(canvas, field, Rect, default_drawing);
  if (default_drawing && !centred_image) WriteCellText(text_rect, text, alignment, true, pressed);
  if (title_buttons_) {
    const Integer L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
    if (!pressed) {
      // A raised button. The dark gray path runs down the left, along the bottom and up the right;
      // the highlight and shadow lines that follow cover its left and bottom parts, so dark gray
      // stays on the right edge only.
      Line(canvas, kDarkGray, L, T, L, B - 1);
      canvas->LineTo(R - 1, B - 1);
      canvas->LineTo(R - 1, T);
      Line(canvas, clBtnHighlight, L, T, L, B);
      Line(canvas, clBtnHighlight, L + 1, T, R - 1, T);
      Line(canvas, clBtnShadow, L, B - 1, R, B - 1);
    } else {
      // A pressed button: black along the left and top, with dark gray one pixel inside the left
      // edge and along the bottom.
      Line(canvas, clBlack, L, T, L, B);
      Line(canvas, clBlack, L, T, R, T);
      Line(canvas, kDarkGray, L + 1, T + 1, L + 1, B - 1);
      canvas->LineTo(R, B - 1);
    }
  }
  (void)State;
}

// Draws the mark of the active record: the arrow, unless the data set is in edit or insert state.
// The glyphs belong to Shared, which other code can use too, so they are only read here.
void TvcCustomDBGrid::DrawIndicatorCell(const TRect& Rect) {
  TCanvas* canvas = GetCanvas();
  Shared& shared = Shared::Get();
  TDataSet* ds = link_->DataSet();
  TBitmap* glyph = shared.arrow.get();
  if (ds && ds->State() == dsEdit) glyph = shared.edit.get();
  if (ds && ds->State() == dsInsert) glyph = shared.insert.get();
  if (glyph == nullptr || glyph->Empty()) return;
  const Integer gw = glyph->Width(), gh = glyph->Height();
  // Centred in the width of column 0, then moved one pixel right: a glyph 6 wide in a column of 11
  // starts at Left + 2 + 1.
  const Integer x = Rect.Left + (ColWidths(0) - gw) / 2 + 1;
  const Integer y = (Rect.Top + Rect.Bottom - gh) / 2;
  const TCopyMode old_mode = canvas->CopyMode();
  if (indicator_color_ == icYellow) {
    // The colouring is done on a private copy, so the shared glyph keeps its black and white
    // pixels for the next draw.
    TBitmap coloured(gw, gh);
    coloured.Canvas()->CopyRect(MakeRect(0, 0, gw, gh), *glyph->Canvas(), MakeRect(0, 0, gw, gh));
    const TColor back = canvas->Brush()->Color();
    for (Integer yy = 0; yy < gh; ++yy)
      for (Integer xx = 0; xx < gw; ++xx) {
        const Integer rgb = ColorToRGB(coloured.Canvas()->Pixel(xx, yy));
        // White pixels take the cell's brush colour and black ones turn yellow; other colours are
        // kept. The result is opaque, hence the plain copy afterwards.
        if (rgb == 0xFFFFFF) coloured.Canvas()->SetPixel(xx, yy, back);
        else if (rgb == 0) coloured.Canvas()->SetPixel(xx, yy, clYellow);
      }
    canvas->SetCopyMode(SRCCOPY);
    canvas->CopyRect(MakeRect(x, y, x + gw, y + gh), *coloured.Canvas(), MakeRect(0, 0, gw, gh));
  } else {
    // SRCAND lets white glyph pixels leave the cell as it is while black ones stay black, so no
    // recoloured copy is needed.
    canvas->SetCopyMode(SRCAND);
    canvas->CopyRect(MakeRect(x, y, x + gw, y + gh), *glyph->Canvas(), MakeRect(0, 0, gw, gh));
  }
  canvas->SetCopyMode(old_mode);
}

// Sets colours only: the caller still has to fill or write the cell. The handler comes last, so it
// can override the highlight colours, and the caller gets the highlight state back for its own
// decisions.
void TvcCustomDBGrid::PaintDataBackground(int DataCol, int DataRow, TField* Field, const std::string& Value,
                                          TGridDrawState State, bool& Highlight) {
  TCanvas* canvas = GetCanvas();
  Highlight = HighlightCell(DataCol, DataRow, Value, State);
  if (Highlight) {
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clHighlightText);
  }
  DoCalcCellColors(Field, State, Highlight, canvas->Font(), canvas->Brush());
}

void TvcCustomDBGrid::DrawCell(Integer ACol, Integer ARow, const TRect& ARect, TGridDrawState AState) {
  // These flags describe the one cell being drawn. Left over from the cell before, they would
  // suppress or add lines here.
  focus_rect_drawn_ = lines_3d_drawn_ = cell_is_white_ = false;
  TCanvas* canvas = GetCanvas();
  canvas->Brush()->SetStyle(bsSolid);
  if (AState.Contains(gdFixed)) {
    canvas->SetFont(title_font_);
    canvas->Brush()->SetColor(title_color_);
  } else {
    canvas->SetFont(*Font());
    canvas->Brush()->SetColor(Color());
  }
  // Data coordinates: a negative row is the title row, and a negative column is the indicator.
  const int data_row = DbRow(ARow);
  const int data_col = DbCol(ACol);

  // Cells that "ControlType" lines give a control of their own.
  if (link_->Active() && IsValidCell(ACol, ARow) && !AState.Contains(gdFixed) &&
      data_row < link_->RecordCount()) {
    TField* field = GetColField(data_col);
    std::string type, params, checked, unchecked;
    GetControlInfo(field->FieldName(), type, params);
    const bool check_box = IsCheckBox(ACol, ARow, checked, unchecked);
    if (check_box || type == "Bitmap" || type == "ImageIndex") {
      // Fields read the link's active record, so it is moved to the row being drawn. The cleanup
      // object puts it back even when a draw method throws; otherwise the grid would stay on the
      // wrong record.
      const int old = link_->ActiveRecord();
      link_->SetActiveRecord(data_row);
      TCleanup restore([&] { link_->SetActiveRecord(old); });
      if (check_box) DrawCheckBoxCell(ACol, ARow, ARect, AState, checked);
      else if (type == "Bitmap") DrawBitmapCell(ACol, ARow, ARect, AState, params);
      else DrawImageIndexCell(ACol, ARow, ARect, AState, params);
      // The record is put back before the lines are drawn, since Draw3DLines needs no field
      // values.
      restore.Close();
      Draw3DLines(ARect, ACol, ARow, AState);
      return;
    }
  }

  // Titles are handled before the test for an active link, so they are painted while the data set
  // is closed too. The corner above the indicator gets an empty title.
  if (data_row < 0) {
    if (data_col >= 0) DrawTitleCell(ACol, data_col, ARect, AState);
    else WriteCellText(ARect, "", taLeftJustify, true, false);
    return;
  }
  if (!link_->Active()) {
    canvas->FillRect(ARect);
    return;
  }
  if (data_col < 0) {
    canvas->FillRect(ARect);
    // Only the active record's row carries the mark; indicator_row_ keeps the grid row where it
    // was drawn.
    if (data_row == link_->ActiveRecord()) {
      DrawIndicatorCell(ARect);
      indicator_row_ = ARow;
    }
    return;
  }
  // Rows below the last record show the plain background.
  if (data_row >= link_->RecordCount()) {
    canvas->FillRect(ARect);
    return;
  }
  const int old = link_->ActiveRecord();
  link_->SetActiveRecord(data_row);
  TCleanup restore([&] { link_->SetActiveRecord(old); });
  TField* field = GetColField(data_col);
  const std::string value = GetFieldValue(data_col);
  bool highlight = false;
  PaintDataBackground(data_col, data_row, field, value, AState, highlight);
  if (default_drawing_)
    WriteCellText(ARect, value, field ? field->Alignment() : taLeftJustify, false, false);
  // Runs after the default text, or alone when default_drawing_ is off. The active record is still
  // the drawn row here, so the handler reads that row's values; restore.Close() must stay behind
  // it.
  if (OnDrawDataCell) OnDrawDataCell(this, ARect, field, AState);
  restore.Close();
}

// Expects the link's active record to be on the drawn row already, as DrawCell arranges, because
// GetFieldValue reads from there.
void TvcCustomDBGrid::DrawCheckBoxCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State,
                                       const std::string& Checked) {
  TCanvas* canvas = GetCanvas();
  const int data_col = DbCol(ACol), data_row = DbRow(ARow);
  TField* field = GetColField(data_col);
  std::string checked_value, unchecked_value;
  IsCheckBox(ACol, ARow, checked_value, unchecked_value);
  std::string value;
  // A calculated field named "selected" holds no value of its own here: its box shows whether the
  // row is among the selected rows.
  if (field->FieldKind() == fkCalculated && vcEqualStr(field->FieldName(), "selected"))
    value = IsSelectedRow(data_row) ? checked_value : unchecked_value;
  else
    value = GetFieldValue(data_col);
  bool highlight = false;
  PaintDataBackground(data_col, data_row, field, value, State, highlight);
  canvas->FillRect(Rect);
  TCustomForm* form = GetParentForm();
  // The focus rectangle marks a single cell, so it is left out when dgRowSelect selects whole
  // rows.
  if (highlight && form && form->ActiveControl() == this && !options_.Contains(dgRowSelect)) {
    canvas->DrawFocusRect(Rect);
    focus_rect_drawn_ = true;
  }
  // A box 10 pixels square in the middle of the cell: between 20 and 60 it runs from 35 to 45.
  const Integer left = (Rect.Left + Rect.Right - 10) / 2;
  const Integer top = (Rect.Top + Rect.Bottom - 10) / 2;
  // Only a value equal to Checked gets the mark; anything else is drawn as an empty box.
  DrawCheckBox(MakeRect(left, top, left + 10, top + 10), ACol, ARow, vcEqualStr(value, Checked));
}

// The outer edge lies one pixel outside Rect on each side, so the caller has to leave that room.
void TvcCustomDBGrid::DrawCheckBox(const TRect& Rect, int ACol, int, bool Checked) {
  TCanvas* canvas = GetCanvas();
  const Integer L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  const bool read_only = ColumnReadOnlyFlag(GetColField(DbCol(ACol)));
  const TColor old_pen = canvas->Pen()->Color();
  const TColor old_brush = canvas->Brush()->Color();
  const bool check_mark = vcIntl()->CheckBoxInGridStyle() != cbStyleXmark;
  canvas->Brush()->SetColor(check_mark && read_only ? clInactiveBorder : clWindow);
  canvas->FillRect(Rect);
  // Inside: dark along the top and left, light along the bottom and right;
  // outside: the reverse, so the box looks sunk into the cell.
  Line(canvas, clBlack, L, B - 1, L, T);
  canvas->LineTo(R, T);
  Line(canvas, check_mark ? cl3DLight : clGrayText, R - 1, T + 1, R - 1, B - 1);
  canvas->LineTo(L, B - 1);
  Line(canvas, clWhite, R, T - 1, R, B);
  canvas->LineTo(L - 1, B);
  Line(canvas, kDarkGray, L - 1, B, L - 1, T - 1);
  canvas->LineTo(R + 1, T - 1);
  if (Checked) {
    if (check_mark) {
      // The tick is seven upright strokes side by side. Each pair of entries adds up to 7, so in a
      // box of 10 each stroke is 3 pixels long; the tops go down for three columns (4, 5, 6) and
      // then up to 2.
      static const Integer kTop[7] = {4, 5, 6, 5, 4, 3, 2};
      static const Integer kBottom[7] = {3, 2, 1, 2, 3, 4, 5};
      const TColor mark = read_only ? clInactiveCaption : clBlack;
      for (int i = 0; i < 7; ++i) Line(canvas, mark, L + 2 + i, T + kTop[i], L + 2 + i, B - kBottom[i]);
    } else {
      // Two passes one pixel apart make each diagonal of the cross thicker.
      for (int d = 0; d < 2; ++d) {
        Line(canvas, clBlack, R - 3 - d, T + 2, L + 1 - d, B - 2);
        Line(canvas, clBlack, L + 2 + d, T + 2, R - 2 + d, B - 2);
      }
    }
  }
  canvas->Pen()->SetColor(old_pen);
  canvas->Brush()->SetColor(old_brush);
}

void TvcCustomDBGrid::DrawBitmapCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State,
                                     const std::string& Params) {
  TCanvas* canvas = GetCanvas();
  const int data_col = DbCol(ACol), data_row = DbRow(ARow);
  TField* field = GetColField(data_col);
  std::vector<std::string> params = vcSplitLine(Params, ';');
  // Params reads "fit;copy mode". Padding to two entries keeps params[0] and params[1] valid when
  // one or both are left out.
  params.resize(std::max<size_t>(params.size(), 2));
  TBitmap picture;
  TDataSet* ds = link_->DataSet();
  const bool inserting_here = ds->State() == dsInsert && data_row == link_->ActiveRecord();
  if (field->FieldKind() == fkData && !inserting_here && !field->IsNull()) {
    try {
      picture.LoadFromBytes(field->AsString());
    } catch (const Exception&) {
      // Not a picture: the cell stays empty.
    }
  }
  bool highlight = false;
  // The background is painted before the test for an empty picture, so a cell without a picture
  // still shows its colours and highlight.
  PaintDataBackground(data_col, data_row, field, std::string(), State, highlight);
  canvas->FillRect(Rect);
  if (picture.Empty()) return;
  static const std::pair<const char*, TCopyMode> kModes[] = {
      {"Source Copy", SRCCOPY},         {"Source Paint", SRCPAINT},      {"Source And", SRCAND},
      {"Source Invert", SRCINVERT},     {"Source Erase", SRCERASE},      {"Not Source Copy", NOTSRCCOPY},
      {"Not Source Erase", NOTSRCERASE}, {"Merge Paint", MERGEPAINT}};
  // A missing or unknown mode name leaves the plain copy.
  TCopyMode mode = SRCCOPY;
  for (const auto& [name, rop] : kModes)
    if (params[1] == name) mode = rop;
  const TCopyMode old_mode = canvas->CopyMode();
  canvas->SetCopyMode(mode);
  const Integer cw = Rect.Width(), ch = Rect.Height();
  const Integer pw = picture.Width(), ph = picture.Height();
  TCanvas& source = *picture.Canvas();
  const std::string& fit = params[0];
  if (fit == "Original Size") {
    // No scaling: the picture's top left part is shown, one pixel in from the cell's edge. A 40 by
    // 40 picture in a 31 by 21 cell shows its first 30 by 20 pixels.
    const Integer w = std::min(pw, cw - 1), h = std::min(ph, ch - 1);
    canvas->CopyRect(MakeRect(Rect.Left + 1, Rect.Top + 1, Rect.Left + 1 + w, Rect.Top + 1 + h), source,
                     MakeRect(0, 0, w, h));
  } else if (fit == "Stretch To Fit") {
    canvas->CopyRect(Rect, source, MakeRect(0, 0, pw, ph));
  } else if (fit == "Fit Height" && cw >= 3 && ch >= 3) {
    // The width follows the height. A 200 by 100 picture in a cell 20 high becomes 40 wide; if the
    // cell is only 30 wide, 200 * 30 / 40 = 150 source columns are shown, so the proportions hold
    // and the right part is cut.
    Integer w = pw * ch / std::max<Integer>(1, ph);
    Integer src_w = pw;
    if (w > cw) {
      src_w = pw * cw / std::max<Integer>(1, w);
      w = cw;
    }
    canvas->CopyRect(MakeRect(Rect.Left + 1, Rect.Top, Rect.Left + 1 + w, Rect.Top + ch), source,
                     MakeRect(0, 0, src_w, ph));
  } else if (fit == "Fit Width" && cw >= 3 && ch >= 3) {
    // The same with the sides swapped: 100 by 200 in a cell 50 wide gives a height of 100, and a
    // cell 60 high then shows 200 * 60 / 100 = 120 source rows.
    Integer h = ph * cw / std::max<Integer>(1, pw);
    Integer src_h = ph;
    if (h > ch) {
      src_h = ph * ch / std::max<Integer>(1, h);
      h = ch;
    }
    canvas->CopyRect(MakeRect(Rect.Left, Rect.Top + 1, Rect.Left + cw, Rect.Top + 1 + h), source,
                     MakeRect(0, 0, pw, src_h));
  }
  // The picture hides the highlighted background, so the selection is shown as a frame. Setting
  // lines_3d_drawn_ keeps Draw3DLines from drawing over that frame.
  if (highlight) {
    const TColor old = canvas->Brush()->Color();
    canvas->Brush()->SetColor(clHighlight);
    canvas->FrameRect(Rect);
    canvas->Brush()->SetColor(old);
    lines_3d_drawn_ = true;
  }
  canvas->SetCopyMode(old_mode);
}

void TvcCustomDBGrid::DrawImageIndexCell(int ACol, int ARow, const TRect& Rect, TGridDrawState State,
                                         const std::string& Params) {
  TCanvas* canvas = GetCanvas();
  const int data_col = DbCol(ACol), data_row = DbRow(ARow);
  TField* field = GetColField(data_col);
  bool highlight = false;
  PaintDataBackground(data_col, data_row, field, std::string(), State, highlight);
  canvas->FillRect(Rect);
  const TFieldType type = field->DataType();
  const bool numeric = type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
                       type == ftFloat || type == ftCurrency || type == ftBCD;
  // A field that is not numeric, a null or a missing image list leaves just the background; so
  // does a negative number.
  if (!numeric || image_list_ == nullptr || field->IsNull()) return;
  const double value = field->AsFloat();
  if (value < 0) return;
  // Fractions are cut off: 2.9 draws image 2.
  const Integer index = static_cast<Integer>(value);
  const Integer iw = image_list_->Width(), ih = image_list_->Height();
  // The image is drawn on a bitmap filled with the cell's brush colour, so parts the image leaves
  // open match the cell, highlight included.
  TBitmap image(iw, ih);
  image.Canvas()->Brush()->SetColor(canvas->Brush()->Color());
  image.Canvas()->FillRect(MakeRect(0, 0, iw, ih));
  image_list_->Draw(*image.Canvas(), 0, 0, index);
  // An image larger than the cell starts at the cell's edge: 16 wide between 10 and 20 would
  // centre at 7, so it starts at 10 and is 10 wide.
  const Integer x = std::max(Rect.Left, (Rect.Left + Rect.Right - iw) / 2);
  const Integer y = std::max(Rect.Top, (Rect.Top + Rect.Bottom - ih) / 2);
  const Integer w = std::min(iw, Rect.Width()), h = std::min(ih, Rect.Height());
  const TCopyMode old_mode = canvas->CopyMode();
  canvas->SetCopyMode(SRCCOPY);
  // Shrinking squeezes the whole image into the cell, width and height each by itself; otherwise
  // the part that does not fit is cut off at the right and bottom.
  const bool shrink = vcSplitLine(Params, ';')[0] == "Shrink To Fit";
  canvas->CopyRect(MakeRect(x, y, x + w, y + h), *image.Canvas(),
                   shrink ? MakeRect(0, 0, iw, ih) : MakeRect(0, 0, w, h));
  canvas->SetCopyMode(old_mode);
  if (focus_rect_drawn_) canvas->DrawFocusRect(Rect);
}

void TvcCustomDBGrid::Draw3DLines(const TRect& Rect, int ACol, int ARow, TGridDrawState State) {
  // Lines are drawn once per cell; DrawBitmapCell sets the flag as well when it has framed the
  // cell.
  if (lines_3d_drawn_) return;
  lines_3d_drawn_ = true;
  TCanvas* canvas = GetCanvas();
  const bool fixed = State.Contains(gdFixed);
  const bool white_grid = ColorToRGB(Color()) == 0xFFFFFF;
  // On a white grid, white cells and highlighted cells go without lines. Fixed cells skip this
  // test and the one for Ctl3D.
  if (!fixed && white_grid && (cell_is_white_ || HighlightCell(DbCol(ACol), DbRow(ARow), "", State))) return;
  if (!fixed && !Ctl3D()) return;
  const TColor old_pen = canvas->Pen()->Color();
  canvas->Pen()->SetWidth(1);
  const Integer L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  const TColor shadow = fixed ? clBlack : clBtnShadow;
  if (options_.Contains(dgColLines)) {
    Line(canvas, clBtnHighlight, L, T, L, B);
    Line(canvas, shadow, R - 1, T, R - 1, B);
  }
  // A white grid without row lines gets one black line under the title row to set it off from the
  // data.
  if (white_grid && !options_.Contains(dgRowLines) && ARow == 0) {
    Line(canvas, clBlack, L, B - 1, R, B - 1);
  } else {
    Line(canvas, clBtnHighlight, L, T, R, T);
    if (options_.Contains(dgRowLines)) Line(canvas, shadow, L, B - 1, R, B - 1);
  }
  canvas->Pen()->SetColor(old_pen);
}

