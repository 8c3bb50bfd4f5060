// The Seating page: the seating plan as two trees side by side (tables with
// the guests seated at them, each node with a state icon and an image icon),
// edited by drag and drop within and across the trees, new tables and guests,
// deletion, in-place renaming and search; kept in "Seating.dat"
// (seatingfile.h), built from the guest list (seatingbuild.cpp) and printed
// (planner/seating_budget/seatprint.h).
#pragma once

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/core/shells.h"
#include "planner/seating_budget/seatingfile.h"
#include "gui/buttons.h"
#include "gui/extctrls.h"
#include "gui/images.h"
#include "gui/stdctrls.h"
#include "gui/treeview.h"

class TvcVDBTable;

namespace planner {

// The value line 8 of "Seating.dat" carries: set by Open Tree, written back
// by every save, 0 at start-up.
extern int SeatingFileCounter;

// The pictures of the two icon lists, by number (state list, image list).
extern const std::array<const char*, 11> kSeatStateIcons;
extern const std::array<const char*, 13> kSeatImageIcons;

// One icon list filled by resource name. A picture that is missing takes its
// number all the same and shows nothing.
struct TSeatIconList {
  TImageList list{16, 16};
  std::vector<bool> present;
  void Load(const std::vector<const char*>& names);
  bool Has(int index) const { return index >= 0 && index < static_cast<int>(present.size()) && present[index]; }
};

class TSeatingForm : public TShellForm {
  VELMORA_CLASS(TSeatingForm, TShellForm)
 public:
  explicit TSeatingForm(TComponent* AOwner);
  ~TSeatingForm() override;

  TProgressBar* ProgressBar1;
  TPanel* LeftPanel;
  TPanel* RightPanel;
  TLabel* CountLabel;
  TLabel* EditedLabel;
  TTreeView* TreeView1;
  TTreeView* TreeView2;
  // The icon buttons: the ten state buttons, then the twelve image buttons.
  TBitBtn *NoneBitBtn, *CoupleBitBtn, *KidBitBtn, *FemaleBitBtn, *MaleBitBtn, *GuestBitBtn, *MemberBitBtn,
      *HappyBitBtn, *CheckMkBitBtn, *DontBitBtn;
  TBitBtn *None2BitBtn, *Check2BitBtn, *Dont2BitBtn, *NoSmokeBitBtn, *WheelChrBitBtn, *HighBitBtn, *AppleBitBtn,
      *FishBitBtn, *BirdBitBtn, *FishBirdBitBtn, *KosherBitBtn, *Happy2BitBtn;
  TBitBtn* LoadBitBtn;
  TButton* SaveButton;
  TButton* NewTableButton;
  TButton* NewGuestButton;
  TButton* DeleteItemButton;
  TBitBtn* FindFirstBitBtn;
  TBitBtn* FindNextBitBtn;
  TEdit* Edit1;
  TLabel* Label1;
  TBitBtn* PrintBitBtn;
  TEdit* MaxEdit;
  TStaticText* StaticText1;
  TCheckBox* OnlyRSVPCheckBox;
  TCheckBox* TitlesCheckBox;
  TCheckBox* ShowMenusCheckBox;
  TCheckBox* UseIconCheckBox;
  TCheckBox* GroupsTogetherCheckBox;
  TBitBtn* FindNewGuestsBitBtn;
  TButton* CreateButton;

  TSeatIconList ImageList1;  // state pictures
  TSeatIconList ImageList2;  // image pictures

  // The tree last clicked; null until the first click.
  TTreeView* CurrentSeatingTree = nullptr;

  void FormShow();
  void FormResize();
  void TreeView1Click(TObject* Sender);
  void TreeView1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void TreeView1DragOver(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept);
  void TreeView1DragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y);
  void NoneBitBtnClick(TObject* Sender);
  void NewTableButtonClick();
  void NewGuestButtonClick();
  void DeleteItemButtonClick();
  void FindFirstBitBtnClick(TObject* Sender);
  void MaxEditExit();
  // Open Tree and Save Tree. Saving returns whether the file was written;
  // only the Save Tree button as Sender asks before overwriting and reports.
  void LoadBitBtnClick(TObject* Sender);
  bool SaveButtonClick(TObject* Sender);
  // Create Tree and Find New Guests.
  void CreateButtonClick();
  void FindNewGuestsBitBtnClick();
  void PrintBitBtnClick();

  // The plan the page shows, as the file holds it.
  TSeatingPlan CurrentPlan() const;
  // "Max Per Table" as a number of at least 1 (8 when the text is not one).
  int MaxPerTable() const;

 protected:
  void Resize() override;

 private:
  TBitBtn* IconButton(const char* name, const char* hint, const char* picture, int column, int row, int value);
  TButton* RightButton(TButton* b, const char* name, const char* caption, Integer top, const char* hint = nullptr);
  TCheckBox* RightCheck(const char* name, const char* caption, Integer top, const char* hint);
  TTreeView* MakeTree(const char* name);
  TTreeView* OtherTree(TTreeView* tree) const { return tree == TreeView1 ? TreeView2 : TreeView1; }
  void ShowEdited() { EditedLabel->SetVisible(true); }
  // Why the last save fell short ("" when it did not): the file, or the
  // guest count posted with it.
  std::string SaveFailure;
  void EnablePlanButtons();

  // Create Tree and Find New Guests helpers (seatingbuild.cpp).
  std::string MenuItemCaption(int n) const;
  void AddGuestToTable(TTreeNode* table, TTreeView* tree, bool companion);
  void SetPartyIcon(bool hasCompanion);
  void AddPartyToTable(TTreeNode* table, int number, bool companion_allowed = true);
  TvcVDBTable* Guests() const;
  // Marks the seats Find New Guests gave once a save holds them.
  void MarkPendingSeats();
  // Whether the current guest's seat (field) waits for a save.
  bool SeatPending(const char* field);

  // The search: the node after which Next goes on (-1: start at the first
  // node), and whether the search has moved on to the right tree.
  int search_position_ = -1;
  bool search_second_tree_ = false;
  TTreeNode* LastSeatNode = nullptr;
  bool SeatNodeAdded = false;
  // "w/Only RSVP" as it was when the running build started.
  bool only_rsvp_ = true;
  // Seats Find New Guests gave that no saved plan holds yet: the guest's
  // record and its seat field ("SeatFirst" or "SeatGuest"). A guest counts
  // as seated only once the file seats him; until then the next successful
  // save marks these, and opening a plan or creating a new one drops them.
  struct TPendingSeat {
    TBookmarkStr record;
    const char* field;
  };
  // The seats in the order they were given, with an index to look one up.
  class TPendingSeats {
   public:
    const std::vector<TPendingSeat>& List() const { return list_; }
    bool empty() const { return list_.empty(); }
    size_t size() const { return list_.size(); }
    void push_back(TPendingSeat seat);
    bool Contains(const TBookmarkStr& record, const char* field) const;
    void clear();
    // Keeps the first n seats.
    void resize(size_t n);
    TPendingSeats& operator=(std::vector<TPendingSeat> seats);

   private:
    static std::string Key(const TBookmarkStr& record, const char* field);
    std::vector<TPendingSeat> list_;
    std::unordered_map<std::string, size_t> index_;  // key: how many times listed
  };
  TPendingSeats pending_seats_;
  // While Find New Guests runs, seats go to pending_seats_.
  bool defer_seats_ = false;
};

extern TSeatingForm* SeatingForm;

// The caption the search compares: Windows-1252 upper case, accents included.
bool SeatCaptionMatches(const std::string& caption, const std::string& search);

}  // namespace planner
