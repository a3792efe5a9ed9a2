// sep-layout: the host tool around the stored layout of the program's window.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Cp1252.h"
#include "FileStream.h"
#include "LayoutTool.h"
#include "TextForm.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  sep-layout compile IN.layout PACKAGE OUT.bin   text form + package -> binary layout\n"
    "  sep-layout decompile [--full] IN.bin|IN.exe    binary layout (or an .exe's) -> text form\n"
    "  sep-layout verify IN.exe PACKAGE               does the .exe carry exactly PACKAGE, and its digest?\n"
    "  sep-layout digest PACKAGE OUT                  OUT = the package's SHA-256, 32 bytes (the digest resource)\n"
    "  sep-layout flip-package IN.bin OUT.bin         OUT = IN with one byte of its package flipped (damaged packages)\n"
    "  sep-layout truncate IN OUT BYTES               OUT = the first BYTES bytes of IN (damaged layouts)\n";

// Above this size a binary value that is not the package prints as its size and SHA-256.
const size_t kSummarizeAbove = 4096;

struct ToolError {
  std::string message;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError{"cannot open " + path + ": " + std::strerror(errno)};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError{"cannot read " + path};
  return bytes;
}

// Through a temporary name, so that a failed run leaves no half-written output for the build to take.
void WriteFile(const std::string& path, const void* data, size_t size) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError{"cannot create " + temp + ": " + std::strerror(errno)};
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      throw ToolError{"cannot write " + temp};
    }
  }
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
  offset = static_cast<size_t>(layout - file.data());
}

int Compile(const std::string& in, const std::string& package, const std::string& out) {
  const std::vector<uint8_t> text = ReadFile(in);
  TFileStream source(package, TFileStream::TMode::OpenRead);
  TMemoryStream binary;
  try {
    layouttool::Compile(std::string(text.begin(), text.end()), source, binary);
  } catch (const layouttext::ETextError& e) {
    throw ToolError{in + ": " + e.Message()};
  }
  WriteFile(out, binary.Memory(), static_cast<size_t>(binary.GetSize()));
  return 0;
}

int Decompile(const std::string& in, bool full) {
  const std::vector<uint8_t> file = ReadFile(in);
  size_t offset, size;
  LayoutOf(file, in, offset, size);
  std::vector<layouttext::TPackageView> packages;
  const std::string text =
      layouttext::DecompileLayout(file.data() + offset, size, &packages, full ? SIZE_MAX : kSummarizeAbove);
  std::cout << text;
  std::cout.flush();
  // Beside the text, not in it: the text stays the one that compiles to this layout.
  for (const layouttext::TPackageView& p : packages)
    std::cerr << layouttool::PackageSummary(p.Data, p.Size) << " (" << cp1252::ToUtf8(p.Component) << ")\n";
  return 0;
}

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
    const std::string digest = layouttool::VerifyDigest(file.data(), file.size(), expected.data(), expected.size());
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
  if (count.empty() || *end != '\0' || n >= file.size())
    throw ToolError{"BYTES must be a number below the size of " + in + " (" + std::to_string(file.size()) +
                    ")"};
  WriteFile(out, file.data(), static_cast<size_t>(n));
  return 0;
}

int Digest(const std::string& package, const std::string& out) {
  const std::vector<uint8_t> bytes = ReadFile(package);
  const std::string digest = layouttool::PackageDigest(bytes.data(), bytes.size());
  WriteFile(out, digest.data(), digest.size());
  return 0;
}

int FlipPackage(const std::string& in, const std::string& out) {
  std::vector<uint8_t> file = ReadFile(in);
  size_t offset = 0, size = 0;
  std::string error;
  if (!layouttool::LocatePackage(file.data(), file.size(), offset, size, error)) throw ToolError{in + ": " + error};
  if (size == 0) throw ToolError{in + ": the package is empty"};
  file[offset + size / 2] ^= 0x01;
  WriteFile(out, file.data(), file.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "compile") return Compile(args[1], args[2], args[3]);
    if (args.size() == 2 && args[0] == "decompile") return Decompile(args[1], false);
    if (args.size() == 3 && args[0] == "decompile" && args[1] == "--full") return Decompile(args[2], true);
    if (args.size() == 3 && args[0] == "verify") return Verify(args[1], args[2]);
    if (args.size() == 4 && args[0] == "truncate") return Truncate(args[1], args[2], args[3]);
    if (args.size() == 3 && args[0] == "digest") return Digest(args[1], args[2]);
    if (args.size() == 3 && args[0] == "flip-package") return FlipPackage(args[1], args[2]);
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
