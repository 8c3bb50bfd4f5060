// The ten to-do lists, one table per event slot (0 miscellaneous, 1 the
// wedding, 2 to 9 the named events): their layout, their creation, the
// built-in lists a new table is filled with, and the days-left refresh.
#pragma once

#include <string>
#include <vector>

#include "engine/dataset/dbtable.h"
#include "platform/rtl/sysutils.h"

namespace planner {

// The current slot's event date (zero until a slot is selected).
extern TDateTime CurrentEventDate;

// "Event" + n + ".dat".
std::string ToDoTableName(int slot);
// Whether the slot's table is in the folder (the name's case does not matter).
bool ToDoTableExists(const std::string& dir, int slot);

// Replaces the table's field and index definitions with the to-do layout:
// RecordID, BYDATE, BY (4), DAYS, INIT (12), ITEM (250); the primary index
// and TODOINDEX1 on BYDATE.
void DefineToDoTable(vdb::TVDBTable* table);

// Appends one item, not done, due on the day `date` falls in.
void AddToDoItem(TDataSet* table, TDateTime date, const std::string& text);
// Appends items[i] due on start + i * step.
void SpreadToDoItems(TDataSet* table, TDateTime start, const std::vector<std::string>& items, double step);
// The built-in list of CurrentEventSlot, dated from `event_date`: the wedding
// list for slot 1, otherwise AddEventToDoDefaults. `caption` is the slot's
// event caption as the settings record holds it.
void AddWeddingToDoDefaults(TDataSet* table, TDateTime event_date, const std::string& caption);
// The event list (slots 2 to 9, naming the slot's event caption) or the
// miscellaneous list (slot 0).
void AddEventToDoDefaults(TDataSet* table, TDateTime event_date, const std::string& caption);

// Creates the slot's table in `dir` (replacing any), fills it, held
// exclusively, with the built-in list of CurrentEventSlot dated from
// `event_date`, and leaves it open shared.
void CreateEventTable(vdb::TVDBTable* table, const std::string& dir, int slot, TDateTime event_date,
                      const std::string& caption);

// Sets DAYS of every record to the whole days from today to BYDATE (0 when
// there is no date); leaves the table on its first record. An empty table
// stays empty.
void RefreshDaysLeft(TDataSet* table);

}  // namespace planner
