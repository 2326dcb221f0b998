// The framework's exception classes.
//
// Every exception carries its message as UTF-8 (what()) and hands it out as
// UTF-16 through Message(), as the framework's Message property. The texts
// the framework raises itself are spelled here once.
//
// An exception is immutable once made: it may be read from any thread.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/win32/WinTypes.h"

namespace win {

// The root of the framework's exceptions.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString Msg) : message_(std::move(Msg)) {}

    const char* what() const noexcept override { return message_.c_str(); }
    // The message in UTF-16.
    WideString Message() const;

private:
    AnsiString message_;
};

// A value that cannot be converted, and an assignment between classes that do
// not know each other.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An index or a capacity outside a list.
class EListError : public Exception {
public:
    using Exception::Exception;
};

// The root of the stream errors.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be created: "Cannot create file "<name>". <reason>".
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A file that cannot be opened: "Cannot open file "<name>". <reason>".
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A read that delivered fewer bytes than asked for.
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
    using EStreamError::EStreamError;
};

// A write that took fewer bytes than given.
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
    using EStreamError::EStreamError;
};

// A failed allocation of the memory manager.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
    using Exception::Exception;
};

}  // namespace win
