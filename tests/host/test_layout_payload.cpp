// The payload component's stored record through LoadLayout: what the build writes, and what the reader
// makes of records that the build never writes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Classes.h"
#include "LayoutFormat.h"
#include "LayoutTool.h"
#include "MainWindowFields.h"
#include "PackageChunks.h"
#include "ProgramTexts.h"
#include "StandInWindow.h"
#include "SysUtils.h"
#include "TextForm.h"
#include "uBinaryData.h"

namespace {

// The check on the stream is not fatal, so a file that cannot be opened marks the test as failed
// and still returns an empty string to the caller. Binary mode keeps the bytes as they are on
// disk.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using standin::MainWindowFields;
using standin::TNoMethods;
using standin::TWindow;

const std::vector<TFieldEntry> kFields = MainWindowFields();

// Errors from LoadLayout pass straight through, which is how the table of damaged records below
// gets to see their type and text.
void Load(const std::vector<uint8_t>& binary, TWindow& window) {
  TNoMethods context;
  LoadLayout(binary.data(), binary.size(), window, texts::kFormClassName, kFields, context);
}

// Takes the build's own path: the real layout text is compiled with the given bytes as the
// package. The options hold only a pointer to the source stream, so that stream has to live until
// Compile returns.
std::vector<uint8_t> CompileWith(const std::string& package) {
  TReadOnlyMemoryStream source(package.data(), static_cast<int64_t>(package.size()));
  TMemoryStream out;
  layouttool::TCompileOptions options;
  options.Package = &source;
  layouttool::Compile(ReadFile(SEP_LAYOUT_TEXT), options, out);
  // The bytes are copied out because the stream that holds them ends with this function.
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.GetSize());
}

// A window whose payload component has the given stored properties; the other declared components
// are there bare, since a declared field that stays empty fails the load.
std::vector<uint8_t> Record(const std::string& properties) {
  std::string others;
  for (const TMainWindowField& f : kMainWindowFields)
    if (std::string(f.Field) != "bnrydtPatch")
      others += "  object " + std::string(f.Field) + ": " + f.ClassName + "\n  end\n";
  // The properties go into the layout text as they stand, so one string can carry several, parted
  // by line breaks. Parsing and writing directly, without Compile, lets a test store combinations
  // such as a DataSize that contradicts the count.
  const layouttext::TParsedLayout parsed =
      layouttext::ParseText("object W: TfrmSelfExtractingPatchMain\n  object bnrydtPatch: TBinaryData\n" +
                            properties + "\n  end\n" + others + "end\n");
  TMemoryStream out;
  layouttext::WriteBinary(parsed.Root, out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.GetSize());
}

// Reads the whole payload from its start and leaves the position at 0, not where it stood before.
// With an empty payload &bytes[0] is still valid and zero bytes are asked for.
std::string Payload(TBinaryData& d) {
  TStream* s = d.PayloadStream();
  std::string bytes(static_cast<size_t>(s->GetSize()), '\0');
  s->SetPosition(0);
  s->ReadBuffer(&bytes[0], static_cast<int64_t>(bytes.size()));
  s->SetPosition(0);
  return bytes;
}

TEST(PayloadRecord, RealLayoutLoadsTheWholePackage) {
  const std::string package = ReadFile(SEP_SAMPLE_PACKAGE);
  TWindow window;
  Load(CompileWith(package), window);
  ASSERT_NE(window.bnrydtPatch, nullptr);
  EXPECT_EQ(window.bnrydtPatch->GetOwner(), &window);
  // This is the sample package's exact length, so another sample file needs another number here.
  EXPECT_EQ(window.bnrydtPatch->GetPayloadSize(), 552052);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of half a megabyte
  // each.
  EXPECT_TRUE(Payload(*window.bnrydtPatch) == package);
  EXPECT_EQ(window.bnrydtPatch->PayloadStream()->GetPosition(), 0);
}

