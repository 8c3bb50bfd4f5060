// The paragraph and tab dialogs, opened from the rich edit's pop-up menu and
// filled in inside the scripted modal loop; what they set is read back from
// the document.
#include "controls/richedit/vcrichdialogs.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/controls/richedit/richedit_fixture.h"
#include "tests/gui/gui_support.h"

namespace {

class RichDialogs : public richtest::RichEditOnForm {
 protected:
  void SetUp() override {
    RichEditOnForm::SetUp();
    edit->SetText("First paragraph\r\nSecond");
    edit->SetSel(0, 0);
    form->Show();
  }
};

TEST_F(RichDialogs, ParagraphDialogSetsIndentsAlignmentAndSpacing) {
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcRichParagraphDialog&>(f);
    EXPECT_EQ(d.LeftEdit->Text(), "0''");
    EXPECT_EQ(d.AlignmentCombo->Text(), "Left");
    d.AlignmentCombo->SetItemIndex(1);
    d.LeftEdit->SetTextValue("1");
    d.FirstLineEdit->SetTextValue("-0.5''");  // hanging
    d.RightEdit->SetTextValue("0.25");
    d.BeforeParagraphEdit->SetTextValue("0.125''");
    d.LineSpacingComboBox->SetItemIndex(4);
    d.LineSpacingComboBox->OnChange(d.LineSpacingComboBox);
    EXPECT_EQ(d.WithinParagraphEdit->Text(), "0.17''");
    d.RightEdit->SetTextValue("23");  // beyond 22 inches: refused, the dialog stays
    d.OKBtn->Click();
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(f.ActiveControl(), d.RightEdit);
    d.RightEdit->SetTextValue("0.25");
    d.OKBtn->Click();
  });
  edit->PopupItem(rpoPopupParagraph)->Click();
  EXPECT_TRUE(script.Failures().empty());
  TParaFormat p = edit->GetParaFormat();
  EXPECT_EQ(p.alignment, PFA_CENTER);
  EXPECT_EQ(p.start_indent, 720);  // the first line: 1 - 0.5 inch
  EXPECT_EQ(p.offset, 720);        // the others half an inch further
  EXPECT_EQ(p.right_indent, 360);
  EXPECT_EQ(p.space_before, 180);
  EXPECT_EQ(p.line_spacing_rule, 4);
  EXPECT_EQ(p.line_spacing, 245);  // 0.17 inch
  edit->SetSel(17, 17);
  EXPECT_EQ(edit->GetParaFormat().alignment, PFA_LEFT);  // the second paragraph untouched

  // Read back into the dialog in centimetres; Multiple lines as a number.
  edit->SetSel(0, 0);
  edit->SetMeasurementUnits(muCentimeters);
  TScriptedDialogs again;
  again.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcRichParagraphDialog&>(f);
    EXPECT_EQ(d.LeftEdit->Text(), "2.55 cm");
    EXPECT_EQ(d.FirstLineEdit->Text(), "-1.3 cm");  // 1.27 to the next 1/20 up
    EXPECT_EQ(d.AlignmentCombo->Text(), "Center");
    d.LineSpacingComboBox->SetItemIndex(0);
    d.WithinParagraphEdit->SetTextValue("2.5");  // typing under a fixed rule: multiple
    EXPECT_EQ(d.LineSpacingComboBox->ItemIndex(), 5);
    d.OKBtn->Click();
  });
  edit->ExecuteParagraphDialog();
  EXPECT_EQ(edit->GetParaFormat().line_spacing_rule, 5);
  EXPECT_EQ(edit->GetParaFormat().line_spacing, 50);
}

TEST_F(RichDialogs, TabDialogKeepsStopsOnceAndInOrder) {
  TScriptedDialogs script;
  script.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcRichTabDialog&>(f);
    for (const char* stop : {"2", "1", "2''", "0.5", "wide"}) {
      d.Edit1->SetTextValue(stop);
      d.SetButton->Click();
    }
    EXPECT_EQ(d.ListBox1->Items()->Text(), "0.5''\r\n1''\r\n2''\r\n");
    EXPECT_EQ(d.Edit1->Text(), "wide");  // what is no stop stays for mending
    d.Edit1->SetTextValue("");
    d.ListBox1->SetSelected(1, true);
    d.ClearButton->Click();
    d.Edit1->SetTextValue("3");  // pending: taken by OK
    d.OKButton->Click();
  });
  edit->PopupItem(rpoPopupTabs)->Click();
  EXPECT_TRUE(script.Failures().empty());
  EXPECT_EQ(edit->GetParaFormat().tabs, (std::vector<Integer>{720, 2880, 4320}));

  TScriptedDialogs clear;
  clear.OnModal([&](TCustomForm& f) {
    auto& d = dynamic_cast<TvcRichTabDialog&>(f);
    EXPECT_EQ(d.ListBox1->Items()->Count(), 3);
    d.ClearAllButton->Click();
    d.SetButton->Click();  // Enter with nothing typed: OK
  });
  edit->ExecuteTabDialog();
  EXPECT_TRUE(edit->GetParaFormat().tabs.empty());
}

}  // namespace
