#!/usr/bin/env bash
# Checks that what README.md and bench/README.md quote exists in the tree:
#  - every Wold_ name is declared in a header of src/Capsa/;
#  - every quoted path exists (build outputs: their CMake target does; paths
#    of ../shared/data only when that folder is there);
#  - every other quoted name, option or flag occurs in the sources or scripts;
#  - every command of a sh block runs a script, program target or tool that exists;
#  - the C block of README.md is tests/readme/host_example.c, verbatim.
# Prints each problem and exits 1 when there is one.
set -uo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
cd "$root" || exit 1
docs=(README.md bench/README.md)
problems=0
problem() { echo "$1: $2"; problems=$((problems + 1)); }

sources=(src tests bench apps scripts CMakeLists.txt)

# Wold_ names: a declaration "Wold_X(" in a Capsa header; "Wold_X_*" names a family.
for doc in "${docs[@]}"; do
  [ -f "$doc" ] || { problem "$doc" "missing"; continue; }
  for name in $(grep -o 'Wold_[A-Za-z0-9_]*' "$doc" | sort -u); do
    if [[ "$name" == *_ ]]; then
      grep -q "CAPSA_API[^;]*[ *]${name}[A-Za-z0-9_]*(" src/Capsa/*.h || problem "$doc" "no export starts with $name"
    else
      grep -q "CAPSA_API[^;]*[ *]${name}(" src/Capsa/*.h || problem "$doc" "$name is declared in no src/Capsa header"
    fi
  done
done

target_exists() { grep -rqE "add_executable\(${1}[ )]" --include=CMakeLists.txt . ; }

# A build output: the program's target exists; folders and placeholders pass.
check_build_path() {
  local doc="$1" path="$2" last="${2##*/}"
  [[ "$path" == */ || "$path" == *'<'* || -z "$last" ]] && return
  [[ "$last" == *.* ]] && return
  target_exists "$last" || problem "$doc" "no CMake target builds $path"
}

check_word() {
  local doc="$1" w="$2"
  w="${w%[.,;:)]}"
  w="${w#(}"
  [ -z "$w" ] && return
  case "$w" in
    build/* | build-asan/* | build-fuzz/*) check_build_path "$doc" "$w"; return ;;
    ../shared/data*) [ -d ../shared/data ] && { [ -e "$w" ] || problem "$doc" "$w does not exist"; }; return ;;
    /tmp/* | http* | *'*'*) return ;;
    -D*) local opt="${w#-D}"; opt="${opt%%=*}"
         grep -rq --include=CMakeLists.txt --include='*.sh' -- "$opt" . || problem "$doc" "no option $opt"; return ;;
    --benchmark_*) return ;; # Google Benchmark's own flags
    --*) grep -rqF -- "${w%%=*}" apps scripts bench || problem "$doc" "no flag $w in apps/, scripts/ or bench/"; return ;;
  esac
  if [[ "$w" == *'<'* ]]; then
    local fixed="${w%%<*}"
    fixed="${fixed%/*}"
    [ -z "$fixed" ] || [ -e "$fixed" ] || [ -e "src/$fixed" ] || problem "$doc" "$fixed (of $w) does not exist"
    return
  fi
  [[ "$w" =~ ^[A-Z_]+\.[a-z]+$ ]] && return # a placeholder such as SCAN.obj
  if [[ "$w" == */* || "$w" =~ \.(sh|md|h|c|cpp|txt|obj|stl)$ ]]; then
    # From the root, as an include path below src/, or a file name alone.
    [ -e "$w" ] || [ -e "src/$w" ] || { [[ "$w" != */* ]] && [ -n "$(find src tests bench apps -name "$w" -print -quit)" ]; } ||
      problem "$doc" "$w does not exist"
    return
  fi
  if [[ "$w" =~ ^[A-Za-z_][A-Za-z0-9_:]*(\(\))?$ ]]; then
    local id="${w%()}"
    id="${id##*::}"
    [ -z "$id" ] && return
    grep -rqw -- "$id" "${sources[@]}" || problem "$doc" "$w occurs nowhere in the sources"
  fi
}

# Inline code spans outside the fenced blocks.
for doc in "${docs[@]}"; do
  [ -f "$doc" ] || continue
  while IFS= read -r span; do
    span="${span#\`}"
    span="${span%\`}"
    for w in $span; do check_word "$doc" "$w"; done
  done < <(awk '/^```/ {fence = !fence; next} !fence' "$doc" | grep -o '`[^`]*`')
done

# Commands of the sh blocks.
for doc in "${docs[@]}"; do
  [ -f "$doc" ] || continue
  while IFS= read -r line; do
    line="${line%%#*}"
    line="${line#\$ }"
    read -r -a words <<<"$line"
    [ ${#words[@]} -eq 0 ] && continue
    i=0
    while [[ "${words[$i]:-}" == *=* ]]; do i=$((i + 1)); done # VAR=value prefixes
    cmd="${words[$i]:-}"
    [ -z "$cmd" ] && continue
    case "$cmd" in
      bash) [ -f "${words[$((i + 1))]}" ] || problem "$doc" "script ${words[$((i + 1))]} does not exist" ;;
      build*/*) check_build_path "$doc" "$cmd" ;;
      *) command -v "$cmd" >/dev/null || grep -rqw -- "$cmd" scripts || problem "$doc" "command $cmd not found" ;;
    esac
    for w in "${words[@]:$((i + 1))}"; do check_word "$doc" "$w"; done
  done < <(awk '/^```sh/ {fence = 1; next} /^```/ {fence = 0} fence' "$doc")
done

# The host example, verbatim.
if ! diff <(awk '/^```c$/ {fence = 1; next} /^```/ {fence = 0} fence' README.md) tests/readme/host_example.c >/dev/null; then
  problem README.md "its C block differs from tests/readme/host_example.c"
fi

if [ "$problems" -ne 0 ]; then
  echo "$problems problems"
  exit 1
fi
echo "READMEs: every quoted name, path and command exists"
