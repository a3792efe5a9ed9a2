// libFuzzer target: arbitrary bytes into the layout reader, into the loader that builds a window with
// the payload component, into the payload record's own reader, and as a command line into its parser. Every
// input must end in a result or in one of the class library's Exception kinds; anything else (a sanitizer
// report, an exception of another kind, a broken promise checked below) is a finding.
//
// With SEP_FUZZ_TRACE set, each stage prints its outcome to stdout, so that a replay of the corpus can
// show that every committed case still ends where it did.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Classes.h"
#include "CommandLine.h"
#include "LayoutFormat.h"
#include "LittleEndian.h"
#include "MainWindowFields.h"
#include "ProgramTexts.h"
#include "StandInWindow.h"
#include "SysUtils.h"
#include "uBinaryData.h"

// A block larger than this is "too large to have": on the fuzzing host it stands in for the 32-bit
// program's address space, so that a huge DataSize or count takes the memory-error path instead of
// reserving gigabytes (or tripping libFuzzer's own malloc limit of 2 GB).
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

namespace {

// Keeps the compiler from dropping reads whose results nothing else uses.
volatile uint32_t gSink;

uint32_t Mix(uint32_t h, uint32_t v) {
  return (h ^ v) * 16777619u;
}

uint32_t MixBytes(uint32_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = Mix(h, p[i]);
  return h;
}

uint32_t Touch(const TLayoutValue& v, uint32_t h) {
  h = Mix(h, static_cast<uint32_t>(v.Kind));
  h = Mix(h, static_cast<uint32_t>(v.Int));
  h = MixBytes(h, v.Str.data(), v.Str.size());
  for (const std::string& e : v.Elements) h = MixBytes(h, e.data(), e.size());
  // Binary data is a view into the input: every byte of it must lie inside the input.
  if (v.Data != nullptr) h = MixBytes(h, v.Data, v.DataLength);
  for (const TLayoutValue& item : v.Items) h = Touch(item, h);
  return h;
}

class TTouchingSink : public TLayoutSink {
 public:
  void BeginComponent(const std::string& className, const std::string& name, int depth) override {
    h_ = MixBytes(h_, className.data(), className.size());
    h_ = MixBytes(h_, name.data(), name.size());
    h_ = Mix(h_, static_cast<uint32_t>(depth));
    ++open_;
  }
  void Property(const std::string& name, const TLayoutValue& value) override {
    if (open_ <= 0) std::abort();  // a property outside any component
    h_ = MixBytes(h_, name.data(), name.size());
    h_ = Touch(value, h_);
  }
  void EndComponent() override {
    if (--open_ < 0) std::abort();  // more ends than beginnings
  }
  uint32_t Hash() const { return h_; }
  int Open() const { return open_; }

 private:
  uint32_t h_ = 2166136261u;
  int open_ = 0;
};

using standin::MainWindowFields;
using standin::TNoMethods;
using standin::TWindow;

const std::vector<TFieldEntry> kFields = MainWindowFields();

// Reads the first and the last byte of the payload's block: a block shorter than the size it claims
// is an ASan report. The content itself may be unspecified (DataSize without TheData), so no sum.
uint32_t TouchPayload(TBinaryData& d) {
  TStream* s = d.PayloadStream();
  const int64_t size = s->GetSize();
  if (size != d.GetPayloadSize()) std::abort();
  if (size == 0) return 0;
  uint8_t first = 0, last = 0;
  s->SetPosition(0);
  s->ReadBuffer(&first, 1);
  s->SetPosition(size - 1);
  s->ReadBuffer(&last, 1);
  s->SetPosition(0);
  return Mix(first, last);
}

const char* KindOf(const Exception& e) {
  if (dynamic_cast<const EMemoryStreamError*>(&e)) return "EMemoryStreamError";
  if (dynamic_cast<const EClassNotFound*>(&e)) return "EClassNotFound";
  if (dynamic_cast<const EReadError*>(&e)) return "EReadError";
  if (dynamic_cast<const EWriteError*>(&e)) return "EWriteError";
  if (dynamic_cast<const EStreamError*>(&e)) return "EStreamError";
  return "Exception";
}

// "ok" or "Kind: message", the message's bytes above 126 as \xHH.
template <typename F>
std::string Outcome(F&& stage) {
  try {
    stage();
    return "ok";
  } catch (const Exception& e) {
    std::string out = std::string(KindOf(e)) + ": ";
    for (unsigned char c : e.Message()) {
      if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      }
    }
    return out;
  }
}

void Report(const char* stage, const std::string& outcome) {
  static const bool trace = std::getenv("SEP_FUZZ_TRACE") != nullptr;
  if (trace) std::printf("%s: %s\n", stage, outcome.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Report("read", Outcome([&] {
           TTouchingSink sink;
           ReadLayout(data, size, sink);
           // A walk that returns has closed every component it opened.
           if (sink.Open() != 0) std::abort();
           gSink = sink.Hash();
         }));

  Report("load", Outcome([&] {
           TWindow window;
           TNoMethods context;
           LoadLayout(data, size, window, texts::kFormClassName, kFields, context);
           if (window.bnrydtPatch != nullptr) {
             // Loading never moves the payload's position.
             if (window.bnrydtPatch->PayloadStream()->GetPosition() != 0) std::abort();
             gSink = TouchPayload(*window.bnrydtPatch);
           }
         }));

  Report("thedata", Outcome([&] {
           TBinaryData d(nullptr);
           TReadOnlyMemoryStream content(data, static_cast<int64_t>(size));
           d.ReadTheData(content);
           // A record that reads is the count and exactly that many bytes, copied unchanged; a count of
           // 0 or less leaves the new component's payload empty.
           // ReadTheData returned, so there were 4 bytes.
           const int32_t n = static_cast<int32_t>(ReadLe32(data));
           const int32_t expected = n > 0 ? n : 0;
           TStream* p = d.PayloadStream();
           if (p->GetSize() != expected || p->GetPosition() != 0) std::abort();
           std::vector<uint8_t> copy(static_cast<size_t>(expected));
           p->ReadBuffer(copy.data(), expected);
           if (expected > 0 && std::memcmp(copy.data(), data + 4, static_cast<size_t>(expected)) != 0)
             std::abort();
         }));

  // Last, so that the trace of the stages above keeps its lines for every committed case.
  Report("cmdline", Outcome([&] {
           const std::string line(reinterpret_cast<const char*>(data), size);
           const TCommandLine got = ParseCommandLine(line);
           // An accepted value is never empty, a bad argument is named, and the parser's verdict does not
           // depend on the program name in front.
           if ((got.HasDir && got.Dir.empty()) || (got.HasLog && got.Log.empty())) std::abort();
           if (!got.Understood() && got.Bad.empty()) std::abort();
           const TCommandLine again = ParseCommandLine(SkipProgramName("p.exe " + line));
           if (again.Bad != got.Bad || again.Dir != got.Dir || again.Log != got.Log ||
               again.Unattended != got.Unattended)
             std::abort();
           gSink = static_cast<uint32_t>(got.Dir.size() + got.Log.size());
         }));
  return 0;
}
