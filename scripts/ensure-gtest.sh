#!/bin/sh
# Installs Debian's GoogleTest when the test build cannot find it.
if [ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || \
   [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] || \
   ls /usr/lib/*/libgtest.a >/dev/null 2>&1; then
  exit 0
fi
echo "GoogleTest not found: installing Debian's googletest (libgtest-dev)"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -q >/dev/null 2>&1 || true
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q googletest libgtest-dev
