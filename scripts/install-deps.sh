#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test.
# Does nothing when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-multimedia-dev libqt6opengl6-dev
  qt6-qpa-plugins libgl-dev qt6-translations-l10n
  mariadb-server mariadb-client libmariadb-dev
  libhpdf-dev zlib1g-dev libssl-dev libcurl4-openssl-dev
  libmodbus-dev
  fonts-wqy-zenhei poppler-utils poppler-data
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth
  lintian shellcheck dpkg-dev
  clang libclang-rt-14-dev libfuzzer-14-dev clang-format clang-tidy python3
  pulseaudio pulseaudio-utils sox
  faketime
  libmicrohttpd-dev
  chromium chromium-driver python3-selenium
  prometheus
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "install-deps.sh: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi
echo "install-deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
