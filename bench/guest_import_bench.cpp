// How long the File Utilities window takes to import 2,000 guests from each
// of its formats (a comma file, a quote file, a dBase table), with five
// fields linked, from the click on "Done" to "Import Complete"; and how long
// the text splitter and the dBase reader take alone on the same files.
// Prints milliseconds and the ratio to the goal of 2 s per import.
//
//   velmora_guest_import_bench [GUESTS]
//
// Runs on any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "bench/cputime.h"
#include "bench/planner_data.h"
#include "engine/dataset/dbsessions.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/core/shells.h"
#include "planner/fileutils/dbfread.h"
#include "planner/fileutils/fileutil.h"
#include "planner/fileutils/importsplit.h"

namespace {

using benchsupport::Ms;

const char* const kLast[] = {"Abbott", "Baker", "Carter", "O'Dawson", "Ellis", "Foster", "Garc\xEDa", "Hughes"};
const char* const kFirst[] = {"Ann", "Ben", "Clara", "David", "Emma", "Fran\xE7ois", "Grace", "Henry"};

struct Row {
  std::string first, last, street, city, zip;
};

Row MakeRow(int i) {
  return {kFirst[i % 8], kLast[(i * 3) % 8] + std::to_string(i), std::to_string(i) + " Elm St, Apt " + std::to_string(i % 9),
          "Springfield", std::to_string(10000 + i)};
}

void WriteText(const std::string& path, int count, bool quoted_only) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < count; ++i) {
    Row r = MakeRow(i);
    if (quoted_only)
      out << '"' << r.first << "\",\"" << r.last << "\",\"" << r.street << "\",\"" << r.city << "\",\"" << r.zip << "\"\r\n";
    else
      out << r.first << ',' << r.last << ",\"" << r.street << "\"," << r.city << ',' << r.zip << "\r\n";
  }
}

void WriteDbf(const std::string& path, int count) {
  const int lengths[] = {12, 20, 30, 20, 10};
  const char* const names[] = {"FIRST", "LAST", "STREET", "CITY", "ZIP"};
  const int header = 32 + 32 * 5 + 1, record = 1 + 12 + 20 + 30 + 20 + 10;
  std::string s(header, '\0');
  s[0] = 0x03;
  auto put = [&s](std::size_t at, unsigned v, int n) {
    for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(4, static_cast<unsigned>(count), 4);
  put(8, header, 2);
  put(10, record, 2);
  for (int f = 0; f < 5; ++f) {
    s.replace(32 + 32 * f, std::string(names[f]).size(), names[f]);
    s[32 + 32 * f + 11] = 'C';
    s[32 + 32 * f + 16] = static_cast<char>(lengths[f]);
  }
  s[header - 1] = 0x0D;
  for (int i = 0; i < count; ++i) {
    Row r = MakeRow(i);
    s += ' ';
    const std::string values[] = {r.first, r.last, r.street, r.city, r.zip};
    for (int f = 0; f < 5; ++f) {
      std::string v = values[f];
      v.resize(static_cast<std::size_t>(lengths[f]), ' ');
      s += v;
    }
  }
  s += '\x1A';
  std::ofstream(path, std::ios::binary) << s;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char tmpl[] = "/tmp/velmora_import_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  Application()->Initialize(argc, argv);
  const std::unique_ptr<TForm> windows = benchsupport::MakePlannerDataModule(dir);
  TForm& owner = *windows;
  {
    // The welcome of a new settings record.
    TScriptedDialogs setup;
    for (int i = 0; i < 10; ++i) setup.Answer(mrOk);
    planner::OpenSettingsTable(false);
    planner::OpenGuestTables(false);
  }
  TScriptedDialogs dialogs;
  planner::DataBusy = false;
  auto* form = new planner::TFileForm(&owner);
  form->SetBounds(0, 0, 784, 444);

  struct Format {
    const char* name;
    std::string file;
    TRadioButton* button;
  };
  const Format formats[] = {{"comma file", dir + "/guests.csv", form->ASCIIRadioButton},
                            {"quote file", dir + "/guests.txt", form->ASCIIRadioButton},
                            {"dBase table", dir + "/guests.dbf", form->DBaseRadioButton}};
  WriteText(formats[0].file, count, false);
  WriteText(formats[1].file, count, true);
  WriteDbf(formats[2].file, count);

  std::printf("%d guests per import; goal 2000 ms\n", count);
  int failures = 0;
  for (const Format& f : formats) {
    // Through the window: the format, the file, a row and its link button for
    // each field, then Done.
    f.button->SetChecked(true);
    dialogs.PickFile(f.file);
    form->SelectDataBaseBitBtn->Click();
    for (int slot : {1, 2, 3, 5, 7}) {
      form->StringGrid1->SetRow(slot == 1 ? 0 : slot == 2 ? 1 : slot == 3 ? 2 : slot == 5 ? 3 : 4);
      form->LinkButtons[static_cast<std::size_t>(slot)]->Click();
    }
    TvcVDBTable* guests = planner::DataForm->vcTable4;
    const int before = guests->RecordCount();
    dialogs.Answer(mrOk);
    const double ms = Ms([&] { form->DoneBitBtn->Click(); });
    const int added = guests->RecordCount() - before;
    // Read back: every guest of the file, once, with its fields as written
    // there (an apostrophe in a name included).
    std::multiset<std::string> want, got;
    for (int i = 0; i < count; ++i) {
      const Row r = MakeRow(i);
      want.insert(r.first + "|" + r.last + "|" + r.street + "|" + r.city + "|" + r.zip);
    }
    for (guests->First(); !guests->Eof(); guests->Next()) {
      auto field = [&](const char* name) { return guests->FieldByName(name)->AsString(); };
      const std::string key = field("FirstN") + "|" + field("LastN") + "|" + field("AddLine1") + "|" + field("City") +
                              "|" + field("ZipCode");
      if (want.count(key)) got.insert(key);
    }
    const bool whole = got == want;
    if (!whole) ++failures;
    std::printf("%-12s import %8.1f ms  ratio to goal %.2f  (table grew by %d, %s)\n", f.name, ms, ms / 2000.0,
                added, whole ? "all read back" : "NOT all read back");
    while (!guests->IsEmpty()) {
      guests->First();
      guests->Delete();
    }
  }
  // As the import reads the file and splits its lines; its processor time
  // too, which other work on a shared machine disturbs less.
  double split_cpu = 0;
  const double split_ms = Ms([&] {
    split_cpu = benchsupport::CpuMs([&] {
      const planner::TImportText lines = planner::ReadImportText(formats[0].file);
      std::vector<std::string> values;
      for (std::size_t i = 0; i < lines.size(); ++i)
        planner::SplitImportLine(lines[i], planner::TImportSplitMode::Comma, values);
    });
  });
  const double dbf_ms = Ms([&] {
    auto r = planner::TDbfReader::OpenFile(formats[2].file);
    std::string v;
    for (int rec = 0; rec < r->RecordCount(); ++rec)
      for (int fld = 0; fld < 5; ++fld) r->ReadField(rec, fld, v);
  });
  std::printf("splitter alone %.1f ms (cpu %.1f ms), dBase reader alone %.1f ms\n", split_ms, split_cpu, dbf_ms);
  planner::CloseAllTables();
  std::filesystem::remove_all(dir);
  return failures ? 1 : 0;
}
