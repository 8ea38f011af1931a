#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs a 32-bit test program under qemu-i386 (user mode), whose guest
# address space reaches the last page below 4 GiB. Skipped (exit 77) where
# qemu-i386 is missing (the bootstrap installs it, package qemu-user).
# Arguments: PROGRAM [ARGUMENTS...]
set -uo pipefail
command -v qemu-i386 >/dev/null || { echo "skipped: qemu-i386 is missing (package qemu-user)"; exit 77; }
exec qemu-i386 "$@"
