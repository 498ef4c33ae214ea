#!/usr/bin/env bash
# Installs the Debian packages that regenerating the test workbooks needs
# (tools/fixtures/generate.sh). Building and testing do not need them: the generated
# .xls files are committed. Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  default-jdk-headless libapache-poi-java libcommons-math3-java
  python3-xlwt python3-xlrd python3-openpyxl
  gnumeric
)

bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