TEST(PayloadRecord, EmptyPackageIsStoredAsDataSize0AndACountAlone) {
  const std::vector<uint8_t> binary = CompileWith("");
  const std::string b(binary.begin(), binary.end());
  // One length byte, eight letters, the tag 2 for a one-byte integer and the value 0 make 11
  // bytes. The length is passed because the text ends in a zero byte, and the literal is split
  // because the D would otherwise be read as part of the hex escape.
  EXPECT_NE(b.find(std::string("\x08"
                               "DataSize\x02\x00",
                               11)),
            std::string::npos);
  // 17 bytes: the name with its length byte (8), the tag 0x0A (1), the content length 4 in
  // little-endian order (4) and the content itself, a count of 0 (4).
  EXPECT_NE(b.find(std::string("\x07TheData\x0A\x04\0\0\0\0\0\0\0", 17)), std::string::npos);
  TWindow window;
  Load(binary, window);
  ASSERT_NE(window.bnrydtPatch, nullptr);
  EXPECT_EQ(window.bnrydtPatch->GetPayloadSize(), 0);
}

// TheData's content begins with a signed little-endian count of four bytes. A positive count
// replaces the size set by DataSize, while 0 or a negative one, such as FB FF FF FF for -5, leaves
// it alone.
TEST(PayloadRecord, RecordsTheBuildNeverWrites) {
  struct Case {
    const char* what;
    const char* properties;
    int32_t size;         // the payload's size afterwards
    const char* bytes;    // its content where the record gives it, else null
    const char* message;  // the error instead, else null
  } cases[] = {
      {"count 0 after DataSize keeps its size", "DataSize = 100\nTheData = {00 00 00 00}", 100, nullptr,
       nullptr},
      {"negative count after DataSize keeps its size", "DataSize = 100\nTheData = {FB FF FF FF}", 100,
       nullptr, nullptr},
      {"smaller count wins", "DataSize = 100\nTheData = {03 00 00 00 61 62 63}", 3, "abc", nullptr},
      {"larger count wins", "DataSize = 2\nTheData = {05 00 00 00 61 62 63 64 65}", 5, "abcde", nullptr},
      {"TheData alone sets the size", "TheData = {04 00 00 00 77 78 79 7A}", 4, "wxyz", nullptr},
      {"DataSize alone sets the size", "DataSize = 7", 7, nullptr, nullptr},
      {"designer place between the two", "DataSize = 1\nLeft = 88\nTop = 48\nTheData = {01 00 00 00 21}", 1,
       "!", nullptr},
      {"no content", "DataSize = 1\nTheData = {}", 0, nullptr, "Stream-Lesefehler"},
      {"content of 3 bytes", "DataSize = 1\nTheData = {01 00 00}", 0, nullptr, "Stream-Lesefehler"},
      {"fewer bytes than the count", "DataSize = 10\nTheData = {0A 00 00 00 01 02 03 04 05 06 07 08 09}", 0,
       nullptr, "Stream-Lesefehler"},
      {"negative DataSize", "DataSize = -1\nTheData = {00 00 00 00}", 0, nullptr, "Stream-Lesefehler"},
      {"DataSize as a text", "DataSize = '100'", 0, nullptr, "Ung\xFCltiger Eigenschaftswert"},
      {"TheData as an integer", "TheData = 5", 0, nullptr, "Ung\xFCltiger Eigenschaftswert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWindow window;
    try {
      Load(Record(c.properties), window);
      // Reached only when the load raised nothing. A failed ASSERT leaves the whole test, so the
      // later rows are then not run.
      ASSERT_EQ(c.message, nullptr) << "no error";
    } catch (const EReadError& e) {
      // Has to come before the comparison below, since comparing a std::string with a null pointer
      // is undefined.
      ASSERT_NE(c.message, nullptr) << e.Message();
      EXPECT_EQ(e.Message(), c.message);
      // The size given in an error row is therefore not checked.
      continue;
    }
    ASSERT_NE(window.bnrydtPatch, nullptr);
    EXPECT_EQ(window.bnrydtPatch->GetPayloadSize(), c.size);
    if (c.bytes) {
      EXPECT_EQ(Payload(*window.bnrydtPatch), c.bytes);
    }
  }
}

}  // namespace

