// The print centre: the Printing tab's window. Its pages gather what is
// printed per guest (envelopes, labels and place cards, RSVP envelopes and
// cards) and host the invitation editor, the label preview and the map
// editor. A guest panel shows the guest list with an event filter and a sort;
// whenever the current guest changes, the address blocks of the pages are
// rebuilt from that guest's record.
//
// The page options are kept in the settings record: the alignment of the
// envelope and RSVP envelope pages in AddEd14 and ReturnEd14 (1 centred,
// 0 left), the check boxes as bits of AddEd8 (envelope and Labels pages) and
// ReturnEd8 (RSVP Envelopes and RSVP Cards pages), see TOptionBit.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "controls/dialogs/vcnavigator.h"
#include "controls/grid/vcdbgrid.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/shell.h"
#include "gui/stdctrls.h"
#include "gui/tabctrls.h"
#include "gui/treeview.h"
#include "planner/core/extpage.h"
#include "planner/core/shells.h"
#include "planner/printcentre/labelpreview.h"
#include "planner/printcentre/settingsfile.h"

namespace planner {

// The fields of a guest record an address block is made of.
struct TGuestAddress {
  std::string addressee, title, first, last, line1, line2, city, state, zip, country;
};

// "\r\nline1\r\nline2\r\ncity, state  zip\r\ncountry", each part only when
// its field is not empty.
std::string AddressText(const TGuestAddress& g);
// The name a block starts with: the addressee, or the title (with a blank)
// and "first last", or "first last".
std::string NameText(const TGuestAddress& g, bool addressee, bool use_title);
// The blocks of the pages.
std::string EnvelopeBlock(const TGuestAddress& g, bool addressee, bool use_title, bool inner);
std::string LabelBlock(const TGuestAddress& g, bool addressee, bool use_title, bool place_card);
std::string RsvpEnvelopeBlock(const TGuestAddress& g, bool addressee, bool use_title);
std::string RsvpCardText(const TGuestAddress& g, bool addressee, bool use_title, bool line_feed,
                         const std::string& setup_text);

// A web page reached through the link reflector.
std::string ReflectorUrl(const std::string& destination);


extern const char* const kNoMatchingRecordsMessage;

class TPrintForm : public TShellForm, public TLayoutFontHolder {
  VELMORA_CLASS(TPrintForm, TShellForm)
 public:
  explicit TPrintForm(TComponent* AOwner);

  TFont* LayoutFont(TLayoutFontKind kind) override;
  TFontDialog* LayoutFontDialog() override { return FontDialog; }

  // The guest panel, in a column of its own that stays when it is hidden.
  TPanel* GuestColumn;
  TPanel* Panel2;
  TComboBox* ComboBox1;
  TDBText* GroupText;
  TvcDBGrid* vcDBGrid1;
  TvcDBNavigator* DBNavigator1;
  TDBCheckBox* IsAKidCheckBox;
  TDBText* KidsAgeText;
  TComboBox* SortByComboBox;

  TExtPageControl* ExtPageControl1;
  TTabSheet *Setup, *Invitations, *Addresses, *Labels, *ReturnAddress, *RSVPCard, *Maps;
  TScrollBox* MapScrollBox = nullptr;

  // Setup.
  TMemo* PaperMemo;
  TBitBtn *StationeryBitBtn, *FreeFontsBitBtn, *PlaceCardBitBtn, *CarrierBitBtn;

  // Invitation, inner and thank-you envelopes.
  TMemo* AddMemo;
  TDBMemo* AddMemo2;
  TCheckBox *AddresseeCheckBox1, *UseTitleCheckBox1, *InnerEnvelopeCheckBox, *NoReturnCheckBox, *BarCode1CheckBox,
      *DPBC1CheckBox, *AutoInvEnvCheckBox;
  TRadioButton *InvLeftRadioButton, *InvCenterRadioButton;
  TDBCheckBox* InvLandCheckBox;
  TDBEdit *AddEd5, *AddEd6, *AddEdR5, *AddEdR6;
  TLabel *ReturnLabel, *ThankYouLabel, *GiftLabel;
  TDBEdit* GiftEdit;
  TDBCheckBox* ThankYouCheckBox;
  TBitBtn *InvGuestAddFontBitBtn, *InvYourRtnAddBitBtn, *PrintInvEnvBitBtn;
  std::vector<TControl*> ReturnControls;  // hidden while "Make Inner Envelope" is checked

  // Labels - Place Cards (set-up; the sheet preview is the label preview window).
  TPanel *LabelSetupPanel, *LabelPreviewPanel;
  // Holds the label preview; it scrolls a sheet taller than the page.
  TScrollBox* LabelScrollBox = nullptr;
  TDBEdit *ColsEdit, *RowsEdit, *HeightEdit, *WidthEdit, *LabelTopMargin, *LabelLeftMargin;
  TDBCheckBox* LabelLandCheckBox;
  TCheckBox *AddresseeCheckBox2, *UseTitleCheckBox2, *PlaceCardCheckBox, *BarCode2CheckBox, *DPBC2CheckBox;
  TBitBtn* LabelFontBitBtn;
  TCheckBox *FitLabelsCheckBox, *HideSetupCheckBox;
  TBitBtn *ResetBitBtn, *PriorBitBtn, *NextBitBtn, *FillNextBitBtn, *LabelPrintBitBtn;
  TPanel* LabelButtonPanel;
  // Place cards from the seating plan: the tree takes the guest panel's place.
  TCheckBox *SeatingTreeCheckBox, *TableCaptionCheckBox, *ShowMenuCheckBox;
  TTreeView* TreeView1;

