// The Guest page: the guest list in a grid beside the current guest's
// details, filtered by invitation to one event and sorted three ways, with
// the per-event invitations and replies, gifts, menus and lodgings on side
// tabs, quick totals, group editing, and the actions that add, delete and
// complete guests.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "controls/dialogs/vcnavigator.h"
#include "controls/dialogs/vcrecview.h"
#include "controls/grid/vcdbgrid.h"
#include "controls/grid/vcdblook.h"
#include "planner/core/extpage.h"
#include "planner/core/shells.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"

namespace planner {

// A data-aware check box that tells the user's toggles (a click or the space
// bar) from the box following the data: OnUserToggle runs in place of the
// toggle when set, AfterUserToggle after it.
class TGuestCheckBox : public TDBCheckBox {
  VELMORA_CLASS(TGuestCheckBox, TDBCheckBox)
 public:
  using TDBCheckBox::TDBCheckBox;
  TEvent<void(TGuestCheckBox*)> OnUserToggle;
  TEvent<void(TGuestCheckBox*)> AfterUserToggle;

 protected:
  void Toggle() override;
};

class TGuestListForm : public TShellForm {
  VELMORA_CLASS(TGuestListForm, TShellForm)
 public:
  explicit TGuestListForm(TComponent* AOwner);
  ~TGuestListForm() override;

  // Left: the list and its tools.
  TvcDBGrid* vcDBGrid1;
  TvcDBNavigator* DBNavigator2;
  TComboBox* SortByComboBox;
  TComboBox* ComboBox1;
  TvcDBLookupCombo* GroupvcDBLookupCombo;
  TvcRecordViewDialog* vcRecordViewDialog1;
  // Name panel.
  TPanel* NamePanel;
  TDBEdit* DBEdit14;  // Title
  TDBEdit* DBEdit1;   // FirstN
  TDBEdit* DBEdit2;   // LastN
  TDBCheckBox* DBCheckBox70;  // IsAKid
  TDBEdit* DBEdit4;           // KidsAge
  TDBEdit* GuestofGuest;      // Guest
  // Address panel.
  TPanel* AddressPanel;
  TLabel* AddresseeLabel;
  TDBEdit* AddresseeTDBEdit;
  TDBEdit *DBEdit5, *DBEdit6, *DBEdit7, *DBEdit8, *DBEdit9, *DBEdit10, *DBEdit11;
  // Buttons and totals.
  TBitBtn *NewGuestNewBitBtn, *NewGuestSameBitBtn, *DeleteGuestBitBtn, *QuickStatsBitBtn;
  TLabel *AdultsLabel, *KidsLabel, *MaxLabel;
  TLabel *AdultsCaption, *KidsCaption, *MaxCaption;

  // The side tabs.
  TExtPageControl* ExtPageControl5;
  TTabSheet *GuestEvents, *Gifts, *Menus, *Accommodations;
  // Events - RSVP, per event slot 1..9 (index 0 unused).
  std::array<TDBEdit*, 10> EventCaption{};  // DBEdit17..DBEdit25
  std::array<TDBCheckBox*, 10> Invited{}, RsvpYes{}, RsvpNo{};
  std::array<TLabel*, 10> InviteLabel{}, RSVPLabel{};
  TLabel* IncludesGuestsLabel;
  TPanel *GuestPanelLeft, *GuestPanelRight;
  std::array<TDBCheckBox*, 10> GuestInvited{}, GuestRsvpYes{}, GuestRsvpNo{};
  TGroupBox* GuestOfGroupBox;
  TDBCheckBox *GuestOfBri, *GuestOfGro;
  std::array<TDBCheckBox*, 7> GuestOfCk{};      // 3..6
  std::array<TDBEdit*, 7> GuestOfCaption{};     // 3..6, on the settings record
  TGroupBox* AttendantGroupBox;
  TDBEdit* FirstAttendantEdit;
  // Gifts, per event 1..9.
  std::array<TRadioButton*, 10> RadioButton{};
  std::array<TDBEdit*, 10> GiftEdit{};
  std::array<TGuestCheckBox*, 10> ThankYouBox{};  // DBCheckBox61..DBCheckBox69
  TDBEdit *GotDateDBEdit, *ThankDateDBEdit, *StoreDBEdit;
  TDBCheckBox *RegisterDBCheckBox, *ReturnDBCheckBox;
  TDBMemo* GiftDBMemo;
  TLabel* GiftNotesLabel;
  // Menu Items, per menu 1..8.
  TGroupBox* MenuGroupBox;
  std::array<TDBEdit*, 9> MenuCaption{};
  std::array<TGuestCheckBox*, 9> DBCheckBoxMenu{};
  TGroupBox* GuestMenuGroupBox;
  std::array<TDBText*, 9> GuestMenuCaption{};
  std::array<TGuestCheckBox*, 9> GuestDBCheckBoxMenu{};
  // Lodgings.
  std::array<TDBEdit*, 12> LodgingEdit{};
  TDBMemo* GuestMemoDBMemo;
  TImage* MenuImage;
  TImage* LodgingImage;

