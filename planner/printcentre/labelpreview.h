// The label preview: up to 36 editable cells laid out like one label sheet,
// filled from the guest list or by typing, and printed by the label painter.
// The window's font is the label font.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "gui/richedit.h"
#include "planner/core/shells.h"

namespace planner {

extern const char* const kMaxLabelsMessage;
constexpr int kLabelCells = 36;

// The grid the preview lays out: columns and rows below one, or not whole
// numbers, count as one; sizes that are no decimals as 1.0 by 3.0 inches.
struct TPreviewGrid {
  Integer cols = 1, rows = 1;
  double height = 1.0, width = 3.0;
};
TPreviewGrid ReadPreviewGrid(const std::string& cols, const std::string& rows, const std::string& height,
                             const std::string& width);
inline bool operator==(const TPreviewGrid& a, const TPreviewGrid& b) {
  return a.cols == b.cols && a.rows == b.rows && a.height == b.height && a.width == b.width;
}

// A cell's size on the screen: fitted into the panel and window, or at true
// size (the screen's pixels per inch). text5 is five text heights of "Yy".
struct TCellSize {
  Integer width = 0, height = 0;
};
TCellSize PreviewCellSize(const TPreviewGrid& g, bool fit, Integer panel_width, Integer window_height,
                          Integer text5, Integer pixels_per_inch);

// A seated guest's caption is "name - menu". A caption without " -" (a plan
// built without menus) is all name, with no menu.
struct TSeatCaption {
  std::string name, menu;
};
TSeatCaption SplitSeatCaption(const std::string& caption);
// A place card's text: the name, then the menu and the table's caption on
// lines of their own when asked for.
std::string PlaceCardText(const std::string& guest_caption, const std::string& table_caption, bool show_menu,
                          bool show_table);

class TMailForm : public TShellForm {
  VELMORA_CLASS(TMailForm, TShellForm)
 public:
  explicit TMailForm(TComponent* AOwner);

  // The 36 cells, made the first time the print centre is shown.
  void CreateCells();
  bool HasCells() const { return cells_[0] != nullptr; }
  TRichEdit* Cell(int k) const { return cells_[static_cast<std::size_t>(k)]; }
  // Lays the grid out; false (after the message) when it would need more than
  // 36 cells, the old layout kept. Reset empties the cells. Cell 0 becomes
  // current, and takes the focus when `focus` is set.
  bool Layout(const TPreviewGrid& g, bool fit, bool reset, bool focus = true);
  // The grid last laid out.
  const TPreviewGrid& Grid() const { return grid_; }
  Integer CellCount() const { return count_; }
  Integer CurrentCell() const { return current_; }
  void EnterCell(int k, bool focus = true);
  void PriorLabel();
  void NextLabel();
  // The text of the current cell (nothing when no cell is current).
  void SetCurrentText(const std::string& text);
  // A place card into the current cell: the lines after the name are shown
  // in the face and size the painter prints them in.
  void SetCurrentPlaceCard(const std::string& text);
  void ClearCells();
  // The lines of each of the first `count` cells, for the painter.
  std::vector<std::vector<std::string>> CellLines() const;
  // Gives the cells the window's font (the label font).
  void ApplyLabelFont();

 private:
  std::array<TRichEdit*, kLabelCells> cells_{};
  TPreviewGrid grid_;
  Integer count_ = 0;
  Integer current_ = -1;
};

}  // namespace planner
