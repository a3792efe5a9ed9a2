#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileStream.h"
#include "LayoutFormat.h"
#include "LibTexts.h"
#include "SysUtils.h"
#include "uBinaryData.h"

// Tests that cap the address space run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
#define SEP_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEP_UNDER_ASAN 1
#endif
#endif
#ifdef SEP_UNDER_ASAN
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

Bytes CountThen(int32_t n, const Bytes& tail) {
  const uint32_t u = static_cast<uint32_t>(n);
  Bytes b(4 + tail.size());
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
  for (size_t i = 0; i < tail.size(); ++i) b[4 + i] = tail[i];
  return b;
}

// Read through the payload's own stream, which keeps no block to look at; its position is restored.
Bytes PayloadBytes(TBinaryData& d) {
  TStream* s = d.PayloadStream();
  const int64_t position = s->GetPosition();
  Bytes b(static_cast<size_t>(s->GetSize()));
  s->SetPosition(0);
  s->ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
  s->SetPosition(position);
  return b;
}

void Fill(TBinaryData& d, const Bytes& content) {
  TReadOnlyMemoryStream src(content.data(), static_cast<int64_t>(content.size()));
  d.LoadPayload(&src);
}

TLayoutValue IntValue(int32_t v) {
  TLayoutValue value;
  value.Kind = TValueKind::Int32;
  value.Int = v;
  return value;
}

class NoMethods : public TLayoutContext {
 public:
  TNotifyEvent FindMethod(const std::string&) override { return {}; }
};

// What the layout loader does with bnrydtPatch's record: DataSize through the published property
// (if stored), then the content of TheData through ReadTheData.
TEST(ReadTheData, CasesOfAStoredRecord) {
  const Bytes five = Pattern(5, 7);
  const Bytes hundredTen = Pattern(110, 9);
  struct Case {
    const char* name;
    int32_t dataSize;  // -1: no DataSize stored
    Bytes content;
    size_t expectedSize;
    Bytes expectedPrefix;  // the bytes the payload must begin with
  } cases[] = {
      {"empty payload as the writer stores it", 0, CountThen(0, {}), 0, {}},
      {"TheData without DataSize: the count sets the size", -1, CountThen(5, five), 5, five},
      {"DataSize 100, count 0: the 100 bytes stay", 100, CountThen(0, {}), 100, {}},
      {"DataSize 100, negative count: the 100 bytes stay", 100, CountThen(-7, {}), 100, {}},
      {"DataSize 100, count 5: the count wins", 100, CountThen(5, five), 5, five},
      {"DataSize 100, count 110: the count wins", 100, CountThen(110, hundredTen), 110, hundredTen},
      {"extra bytes after the announced ones are not payload", 5, CountThen(5, hundredTen), 5,
       Bytes(hundredTen.begin(), hundredTen.begin() + 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoMethods context;
    TBinaryData d(nullptr);
    if (c.dataSize >= 0) {
      ASSERT_TRUE(d.SetPublishedProperty("DataSize", IntValue(c.dataSize), context));
    }
    TReadOnlyMemoryStream content(c.content.data(), static_cast<int64_t>(c.content.size()));
    d.ReadTheData(content);
    EXPECT_EQ(d.GetPayloadSize(), static_cast<int32_t>(c.expectedSize));
    const Bytes got = PayloadBytes(d);
    ASSERT_GE(got.size(), c.expectedPrefix.size());
    EXPECT_TRUE(std::equal(c.expectedPrefix.begin(), c.expectedPrefix.end(), got.begin()));
    EXPECT_EQ(d.PayloadStream()->GetPosition(), 0);
  }
}

TEST(ReadTheData, CountWithoutDataSizeKeepsAnEarlierPayload) {
  TBinaryData d(nullptr);
  const Bytes earlier = Pattern(33, 3);
  Fill(d, earlier);
  const Bytes content = CountThen(0, {});
  TReadOnlyMemoryStream s(content.data(), static_cast<int64_t>(content.size()));
  d.ReadTheData(s);
  EXPECT_EQ(PayloadBytes(d), earlier);
}

// A count beyond what the record holds is a damaged layout whatever memory there is: it raises
// before the payload is resized, so the payload keeps what it had.
TEST(ReadTheData, DamagedContentIsAReadError) {
  struct Case {
    const char* name;
    Bytes content;
  } cases[] = {
      {"no bytes", {}},
      {"three bytes of a count", {1, 0, 0}},
      {"count 10, nine bytes", CountThen(10, Pattern(9))},
      {"count 1, nothing", CountThen(1, {})},
      {"count 0x3FFFFFFF, a few bytes", CountThen(0x3FFFFFFF, Pattern(6))},
      {"count 0x7FFFFFF0, a few bytes", CountThen(0x7FFFFFF0, Pattern(6))},
      {"count 0x7FFFFFFF, nothing", CountThen(0x7FFFFFFF, {})},
  };
  const Bytes earlier = Pattern(7, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBinaryData d(nullptr);
    Fill(d, earlier);
    TReadOnlyMemoryStream s(c.content.data(), static_cast<int64_t>(c.content.size()));
    try {
      d.ReadTheData(s);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), libtexts::kReadError);
    }
    EXPECT_EQ(PayloadBytes(d), earlier);
  }
}

