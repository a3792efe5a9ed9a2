// The package's digest per fixed-size chunk, which the build stores beside the digest of the whole
// package, so that a large package can be checked on several threads at once. Portable: the build
// tool writes the table and the program reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr size_t kChunkDigestLength = 32;  // SHA-256
// Every chunk but the last holds at least this many bytes, small enough that the chunks of a package
// just above the threshold still share out over the threads.
inline constexpr uint32_t kDigestChunkSize = 4u << 20;
// Larger packages get larger chunks (whole MiB), so that the table never holds more digests than
// this: it is part of what the program costs beyond its package (2 KiB at most).
inline constexpr size_t kMaxDigestChunks = 64;
// One thread checks the chunks for each this many bytes of the package; below two such shares the
// whole digest is taken on the calling thread. Under Wine each thread costs about 1 MiB of working
// set whatever its stack, so that a thread per 32 MiB keeps the memory nearly flat in the package
// (at 64 MiB two threads, about 1 MiB more than one) while a package of 256 MiB or more gets them all.
inline constexpr int64_t kDigestBytesPerThread = 32 << 20;
// More threads than this gain little: the reads of the program's file then take as long as the hashing.
inline constexpr unsigned kMaxDigestThreads = 8;

// The stored table: the chunk size as a 32-bit little-endian number, then the SHA-256 of each chunk
// in the package's order; the last chunk holds what is left.
struct TChunkDigests {
  uint32_t ChunkSize = 0;
  size_t Count = 0;
  const uint8_t* Digests = nullptr;  // Count digests, a view into the table

  int64_t Offset(size_t chunk) const { return static_cast<int64_t>(chunk) * ChunkSize; }
  int64_t Length(size_t chunk, int64_t packageSize) const;
  const uint8_t* Digest(size_t chunk) const { return Digests + chunk * kChunkDigestLength; }
};

// The chunk size that the build gives a package of `packageSize` bytes.
uint32_t ChunkSizeFor(int64_t packageSize);

// How many chunks a package of `packageSize` bytes has: none for an empty one.
size_t ChunkCount(int64_t packageSize, uint32_t chunkSize);

// False when `table` is not a table for a package of `packageSize` bytes (a chunk size of 0, or
// another count of digests).
bool ParseChunkDigests(const uint8_t* table, size_t size, int64_t packageSize, TChunkDigests& out);

// The table as the build stores it; `digest(offset, length)` gives the 32 bytes of one chunk.
std::string MakeChunkDigestTable(int64_t packageSize, uint32_t chunkSize,
                                 const std::function<std::string(int64_t offset, int64_t length)>& digest);

// How many threads check a package of `packageSize` bytes in `chunks` chunks on a machine that gives
// the process `processors` processors: one per kDigestBytesPerThread, at most one per processor, per
// chunk and kMaxDigestThreads; 1 (the whole digest on the calling thread) when that is fewer than two.
unsigned DigestThreads(int64_t packageSize, size_t chunks, unsigned processors);
