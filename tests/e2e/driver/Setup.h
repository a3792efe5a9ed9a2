// What an end-to-end test sets up around the program: the files it is given on the command line,
// folders and files of its own, the lookup's registry value, a demo installation.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

// The test program's settings, from its command line ("--name=value" words that GoogleTest leaves):
// program, damaged, flipped, renamed, warning, fixture, standin, package, drive, shots. Unix paths become DOS
// paths.
void ParseSettings(int argc, char** argv);
// A setting; empty if it was not given.
const std::string& Setting(const std::string& name);

// A Unix path as Windows sees it (Wine's own converter); other paths as they are.
std::string DosPath(const std::string& path);

bool ReadWholeFile(const std::string& path, std::string& bytes);
// The file at `path` holds exactly the package that the program carries (the setting "package").
::testing::AssertionResult HoldsThePackage(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Windows-1252 text (the program's texts) as UTF-8 (its log file's).
std::string Utf8(const std::string& text);
bool FileExists(const std::string& path);
bool SetReadOnly(const std::string& path);
void RemoveTree(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> FolderNames(const std::string& path);

// A fresh folder under the temporary folder (long path, no trailing backslash), removed with all it
// holds when the object goes.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  const std::string& Path() const { return path_; }
  // A folder inside, created.
  std::string Sub(const std::string& name) const;

 private:
  std::string path_;
};

// The registry value that the program reads at its first show (HKLM, the lookup's key and value).
// Whatever was there is put back when the object goes. Tests that use one hold the lock that guards
// the shared prefix's lookup value.
class LookupValue {
 public:
  LookupValue();
  LookupValue(const LookupValue&) = delete;
  LookupValue& operator=(const LookupValue&) = delete;
  ~LookupValue();
  bool Set(DWORD type, const std::string& data);
  // A REG_SZ naming the application's .exe in `folder`, as its installer writes it.
  bool SetInstallFolder(const std::string& folder);
  // No value (the key stays).
  bool Remove();
  // No key at all (put back with the value when the object goes).
  bool RemoveKey();

 private:
  bool existed_ = false;
  DWORD type_ = 0;
  std::string data_;
};

// A stand-in built beside the stand-in exchanger (exchanger_files.h names them).
std::string StandIn(const char* name);
// Rewrites the file version in the version resource of the .exe at `path` ("3.0.0.5"): a copy of a
// stand-in at any version, without a build for each.
bool SetFileVersion(const std::string& path, const std::string& version);

// A demo installation of the application: a folder with the stand-in application at the update's old
// version and the stand-in exchanger as the exchanger tool, with the application's new build beside
// it, which the exchanger puts in place.
class Installation {
 public:
  // With `exchanger` false there is no tool. `config` goes to the stand-in ("exit=3", "hold=NAME",
  // "update=0").
  Installation(const std::string& folder, bool exchanger = true, const std::string& config = "exit=0");
  const std::string& Folder() const { return folder_; }
  // Puts the tool in place (after a run without one).
  bool PlaceExchanger(const std::string& config = "exit=0") const;
  // Puts the application at the update's old version back in place (after an update).
  bool PlaceApplication() const;
  std::string PackagePath() const;
  std::string ApplicationPath() const;
  // The stand-in's record of its start ("key" -> "value"); empty when it never started.
  std::map<std::string, std::string> Record() const;
  // How often the tool was started here.
  int Starts() const;

 private:
  std::string folder_;
};

// A named event that the stand-in exchanger waits for with "hold=NAME": the run stays inside its wait
// for the tool until the test lets it go.
class Hold {
 public:
  Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold();
  const std::string& Name() const { return name_; }
  void Release() const;

 private:
  std::string name_;
  HANDLE event_ = nullptr;
};

}  // namespace e2e
