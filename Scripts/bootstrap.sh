#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Installs the Debian packages that the build, the tests and the benchmarks
# need, and only those that are missing. Runs apt only as root; otherwise it
# names the missing packages and fails, so nothing is installed behind the
# user's back.
set -euo pipefail

native=(cmake make g++ g++-multilib clang lld libgtest-dev libgmock-dev
        libbenchmark-dev libssl-dev libgmp-dev libcli11-dev pkg-config
        libclang-rt-14-dev python3 llvm
        # The formatting check: the pinned clang-format.
        clang-format-14
        # The boot test: a real PI PEI core (OVMF for IA32) under QEMU.
        ovmf-ia32
        # flashtool's keys in a token: SoftHSM2, OpenSC's pkcs11-tool (to
        # make a key inside it) and OpenSSL's PKCS#11 engine.
        softhsm2 opensc libengine-pkcs11-openssl
        # An outside reader of the files and volumes flashtool writes.
        uefitool-cli
        # EDK2 from source (Scripts/edk2-setup.sh): apt-get source, and what
        # BaseTools and OVMF build with.
        dpkg-dev nasm acpica-tools uuid-dev)
# From the distribution's backports: QEMU 10, whose TCG offers the SHA
# extensions (7.2's does not), so that the boot test runs both hash kernels,
# and whose qemu-i386 maps a 32-bit program's last page (the tests of
# buffers at the top of the address space).
backports=(qemu-system-x86 qemu-user)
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

# The distribution's source packages, for EDK2: a deb-src entry for the
# same archive and suites as the distribution's own entry.
source_entry=/etc/apt/sources.list.d/fiv-edk2-source.sources
need_source_entry=0
[ -f "$source_entry" ] || need_source_entry=1

# The distribution's archive (URIs) and suites, from its own deb entry.
distribution_entry() {
  awk -v want="$1" '/^URIs:/ {uri = $2} /^Suites:/ && / bookworm( |$)/ {
      if (want == "uri") print uri; else {sub(/^Suites: */, ""); print}; exit }' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null
}

install_packages() {
  echo "bootstrap: installing ${missing[*]} ${missing_backports[*]} (and the deb-src entry where it is missing)"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  local archive
  archive=$(distribution_entry uri)
  # The backports suite from the same archive as the distribution's own entry.
  if [ ${#missing_backports[@]} -gt 0 ] && [ ! -f "$backports_source" ]; then
    cat >"$backports_source" <<SOURCE
Types: deb
URIs: ${archive:-http://deb.debian.org/debian}
Suites: $backports_suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCE
  fi
  if [ "$need_source_entry" -eq 1 ]; then
    cat >"$source_entry" <<SOURCE
Types: deb-src
URIs: ${archive:-http://deb.debian.org/debian}
Suites: $(distribution_entry suites || echo bookworm)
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
}

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_backports[@]} -gt 0 ] || [ "$need_source_entry" -eq 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    if [ ${#missing[@]} -gt 0 ] || [ ${#missing_backports[@]} -gt 0 ]; then
      echo "bootstrap: missing packages: ${missing[*]} ${missing_backports[*]/%/ (from $backports_suite)}" >&2
      echo "bootstrap: run 'make test' as root once, or install them with apt" >&2
      exit 1
    fi
    echo "bootstrap: no deb-src entry ($source_entry): EDK2's tests will be skipped; run 'make test' as root once" >&2
  else
    install_packages
  fi
fi
# EDK2's source and BaseTools, kept in the build tree; their tests are
# skipped (with the reason) where they cannot be had.
bash Scripts/edk2-setup.sh || true
