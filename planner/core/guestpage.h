// The Guest page: the guest list in a grid beside the current guest's
// details, filtered by invitation to one event and sorted three ways, with
// the per-event details on side tabs.
#pragma once

#include <array>

#include "controls/grid/vcdbgrid.h"
#include "planner/core/extpage.h"
#include "planner/core/shells.h"
#include "platform/gui/dbctrls.h"
#include "platform/gui/stdctrls.h"

namespace planner {

class TGuestListForm : public TShellForm {
  VELMORA_CLASS(TGuestListForm, TShellForm)
 public:
  explicit TGuestListForm(TComponent* AOwner);

  TvcDBGrid* vcDBGrid1;
  TComboBox* SortByComboBox;
  TComboBox* ComboBox1;
  TDBEdit* DBEdit14;  // Title
  TDBEdit* DBEdit1;   // FirstN
  TDBEdit* DBEdit2;   // LastN
  TDBEdit* GuestofGuest;
  TExtPageControl* ExtPageControl5;
  TTabSheet *GuestEvents, *Gifts, *Menus, *Accommodations;
  // Per event slot 1..9 (index 0 unused): the caption edit on the settings
  // record and the guest's Invited / Yes / No boxes.
  std::array<TDBEdit*, 10> EventCaption{};
  std::array<TDBCheckBox*, 10> Invited{}, RsvpYes{}, RsvpNo{};

  // Runs on every visit to the Guest page.
  void FormShow();
  // The event filter's choices: "Show All Records" and every non-empty event caption.
  void FillEventChoices();
  void ComboBox1Change();
  void SortByComboBoxChange();

 private:
  void PostPendingGuest();
};

}  // namespace planner