// The chunk digests as the build writes them and the program reads them back: a digest per chunk,
// the last one short, the table refused for any other package size or a damaged form.
TEST(ChunkDigests, TableOfTheBuildReadsBack) {
  const int64_t chunk = kDigestChunkSize;
  // The sizes sit on both sides of a chunk boundary and give 0, 1, 1, 1, 2 and 4 chunks.
  for (int64_t size : {int64_t{0}, int64_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + 5}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> package(static_cast<size_t>(size));
    // As a byte, i * 7 alone repeats every 256 positions, which could give equal chunks equal
    // digests. The second term shifts the pattern every 4099 bytes, so a digest taken from the
    // wrong chunk shows.
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    const std::string table = layouttool::ChunkDigests(package.data(), package.size());
    const auto* data = reinterpret_cast<const uint8_t*>(table.data());
    TChunkDigests chunks;
    ASSERT_TRUE(ParseChunkDigests(data, table.size(), size, chunks));
    EXPECT_EQ(chunks.ChunkSize, kDigestChunkSize);
    // Division rounded up: chunk + 1 bytes need two chunks, an empty package none.
    ASSERT_EQ(chunks.Count, static_cast<size_t>((size + chunk - 1) / chunk));
    int64_t covered = 0;
    for (size_t i = 0; i < chunks.Count; ++i) {
      // The running sum of the lengths must equal each offset, so the chunks neither overlap nor
      // leave a gap, and at the end it must equal the package size.
      EXPECT_EQ(chunks.Offset(i), covered);
      const int64_t n = chunks.Length(i, size);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunks.Digest(i)), kChunkDigestLength),
                layouttool::PackageDigest(package.data() + covered, static_cast<size_t>(n)));
      covered += n;
    }
    EXPECT_EQ(covered, size);
    // The same table does not fit a package a chunk longer or shorter, nor with a digest cut off.
    TChunkDigests other;
    EXPECT_FALSE(ParseChunkDigests(data, table.size(), size + chunk, other));
    // A smaller package would give a negative size here. For chunk + 1 bytes, one byte remains,
    // which needs one digest where the table has two.
    if (size > chunk) {
      EXPECT_FALSE(ParseChunkDigests(data, table.size(), size - chunk, other));
    }
    // The table of an empty package has no digest that could be cut.
    if (size > 0) {
      EXPECT_FALSE(ParseChunkDigests(data, table.size() - 1, size, other));
    }
  }
  // A chunk size of 0, a table without its head.
  const uint8_t zero[4 + kChunkDigestLength] = {};
  TChunkDigests chunks;
  // The buffer has room for the four-byte head and one digest, so it is not too short for a single
  // chunk; the chunk size of 0 is what must be refused.
  EXPECT_FALSE(ParseChunkDigests(zero, sizeof zero, 10, chunks));
  EXPECT_FALSE(ParseChunkDigests(zero, 3, 0, chunks));
}

// Chunks stay at 4 MiB up to 64 of them, then grow in whole MiB. One byte over 256 MiB would need
// a 65th chunk, so the size becomes 5 MiB and 52 chunks are enough.
TEST(ChunkDigests, LargerPackagesGetLargerChunks) {
  const int64_t mib = 1 << 20;
  struct {
    int64_t size, chunkSize;
  } cases[] = {{0, 4 * mib},
               {1, 4 * mib},
               {256 * mib, 4 * mib},
               {256 * mib + 1, 5 * mib},
               {512 * mib, 8 * mib},
               {int64_t{1} << 30, 16 * mib},
               {(int64_t{1} << 30) - 1, 16 * mib}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(ChunkSizeFor(c.size), c.chunkSize);
    EXPECT_LE(ChunkCount(c.size, ChunkSizeFor(c.size)), kMaxDigestChunks);
  }
}

// The expected number is the count of whole shares in the package, limited by chunks, processors
// and kMaxDigestThreads, and at least 1. So 5 * share + 7 gives 5 threads, and 8 * share with 3
// chunks gives 3.
TEST(ChunkDigests, ThreadsOnlyWhereTheyPay) {
  const int64_t share = kDigestBytesPerThread;
  struct {
    int64_t size;
    size_t chunks;
    unsigned processors, threads;
  } cases[] = {
      {2 * share - 1, 16, 8, 1},  // below two shares: the whole digest
      {2 * share, 16, 8, 2},      // a thread per share
      {5 * share + 7, 41, 8, 5},  //
      {2 * share, 16, 1, 1},      // one processor
      {2 * share, 16, 0, 1},      // none known
      {2 * share, 1, 8, 1},       // no more threads than chunks
      {8 * share, 3, 8, 3},       //
      {8 * share, 64, 2, 2},      // nor than processors
      {int64_t{1} << 30, 256, 64, kMaxDigestThreads},
      {-1, 0, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    SCOPED_TRACE(c.processors);
    EXPECT_EQ(DigestThreads(c.size, c.chunks, c.processors), c.threads);
  }
}
