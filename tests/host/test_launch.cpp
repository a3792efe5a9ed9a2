#include <gtest/gtest.h>

#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "LaunchSteps.h"
#include "LibTexts.h"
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
  bool waitFails = false;
  std::string outOfMemoryIn;  // the call that runs out of memory
  bool exitCodeFails = false;
  uint32_t exitCode = 0;

  std::vector<std::string> calls;
  std::string startedWith;
  std::set<std::string> open;  // handles handed out and not yet given to CloseHandle

  bool Start(std::string& commandLine, Started& started) override {
    calls.push_back("Start");
    if (outOfMemoryIn == "Start") throw std::bad_alloc();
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
    if (outOfMemoryIn == "OpenProcess") throw std::bad_alloc();
    if (Fail(openFails, "OpenProcess")) return nullptr;
    return Make("second");
  }
  bool WaitForSingleObject(Handle handle, uint32_t milliseconds) override {
    calls.push_back("WaitForSingleObject(" + Name(handle) + "," + Hex(milliseconds) + ")");
    if (Fail(waitFails, "WaitForSingleObject")) return false;
    if (waitThrows) throw std::runtime_error("not an Exception");
    return true;
  }
  bool GetExitCode(Handle process, uint32_t& code) override {
    calls.push_back("GetExitCode(" + Name(process) + ")");
    if (Fail(exitCodeFails, "GetExitCode")) return false;
    code = exitCode;
    return true;
  }
  bool CloseHandle(Handle handle) override {
    const std::string name = Name(handle);
    calls.push_back("CloseHandle(" + name + ")");
    open.erase(name);
    return !Fail(failingCloses.count(name) > 0, "CloseHandle(" + name + ")");
  }
  std::string LastErrorText() override {
    calls.push_back("LastErrorText");
    if (outOfMemoryIn == "LastErrorText") throw std::bad_alloc();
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

const Calls kRunUntilWait = {"Start", "WaitForInputIdle(process,2000)", "OpenProcess(0x100000,4242)",
                             "WaitForSingleObject(second,0xFFFFFFFF)"};
// The code is read from the start's own handle after the wait and before any close.
const Calls kRunUntilCloses = {"Start", "WaitForInputIdle(process,2000)", "OpenProcess(0x100000,4242)",
                               "WaitForSingleObject(second,0xFFFFFFFF)", "GetExitCode(process)"};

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
        "WaitForSingleObject(process,0xFFFFFFFF)", "GetExitCode(process)", "CloseHandle(process)",
        "CloseHandle(thread)"},
       {},
       nullptr},
      {"second open fails, then the process close fails",
       false,
       true,
       {"process"},
       {"Start", "WaitForInputIdle(process,2000)", "OpenProcess(0x100000,4242)",
        "WaitForSingleObject(process,0xFFFFFFFF)", "GetExitCode(process)", "CloseHandle(process)",
        "LastErrorText"},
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

// A wait that fails is no end of the program: the code, which would read as still running and so pass
// for an ordinary end, is not read; every handle is closed, and the wait's text is the error unless a
// close fails after it. Not even a crash code counts then: nothing says the program has ended.
TEST(LaunchSteps, AFailedWaitIsAnError) {
  struct Case {
    const char* name;
    bool openFails;
    std::set<std::string> failingCloses;
    Calls expectedCalls;
    const char* expectedError;
  } cases[] = {
      {"the wait on the second handle fails",
       false,
       {},
       Then(kRunUntilWait,
            {"LastErrorText", "CloseHandle(second)", "CloseHandle(process)", "CloseHandle(thread)"}),
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of WaitForSingleObject"},
      {"no second handle, the wait on the process handle fails",
       true,
       {},
       {"Start", "WaitForInputIdle(process,2000)", "OpenProcess(0x100000,4242)",
        "WaitForSingleObject(process,0xFFFFFFFF)", "LastErrorText", "CloseHandle(process)",
        "CloseHandle(thread)"},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of WaitForSingleObject"},
      {"the wait fails, then the thread close: the later error wins",
       false,
       {"thread"},
       Then(kRunUntilWait, {"LastErrorText", "CloseHandle(second)", "CloseHandle(process)",
                            "CloseHandle(thread)", "LastErrorText"}),
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(thread)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingApi api;
    api.waitFails = true;
    api.exitCode = 0xC0000005;
    api.openFails = c.openFails;
    api.failingCloses = c.failingCloses;
    std::string error;
    bool crashed = false;
    try {
      RunLaunchSteps(api, kCommand, "");
      ADD_FAILURE() << "no error";
    } catch (const EProgramCrashed& e) {
      crashed = true;
      error = e.Message();
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_FALSE(crashed);
    EXPECT_EQ(error, c.expectedError);
    EXPECT_EQ(api.calls, c.expectedCalls);
    EXPECT_TRUE(api.open.empty());
  }
}

// The crashed program's file name is cut from the command by its last backslash that is one: in a
// double-byte code page the second byte of a character may be a backslash too.
TEST(LaunchSteps, TheCrashedProgramsNameKeepsItsDoubleByteCharacters) {
  const std::string command = "C:\\Tools\\\x81\\x.exe";  // 0x81 0x5C is one character
  struct Case {
    const char* name;
    LeadBytePredicate isLead;
    std::string fileName;
  } cases[] = {
      {"no lead bytes", NoLeadBytes, "x.exe"},
      {"0x81 leads", [](unsigned char c) { return c == 0x81; }, "\x81\\x.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingApi api;
    api.exitCode = 0xC0000005;
    try {
      RunLaunchSteps(api, command, "", c.isLead);
      ADD_FAILURE() << "no error";
    } catch (const EProgramCrashed& e) {
      EXPECT_EQ(e.Message(), c.fileName + " wurde mit dem Ausnahmecode 0xC0000005 beendet");
    }
  }
}

// Not one of the planned failures: an error of another kind still closes everything on its way out.
TEST(LaunchSteps, ForeignErrorClosesAllHandles) {
  TRecordingApi api;
  api.waitThrows = true;
  EXPECT_THROW(RunLaunchSteps(api, kCommand, ""), std::runtime_error);
  EXPECT_EQ(api.calls,
            Then(kRunUntilWait, {"CloseHandle(second)", "CloseHandle(process)", "CloseHandle(thread)"}));
  EXPECT_TRUE(api.open.empty());
}

// Out of memory inside the steps is the class library's kind, so that the run's guard logs it; the
// handles opened so far are closed all the same.
TEST(LaunchSteps, OutOfMemoryIsTheLibrarysKind) {
  struct Case {
    const char* call;
    bool startFails;
  } cases[] = {{"Start", false}, {"OpenProcess", false}, {"LastErrorText", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TRecordingApi api;
    api.outOfMemoryIn = c.call;
    api.startFails = c.startFails;
    try {
      RunLaunchSteps(api, kCommand, "");
      ADD_FAILURE() << "no error";
    } catch (const EOutOfMemory& e) {
      EXPECT_EQ(e.Message(), libtexts::kOutOfMemory);
    }
    EXPECT_TRUE(api.open.empty());
  }
}

// A program ended by an exception is a failed launch, after every close; any other code, or one that
// cannot be read, is an ordinary end. A failed close still wins, as the error raised last.
TEST(LaunchSteps, ExitCodeOfAnException) {
  const Calls allCloses =
      Then(kRunUntilCloses, {"CloseHandle(second)", "CloseHandle(process)", "CloseHandle(thread)"});
  struct Case {
    uint32_t code;
    bool readFails;
    std::set<std::string> failingCloses;
    const char* expectedError;  // nullptr: returns normally
  } cases[] = {
      {0, false, {}, nullptr},
      {3, false, {}, nullptr},
      {0xBFFFFFFF, false, {}, nullptr},
      {0xC0000005, true, {}, nullptr},
      {0xC0000005, false, {}, "QBExeExchange.exe wurde mit dem Ausnahmecode 0xC0000005 beendet"},
      {0xC0000000, false, {}, "QBExeExchange.exe wurde mit dem Ausnahmecode 0xC0000000 beendet"},
      {0xC00000FD, false, {}, "QBExeExchange.exe wurde mit dem Ausnahmecode 0xC00000FD beendet"},
      {0xFFFFFFFF, false, {}, "QBExeExchange.exe wurde mit dem Ausnahmecode 0xFFFFFFFF beendet"},
      {0xC0000005,
       false,
       {"thread"},
       "CreateProcessAndWait(C:\\Program Files\\Q B\\QBExeExchange.exe,): text of CloseHandle(thread)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ExitCodeText(c.code) + (c.readFails ? " unread" : ""));
    TRecordingApi api;
    api.exitCode = c.code;
    api.exitCodeFails = c.readFails;
    api.failingCloses = c.failingCloses;
    std::string error;
    bool crashed = false;  // the kind an unattended run tells apart from a failed start
    try {
      RunLaunchSteps(api, kCommand, "");
    } catch (const EProgramCrashed& e) {
      error = e.Message();
      crashed = true;
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.expectedError ? c.expectedError : "");
    EXPECT_EQ(crashed, c.expectedError != nullptr && c.failingCloses.empty());
    if (c.failingCloses.empty()) {
      EXPECT_EQ(api.calls, allCloses);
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