  // Runs on every visit to the Guest page.
  void FormShow();
  // The event filter's choices: "Show All Records" and every non-empty event caption.
  void FillEventChoices();
  void ComboBox1Change();
  void QuickStatsBitBtnClick();
  void SortByComboBoxChange();
  void GroupvcDBLookupComboDblClick();
  void ExtPageControl5Change();
  void ExtPageControl5DrawTab(Integer Index, const TRect& RectFg);
  void NewGuestNewBitBtnClick(TObject* Sender);
  void DeleteGuestBitBtnClick();
  void AddresseeTDBEditEnter();
  void BindGiftDetail(int n);
  void HideTotals();

  bool TotalsShown() const { return totals_shown_; }
  bool SameAddressMode() const { return same_address_mode_; }

 private:
  void PostPendingGuest();
  void ApplyCompanionVisibility();
  void SetCompanionMenuVisible(bool v);
  // What the page's name edits hold for the guest they were entered on.
  struct TNameEntry {
    bool was_empty = false;  // the field was empty when entered
    std::string record;      // the guest it was entered on; "" once its defaults were given
  };
  bool TakesDefaults(const char* Field, TNameEntry& Entry);
  std::string GuestRecordKey();
  void EnterNameEdit(const char* Field, TNameEntry& Entry);
  void GiveFirstNameDefaults();
  void GiveCompanionDefaults();
  void ComposeAddressee();
  std::optional<std::string> StoredAddresseeLine();
  void NameEditExit();
  // The guest record is left (posted) some other way than by leaving its
  // edits: what leaving them would do is done now.
  void GuestRecordLeaving();
  void SetTotalsVisible(bool v);
  void EnterHidesTotals(TWinControl* c);
  void EnterMovesOn(TWinControl* c);
  void DBEdit1Enter();
  void DBEdit1Exit();
  void GuestofGuestKeyPress(char Key);
  void GuestofGuestExit();
  void MenuChosen(TGuestCheckBox* Box, bool Companion);
  void RadioButton1Click(TRadioButton* Sender);
  void ThankYouChecked(TGuestCheckBox* Box);
  void vcDBGrid1CalcCellColors(TFont* AFont, TBrush* ABrush);
  void vcDBGrid1RowChanged();
  void vcDBGrid1CellChanged();
  // The addressee edit shows exactly for a guest with an address of their own.
  void ApplyAddresseeVisibility();

  bool totals_shown_ = false;
  bool same_address_mode_ = false;
  TFont side_tab_font_;
  // What the first-name and companion edits held when entered: the defaults
  // they set on leaving are for a guest who had none.
  TNameEntry first_name_entry_;
  TNameEntry companion_entry_;
  // The guest whose name edits (title, names, companion) were entered since
  // the addressee was last composed: leaving that guest composes it.
  std::string names_entered_for_;
  // The last addressee text composed, and for which record: composing again
  // replaces only that, never what the user typed.
  std::string composed_addressee_;
  std::string composed_for_;
};

}  // namespace planner
