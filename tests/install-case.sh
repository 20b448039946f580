#!/usr/bin/env bash
# One case of the install, named by $1 (the table is tests/install.cmake):
# it installs the build $3 with the CMake $2, in the configuration $4 (empty
# for none), into a folder of its own under TMPDIR, and checks what is there
# afterwards and what is not. $5 is the built program, $6 and $7 the
# generator and compiler of the extra builds a case makes. A case that needs
# root, or a root that may mount, or a tool that is missing, exits 77, which
# ctest counts as a skip, saying why. The build's installed_files.txt is put
# back as it was.
set -euo pipefail
export LC_ALL=C
name=$1 cmake=$2 build=$3 config=$4 program=$5 generator=$6 cxx=$7
source_dir=$(cd "$(dirname "$0")/.." && pwd)
list=$build/installed_files.txt
typical="n=a[0]=a[1]=a[2]=5 1 4 "$'\n'"1 4 5 "
# No wait below is for time: a CPU-time limit ends a runaway loop.
ulimit -t 600

fail() {
    printf 'Install.%s: %s\n' "$name" "$*" >&2
    exit 1
}
harness_failed() {
    fail "the harness failed, not the install: $*"
}
skip() {
    echo "Install.$name skipped: $*"
    exit 77
}
needs_root() {
    [ "$(id -u)" = 0 ] || skip "it needs root, to $*"
}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mergesort-install.XXXXXX")
chmod 755 "$tmp"
# The case's own folder, which its checks look at, and the harness's.
row=$tmp/row state=$tmp/state
mkdir -m 755 "$row" "$row/cwd" "$state"
own_build=$build own_list=$list own_owner=$(stat -c %u:%g "$build")
if [ -e "$list" ]; then cp -p "$list" "$state/list-kept"; fi
restore() {
    local mount
    for mount in "$row/full" "$row/fs"; do
        if mountpoint -q "$mount"; then umount "$mount"; fi
    done
    if [ "$(id -u)" = 0 ]; then
        chown "$own_owner" "$own_build"
        manifest=$own_build/install_manifest.txt
        [ ! -e "$manifest" ] || chown "$own_owner" "$manifest"
    fi
    rm -f "$own_list.new"
    if [ -e "$state/list-kept" ]; then
        cp -p "$state/list-kept" "$own_list"
    else
        rm -f "$own_list"
    fi
    rm -rf "$tmp"
}
trap restore EXIT

# The install of the build $build as the user $user (empty for this one),
# run from $cwd under the umask $mask with DESTDIR=$destdir and the
# arguments given; what it said goes to $state/said.
cwd=$row/cwd mask=$(umask) user='' destdir=''
install_it() {
    local as=()
    [ -z "$user" ] || as=(runuser -u "$user" --)
    (cd "$cwd" && umask "$mask" && "${as[@]}" env DESTDIR="$destdir" \
        "$cmake" --install "$build" ${config:+--config "$config"} "$@") >"$state/said" 2>&1
}
installs() {
    install_it "$@" || fail "the install with $* failed: $(cat "$state/said")"
}
said() {
    tr -s '\n ' ' ' <"$state/said"
}
# What the case's folder holds, with each mode and size.
snapshot() {
    find "$row" -printf '%m %y %s %p\n' | sort
}
# The install with the arguments given must be refused, saying $1, before
# anything is written: the case's folder and the list as they were.
refused() {
    local says=$1 before written
    shift
    before=$(snapshot)
    if [ -e "$list" ]; then cp "$list" "$state/list-before"; else rm -f "$state/list-before"; fi
    if install_it "$@"; then
        fail "the install with $* went ahead: $(cat "$state/said")"
    fi
    [[ $(said) == *"$says"*"nothing was installed"* ]] ||
        fail "the install with $* was refused, but not for \"$says\": $(cat "$state/said")"
    written=$(diff <(echo "$before") <(snapshot)) ||
        fail "the install with $*, refused, still wrote:"$'\n'"$written"
    if [ -e "$state/list-before" ]; then
        cmp -s "$list" "$state/list-before" ||
            fail "the refused install changed the list: $(cat "$list")"
    else
        [ ! -e "$list" ] || fail "the refused install made the list: $(cat "$list")"
    fi
    [ ! -e "$list.new" ] || fail "the refused install left $list.new"
}
# Every folder and program under $1 that is not 0755, and every page that
# is not 0644.
wrong_modes() {
    find "$1" \( -type d -o -name mergesort \) ! -perm 0755 -printf '%m %P\n' -o \
        -type f ! -name mergesort ! -perm 0644 -printf '%m %P\n'
}
modes_right() {
    local wrong
    wrong=$(wrong_modes "$1") || harness_failed "find could not read the modes under $1"
    [ -z "$wrong" ] || fail "these have the wrong mode:"$'\n'"$wrong"
}
# The list must name exactly the files given, in that order.
listed() {
    local want
    want=$(printf '%s\n' "$@")
    [ "$(cat "$list")" = "$want" ] ||
        fail "the list holds:"$'\n'"$(cat "$list")"$'\n'"not:"$'\n'"$want"
}
# The program and page under the prefix $1 must be this build's.
installed_at() {
    cmp -s "$program" "$1/bin/mergesort" || fail "$1/bin/mergesort is not the built program"
    cmp -s "$build/mergesort.1" "$1/share/man/man1/mergesort.1" ||
        fail "$1/share/man/man1/mergesort.1 is not the built page"
}
# The README's uninstall, run from the build's folder.
uninstall() {
    xargs -r -d '\n' rm -f -- <"$list" || fail "the uninstall failed"
}
# Skips unless nobody can reach the case's folder and the build, which
# every folder above them must let it.
nobody_reaches() {
    runuser -u nobody -- test -x "$row" -a -r "$build/cmake_install.cmake" ||
        skip "nobody cannot reach $row and $build: each folder above them must be searchable"
}
# Makes nobody the user of the installs that follow, owning the case's
# folder and the build's for the run, so that it may write the list and
# CMake's own.
as_nobody() {
    nobody_reaches
    chown nobody "$build" "$row" "$row/cwd"
    [ ! -e "$build/install_manifest.txt" ] || chown nobody "$build/install_manifest.txt"
    user=nobody
}
# A build of its own with the configure arguments given, in the folder $1.
extra_build() {
    local dir=$1
    shift
    "$cmake" -S "$source_dir" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DMERGESORT_TESTS=OFF "$@" >"$state/configure.log" 2>&1 ||
        harness_failed "configuring $dir failed: $(cat "$state/configure.log")"
}

