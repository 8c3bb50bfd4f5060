// What the File Utilities tests share: clicks on the window's controls, its
// pages entered by their tabs, and the guest file read through a handle of
// its own.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/main/mainform.h"
#include "planner/fileutils/fileutil.h"
#include "tests/gui/gui_support.h"

namespace fileutiltest {

inline void ClickControl(TControl* c) {
  guitest::Click(static_cast<TWinControl*>(c)->Widget(), QPoint(c->Width() / 2, c->Height() / 2));
}

// Enters the main window's File Utilities page, then `page` of the window
// (its import page when none).
inline planner::TFileForm* OpenFileUtilities(TTabSheet* (*page)(planner::TFileForm*) = nullptr) {
  using namespace planner;
  TRect r = Form1->PageControl1->TabRect(Form1->FileUtilities->PageIndex());
  Form1->PageControl1->HandleMouse(WM_LBUTTONDOWN, {ssLeft}, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  Form1->PageControl1->HandleMouse(WM_LBUTTONUP, {}, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  TFileForm* form = planner::FileForm;
  if (page) {
    TRect t = form->ExtPageControl6->TabRect(page(form)->TabIndex());
    guitest::Click(form->ExtPageControl6->Widget(), QPoint((t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2));
  }
  return form;
}

// Each guest of the guest file in `dir` as the values of `fields` joined by
// "|", in record order.
inline std::vector<std::string> FileGuests(const std::string& dir, const std::vector<std::string>& fields,
                                           const std::string& table = "GuestLst.dat") {
  vdb::InitDatasetLayer();
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName(table);
  t.Open();
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + t.FieldByName(fields[i])->AsString();
    out.push_back(row);
  }
  t.Close();
  return out;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace fileutiltest