// Yields a whole record of any count without holding it: the count, then zeros.
class HugeRecordStream : public TStream {
 public:
  explicit HugeRecordStream(int32_t count) : count_(count) {}
  int64_t Read(void* buffer, int64_t n) override {
    const int64_t left = 4 + static_cast<int64_t>(count_) - pos_;
    if (n <= 0 || left <= 0) return 0;
    n = std::min(n, left);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = pos_ + i;
      out[i] = at < 4 ? static_cast<uint8_t>(static_cast<uint32_t>(count_) >> (8 * at)) : 0;
    }
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    pos_ = (origin == TSeekOrigin::Beginning ? 0
            : origin == TSeekOrigin::Current ? pos_
                                             : 4 + count_) +
           offset;
    return pos_;
  }

 private:
  int32_t count_;
  int64_t pos_ = 0;
};

// A complete record whose payload cannot be had, under a capped address space: still the memory error.
int TryCompleteHugeRecordUnderCap() {
  const rlimit limit = {256u << 20, 256u << 20};
  setrlimit(RLIMIT_AS, &limit);
  TBinaryData d(nullptr);
  d.SetPayloadSize(7);
  HugeRecordStream s(0x7FFFFFF0);
  try {
    d.ReadTheData(s);
  } catch (const EMemoryStreamError& e) {
    return e.Message() == libtexts::kMemoryStreamError && d.GetPayloadSize() == 7 ? 0 : 2;
  } catch (const Exception&) {
    return 3;
  }
  return 1;
}

TEST(ReadTheData, CompleteRecordThatCannotBeHadIsTheMemoryError) {
  if (kUnderAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
  EXPECT_EXIT(std::_Exit(TryCompleteHugeRecordUnderCap()), ::testing::ExitedWithCode(0), "");
}

TEST(WriteTheData, RecordIsCountThenBytesAndReadsBack) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{61441}}) {
    SCOPED_TRACE(n);
    TBinaryData d(nullptr);
    const Bytes payload = Pattern(n, static_cast<uint32_t>(n));
    Fill(d, payload);
    d.PayloadStream()->SetPosition(static_cast<int64_t>(n / 2));
    TMemoryStream out;
    d.WriteTheData(out);
    EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.GetSize()), CountThen(static_cast<int32_t>(n), payload));
    EXPECT_EQ(d.PayloadStream()->GetPosition(), static_cast<int64_t>(n / 2));

    TBinaryData back(nullptr);
    out.SetPosition(0);
    back.ReadTheData(out);
    EXPECT_EQ(PayloadBytes(back), payload);
  }
}

TEST(WriteTheData, CountIsLittleEndian) {
  TBinaryData d(nullptr);
  d.SetPayloadSize(552052);  // 0x00086C74
  TMemoryStream out;
  d.WriteTheData(out);
  ASSERT_EQ(out.GetSize(), 552056);
  EXPECT_EQ(Bytes(out.Memory(), out.Memory() + 4), (Bytes{0x74, 0x6C, 0x08, 0x00}));
}

