#!/bin/bash
# Run by sbuild as root in its chroot after the build, in the package's
# tree $1: the program of the package that it made runs the typical
# session, 3, 5, 1, 4 from a pipe, under qemu-user when it is an Arm one.
set -euo pipefail
ci_name=debian
# shellcheck source=../lib.sh
. "${BASH_SOURCE[0]%/*}/../lib.sh"
cd "$1/.."
arch=$(dpkg-deb -f mergesort_*.deb Architecture)
dpkg-deb -x mergesort_*.deb /tmp/deb
run=()
if [ "$arch" = arm64 ]; then
    readelf -h /tmp/deb/usr/bin/mergesort | grep -q "Machine: *AArch64" ||
        fail "the arm64 package holds no Arm program"
    apt-get install -y -q --no-install-recommends qemu-user >/tmp/qemu.log 2>&1 ||
        { tail -n 40 /tmp/qemu.log; fail "apt-get install qemu-user failed"; }
    run=(qemu-aarch64 -L /)
fi
printf "3 5 1 4" | "${run[@]}" /tmp/deb/usr/bin/mergesort >/tmp/session
printf 'n=a[0]=a[1]=a[2]=5 1 4 \n1 4 5 \n' | cmp - /tmp/session ||
    fail "the $arch mergesort printed: $(od -c /tmp/session)"
echo "$arch: the typical session${run:+ under ${run[0]}}"
