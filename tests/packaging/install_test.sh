#!/usr/bin/env bash
# make install's rules into a DESTDIR: exactly the expected files with their modes, a stripped
# program that runs, and an uninstall that leaves nothing behind.
# usage: install_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/lib.sh"

root=$scratch/root
install_into "$root" /usr/local

expected='755 usr/local/bin/qel
644 usr/local/share/bash-completion/completions/qel
644 usr/local/share/doc/qel/LICENSE
644 usr/local/share/doc/qel/README.md
644 usr/local/share/fish/vendor_completions.d/qel.fish
644 usr/local/share/man/man1/qel.1
644 usr/local/share/zsh/site-functions/_qel'
got=$(cd "$root" && find . ! -type d -printf '%m %P\n' | sort -k2)
expect_eq "installed files" "$expected" "$got"

if readelf -S "$root/usr/local/bin/qel" | grep -q -e '\.symtab' -e '\.debug_'; then
  fail "the installed qel still has symbols or debug info"
fi
version=$("$root/usr/local/bin/qel" version | head -1)
case $version in "qel $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt") "*) ;;
  *) fail "installed qel version printed: $version" ;; esac
cmp -s "$root/usr/local/share/man/man1/qel.1" "$build/qel.1" || fail "installed man page differs"
cmp -s "$root/usr/local/share/doc/qel/LICENSE" "$source_dir/LICENSE" || fail "LICENSE differs"

# A file of the user's beside ours stays; ours go, and so does qel's own doc directory.
touch "$root/usr/local/bin/other"
DESTDIR=$root "$source_dir/packaging/uninstall" "$scratch/manifest.root" >/dev/null
left=$(cd "$root" && find . ! -type d -printf '%P\n')
expect_eq "files left after uninstall" "usr/local/bin/other" "$left"
[ -d "$root/usr/local/share/doc/qel" ] && fail "share/doc/qel left after uninstall"

# Uninstalling twice is harmless; a missing manifest is an error.
DESTDIR=$root "$source_dir/packaging/uninstall" "$scratch/manifest.root" >/dev/null || fail "second uninstall"
if "$source_dir/packaging/uninstall" "$scratch/none" 2>/dev/null; then
  fail "uninstall without a manifest succeeded"
fi
finish