TEST(DataSize, PublishedPropertyAndBase) {
  NoMethods context;
  TBinaryData d(nullptr);
  EXPECT_TRUE(d.SetPublishedProperty("DataSize", IntValue(552052), context));
  EXPECT_EQ(d.GetPayloadSize(), 552052);
  EXPECT_EQ(d.PayloadStream()->GetSize(), 552052);
  // The designer position belongs to the base component.
  EXPECT_TRUE(d.SetPublishedProperty("Left", IntValue(88), context));
  EXPECT_TRUE(d.SetPublishedProperty("Top", IntValue(48), context));
  EXPECT_FALSE(d.SetPublishedProperty("Width", IntValue(1), context));
  EXPECT_EQ(d.GetPayloadSize(), 552052);
}

TEST(DataSize, NegativeOrNotAnIntegerIsADamagedLayout) {
  NoMethods context;
  TBinaryData d(nullptr);
  d.SetPayloadSize(12);
  try {
    d.SetPublishedProperty("DataSize", IntValue(-1), context);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream-Lesefehler");
  }
  TLayoutValue text;
  text.Kind = TValueKind::String;
  text.Str = "12";
  EXPECT_THROW(d.SetPublishedProperty("DataSize", text, context), EReadError);
  EXPECT_EQ(d.GetPayloadSize(), 12);
}

TEST(SetPayloadSize, KeepsPrefixAndClampsPosition) {
  TBinaryData d(nullptr);
  const Bytes payload = Pattern(100);
  Fill(d, payload);
  d.PayloadStream()->SetPosition(80);
  d.SetPayloadSize(50);
  EXPECT_EQ(d.PayloadStream()->GetPosition(), 50);
  EXPECT_EQ(PayloadBytes(d), Bytes(payload.begin(), payload.begin() + 50));
  d.PayloadStream()->SetPosition(20);
  d.SetPayloadSize(200);
  EXPECT_EQ(d.GetPayloadSize(), 200);
  EXPECT_EQ(d.PayloadStream()->GetPosition(), 20);
  EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 50, PayloadBytes(d).begin()));
}

// A size that cannot be had, in a child process whose address space is capped. Exit code 0 when the
// memory error came with its text and left the payload as it was.
int TryHugeSizeUnderCap() {
  const rlimit limit = {256u << 20, 256u << 20};
  setrlimit(RLIMIT_AS, &limit);
  TBinaryData d(nullptr);
  d.SetPayloadSize(7);
  try {
    d.SetPayloadSize(0x7FFFFFFF);
  } catch (const EMemoryStreamError& e) {
    return e.Message() == "Expandieren des Speicher-Stream wegen Speichermangel nicht m\xF6glich" &&
                   d.GetPayloadSize() == 7
               ? 0
               : 2;
  }
  return 1;
}

TEST(SetPayloadSize, SizeThatCannotBeHadIsTheMemoryError) {
  if (kUnderAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
  EXPECT_EXIT(std::_Exit(TryHugeSizeUnderCap()), ::testing::ExitedWithCode(0), "");
}

// A stream that announces more than it yields.
class LyingStream : public TReadOnlyMemoryStream {
 public:
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  int64_t GetSize() override { return TReadOnlyMemoryStream::GetSize() + 10; }
};

TEST(LoadPayload, WholeSourceFromItsStart) {
  TBinaryData d(nullptr);
  const Bytes content = Pattern(1000);
  TReadOnlyMemoryStream src(content.data(), 1000);
  src.SetPosition(600);
  d.SetPayloadSize(10);
  d.PayloadStream()->SetPosition(4);
  d.LoadPayload(&src);
  EXPECT_EQ(PayloadBytes(d), content);
  EXPECT_EQ(src.GetPosition(), 1000);
  EXPECT_EQ(d.PayloadStream()->GetPosition(), 4);

  // A shorter source moves a position beyond the new end to that end.
  TReadOnlyMemoryStream small(content.data(), 3);
  d.PayloadStream()->SetPosition(900);
  d.LoadPayload(&small);
  EXPECT_EQ(d.GetPayloadSize(), 3);
  EXPECT_EQ(d.PayloadStream()->GetPosition(), 3);

  d.LoadPayload(nullptr);
  EXPECT_EQ(d.GetPayloadSize(), 0);
  EXPECT_EQ(d.PayloadStream()->GetPosition(), 0);
}

TEST(LoadPayload, SourceYieldingLessIsAReadError) {
  TBinaryData d(nullptr);
  const Bytes content = Pattern(20);
  LyingStream src(content.data(), 20);
  try {
    d.LoadPayload(&src);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream-Lesefehler");
  }
}

class RecordingFiler : public TFiler {
 public:
  void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                            const std::function<void(TStream&)>& writeData, bool hasData) override {
    names.push_back(name);
    read = readData;
    write = writeData;
    stored = hasData;
  }
  std::vector<std::string> names;
  std::function<void(TStream&)> read, write;
  bool stored = false;
};

