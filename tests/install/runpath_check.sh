#!/bin/sh
# Fails unless every program and shared library under the given directories
# has a RUNPATH/RPATH made only of absolute directories and $ORIGIN-relative
# ones.  An empty entry, or one like "lib", makes the dynamic loader search
# the current directory (or one below it) for every library the program
# needs, so whoever chooses the directory chooses the code that runs.
#   runpath_check.sh DIR...
set -u
checked=0
bad=0
for dir in "$@"; do
    [ -d "$dir" ] || { echo "FAIL: no directory $dir"; exit 1; }
    files=$(find "$dir" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) | sort)
    for f in $files; do
        type=$(readelf -h "$f" 2>/dev/null | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
        case "$type" in EXEC|DYN) ;; *) continue ;; esac
        checked=$((checked + 1))
        paths=$(readelf -d "$f" | sed -n 's/.*(R[UN]*PATH).*path: \[\(.*\)\]$/\1/p')
        [ -n "$paths" ] || continue
        echo "$f: $paths"
        for p in $paths; do
            # One line per RPATH/RUNPATH tag; entries split at ':' below.
            rest="$p:"
            while [ -n "$rest" ]; do
                entry=${rest%%:*}
                rest=${rest#*:}
                case "$entry" in
                    /*|'$ORIGIN'|'$ORIGIN/'*|'${ORIGIN}'|'${ORIGIN}/'*) ;;
                    '') echo "FAIL: $f: empty entry in '$p' (the current directory)"; bad=$((bad + 1)) ;;
                    *) echo "FAIL: $f: entry '$entry' in '$p' is relative to the current directory"; bad=$((bad + 1)) ;;
                esac
            done
        done
    done
done
[ "$checked" -gt 0 ] || { echo "FAIL: no program or shared library found in $*"; exit 1; }
echo "$checked programs and libraries checked, $bad bad RUNPATH entries"
[ "$bad" -eq 0 ]
