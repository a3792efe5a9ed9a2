#!/usr/bin/env bash
# The Win32 side of the class library is layered: no unit reaches itself again through the includes of
# the others, except the application and its main form, which know each other by their public members.
# A unit is a .h and its .cpp; an arrow is an #include "win/X.h" in either.
#   test_include_graph.sh CLASSLIB_WIN_DIR
set -u
dir=$1
declare -A arrows
for file in "$dir"/*.h "$dir"/*.cpp; do
  unit=$(basename "${file%.*}")
  for target in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"win\/\([A-Za-z0-9_]*\)\.h".*/\1/p' "$file"); do
    [ "$target" = "$unit" ] || arrows[$unit]+=" $target"
  done
done
units=$(for f in "$dir"/*.h "$dir"/*.cpp; do basename "${f%.*}"; done | sort -u)
[ -n "$units" ] || { echo "FAIL: no units in $dir"; exit 1; }

reaches() {  # reaches FROM: every unit that FROM leads to, itself only through a circle
  local -A seen=()
  local todo=(${arrows[$1]:-})
  while [ ${#todo[@]} -gt 0 ]; do
    local next=${todo[0]}
    todo=("${todo[@]:1}")
    [ -n "${seen[$next]:-}" ] && continue
    seen[$next]=1
    todo+=(${arrows[$next]:-})
  done
  echo "${!seen[@]}"
}

fails=0
for unit in $units; do
  for other in $(reaches "$unit"); do
    [[ " $(reaches "$other") " == *" $unit "* ]] || continue
    case "$unit/$other" in
      Application/Application | Forms/Forms | Application/Forms | Forms/Application) ;;
      *) echo "FAIL: $unit and $other include each other, directly or through others"; fails=$((fails + 1)) ;;
    esac
  done
done
# The known circle is there: a script that reads no arrow would pass on anything.
[[ " $(reaches Forms) " == *" Application "* ]] || { echo "FAIL: Forms does not reach Application"; fails=$((fails + 1)); }
exit $((fails > 0))
