// SavePayloadToFile and the file stream under Wine, with real files. The read-only case and the full
// disk need set-up from outside (an unprivileged user, a small mounted filesystem): the scripts beside
// this file run those cases with --gtest_filter and tell the program where through the environment.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FileStream.h"
#include "SysUtils.h"
#include "uBinaryData.h"
#include "win/Handles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lets a test give the payload a source of its own, as the layout's reader does with the program's file.
class TBinaryDataReferring : public TBinaryData {
 public:
  TBinaryDataReferring() : TBinaryData(nullptr) {}
  void Refer(std::unique_ptr<TStream> source) { ReferPayload(std::move(source)); }
};

// Deterministic content; `seed` keeps payloads of different tests apart.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

void Fill(TBinaryData& d, const Bytes& content) {
  TReadOnlyMemoryStream src(content.data(), static_cast<int64_t>(content.size()));
  d.LoadPayload(&src);
}

Bytes FileBytes(const std::string& path) {
  THandle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.IsValid()) return {};
  Bytes b(GetFileSize(h.Get(), nullptr));
  DWORD n = 0;
  if (!b.empty() &&
      (!ReadFile(h.Get(), b.data(), static_cast<DWORD>(b.size()), &n, nullptr) || n != b.size()))
    return {};
  return b;
}

bool WriteFileBytes(const std::string& path, const Bytes& content) {
  THandle h(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD n = 0;
  return h.IsValid() &&
         (content.empty() ||
          WriteFile(h.Get(), content.data(), static_cast<DWORD>(content.size()), &n, nullptr)) &&
         n == content.size() && h.Close();
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The system's text for a code as the test expects it inside the creation error: the message table's
// text without its trailing blanks, line ends and full stops.
std::string SystemPart(DWORD code) {
  char buf[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           sizeof buf, nullptr);
  while (n > 0 && (static_cast<unsigned char>(buf[n - 1]) <= ' ' || buf[n - 1] == '.')) --n;
  return std::string(buf, n);
}

// The creation error of `path`, split at the program's own text. `reason` gets the system's part.
::testing::AssertionResult IsCreateError(const std::string& message, const std::string& absolutePath,
                                         DWORD code) {
  const std::string head = "Datei \"" + absolutePath + "\" kann nicht erstellt werden. ";
  if (message.compare(0, head.size(), head) != 0)
    return ::testing::AssertionFailure()
           << "message: [" << message << "], expected to begin with [" << head << "]";
  const std::string reason = message.substr(head.size());
  // The wording is the system's; it must be its text for the code of the failed creation, trimmed.
  if (reason.empty() || reason.back() == '.' || static_cast<unsigned char>(reason.back()) <= ' ')
    return ::testing::AssertionFailure() << "system part [" << reason << "] is empty or not trimmed";
  if (reason != SystemPart(code))
    return ::testing::AssertionFailure() << "system part [" << reason << "] is not the text of error " << code
                                         << " [" << SystemPart(code) << "]";
  return ::testing::AssertionSuccess();
}

std::string CreateErrorOf(TBinaryData& d, const std::string& path) {
  try {
    d.SavePayloadToFile(path);
  } catch (const EFCreateError& e) {
    return e.Message();
  } catch (const Exception& e) {
    return "other error: " + e.Message();
  }
  return "no error";
}

std::string WriteErrorOf(TBinaryData& d, const std::string& path) {
  try {
    d.SavePayloadToFile(path);
  } catch (const EWriteError& e) {
    return e.Message();
  } catch (const Exception& e) {
    return "other error: " + e.Message();
  }
  return "no error";
}

// A folder of its own per test: CTest runs the tests of a session in parallel.
class PayloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::string(temp) + "sep-payload-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
  }
  void TearDown() override {
    filestream_test_seam::SetCloseFunction(nullptr);
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((dir_ + "\\*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
      do {
        const std::string p = dir_ + "\\" + fd.cFileName;
        SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(p.c_str());
      } while (FindNextFileA(f, &fd));
      FindClose(f);
    }
    RemoveDirectoryA(dir_.c_str());
  }
  std::string Path(const char* name) const { return dir_ + "\\" + name; }
  std::string dir_;
};

TEST_F(PayloadFile, WrittenFileEqualsPayload) {
  // The package's size, nothing, exactly one block, and sizes that end in a part block.
  for (size_t n : {size_t{552052}, size_t{0}, size_t{1}, size_t{61440}, size_t{61440 * 2 + 1}}) {
    SCOPED_TRACE(n);
    TBinaryData d(nullptr);
    const Bytes payload = Pattern(n, static_cast<uint32_t>(n) + 11);
    Fill(d, payload);
    d.PayloadStream()->SetPosition(static_cast<int64_t>(n / 2));  // left by an earlier user
    const std::string path = Path(("p" + std::to_string(n) + ".qbz").c_str());
    d.SavePayloadToFile(path);
    ASSERT_TRUE(Exists(path));
    EXPECT_EQ(FileBytes(path), payload);
    EXPECT_EQ(d.PayloadStream()->GetPosition(), static_cast<int64_t>(n));
    // A second call in a row writes the same file again.
    d.SavePayloadToFile(path);
    EXPECT_EQ(FileBytes(path), payload);
  }
}

TEST_F(PayloadFile, ReplacesAnExistingFile) {
  const std::string path = Path("p.qbz");
  ASSERT_TRUE(WriteFileBytes(path, Pattern(700000, 5)));
  TBinaryData d(nullptr);
  const Bytes payload = Pattern(552052, 6);
  Fill(d, payload);
  d.SavePayloadToFile(path);
  EXPECT_EQ(FileBytes(path), payload);
  // An empty payload cuts it to nothing.
  d.LoadPayload(nullptr);
  d.SavePayloadToFile(path);
  ASSERT_TRUE(Exists(path));
  EXPECT_TRUE(FileBytes(path).empty());
}

// A hard link at the name, to a file elsewhere: only the name is replaced. The file behind it keeps its
// bytes, and the package stands alone at its name.
TEST_F(PayloadFile, HardLinkAtTheNameLeavesItsTargetAlone) {
  const std::string target = Path("elsewhere.dll");
  const std::string path = Path("p.qbz");
  const Bytes before = Pattern(5000, 20);
  ASSERT_TRUE(WriteFileBytes(target, before));
  ASSERT_TRUE(CreateHardLinkA(path.c_str(), target.c_str(), nullptr));
  TBinaryData d(nullptr);
  const Bytes payload = Pattern(70000, 21);
  Fill(d, payload);
  d.SavePayloadToFile(path);
  EXPECT_EQ(FileBytes(target), before);
  EXPECT_EQ(FileBytes(path), payload);
  THandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(file.Get(), &info));
  EXPECT_EQ(info.nNumberOfLinks, 1u);
}

