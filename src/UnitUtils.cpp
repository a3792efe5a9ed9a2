#include "UnitUtils.h"

#include <windows.h>

#include <cstring>

#include "InstallationGuard.h"
#include "LaunchSteps.h"
#include "win/FileUtils.h"
#include "win/SysText.h"

static_assert(TLaunchApi::kSynchronize == SYNCHRONIZE, "access right");
static_assert(TLaunchApi::kInfinite == INFINITE, "wait without limit");

namespace {

class TWin32LaunchApi final : public TLaunchApi {
 public:
  explicit TWin32LaunchApi(TInstallationGuard* held) : held_(held) {}
  bool Start(std::string& commandLine, Started& started) override {
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    // The command line must be writable: CreateProcess may change the buffer in place.
    const BOOL ok = ::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &info);
    if (held_) {
      // Closing the held handles may set the last error, which the failure's text is taken from.
      const DWORD error = ::GetLastError();
      held_->Release();
      ::SetLastError(error);
    }
    if (!ok) return false;
    started.process = info.hProcess;
    started.thread = info.hThread;
    started.processId = info.dwProcessId;
    return true;
  }
  void WaitForInputIdle(Handle process, uint32_t milliseconds) override {
    ::WaitForInputIdle(process, milliseconds);
  }
  Handle OpenProcess(uint32_t access, uint32_t processId) override {
    return ::OpenProcess(access, FALSE, processId);
  }
  bool WaitForSingleObject(Handle handle, uint32_t milliseconds) override {
    // WAIT_FAILED is the one result an infinite wait on a process can give short of its end.
    return ::WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
  }
  bool GetExitCode(Handle process, uint32_t& code) override {
    DWORD value = 0;
    if (!::GetExitCodeProcess(process, &value)) return false;
    code = value;
    return true;
  }
  bool CloseHandle(Handle handle) override { return ::CloseHandle(handle) != FALSE; }
  std::string LastErrorText() override { return GetLastErrorText(); }

 private:
  TInstallationGuard* held_;
};

}  // namespace

uint32_t CreateProcessAndWait(const std::string& command, const std::string& parameters,
                              TInstallationGuard* heldUntilStarted) {
  TWin32LaunchApi api(heldUntilStarted);
  return RunLaunchSteps(api, command, parameters, AnsiLeadByte);
}
