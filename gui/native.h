// Handles of the toolkit's objects under our classes: a control's window, the
// painter of a paint, a picture's pixels, a pop-up menu. Outside gui's
// backend they are opaque: held and passed on, never looked into.
//
// The backend (qtbridge.h) defines TToolkit, which names the toolkit's class
// of each handle and converts between them. The accessors templated on it
// (TWinControl::Widget(), TCanvas::Painter(), TBitmap::Image() ...) therefore
// compile only in the backend, which keeps the toolkit out of the control
// library and the planner.
#pragma once

struct TNativeWidget;
struct TNativePainter;
struct TNativeImage;
struct TNativeMenu;
struct TToolkit;
