#!/usr/bin/env bash
# The program imports statically only DLLs that Windows always maps from its own folder (the KnownDLLs
# of Vista and later). Any other name would be looked for first beside the program, which is the
# downloads folder, before the entry can restrict the search; such DLLs (bcrypt.dll among them) are
# loaded at run time by their full path in the system folder.
#   imports.sh OBJDUMP EXE
set -u
objdump=$1 exe=$2
known="advapi32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll
       shlwapi.dll user32.dll"
mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ "${#dlls[@]}" -gt 0 ] || { echo "FAIL: no import table read from $exe"; exit 1; }
fails=0
for dll in "${dlls[@]}"; do
  case " $(echo $known) " in
    *" $dll "*) echo "imports $dll" ;;
    *) echo "FAIL: imports $dll, which Windows does not always map from the system"; fails=$((fails + 1)) ;;
  esac
done
[ "$fails" -eq 0 ]
