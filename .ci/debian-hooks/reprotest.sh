#!/bin/bash
# Run by sbuild as root in its chroot once the source package is built, in
# the package's tree $1: reprotest's two builds, with every variation, as
# root with a second user to vary the build's.
set -euo pipefail
ci_name=debian
# shellcheck source=../lib.sh
. "${BASH_SOURCE[0]%/*}/../lib.sh"
export DEBIAN_FRONTEND=noninteractive
apt_log() { "$@" >>/tmp/apt.log 2>&1 || { tail -n 40 /tmp/apt.log; fail "$* failed"; }; }
apt_log apt-get build-dep -y -q --no-install-recommends "$1"
apt_log apt-get install -y -q --no-install-recommends reprotest faketime sudo disorderfs fuse3
useradd --create-home --user-group builder2
# reprotest runs sudo -h localhost, which sudo takes for this host only
# when the host's name has localhost's address.
printf '127.0.0.1\tlocalhost %s\n' "$(hostname)" >/etc/hosts
vary=()
# disorderfs, which varies the order of a folder's entries, is a FUSE file
# system: without /dev/fuse that one variation is left out.
if [ ! -c /dev/fuse ]; then
    vary+=(--vary=-fileordering)
    echo "no /dev/fuse in sbuild's chroot: reprotest leaves out fileordering"
fi
cd "$1/.."
# Each build takes its .buildinfo and .changes away again: the next build
# runs as another user, who may not replace the files of the one before in
# the folder they share.
reprotest --verbosity=1 --no-diffoscope --vary=user_group.available+=builder2:builder2 \
    --vary=domain_host.use_sudo=1 "${vary[@]}" --store-dir=/tmp/reprotest \
    -c "dpkg-buildpackage --no-sign -b && rm ../*.buildinfo ../*.changes" \
    "${1##*/}" "../*.deb" -- null \
    >/tmp/reprotest.log 2>&1 || {
    grep -E ":reprotest:|differ|\*\*\*Failed|error:|denied" /tmp/reprotest.log |
        grep -v '|| __c' | tail -n 20
    fail "reprotest failed"
}
tail -n 1 /tmp/reprotest.log
cd /tmp/reprotest && find . -name '*.deb' -exec sha256sum {} + | sort -k 2
