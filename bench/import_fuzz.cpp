// A seeded fuzz run of the guest import's readers: the text splitter over
// random and mutated lines in both modes, and the dBase reader over mutated
// tables, every value of every record read. Meant for a sanitizer build;
// prints how many inputs were read and how many refused, and fails when a
// value comes back longer than its input.
//
//   velmora_import_fuzz [INPUTS] [SEED]     (100000 and 20261213 by default)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "planner/fileutils/dbfread.h"
#include "planner/fileutils/importsplit.h"
#include "tests/planner/fileutils/dbf_fixture.h"

namespace {

std::string RandomLine(std::mt19937& rng) {
  static const char kAlphabet[] = "\"\",,,  ab'\r\t\xE9\x00";
  std::string s(rng() % 400, ' ');
  for (char& c : s) c = rng() % 4 ? kAlphabet[rng() % (sizeof kAlphabet - 1)] : static_cast<char>(rng());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long inputs = argc > 1 ? std::atol(argv[1]) : 100000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 20261213u;
  std::mt19937 rng(seed);
  const std::vector<dbffixture::DbfField> fields = {{"LAST", 'C', 12}, {"AGE", 'N', 3}, {"FIRST", 'C', 8}};
  const std::string tables[] = {
      dbffixture::MakeDbf(0x03, fields, {{"Smith", "42", "Bob"}, {"*", "Gone", "1", "X"}, {"Ng", "3", "Al"}}),
      dbffixture::MakeDbf(0x30, fields, {{"Zamora", "30", "Jos\xE9"}}, 263),
      dbffixture::MakeDbf(0x03, fields, {})};
  long lines = 0, tables_read = 0, refused = 0, bad = 0;
  for (long i = 0; i < inputs; ++i) {
    if (i % 2 == 0) {
      std::string line = i % 4 == 0 ? RandomLine(rng) : dbffixture::Mutate("\"Smith, Jr.\",\"12 \"\"Oak\"\" Ln\",x,,\"", rng);
      for (auto mode : {planner::TImportSplitMode::Comma, planner::TImportSplitMode::Quote})
        for (const std::string& v : planner::SplitImportLine(line, mode))
          if (v.size() > line.size()) ++bad;
      ++lines;
      continue;
    }
    const std::string bytes = dbffixture::Mutate(tables[rng() % 3], rng);
    try {
      auto r = planner::TDbfReader::FromBytes(bytes);
      for (int rec = 0; rec < r->RecordCount(); ++rec)
        for (int f = 0; f < static_cast<int>(r->CharFields().size()); ++f) {
          std::string v;
          if (r->ReadField(rec, f, v) && v.size() > bytes.size()) ++bad;
        }
      ++tables_read;
    } catch (const planner::EDbfError&) {
      ++refused;
    }
  }
  std::printf("seed %u: %ld lines split, %ld tables read, %ld refused, %ld bad values\n", seed, lines, tables_read,
              refused, bad);
  return bad ? 1 : 0;
}
