#!/usr/bin/env bash
# Benchmark: SelfExtractingPatch against an NSIS installer that does the same update (peer.nsi) and
# against the floor, a minimal C program that does it the simplest direct way (minimal.c, with a
# window only), all under Wine in one session, alternating, several runs each. Prints a Markdown
# table and writes it into README.md between the bench-peer markers.
#   bench/peer/run.sh [RUNS]       RUNS per program, default 11 (Wine start-up times scatter widely)
#   bench/peer/run.sh [RUNS] [--package FILE | --package-size SIZE] [--press-delay MS]
#       --package FILE: all programs carry FILE (ours built around it in build/win32-bench-*);
#       --package-size SIZE (bytes, or 64M, 512M, 1G): the same with a package of that size generated
#       at bench time (build/bench-packages/, never committed). Either runs the sample package first,
#       so that the figures at the sample size are printed beside. Only a run with the sample package
#       alone writes README.md.
#       --press-delay MS: each round also runs every program with the press MS after the directory
#       shows, as a person's would come, beside the runs that press at once; the table gets the rows
#       of both.
# Uses the build in SEP_BUILD_DIR if it holds one; else builds (default build/) with tools/build.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}

# Where the demo installation lives inside the prefix, as the Windows side sees it.
install_win='C:\Programme\Quandelbrook 3\'
install_rel='Programme/Quandelbrook 3'
reg_key='HKLM\SOFTWARE\Microsoft\Internet Explorer\Extensions\{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}'
package_name=Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz

winepath_of() {
  echo "Z:$(echo "$1" | tr / '\\')"
}

find_exe() {
  local found
  found=$(find "$build/win32" -name "$1" -type f -not -path '*/CMakeFiles/*' | head -n 1)
  [ -n "$found" ] || { echo "run.sh: $1 not found in $build/win32" >&2; exit 1; }
  echo "$found"
}

# The installation before each run: the application at the update's old version, which the exchanger
# replaces by the new build beside it (an installation already at the new version would end our run
# at once, with nothing to do), and no package file.
reset_installation() {
  rm -f "$1/$package_name" "$1/exchanger-record.txt"
  cp "$application" "$1/Quandelbrook3.exe"
}

# Every program must have done the whole job: the exchanger found a package of the full size beside
# itself when it started, and the file there holds the package's bytes. The exchanger takes no digest
# (digest=0 in its configuration), so that its own hash of a large package is no part of the time
# from the press to the end; the bytes are compared here, after the run.
check_package() {
  local name=$1 dir=$2
  if ! grep -qx "package_size=$package_size" "$dir/exchanger-record.txt" 2>/dev/null ||
    [ "$(sha256sum <"$dir/$package_name" | cut -d' ' -f1)" != "$package_sha" ]; then
    echo "run.sh: $name: the exchanger did not find the complete package" >&2
    exit 1
  fi
}

# One run of the driver on one program; appends "<name> <results>" to the results file. With DELAY
# the press comes DELAY ms after the directory shows, and only its timings are kept, as delayed_*.
measure_once() {
  local name=$1 exe_win=$2 out=$3 delay=${4:-} line
  local dir="$WINEPREFIX/drive_c/$install_rel"
  reset_installation "$dir"
  wine 'C:\bench\measure.exe' ${delay:+--press-delay "$delay"} "$exe_win" "$install_win" >"$work/line.txt" 2>"$work/measure.err" </dev/null || true
  line=$(tr -d '\r' <"$work/line.txt")
  case "$line" in
    window_ms=*) ;;
    *) echo "run.sh: $name: ${line:-no result} $(cat "$work/measure.err")" >&2; exit 1 ;;
  esac
  check_package "$name" "$dir"
  case "$line" in *closed=no*) echo "run.sh: $name: did not end on \"Schließen\" (ended by force)" >&2 ;; esac
  [ -z "$delay" ] || line=$(echo "$line" | tr ' ' '\n' | sed -n 's/^\(done_ms\|press_to_done_ms\)=/delayed_\1=/p' | tr '\n' ' ')
  [ -n "$out" ] && echo "$name $line" >>"$out"
  return 0
}

# The windowed runs of one program in a round: the press at once, and with --press-delay also late.
measure_windowed() {
  measure_once "$@"
  [ -z "$press_delay" ] || measure_once "$@" "$press_delay"
}