TEST(DefineProperties, TheDataIsStoredEvenWhenEmpty) {
  TBinaryData d(nullptr);
  RecordingFiler filer;
  d.DefineProperties(filer);
  ASSERT_EQ(filer.names, std::vector<std::string>{"TheData"});
  EXPECT_TRUE(filer.stored);
  const Bytes content = CountThen(3, {9, 8, 7});
  TReadOnlyMemoryStream in(content.data(), static_cast<int64_t>(content.size()));
  filer.read(in);
  EXPECT_EQ(PayloadBytes(d), (Bytes{9, 8, 7}));
  TMemoryStream out;
  filer.write(out);
  EXPECT_EQ(Bytes(out.Memory(), out.Memory() + out.GetSize()), content);
}

// The component's record as the layout loader meets it, spelled out byte by byte.
class LayoutBytes {
 public:
  LayoutBytes() {
    Raw({'T', 'P', 'F', '0'});
    Short("TRoot");
    Short("root");
    Raw({0});  // no properties of the root
    Short("TBinaryData");
    Short("bnrydtPatch");
  }
  LayoutBytes& DataSize(int32_t n) {
    Short("DataSize");
    Raw({4});
    Raw(CountThen(n, {}));
    return *this;
  }
  LayoutBytes& DesignerPosition() {
    Short("Left");
    Raw({2, 88});
    Short("Top");
    Raw({2, 48});
    return *this;
  }
  LayoutBytes& TheData(const Bytes& content) {
    Short("TheData");
    Raw({10});
    Raw(CountThen(static_cast<int32_t>(content.size()), content));
    return *this;
  }
  const Bytes& Done() {
    Raw({0, 0, 0});  // end of the component's properties, of its children, of the root's children
    return b_;
  }

 private:
  void Raw(const Bytes& bytes) { b_.insert(b_.end(), bytes.begin(), bytes.end()); }
  void Short(const std::string& s) {
    b_.push_back(static_cast<uint8_t>(s.size()));
    b_.insert(b_.end(), s.begin(), s.end());
  }
  Bytes b_;
};

class LoadedRoot : public TComponent {
 public:
  LoadedRoot() : TComponent(nullptr) {}
  TBinaryData* bnrydtPatch = nullptr;
};

const std::vector<TFieldEntry> kFields = {
    {"bnrydtPatch", "TBinaryData", [](TComponent& root) -> TComponent* { return new TBinaryData(&root); },
     [](TComponent& root, TComponent* c) {
       static_cast<LoadedRoot&>(root).bnrydtPatch = static_cast<TBinaryData*>(c);
     }},
};