TEST_F(PayloadFile, FileHeldOpenByAnotherHandle) {
  const std::string path = Path("held.qbz");
  const Bytes before = Pattern(1234, 7);
  ASSERT_TRUE(WriteFileBytes(path, before));
  THandle holder(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.IsValid());
  TBinaryData d(nullptr);
  Fill(d, Pattern(552052, 8));
  EXPECT_TRUE(IsCreateError(CreateErrorOf(d, path), path, ERROR_SHARING_VIOLATION));
  holder.Close();
  EXPECT_EQ(FileBytes(path), before);
}

TEST_F(PayloadFile, MissingDirectory) {
  TBinaryData d(nullptr);
  Fill(d, Pattern(10, 9));
  const std::string path = Path("missing\\p.qbz");
  EXPECT_TRUE(IsCreateError(CreateErrorOf(d, path), path, ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(Exists(Path("missing")));
}

TEST_F(PayloadFile, RelativePathIsShownInItsAbsoluteForm) {
  char saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  TBinaryData d(nullptr);
  const std::string message = CreateErrorOf(d, "missing\\p.qbz");
  // A relative path that exists is written against the current directory.
  Fill(d, Pattern(100, 10));
  d.SavePayloadToFile("rel.qbz");
  SetCurrentDirectoryA(saved);
  EXPECT_TRUE(IsCreateError(message, Path("missing\\p.qbz"), ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(FileBytes(Path("rel.qbz")), Pattern(100, 10));
}

int closeCalls = 0;
// Closes for real, then reports what a system that lost a write at the close would.
bool CloseButFail(intptr_t handle) {
  ++closeCalls;
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  SetLastError(ERROR_DISK_FULL);
  return false;
}

TEST_F(PayloadFile, FailedCloseIsAWriteError) {
  const std::string path = Path("p.qbz");
  TBinaryData d(nullptr);
  const Bytes payload = Pattern(130000, 12);
  Fill(d, payload);
  closeCalls = 0;
  filestream_test_seam::SetCloseFunction(CloseButFail);
  EXPECT_EQ(WriteErrorOf(d, path), "Stream-Schreibfehler");
  filestream_test_seam::SetCloseFunction(nullptr);
  EXPECT_EQ(closeCalls, 1);
  // The handle was given up before the removal, or the file would still be there.
  EXPECT_FALSE(Exists(path));
}

TEST_F(PayloadFile, FileStreamReadsWhatWasWritten) {
  const std::string path = Path("r.bin");
  const Bytes content = Pattern(70000, 13);
  ASSERT_TRUE(WriteFileBytes(path, content));
  TFileStream f(path, TFileStream::TMode::OpenRead);
  EXPECT_EQ(f.GetSize(), 70000);
  Bytes back(80000);
  EXPECT_EQ(f.Read(back.data(), 80000), 70000);
  back.resize(70000);
  EXPECT_EQ(back, content);
  // Others may read while the tool reads.
  THandle reader(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader.IsValid());
  EXPECT_TRUE(f.Close());
  try {
    TFileStream missing(Path("none.bin"), TFileStream::TMode::OpenRead);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    const std::string head = "Datei \"" + Path("none.bin") +
                             "\" kann nicht ge\xF6"
                             "ffnet werden. ";
    EXPECT_EQ(e.Message().substr(0, head.size()), head);
    EXPECT_EQ(e.Message().substr(head.size()), SystemPart(ERROR_FILE_NOT_FOUND));
  }
}

// A 32-bit process cannot have a block of 2 GB.
TEST(PayloadMemory, SizeThatCannotBeHad) {
  TBinaryData d(nullptr);
  d.SetPayloadSize(5);
  try {
    d.SetPayloadSize(0x7FFFFFFF);
    ADD_FAILURE() << "no error";
  } catch (const EMemoryStreamError& e) {
    EXPECT_EQ(e.Message(), "Expandieren des Speicher-Stream wegen Speichermangel nicht m\xF6glich");
  }
  EXPECT_EQ(d.GetPayloadSize(), 5);
}

// Run by test_payload_readonly.sh as an unprivileged user: Wine lets root replace a read-only file.
TEST_F(PayloadFile, ReadOnlyFileAsUnprivilegedUser) {
  const std::string path = Path("ro.qbz");
  const Bytes before = Pattern(4096, 14);
  ASSERT_TRUE(WriteFileBytes(path, before));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  TBinaryData d(nullptr);
  Fill(d, Pattern(552052, 15));
  EXPECT_TRUE(IsCreateError(CreateErrorOf(d, path), path, ERROR_ACCESS_DENIED));
  EXPECT_EQ(FileBytes(path), before);
}

// Run by test_payload_fulldisk.sh, with SEP_FULLDISK_DIR a folder on a small filesystem of
// SEP_FULLDISK_BYTES bytes. A filler takes most of it; once it is gone there is room for the payload.
TEST(PayloadFullDisk, FailsThenSucceedsWithRoom) {
  const char* dir = std::getenv("SEP_FULLDISK_DIR");
  const char* total = std::getenv("SEP_FULLDISK_BYTES");
  ASSERT_TRUE(dir && total) << "needs SEP_FULLDISK_DIR and SEP_FULLDISK_BYTES (see test_payload_fulldisk.sh)";
  const size_t capacity = std::strtoul(total, nullptr, 10);
  const Bytes payload = Pattern(552052, 16);
  ASSERT_GT(capacity, payload.size() + 65536)
      << "the filesystem must hold the payload once the filler is gone";
  const std::string filler = std::string(dir) + "\\filler.bin";
  const std::string path = std::string(dir) + "\\p.qbz";
  // Leave less room than the payload needs, but more than one block: the failure is mid-file.
  ASSERT_TRUE(WriteFileBytes(filler, Pattern(capacity - payload.size() / 2, 17)));

  TBinaryData d(nullptr);
  Fill(d, payload);
  EXPECT_EQ(WriteErrorOf(d, path), "Stream-Schreibfehler");
  // The partial package is gone, so the disk is not left full.
  EXPECT_FALSE(Exists(path));

  ASSERT_TRUE(DeleteFileA(filler.c_str()));
  d.SavePayloadToFile(path);
  EXPECT_EQ(FileBytes(path), payload);
}

}  // namespace

namespace {

// Bytes that this program's own image carries in its file (initialised, read-only data).
extern const uint8_t kCarried[70000];
const uint8_t kCarried[70000] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                                 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
                                 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 255};

}  // namespace

// The program's own file gives the bytes that its image carries, read from the file, not the memory.
TEST(OwnImageFile, GivesTheImagesBytesFromTheFile) {
  std::unique_ptr<TStream> s = OpenInOwnImageFile(kCarried, sizeof kCarried);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSize(), static_cast<int64_t>(sizeof kCarried));
  Bytes got(sizeof kCarried);
  s->ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), kCarried));
  // Parts of it, from anywhere, in blocks.
  uint8_t block[4];
  s->SetPosition(60);
  EXPECT_EQ(s->Read(block, 4), 4);
  EXPECT_EQ(Bytes(block, block + 4), (Bytes{61, 62, 63, 64}));
  EXPECT_EQ(s->Read(block, 1), 1);
  EXPECT_EQ(block[0], 255);
  // A second range shares the one handle.
  std::unique_ptr<TStream> t = OpenInOwnImageFile(kCarried + 10, 5);
  ASSERT_NE(t, nullptr);
  t->ReadBuffer(block, 4);
  EXPECT_EQ(Bytes(block, block + 4), (Bytes{11, 12, 13, 14}));

  // What the file does not hold: memory of the heap, a range past its section's end.
  const Bytes heap(100);
  EXPECT_EQ(OpenInOwnImageFile(heap.data(), 100), nullptr);
  EXPECT_EQ(OpenInOwnImageFile(kCarried, 1 << 30), nullptr);
}

