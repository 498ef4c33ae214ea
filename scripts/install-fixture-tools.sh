#!/usr/bin/env bash
# Installs the Debian packages that regenerating the test workbooks needs
# (tools/fixtures/generate.sh). Building and testing do not need them: the generated
# .xls files are committed. Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  default-jdk-headless libapache-poi-java libcommons-math3-java
  python3-xlwt
  gnumeric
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

export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"; then
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"
fi
