#!/usr/bin/env bash
# test_check_format.sh CHECK_SCRIPT: the format check fails on a misformatted file and names
# it, and passes the same code laid out as .clang-format says.
set -euo pipefail
check="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

cat >"$dir/formatted.cpp" <<'CPP'
int Twice(int value)
{
    return value * 2;
}
CPP
cat >"$dir/misformatted.cpp" <<'CPP'
int Twice( int value ) {
  return value*2; }
CPP

if ! bash "$check" "$dir/formatted.cpp"; then
  echo "FAIL: a formatted file was refused" >&2
  exit 1
fi
if output="$(bash "$check" "$dir/formatted.cpp" "$dir/misformatted.cpp" 2>&1)"; then
  echo "FAIL: a misformatted file passed" >&2
  exit 1
fi
if [ "$(grep '^  ' <<<"$output")" != "  $dir/misformatted.cpp" ]; then
  echo "FAIL: the report does not list the misformatted file alone:" >&2
  echo "$output" >&2
  exit 1
fi
echo "ok"
