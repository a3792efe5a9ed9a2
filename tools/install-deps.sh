#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing; does nothing when all is there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

# package -> a file it provides, so an installed machine is recognised without asking apt
declare -A probe=(
  [g++-mingw-w64-i686]=/usr/bin/i686-w64-mingw32-g++-posix
  [g++-mingw-w64-i686-win32]=/usr/bin/i686-w64-mingw32-g++-win32
  [wine]=/usr/bin/wine
  [wine32:i386]=/usr/lib/wine/wine
  [xvfb]=/usr/bin/Xvfb
  [xdotool]=/usr/bin/xdotool
  [imagemagick]=/usr/bin/convert-im6.q16
  [fonts-wine]=/usr/share/wine/fonts/tahoma.ttf
  [osslsigncode]=/usr/bin/osslsigncode
  [openssl]=/usr/bin/openssl
  [nsis]=/usr/bin/makensis
  [clang]=/usr/bin/clang++
  [clang-format]=/usr/bin/clang-format
  [libclang-rt-14-dev]=/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
  [googletest]=/usr/src/googletest/CMakeLists.txt
  [libgtest-dev]=/usr/include/gtest/gtest.h
  [libbenchmark-dev]=/usr/include/benchmark/benchmark.h
  [cmake]=/usr/bin/cmake
  [zlib1g-dev]=/usr/include/zlib.h
  [libssl-dev]=/usr/include/openssl/evp.h
  [util-linux]=/usr/bin/setpriv
  [fp-compiler]=/usr/bin/fpc
  [fp-units-rtl]=/usr/lib/x86_64-linux-gnu/fpc/3.2.2/units/x86_64-linux/rtl/classes.ppu
  [locales]=/usr/sbin/locale-gen
)

# Wine takes Unix file names in the code page of LC_ALL's locale, and only when that locale exists:
# German for paths with umlauts, Japanese for a double-byte code page.
wanted_locales=(de_DE.UTF-8 ja_JP.UTF-8)
missing_locales=()
for l in "${wanted_locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l%%.*}.utf-\?8" || missing_locales+=("$l")
done

missing=()
for p in "${!probe[@]}"; do
  [ -e "${probe[$p]}" ] || missing+=("$p")
done

if [ "$need_i386" -eq 0 ] && [ "${#missing[@]}" -eq 0 ] && [ "${#missing_locales[@]}" -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$need_i386" -eq 1 ]; then $SUDO dpkg --add-architecture i386; fi
if [ "$need_i386" -eq 1 ] || [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "${#missing_locales[@]}" -gt 0 ]; then
  echo "install-deps: generating ${missing_locales[*]}"
  for l in "${missing_locales[@]}"; do
    # Uncomment the line that Debian ships, or add it when there is none.
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      $SUDO sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen >/dev/null
fi
