// sep-layout: the host tool around the stored layout of the program's window.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Cp1252.h"
#include "FileStream.h"
#include "LayoutTool.h"
#include "PeResources.h"
#include "Sha256.h"
#include "TextForm.h"

namespace {

// Dispatches one subcommand per run: main picks a handler by the first word and the argument
// count, and the handler's return value becomes the exit code. Handlers load their main input
// whole with ReadFile, work on it in memory through the layouttool, layouttext and pe functions,
// and store results with WriteFile. Those that accept a layout or an .exe go through LayoutOf,
// which turns either into an offset and size within the loaded bytes. Failures travel as
// exceptions to main, which prints them and exits with 1; a command line that fits no form prints
// this text to standard error and exits with 2.
const char kUsage[] =
    "usage:\n"
    "  sep-layout compile [--caption TEXT] IN.layout PACKAGE OUT.bin\n"
    "      text form + package -> binary layout; the package fills DataSize = 0 and TheData = {}\n"
    "  sep-layout compile [--caption TEXT] IN.layout OUT.bin\n"
    "      a text form that holds its package whole (decompile --full) -> binary layout\n"
    "      --caption TEXT (UTF-8) replaces the root's Caption\n"
    "  sep-layout decompile [--full] IN.bin|IN.exe\n"
    "      binary layout (or an .exe's) -> text form; the package's size and SHA-256 go to standard\n"
    "      error, and its bytes into the text only with --full\n"
    "  sep-layout extract IN.exe OUT.bin              the .exe's binary layout, for other tools\n"
    "  sep-layout verify IN.exe PACKAGE               does the .exe carry exactly PACKAGE, and its digest?\n"
    "  sep-layout info IN.exe                         what the .exe is: its versions, source revision,\n"
    "      package (size and SHA-256, checked against its digest), signature, and its own size and SHA-256\n"
    "  sep-layout digest PACKAGE OUT                  OUT = the package's SHA-256, 32 bytes (the digest "
    "resource)\n"
    "  sep-layout chunk-digests PACKAGE OUT           OUT = the chunk size (4 MiB, or whole MiB so that\n"
    "      there are at most 64 chunks), then the SHA-256 of each chunk (the chunk digests resource)\n"
    "  sep-layout flip-package [--at first|middle|last] IN OUT\n"
    "      OUT = IN (a layout or an .exe) with one byte of its package flipped (damaged packages)\n"
    "  sep-layout truncate IN OUT BYTES               OUT = the first BYTES bytes of IN (damaged layouts)\n"
    "  sep-layout align-resources EXE                 moves the .exe's resource section to a page-aligned\n"
    "      file offset (in place), so that a loader maps the package instead of reading it\n"
    "  sep-layout --help                              this text\n";

// The tool's own failures, with a message that main prints as it stands. It is not derived from
// Exception, so it misses the handler that converts Windows-1252 texts and would garble a UTF-8
// path or argument.
struct ToolError {
  std::string message;
};

// Binary mode keeps line ends and control bytes as stored, which the offsets computed later depend
// on. An empty file gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError{"cannot open " + path + ": " + std::strerror(errno)};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError{"cannot read " + path};
  return bytes;
}

// Through a temporary name, so that a failed run leaves no half-written output for the build to take.
void WriteFile(const std::string& path, const void* data, size_t size) {
  // Beside the target, not in a temporary directory, so that the rename stays within one file
  // system. An existing file of this name is overwritten.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError{"cannot create " + temp + ": " + std::strerror(errno)};
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Buffered bytes may reach the disk only here, so a full disk can show up as late as this;
    // testing the stream before closing would miss it.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      throw ToolError{"cannot write " + temp};
    }
  }
  // Until this succeeds an existing file at the path keeps its old content. The rename puts a new
  // file in its place, so the old file's permissions do not carry over; AlignResources restores
  // them itself.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw ToolError{"cannot rename " + temp + " to " + path + ": " + std::strerror(errno)};
  }
}

// Where the layout stream lies in a file: all of it, or the .exe's resource.
void LayoutOf(const std::vector<uint8_t>& file, const std::string& path, size_t& offset, size_t& size) {
  const uint8_t* layout;
  std::string error;
  if (!layouttool::LocateLayout(file.data(), file.size(), layout, size, error))
    throw ToolError{path + ": " + error};
  // An offset instead of the pointer lets callers index their own vector, as FlipPackage does to
  // change it. The subtraction holds because the layout is a view into these same bytes. A bare
  // stream gives offset 0 and the full file size, which Verify uses to tell it from an .exe.
  offset = static_cast<size_t>(layout - file.data());
}