TEST(LoadLayout, StoredRecordsGiveThePayload) {
  const Bytes package = Pattern(70000, 21);
  struct Case {
    const char* name;
    Bytes layout;
    Bytes expected;
  } cases[] = {
      {"as the build stores it",
       LayoutBytes().DataSize(70000).DesignerPosition().TheData(CountThen(70000, package)).Done(), package},
      {"empty payload", LayoutBytes().DataSize(0).DesignerPosition().TheData(CountThen(0, {})).Done(), {}},
      {"TheData alone", LayoutBytes().TheData(CountThen(70000, package)).Done(), package},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedRoot root;
    NoMethods context;
    LoadLayout(c.layout.data(), c.layout.size(), root, "TRoot", kFields, context);
    ASSERT_NE(root.bnrydtPatch, nullptr);
    EXPECT_EQ(PayloadBytes(*root.bnrydtPatch), c.expected);
    EXPECT_EQ(root.bnrydtPatch->PayloadStream()->GetPosition(), 0);
  }
}

TEST(LoadLayout, DamagedRecordsAreReadErrors) {
  struct Case {
    const char* name;
    Bytes layout;
  } cases[] = {
      {"negative DataSize", LayoutBytes().DataSize(-1).DesignerPosition().TheData(CountThen(0, {})).Done()},
      {"count beyond the content", LayoutBytes().DataSize(10).TheData(CountThen(10, Pattern(9))).Done()},
      {"content without a whole count", LayoutBytes().TheData({1, 0}).Done()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedRoot root;
    NoMethods context;
    try {
      LoadLayout(c.layout.data(), c.layout.size(), root, "TRoot", kFields, context);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Stream-Lesefehler");
    }
  }
}

// The system's part of a message for a missing file; its wording follows the host's locale.
std::string NoEntryText() {
  return std::strerror(ENOENT);
}

// A folder of its own per test, for SavePayloadToFile and the host's file stream.
class SaveOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sep-payload-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    filestream_test_seam::SetCloseFunction(nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static Bytes FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  static std::string CreateErrorOf(TBinaryData& d, const std::string& path) {
    try {
      d.SavePayloadToFile(path);
    } catch (const EFCreateError& e) {
      return e.Message();
    }
    return "no error";
  }
  static std::string WriteErrorOf(TBinaryData& d, const std::string& path) {
    try {
      d.SavePayloadToFile(path);
    } catch (const EWriteError& e) {
      return e.Message();
    }
    return "no error";
  }
  std::string dir_;
};

// Stands in front of the created file: records each write's length and passes it on, except that the
// write numbered `shortWrite` (from 1; 0 for none) passes one byte less, as a filling disk does.
class BlockRecorder : public TStream {
 public:
  BlockRecorder(TStream& file, size_t shortWrite, std::vector<int64_t>& lengths)
      : file_(file), shortWrite_(shortWrite), lengths_(lengths) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    lengths_.push_back(count);
    if (lengths_.size() == shortWrite_) --count;
    return file_.Write(buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return file_.Seek(offset, origin); }

 private:
  TStream& file_;
  size_t shortWrite_;
  std::vector<int64_t>& lengths_;
};

class RecordedPayload : public TBinaryData {
 public:
  explicit RecordedPayload(size_t shortWrite = 0) : TBinaryData(nullptr), shortWrite_(shortWrite) {}
  std::vector<int64_t> lengths;
  using TBinaryData::ReferPayload;

 protected:
  void WritePayloadBlocks(TStream& target) override {
    BlockRecorder recorder(target, shortWrite_, lengths);
    TBinaryData::WritePayloadBlocks(recorder);
  }

 private:
  size_t shortWrite_;
};

TEST_F(SaveOnHost, PayloadGoesOutInBlocks) {
  using Lengths = std::vector<int64_t>;
  Lengths package(8, 61440);
  package.push_back(60532);
  struct Case {
    size_t size;
    Lengths lengths;
  } cases[] = {
      {552052, package}, {0, {}}, {61440, {61440}}, {61441, {61440, 1}}, {61439, {61439}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RecordedPayload d;
    const Bytes payload = Pattern(c.size, static_cast<uint32_t>(c.size) + 1);
    Fill(d, payload);
    d.PayloadStream()->SetPosition(static_cast<int64_t>(c.size / 3));  // must not change what is written
    const std::string path = dir_ + "/p.qbz";
    d.SavePayloadToFile(path);
    EXPECT_EQ(d.lengths, c.lengths);
    EXPECT_EQ(FileBytes(path), payload);
    EXPECT_EQ(d.PayloadStream()->GetPosition(), static_cast<int64_t>(c.size));
  }
}

TEST_F(SaveOnHost, ShortBlockIsAWriteErrorAndLeavesNoFile) {
  const Bytes payload = Pattern(552052, 4);
  const std::string path = dir_ + "/p.qbz";
  {
    std::ofstream earlier(path, std::ios::binary);
    earlier << "an earlier package";
  }
  RecordedPayload d(3);
  Fill(d, payload);
  EXPECT_EQ(WriteErrorOf(d, path), libtexts::kWriteError);
  EXPECT_EQ(d.lengths, (std::vector<int64_t>{61440, 61440, 61440}));
  EXPECT_FALSE(Exists(path)) << "a partial package was left behind";

  // A later run with room writes the whole file.
  RecordedPayload again;
  Fill(again, payload);
  again.SavePayloadToFile(path);
  EXPECT_EQ(FileBytes(path), payload);
}

// A creation that fails must not take away what is at the path. A folder can be neither deleted as a
// file nor opened as one, so a stray removal of it or of what it holds would show.
TEST_F(SaveOnHost, FailedCreationLeavesWhatIsThere) {
  const std::string path = dir_ + "/s.qbz";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  {
    std::ofstream inside(path + "/kept", std::ios::binary);
    inside << "kept";
  }
  TBinaryData d(nullptr);
  Fill(d, Pattern(1000));
  const std::string message = CreateErrorOf(d, path);
  EXPECT_EQ(message.rfind("Datei \"" + path + "\" kann nicht erstellt werden. ", 0), 0u) << message;
  EXPECT_TRUE(Exists(path + "/kept"));
}

// A hard link at the package's name, planted to reach a file elsewhere: the link's name is replaced,
// the file behind it keeps its bytes, and the package stands alone at its name.
TEST_F(SaveOnHost, HardLinkAtTheNameLeavesItsTargetAlone) {
  const std::string target = dir_ + "/elsewhere";
  const std::string path = dir_ + "/p.qbz";
  {
    std::ofstream f(target, std::ios::binary);
    f << "not yours";
  }
  ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
  TBinaryData d(nullptr);
  const Bytes payload = Pattern(70000, 5);
  Fill(d, payload);
  d.SavePayloadToFile(path);
  EXPECT_EQ(FileBytes(path), payload);
  EXPECT_EQ(FileBytes(target), Bytes({'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'}));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(SaveOnHost, MissingDirectoryAndRelativePath) {
  TBinaryData d(nullptr);
  EXPECT_EQ(CreateErrorOf(d, dir_ + "/missing/p.qbz"),
            "Datei \"" + dir_ + "/missing/p.qbz\" kann nicht erstellt werden. " + NoEntryText());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const std::string message = CreateErrorOf(d, "missing/p.qbz");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(message, "Datei \"" + dir_ + "/missing/p.qbz\" kann nicht erstellt werden. " + NoEntryText());
}

int closeCalls = 0;
bool CloseButFail(intptr_t fd) {
  ++closeCalls;
  ::close(static_cast<int>(fd));
  return false;
}

TEST_F(SaveOnHost, FailedCloseIsAWriteErrorAndLeavesNoFile) {
  TBinaryData d(nullptr);
  Fill(d, Pattern(70000));
  closeCalls = 0;
  filestream_test_seam::SetCloseFunction(CloseButFail);
  EXPECT_EQ(WriteErrorOf(d, dir_ + "/p.qbz"), libtexts::kWriteError);
  EXPECT_EQ(closeCalls, 1);
  EXPECT_FALSE(Exists(dir_ + "/p.qbz"));

  // An empty payload goes through the close too.
  d.LoadPayload(nullptr);
  EXPECT_EQ(WriteErrorOf(d, dir_ + "/p.qbz"), libtexts::kWriteError);
  EXPECT_EQ(closeCalls, 2);
}

TEST_F(SaveOnHost, FileStreamReadsBack) {
  const Bytes payload = Pattern(5000);
  {
    TFileStream f(dir_ + "/r.bin", TFileStream::TMode::Create);
    ASSERT_EQ(f.Write(payload.data(), 5000), 5000);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.IsOpen());
  }
  TFileStream f(dir_ + "/r.bin", TFileStream::TMode::OpenRead);
  EXPECT_EQ(f.GetSize(), 5000);
  Bytes back(6000);
  EXPECT_EQ(f.Read(back.data(), 6000), 5000);
  back.resize(5000);
  EXPECT_EQ(back, payload);
  try {
    TFileStream missing(dir_ + "/none.bin", TFileStream::TMode::OpenRead);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Datei \"" + dir_ +
                               "/none.bin\" kann nicht ge\xF6"
                               "ffnet werden. " +
                               NoEntryText());
  }
}

}  // namespace

