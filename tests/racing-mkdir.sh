#!/bin/sh
# mkdir as the install meets it where another process makes the same folder,
# 0700, just before it: the folder is there, and mkdir fails as it does.
for dir; do :; done
command -p mkdir -m 0700 -- "$dir"
command -p mkdir "$@"
