// The system's SHA-256 as the exchangers and the program get it: bcrypt.dll loaded on first use; the
// check of a package's chunks on several threads.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FileStream.h"
#include "win/ParallelSha256.h"
#include "win/Sha256Cng.h"

TEST(Sha256Cng, KnownDigestsFromTheSystem) {
  // Loaded by the call, not at start: no import of it that the DLL search could resolve elsewhere.
  EXPECT_EQ(GetModuleHandleA("bcrypt.dll"), nullptr);
  EXPECT_EQ(Sha256CngHex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256CngHex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Two blocks, the padding in the second: more than one compression round through the provider.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256CngHex(two.data(), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Kept for the rest of the process (a second run pays no second load), and the system folder's own.
  const HMODULE loaded = GetModuleHandleA("bcrypt.dll");
  ASSERT_NE(loaded, nullptr);
  char path[MAX_PATH] = "", system[MAX_PATH] = "";
  ASSERT_NE(GetModuleFileNameA(loaded, path, MAX_PATH), 0u);
  ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  EXPECT_EQ(_stricmp(path, (std::string(system) + "\\bcrypt.dll").c_str()), 0) << path;
}

// The check of a large package's chunks on several threads, over a real file read from all of them
// at once, and over streams that fail.
namespace {

struct TParts {
  std::string bytes;
  std::vector<std::string> digests;  // of each part, as the build stores them
  std::vector<TDigestRange> ranges;
};

// `count` parts of `partSize` bytes and a short last one, each with its SHA-256 from the one-thread
// digest; `flip` damages one byte of the part with that index after its digest was taken.
TParts MakeParts(size_t count, int64_t partSize, int flip = -1) {
  TParts parts;
  uint32_t x = 2463534242u;
  for (int64_t i = 0; i < static_cast<int64_t>(count) * partSize + 1234; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    parts.bytes += static_cast<char>(x);
  }
  for (int64_t at = 0; at < static_cast<int64_t>(parts.bytes.size()); at += partSize) {
    const int64_t n = std::min<int64_t>(partSize, static_cast<int64_t>(parts.bytes.size()) - at);
    uint8_t digest[kSha256Length];
    EXPECT_TRUE(Sha256Cng(parts.bytes.data() + at, static_cast<size_t>(n), digest));
    parts.digests.emplace_back(reinterpret_cast<const char*>(digest), kSha256Length);
    parts.ranges.push_back({at, n, nullptr});
  }
  for (size_t i = 0; i < parts.ranges.size(); ++i)
    parts.ranges[i].Expected = reinterpret_cast<const uint8_t*>(parts.digests[i].data());
  if (flip >= 0) parts.bytes[static_cast<size_t>(parts.ranges[static_cast<size_t>(flip)].Offset + 77)] ^= 1;
  return parts;
}

std::string WriteTempFile(const std::string& bytes) {
  char dir[MAX_PATH], path[MAX_PATH];
  EXPECT_NE(GetTempPathA(MAX_PATH, dir), 0u);
  EXPECT_NE(GetTempFileNameA(dir, "sha", 0, path), 0u);
  TFileStream out(path, TFileStream::TMode::Create);
  out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(out.Close());
  return path;
}

// Gives its bytes up to `failAt`, then short reads; counts the reads.
class TFailingStream : public TReadOnlyMemoryStream {
 public:
  TFailingStream(const std::string& bytes, int64_t failAt)
      : TReadOnlyMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size())), failAt_(failAt) {}
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override {
    ::InterlockedIncrement(&reads_);
    if (position + count > failAt_) return std::max<int64_t>(0, failAt_ - position);
    return TReadOnlyMemoryStream::ReadAt(position, buffer, count);
  }
  LONG Reads() const { return reads_; }

 private:
  int64_t failAt_;
  volatile LONG reads_ = 0;
};

}  // namespace

TEST(ParallelSha256, AFileReadFromSeveralThreadsMatches) {
  const TParts parts = MakeParts(12, 1 << 20);
  const std::string path = WriteTempFile(parts.bytes);
  {
    TFileStream file(path, TFileStream::TMode::OpenRead);
    // Workers none (the caller alone), fewer than the parts, and more than the parts.
    for (unsigned workers : {0u, 3u, 8u, 20u}) {
      SCOPED_TRACE(workers);
      TParallelSha256Check check;
      check.Start(file, parts.ranges, workers);
      EXPECT_TRUE(check.Started());
      EXPECT_EQ(check.Finish(), TDigestVerdict::Match);
      EXPECT_FALSE(check.Started());
    }
  }
  DeleteFileA(path.c_str());
}

TEST(ParallelSha256, AByteFlippedInAnyPartIsAMismatch) {
  for (int flip : {0, 6, 12}) {  // the first part, a middle one, the short last one
    SCOPED_TRACE(flip);
    const TParts parts = MakeParts(12, 256 << 10, flip);
    TReadOnlyMemoryStream bytes(parts.bytes.data(), static_cast<int64_t>(parts.bytes.size()));
    TParallelSha256Check check;
    check.Start(bytes, parts.ranges, 4);
    EXPECT_EQ(check.Finish(), TDigestVerdict::Mismatch);
  }
}

TEST(ParallelSha256, AReadThatFailsIsNoMatch) {
  const TParts parts = MakeParts(12, 256 << 10);
  for (int64_t failAt : {int64_t{0}, int64_t{5 << 18} + 3, static_cast<int64_t>(parts.bytes.size()) - 1}) {
    SCOPED_TRACE(failAt);
    TFailingStream bytes(parts.bytes, failAt);
    TParallelSha256Check check;
    check.Start(bytes, parts.ranges, 4);
    EXPECT_EQ(check.Finish(), TDigestVerdict::ReadFailed);
  }
  // Nothing checked is never a match.
  TParallelSha256Check none;
  EXPECT_EQ(none.Finish(), TDigestVerdict::NotStarted);
}

TEST(ParallelSha256, EndingTheCheckStopsItsWorkers) {
  const TParts parts = MakeParts(256, 128 << 10);
  TFailingStream bytes(parts.bytes, INT64_MAX);
  {
    TParallelSha256Check check;
    check.Start(bytes, parts.ranges, 2);
  }
  // Gone with the check: no worker reads on after it.
  const LONG reads = bytes.Reads();
  EXPECT_LT(reads, 256);
  TParallelSha256Check again;
  again.Start(bytes, parts.ranges, 2);
  EXPECT_EQ(again.Finish(), TDigestVerdict::Match);
  EXPECT_GT(bytes.Reads(), reads);
}
