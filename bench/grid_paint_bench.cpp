// How long the data-aware grid takes to paint one screen of rows (the
// planner's list-page size, 600 x 300 pixels, 4 columns of a guest table),
// beside the platform's string grid painting the same texts in the same
// cells. Prints milliseconds per paint for both and their ratio; the goal
// for the data-aware grid is under 5 ms.
//
//   velmora_grid_paint_bench [PAINTS]     (default 500)
//
// Runs on any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcvdbtb.h"
#include "controls/grid/vcdbgrid.h"
#include "engine/dataset/dbsessions.h"
#include "gui/forms.h"
#include "gui/graphics.h"
#include "gui/grids.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class G>
double MsPerPaint(G* grid, int paints) {
  TBitmap bmp;
  const TRect r{0, 0, grid->Width(), grid->Height()};
  grid->Canvas()->GrabInto(r, bmp.NativeImage());  // warm up
  const auto start = Clock::now();
  for (int i = 0; i < paints; ++i) grid->Canvas()->GrabInto(r, bmp.NativeImage());
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / paints;
}

}  // namespace

int main(int argc, char** argv) {
  const int paints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char tmpl[] = "/tmp/velmora_grid_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  Application()->Initialize(argc, argv);  // the toolkit before any window
  vdb::InitDatasetLayer();
  double db_ms = 0, peer_ms = 0;
  int rows = 0;
  {
    TvcVDBTable table;
    table.SetDatabaseName(dir);
    table.SetTableName("GUESTS");
    table.FieldDefs().Add("ID", ftAutoInc);
    table.FieldDefs().Add("NAME", ftString, 30);
    table.FieldDefs().Add("BY", ftString, 3);
    table.FieldDefs().Add("AGE", ftInteger);
    table.IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    table.CreateTable();
    table.Open();
    for (int i = 1; i <= 1000; ++i) {
      table.Append();
      table.FieldByName("NAME")->SetAsString("Guest number " + std::to_string(i));
      table.FieldByName("BY")->SetAsString(i % 2 ? "Yes" : "No");
      table.FieldByName("AGE")->SetAsInteger(20 + i % 50);
      table.Post();
    }
    table.First();

    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 1300, 340);
    auto* source = new TvcDataSource(form.get());
    source->SetDataSet(&table);
    auto* grid = new TvcDBGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 600, 300);
    grid->SetDataSource(source);
    auto* peer = new TStringGrid(form.get());
    peer->SetParent(form.get());
    peer->SetBounds(650, 0, 600, 300);
    form->Show();
    for (int i = 0; i < 5; ++i) Application()->ProcessMessages();

    // The peer shows the same texts in the same cells.
    peer->SetColCount(grid->ColCount());
    peer->SetRowCount(grid->RowCount());
    for (int c = 0; c < grid->ColCount(); ++c) peer->SetColWidths(c, grid->ColWidths(c));
    for (int r = 0; r < grid->RowCount(); ++r) peer->SetRowHeights(r, grid->RowHeights(r));
    for (int r = 1; r < grid->RowCount(); ++r) {
      grid->DataLink()->SetActiveRecord(r - 1);
      for (int c = 1; c < grid->ColCount(); ++c)
        if (TField* f = grid->GetColField(c - 1)) peer->SetCells(c, r, f->DisplayText());
    }
    grid->DataLink()->SetActiveRecord(0);
    rows = grid->VisibleRowCount();

    db_ms = MsPerPaint(grid, paints);
    peer_ms = MsPerPaint(peer, paints);
    form.reset();
    table.Close();
  }
  vdb::ShutdownDatasetLayer();
  std::filesystem::remove_all(dir);
  std::printf("grid paint, %d rows x 4 columns, %d paints each\n", rows, paints);
  std::printf("  data-aware grid  %8.3f ms per paint  (goal < 5 ms: %s)\n", db_ms, db_ms < 5 ? "met" : "NOT met");
  std::printf("  string grid      %8.3f ms per paint\n", peer_ms);
  std::printf("  ratio            %8.2f\n", peer_ms > 0 ? db_ms / peer_ms : 0.0);
  return 0;
}
