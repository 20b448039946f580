#!/bin/bash
# Run by sbuild as root in its chroot after the build, in the package's
# tree $1, which the build's user owns: debian/rules clean gives back the
# source package, and the nocheck build runs no test and gives the same .debs.
set -euo pipefail
ci_name=debian
# shellcheck source=../lib.sh
. "${BASH_SOURCE[0]%/*}/../lib.sh"
cd "$1"
builder=$(stat -c %U .)
# The source package unpacked afresh, to hold the cleaned tree against: the
# same files, modes and contents, and nothing more.
dpkg-source --no-check -x ../*.dsc /tmp/fresh >/dev/null
same_tree() {
    runuser -u "$builder" -- debian/rules clean >/dev/null
    diff -r --no-dereference /tmp/fresh . ||
        fail "after debian/rules clean the tree differs from the source package, above ($1)"
    diff <(cd /tmp/fresh && find . -printf "%M %p\n" | sort) <(find . -printf "%M %p\n" | sort) ||
        fail "after debian/rules clean the modes differ from the source package, above ($1)"
    echo "after debian/rules clean, the tree is the source package's ($1)"
}
same_tree "after the full build"
# The second build writes its .changes and .buildinfo over the first's,
# which sbuild and lintian read next: they are put back after it.
mkdir /tmp/first
cp -p ../*.deb ../*.changes ../*.buildinfo /tmp/first/
runuser -u "$builder" -- env DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    dpkg-buildpackage -b -us -uc --build-profiles=nocheck >/tmp/nocheck.log 2>&1 ||
    { tail -n 60 /tmp/nocheck.log; fail "the second build, with nocheck, failed"; }
! grep -E "ctest|tests/CMakeFiles" /tmp/nocheck.log ||
    fail "with nocheck the build built or ran tests, above"
! grep -i warning /tmp/nocheck.log || fail "the nocheck build printed a warning, above"
for f in /tmp/first/*.deb; do
    cmp "$f" "../${f##*/}" || fail "${f##*/} differs in the second build"
done
cp -p /tmp/first/* ..
echo "the second build, with nocheck: no test built or run, the same .debs"
same_tree "after the nocheck build"
