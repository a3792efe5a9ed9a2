#!/usr/bin/env bash
# No DLL planting, as far as Wine can show it. The program restricts DLL loading to the system folder
# as the first step of its entry; what it loads after that (the display driver, themes, the common
# controls and what the folder browser brings) must come from the system even when a DLL of the same
# name lies beside the program.
#
# Wine's loader resolves the static imports and their own dependencies from the program's folder first,
# before the entry runs: those cannot be shown here, and a planted DLL of such a name would be taken
# whatever the program does. Nor can a DLL that one of Wine's builtins delay-loads (uxtheme's
# msimg32): Wine's delay-load stubs search the loader's default path, which ignores the process's DLL
# directories (Windows' own delay loading honours them). The test lists both kinds for the record.
#
# 1. A run with no registry value: the folder browser opens and is cancelled. WINEDEBUG's load trace
#    tells which DLLs the program loads after its entry (after the last DLL attached at process start).
# 2. Each of those names gets a planted DLL (one that leaves a marker file when it is attached) beside a
#    copy of the program, and beside a probe that loads them by name with nothing restricted: the
#    probe must take the planted copies (the plant works), the program must take none (no marker, and
#    the trace shows every one from the system).
# 3. bcrypt.dll, loaded for the package check only, planted beside the program for a /CHECK run.
# Runs 1 and 2 are the end-to-end folder prompt test's cancel case, on a desktop of its own.
# The demo installation's application is the stand-in at the update's old version, so that the check
# gets past the version step.
#   dllplant.sh LOOKUP-TEST PROGRAM SHOT-DIR PLANTED-DLL PROBE APPLICATION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
E2E_NAME=release-dllplant
lookup_test=$1 shots=$3 planted=$4 probe=$5 application=$6
# The program's fixed names, generated beside it by the build.
source "$(dirname "$2")/program-names.sh"
[ -n "${SEP_WINE_SESSION:-}" ] || { echo "$E2E_NAME: no Wine session; run it through tools/with-wine.sh" >&2; exit 2; }
E2E_TMP=$(mktemp -d "$SEP_WINE_SESSION/dllplant.XXXXXX")
app=$E2E_TMP/app
mkdir -p "$app"
trap 'rm -rf "$E2E_TMP"' EXIT
cp "$2" "$app/SelfExtractingPatch.exe"
E2E_FAILS=0
E2E_RUN=0
fail() {
  echo "FAIL $E2E_NAME: $*" >&2
  E2E_FAILS=$((E2E_FAILS + 1))
}

# trace_of LOG: the program's own lines of a load trace (its process id is the one that loaded it).
trace_of() {
  local pid
  pid=$(grep -m1 'trace:loaddll:.*Loaded L".*\\\\SelfExtractingPatch\.exe" at' "$1" | cut -d: -f1)
  [ -n "$pid" ] && grep "^$pid:" "$1"
}
# loads TRACE after|before: "PATH<tab>WHERE" for each DLL loaded after (or up to) the last one
# attached at process start (those are attached with a context, later ones without). WHERE is the
# search path that the loader's trace gave for that name, "(null)" for its built-in default.
loads() {
  awk -v part="$2" '
    function base(p) { sub(/.*\\/, "", p); return tolower(p) }
    /process_attach \(L"[^"]*",[0-9A-F]+\) - END/ && $0 !~ /,00000000\)/ { n = NR }
    { line[NR] = $0 }
    END {
      for (i = 1; i <= NR; ++i) {
        s = line[i]
        if (s ~ /trace:module:load_dll looking for L"[^"]*" in /) {
          name = s; sub(/.*looking for L"/, "", name); sub(/".*/, "", name)
          where = s; sub(/.* in /, "", where); sub(/^L"/, "", where); sub(/"$/, "", where)
          search[base(name)] = where
        } else if (s ~ /trace:loaddll:.*Loaded L"/) {
          p = s; sub(/.*Loaded L"/, "", p); sub(/" at .*/, "", p)
          if ((part == "after") == (i > n)) { gsub(/\\\\/, "\\", p); w = search[base(p)]; gsub(/\\\\/, "\\", w); print p "\t" w }
        }
      }
    }' "$1"
}
# run_browse_and_cancel [OVERRIDES]: one run of the program, on a desktop of its own. A planted DLL that
# is taken may break the program, so the run may fail; the checks after it tell what was taken.
run_browse_and_cancel() {
  E2E_RUN=$((E2E_RUN + 1))
  WINEDLLOVERRIDES="${1:-$WINEDLLOVERRIDES}" WINEDEBUG=+pid,+loaddll,+module \
    bash "$here/../e2e/run-on-desktop.sh" "dllplant-$E2E_RUN" "$lookup_test" \
    --gtest_filter=FolderPrompt.CancelEndsTheProgram --program="$app/SelfExtractingPatch.exe" --shots="$shots" \
    >"$E2E_TMP/run$E2E_RUN.log" 2>&1 ||
    fail "run $E2E_RUN: $(grep -a -m3 -E 'Failure|Actual|FAILED' "$E2E_TMP/run$E2E_RUN.log" | tr '\n' ' ')"
  trace_of "$E2E_TMP/run$E2E_RUN.log" >"$E2E_TMP/trace$E2E_RUN" || fail "run $E2E_RUN: no load trace of the program"
}

