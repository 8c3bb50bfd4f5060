// Record filters for the engine's tables: the factory that gives each open
// TDataFile its TRecordFilters, reading records, fields and keys through the
// table and handing the bitmaps to its index file's navigation. The dataset
// layer installs it once, with the handler that shows a filter callback's
// exception (the application's).
#pragma once

#include <exception>
#include <functional>

namespace vdb {

using TFilterExceptionHandler = std::function<void(std::exception_ptr error)>;

// Installs the filters' factory for every table opened from here on.
void InstallRecordFilters(TFilterExceptionHandler handler = {});

}  // namespace vdb
