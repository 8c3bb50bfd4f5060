/*
 * Gives query, stored procedure and QBE datasets a record filter callback, lookup fields and
 * picture mask checks, through one template laid over three base classes. The callback belongs to
 * the open cursor, so it is installed after each open and forgotten at each close. The QBE dataset
 * has no cursor of its own query: it runs the text first, which leaves a temporary answer table,
 * and then opens on that table. That answer must exist before the base class opens and must
 * outlive the cursor reading it.
 */
#include "controls/base/vcpdequery.h"

#include <algorithm>

#include "controls/base/vctypes.h"
#include "controls/base/vcpdefilter.h"
#include "platform/classes/typinfo.h"
#include "platform/db/dbconsts.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/strings.h"

template <class Base>
TvcPdeDataSet<Base>::TvcPdeDataSet(TComponent* AOwner)
    : Base(AOwner),
      control_type_(std::make_unique<TStringList>()),
      lookup_fields_(std::make_unique<TStringList>()),
      lookup_links_(std::make_unique<TStringList>()),
      picture_masks_(std::make_unique<TStringList>()) {}

template <class Base>
TvcPdeDataSet<Base>::~TvcPdeDataSet() {
  FreeLookupTables();
}

template <class Base>
void TvcPdeDataSet<Base>::FreeLookupTables() {
  while (!lookup_tables_.empty()) lookup_tables_.pop_back();
}

template <class Base>
bool TvcPdeDataSet<Base>::InstallCallback() {
  // The lambda keeps a bare pointer to this dataset. While the component is being destroyed it
  // accepts the record without running the filter.
  return vcSetFilterFunction(
      [this](std::intptr_t, TRecordBuffer, std::int64_t) {
        return this->ComponentState().Contains(csDestroying) || filter_.Run(this, OnFilterEscape);
      },
      this, event_filter_);
}

template <class Base>
void TvcPdeDataSet<Base>::SetOnFilter(const TvcTableFilterEvent& Value) {
  // Stored even when the dataset is closed; DoAfterOpen then installs it. If the engine refuses
  // the callback a message is shown, but the handler stays set and is tried again at the next
  // open.
  filter_.OnFilter = Value;
  if (!this->Active()) return;
  if (!Value) {
    vcSetFilterFunction({}, this, event_filter_);
    return;
  }
  if (!InstallCallback() || event_filter_ == nullptr) MessageDlg(Refusal(), mtInformation, {mbOK});
}

template <class Base>
void TvcPdeDataSet<Base>::SetOnFilterOptions(TvcOnFilterOptions Value) {
  if (filter_.SetOptions(Value) && this->Active()) this->Refresh();
}

template <class Base>
void TvcPdeDataSet<Base>::DoAfterOpen() {
  // The base class goes first, so the dataset is fully open before the callback is put on its
  // cursor.
  Base::DoAfterOpen();
  if (filter_.OnFilter && (!InstallCallback() || event_filter_ == nullptr)) MessageDlg(Refusal(), mtInformation, {mbOK});
  // The rows are readable once open: the answer is saved here.
  if (!answer_name_.empty()) vcSaveAnswerTable(this, answer_name_);
}

template <class Base>
void TvcPdeDataSet<Base>::CloseCursor() {
  FreeLookupTables();
  Base::CloseCursor();
  // The handle belonged to the cursor just closed. If it were kept, the next install would try to
  // drop it from a new cursor that never had it.
  event_filter_ = nullptr;
}

template <class Base>
void TvcPdeDataSet<Base>::DoBeforePost() {
  // A BeforePost handler may still change values, so the masks are checked after it has run.
  Base::DoBeforePost();
  if (validate_with_mask_) vcValidatePictureFields(this, OnInvalidValue);
}

template <class Base>
void TvcPdeDataSet<Base>::DoOnCalcFields() {
  vcDataSetRemoveObsolete(this, lookup_fields_.get(), lookup_links_.get(), control_type_.get());
  vcDataSetDoOnCalcFields(this, lookup_fields_.get(), lookup_links_.get(), lookup_tables_);
  // Last, so that an OnCalcFields handler runs after the lookup step and finds its results in
  // place.
  Base::DoOnCalcFields();
}

template <class Base>
void TvcPdeDataSet<Base>::DataEvent(TDataEvent Event, std::intptr_t Info) {
  Base::DataEvent(Event, Info);
  filter_.EndHourglass();
}

// The template's bodies are in this file, so other files can link only against the bases
// instantiated here. A new base class needs its own line.
template class TvcPdeDataSet<TQuery>;
template class TvcPdeDataSet<TStoredProc>;
template class TvcPdeDataSet<TDBDataSet>;

