#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the C++ files changed against a base revision,
# uncommitted changes included; exits non-zero when it reports anything.
#   scripts/tidy.sh [BASE]     BASE defaults to the branch's upstream when HEAD is ahead of it, else
#                              HEAD~1 (a fresh clone: the newest commit's files)
# TAVRINO_TIDY_BUILD_DIR picks another build directory, TAVRINO_TIDY_JOBS the parallel runs (nproc).
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-}
if [[ -z $base ]]; then
  upstream=$(git rev-parse --quiet --verify '@{upstream}' 2>/dev/null || true)
  if [[ -n $upstream && $upstream != "$(git rev-parse HEAD)" ]]; then
    base=$upstream
  elif git rev-parse --verify --quiet 'HEAD~1^{commit}' >/dev/null; then
    base=HEAD~1
  else
    echo "tidy: no earlier commit to compare with"
    exit 0
  fi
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

# Only units the build compiles can be checked. A file compiled inside a batch (TAVRINO_UNITY) is
# checked with its batch's command.
commands_dir=$(mktemp -d)
trap 'rm -rf "$commands_dir"' EXIT
mapfile -t known < <(python3 - "$build_dir/compile_commands.json" "$commands_dir" "${units[@]}" <<'PY'
import json, os, re, sys
entries = json.load(open(sys.argv[1]))
by_file = {os.path.realpath(os.path.join(e["directory"], e["file"])): e for e in entries}
batched = {}
for path, entry in by_file.items():
    if "/unity/" in path and os.path.exists(path):
        for included in re.findall(r'#include "([^"]+)"', open(path).read()):
            batched.setdefault(included, entry)
chosen = []
for unit in sys.argv[3:]:
    real = os.path.realpath(unit)
    entry = by_file.get(real)
    if entry is None:
        relative = unit.split("/", 1)[1] if "/" in unit else unit
        batch = batched.get(relative)
        if batch is None:
            continue
        entry = dict(batch)
        entry["command"] = entry["command"].replace(entry["file"], real)
        entry["file"] = real
    chosen.append(entry)
    print(unit)
json.dump(chosen, open(os.path.join(sys.argv[2], "compile_commands.json"), "w"))
PY
)
filter='^$'
if ((${#header_regex[@]} > 0)); then
  filter="($(printf '%s|' "${header_regex[@]//./\\.}" | sed 's/|$//'))\$"
fi

echo "tidy: ${#known[@]} file(s) changed since $base"
out_dir=$commands_dir/logs
mkdir "$out_dir"
export tidy commands_dir filter out_dir
# g++'s own warning flags are unknown to clang.
printf '%s\n' "${known[@]}" | xargs -P "${TAVRINO_TIDY_JOBS:-$(nproc)}" -I{} bash -c \
  '"$tidy" --quiet -p "$commands_dir" --extra-arg=-Wno-unknown-warning-option \
     --header-filter="$filter" "$1" \
     >"$out_dir/$(tr / _ <<<"$1").log" 2>/dev/null || true' _ {}
# Only what the change touched counts: a report on a line the diff did not add or change is
# the file's older state, left for a change of its own.
git diff -U0 "$merge_base" -- "${changed[@]}" >"$commands_dir/changes.diff"
python3 - "$commands_dir/changes.diff" "$out_dir" <<'PY'
import glob, os, re, sys
touched = {}
current = None
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if line.startswith("+++ "):
        current = os.path.realpath(line[6:].strip()) if line[4:6] == "b/" else None
    m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
    if m and current:
        start, count = int(m.group(1)), int(m.group(2) or 1)
        touched.setdefault(current, set()).update(range(start, start + count))
reports = []
for log in sorted(glob.glob(os.path.join(sys.argv[2], "*.log"))):
    for line in open(log, encoding="utf-8", errors="replace").read().splitlines():
        m = re.match(r"(/[^:]+):(\d+):\d+: (warning|error): ", line)
        if m:
            reports.append((int(m.group(2)) in touched.get(os.path.realpath(m.group(1)), ()), [line]))
        elif reports:
            reports[-1][1].append(line)
shown = set()
for keep, lines in reports:
    text = "\n".join(lines)
    if keep and text not in shown:
        shown.add(text)
        print(text)
reported = bool(shown)
sys.exit(1 if reported else 0)
PY
