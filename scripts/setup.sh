#!/usr/bin/env bash
# Installs every Debian package that building, testing and running gridmill needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  libboost1.81-dev libzip-dev zlib1g-dev libdeflate-dev libpugixml-dev libfmt-dev
  nlohmann-json3-dev libexpected-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pytest python3-requests python3-openpyxl
  # browser tests of the debug pages (driven by playwright-core from tests/browser)
  chromium
  # end-to-end check of written workbooks by an independent spreadsheet program (soffice)
  libreoffice-calc-nogui
  # the Windows program (scripts/build-windows.sh): MinGW-w64 with the posix thread model, the
  # target's zlib, wine to run its tests, and dpkg-dev for apt-get source
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 dpkg-dev
)

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Source packages (scripts/build-windows.sh builds some libraries for Windows from Debian's own
# sources): a deb-src entry mirroring each Debian deb entry, unless the machine has one already.
debian_src=/etc/apt/sources.list.d/gridmill-debian-src
if [ ! -f "$debian_src.sources" ] && [ ! -f "$debian_src.list" ] &&
   ! grep -rqs -e '^deb-src' -e '^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d; then
  # deb822 stanzas whose type is deb, and one-line deb entries, that name a Debian archive.
  stanzas=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types: deb(\n|$)/ && /debian/ {
      sub(/Types: deb/, "Types: deb-src"); print }')
  lines=$(sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$stanzas" ] && printf '%s\n' "$stanzas" | sudo_if_needed tee "$debian_src.sources" >/dev/null
  [ -n "$lines" ] && printf '%s\n' "$lines" | sudo_if_needed tee "$debian_src.list" >/dev/null
  sudo_if_needed apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_if_needed apt-get update -qq
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests' npm packages, exactly as the lock file pins them; installed again only when
# the lock file is newer than the last install. No install scripts run (none is needed, and the
# machine has no internet beyond the registry).
browser_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/browser"
if [ ! -f "$browser_dir/node_modules/.package-lock.json" ] ||
   [ "$browser_dir/package-lock.json" -nt "$browser_dir/node_modules/.package-lock.json" ]; then
  (cd "$browser_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
fi
