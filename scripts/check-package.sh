#!/usr/bin/env bash
# check-package.sh DEB: checks a built Debian package of the tool. Unpacks it into a
# throw-away root (dpkg -x) and, from there, runs the command line's --help and an import of
# each installed sample into a new SQLite file; checks that the installed programs find their
# libraries and that no installed file names the source tree; validates the menu entry and
# the manual pages; and runs lintian, which must report no error (its warnings are printed).
set -euo pipefail

deb="$(realpath "${1:?usage: scripts/check-package.sh DEB}")"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/verlomant-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
fail() { echo "check-package: $*" >&2; exit 1; }

echo "== unpacking $(basename "$deb")"
dpkg-deb -x "$deb" "$root"
share="$root/usr/share"
for file in usr/bin/verlomant-import usr/bin/verlomant-import-cli \
  usr/share/applications/verlomant-import.desktop \
  usr/share/icons/hicolor/scalable/apps/verlomant-import.svg \
  usr/share/man/man1/verlomant-import.1.gz usr/share/man/man1/verlomant-import-cli.1.gz \
  usr/share/verlomant-import/samples/devices.xls \
  usr/share/verlomant-import/schema/sqlite.sql usr/share/verlomant-import/schema/mssql.sql \
  usr/share/doc/verlomant-import/README.md usr/share/doc/verlomant-import/copyright; do
  [ -f "$root/$file" ] || fail "missing from the package: /$file"
done
for program in "$root"/usr/bin/*; do
  if ldd "$program" | grep -q 'not found'; then
    ldd "$program" | grep 'not found' >&2
    fail "$(basename "$program") misses libraries"
  fi
done
if grep -rlF "$source_dir" "$root" >&2; then
  fail "installed files name the source tree $source_dir"
fi

# The installed programs, as the shell finds them on PATH, away from the source tree.
installed() {
  (cd "$work" && env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$work" LANG=C.UTF-8 "$@")
}

echo "== verlomant-import-cli --help"
installed verlomant-import-cli --help >"$work/help.txt" || fail "--help failed"
grep -q -- '--workbook FILE' "$work/help.txt" || fail "--help printed no usage"

# Each installed sample workbook into a new SQLite file: the run succeeds, imports devices,
# and the database holds as many as the summary reports.
for sample in "$share"/verlomant-import/samples/*; do
  name="$(basename "$sample")"
  echo "== import of the installed $name into a new SQLite file"
  database="$work/$name.sqlite"
  installed verlomant-import-cli --workbook "$sample" --sqlite "$database" --json >"$work/import.json" ||
    fail "the import of $name failed: $(tail -n 1 "$work/import.json")"
  summary="$(tail -n 1 "$work/import.json")"
  echo "$summary"
  imported="$(sed -n 's/.*"imported":\([0-9]*\).*/\1/p' <<<"$summary")"
  devices="$(sqlite3 "$database" 'SELECT COUNT(*) FROM pz_serwis_urzadzenia')"
  grep -q '"outcome":"success"' <<<"$summary" || fail "the import of $name did not succeed"
  [ "${imported:-0}" -gt 0 ] || fail "the import of $name imported nothing"
  [ "$devices" = "$imported" ] || fail "$name: $imported devices imported, $devices in the database"
done

echo "== menu entry"
entry="$share/applications/verlomant-import.desktop"
desktop-file-validate "$entry"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
[ -x "$root/usr/bin/$exec_name" ] || fail "the menu entry runs $exec_name, which the package lacks"

echo "== manual pages"
for page in "$share"/man/man1/*.1.gz; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

echo "== lintian"
lintian --fail-on error --display-info "$deb"
echo "package checked: $deb"