namespace {
const char* const kLiveRefusal =
    "Local filtering is not supported on a Live-Query which contains a Where clause in the SQL string. To perform a "
    "local filter on this query, you will need to set its RequestLive property to False.";

// The properties shared by the three classes, built for the concrete class C. OnFilter is set
// through SetOnFilter, since an open dataset must install the callback at once, while
// OnInvalidValue is a plain assignment.
template <class C>
std::vector<TPropInfo> CommonProps() {
  return {PublishedStrings<C>("ControlType", &C::ControlType, &C::SetControlType),
          PublishedStrings<C>("LookupFields", &C::LookupFields, &C::SetLookupFields),
          PublishedStrings<C>("LookupLinks", &C::LookupLinks, &C::SetLookupLinks),
          PublishedStrings<C>("PictureMasks", &C::PictureMasks, &C::SetPictureMasks),
          PublishedSet<C>("OnFilterOptions", &C::OnFilterOptions, &C::SetOnFilterOptions),
          PublishedEvent<C, TvcTableFilterEvent>(
              "OnFilter", [](C* d) { return d->OnFilter(); },
              [](C* d, const TvcTableFilterEvent& e) { d->SetOnFilter(e); }),
          PublishedEvent<C, TvcInvalidValueEvent>(
              "OnInvalidValue", [](C* d) { return d->OnInvalidValue; },
              [](C* d, const TvcInvalidValueEvent& e) { d->OnInvalidValue = e; })};
}

// The variable exists for its initializer, which registers the properties at program start.
// ValidateWithMask is added per class because TvcQBE does not publish it.
const bool kRegistered = [] {
  auto query = CommonProps<TvcQuery>();
  query.push_back(
      PublishedBoolean<TvcQuery>("ValidateWithMask", &TvcQuery::ValidateWithMask, &TvcQuery::SetValidateWithMask));
  RegisterProperties(TvcQuery::StaticClassInfo(), query);
  auto proc = CommonProps<TvcStoredProc>();
  proc.push_back(PublishedBoolean<TvcStoredProc>("ValidateWithMask", &TvcStoredProc::ValidateWithMask,
                                                 &TvcStoredProc::SetValidateWithMask));
  RegisterProperties(TvcStoredProc::StaticClassInfo(), proc);
  auto qbe = CommonProps<TvcQBE>();
  qbe.push_back(PublishedStrings<TvcQBE>("QBE", &TvcQBE::QBE, &TvcQBE::SetQBE));
  qbe.push_back(PublishedString<TvcQBE>("AnswerTable", &TvcQBE::AnswerTable, &TvcQBE::SetAnswerTable));
  qbe.push_back(PublishedBoolean<TvcQBE>("AuxiliaryTables", &TvcQBE::AuxiliaryTables, &TvcQBE::SetAuxiliaryTables));
  qbe.push_back(PublishedBoolean<TvcQBE>("BlankAsZero", &TvcQBE::BlankAsZero, &TvcQBE::SetBlankAsZero));
  RegisterProperties(TvcQBE::StaticClassInfo(), qbe);
  return true;
}();
}  // namespace

TvcQuery::~TvcQuery() {
  try {
    // Closed here and not left to the base destructors: once those of the underlying dataset run,
    // virtual calls no longer reach this class's CloseCursor.
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
}

std::string TvcQuery::Refusal() const { return kLiveRefusal; }

TvcStoredProc::~TvcStoredProc() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
}

std::string TvcStoredProc::Refusal() const { return kLiveRefusal; }

// ---- QBE -------------------------------------------------------------------------------------

TvcQBE::TvcQBE(TComponent* AOwner) : TvcPdeDataSet<TDBDataSet>(AOwner), qbe_(std::make_unique<TStringList>()) {}

TvcQBE::~TvcQBE() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
  // Needed after Close as well, since DescribeColumns can make an answer for a dataset that was
  // never opened.
  DropAnswer();
}

std::string TvcQBE::Refusal() const { return "Local Filtering is not supported on this QBE."; }

void TvcQBE::SetQBE(TStrings* Value) {
  if (Value == nullptr)
    qbe_->Clear();
  else
    qbe_->Assign(*Value);
  if (Active()) {
    // Only opening runs the query, so new text takes effect on an open dataset by closing and
    // opening it.
    Close();
    Open();
  }
}

// Names and values are parallel lists paired by index, so they must grow and shrink together. A
// new value does not rerun an open query; it is used the next time the text is built.
void TvcQBE::SetParam(const std::string& Name, const std::string& Value) {
  for (size_t i = 0; i < param_names_.size(); ++i) {
    if (param_names_[i] == Name) {
      param_values_[i] = Value;
      return;
    }
  }
  param_names_.push_back(Name);
  param_values_.push_back(Value);
}

// A name never set and one set to an empty value both give an empty string.
std::string TvcQBE::GetParam(const std::string& Name) const {
  for (size_t i = 0; i < param_names_.size(); ++i)
    if (param_names_[i] == Name) return param_values_[i];
  return {};
}

