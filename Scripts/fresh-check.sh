#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# make fresh: the way in, as a new user meets it. A minimal Debian bookworm
# root (debootstrap --variant=minbase) gets only what a newcomer starts
# with (git, make, ca-certificates, sudo); the tree's last commit is cloned
# into it, and `make test` and `make demo` run there as the README says
# (as root, so that the bootstrap installs what they need). Anything the
# bootstrap fails to install shows here, where no development machine's
# extra packages hide it. Run it whenever the bootstrap or the build's tool
# list changes; it takes about an hour.
#
# Needs root (debootstrap, chroot, the mounts) and the network (Debian's
# archive). The root is kept in build/fresh/root for a look afterwards;
# the log of each step is in build/fresh/.
# Arguments: [SUITE_MIRROR] (default http://deb.debian.org/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
mirror=${1:-http://deb.debian.org/debian}
work=$PWD/build/fresh
root=$work/root

[ "$(id -u)" -eq 0 ] || { echo "fresh: run as root (debootstrap and chroot need it)" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
  echo "fresh: installing debootstrap"
  apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi
git diff --quiet HEAD || echo "fresh: the tree has changes that are not committed; the check clones the last commit"

unmount() {
  for point in dev/pts dev proc sys; do
    mountpoint -q "$root/$point" && umount -l "$root/$point"
  done
  return 0
}
trap unmount EXIT

unmount
rm -rf --one-file-system "$work" && mkdir -p "$work"
echo "fresh: debootstrap --variant=minbase bookworm (log: $work/debootstrap.log)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"
}
echo "fresh: the newcomer's packages: git make ca-certificates sudo"
in_root "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  git make ca-certificates sudo" >"$work/packages.log" 2>&1
git clone -q --no-local "$PWD" "$root/root/tree"

status=0
for target in test demo; do
  echo "fresh: make $target (log: $work/make-$target.log)"
  if in_root "cd /root/tree && make $target" >"$work/make-$target.log" 2>&1; then
    tail -n 8 "$work/make-$target.log" | sed 's/^/fresh:   /'
  else
    tail -n 40 "$work/make-$target.log" | sed 's/^/fresh:   /'
    echo "fresh: make $target FAILED in the fresh root"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "fresh: make test and make demo pass in a fresh bookworm root"
exit "$status"
