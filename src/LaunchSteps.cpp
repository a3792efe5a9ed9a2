#include "LaunchSteps.h"

#include "ProgramTexts.h"
#include "SysUtils.h"

namespace {

constexpr uint32_t kIdleWaitMilliseconds = 2000;
// Codes of this severity are the system's: a process ended by an exception such as 0xC0000005.
constexpr uint32_t kFirstExceptionCode = 0xC0000000;

// A handle whose close the steps have not reached yet. The destructor closes it only when something
// unforeseen (out of memory) unwinds the steps early; on every planned path the steps close it
// themselves, in their order, and look at the result.
class TPendingHandle {
 public:
  TPendingHandle(TLaunchApi& api, TLaunchApi::Handle handle) : api_(api), handle_(handle) {}
  TPendingHandle(const TPendingHandle&) = delete;
  TPendingHandle& operator=(const TPendingHandle&) = delete;
  ~TPendingHandle() {
    if (handle_) api_.CloseHandle(handle_);
  }

  bool IsOpen() const { return handle_ != nullptr; }
  TLaunchApi::Handle Get() const { return handle_; }
  bool Close() {
    TLaunchApi::Handle handle = handle_;
    handle_ = nullptr;
    return api_.CloseHandle(handle);
  }
  void Abandon() { handle_ = nullptr; }

 private:
  TLaunchApi& api_;
  TLaunchApi::Handle handle_;
};

}  // namespace

EProgramCrashed::~EProgramCrashed() = default;

std::string LaunchErrorPrefix(const std::string& command, const std::string& parameters) {
  return texts::kLaunchErrorBegin + command + texts::kLaunchErrorSeparator + parameters +
         texts::kLaunchErrorEnd;
}

std::string ExitCodeText(uint32_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xF];
  return text;
}

std::string LaunchCommandLine(const std::string& command, const std::string& parameters) {
  // The quotes keep a path with blanks in one piece: without an application name the system takes
  // the program from the first token, and an unquoted "C:\a b\x.exe" would start "C:\a.exe".
  return "\"" + command + "\" " + parameters;
}

namespace {

uint32_t RunSteps(TLaunchApi& api, const std::string& command, const std::string& parameters,
                  const LeadBytePredicate& isLead) {
  // Built before the start: the start may rewrite the command line's buffer.
  const std::string prefix = LaunchErrorPrefix(command, parameters);
  std::string commandLine = LaunchCommandLine(command, parameters);

  TLaunchApi::Started started;
  if (!api.Start(commandLine, started)) throw Exception(prefix + api.LastErrorText());
  // Declared so that an early unwind closes them in the planned order: second, process, thread.
  TPendingHandle thread(api, started.thread);
  TPendingHandle process(api, started.process);

  // A console program, or one that never reads input, makes this wait fail or time out; either way
  // the start is far enough along.
  api.WaitForInputIdle(process.Get(), kIdleWaitMilliseconds);

  TPendingHandle second(api, api.OpenProcess(TLaunchApi::kSynchronize, started.processId));
  // Without the second handle, wait on the process handle (it carries the right to wait): the call
  // must not return while the program still runs, or a retry would rewrite files under it. A handle
  // that was never opened has nothing to close and so no error to report.
  bool failed = false;
  std::string errorText;
  const bool ended =
      api.WaitForSingleObject(second.IsOpen() ? second.Get() : process.Get(), TLaunchApi::kInfinite);
  // A failed wait is no end: the program may still run, and its code would read as STILL_ACTIVE (259),
  // an ordinary end. So it is an error, and the code is not read at all.
  if (!ended) {
    failed = true;
    errorText = api.LastErrorText();
  }

  // Only the handle from the start may read the code: the second one carries SYNCHRONIZE alone. A code
  // that cannot be read counts as an ordinary end; any code below the system's exception range does
  // too: the tool's own codes are only handed on, for the log.
  uint32_t exitCode = 0;
  const bool crashed = ended && api.GetExitCode(process.Get(), exitCode) && exitCode >= kFirstExceptionCode;

  // Each failed close replaces the error before it: the caller gets the one raised last. The text is
  // taken right after the failing call, before anything else can change the last error.
  if (second.IsOpen() && !second.Close()) {
    failed = true;
    errorText = api.LastErrorText();
  }
  if (!process.Close()) {
    failed = true;
    errorText = api.LastErrorText();
    // The thread handle is left open on purpose. A process handle that will not close means our
    // handle values are no longer what we opened (closed elsewhere, perhaps reused by now); closing
    // one more of them blindly could close a handle that some other part of the program owns, which
    // is worse than leaking one thread handle.
    thread.Abandon();
  } else if (!thread.Close()) {
    failed = true;
    errorText = api.LastErrorText();
  }
  if (failed) throw Exception(prefix + errorText);
  if (crashed) {
    const std::string fileName = command.substr(ExtractFileDir(command, isLead).size());
    throw EProgramCrashed(FormatText(texts::kLaunchCrashed, {fileName, ExitCodeText(exitCode)}));
  }
  return exitCode;
}

}  // namespace

uint32_t RunLaunchSteps(TLaunchApi& api, const std::string& command, const std::string& parameters,
                        const LeadBytePredicate& isLead) {
  uint32_t code = 0;
  MapOutOfMemory([&] { code = RunSteps(api, command, parameters, isLead); });
  return code;
}