# One unattended run (/S for both: ours and NSIS's own silent switch), start to exit; appends
# "<name> silent_ms=.." to the results file.
measure_silent_once() {
  local name=$1 exe_win=$2 out=$3 line
  local dir="$WINEPREFIX/drive_c/$install_rel"
  reset_installation "$dir"
  wine 'C:\bench\measure.exe' --silent "$exe_win" /S >"$work/line.txt" 2>"$work/measure.err" </dev/null || true
  line=$(tr -d '\r' <"$work/line.txt")
  case "$line" in
    *" exit=0") ;;
    *) echo "run.sh: $name /S: ${line:-no result} $(cat "$work/measure.err")" >&2; exit 1 ;;
  esac
  check_package "$name /S" "$dir"
  [ -n "$out" ] && echo "$name ${line% exit=0}" >>"$out"
  return 0
}

inside() {
  local dir="$WINEPREFIX/drive_c/$install_rel"
  mkdir -p "$dir" "$WINEPREFIX/drive_c/bench"
  cp "$exchanger" "$dir/QBExeExchange.exe"
  echo "digest=0" >"$dir/exchanger-config.txt"
  cp "$application_new" "$dir/exchanger-new-application.exe"
  cp "$ours" "$WINEPREFIX/drive_c/bench/SelfExtractingPatch.exe"
  cp "$peer" "$WINEPREFIX/drive_c/bench/peer.exe"
  cp "$minimal" "$WINEPREFIX/drive_c/bench/minimal.exe"
  cp "$measure" "$WINEPREFIX/drive_c/bench/measure.exe"
  wine reg add "$reg_key" /v Exec /t REG_SZ /d "${install_win}Quandelbrook3.exe" /f >/dev/null 2>&1

  # One unrecorded run of each warms the caches and the virtual desktop.
  measure_once ours 'C:\bench\SelfExtractingPatch.exe' ""
  measure_once peer 'C:\bench\peer.exe' ""
  measure_once minimal 'C:\bench\minimal.exe' ""
  measure_silent_once ours 'C:\bench\SelfExtractingPatch.exe' ""
  measure_silent_once peer 'C:\bench\peer.exe' ""
  local i
  for i in $(seq "$runs"); do
    # ABBA order, so that no program always runs right after the same other one. The minimal
    # program has no unattended mode.
    if [ $((i % 2)) -eq 1 ]; then
      measure_windowed ours 'C:\bench\SelfExtractingPatch.exe' "$results"
      measure_windowed peer 'C:\bench\peer.exe' "$results"
      measure_windowed minimal 'C:\bench\minimal.exe' "$results"
      measure_silent_once ours 'C:\bench\SelfExtractingPatch.exe' "$results"
      measure_silent_once peer 'C:\bench\peer.exe' "$results"
    else
      measure_windowed minimal 'C:\bench\minimal.exe' "$results"
      measure_windowed peer 'C:\bench\peer.exe' "$results"
      measure_windowed ours 'C:\bench\SelfExtractingPatch.exe' "$results"
      measure_silent_once peer 'C:\bench\peer.exe' "$results"
      measure_silent_once ours 'C:\bench\SelfExtractingPatch.exe' "$results"
    fi
  done
}

if [ "${1:-}" = "--inside" ]; then
  runs=$2
  inside
  exit 0
fi

runs=11
bench_package=""
bench_size=""
press_delay=""
usage="usage: run.sh [RUNS] [--package FILE | --package-size SIZE] [--press-delay MS]"
while [ $# -gt 0 ]; do
  case "$1" in
    --package) bench_package=$(realpath "$2"); shift 2 ;;
    --package-size) bench_size=$2; shift 2 ;;
    --press-delay) press_delay=$2; shift 2 ;;
    --no-readme) no_readme=yes; shift ;;
    [0-9]*) runs=$1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ "$runs" -ge 1 ] 2>/dev/null || { echo "$usage" >&2; exit 2; }
case "$bench_size" in
  "") ;;
  *[Gg]) bench_size=$((${bench_size%[Gg]} << 30)) ;;
  *[Mm]) bench_size=$((${bench_size%[Mm]} << 20)) ;;
  *[!0-9]*) echo "$usage" >&2; exit 2 ;;
esac

# A build named by SEP_BUILD_DIR is taken as it is; the default one is brought up to date.
if [ -z "${SEP_BUILD_DIR:-}" ] || [ ! -f "$build/win32/SelfExtractingPatch.exe" ]; then
  SEP_BUILD_DIR=$build bash "$root/tools/build.sh"
