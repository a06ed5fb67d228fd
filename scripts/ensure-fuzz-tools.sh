#!/bin/sh
# Installs Debian's clang and its libFuzzer runtime when a fuzz target cannot
# be built with what is there.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe_dir/probe.cpp"
if command -v clang++ >/dev/null 2>&1 &&
   clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1; then
  exit 0
fi
echo "libFuzzer not usable: installing Debian's clang and libclang-rt-dev"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -q >/dev/null 2>&1 || true
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang libclang-rt-dev