// The command line's UTF-8 as the Windows-1252 bytes the layout stores.
std::string ToCp1252(const std::string& utf8) {
  std::string out;
  // The loop has no step of its own: DecodeUtf8 moves pos past the character it reads. For "ü" the
  // two bytes C3 BC become code point 252 and go out as the single byte FC.
  for (size_t pos = 0; pos < utf8.size();) {
    const long cp = cp1252::DecodeUtf8(utf8, pos);
    if (cp < 0) throw ToolError{"--caption: malformed UTF-8"};
    const int b = cp1252::FromUnicode(cp);
    if (b < 0) throw ToolError{"--caption: a character without a Windows-1252 form"};
    out += static_cast<char>(b);
  }
  return out;
}

// compile [--caption TEXT] IN [PACKAGE] OUT
int Compile(std::vector<std::string> args) {
  // Declared outside the branch because options keeps only a pointer to it, which must stay valid
  // until the compile call has returned.
  std::string caption;
  layouttool::TCompileOptions options;
  if (args.size() >= 2 && args[0] == "--caption") {
    caption = ToCp1252(args[1]);
    options.Caption = &caption;
    // After this the positions are the same with or without the option. The references to IN and
    // OUT are taken only afterwards, since erasing shifts the elements under them.
    args.erase(args.begin(), args.begin() + 2);
  }
  // A negative result is no exit code: it tells main that the arguments fit no form, and main then
  // prints the usage. For example, "compile --caption X a.layout" leaves one argument and ends
  // here.
  if (args.size() != 2 && args.size() != 3) return -1;
  const std::string& in = args[0];
  const std::string& out = args.back();
  const std::vector<uint8_t> text = ReadFile(in);
  // Owns the package stream while options.Package merely points to it. With two arguments it stays
  // null, which means that the text holds its package whole.
  std::unique_ptr<TFileStream> source;
  if (args.size() == 3) {
    source = std::make_unique<TFileStream>(args[1], TFileStream::TMode::OpenRead);
    options.Package = source.get();
  }
  // The result is collected in memory, so an error in the text or the package is raised before OUT
  // is touched.
  TMemoryStream binary;
  try {
    layouttool::Compile(std::string(text.begin(), text.end()), options, binary);
  } catch (const layouttext::ETextError& e) {
    // Caught here to put the input's name before the message, and because this text must not pass
    // through main's conversion from Windows-1252.
    throw ToolError{in + ": " + e.Message()};
  }
  WriteFile(out, binary.Memory(), static_cast<size_t>(binary.GetSize()));
  return 0;
}

int Decompile(const std::string& in, bool full) {
  const std::vector<uint8_t> file = ReadFile(in);
  size_t offset, size;
  LayoutOf(file, in, offset, size);
  // The views point into the loaded file, so that vector has to outlive the summaries printed at
  // the end.
  std::vector<layouttext::TPackageView> packages;
  std::string text;
  try {
    text = layouttext::DecompileLayout(file.data() + offset, size, &packages, full);
  } catch (const layouttext::ETextError& e) {
    throw ToolError{in + ": " + e.Message()};  // already UTF-8
  }
  std::cout << text;
  // Pushes the text out before the summaries, so that the two keep their order when both streams
  // go to the same terminal.
  std::cout.flush();
  // Beside the text, not in it: the text stays the one that compiles to this layout.
  for (const layouttext::TPackageView& p : packages)
    std::cerr << layouttool::PackageSummary(p.Data, p.Size) << " (" << cp1252::ToUtf8(p.Component) << ")\n";
  return 0;
}

// For an input that is already a bare layout stream this makes a plain copy.
int Extract(const std::string& exe, const std::string& out) {
  const std::vector<uint8_t> file = ReadFile(exe);
  size_t offset, size;
  LayoutOf(file, exe, offset, size);
  WriteFile(out, file.data() + offset, size);
  return 0;
}

