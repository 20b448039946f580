# shellcheck shell=bash
# What the scripts of .ci/ share, on the host and in sbuild's chroots; each
# sets ci_name to the name its messages go under, then sources this.

# Says what failed and ends the script.
fail() {
    echo "${ci_name:-ci}: $*" >&2
    exit 1
}

# Copies what git would hold of the tree $1, uncommitted changes too but no
# build folder, into the new folder $2; the words after, if any, are the
# command that the folder is made and unpacked through (as_user, say).
copy_tree() {
    local from=$1 to=$2
    shift 2
    "$@" mkdir -p "$to"
    git -C "$from" ls-files -z --cached --others --exclude-standard |
        (cd "$from" && tar -cf - --null -T -) | "$@" tar -xmf - -C "$to"
}