  // RSVP envelopes.
  TMemo* ReturnMemo;
  TDBMemo* ReturnDBMemo;
  TCheckBox *AddresseeCheckBox3, *UseTitleCheckBox3, *RSVPBarCheckBox, *RSVPDBPCCheckBox, *RSVPEnvAutoCheckBox;
  TRadioButton *RSVPEnvLeftRadioButton, *RSVPEnvCenterRadioButton;
  TDBCheckBox* RSVPLandDBCheckBox;
  TDBEdit *ReturnEd5, *ReturnEd6, *ReturnEdR5, *ReturnEdR6;
  TBitBtn *RSVPEnvGuestFontBitBtn, *RSVPEnvYourFontBitBtn, *BitBtn3;

  // RSVP cards.
  TRadioButton *SetupTextRadioButton, *RSVPCardRadioButton;
  TPanel* SetupTextPanel;
  TDBMemo* RSVPDBMemo;
  TMemo* RSVPMemo;
  TScrollBar* RSVPScrollBar;
  TLabel* RSVPSamplesLabel;
  TDBCheckBox* RSVPLockCheckBox;
  TCheckBox *AddresseeCheckBox4, *UseTitleCheckBox4, *RSVPCardAutoCheckBox;
  TDBCheckBox* RSVPLineFeedCheckBox;
  TRadioButton *RSVPCardLeftRadioButton, *RSVPCardCenterRadioButton;
  TDBCheckBox* RSVPLandCheckBox;
  TDBEdit *RSVPEd4, *RSVPEd5;
  TBitBtn *RSVPCardFontBitBtn, *RSVPPtrSetupBtn, *RSVPPrintBitBtn;

  TFontDialog* FontDialog;

  // Binds the controls to the data module's sources (made after this window).
  void BindData();
  // Each entry to the Printing tab.
  void FormShow();
  // Leaving the Printing tab.
  void FormLeave();
  void ExtPageControl1Change();
  void vcDBGrid1RowChanged();
  void ComboBox1Change();
  void SortByComboBoxChange();
  void UseAddresseeClick(TCheckBox* Sender);
  void InnerEnvelopeClick();
  void RSVPModeClick();
  void RSVPScrollBarScroll();
  void PlaceCardPresetClick();
  void OptionClick();
  // The print buttons of the envelope, RSVP envelope and RSVP card pages, and
  // their "Printer Set&up".
  void PrintInvEnvBitBtnClick();
  void BitBtn3Click();
  void RSVPPrintBitBtnClick();
  void PrinterSetupClick();
  // The label preview: its layout (Reset empties the cells), Fill Next and
  // the sheet's print.
  void UseLabelsCheckBoxClick(bool Reset);
  // A measure edit of the sheet left.
  void SheetEditExit();
  void FillNextBitBtnClick();
  void LabelPrintBitBtnClick();
  void PlaceCardClick();
  void SeatingTreeCheckBoxClick();
  // A chosen guest node of the tree goes into the current cell.
  void TreeView1Change(TTreeNode* Node);

  Integer EventFilterSlot() const { return event_filter_slot_; }
  const std::vector<std::string>& RsvpSamples() const { return rsvp_samples_; }

 private:
  // A page option and the bit of the settings field that keeps it (mask 0:
  // a "Left" button kept as 0 in an alignment field).
  struct TOptionBit {
    TControl* control;
    const char* field;
    Integer mask;
  };
  std::vector<TOptionBit> OptionBits() const;
  void LoadOptions();
  void SaveOptions();
  void ApplyAlignments();
  void ShowGuestPanel(bool on);
  // The tree in the guest panel instead of the guest controls.
  void ShowSeatingTree(bool on);
  bool SeatingTreeMode() const { return PlaceCardCheckBox->Checked() && SeatingTreeCheckBox->Checked(); }
  void LoadSeatingTree();
  void FillNextPlaceCards();
  std::vector<TControl*> guest_controls_;
  void AfterPrint(TCheckBox* AutoIncrement);

  std::array<TCheckBox*, 4> addressee_boxes_{};
  std::array<TCheckBox*, 4> title_boxes_{};
  Integer event_filter_slot_ = 0;
  bool saved_no_return_ = false;
  bool loading_ = false;
  bool bound_ = false;
  bool fill_ = false;  // Fill Next has filled the cells itself
  std::vector<std::string> rsvp_samples_;
  // The sheet as the measure edits give it, and the one last laid out or
  // refused.
  TPreviewGrid TypedSheet() const;
  std::optional<TPreviewGrid> tried_sheet_;
  bool sheet_refused_ = false;
};

extern TPrintForm* PrintForm;

}  // namespace planner
