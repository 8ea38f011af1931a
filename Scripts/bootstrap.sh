#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Installs the Debian packages that one of the project's commands needs, and
# only those that are missing: `bootstrap.sh TARGET` for TARGET one of
#   firmware  the IA32 module alone (make firmware, make release): CMake,
#             clang and lld, and Python for the size and stack reports;
#   check     the 64-bit host build and its unit tests (make check, make
#             demo, and flashtool alone);
#   bench     the benchmarks: both host builds, the firmware compiler's
#             build, and QEMU with OVMF for the firmware's instruction counts;
#   test      everything make test runs, with EDK2 from Debian's source
#             package (a deb-src entry, then Scripts/edk2-setup.sh).
# Runs apt only as root; otherwise it names the missing packages and fails,
# so nothing is installed behind the user's back.
set -euo pipefail
target=${1:-test}

firmware=(cmake make clang lld python3)
check=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libgmp-dev
       libcli11-dev libp11-kit-dev pkg-config python3)
# The 32-bit builds link the same oracles and test libraries for i386.
i386=(g++-multilib libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 libssl-dev:i386
      libgmp-dev:i386)
platform=(ovmf-ia32 ovmf qemu-system-x86@backports)
tests=(
  # The sanitizer and fuzz builds (clang's runtimes) and llvm-readobj.
  libclang-rt-14-dev llvm
  # The formatting check: the pinned clang-format.
  clang-format-14
  # flashtool's keys in a token and in a TPM, through OpenSSL's providers:
  # SoftHSM2 and OpenSC's pkcs11-tool (to make a key inside it) with the
  # pkcs11 provider (bookworm has it in its backports) and p11-kit's proxy
  # (the module flashtool opens when none is named), and a software TPM
  # with tpm2-tools and the tpm2 provider.
  softhsm2 opensc pkcs11-provider@backports p11-kit-modules swtpm swtpm-tools tpm2-tools tpm2-openssl
  # An outside reader of the files and volumes flashtool writes.
  uefitool-cli
  # CPack's Debian packages (flashtool's .deb) read binaries with file;
  # chattr makes the immutable output of flashtool's all-or-nothing test.
  file e2fsprogs
  # Buffers at the top of the 32-bit address space: qemu-i386 maps a
  # program's last page.
  qemu-user@backports
  # EDK2 from source (Scripts/edk2-setup.sh): apt-get source, and what
  # BaseTools and OVMF build with; BaseTools' tests and EDK2's scripts call
  # `python`, which stock Debian has only from python-is-python3.
  dpkg-dev nasm acpica-tools uuid-dev python-is-python3)
case $target in
  firmware) wanted=("${firmware[@]}") ;;
  check) wanted=("${check[@]}") ;;
  bench) wanted=("${check[@]}" "${i386[@]}" "${firmware[@]}" "${platform[@]}" time) ;;
  test) wanted=("${check[@]}" "${i386[@]}" "${firmware[@]}" "${platform[@]}" "${tests[@]}") ;;
  *) echo "bootstrap: unknown target '$target' (firmware, check, bench or test)" >&2; exit 64 ;;
esac
# Each package once, though several lists name it.
packages=()
for p in "${wanted[@]}"; do
  [[ " ${packages[*]} " == *" $p "* ]] || packages+=("$p")
done
# From the distribution's backports (marked @backports): QEMU 10, whose TCG
# offers the SHA extensions (7.2's does not), so that the boot test runs both
# hash kernels, and whose qemu-i386 maps a 32-bit program's last page.
backports_suite=bookworm-backports
backports_source=/etc/apt/sources.list.d/$backports_suite.sources

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

# A backports package counts as installed only in its backports version.
from_backports() {
  dpkg-query -W -f='${Version}\n' "$1" 2>/dev/null | grep -q "~bpo"
}

missing=()
missing_backports=()
for p in "${packages[@]}"; do
  if [ "${p%@backports}" != "$p" ]; then
    p=${p%@backports}
    { installed "$p" && from_backports "$p"; } || missing_backports+=("$p")
  else
    installed "$p" || missing+=("$p")
  fi
done

# The distribution's source packages, for EDK2 (make test only): a deb-src
# entry for the same archive and suites as the distribution's own entry.
# The platform test also builds EDK2 from the next release's source (trixie's
# 2025.02): a deb-src entry of its own, which adds no binary packages.
source_entry=/etc/apt/sources.list.d/fiv-edk2-source.sources
next_source_entry=/etc/apt/sources.list.d/fiv-edk2-source-trixie.sources
need_source_entry=0
[ "$target" = test ] && { [ ! -f "$source_entry" ] || [ ! -f "$next_source_entry" ]; } && need_source_entry=1

# The distribution's archive (URIs) and suites, from its own deb entry:
# deb822 (.sources, as Debian's installer writes) or one-line
# (sources.list, as debootstrap writes). Empty when there is none.
distribution_entry() {
  local files=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v want="$1" '
    FILENAME ~ /\.sources$/ {
      if ($1 == "URIs:") uri = $2
      if ($1 == "Suites:" && / bookworm( |$)/ && !found) {
        found = 1; answer_uri = uri; sub(/^Suites: */, ""); answer_suites = $0 }
      next }
    $1 == "deb" {
      i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) ~ /^bookworm(-updates)?$/ && (!found || $i == answer_uri)) {
        found = 1; answer_uri = $i; answer_suites = answer_suites (answer_suites ? " " : "") $(i + 1) } }
    END { if (found) print (want == "uri" ? answer_uri : answer_suites) }' "${files[@]}"
}

install_packages() {
  echo "bootstrap ($target): installing ${missing[*]} ${missing_backports[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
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
    cat >"$next_source_entry" <<SOURCE
Types: deb-src
URIs: ${archive:-http://deb.debian.org/debian}
Suites: trixie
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
      echo "bootstrap ($target): missing packages: ${missing[*]} ${missing_backports[*]/%/ (from $backports_suite)}" >&2
      echo "bootstrap ($target): run it as root once, or install them with apt" >&2
      exit 1
    fi
    echo "bootstrap: no deb-src entry ($source_entry): EDK2's tests will be skipped; run 'make test' as root once" >&2
  else
    install_packages
  fi
fi
# EDK2's source and BaseTools, kept in the build tree, for make test; their
# tests are skipped (with the reason) where they cannot be had.
if [ "$target" = test ]; then
  bash Scripts/edk2-setup.sh || true
  bash Scripts/edk2-setup.sh trixie || true
fi
