#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the tool need.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  qtkeychain-qt6-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  python3-xlrd
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# A fresh machine may have no package lists yet.
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -E '^(lock|partial|auxfiles)$')" ]; then
  "${sudo_cmd[@]}" apt-get update
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"; then
  # Stale package lists: refresh once and try again.
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"
fi
