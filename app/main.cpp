// The Velmora program. Until the planner's windows exist it opens a window that
// says so, in the data directory it was started in.
#include <QDir>

#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/windraw.h"

namespace {

// A plain page telling what the program is and where its data lives.
class TWelcome : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(clWindow);
    c->FillRect(ClientRect());
    TRect r = ClientRect();
    InflateRect(r, -24, -24);
    TRect frame = r;
    DrawEdge(c->Handle(), frame, EDGE_ETCHED, BF_RECT);
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetName("Arial");
    c->Font()->SetSize(20);
    c->Font()->SetStyle({fsBold});
    c->Font()->SetColor(clNavy);
    TRect title = Rect(r.Left, r.Top + 40, r.Right, r.Top + 90);
    DrawText(c->Handle(), "Velmora", title, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    c->Font()->SetSize(10);
    c->Font()->SetStyle({});
    c->Font()->SetColor(clWindowText);
    TRect body = Rect(r.Left + 20, r.Top + 110, r.Right - 20, r.Bottom - 20);
    std::string text = "The planner's windows are not built yet.\r\n\r\nData directory: " + DataDir;
    DrawText(c->Handle(), text, body, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  }

 public:
  std::string DataDir;
};

class TMainWindow : public TForm {
 public:
  explicit TMainWindow(TComponent* owner) : TForm(owner) {
    SetCaption("Velmora");
    SetPosition(poScreenCenter);
    SetBounds(0, 0, 640, 480);
    auto* menu = new TMainMenu(this);
    auto* file = NewItem(this, "&File", 0, false, true, nullptr, "FileMenu");
    file->Add(NewItem(this, "E&xit", 0, false, true, [this](TObject*) { Close(); }, "ExitItem"));
    auto* help = NewItem(this, "&Help", 0, false, true, nullptr, "HelpMenu");
    help->Add(NewItem(this, "&About Velmora...", 0, false, true,
                      [](TObject*) { ShowMessage("Velmora: a planner for a wedding and its events."); },
                      "AboutItem"));
    menu->Items()->Add(file);
    menu->Items()->Add(help);
    SetMenu(menu);
    auto* page = new TWelcome(this);
    page->DataDir = QDir::currentPath().toStdString();
    page->SetParent(this);
    page->SetAlign(alClient);
    DoCreate();
  }
};

}  // namespace

int main(int argc, char** argv) {
  TApplication* app = Application();
  app->Initialize(argc, argv);
  app->SetTitle("Velmora");
  app->CreateForm<TMainWindow>();
  app->Run();
  return 0;
}
