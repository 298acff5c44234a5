#!/bin/sh
# A user's own release build into a prefix chosen when configuring: the
# install is whole under that prefix, writes nothing outside it, and its
# //TRANSLIT finds the transliteration library there.  Then the prefix rules
# of ICV_TRANSLIT_PATH, and the word at install time when --prefix differs.
#   prefix_install_test.sh SOURCE_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER
set -eu
src=$1
cmake=$2
generator=$3
cc=$4
cxx=$5
tmp=$(mktemp -d "${TMPDIR:-/tmp}/icv-prefix-test-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
build="$tmp/build"
prefix="$tmp/prefix"

fail() { echo "FAIL: $*"; exit 1; }
configure() {
    "$cmake" -S "$src" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
        -DICV_BUILD_TESTS=OFF -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@" \
        >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configure $*"; }
    sed -n 's/^-- Converters look for the transliteration library at //p' "$tmp/configure.log"
}

path=$(configure -DCMAKE_INSTALL_PREFIX="$prefix")
[ "$path" = "$prefix/lib/iconv/64/cjkv_translit.so.1" ] ||
    fail "prefix $prefix: the converters look for the library at '$path'"
"$cmake" --build "$build" --parallel 4 >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build"; }
"$cmake" --install "$build" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install"; }
if grep -q "but this build was configured" "$tmp/install.log"; then
    cat "$tmp/install.log"; fail "a warning about the prefix it was configured for"
fi
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "installed outside $prefix: $outside"
[ -f "$prefix/lib/iconv/64/cjkv_translit.so.1" ] || fail "no transliteration library under $prefix"
echo "installed $(wc -l <"$build/install_manifest.txt") files, all under $prefix"

# 國語 (U+570B U+8A9E), which GB2312 lacks, becomes 国语 through the library.
got=$(printf '\345\234\213\350\252\236' | env -i "$prefix/bin/icvconv" -s -f UTF-8 -t GB2312//TRANSLIT |
      od -An -tx1 | tr -d ' \n')
[ "$got" = "b9fad3ef" ] || fail "installed icvconv //TRANSLIT gave '$got', not b9fad3ef"
echo "installed icvconv -t GB2312//TRANSLIT: 國語 -> $got"
sh "$src/tests/install/runpath_check.sh" "$prefix" | tail -n 1

# Installing elsewhere than configured says so before anything is installed.
"$cmake" --install "$build" --prefix "$tmp/other" >"$tmp/other.log" 2>&1 ||
    { cat "$tmp/other.log"; fail "install --prefix"; }
# CMake wraps the warning's lines; compare with the line breaks undone.
warning=$(sed -n '/^CMake Warning/,/^--/p' "$tmp/other.log" | tr -s ' \n' '  ')
case "$warning" in
    *"Installing into $tmp/other, but this build was configured for $prefix: its converters look for the transliteration library at $prefix/lib/iconv/64/cjkv_translit.so.1, and this install puts the library under $tmp/other, where they do not look"*) ;;
    *) cat "$tmp/other.log"; fail "no warning, ahead of the files, of the install into another prefix" ;;
esac
echo "install --prefix $tmp/other: warned first"

# The system prefixes keep the fixed path; an explicit path wins over any prefix.
for p in /usr /usr/local; do
    path=$(configure -DCMAKE_INSTALL_PREFIX=$p)
    [ "$path" = "/usr/lib/iconv/64/cjkv_translit.so.1" ] || fail "prefix $p: '$path'"
    echo "prefix $p: $path"
done
path=$(configure -DCMAKE_INSTALL_PREFIX="$prefix" -DICV_TRANSLIT_PATH=/opt/t/cjkv_translit.so.1)
[ "$path" = "/opt/t/cjkv_translit.so.1" ] || fail "explicit ICV_TRANSLIT_PATH: '$path'"
if (configure -DICV_TRANSLIT_PATH=lib/cjkv_translit.so.1) >/dev/null 2>&1; then
    fail "a relative ICV_TRANSLIT_PATH was accepted"
fi
echo "explicit paths: absolute kept, relative refused"
