#!/bin/sh
# Installs the build into a scratch root (DESTDIR), then uses the install as
# a user would: the installed icvconv with no environment at all, and the
# library from a C program built through pkg-config and through
# find_package(icvframework).  The consumer is compiled with $ICV_CFLAGS and
# linked with $ICV_LDFLAGS, the build's own (sanitizers).
#   install_test.sh BUILD_DIR SOURCE_DIR [CMAKE]
set -eu
build=$1
src=$2
cmake=${3:-cmake}
tmp=$(mktemp -d /tmp/icv-install-test-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
root="$tmp/root"
prefix=/opt/icv
inst="$root$prefix"

fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$root" "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install"; }

libdir=$(cd "$inst" && ls -d lib* | head -n 1)
for f in bin/icvconv \
         "$libdir/libicvframework.so" "$libdir/libicvframework.so.1" \
         "$libdir/icv/modules/UTF-8%GB2312.so" \
         "$libdir/icv/modules/GB2312%UTF-8.so" \
         include/icv/icvframework.h \
         include/icv/generic_iconv/generic_iconv.h \
         include/icv/contract/behaviour_flags.h \
         include/icv/contract/converter_state.h \
         include/icv/contract/encoding_desc.h \
         include/icv/contract/encoding_common.h \
         include/icv/contract/icv_assert.h \
         include/icv/contract/icv_export.h \
         "$libdir/cmake/icvframework/icvframework-config.cmake" \
         "$libdir/cmake/icvframework/icvframework-config-version.cmake" \
         "$libdir/pkgconfig/icvframework.pc"; do
    [ -e "$inst/$f" ] || fail "not installed: $prefix/$f"
done
echo "installed under $prefix: bin/icvconv, $libdir/libicvframework.so, $libdir/icv/modules, headers, CMake and pkg-config files"

# This build was configured for another prefix; the install says so first.
case "$(tr -s ' \n' '  ' <"$tmp/install.log")" in
    *"Installing into $prefix, but this build was configured for"*) ;;
    *) cat "$tmp/install.log"; fail "no word at install time of the prefix that differs" ;;
esac

# No installed program or library searches the current directory.
sh "$src/tests/install/runpath_check.sh" "$inst" >"$tmp/runpath.log" 2>&1 ||
    { cat "$tmp/runpath.log"; fail "a RUNPATH of the install"; }
tail -n 1 "$tmp/runpath.log"

# The installed converter, without any environment variable.
sample="$src/examples/sample.txt"
env -i "$inst/bin/icvconv" -f UTF-8 -t GB2312 "$sample" >"$tmp/installed.out" ||
    fail "installed icvconv failed"
"$build/cli/icvconv" -f UTF-8 -t GB2312 "$sample" >"$tmp/build.out"
cmp "$tmp/installed.out" "$tmp/build.out" || fail "installed and built icvconv differ"
[ -s "$tmp/installed.out" ] || fail "empty output"
env -i "$inst/bin/icvconv" -l >"$tmp/list.out" || fail "installed icvconv -l failed"
grep -q "UTF-8 -> GB2312" "$tmp/list.out" || fail "-l does not list the module"
grep -q "$inst/$libdir/icv/modules" "$tmp/list.out" ||
    { cat "$tmp/list.out"; fail "-l does not show the installed module directory"; }
echo "installed icvconv converts $(wc -c <"$sample") bytes of the sample with no environment"

# The library through pkg-config.
if command -v pkg-config >/dev/null 2>&1; then
    pc="$inst/$libdir/pkgconfig"
    flags=$(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs icvframework) ||
        fail "pkg-config does not know icvframework"
    # shellcheck disable=SC2086
    cc ${ICV_CFLAGS:-} -o "$tmp/consumer-pc" "$src/tests/framework/consumer/consumer.c" $flags \
        ${ICV_LDFLAGS:-} -Wl,-rpath,"$inst/$libdir" || fail "building against pkg-config flags"
    env -i "$tmp/consumer-pc" "$(printf '\344\270\255\346\226\207')" >"$tmp/pc.out" ||
        fail "pkg-config consumer failed"
    [ "$(head -n 1 "$tmp/pc.out")" = "D6D0CEC4" ] || { cat "$tmp/pc.out"; fail "pkg-config consumer output"; }
    echo "pkg-config consumer: $(head -n 1 "$tmp/pc.out")"
else
    echo "pkg-config not installed: its check skipped"
fi

# The library through find_package.
"$cmake" -S "$src/tests/framework/consumer" -B "$tmp/consumer" \
    -DCMAKE_PREFIX_PATH="$inst" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="${ICV_CFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${ICV_LDFLAGS:-}" \
    >"$tmp/consumer.log" 2>&1 &&
    "$cmake" --build "$tmp/consumer" >>"$tmp/consumer.log" 2>&1 ||
    { cat "$tmp/consumer.log"; fail "find_package consumer"; }
env -i "$tmp/consumer/consumer" "$(printf '\344\270\255\346\226\207')" >"$tmp/cm.out" ||
    fail "find_package consumer failed"
[ "$(head -n 1 "$tmp/cm.out")" = "D6D0CEC4" ] || { cat "$tmp/cm.out"; fail "find_package consumer output"; }
case "$(sed -n 2p "$tmp/cm.out")" in
    "$inst/$libdir/icv/modules/UTF-8%GB2312.so") ;;
    *) cat "$tmp/cm.out"; fail "consumer did not load the installed module" ;;
esac
echo "find_package consumer: $(head -n 1 "$tmp/cm.out"), module $(sed -n 2p "$tmp/cm.out")"

# The install moved elsewhere as a whole: icvconv finds the modules beside
# it, also when run through a symbolic link from another directory.  (The
# program names its directory without symbolic links.)
moved="$(cd "$tmp" && pwd -P)/moved"
mv "$inst" "$moved"
mkdir "$tmp/links"
ln -s "$moved/bin/icvconv" "$tmp/links/icvconv"
for program in "$moved/bin/icvconv" "$tmp/links/icvconv"; do
    env -i "$program" -f UTF-8 -t GB2312 "$sample" >"$tmp/moved.out" ||
        fail "moved icvconv ($program) failed"
    cmp "$tmp/moved.out" "$tmp/build.out" || fail "moved icvconv ($program) converts differently"
    env -i "$program" -l >"$tmp/list.out" || fail "moved icvconv -l ($program) failed"
    grep -q "^Conversions in $moved/$libdir/icv/modules:" "$tmp/list.out" ||
        { cat "$tmp/list.out"; fail "-l of the moved icvconv ($program) does not show the moved module directory"; }
done
echo "moved install: icvconv uses $moved/$libdir/icv/modules, also through a symbolic link"
