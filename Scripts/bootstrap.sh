#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks
# need, and only those that are missing. Runs apt only as root; otherwise it
# names the missing packages and fails, so nothing is installed behind the
# user's back.
set -euo pipefail

native=(cmake make g++ g++-multilib clang lld libgtest-dev libgmock-dev
        libbenchmark-dev libssl-dev libgmp-dev libcli11-dev pkg-config
        libclang-rt-14-dev python3 llvm
        # The boot test: a real PI PEI core (OVMF for IA32) under QEMU.
        qemu-system-x86 ovmf-ia32)
# The 32-bit build links the same oracles and test libraries for i386.
foreign=(libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
         libssl-dev:i386 libgmp-dev:i386)

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

missing=()
for p in "${native[@]}" "${foreign[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages: ${missing[*]}" >&2
  echo "bootstrap: run 'make test' as root once, or install them with apt" >&2
  exit 1
fi

echo "bootstrap: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
