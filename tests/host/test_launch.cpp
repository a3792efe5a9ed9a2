#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "LaunchSteps.h"
#include "SysUtils.h"

namespace {

// A recording stand-in for the system. It keeps a last-error text as the system keeps a code: every
// call overwrites it, a failing one with that call's own text, so a text taken late shows up as wrong.
class TRecordingApi : public TLaunchApi {
 public:
  bool startFails = false;
  bool openFails = false;
  std::set<std::string> failingCloses;  // "second", "process", "thread"
  bool waitThrows = false;
  bool exitCodeReadable = true;
  uint32_t exitCode = 0;

  std::vector<std::string> calls;
  std::string startedWith;
  std::set<std::string> open;  // handles handed out and not yet given to CloseHandle

  bool Start(std::string& commandLine, Started& started) override {
    calls.push_back("Start");
    startedWith = commandLine;
    commandLine.assign(commandLine.size(), '#');  // the system may rewrite the buffer
    if (Fail(startFails, "Start")) return false;
    started.process = Make("process");
    started.thread = Make("thread");
    started.processId = 4242;
    return true;
  }
  void WaitForInputIdle(Handle process, uint32_t milliseconds) override {
    calls.push_back("WaitForInputIdle(" + Name(process) + "," + std::to_string(milliseconds) + ")");
    Fail(false, "");
  }
  Handle OpenProcess(uint32_t access, uint32_t processId) override {
    calls.push_back("OpenProcess(" + Hex(access) + "," + std::to_string(processId) + ")");
    if (Fail(openFails, "OpenProcess")) return nullptr;
    return Make("second");
  }
  void WaitForSingleObject(Handle handle, uint32_t milliseconds) override {
    calls.push_back("WaitForSingleObject(" + Name(handle) + "," + Hex(milliseconds) + ")");
    Fail(false, "");
    if (waitThrows) throw std::runtime_error("not an Exception");
  }
  // Not recorded among the calls: the order of waits and closes is what the tables above check.
  bool GetExitCode(Handle process, uint32_t& code) override {
    if (Name(process) != "process") ADD_FAILURE() << "exit code read through " << Name(process);
    code = exitCode;
    return exitCodeReadable;
  }
  bool CloseHandle(Handle handle) override {
    const std::string name = Name(handle);
    calls.push_back("CloseHandle(" + name + ")");
    open.erase(name);
    return !Fail(failingCloses.count(name) > 0, "CloseHandle(" + name + ")");
  }
  std::string LastErrorText() override {
    calls.push_back("LastErrorText");
    return lastError_;
  }

 private:
  bool Fail(bool fails, const std::string& call) {
    lastError_ = fails ? "text of " + call : "overwritten";
    return fails;
  }
  Handle Make(const std::string& name) {
    Handle h = &slots_[name];
    names_[h] = name;
    open.insert(name);
    return h;
  }
  std::string Name(Handle h) const {
    if (!h) return "null";
    auto it = names_.find(h);
    return it == names_.end() ? "unknown" : it->second;
  }
  static std::string Hex(uint32_t v) {
    char s[16];
    snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(v));
    return s;
  }

  std::string lastError_ = "overwritten";
  std::map<std::string, int> slots_;
  std::map<Handle, std::string> names_;
};

using Calls = std::vector<std::string>;

const Calls kRunUntilCloses = {"Start", "WaitForInputIdle(process,2000)", "OpenProcess(0x100000,4242)",
                               "WaitForSingleObject(second,0xFFFFFFFF)"};