fi
cmake --build "$build/win32" --target sep-measure standin-exchanger sep-keepalive >/dev/null

package=$(sed -n 's/^SEP_PACKAGE:[A-Z]*=//p' "$build/win32/CMakeCache.txt")
[ -f "$package" ] || { echo "run.sh: package $package not found" >&2; exit 1; }
ours="$build/win32/SelfExtractingPatch.exe"
write_readme=yes
[ -z "$press_delay" ] || write_readme=no
if [ -n "$bench_size" ] && [ -z "$bench_package" ]; then
  # Random bytes, as a compressed package's are; made once per size and kept out of the tree.
  bench_package="$build/bench-packages/package-$bench_size.qbz"
  if [ "$(stat -c %s "$bench_package" 2>/dev/null || echo 0)" != "$bench_size" ]; then
    mkdir -p "$build/bench-packages"
    head -c "$bench_size" /dev/urandom >"$bench_package.tmp"
    mv "$bench_package.tmp" "$bench_package"
  fi
fi
if [ -n "$bench_package" ]; then
  # The sample first, in a run of its own, then the large package.
  SEP_BUILD_DIR=$build bash "$here/run.sh" "$runs" ${press_delay:+--press-delay "$press_delay"} --no-readme
  package=$bench_package
  tree="$build/win32-bench-$(stat -c %s "$package")"
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DSEP_LAYOUT_TOOL="$build/host/sep-layout" -DSEP_PACKAGE="$package" >/dev/null
  cmake --build "$tree" --target SelfExtractingPatch >/dev/null
  ours="$tree/SelfExtractingPatch.exe"
  write_readme=no
fi
[ "${no_readme:-}" != yes ] || write_readme=no
package_size=$(stat -c %s "$package")
package_sha=$(sha256sum "$package" | cut -d' ' -f1)

work="$build/bench-peer"
rm -rf "$work"
mkdir -p "$work"
peer="$work/peer.exe"
makensis -V2 -DPACKAGE="$package" -DOUTFILE="$peer" "$here/peer.nsi" >"$work/makensis.log"
# The floor: the same package and the same application manifest as ours, nothing else.
minimal="$work/minimal.exe"
manifest="$(dirname "$ours")/SelfExtractingPatch.manifest"
[ -f "$manifest" ] || manifest="$build/win32/SelfExtractingPatch.manifest"
printf '1 RCDATA "%s"\n1 24 "%s"\n' "$package" "$manifest" >"$work/minimal.rc"
i686-w64-mingw32-windres "$work/minimal.rc" -O coff -o "$work/minimal-res.o"
i686-w64-mingw32-gcc -O2 -s -mwindows -static -Wall -Wextra -Werror -o "$minimal" "$here/minimal.c" \
  "$work/minimal-res.o" -ladvapi32

measure=$(find_exe sep-measure.exe)
exchanger=$(find_exe standin-exchanger.exe)
application=$(find_exe standin-application.exe)
application_new=$(find_exe standin-application-new.exe)
keepalive=$(find_exe sep-keepalive.exe)
results="$work/results.txt"
: >"$results"
export work runs ours peer minimal measure exchanger application application_new results package_sha package_size press_delay
SEP_KEEPALIVE="$keepalive" bash "$root/tools/with-wine.sh" bash "$here/run.sh" --inside "$runs"

ours_extra=$(($(stat -c %s "$ours") - package_size))
peer_extra=$(($(stat -c %s "$peer") - package_size))
minimal_extra=$(($(stat -c %s "$minimal") - package_size))
machine="$(nproc) × $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(wine --version 2>/dev/null)"
date=$(date -u +%Y-%m-%d)
revision="commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
[ -z "$(git -C "$root" status --porcelain --untracked-files=no -- . ':!README.md' 2>/dev/null)" ] || revision="$revision plus uncommitted changes"

