#!/usr/bin/env bash
# Installs what the ARM cross builds and their runs under qemu need, when it is missing:
# Debian's cross compilers (their sysroots are /usr/aarch64-linux-gnu and
# /usr/arm-linux-gnueabihf), qemu-user, and Android's liblog for arm64 and armhf through Debian
# multiarch (the real log library of that architecture, never a stand-in).
# As root it runs dpkg/apt-get; otherwise it prints the exact commands and stops.
set -euo pipefail
architectures=(arm64 armhf)
packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
          android-liblog:arm64 android-liblog-dev:arm64
          android-liblog:armhf android-liblog-dev:armhf)

missing_arch=()
foreign=" $(dpkg --print-foreign-architectures | tr '\n' ' ') "
for a in "${architectures[@]}"; do
  [[ "$foreign" == *" $a "* ]] || missing_arch+=("$a")
done
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing_arch[@]} -eq 0 ] && [ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing for the ARM builds: ${missing_arch[*]/#/architecture } ${missing[*]}" >&2
  echo "Install them with:" >&2
  for a in "${missing_arch[@]}"; do echo "  sudo dpkg --add-architecture $a" >&2; done
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
for a in "${missing_arch[@]}"; do
  echo "Adding architecture $a"
  dpkg --add-architecture "$a"
done
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