// Compares against a package file given from outside, whereas Info can only hold the .exe's
// package against the .exe's own digest. A mismatch returns 1 with the reason on standard error;
// standard output gets the summary only when all checks pass.
int Verify(const std::string& exe, const std::string& package) {
  const std::vector<uint8_t> file = ReadFile(exe);
  const std::vector<uint8_t> expected = ReadFile(package);
  size_t offset, size;
  LayoutOf(file, exe, offset, size);
  const std::string problem =
      layouttool::VerifyPackage(file.data() + offset, size, expected.data(), expected.size());
  if (!problem.empty()) {
    std::cerr << "sep-layout verify: " << exe << " does not carry " << package << ": " << problem << "\n";
    return 1;
  }
  // A bare layout stream has no resources; an .exe must carry the digest that the run checks.
  if (offset != 0 || size != file.size()) {
    const std::string digest =
        layouttool::VerifyDigest(file.data(), file.size(), expected.data(), expected.size());
    if (!digest.empty()) {
      std::cerr << "sep-layout verify: " << exe << ": " << digest << "\n";
      return 1;
    }
  }
  std::cout << layouttool::PackageSummary(expected.data(), expected.size()) << "\n";
  return 0;
}

int Truncate(const std::string& in, const std::string& out, const std::string& count) {
  const std::vector<uint8_t> file = ReadFile(in);
  char* end = nullptr;
  const unsigned long long n = std::strtoull(count.c_str(), &end, 10);
  // An empty argument needs its own test, because strtoull leaves end on the terminating zero
  // there as well. A number too large for the type comes back as the maximum and fails the size
  // comparison. For a file of 100 bytes, 0 to 99 are accepted, so the output is always shorter
  // than the input.
  if (count.empty() || *end != '\0' || n >= file.size())
    throw ToolError{"BYTES must be a number below the size of " + in + " (" + std::to_string(file.size()) +
                    ")"};
  WriteFile(out, file.data(), static_cast<size_t>(n));
  return 0;
}

// Writes the raw digest, not the hex form that the summaries show. The string may contain zero
// bytes, hence data() with size() and not a C string.
int Digest(const std::string& package, const std::string& out) {
  const std::vector<uint8_t> bytes = ReadFile(package);
  const std::string digest = layouttool::PackageDigest(bytes.data(), bytes.size());
  WriteFile(out, digest.data(), digest.size());
  return 0;
}

// As with Digest, the returned string is a binary buffer and is written by its length.
int ChunkDigests(const std::string& package, const std::string& out) {
  const std::vector<uint8_t> bytes = ReadFile(package);
  const std::string table = layouttool::ChunkDigests(bytes.data(), bytes.size());
  WriteFile(out, table.data(), table.size());
  return 0;
}

int AlignResources(const std::string& exe) {
  std::vector<uint8_t> file = ReadFile(exe);
  uint32_t padding = 0;
  std::string error;
  if (!pe::AlignResourceSection(file, 4096, padding, error)) throw ToolError{exe + ": " + error};
  // Without padding the file is left untouched, so a second run on the same .exe changes nothing.
  if (padding != 0) {
    // The new file keeps the old one's mode (the linker made it executable).
    const std::filesystem::perms mode = std::filesystem::status(exe).permissions();
    // The mode has to be read before this call, because the rename inside replaces the file that
    // carries it.
    WriteFile(exe, file.data(), file.size());
    std::filesystem::permissions(exe, mode);
  }
  std::cout << exe << ": resource section page-aligned in the file, " << padding << " bytes of padding\n";
  return 0;
}

// `at` is "first", "middle" or "last": the package's first byte, the one in its middle or its last.
// IN may be a layout or an .exe (whose resource is then changed in place of the copy).
int FlipPackage(const std::string& in, const std::string& out, const std::string& at = "middle") {
  if (at != "first" && at != "middle" && at != "last") throw ToolError{"--at takes first, middle or last"};
  std::vector<uint8_t> file = ReadFile(in);
  size_t layout = 0, layoutSize = 0;
  LayoutOf(file, in, layout, layoutSize);
  size_t offset = 0, size = 0;
  std::string error;
  if (!layouttool::LocatePackage(file.data() + layout, layoutSize, offset, size, error))
    throw ToolError{in + ": " + error};
  // Must come before the index is computed: with size 0, "last" would wrap round to a huge index.
  if (size == 0) throw ToolError{in + ": the package is empty"};
  // For a package of 10 bytes this gives 0, 5 or 9; for a single byte all three give 0.
  const size_t index = at == "first" ? 0 : at == "last" ? size - 1 : size / 2;
  // Three offsets add up: the layout within the file, the package within the layout, the byte
  // within the package. Flipping the lowest bit always changes the byte and keeps every size, so
  // only a comparison of content can notice it; flipping it again restores the original.
  file[layout + offset + index] ^= 0x01;
  WriteFile(out, file.data(), file.size());
  return 0;
}

