#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the tool need.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  libqt6sql6-odbc # the tests look into their SQL Server databases through Qt's ODBC driver
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
  libsqlite3-dev sqlite3
  libzip-dev libexpat1-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qtkeychain-qt6-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth fonts-dejavu-core
  python3-xlrd
  dpkg-dev lintian desktop-file-utils man-db
  qt6-translations-l10n
)

bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
