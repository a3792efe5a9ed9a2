// Checks parts of a stream against their SHA-256s on several threads: the workers it starts, and the
// caller's own once it asks for the verdict.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Classes.h"
#include "win/Handles.h"

struct TDigestRange {
  int64_t Offset = 0;
  int64_t Length = 0;
  const uint8_t* Expected = nullptr;  // 32 bytes
};

// When several parts fail, the verdict is the first failure found.
enum class TDigestVerdict : LONG { Match = 0, Mismatch, ReadFailed, NoProvider, NotStarted };

class TParallelSha256Check {
 public:
  TParallelSha256Check() = default;
  TParallelSha256Check(const TParallelSha256Check&) = delete;
  TParallelSha256Check& operator=(const TParallelSha256Check&) = delete;
  // Stops the workers after the block each is hashing, and waits for them.
  ~TParallelSha256Check() { Stop(); }

  // Starts up to `workers` threads (with the system's SHA-256 set up before the first) over `ranges`
  // of `source`, whose ReadAt must allow several threads and whose position nobody may move until
  // Finish. A check already running is stopped first. Raises std::bad_alloc; fewer threads than
  // asked, or none, when the system gives no more: Finish then does the rest.
  void Start(TStream& source, std::vector<TDigestRange> ranges, unsigned workers);
  bool Started() const { return source_ != nullptr; }
  // Checks what no worker has taken on the calling thread, waits for the workers and gives the
  // verdict; the check is then over, and a next one needs Start (NotStarted without one).
  TDigestVerdict Finish();

 private:
  struct TWorker {
    TParallelSha256Check* Check = nullptr;
    std::unique_ptr<uint8_t[]> Block;
    THandle Thread;
  };
  static DWORD WINAPI WorkerMain(void* worker);
  // Takes ranges until none is left or a part has failed.
  void Work(uint8_t* block);
  // What a part of the check gives; a stopped one, or one after another's failure, gives Match,
  // which the verdict then ignores.
  TDigestVerdict CheckRange(const TDigestRange& range, uint8_t* block);
  // Ends the workers at their next block, and waits for them.
  void Stop();
  // Waits for the workers to run out of ranges; the check is then over.
  void Join();

  TStream* source_ = nullptr;
  std::vector<TDigestRange> ranges_;
  std::vector<TWorker> workers_;
  std::unique_ptr<uint8_t[]> ownBlock_;  // the caller's, for Finish
  volatile LONG next_ = 0;               // the next range to take
  volatile LONG verdict_ = 0;            // TDigestVerdict; a failure stops every worker
  volatile LONG stop_ = 0;
};
