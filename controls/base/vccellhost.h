// What a control floated over a grid's cell asks of the grid: the grid
// implements this, and the control finds it through its parent, so the
// control needs nothing of the grid's own classes.
#pragma once

class TWinControl;

class IvcCellHost {
 public:
  // The grid itself, to give the focus back and pass keys on.
  virtual TWinControl* CellHostControl() = 0;
  // The in-place editor shows at all times (the grid's dgAlwaysShowEditor).
  virtual bool CellHostAlwaysShowsEditor() const = 0;
  // Tab moves between cells (the grid's dgTabs).
  virtual bool CellHostTabs() const = 0;

 protected:
  ~IvcCellHost() = default;
};