# 1. What the program loads after its entry.
run_browse_and_cancel
loads "$E2E_TMP/trace1" before >"$E2E_TMP/before1"
loads "$E2E_TMP/trace1" after >"$E2E_TMP/after1"
echo "Loaded before the entry (static imports and their dependencies), searched in:"
sed 's/^/  /' "$E2E_TMP/before1"
echo "Loaded after the entry, searched in:"
sed 's/^/  /' "$E2E_TMP/after1"
# A DLL that Wine's own delay-load stubs bring in (a builtin's delay import) is searched with the
# loader's default path: the process's DLL directories do not apply to it under Wine, so it shows
# nothing about the program. Those are listed, not planted.
awk -F'\t' '$2 == "(null)" { print $1 }' "$E2E_TMP/after1" >"$E2E_TMP/unshown"
if [ -s "$E2E_TMP/unshown" ]; then
  echo "Not shown: loaded after the entry by Wine's own delay-load stubs, which ignore the DLL directories:"
  sed 's/^/  /' "$E2E_TMP/unshown"
fi
mapfile -t names < <(awk -F'\t' '$2 != "(null)" { n = $1; sub(/.*\\/, "", n); print tolower(n) }' "$E2E_TMP/after1" | sort -u)
[ "${#names[@]}" -gt 0 ] || fail "the trace shows no DLL that the program loads after its entry"

# 2. The plants: beside the program and, for the control, beside the probe. Wine would take its own
# builtin of these names wherever a file lies; "native first" makes it take the first file that the
# search finds, as Windows does, so that a plant in a searched folder is taken.
control=$E2E_TMP/control
mkdir -p "$control"
cp "$probe" "$control/dll_probe.exe"
overrides=$WINEDLLOVERRIDES
for name in "${names[@]}"; do
  cp "$planted" "$app/$name"
  cp "$planted" "$control/$name"
  overrides="$overrides;${name%.dll}=n,b"
done

(cd "$control" && WINEDLLOVERRIDES=$overrides WINEDEBUG=-all wine dll_probe.exe "${names[@]}" \
  >"$E2E_TMP/probe.out" 2>/dev/null)
for name in "${names[@]}"; do
  [ -e "$control/$name.loaded" ] || fail "control: the probe did not take the planted $name ($(grep "^$name " "$E2E_TMP/probe.out"))"
done

run_browse_and_cancel "$overrides"
loads "$E2E_TMP/trace2" after >"$E2E_TMP/after2"
echo "Loaded after the entry, with the plants beside the program:"
sed 's/^/  /' "$E2E_TMP/after2"
app_dos=$(winepath -w "$app" 2>/dev/null)
for name in "${names[@]}"; do
  [ -e "$app/$name.loaded" ] && fail "the program attached the planted $name"
done
if cut -f1 "$E2E_TMP/after2" | grep -qiF "$app_dos\\"; then
  fail "the program loaded from its own folder: $(cut -f1 "$E2E_TMP/after2" | grep -iF "$app_dos\\" | tr '\n' ' ')"
fi
while IFS=$'\t' read -r path _; do
  case "$path" in
    'C:\windows\system32\'* | 'C:\windows\winsxs\'*) ;;
    *) fail "loaded from outside the system: $path" ;;
  esac
done <"$E2E_TMP/after2"
for name in "${names[@]}"; do
  cut -f1 "$E2E_TMP/after2" | grep -qi "\\\\$name\$" || fail "$name was not loaded in the run with the plants"
done

# 3. bcrypt.dll, which the program loads only for its package check and which is no DLL that Windows
# always maps from the system: planted beside the program, a /CHECK against a demo installation must
# reach the check, pass it with the system's own provider, and leave the plant unattached.
demo=$E2E_TMP/demo-install
mkdir -p "$demo"
cp "$application" "$demo/$SEP_APPLICATION_EXE"
cp "$probe" "$demo/$SEP_EXCHANGER_FILE"
rm -f "$app"/*.loaded "$control"/*.loaded
cp "$planted" "$app/bcrypt.dll"
cp "$planted" "$control/bcrypt.dll"
(cd "$control" && WINEDLLOVERRIDES="$WINEDLLOVERRIDES;bcrypt=n,b" WINEDEBUG=-all wine dll_probe.exe bcrypt.dll \
  >"$E2E_TMP/probe-bcrypt.out" 2>/dev/null)
[ -e "$control/bcrypt.dll.loaded" ] || fail "control: the probe did not take the planted bcrypt.dll"
(cd "$app" && WINEDLLOVERRIDES="$WINEDLLOVERRIDES;bcrypt=n,b" WINEDEBUG=+pid,+loaddll \
  wine SelfExtractingPatch.exe /CHECK "/DIR=$(winepath -w "$demo")" "/LOG=$(winepath -w "$E2E_TMP/check.log")" \
  >/dev/null 2>"$E2E_TMP/check-trace")
check_rc=$?
[ "$check_rc" -eq 0 ] || fail "/CHECK with a planted bcrypt.dll ended with $check_rc, not 0: $(cat "$E2E_TMP/check.log" 2>/dev/null)"
[ -e "$app/bcrypt.dll.loaded" ] && fail "the program attached the planted bcrypt.dll"
grep -qiF 'Loaded L"C:\\windows\\system32\\bcrypt.dll"' "$E2E_TMP/check-trace" ||
  fail "the check did not load the system's bcrypt.dll"

if [ "$E2E_FAILS" -ne 0 ]; then
  echo "$E2E_NAME: $E2E_FAILS check(s) failed" >&2
  exit 1
fi
echo "$E2E_NAME: passed"
