#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the C++ files changed against a base revision,
# uncommitted changes included; exits non-zero when it reports anything.
#   scripts/tidy.sh [BASE]     BASE defaults to origin/main when it exists, else main, else HEAD~1
# TAVRINO_TIDY_BUILD_DIR picks another build directory, TAVRINO_TIDY_JOBS the parallel runs (4).
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-}
if [[ -z $base ]]; then
  for candidate in origin/main main HEAD~1; do
    if git rev-parse --verify --quiet "$candidate^{commit}" >/dev/null; then
      base=$candidate
      break
    fi
  done
fi
merge_base=$(git merge-base "$base" HEAD)

build_dir=${TAVRINO_TIDY_BUILD_DIR:-build-test}
if [[ ! -f $build_dir/compile_commands.json ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

mapfile -t changed < <(git diff --name-only --diff-filter=ACMR "$merge_base" -- \
  'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
  'bench/*.cpp' 'bench/*.h' | sort -u)
if ((${#changed[@]} == 0)); then
  echo "tidy: no C++ file changed since $base"
  exit 0
fi

# Headers are checked through the translation units that include them: their own .cpp, or else
# every compiled file that names them.
units=()
header_regex=()
for file in "${changed[@]}"; do
  case $file in
  *.cpp) units+=("$file") ;;
  *.h)
    header_regex+=("${file#*/}")
    if [[ -f ${file%.h}.cpp ]]; then
      units+=("${file%.h}.cpp")
    else
      while IFS= read -r user; do units+=("$user"); done < <(
        git grep -l --fixed-strings "${file#*/}\"" -- '*.cpp' || true)
    fi
    ;;
  esac
done
mapfile -t units < <(printf '%s\n' "${units[@]}" | sort -u)

# Only units the build compiles can be checked.
mapfile -t known < <(python3 - "$build_dir/compile_commands.json" "${units[@]}" <<'PY'
import json, os, sys
entries = json.load(open(sys.argv[1]))
compiled = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries}
for unit in sys.argv[2:]:
    if os.path.realpath(unit) in compiled:
        print(unit)
PY
)
if ((${#known[@]} == 0)); then
  echo "tidy: none of the changed files is in $build_dir/compile_commands.json"
  exit 0
fi

filter='^$'
if ((${#header_regex[@]} > 0)); then
  filter="($(printf '%s|' "${header_regex[@]//./\\.}" | sed 's/|$//'))\$"
fi

echo "tidy: ${#known[@]} file(s) changed since $base"
out_dir=$(mktemp -d)
trap 'rm -rf "$out_dir"' EXIT
export tidy build_dir filter out_dir
printf '%s\n' "${known[@]}" | xargs -P "${TAVRINO_TIDY_JOBS:-4}" -I{} bash -c \
  '"$tidy" --quiet -p "$build_dir" --header-filter="$filter" "$1" \
     >"$out_dir/$(tr / _ <<<"$1").log" 2>/dev/null || true' _ {}
status=0
for log in "$out_dir"/*.log; do
  if grep -q ': \(warning\|error\):' "$log"; then
    cat "$log"
    status=1
  fi
done
exit $status
