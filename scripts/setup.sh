#!/usr/bin/env bash
# Installs every Debian package the builds and all tests need. Idempotent:
# a second run only checks that the packages are present.
set -euo pipefail
if [ "$(id -u)" != 0 ]; then exec sudo -E bash "$0" "$@"; fi
export DEBIAN_FRONTEND=noninteractive
PKGS_NATIVE="build-essential g++ g++-multilib cmake ninja-build clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libxvidcore-dev libswscale-dev
  ffmpeg faad python3 python3-cryptography python3-numpy iproute2 tcpdump tshark xvfb xdotool imagemagick curl openssl
  fonts-liberation fonts-dejavu-core fonts-wine fonts-unfonts-core fonts-ipafont-gothic x11-utils util-linux procps file
  cups printer-driver-cups-pdf poppler-utils"
# The Windows programs: mingw-w64's 32-bit cross compiler (posix threads).
PKGS_MINGW="g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev"
# Wine runs the Windows programs in the tests; winegcc builds the tests'
# Winelib DLLs over Debian's 32-bit libxvidcore.
# The DirectDraw probe also runs Wine's OpenGL renderer, which needs Mesa.
# Wine prints through the 32-bit CUPS library (the print tests start a
# cupsd of their own).
PKGS_I386="wine wine32:i386 wine64-tools libwine-dev:i386 libxvidcore-dev:i386 libxvidcore4:i386 libgl1:i386 libgl1-mesa-dri:i386
  libcups2:i386"
need=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then dpkg --add-architecture i386; need=1; fi
for p in $PKGS_NATIVE $PKGS_MINGW $PKGS_I386; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || { need=1; break; }
done
if [ "$need" = 1 ]; then
  apt-get update -qq
  echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
  apt-get install -y -qq --no-install-recommends $PKGS_NATIVE $PKGS_MINGW $PKGS_I386 >/dev/null
fi
echo "setup: all packages present"