// One line per fact, so that a script can take any of them with sed.
int Info(const std::string& exe) {
  // Facts are printed as they are found, so an error further down still leaves the earlier lines
  // on standard output.
  const std::vector<uint8_t> file = ReadFile(exe);
  std::cout << "file: " << file.size() << " bytes, SHA-256 " << TSha256::Hex(file.data(), file.size())
            << "\n";

  pe::TResourceData version;
  std::string error;
  if (!pe::FindResource(file.data(), file.size(), 16, 1, version, error))
    throw ToolError{exe + ": no version resource: " + error};
  std::map<std::string, std::string> strings;
  std::string fileVersion;
  if (!pe::ReadVersionStrings(version.Data, version.Size, strings, fileVersion, error))
    throw ToolError{exe + ": " + error};
  // The description names both versions: "Update für Quandelbrook FROM auf TO".
  const std::string& description = strings["FileDescription"];
  const size_t on = description.rfind(" auf ");
  // Looks for the space before FROM, starting at FROM's last character. In "Update 1.2 auf 1.3"
  // the separator is at 10 and this space at 6, so FROM is the 3 characters from 7, and TO starts
  // 5 characters after the separator. If the text begins with the separator, the start wraps to
  // the end of the string and finds a space behind it, which the from < on test rejects.
  const size_t from = description.rfind(' ', on == std::string::npos ? 0 : on - 1);
  if (on != std::string::npos && from != std::string::npos && from < on)
    std::cout << "update: " << description.substr(from + 1, on - from - 1) << " -> "
              << description.substr(on + 5) << "\n";
  else
    std::cout << "update: unknown\n";
  std::cout << "description: " << description << "\n";
  std::cout << "file version: " << fileVersion << "\n";
  std::cout << "product version: " << strings["ProductVersion"] << "\n";
  // Counting first tells a missing entry from an empty one; the lookup alone would insert an empty
  // string and print nothing.
  std::cout << "source revision: " << (strings.count("SourceRevision") ? strings["SourceRevision"] : "none")
            << "\n";

  size_t offset, size, packageAt, packageSize;
  LayoutOf(file, exe, offset, size);
  if (!layouttool::LocatePackage(file.data() + offset, size, packageAt, packageSize, error))
    throw ToolError{exe + ": " + error};
  const uint8_t* package = file.data() + offset + packageAt;
  const std::string digest = layouttool::VerifyDigest(file.data(), file.size(), package, packageSize);
  std::cout << layouttool::PackageSummary(package, packageSize) << "\n";
  std::cout << "package digest resource: " << (digest.empty() ? "matches" : digest) << "\n";

  uint32_t certAt = 0, certSize = 0;
  if (!pe::CertificateTable(file.data(), file.size(), certAt, certSize, error))
    throw ToolError{exe + ": " + error};
  if (certSize == 0)
    std::cout << "signature: none\n";
  else
    std::cout << "signature: Authenticode, " << certSize << " bytes at " << certAt
              << " (osslsigncode verify checks it)\n";
  // A digest mismatch does not stop the report; it shows only in its line and in this exit code.
  return digest.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "compile") {
      const int rc = Compile(std::vector<std::string>(args.begin() + 1, args.end()));
      // A negative result falls through the tests below, none of which accepts "compile", and ends
      // at the usage text.
      if (rc >= 0) return rc;
    }
    if (args.size() == 2 && args[0] == "decompile") return Decompile(args[1], false);
    if (args.size() == 3 && args[0] == "decompile" && args[1] == "--full") return Decompile(args[2], true);
    if (args.size() == 3 && args[0] == "extract") return Extract(args[1], args[2]);
    if (args.size() == 3 && args[0] == "verify") return Verify(args[1], args[2]);
    if (args.size() == 4 && args[0] == "truncate") return Truncate(args[1], args[2], args[3]);
    if (args.size() == 3 && args[0] == "digest") return Digest(args[1], args[2]);
    if (args.size() == 3 && args[0] == "chunk-digests") return ChunkDigests(args[1], args[2]);
    if (args.size() == 2 && args[0] == "align-resources") return AlignResources(args[1]);
    if (args.size() == 3 && args[0] == "flip-package") return FlipPackage(args[1], args[2]);
    if (args.size() == 5 && args[0] == "flip-package" && args[1] == "--at")
      return FlipPackage(args[3], args[4], args[2]);
    if (args.size() == 2 && args[0] == "info") return Info(args[1]);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << kUsage;
      return 0;
    }
  } catch (const ToolError& e) {
    std::cerr << "sep-layout: " << e.message << "\n";
    return 1;
  } catch (const Exception& e) {
    // The class library's texts are Windows-1252.
    std::cerr << "sep-layout: " << cp1252::ToUtf8(e.Message()) << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
