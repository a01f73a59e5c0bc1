#!/usr/bin/env bash
# check_package.sh BUILD_DIR VERSION with-man|without-man
# Installs the build into a scratch DESTDIR and checks the files, then builds the Debian package
# with the build's CPack configuration and checks its control fields and contents, and runs the
# program and reads the manual page from the unpacked package. Ends with 77 (skipped) when a tool
# it needs is missing.
set -euo pipefail

build=$1 version=$2 man=$3
for tool in cpack dpkg-deb dpkg-shlibdeps man; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ "$man" = with-man ] || echo "note: help2man was missing at configure time: no manual page to check"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The installed files (directories aside), as listing prints them.
expected_files() {
    echo "usr/bin/fcpxml-convert -> ../libexec/convert/convert"
    echo "usr/libexec/convert/convert"
    [ "$man" = with-man ] && echo "usr/share/man/man1/fcpxml-convert.1.gz"
    return 0
}
listing() { (cd "$1" && find . -type l -printf '%P -> %l\n' -o ! -type d -printf '%P\n' | sort); }

# check_tree ROOT WHAT: the installed files, the program's version and its manual page.
check_tree() {
    local root=$1 what=$2
    local got
    got=$(listing "$root")
    [ "$got" = "$(expected_files)" ] || fail "$what holds other files than expected:"$'\n'"$got"
    [ -x "$root/usr/libexec/convert/convert" ] || fail "$what: the program is not executable"
    local printed
    printed=$("$root/usr/bin/fcpxml-convert" --version 2>&1) || fail "$what: --version failed: $printed"
    [ "$printed" = "$version" ] || fail "$what: --version printed '$printed', not '$version'"
    [ "$man" = with-man ] || return 0
    local page
    page=$(MANWIDTH=100 man -l -P cat "$root/usr/share/man/man1/fcpxml-convert.1.gz" 2>&1) ||
        fail "$what: man -l failed: $page"
    # The page names the program, carries the version and the help of every subcommand.
    for text in "fcpxml-convert" "$version" "zero-tc" "xml2fcpxml" "aaf2fcpxml" "--mark-losses" "--no-keep-raw"; do
        grep -qF -- "$text" <<<"$page" || fail "$what: the manual page lacks '$text'"
    done
}

cmake --install "$build" --prefix "$scratch/dest/usr" >/dev/null
check_tree "$scratch/dest" "cmake --install"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; exit 1; }
debs=("$scratch"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] || { fail "cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = fcpxml-convert ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)'"
depends=$(field Depends)
# Run-time libraries only: no development package, and the media libraries, which the program
# loads only when it probes a media file, are no hard dependency.
grep -q 'libstdc++' <<<"$depends" || fail "Depends lacks the C++ run-time library: '$depends'"
grep -qE -- '-dev\b' <<<"$depends" && fail "Depends names a development package: '$depends'"
grep -qE 'libav|ffmpeg' <<<"$depends" && fail "Depends names the media libraries: '$depends'"
grep -qw ffmpeg <<<"$(field Recommends)" || fail "Recommends lacks ffmpeg: '$(field Recommends)'"

contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/bin/convert$' <<<"$contents" && fail "the package installs /usr/bin/convert"
dpkg-deb -x "$deb" "$scratch/unpacked"
check_tree "$scratch/unpacked" "the package"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "installation and package checked: $(basename "$deb")"