void TvcQBE::ClearParams() {
  param_names_.clear();
  param_values_.clear();
}

// Builds the text to run from a copy of the lines, leaving the QBE property with its references
// intact. With A set to 1 and AB set to 2, the line ~AB, ~A becomes 2, 1.
std::string TvcQBE::QueryText() const {
  TStringList lines;
  for (int i = 0; i < qbe_->Count(); ++i) {
    std::string line = qbe_->Get(i);
    if (line.find('~') != std::string::npos) {
      // Longer names first, so that "~AB" is not read as "~A" and a "B".
      std::vector<size_t> by_length(param_names_.size());
      for (size_t k = 0; k < by_length.size(); ++k) by_length[k] = k;
      std::stable_sort(by_length.begin(), by_length.end(),
                       [&](size_t a, size_t b) { return param_names_[a].size() > param_names_[b].size(); });
      for (size_t k : by_length) {
        std::string ref = "~" + param_names_[k];
        std::string value = param_values_[k].substr(0, 255);
        // Names are found without regard to case, on an upper-cased copy, while the replacement is
        // made in the line itself. The search resumes behind the inserted value, so a value that
        // contains its own reference cannot loop for ever.
        for (size_t at = UpperCase(line).find(UpperCase(ref)); at != std::string::npos;
             at = UpperCase(line).find(UpperCase(ref), at + value.size()))
          line.replace(at, ref.size(), value);
      }
      // A reference to a name never set reads as a blank.
      for (size_t at = line.find('~'); at != std::string::npos; at = line.find('~', at + 1)) {
        size_t end = at + 1;
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_' ||
                                     line[end] == '#'))
          ++end;
        // A tilde with no name character after it is ordinary text and stays.
        if (end > at + 1) line.replace(at, end - at, " ");
      }
    }
    lines.Add(line);
  }
  return vcGetQueryText(&lines, false);
}

// False means either that the query did not run or that it ran without producing an answer, as one
// that changes tables does; in the second case the count of affected rows is still set.
bool TvcQBE::PerformQuery() {
  DropAnswer();
  rows_affected_ = 0;
  TPdeQbeResult result;
  bool ran;
  {
    TScreenCursor hourglass;
    ran = vcRunQBE(this, QueryText(), auxiliary_tables_, blank_as_zero_, result);
  }
  if (!ran) return false;
  rows_affected_ = result.RowsAffected;
  answer_ = result.AnswerTable;
  answer_line_ = result.AnswerName;
  return result.HasAnswer;
}

void TvcQBE::DropAnswer() {
  if (answer_.empty()) return;
  try {
    PdeDropAnswer(this, answer_);
  } catch (...) {
    // The answer table is temporary: it goes with the connection in any case.
  }
  // Cleared even when the drop failed, so it is not tried again and the next run starts without an
  // answer.
  answer_.clear();
}

void TvcQBE::SetActive(bool Value) {
  // The query runs before the base class opens, because the columns and rows are read from its
  // answer. Closing, and any request while the component is being loaded, goes straight to the
  // base class.
  if (Value && !Active() && !ComponentState().Contains(csReading)) {
    if (qbe_->Count() == 0 || Trim(qbe_->Get(0)).empty()) DatabaseError("Error creating cursor handle", this);
    // No answer: nothing opens.
    if (!PerformQuery()) return;
  }
  TvcPdeDataSet<TDBDataSet>::SetActive(Value);
}

void TvcQBE::DescribeColumns(std::vector<Column>& Columns) {
  if (answer_.empty()) {
    // Asked for its fields while closed: a query that would change tables is
    // not run for that, and has none.
    if (PdeTranslateQBE(Database(), QueryText(), blank_as_zero_).Select.empty() || !PerformQuery()) return;
  }
  DescribeTable(answer_, Columns);
}

void TvcQBE::FetchKeyset(std::vector<std::int64_t>& RowIds, std::vector<std::vector<TPdeValue>>* Rows) {
  ReadTable(answer_, RowIds, Rows);
}

void TvcQBE::CloseCursor() {
  // The cursor reads from the answer table, so it is closed before the table is dropped.
  TvcPdeDataSet<TDBDataSet>::CloseCursor();
  DropAnswer();
}

void TvcQBE::DoAfterOpen() {
  TvcPdeDataSet<TDBDataSet>::DoAfterOpen();
  // The AnswerTable property takes precedence over the name given in the query's own answer line.
  // Saving happens while the dataset is open, as closing drops the temporary answer.
  std::string name = !answer_table_.empty() ? answer_table_ : vcQbeAnswerTableName(answer_line_);
  if (!name.empty()) vcSaveAnswerTable(this, name);
}
