#!/usr/bin/env bash
# Link launcher for the shipped program: runs its link with the win32-thread-model driver instead of
# the -posix one that the rest of the build uses, so that the static runtime comes without winpthread.
# The program starts no threads of the C++ library; the size check after the build fails should a
# winpthread object come in all the same. Any other command of the link rule runs unchanged.
set -eu
case "$1" in
  *-g++-posix)
    driver=${1%-posix}-win32
    shift
    exec "$driver" "$@"
    ;;
esac
exec "$@"