case $name in
    FoldersAre0755UnderUmask000 | FoldersAre0755UnderUmask077)
        # A home's ~/.local as the README has it: under the loosest umask,
        # where a folder left to it is anyone's, and the tightest, where it
        # is closed to every other user.
        mask=${name#*Umask}
        export HOME=$row/home
        mkdir -m 755 "$HOME"
        installs --prefix ~/.local
        installed_at "$row/home/.local"
        modes_right "$row/home"
        listed "$row/home/.local/bin/mergesort" "$row/home/.local/share/man/man1/mergesort.1"
        ;;
    RootInstallsUnderUmask0777)
        needs_root "show that root's install works where new files are unreadable to their owner"
        mask=0777
        installs --prefix "$row/root"
        installed_at "$row/root"
        modes_right "$row"
        ;;
    AnotherUserIsRefusedUnderUmask0777)
        # Any user but root: nobody, where the case runs as root.
        [ "$(id -u)" != 0 ] || as_nobody
        mask=0777
        refused "could not be written and read back" --prefix "$row/user"
        ;;
    UnreadableFolderKeepsItsMode)
        needs_root "install as nobody into a folder nobody owns but cannot read"
        as_nobody
        runuser -u nobody -- mkdir -m 0311 "$row/unread" || harness_failed "nobody could not mkdir"
        mask=022
        installs --prefix "$row/unread/p"
        [ "$(stat -c %a "$row/unread")" = 311 ] ||
            fail "nobody's install made its unreadable folder $(stat -c %a "$row/unread")"
        installed_at "$row/unread/p"
        ;;
    AnotherUserRunsItAndManFindsThePage)
        needs_root "run the installed program and man as nobody"
        { command -v groff && command -v man; } >/dev/null ||
            skip "it needs groff and man (Debian: groff-base and man-db)"
        nobody_reaches
        prefix=$row/home/.local
        mask=077
        installs --prefix "$prefix"
        read -ra under <<<"${MERGESORT_RUN_UNDER:-}"
        out=$(runuser -u nobody -- "${under[@]}" "$prefix/bin/mergesort" <<<"3 5 1 4") ||
            fail "nobody could not run the installed mergesort: status $?"
        [ "$out" = "$typical" ] || fail "the installed mergesort printed: $out"
        page=$prefix/share/man/man1/mergesort.1
        warned=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on the page: $warned"
        [ -z "$warned" ] || fail "groff warns of the installed page: $warned"
        found=$(runuser -u nobody -- env PATH="$prefix/bin:$PATH" man -w mergesort) ||
            fail "man, run by nobody, failed: $found"
        [ "$found" = "$page" ] || fail "man, run by nobody, found $found, not $page"
        ;;
    OddPathsLiveThenStaged | OddPathsStagedThenLive)
        # Spaces, ';', '[', ']]', '$' and quotes, under umask 077, from an
        # empty folder: nothing is made beside the destinations, and the
        # uninstall removes the last install's files alone.
        live="$row/live ;[a]] \$b \"c' d/usr"
        stage="$row/stage ;[e]] \$f"
        order=${name#OddPaths}
        mask=077
        for install in ${order//Then/ }; do
            if [ "$install" = Live ]; then destdir=; else destdir=$stage; fi
            installs --prefix "$live"
        done
        made=$(find "$row" -mindepth 1 -maxdepth 1 ! -name cwd -printf '%P\n' | sort)
        want="live ;[a]] \$b \"c' d"$'\n'"stage ;[e]] \$f"
        { [ "$made" = "$want" ] && [ -z "$(ls -A "$row/cwd")" ]; } ||
            fail "the installs made more than their destinations: $(find "$row")"
        installed_at "$live"
        installed_at "$stage$live"
        modes_right "$row"
        uninstall
        if [ "$install" = Live ]; then kept=$stage$live; else kept=$live; fi
        left=$(find "$row" -type f | sort)
        [ "$left" = "$kept/bin/mergesort"$'\n'"$kept/share/man/man1/mergesort.1" ] ||
            fail "after the uninstall, these are left:"$'\n'"$left"
        ;;
    StagedPrefixRoot)
        destdir=$row/S mask=077
        installs --prefix /
        listed "$row/S/bin/mergesort" "$row/S/share/man/man1/mergesort.1"
        { [ "$(ls -A "$row")" = "S"$'\n'"cwd" ] && [ -z "$(ls -A "$row/cwd")" ]; } ||
            fail "the install made: $(find "$row")"
        modes_right "$row/S"
        uninstall
        [ -z "$(find "$row" -type f)" ] || fail "the uninstall left: $(find "$row" -type f)"
        ;;
    RelativeDestdirListedAbsolute)
        destdir=stage
        installs --prefix /usr
        listed "$row/cwd/stage/usr/bin/mergesort" "$row/cwd/stage/usr/share/man/man1/mergesort.1"
        uninstall
        [ -z "$(find "$row" -type f)" ] || fail "the uninstall left: $(find "$row" -type f)"
        ;;
    RefusesPrefixWithNewline)
        refused "has a newline" --prefix "$row/new"$'\n'"$row/line"
        ;;
    RefusesDestdirWithNewline)
        destdir="$row/new"$'\n'"$row/line"
        refused "has a newline" --prefix /usr
        ;;
    RefusesRelativePrefixFromFolderWithNewline | RefusesRelativeDestdirFromFolderWithNewline)
        cwd=$row/cwd$'\n'line
        mkdir -m 755 "$cwd"
        if [[ $name == *Prefix* ]]; then
            refused "has a newline" --prefix rel
        else
            destdir=stage
            refused "has a newline" --prefix /usr
        fi
        ;;
    RefusesNewlineInBinFolder)
        extra_build "$row/build" -DCMAKE_INSTALL_BINDIR="bin"$'\n'"x"
        build=$row/build list=$row/build/installed_files.txt
        refused "has a newline" --prefix "$row/new"
        ;;
    RefusesNewlineInManFolder)
        extra_build "$row/build" -DCMAKE_INSTALL_MANDIR="share/m"$'\n'"an"
        build=$row/build list=$row/build/installed_files.txt
        refused "has a newline" --prefix "$row/new"
        ;;
    RefusesUnbuiltProgram)
        # A build configured but never built: the program installed before
        # stays where it is.
        installs --prefix "$row/p"
        extra_build "$row/build"
        build=$row/build list=$row/build/installed_files.txt
        refused "is not built" --prefix "$row/p"
        ;;
    RefusesPrefixWithBackslash)
        refused "a backslash" --prefix "$row/back\\slash"
        ;;
    RefusesPrefixWithDot)
        refused "part" --prefix "$row/./usr"
        ;;
    RefusesPrefixThroughDotDot)
        # A folder on the way keeps its mode, as nothing is written.
        mkdir -m 700 "$row/private"
        cwd=$row
        refused "part" --prefix private/new/..
        ;;
    RefusesDestdirThroughDotDot)
        mkdir -m 1777 "$row/shared"
        cwd=$row destdir=shared/pkg/../stage
        refused "part" --prefix /usr
        ;;
    RefusesPrefixOfHome)
        # shellcheck disable=SC2088 # the ~ is for the install to see
        refused "a leading ~" --prefix "~/x"
        ;;
    RefusesDestdirOfHome | RefusesDestdirOfAnotherHome)
        # CMake would take ~ for the home folder, here one of the case's own,
        # and look ~user up.
        export HOME=$row/home
        mkdir "$HOME"
        home=$HOME
        [[ $name != *Another* ]] || home=$(getent passwd root | cut -d: -f6)
        # shellcheck disable=SC2088 # the ~ is for the install to see
        if [[ $name == *Another* ]]; then destdir="~root/stage"; else destdir="~/stage"; fi
        [ ! -e "$home/stage" ] || harness_failed "$home/stage is there already"
        refused "a leading ~" --prefix /usr
        [ ! -e "$home/stage" ] || fail "the refused install made $home/stage"
        ;;
    FullDiskInTheProgram | FullDiskInThePage)
        # After a good install elsewhere, whose page is removed since: the
        # install fails, the list names the good program and each file
        # written, the part-written one too, and the uninstall removes them.
        needs_root "mount a small tmpfs"
        full=$row/full
        mkdir "$full"
        installs --prefix "$row/good"
        rm "$row/good/share/man/man1/mergesort.1"
        # Room for half the program, however it is linked, or for it and a
        # page of the page.
        size=$((($(stat -c %s "$program") / 8192 + 1) * 4))k
        if [ "$name" = FullDiskInThePage ]; then
            size=$((($(stat -c %s "$program") / 4096 + 2) * 4))k
        fi
        mount -t tmpfs -o "size=$size,mode=755" tmpfs "$full" || skip "this root may not mount"
        if install_it --prefix "$full"; then
            fail "the install on a full $size disk went ahead: $(cat "$state/said")"
        fi
        written=$(find "$row/good" "$full" -type f | sort)
        held=$(sort "$list")
        [ "$held" = "$written" ] ||
            fail "on a full $size disk, the list held:"$'\n'"$held"$'\n'"not:"$'\n'"$written"
        [ "$name" = FullDiskInTheProgram ] || [ -e "$full/share/man/man1/mergesort.1" ] ||
            harness_failed "the $size disk did not take the program whole"
        uninstall
        [ -z "$(find "$row" -type f)" ] || fail "the uninstall left: $(find "$row" -type f)"
        ;;
    FullDiskInTheList)
        # A build whose own folder is full after a good install: the list
        # cannot take the program, so the program is not written, and the
        # good install's list stays.
        needs_root "mount a small tmpfs"
        mkdir "$row/fs"
        mount -t tmpfs -o size=64m,mode=755 tmpfs "$row/fs" || skip "this root may not mount"
        extra_build "$row/fs/build"
        "$cmake" --build "$row/fs/build" ${config:+--config "$config"} --target mergesort \
            >"$state/build.log" 2>&1 ||
            harness_failed "the build failed: $(cat "$state/build.log")"
        build=$row/fs/build list=$row/fs/build/installed_files.txt
        installs --prefix "$row/good"
        dd if=/dev/zero of="$row/fs/filler" bs=64k 2>/dev/null || true
        refused "could not be written and read back" --prefix "$row/new"
        listed "$row/good/bin/mergesort" "$row/good/share/man/man1/mergesort.1"
        ;;
    RefusesFolderInThePlace | RefusesSymlinkToFolderInThePlace | RefusesFifoInThePlace)
        # file(INSTALL) would write into the folder, and hang on the FIFO.
        mkdir -p "$row/p/bin" "$row/other"
        case $name in
            *SymlinkToFolder*) ln -s ../../other "$row/p/bin/mergesort" ;;
            *Folder*) mkdir "$row/p/bin/mergesort" ;;
            *Fifo*) mkfifo "$row/p/bin/mergesort" ;;
        esac
        refused "is not a file" --prefix "$row/p"
        ;;
    ReplacesSymlinkToFile)
        mkdir -p "$row/p/bin" "$row/other"
        echo kept >"$row/other/file"
        ln -s ../../other/file "$row/p/bin/mergesort"
        installs --prefix "$row/p"
        [ ! -L "$row/p/bin/mergesort" ] || fail "the symlink in the program's place is still there"
        installed_at "$row/p"
        [ "$(cat "$row/other/file")" = kept ] || fail "the install wrote through the symlink"
        ;;
    ReplacesFileOfTheSameTime)
        # One from another build, say, which CMake would take for this one.
        mkdir -p "$row/p/bin"
        echo other >"$row/p/bin/mergesort"
        touch -r "$program" "$row/p/bin/mergesort"
        installs --prefix "$row/p"
        installed_at "$row/p"
        ;;
    FolderMadeMeanwhileKeepsItsMode)
        # Another process makes each folder, 0700, just before the install's
        # mkdir does: each keeps its mode, and the install goes on.
        mkdir "$state/racing"
        ln -s "$source_dir/tests/racing-mkdir.sh" "$state/racing/mkdir"
        mask=022
        (PATH=$state/racing:$PATH && installs --prefix "$row/p")
        installed_at "$row/p"
        wrong=$(find "$row/p" -type d ! -perm 0700 -printf '%m %P\n')
        [ -z "$wrong" ] || fail "the install changed the mode of a folder another made: $wrong"
        ;;
    *)
        harness_failed "no case $name"
        ;;
esac
echo "Install.$name: as it should be"