// The same file that the program started from, held so that nobody can write it meanwhile.
TEST(OwnImageFile, HeldAgainstWritersWhileTheProgramRuns) {
  ASSERT_NE(OpenInOwnImageFile(kCarried, 1), nullptr);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  HANDLE writer = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  const DWORD error = GetLastError();
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// A payload in a file that another handle cuts short: the short read is a read error, no package file
// is left, and the blocks before it were whole.
TEST_F(PayloadFile, SourceCutShortIsAReadErrorAndLeavesNoFile) {
  const Bytes payload = Pattern(300000, 21);
  Bytes carrier = Pattern(4096, 22);
  carrier.insert(carrier.end(), payload.begin(), payload.end());
  const std::string carrierPath = Path("carrier.exe");
  ASSERT_TRUE(WriteFileBytes(carrierPath, carrier));
  HANDLE h = CreateFileA(carrierPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  TFileStream file(reinterpret_cast<intptr_t>(h));
  TBinaryDataReferring d;
  d.Refer(std::make_unique<TStreamRange>(file, 4096, static_cast<int64_t>(payload.size())));
  const std::string path = Path("p.qbz");
  d.SavePayloadToFile(path);
  EXPECT_EQ(FileBytes(path), payload);

  {
    THandle cutter(CreateFileA(carrierPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(cutter.IsValid());
    LARGE_INTEGER at;
    at.QuadPart = 4096 + 2 * 61440 + 5;
    ASSERT_TRUE(SetFilePointerEx(cutter.Get(), at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(cutter.Get()));
  }
  try {
    d.SavePayloadToFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream-Lesefehler");
  }
  EXPECT_FALSE(Exists(path)) << "a partial package was left behind";
}
