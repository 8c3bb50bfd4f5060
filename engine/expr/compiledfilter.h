// A filter condition made only of comparisons between stored fields and
// constants, joined by AND, OR and NOT, turned into a direct test of record
// buffers: each field's bytes are taken from where the table keeps them, the
// constants are prepared once, and texts are compared without building a
// value per step. Its answer is the evaluator's for every record (the same
// comparison routines decide); a condition of any other shape is not
// compiled and stays with the evaluator.
#pragma once

#include <memory>

#include "engine/expr/exprtoken.h"

namespace vdb {

class TFilterTable;

class TCompiledFilter {
 public:
  // The test for token over table's records, or nil when token has another
  // shape or names a field that is not read straight from the record.
  static std::unique_ptr<TCompiledFilter> Compile(const TFilterToken* token, TFilterTable& table);
  ~TCompiledFilter();
  TCompiledFilter(const TCompiledFilter&) = delete;
  TCompiledFilter& operator=(const TCompiledFilter&) = delete;

  // Whether the record (a buffer as ReadFilterRecord delivers it) passes.
  bool Test(const Byte* record);
  // Asks the processor for the bytes Test will read of a record.
  void Prefetch(const Byte* record) const;

  struct Impl;

 private:
  explicit TCompiledFilter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vdb
