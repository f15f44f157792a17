#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are left as they are.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  libpq-dev postgresql-15 postgresql-client-15
  libcli11-dev
  nlohmann-json3-dev
  libunistring-dev
  libcurl4-openssl-dev
  libgmime-3.0-dev libidn2-dev
  libhpdf-dev
  fonts-liberation
  libwmf-bin poppler-utils
  python3 python3-aiosmtpd
  cups cups-client cups-bsd printer-driver-cups-pdf
  libcups2-dev
  openssl
  libcpp-httplib-dev libsodium-dev nlohmann-json3-dev
  chromium chromium-driver python3-selenium
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
