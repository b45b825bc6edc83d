#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail
packages=(cmake g++ clang clang-format clang-tidy make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          openjdk-17-jdk-headless junit5 proguard-cli kotlin android-liblog-dev android-libnativehelper-dev binutils valgrind gnuplot-nox
          libclang-rt-14-dev zlib1g-dev libcpp-httplib-dev chromium fonts-dejavu-core relacy-dev stress-ng)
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
