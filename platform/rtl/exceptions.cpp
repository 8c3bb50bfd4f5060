#include "platform/rtl/exceptions.h"

Exception::Exception(std::string message) : message_(std::move(message)) {}

Exception::~Exception() = default;

void Abort() { throw EAbort("Operation aborted"); }
