// Errors and text rules shared by every layer. Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include "LibTexts.h"

// The general error: one message text. Every kind that the program shows derives from it.
class Exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// Stream and file errors.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// A memory stream whose block cannot be had at the asked size.
class EMemoryStreamError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};
// A layout that names a class or a method that the window does not declare.
class EClassNotFound : public EReadError {
 public:
  using EReadError::EReadError;
};

// An allocation that could not be had ("Nicht genügend Arbeitsspeicher").
class EOutOfMemory : public Exception {
 public:
  using Exception::Exception;
};

// Runs `step` with the system's out-of-memory turned into EOutOfMemory, so that a guard which catches
// Exception reports it like any other error.
template <typename F>
void MapOutOfMemory(F&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(libtexts::kOutOfMemory);
  }
}

// Tells whether a byte is the lead byte of a double-byte character. The default, for single-byte code
// pages such as 1252, is never; on Windows the ANSI code page's IsDBCSLeadByte is passed.
using LeadBytePredicate = std::function<bool(unsigned char)>;
bool NoLeadBytes(unsigned char);

// True when the last character of `text` is a backslash, not the second byte of a double-byte character.
bool EndsWithPathDelimiter(const std::string& text, const LeadBytePredicate& isLead = NoLeadBytes);

// Joins a file name to a directory text: a backslash first unless the text ends in one; "" becomes "\".
std::string JoinPath(const std::string& dir, const std::string& fileName,
                     const LeadBytePredicate& isLead = NoLeadBytes);

// The text up to and including the last backslash or colon; "" when it holds neither.
std::string ExtractFileDir(const std::string& path, const LeadBytePredicate& isLead = NoLeadBytes);

// Removes characters of code 32 or less at both ends; codes above 127 are ordinary characters.
std::string TrimControlAndBlanks(const std::string& text);

// Removes every trailing character of code 32 or less and every trailing full stop.
std::string TrimTrailingBlanksAndStops(const std::string& text);

// The standard error box's text: the message, plus a full stop when its last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

// printf-style %s replacement without the C runtime's formatting: each "%s" takes the next argument.
std::string FormatText(const std::string& pattern, std::initializer_list<std::string> args);