namespace {

// A file that holds `payload` between other bytes, as the program's own file holds its package.
struct CarrierFile {
  CarrierFile(const std::string& path, const Bytes& payload, size_t before, size_t after) : path(path) {
    std::ofstream f(path, std::ios::binary);
    const Bytes head = Pattern(before, 77), tail = Pattern(after, 78);
    f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    f.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    f.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  }
  std::string path;
};

}  // namespace

TEST(StreamRange, ReadsItsPartOfTheOtherStream) {
  const Bytes all = Pattern(1000, 5);
  TReadOnlyMemoryStream base(all.data(), 1000);
  TStreamRange range(base, 100, 300);
  EXPECT_EQ(range.GetSize(), 300);
  uint8_t buffer[400];
  EXPECT_EQ(range.Read(buffer, 400), 300) << "a read stops at the range's end";
  EXPECT_TRUE(std::equal(buffer, buffer + 300, all.begin() + 100));
  EXPECT_EQ(range.Read(buffer, 1), 0);
  range.SetPosition(290);
  EXPECT_EQ(range.Read(buffer, 20), 10);
  EXPECT_TRUE(std::equal(buffer, buffer + 10, all.begin() + 390));
  EXPECT_EQ(range.Seek(-5, TSeekOrigin::End), 295);
  range.SetPosition(-1);
  EXPECT_EQ(range.Read(buffer, 1), 0) << "no read before the range";
  EXPECT_EQ(range.Write(buffer, 1), 0) << "read only";
  // A range that reaches past the other stream's end yields what is there, then nothing.
  TStreamRange past(base, 900, 300);
  EXPECT_EQ(past.Read(buffer, 300), 100);
  EXPECT_TRUE(std::equal(buffer, buffer + 100, all.begin() + 900));
  EXPECT_EQ(past.Read(buffer, 300), 0);
}

