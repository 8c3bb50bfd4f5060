// The ruler over a rich edit: markers placed from the paragraph's indents,
// and dragged with the mouse (the moves and the release queued before the
// press, as the drag's own message loop takes them) to set the indents.
#include "controls/richedit/vcruler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <memory>

#include "tests/gui/gui_support.h"

namespace {

class Ruler : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(10, 10, 560, 240);
    ruler = new TvcRulerPanel(form.get());
    ruler->SetParent(form.get());
    ruler->SetBounds(0, 0, 540, 25);
    edit = new TvcCustomRichEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(0, 30, 540, 180);
    edit->SetText("First paragraph\r\nSecond");
    edit->SetSel(0, 0);
    ruler->SetRichEdit(edit);
    form->Show();
    guitest::Flush();
  }
  // Presses a marker at its point, moves by dx in steps, releases.
  void Drag(TvcTrackIcon* m, std::vector<Integer> moves) {
    QWidget* w = ruler->Widget();
    QPoint p(m->Left() + m->Half(), m->Top() + m->Height() / 2);
    for (Integer x : moves)
      QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseMove, QPointF(p.x() + x, p.y()),
                                                     w->mapToGlobal(QPointF(p.x() + x, p.y())), Qt::NoButton,
                                                     Qt::LeftButton, Qt::NoModifier));
    Integer last = moves.empty() ? 0 : moves.back();
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(p.x() + last, p.y()),
                                                   w->mapToGlobal(QPointF(p.x() + last, p.y())), Qt::LeftButton,
                                                   Qt::NoButton, Qt::NoModifier));
    guitest::Mouse(w, QEvent::MouseButtonPress, p);
    guitest::Flush();
  }
  Integer Point(TvcTrackIcon* m) { return m->Left() + m->Half(); }
  std::unique_ptr<TForm> form;
  TvcRulerPanel* ruler = nullptr;
  TvcCustomRichEdit* edit = nullptr;
};

TEST_F(Ruler, MarkersFollowTheParagraph) {
  const TRect r = ruler->DrawRect();
  EXPECT_EQ(Point(ruler->FirstMarker()), r.Left);
  EXPECT_EQ(Point(ruler->LeftMarker()), r.Left);
  EXPECT_EQ(Point(ruler->RightMarker()), r.Right);
  edit->SetSel(17, 17);
  edit->SetParaFormat({rpoLeftIndent, rpoFirstLineIndent, rpoRightIndent}, "", false, -720, 1440, 1440, 0, nullptr,
                      0, 0, 0, 0);
  ruler->UpdateDragIcons();
  EXPECT_EQ(Point(ruler->FirstMarker()), r.Left + 96);      // 1 inch at 96 pixels an inch
  EXPECT_EQ(Point(ruler->LeftMarker()), r.Left + 48);       // hanging half an inch
  EXPECT_EQ(Point(ruler->RightMarker()), r.Right - 96);
  edit->SetSel(0, 0);
  ruler->UpdateDragIcons();
  EXPECT_EQ(Point(ruler->LeftMarker()), r.Left);

  // Ticks: 8 a unit in inches, 4 in centimetres.
  EXPECT_EQ(ruler->Subdivisions(), 8);
  EXPECT_NEAR(ruler->LengthInUnits(), (540 - 12) / 96.0, 1e-9);
  edit->SetMeasurementUnits(muCentimeters);
  EXPECT_EQ(ruler->Subdivisions(), 4);
}

TEST_F(Ruler, DraggedMarkersSetTheIndents) {
  const TRect r = ruler->DrawRect();
  // The left marker one inch right (snapped from 97 pixels): the other lines
  // start there, the first line stays.
  Drag(ruler->LeftMarker(), {5, 40, 97});
  TParaFormat p = edit->GetParaFormat();
  EXPECT_EQ(p.start_indent, 0);
  EXPECT_EQ(p.offset, 1440);
  EXPECT_EQ(Point(ruler->LeftMarker()), r.Left + 96);

  // The first-line marker half an inch: the left marker keeps its place.
  Drag(ruler->FirstMarker(), {48});
  p = edit->GetParaFormat();
  EXPECT_EQ(p.start_indent, 720);
  EXPECT_EQ(p.offset, 720);

  // The right marker an inch in.
  Drag(ruler->RightMarker(), {-96});
  EXPECT_EQ(edit->GetParaFormat().right_indent, 1440);

  // A press without a move changes nothing; a drag stops at the limits.
  Drag(ruler->LeftMarker(), {0});
  EXPECT_EQ(edit->GetParaFormat().offset, 720);
  Drag(ruler->FirstMarker(), {-500});
  EXPECT_EQ(Point(ruler->FirstMarker()), r.Left);
  EXPECT_EQ(edit->GetParaFormat().start_indent, 0);
  // Other paragraphs keep theirs.
  edit->SetSel(17, 17);
  EXPECT_EQ(edit->GetParaFormat().offset, 0);
}

}  // namespace
