// Exceptions of the host library.
#pragma once

#include <stdexcept>
#include <string>

namespace wg2::host {

// Base of every failure the host reports; the message is a complete sentence for a person.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The input file cannot be opened or read, or is not of a kind the filter reads; code() is the
// errno that says why, or 0.
class FileError : public Error {
public:
    explicit FileError(const std::string& what, int code = 0) : Error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The filter module cannot be found, loaded, or lacks an entry point or data table.
class ModuleError : public Error {
public:
    using Error::Error;
};

// An output file cannot be written.
class OutputError : public Error {
public:
    using Error::Error;
};

// The filter broke the calling contract: it could not set up a document, or it went on
// without end.
class FilterError : public Error {
public:
    using Error::Error;
};

} // namespace wg2::host