// The block loop over a payload read from a file, at an offset inside it, as the program reads its
// package from its own file: the same blocks as from memory, the same bytes, nothing held whole.
TEST_F(SaveOnHost, PayloadFromAFileGoesOutInTheSameBlocks) {
  using Lengths = std::vector<int64_t>;
  Lengths package(8, 61440);
  package.push_back(60532);
  struct Case {
    size_t size;
    Lengths lengths;
  } cases[] = {{552052, package}, {61440, {61440}}, {61441, {61440, 1}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes payload = Pattern(c.size, static_cast<uint32_t>(c.size) + 3);
    const CarrierFile carrier(dir_ + "/carrier.exe", payload, 4093, 777);
    TFileStream file(carrier.path, TFileStream::TMode::OpenRead);
    RecordedPayload d;
    d.ReferPayload(std::make_unique<TStreamRange>(file, 4093, static_cast<int64_t>(c.size)));
    EXPECT_EQ(d.GetPayloadSize(), static_cast<int32_t>(c.size));
    const std::string path = dir_ + "/p.qbz";
    d.SavePayloadToFile(path);
    EXPECT_EQ(d.lengths, c.lengths);
    EXPECT_EQ(FileBytes(path), payload);
    // The stored record, as the layout tool would write it back.
    TMemoryStream record;
    d.WriteTheData(record);
    EXPECT_EQ(Bytes(record.Memory(), record.Memory() + record.GetSize()),
              CountThen(static_cast<int32_t>(c.size), payload));
  }
}

// A file that is cut short under the payload: the read that comes up short is a read error, and the
// package file that was begun is taken away again.
TEST_F(SaveOnHost, PayloadFileCutShortIsAReadErrorAndLeavesNoFile) {
  const Bytes payload = Pattern(552052, 8);
  const CarrierFile carrier(dir_ + "/carrier.exe", payload, 512, 100);
  TFileStream file(carrier.path, TFileStream::TMode::OpenRead);
  RecordedPayload d;
  d.ReferPayload(std::make_unique<TStreamRange>(file, 512, static_cast<int64_t>(payload.size())));
  // Inside the fourth block.
  ASSERT_EQ(::truncate(carrier.path.c_str(), 512 + 3 * 61440 + 100), 0);
  const std::string path = dir_ + "/p.qbz";
  try {
    d.SavePayloadToFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), libtexts::kReadError);
  }
  EXPECT_EQ(d.lengths, (std::vector<int64_t>{61440, 61440, 61440})) << "a short block was written";
  EXPECT_FALSE(Exists(path)) << "a partial package was left behind";
}