Calls Then(Calls calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

const char kCommand[] = "C:\\Program Files\\Q B\\QBExeExchange.exe";

TEST(LaunchSteps, CallsClosesAndErrors) {
  struct Case {
    const char* name;
    bool startFails;
    bool openFails;
    std::set<std::string> failingCloses;
    Calls expectedCalls;
    std::set<std::string> leftOpen;
    const char* expectedError;  // nullptr: returns normally
  } cases[] = {
      {"all succeed",
       false,
       false,
       {},
       Then(kRunUntilCloses, {"CloseHandle(second)", "CloseHandle(process)", "CloseHandle(thread)"}),
       {},
       nullptr},
      {"start fails",
       true,
       false,
       {},
       {"Start", "LastErrorText"},
       {},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of Start"},
      {"second close fails",
       false,
       false,
       {"second"},
       Then(kRunUntilCloses,
            {"CloseHandle(second)", "LastErrorText", "CloseHandle(process)", "CloseHandle(thread)"}),
       {},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(second)"},
      {"second and process closes fail: the later error wins, the thread stays open",
       false,
       false,
       {"second", "process"},
       Then(kRunUntilCloses,
            {"CloseHandle(second)", "LastErrorText", "CloseHandle(process)", "LastErrorText"}),
       {"thread"},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(process)"},
      {"second and thread closes fail: the later error wins",
       false,
       false,
       {"second", "thread"},
       Then(kRunUntilCloses, {"CloseHandle(second)", "LastErrorText", "CloseHandle(process)",
                              "CloseHandle(thread)", "LastErrorText"}),
       {},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(thread)"},
      {"process close fails: the thread stays open",
       false,
       false,
       {"process"},
       Then(kRunUntilCloses, {"CloseHandle(second)", "CloseHandle(process)", "LastErrorText"}),
       {"thread"},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(process)"},
      {"thread close fails",
       false,
       false,
       {"thread"},
       Then(kRunUntilCloses,
            {"CloseHandle(second)", "CloseHandle(process)", "CloseHandle(thread)", "LastErrorText"}),
       {},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(thread)"},
      {"second open fails: wait on the process handle, no error",
       false,
       true,
       {},
       {"Start", "WaitForInputIdle(process,2000)", "OpenProcess(0x100000,4242)",
        "WaitForSingleObject(process,0xFFFFFFFF)", "CloseHandle(process)", "CloseHandle(thread)"},
       {},
       nullptr},
      {"second open fails, then the process close fails",
       false,
       true,
       {"process"},
       {"Start", "WaitForInputIdle(process,2000)", "OpenProcess(0x100000,4242)",
        "WaitForSingleObject(process,0xFFFFFFFF)", "CloseHandle(process)", "LastErrorText"},
       {"thread"},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(process)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingApi api;
    api.startFails = c.startFails;
    api.openFails = c.openFails;
    api.failingCloses = c.failingCloses;
    std::string error;
    bool threw = false;
    try {
      RunLaunchSteps(api, kCommand, "");
    } catch (const Exception& e) {
      threw = true;
      error = e.Message();
    }
    EXPECT_EQ(api.calls, c.expectedCalls);
    EXPECT_EQ(api.open, c.leftOpen);
    EXPECT_EQ(threw, c.expectedError != nullptr);
    if (c.expectedError) {
      EXPECT_EQ(error, c.expectedError);
    }
    EXPECT_EQ(api.startedWith, "\"C:\\Program Files\\Q B\\QBExeExchange.exe\" ");
  }
}

// Not one of the planned failures: an error of another kind still closes everything on its way out.
TEST(LaunchSteps, ForeignErrorClosesAllHandles) {
  TRecordingApi api;
  api.waitThrows = true;
  EXPECT_THROW(RunLaunchSteps(api, kCommand, ""), std::runtime_error);
  EXPECT_EQ(api.calls,
            Then(kRunUntilCloses, {"CloseHandle(second)", "CloseHandle(process)", "CloseHandle(thread)"}));
  EXPECT_TRUE(api.open.empty());
}

// Only the system's exception codes are a crash; the tool's own codes, and a code that cannot be read,
// count as an ordinary end. Either way every handle is closed first.
TEST(LaunchSteps, ExceptionCodeIsACrash) {
  const struct {
    uint32_t code;
    bool readable;
    const char* message;  // null: no error
  } cases[] = {
      {0, true, nullptr},
      {3, true, nullptr},
      {0xBFFFFFFF, true, nullptr},
      {0xC0000005, false, nullptr},
      {0xC0000000, true, "QBExeExchange.exe wurde mit dem Ausnahmecode 0xC0000000 beendet"},
      {0xC0000005, true, "QBExeExchange.exe wurde mit dem Ausnahmecode 0xC0000005 beendet"},
      {0xFFFFFFFF, true, "QBExeExchange.exe wurde mit dem Ausnahmecode 0xFFFFFFFF beendet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ExitCodeText(c.code));
    TRecordingApi api;
    api.exitCode = c.code;
    api.exitCodeReadable = c.readable;
    if (c.message == nullptr) {
      EXPECT_NO_THROW(RunLaunchSteps(api, kCommand, ""));
    } else {
      try {
        RunLaunchSteps(api, kCommand, "");
        ADD_FAILURE() << "no error";
      } catch (const EProgramCrashed& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
    EXPECT_TRUE(api.open.empty());
  }
}

TEST(LaunchSteps, CommandLineAndPrefix) {
  struct Case {
    const char* command;
    const char* parameters;
    const char* commandLine;
    const char* prefix;
  } cases[] = {
      {"C:\\a b\\x.exe", "", "\"C:\\a b\\x.exe\" ", "CreateProcessAndWait(C:\\a b\\x.exe,): "},
      {"x.exe", "-q \"y z\"", "\"x.exe\" -q \"y z\"", "CreateProcessAndWait(x.exe,-q \"y z\"): "},
      {"", "", "\"\" ", "CreateProcessAndWait(,): "},
      {"D:\\Gr\xFC\xDF"
       "e\\t.exe",
       " p ",
       "\"D:\\Gr\xFC\xDF"
       "e\\t.exe\"  p ",
       "CreateProcessAndWait(D:\\Gr\xFC\xDF"
       "e\\t.exe, p ): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    EXPECT_EQ(LaunchCommandLine(c.command, c.parameters), c.commandLine);
    EXPECT_EQ(LaunchErrorPrefix(c.command, c.parameters), c.prefix);

    TRecordingApi api;
    api.startFails = true;
    try {
      RunLaunchSteps(api, c.command, c.parameters);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string(c.prefix) + "text of Start");
    }
    EXPECT_EQ(api.startedWith, c.commandLine);
  }
}

}  // namespace
