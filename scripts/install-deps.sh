#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the tool need.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-odbc
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
  libsqlite3-dev sqlite3
  libzip-dev libexpat1-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qtkeychain-qt6-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core
  python3-xlrd
)

bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
