#!/usr/bin/env bash
# The Debian package and the tarball of the same tree: contents, control fields, lintian
# without errors, and the packaged qel runs from an unpacked tree.
# usage: [QEL_PACKAGE_ARCH=ARCH QEL_RUN=RUNNER] package_test.sh BUILD_DIR SOURCE_DIR
# A cross build names the architecture its package is for and the runner its programs need.
. "$(dirname "$0")/lib.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=${QEL_PACKAGE_ARCH:-$(dpkg --print-architecture)}
run=${QEL_RUN:-}
manifest_before=$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)
QEL_PACKAGE_LEVEL=1 "$source_dir/packaging/make-package" "$build" "$scratch/out" >/dev/null
deb=$scratch/out/qel_${version}_${arch}.deb
tgz=$scratch/out/qel-${version}-linux-${arch}.tar.gz
[ -f "$deb" ] || { fail "no $deb"; finish; }
expect_eq "the build's install manifest" "$manifest_before" \
  "$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)"

files='-rwxr-xr-x root/root ./usr/bin/qel
-rw-r--r-- root/root ./usr/share/bash-completion/completions/qel
-rw-r--r-- root/root ./usr/share/doc/qel/README.md
-rw-r--r-- root/root ./usr/share/doc/qel/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/qel/copyright
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/qel.fish
-rw-r--r-- root/root ./usr/share/man/man1/qel.1.gz
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_qel'
expect_eq "dpkg-deb -c" "$files" \
  "$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $1, $2, $6}' | sort -k3)"
expect_eq "the tarball holds the same tree" \
  "$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||; /^$/d; s|/$||' | sort)" \
  "$(tar -tzf "$tgz" | sed 's|/$||' | sort)"

expect_eq "Package" "qel" "$(dpkg-deb -f "$deb" Package)"
expect_eq "Version" "$version" "$(dpkg-deb -f "$deb" Version)"
expect_eq "Architecture" "$arch" "$(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# libcurl is opened at run time, libc is linked.
grep -Eq '(^|, )libcurl4($|,| )' <<<"$depends" || fail "Depends lacks libcurl4: $depends"
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends lacks libc6: $depends"
for field in Maintainer Description Section Priority Installed-Size; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field"
done

dpkg-deb -x "$deb" "$scratch/unpacked"
doc=$scratch/unpacked/usr/share/doc/qel
grep -q '^License: Expat' "$doc/copyright" || fail "copyright names no licence"
grep -q '^Copyright: .*the qel authors' "$doc/copyright" || fail "copyright names no holder"
grep -q 'Permission is hereby granted, free of charge' "$doc/copyright" || fail "no licence text"
zcat "$doc/changelog.gz" | head -1 | grep -q "^qel ($version)" || fail "changelog is not for $version"
zcat "$scratch/unpacked/usr/share/man/man1/qel.1.gz" | cmp -s - "$build/qel.1" ||
  fail "packaged man page differs"
out=$($run "$scratch/unpacked/usr/bin/qel" version)
grep -q "^qel $version .*, linux/$arch)$" <<<"$out" || fail "the packaged qel version printed: $out"

# Installed by dpkg into an empty system root, as for its architecture.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-not-root --force-depends --force-architecture \
  --force-script-chrootless -i "$deb" >/dev/null 2>&1 || fail "dpkg --root -i failed"
expect_eq "installed" "install ok installed $arch $version" \
  "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status} ${Architecture} ${Version}' qel)"
cmp -s "$root/usr/bin/qel" "$scratch/unpacked/usr/bin/qel" || fail "dpkg installed another qel"

lint=$(lintian --fail-on error --no-tag-display-limit "$deb" 2>&1) || fail "lintian failed"
grep '^E: ' <<<"$lint" && fail "lintian errors"
finish
