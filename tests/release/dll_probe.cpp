// dll_probe NAME...: loads each DLL by name with the default search order (nothing restricted) and
// prints "NAME PATH" of the module that came, or "NAME -" when none did. The DLL-planting test uses
// it to show that a planted copy in the probe's folder is taken when nothing prevents it.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    HMODULE module = ::LoadLibraryA(argv[i]);
    char path[MAX_PATH] = "-";
    if (module != nullptr && ::GetModuleFileNameA(module, path, MAX_PATH) == 0) path[0] = '?', path[1] = 0;
    std::printf("%s %s\n", argv[i], path);
  }
  return 0;
}
