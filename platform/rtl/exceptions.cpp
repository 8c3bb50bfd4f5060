#include "platform/rtl/exceptions.h"

#include <cstring>

// The constructors that format their message are defined with Format
// (format.cpp): exceptions sit below every unit that raises them.

Exception::Exception(std::string message) : message_(std::move(message)) {}

Exception::~Exception() = default;

void Abort() { throw EAbort("Operation aborted"); }

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(const std::string& format, std::initializer_list<TVarRec> args) {
  throw EDatabaseError(format, args);
}

void DatabaseErrorFmt(const std::string& format, const std::vector<TVarRec>& args) {
  throw EDatabaseError(format, args);
}

void RaiseFileOpenError(const std::string& file_name, int error_number) {
  throw EFOpenError("Cannot open file \"" + file_name + "\". " + std::strerror(error_number));
}

void RaiseFileCreateError(const std::string& file_name, int error_number) {
  throw EFCreateError("Cannot create file \"" + file_name + "\". " + std::strerror(error_number));
}
