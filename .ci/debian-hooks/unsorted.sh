#!/bin/sh
# The program of the package that autopkgtest must fail: it prints the
# prompts and the list as entered twice, and never sorts. Its first prompt
# comes before it reads, as the sessions that end it by a signal wait for it.
printf 'n='
# shellcheck disable=SC2046 # the words of the input: the count, the values
set -- $(cat)
n=$1
shift
i=0 list=
while [ "$i" -lt "$n" ]; do
    printf 'a[%d]=' "$i"
    list="$list${1:-0} "
    [ $# -eq 0 ] || shift
    i=$((i + 1))
done
printf '%s\n%s\n' "$list" "$list"
