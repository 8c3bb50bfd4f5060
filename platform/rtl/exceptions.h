// The exception hierarchy of the run-time library. Every failure the system
// reports derives from Exception, which carries the message shown to the user.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/rtl/varrec.h"

class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {});
  // The message made by Format(format, args) (defined in format.cpp):
  //   throw EConvertError("'%s' is not a valid integer value", {text});
  Exception(const std::string& format, std::initializer_list<TVarRec> args);
  Exception(const std::string& format, const std::vector<TVarRec>& args);
  ~Exception() override;

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

  // The class name, as exception displays and tests name it.
  virtual const char* ClassName() const noexcept { return "Exception"; }
  int HelpContext() const noexcept { return help_context_; }
  void SetHelpContext(int context) noexcept { help_context_ = context; }

 private:
  std::string message_;
  int help_context_ = 0;
};

#define VELMORA_DECLARE_EXCEPTION(Name, Base)                              \
  class Name : public Base {                                               \
   public:                                                                 \
    using Base::Base;                                                      \
    const char* ClassName() const noexcept override { return #Name; }      \
  }

// Silent exception: unwinds without a message being shown.
VELMORA_DECLARE_EXCEPTION(EAbort, Exception);
VELMORA_DECLARE_EXCEPTION(EConvertError, Exception);
VELMORA_DECLARE_EXCEPTION(EDatabaseError, Exception);
VELMORA_DECLARE_EXCEPTION(EListError, Exception);
VELMORA_DECLARE_EXCEPTION(EStringListError, EListError);
VELMORA_DECLARE_EXCEPTION(EBitsError, Exception);
VELMORA_DECLARE_EXCEPTION(EInvalidCast, Exception);
VELMORA_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VELMORA_DECLARE_EXCEPTION(EInvalidPointer, Exception);
VELMORA_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VELMORA_DECLARE_EXCEPTION(EVariantError, Exception);
VELMORA_DECLARE_EXCEPTION(EComponentError, Exception);
VELMORA_DECLARE_EXCEPTION(EInOutError, Exception);
VELMORA_DECLARE_EXCEPTION(EStreamError, Exception);
VELMORA_DECLARE_EXCEPTION(EFOpenError, EStreamError);
VELMORA_DECLARE_EXCEPTION(EFCreateError, EStreamError);
VELMORA_DECLARE_EXCEPTION(EReadError, EStreamError);
VELMORA_DECLARE_EXCEPTION(EWriteError, EStreamError);
VELMORA_DECLARE_EXCEPTION(EMathError, Exception);
VELMORA_DECLARE_EXCEPTION(EZeroDivide, EMathError);
VELMORA_DECLARE_EXCEPTION(EOverflow, EMathError);
VELMORA_DECLARE_EXCEPTION(EInvalidOp, EMathError);
VELMORA_DECLARE_EXCEPTION(EIntError, Exception);
VELMORA_DECLARE_EXCEPTION(EIntOverflow, EIntError);
VELMORA_DECLARE_EXCEPTION(ERangeError, EIntError);
VELMORA_DECLARE_EXCEPTION(EDivByZero, EIntError);

// Raises EAbort with the platform's text "Operation aborted".
[[noreturn]] void Abort();

// Raise EDatabaseError with the message as given / as formatted. The variants
// that prefix a component's name live with the dataset classes.
[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void DatabaseErrorFmt(const std::string& format, std::initializer_list<TVarRec> args);
[[noreturn]] void DatabaseErrorFmt(const std::string& format, const std::vector<TVarRec>& args);

// The messages of files that cannot be opened or created, with the reason the
// system gave (errno): 'Cannot open file "name". No such file or directory'.
[[noreturn]] void RaiseFileOpenError(const std::string& file_name, int error_number);
[[noreturn]] void RaiseFileCreateError(const std::string& file_name, int error_number);
