#include "planner/core/shells.h"

#include <algorithm>

#include "gui/buttons.h"
#include "gui/canvas.h"

namespace planner {

Integer CaptionFitWidth(TControl* control) {
  // "&&" shows one ampersand, a single "&" underlines the next letter.
  std::string text;
  const std::string caption = control->Caption();
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    text += caption[i];
  }
  TCanvas canvas;
  canvas.SetFont(*control->Font());
  const Integer width = canvas.TextWidth(text);
  // The mark (13), its gap (4), and room for the focus frame.
  if (dynamic_cast<TCustomCheckBox*>(control) || dynamic_cast<TRadioButton*>(control)) return width + 13 + 4 + 3;
  // A button's frame and bevel take 3 pixels a side; past them the text
  // keeps a clear gap of 3 more.
  constexpr Integer kEdge = 3 + 3;
  if (auto* b = dynamic_cast<TBitBtn*>(control)) {
    Integer glyph = 0;
    if (b->Glyph() && !b->Glyph()->Empty())
      glyph = b->Glyph()->Width() / std::max(1, b->NumGlyphs()) + std::max<Integer>(b->Spacing(), 0);
    // A set margin places the picture that far from the frame; otherwise
    // picture and text are centred.
    const Integer left = b->Margin() >= 0 ? 3 + b->Margin() : kEdge;
    return left + glyph + width + kEdge;
  }
  if (dynamic_cast<TButton*>(control)) return width + 2 * kEdge;
  return width;
}

void SetDesignFont(TFont& font) {
  font.SetName("MS Sans Serif");
  font.SetSize(8);
}

TLabel* AddLabel(TWinControl* parent, const std::string& text, int x, int y, const std::string& name) {
  auto* l = new TLabel(parent);
  if (!name.empty()) l->SetName(name);
  l->SetParent(parent);
  l->SetCaption(text);
  l->SetLeft(x);
  l->SetTop(y);
  return l;
}

TCustomForm *EventDateForm = nullptr, *ToDoShowOnlyForm = nullptr, *AbortPrinting = nullptr, *Form3 = nullptr,
            *MapForm = nullptr, *CalligrapherForm = nullptr;

TMainWindowLink MainWindowLink;

TTabSheet* AddTabSheet(TComponent* owner, TPageControl* pages, const std::string& name, const std::string& caption) {
  auto* p = new TTabSheet(owner);
  p->SetName(name);
  p->SetCaption(caption);
  p->SetPageControl(pages);
  return p;
}

TShellForm::TShellForm(TComponent* AOwner, const std::string& name, const std::string& caption) : TForm(AOwner) {
  SetName(name);
  SetCaption(caption);
  SetDesignFont(*Font());
}

}  // namespace planner
