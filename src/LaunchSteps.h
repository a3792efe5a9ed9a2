// The steps of starting a program and waiting for its end, apart from the system that runs them:
// the order of the waits and closes and which error reaches the caller. Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <string>

#include "SysUtils.h"

// A started program that was ended by an exception (exit code 0xC0000000 or above): the update's
// exchanger crashed, which an unattended run tells apart from one that could not be started.
class EProgramCrashed : public Exception {
 public:
  using Exception::Exception;
  // Defined in LaunchSteps.cpp, so that the class's type information lives in one object: the
  // program's link-time optimisation fails on a copy in each object that catches it.
  ~EProgramCrashed() override;
};

// The few system calls a launch makes. UnitUtils binds them to Win32; a handle is an opaque pointer.
class TLaunchApi {
 public:
  using Handle = void*;
  struct Started {
    Handle process = nullptr;
    Handle thread = nullptr;
    uint32_t processId = 0;
  };

  static constexpr uint32_t kSynchronize = 0x00100000;
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  virtual ~TLaunchApi() = default;
  // Starts the program named by the command line's first token. The buffer may be changed.
  virtual bool Start(std::string& commandLine, Started& started) = 0;
  virtual void WaitForInputIdle(Handle process, uint32_t milliseconds) = 0;
  // Null on failure.
  virtual Handle OpenProcess(uint32_t access, uint32_t processId) = 0;
  // True once the object is signalled; false when the wait failed (its text is then the last error).
  virtual bool WaitForSingleObject(Handle handle, uint32_t milliseconds) = 0;
  // False when the code cannot be read.
  virtual bool GetExitCode(Handle process, uint32_t& code) = 0;
  virtual bool CloseHandle(Handle handle) = 0;
  // The system's text for the calling thread's last error; taken at once after a failed call.
  virtual std::string LastErrorText() = 0;
};

// "CreateProcessAndWait(" command "," parameters "): "
std::string LaunchErrorPrefix(const std::string& command, const std::string& parameters);

// The quoted command, one blank, the parameters.
std::string LaunchCommandLine(const std::string& command, const std::string& parameters);

// "0x" and the code in eight upper-case hex digits.
std::string ExitCodeText(uint32_t code);

// Starts the program, waits for its end, closes what the start produced and returns its exit code (0
// when it cannot be read); throws Exception on failure (a failed start, wait or close: the prefix and
// the system's text), which includes EProgramCrashed for a program that was ended by an exception (exit
// code 0xC0000000 or above). `isLead` tells the command's double-byte characters, for the program's
// file name in that error.
uint32_t RunLaunchSteps(TLaunchApi& api, const std::string& command, const std::string& parameters,
                        const LeadBytePredicate& isLead = NoLeadBytes);