table=$(awk -v ours_extra="$ours_extra" -v peer_extra="$peer_extra" -v minimal_extra="$minimal_extra" -v delay="$press_delay" '
  function sortv(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
  }
  function stat(name, key, what,   n, i, v) {
    n = count[name, key]
    for (i = 1; i <= n; i++) v[i] = val[name, key, i]
    sortv(v, n)
    if (what == "min") return v[1]
    if (what == "max") return v[n]
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function cell(name, key, scale, fmt) {
    return sprintf(fmt " (" fmt "–" fmt ")", stat(name, key, "median") / scale,
                   stat(name, key, "min") / scale, stat(name, key, "max") / scale)
  }
  # The minimal program has only the windowed figures: a dash where it has none.
  function row(label, key, scale, fmt,   o, p, m) {
    o = stat("ours", key, "median"); p = stat("peer", key, "median")
    if (count["minimal", key]) {
      m = stat("minimal", key, "median")
      printf "| %s | %s | %s | %s | %.2f | %.2f |\n", label, cell("ours", key, scale, fmt), cell("peer", key, scale, fmt),
             cell("minimal", key, scale, fmt), o / p, o / m
    } else {
      printf "| %s | %s | %s | — | %.2f | — |\n", label, cell("ours", key, scale, fmt), cell("peer", key, scale, fmt), o / p
    }
    if (o <= p) met = met ", " short; else missed = missed ", " short
  }
  {
    for (i = 2; i <= NF; i++) {
      split($i, kv, "=")
      n = ++count[$1, kv[1]]
      val[$1, kv[1], n] = kv[2] + 0
    }
  }
  END {
    print "| figure | ours: median (min–max) | peer: median (min–max) | minimal: median (min–max) | ours/peer | ours/minimal |"
    print "|---|---|---|---|---|---|"
    printf "| bytes of the .exe beyond the package | %d | %d | %d | %.2f | %.2f |\n", ours_extra, peer_extra, minimal_extra,
           ours_extra / peer_extra, ours_extra / minimal_extra
    short = "window"; row("ms from start to the window on screen", "window_ms", 1, "%.1f")
    short = "directory"; row("ms from start to the directory shown", "directory_ms", 1, "%.1f")
    short = "whole run"; row("ms for a whole run: start, press, closing message", "done_ms", 1, "%.1f")
    short = "press to end"; row("ms from the press to the closing message", "press_to_done_ms", 1, "%.1f")
    if (count["ours", "delayed_press_to_done_ms"]) {
      short = "late whole run"; row("ms for a whole run, the press " delay " ms after the directory shows", "delayed_done_ms", 1, "%.1f")
      short = "late press to end"; row("ms from that press to the closing message", "delayed_press_to_done_ms", 1, "%.1f")
    }
    short = "working set"; row("peak working set, KiB", "peak_working_set", 1024, "%.0f")
    short = "unattended"; row("ms for an unattended run (/S): start to exit", "silent_ms", 1, "%.1f")
    short = "working set /S"; row("peak working set of the unattended run, KiB", "silent_peak_working_set", 1024, "%.0f")
    if (ours_extra <= 184 * 1024) met = met ", size"; else missed = missed ", size"
    print ""
    printf "Targets (median of ours at most the peer'"'"'s; at most 184 KiB beyond the package): met on %s; missed on %s.\n",
           met == "" ? "none" : substr(met, 3), missed == "" ? "none" : substr(missed, 3)
  }' "$results")

# The package check's digest, which the peer does not take: its own time and the ratios without it.
digest=$(SEP_KEEPALIVE="$keepalive" bash "$root/tools/with-wine.sh" wine "$measure" --digest "$(winepath_of "$package")" \
  2>/dev/null </dev/null | tr -d '\r')
digest_ms=$(echo "$digest" | sed -n 's/^digest_ms=//p')
without=$(awk -v d="${digest_ms:-0}" -v one="$(echo "$digest" | sed -n 's/^digest_one_thread_ms=//p')" \
  -v threads="$(echo "$digest" | sed -n 's/^digest_threads=//p')" -v delay="$press_delay" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { for (i = 2; i <= NF; i++) { split($i, kv, "="); v[$1, kv[1], ++c[$1, kv[1]]] = kv[2] + 0 } }
  END {
    for (k in c) { split(k, p, SUBSEP); n = c[k]; for (i = 1; i <= n; i++) x[i] = v[p[1], p[2], i]; m[k] = median(x, n) }
    printf "digest of the package: %.1f ms (the program'"'"'s check, the system'"'"'s SHA-256 on %d thread%s, data in memory; %.1f ms on one thread); less the digest, ours/peer: whole run %.2f, /S %.2f (with it: %.2f, %.2f)\n",
      d, threads, threads == 1 ? "" : "s", one,
      (m["ours", "done_ms"] - d) / m["peer", "done_ms"], (m["ours", "silent_ms"] - d) / m["peer", "silent_ms"],
      m["ours", "done_ms"] / m["peer", "done_ms"], m["ours", "silent_ms"] / m["peer", "silent_ms"]
    printf "against the minimal C program, ours/minimal: press at once to end %.2f, whole run %.2f",
      m["ours", "press_to_done_ms"] / m["minimal", "press_to_done_ms"], m["ours", "done_ms"] / m["minimal", "done_ms"]
    if (("ours", "delayed_press_to_done_ms") in m)
      printf "; the press %d ms after the directory shows: to end %.2f (the target: at most 1.50), whole run %.2f",
        delay, m["ours", "delayed_press_to_done_ms"] / m["minimal", "delayed_press_to_done_ms"],
        m["ours", "delayed_done_ms"] / m["minimal", "delayed_done_ms"]
    printf "\n"
  }' "$results")

echo
echo "Measured $date ($revision) on $machine; $runs runs each, alternating; package of $package_size bytes${press_delay:+; the press at once and $press_delay ms after the directory shows}."
echo
echo "$table"
echo
echo "$without"
[ "$write_readme" = yes ] || exit 0

section="$work/readme-section.md"
cat >"$section" <<EOF
<!-- bench-peer:begin -->
## Benchmark

\`bench/peer/run.sh\` compares the program with what a release engineer would otherwise ship: an NSIS
installer (\`bench/peer/peer.nsi\`, built at bench time with Debian's \`makensis\`, classic UI, German)
that does the same job with the same texts. It reads the same registry value, takes its directory
part and shows it on its directory page; on "Update ausführen" its install page writes the same
package file there, runs \`QBExeExchange.exe\` from there, waits, and ends with the closing message
and the button "Schließen" (the page does not close by itself). The peer stores the package
uncompressed (\`SetCompress off\`), so both sizes beyond the package are exact.

The third program is the floor: \`bench/peer/minimal.c\`, plain C and Win32 built at bench time with
mingw-w64 (\`-O2 -s\`, static), carrying the same package as RCDATA and the program's own application
manifest. It reads the same registry value, shows the directory in an Edit, and on "Update
ausführen" writes the package from its resource in one \`WriteFile\`, runs \`QBExeExchange.exe\` with
\`CreateProcess\`, waits, puts the closing message into a Static and turns the button into
"Schließen". No digest, no checks, no \`/S\`: what the job costs with nothing around it.

All three run under Wine in one session, in alternating order, after one unrecorded run each,
against a demo installation whose exchanger ends at once. \`bench/peer/measure.cpp\` starts each
program and times from just before \`CreateProcess\`, polling every 1 ms: the window is "on screen"
when a top-level window of the process is visible; the directory is "shown" when an Edit control
holds it (ours fills its field once its window is up; the peer's directory page and the minimal
program's field are filled before their window appears); the driver then presses the button with
\`BM_CLICK\`, and the run ends when a Static control ends with the closing message (ours and the
minimal program: the log; the peer: its status line) and a button reads "Schließen". With
\`--press-delay MS\` each round also runs every program with the press MS after the directory shows,
as a person's would come, beside the press at once. The
unattended runs (\`/S\`, ours and NSIS's own silent switch, in the same alternation) are timed from
just before \`CreateProcess\` to the process's end and must end with exit code 0; both take the
directory from the registry value. The peak working set is read from the live process before
"Schließen" is pressed; under Wine it is that of the whole Unix process, Wine's own libraries
included. Every run is checked: the exchanger must have found a package of the full size beside
itself, and the file there must hold the package's bytes afterwards (the stand-in exchanger takes no
digest of its own, so that hashing a large package is no part of the time from the press to the
end).

Measured $date ($revision) on $machine; $runs runs each.

$table
<!-- bench-peer:end -->
EOF

readme="$root/README.md"
if [ -f "$readme" ] && grep -q '<!-- bench-peer:begin -->' "$readme"; then
  awk -v section="$section" '
    /<!-- bench-peer:begin -->/ { while ((getline line < section) > 0) print line; skip = 1; next }
    /<!-- bench-peer:end -->/ { skip = 0; next }
    !skip { print }' "$readme" >"$work/README.new"
  cat "$work/README.new" >"$readme"
else
  { [ -s "$readme" ] && echo; cat "$section"; } >>"$readme"
fi
echo
echo "Written into $readme."
