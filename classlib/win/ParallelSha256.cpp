#include "win/ParallelSha256.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win/Sha256Cng.h"

namespace {

// Each thread reads its part in blocks of this size: large enough that a read costs little beside
// the hashing, small enough that the threads' blocks add little to the working set.
constexpr int64_t kBlockSize = 128 << 10;
// A worker needs only a few pages of stack; the program's default would reserve a MiB for each.
constexpr SIZE_T kWorkerStack = 64 << 10;

}  // namespace

void TParallelSha256Check::Start(TStream& source, std::vector<TDigestRange> ranges, unsigned workers) {
  Stop();
  ranges_ = std::move(ranges);
  next_ = 0;
  stop_ = 0;
  verdict_ = static_cast<LONG>(TDigestVerdict::Match);
  ownBlock_.reset(new uint8_t[kBlockSize]);
  source_ = &source;
  // The provider is a static without a guard: set up here, before any worker could be the first.
  if (!Sha256CngAvailable()) {
    verdict_ = static_cast<LONG>(TDigestVerdict::NoProvider);
    return;
  }
  workers_.resize(std::min<size_t>(workers, ranges_.size()));
  for (TWorker& w : workers_) {
    w.Check = this;
    w.Block.reset(new uint8_t[kBlockSize]);
  }
  for (TWorker& w : workers_)
    w.Thread.Attach(
        ::CreateThread(nullptr, kWorkerStack, WorkerMain, &w, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

TDigestVerdict TParallelSha256Check::Finish() {
  if (source_ == nullptr) return TDigestVerdict::NotStarted;
  Work(ownBlock_.get());
  Join();
  return static_cast<TDigestVerdict>(verdict_);
}

void TParallelSha256Check::Stop() {
  if (source_ == nullptr) return;
  ::InterlockedExchange(&stop_, 1);
  Join();
}

void TParallelSha256Check::Join() {
  for (TWorker& w : workers_)
    if (w.Thread.IsValid()) ::WaitForSingleObject(w.Thread.Get(), INFINITE);
  workers_.clear();
  source_ = nullptr;
}

DWORD WINAPI TParallelSha256Check::WorkerMain(void* worker) {
  TWorker& w = *static_cast<TWorker*>(worker);
  w.Check->Work(w.Block.get());
  return 0;
}

void TParallelSha256Check::Work(uint8_t* block) {
  for (;;) {
    const LONG taken = ::InterlockedIncrement(&next_) - 1;
    if (static_cast<size_t>(taken) >= ranges_.size() || verdict_ != 0 || stop_ != 0) return;
    const TDigestVerdict verdict = CheckRange(ranges_[static_cast<size_t>(taken)], block);
    if (verdict != TDigestVerdict::Match) {
      ::InterlockedCompareExchange(&verdict_, static_cast<LONG>(verdict), 0);
      return;
    }
  }
}

TDigestVerdict TParallelSha256Check::CheckRange(const TDigestRange& range, uint8_t* block) {
  TSha256Cng hash;
  hash.Restart();
  for (int64_t done = 0; done < range.Length;) {
    // Stopped, or another part failed: what this one holds no longer counts.
    if (stop_ != 0 || verdict_ != 0) return TDigestVerdict::Match;
    const int64_t n = std::min(kBlockSize, range.Length - done);
    if (source_->ReadAt(range.Offset + done, block, n) != n) return TDigestVerdict::ReadFailed;
    if (!hash.Update(block, static_cast<size_t>(n))) return TDigestVerdict::NoProvider;
    done += n;
  }
  uint8_t digest[kSha256Length];
  if (!hash.Finish(digest)) return TDigestVerdict::NoProvider;
  return std::memcmp(digest, range.Expected, kSha256Length) == 0 ? TDigestVerdict::Match
                                                                 : TDigestVerdict::Mismatch;
}
