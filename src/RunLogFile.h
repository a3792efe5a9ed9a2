// The log file of /LOG: one stamped line per message, appended in UTF-8.
#pragma once

#include <string>

class TRunLogFile {
 public:
  // No file: every Write does nothing. From here on the program's own .exe is never taken as the log.
  void SetPath(const std::string& path);
  bool Enabled() const { return !path_.empty(); }
  // The installation directory of the run: from here on its package file, exchanger and application
  // are never taken as the log either, whether they exist yet or not.
  void SetInstallDir(const std::string& dir);
  // Appends `message` (ANSI code page) as one line. Never fails: a log that cannot be written must
  // not change what the update does or the code it ends with. The line is not written, and no file is
  // made, where the log's path names one of the files above by any name (case, "..", a short name, a
  // hard link), where the file is not a regular file with one name, or where a folder of the path is
  // a reparse point. Missing folders are made with kFolderSecurity. A new log starts with the
  // byte-order mark, before any other run's line.
  void Write(const std::string& message) const noexcept;

  // The rights of the folders that Write makes: SYSTEM and Administrators full control, Users read and
  // execute; given to all below, none taken from above.
  static constexpr const char* kFolderSecurity = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

 private:
  std::string path_;
  // The program, then the installation's package file, exchanger and application ("" while unknown).
  std::string guarded_[4];
};
