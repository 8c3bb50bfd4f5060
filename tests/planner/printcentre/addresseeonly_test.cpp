// "Use Only Addressee Data" ticked on the envelope page with a guest chosen
// in the list, and the envelope printed next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/printers.h"
#include "planner/core/datamod.h"
#include "planner/main/mainform.h"
#include "planner/printcentre/printform.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/printcentre/printcentre_drive.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;
using printcentretest::Click;

// Two households and a child who shares the first one's address.
void MakeGuests(const std::string& dir) {
  struct Row {
    const char *first, *last, *addressee;
    bool household;
  };
  const Row rows[] = {{"John", "Abel", "The Abel Family", true},
                      {"Tim", "Abel", "Master Tim Abel", false},
                      {"Ann", "Baker", "Ms. Ann Baker", true},
                      {"Lee", "Chen", "Dr. Lee Chen and Guest", true}};
  printcentretest::WriteGuests(dir, [&rows](vdb::TVDBTable& t) {
    for (const Row& r : rows) {
      t.Append();
      t.FieldByName("FirstN")->SetAsString(r.first);
      t.FieldByName("LastN")->SetAsString(r.last);
      t.FieldByName("Addressee")->SetAsString(r.addressee);
      t.FieldByName("AddLine1")->SetAsString("12 Elm Street");
      t.FieldByName("City")->SetAsString("Springfield");
      t.FieldByName("newaddress")->SetAsBoolean(r.household);
      t.Post();
    }
  });
}

// A click on the row of the grid that shows the guest of that first name.
void ClickGuestRow(TPrintForm* p, const std::string& first) {
  TvcVDBTable* g = DataForm->vcTable4;
  Integer row = -1;
  Integer at = 0;
  for (g->First(); !g->Eof(); g->Next(), ++at)
    if (g->FieldByName("FirstN")->AsString() == first) row = at;
  g->First();
  const TRect r = p->vcDBGrid1->CellRect(p->vcDBGrid1->IndicatorOffset(), p->vcDBGrid1->TitleOffset() + row);
  guitest::Click(p->vcDBGrid1->ClientWidget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

TEST(PrintCentreAddressee, TickingUseOnlyAddresseeDataKeepsTheChosenGuestAndItsNames) {
  const struct {
    const char* chosen;
    const char* current_after;  // first name of the guest current after the tick
    const char* printed;
    const char* message;  // said at the tick, before the print; "" for none
  } cases[] = {
      {"Lee", "Lee", "Dr. Lee Chen and Guest", ""},
      {"Ann", "Ann", "Ms. Ann Baker", ""},
      // The child shares the household's address: the list of addressees
      // leaves it out, and says so.
      {"Tim", "John", "The Abel Family",
       "\"Tim Abel\" shares the address of another guest, and the list of addressees holds one guest for each "
       "address. \"The Abel Family\" is chosen now."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    testsupport::TempDir dir;
    MakeGuests(dir.path());
    const std::string pdfs = dir.file("pdf");
    auto r = plannertest::RunPlanner(
        dir.path(),
        [&c](std::vector<std::string>& failures) {
          auto expect = plannertest::Expecter(failures);
          TPrintForm* p = PrintForm;
          printcentretest::OpenPrintCentrePage(p->Addresses);
          ClickGuestRow(p, c.chosen);
          expect("chosen", DataForm->vcTable4->FieldByName("FirstN")->AsString(), c.chosen);
          const auto* dialogs = dynamic_cast<TScriptedDialogs*>(DialogService());
          const std::size_t before = dialogs ? dialogs->Messages().size() : 0;
          Click(p->AddresseeCheckBox1);
          expect("current after the tick", DataForm->vcTable4->FieldByName("FirstN")->AsString(), c.current_after);
          expect("envelope block", p->AddMemo->Lines()->Get(0), c.printed);
          // The Last and First columns stay in view.
          expect("first column shown", std::to_string(p->vcDBGrid1->LeftCol()),
                 std::to_string(p->vcDBGrid1->IndicatorOffset() + p->vcDBGrid1->FixedCols()));
          std::string said;
          for (std::size_t i = before; dialogs && i < dialogs->Messages().size(); ++i)
            said += dialogs->Messages()[i].text;
          expect("said at the tick", said, c.message);
          Click(p->PrintInvEnvBitBtn);
          const std::string text = testsupport::Shell("pdftotext '" + Printer()->LastOutputPath() + "' -");
          expect("printed", std::to_string(text.find(c.printed) != std::string::npos), "1");
          Form1->Close();
        },
        [&pdfs] { setenv("VELMORA_PRINT_DIR", pdfs.c_str(), 1); });
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.failures, testing::IsEmpty());
  }
}

}  // namespace
