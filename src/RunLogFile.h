// The log file of /LOG: one stamped line per message, appended in UTF-8.
#pragma once

#include <string>

class TRunLogFile {
 public:
  // No file: every Write does nothing.
  void SetPath(const std::string& path) { path_ = path; }
  bool Enabled() const { return !path_.empty(); }
  // Appends `message` (ANSI code page) as one line. Never fails: a log that cannot be written must
  // not change what the update does or the code it ends with.
  void Write(const std::string& message) const noexcept;

 private:
  std::string path_;
};
