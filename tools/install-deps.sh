#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing; with --demo,
# only those make demo needs (its tree has no tests).
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail
# The demo: the library, the jars, brix-simulate, brix-replay and brix-view, run in a JVM and
# drawn by gnuplot.
packages=(cmake g++ make pkg-config openjdk-17-jdk-headless android-liblog-dev zlib1g-dev
          gnuplot-nox fonts-dejavu-core)
case "${1:-}" in
  --demo) ;;
  "") # The tests, the sanitizers, the benchmarks and the lint besides.
      packages+=(clang clang-format clang-tidy googletest libgtest-dev libgmock-dev libbenchmark-dev junit5 proguard-cli
                 kotlin android-libnativehelper-dev binutils valgrind libclang-rt-14-dev chromium relacy-dev stress-ng) ;;
  *) echo "usage: tools/install-deps.sh [--demo]" >&2; exit 2 ;;
esac
# Node.js and npm (brix-view's page assets and its browser test) may come from elsewhere than
# Debian; Debian's are installed only when none is on PATH.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
