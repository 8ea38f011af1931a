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
        ovmf-ia32
        # flashtool's keys in a token: SoftHSM2, OpenSC's pkcs11-tool (to
        # make a key inside it) and OpenSSL's PKCS#11 engine.
        softhsm2 opensc libengine-pkcs11-openssl
        # An outside reader of the files and volumes flashtool writes.
        uefitool-cli)
# From the distribution's backports: QEMU 10, whose TCG offers the SHA
# extensions (7.2's does not), so that the boot test runs both hash kernels.
backports=(qemu-system-x86)
backports_suite=bookworm-backports
backports_source=/etc/apt/sources.list.d/$backports_suite.sources
# The 32-bit build links the same oracles and test libraries for i386.
foreign=(libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
         libssl-dev:i386 libgmp-dev:i386)

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

# A backports package counts as installed only in its backports version.
from_backports() {
  dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | grep -q "~bpo"
}

missing=()
for p in "${native[@]}" "${foreign[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_backports=()
for p in "${backports[@]}"; do
  { installed "$p" && from_backports "$p"; } || missing_backports+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_backports[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: missing packages: ${missing[*]} ${missing_backports[*]/%/ (from $backports_suite)}" >&2
  echo "bootstrap: run 'make test' as root once, or install them with apt" >&2
  exit 1
fi

echo "bootstrap: installing ${missing[*]} ${missing_backports[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
# The backports suite from the same archive as the distribution's own entry.
if [ ${#missing_backports[@]} -gt 0 ] && [ ! -f "$backports_source" ]; then
  archive=$(awk '/^URIs:/ {uri = $2} /^Suites:/ && / bookworm( |$)/ {print uri; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null)
  cat >"$backports_source" <<SOURCE
Types: deb
URIs: ${archive:-http://deb.debian.org/debian}
Suites: $backports_suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCE
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_backports[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends -t "$backports_suite" "${missing_backports[@]}" >/dev/null
fi
