#include "PackageChunks.h"

#include <algorithm>

#include "LittleEndian.h"

int64_t TChunkDigests::Length(size_t chunk, int64_t packageSize) const {
  return std::max<int64_t>(0, std::min<int64_t>(ChunkSize, packageSize - Offset(chunk)));
}

uint32_t ChunkSizeFor(int64_t packageSize) {
  constexpr int64_t kMiB = 1 << 20;
  const int64_t perChunk = (std::max<int64_t>(0, packageSize) + kMaxDigestChunks - 1) / kMaxDigestChunks;
  return static_cast<uint32_t>(std::max<int64_t>(kDigestChunkSize, (perChunk + kMiB - 1) / kMiB * kMiB));
}

size_t ChunkCount(int64_t packageSize, uint32_t chunkSize) {
  if (packageSize <= 0 || chunkSize == 0) return 0;
  return static_cast<size_t>((packageSize - 1) / chunkSize + 1);
}

bool ParseChunkDigests(const uint8_t* table, size_t size, int64_t packageSize, TChunkDigests& out) {
  if (table == nullptr || size < 4) return false;
  const uint32_t chunkSize = ReadLe32(table);
  const size_t count = ChunkCount(packageSize, chunkSize);
  // Compared by division, so that no count of a huge package can wrap the product.
  if (chunkSize == 0 || (size - 4) % kChunkDigestLength != 0 || (size - 4) / kChunkDigestLength != count)
    return false;
  out.ChunkSize = chunkSize;
  out.Count = count;
  out.Digests = table + 4;
  return true;
}

std::string MakeChunkDigestTable(int64_t packageSize, uint32_t chunkSize,
                                 const std::function<std::string(int64_t offset, int64_t length)>& digest) {
  uint8_t head[4];
  WriteLe32(head, chunkSize);
  std::string table(reinterpret_cast<const char*>(head), sizeof head);
  TChunkDigests layout;
  layout.ChunkSize = chunkSize;
  for (size_t i = 0, n = ChunkCount(packageSize, chunkSize); i < n; ++i)
    table += digest(layout.Offset(i), layout.Length(i, packageSize));
  return table;
}

unsigned DigestThreads(int64_t packageSize, size_t chunks, unsigned processors) {
  const int64_t shares = std::max<int64_t>(0, packageSize / kDigestBytesPerThread);
  const size_t threads = static_cast<size_t>(std::min<int64_t>(shares, kMaxDigestThreads));
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({threads, processors, chunks})));
}
