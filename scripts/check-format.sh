#!/usr/bin/env bash
# check-format.sh [FILE...]: checks that C++ sources are laid out as .clang-format says, with
# Debian's clang-format; prints the files that are not and fails. Without arguments it
# checks every tracked .cpp and .h file. Fix them with: clang-format -i FILE...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  cd "$root"
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

unformatted=()
for file in "${files[@]}"; do
  if [ ! -f "$file" ]; then
    echo "No such file: $file" >&2
    exit 2
  fi
  if ! clang-format --dry-run -Werror --style="file:$root/.clang-format" "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (clang-format -i FILE... fixes them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
