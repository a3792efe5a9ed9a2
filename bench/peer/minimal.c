/* The same update as SelfExtractingPatch, done the simplest direct way in plain C and Win32: the
 * benchmark's floor, what the job costs with nothing around it. It is a bench program only.
 *   i686-w64-mingw32-windres minimal.rc -O coff -o minimal-res.o
 *   i686-w64-mingw32-gcc -O2 -s -mwindows -static minimal.c minimal-res.o -ladvapi32 -o minimal.exe
 * minimal.rc carries the package as RCDATA 1 and the program's application manifest as RT_MANIFEST 1.
 * It reads the directory from the same registry value as the program and shows it in an Edit; on
 * "Update ausführen" it writes the package there in one WriteFile straight from the resource's bytes,
 * runs QBExeExchange.exe from there, waits for it, puts the closing message into the Static and
 * turns the button into "Schließen", which closes. No digest, no version check, no unattended mode.
 * The texts are the program's own, so that measure.exe drives it as it drives the others. */
#include <windows.h>

#define ID_DIRECTORY 100
#define ID_BUTTON 101
#define ID_LOG 102
#define ID_PACKAGE 1

static const char kKey[] =
    "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}";
static const char kCaption[] = "Update f\xFCr Quandelbrook 3.0.0.3";
static const char kPressText[] = "Update ausf\xFChren";
static const char kCloseText[] =
    "Schlie\xDF"
    "en";
static const char kClosingMessage[] =
    "Fertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xF6nnen dieses Fenster jetzt schlie\xDF"
    "en.";
static const char kPackageName[] = "Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz";
static const char kExchangerName[] = "QBExeExchange.exe";

static HWND directoryEdit, button, logStatic;
static BOOL finished;

/* The directory part of the registry value: up to and including the last backslash or colon. */
static void ReadDirectory(char* out, DWORD size) {
  HKEY key;
  DWORD type = 0, length = size - 1;
  char* last = NULL;
  char* p;
  out[0] = '\0';
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  if (RegQueryValueExA(key, "Exec", NULL, &type, (BYTE*)out, &length) != ERROR_SUCCESS || type != REG_SZ)
    length = 0;
  RegCloseKey(key);
  out[length] = '\0';
  for (p = out; *p; ++p)
    if (*p == '\\' || *p == ':') last = p;
  if (last)
    last[1] = '\0';
  else
    out[0] = '\0';
}

static BOOL WritePackage(const char* path) {
  HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(ID_PACKAGE), RT_RCDATA);
  HGLOBAL loaded = found ? LoadResource(NULL, found) : NULL;
  const void* bytes = loaded ? LockResource(loaded) : NULL;
  DWORD size = found ? SizeofResource(NULL, found) : 0, written = 0;
  HANDLE file;
  BOOL ok;
  if (!bytes) return FALSE;
  file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  ok = WriteFile(file, bytes, size, &written, NULL) && written == size;
  return CloseHandle(file) && ok;
}

static BOOL RunExchanger(const char* path) {
  char command[MAX_PATH + 3];
  STARTUPINFOA startup;
  PROCESS_INFORMATION info;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  wsprintfA(command, "\"%s\"", path);
  if (!CreateProcessA(path, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) return FALSE;
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return TRUE;
}

static void Update(void) {
  char directory[MAX_PATH], path[MAX_PATH + 64];
  int n = GetWindowTextA(directoryEdit, directory, MAX_PATH - 1);
  if (n > 0 && directory[n - 1] != '\\') lstrcatA(directory, "\\");
  wsprintfA(path, "%s%s", directory, kPackageName);
  if (!WritePackage(path)) {
    SetWindowTextA(logStatic, "Das Paket konnte nicht geschrieben werden.");
    return;
  }
  wsprintfA(path, "%s%s", directory, kExchangerName);
  if (!RunExchanger(path)) {
    SetWindowTextA(logStatic, "QBExeExchange.exe konnte nicht gestartet werden.");
    return;
  }
  SetWindowTextA(logStatic, kClosingMessage);
  SetWindowTextA(button, kCloseText);
  finished = TRUE;
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == ID_BUTTON && HIWORD(wParam) == BN_CLICKED) {
        if (finished)
          DestroyWindow(window);
        else
          Update();
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  WNDCLASSA windowClass;
  HWND window;
  MSG message;
  char directory[MAX_PATH];
  (void)previous;
  (void)commandLine;

  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "MinimalPatch";
  RegisterClassA(&windowClass);
  window = CreateWindowExA(0, windowClass.lpszClassName, kCaption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                           CW_USEDEFAULT, CW_USEDEFAULT, 480, 240, NULL, NULL, instance, NULL);
  ReadDirectory(directory, sizeof directory);
  directoryEdit = CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", directory, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                  10, 10, 450, 24, window, (HMENU)ID_DIRECTORY, instance, NULL);
  button = CreateWindowExA(0, "Button", kPressText, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 44, 160, 28,
                           window, (HMENU)ID_BUTTON, instance, NULL);
  logStatic = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 10, 82, 450, 110, window, (HMENU)ID_LOG,
                              instance, NULL);
  ShowWindow(window, show);
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