// Resizing a payload read from a file brings the kept bytes into memory; loading another replaces it.
TEST_F(SaveOnHost, PayloadFromAFileResizedOrReplaced) {
  const Bytes payload = Pattern(70000, 9);
  const CarrierFile carrier(dir_ + "/carrier.exe", payload, 10, 10);
  TFileStream file(carrier.path, TFileStream::TMode::OpenRead);
  RecordedPayload d;
  d.ReferPayload(std::make_unique<TStreamRange>(file, 10, 70000));
  d.SetPayloadSize(100);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(PayloadBytes(d), Bytes(payload.begin(), payload.begin() + 100));
  const Bytes other = Pattern(5, 1);
  Fill(d, other);
  EXPECT_EQ(PayloadBytes(d), other);
}

// Reads at a position, as the chunk check's threads do: the bytes of every kind of stream the
// payload can be, the stream's own position untouched, short at the end, nothing outside.
TEST_F(SaveOnHost, ReadAtLeavesThePositionAlone) {
  const Bytes all = Pattern(1000, 9);
  CarrierFile carrier(dir_ + "/at.bin", all, 0, 0);
  TFileStream file(carrier.path, TFileStream::TMode::OpenRead);
  TReadOnlyMemoryStream view(all.data(), 1000);
  TMemoryStream held;
  held.WriteBuffer(all.data(), 1000);
  TReadOnlyMemoryStream base(all.data(), 1000);
  TStreamRange range(base, 0, 1000);
  // A range inside a larger stream counts from its own start.
  const Bytes wider = Pattern(1200, 9);
  TReadOnlyMemoryStream widerBase(wider.data(), 1200);
  TStreamRange inner(widerBase, 100, 1000);
  const Bytes innerAll(wider.begin() + 100, wider.begin() + 1100);
  struct Case {
    const char* name;
    TStream* stream;
    const Bytes* bytes;
  } cases[] = {{"file", &file, &all},
               {"view", &view, &all},
               {"held", &held, &all},
               {"range", &range, &all},
               {"inner", &inner, &innerAll}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.stream->SetPosition(17);
    uint8_t buffer[300];
    EXPECT_EQ(c.stream->ReadAt(500, buffer, 300), 300);
    EXPECT_TRUE(std::equal(buffer, buffer + 300, c.bytes->begin() + 500));
    EXPECT_EQ(c.stream->ReadAt(900, buffer, 300), 100) << "short at the end";
    EXPECT_TRUE(std::equal(buffer, buffer + 100, c.bytes->begin() + 900));
    EXPECT_EQ(c.stream->ReadAt(1000, buffer, 1), 0);
    EXPECT_EQ(c.stream->ReadAt(-1, buffer, 1), 0);
    EXPECT_EQ(c.stream->GetPosition(), 17);
  }
  // A range past its base's end yields what the base has.
  TStreamRange past(base, 900, 300);
  uint8_t buffer[300];
  EXPECT_EQ(past.ReadAt(0, buffer, 300), 100);
}
