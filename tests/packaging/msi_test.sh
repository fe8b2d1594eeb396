#!/usr/bin/env bash
# The Windows installer under wine's msiexec, as one user without administrator rights: it
# installs into %LOCALAPPDATA%\Programs\qel and appends that folder to the user's PATH, a newer
# package replaces it in place, and removing it takes the files, the folder and the PATH entry
# away and leaves the user's own PATH as it was.
# usage: msi_test.sh WINDOWS_BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/lib.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
msi=$build/qel-$version-windows-amd64.msi
[ -f "$msi" ] || { echo "no $msi: build it first" >&2; exit 1; }
wine=$build/wine-msi-run
prefix=$build/wine-msi

# The prefix is kept between runs, and marked clean once a run has removed what it installed;
# after a run that stopped half-way, qel may still be installed there: start from a new one.
if [ -d "$prefix" ] && [ ! -f "$prefix/qel-msi-clean" ]; then
  "$wine" --stop
  rm -rf "$prefix"
fi
rm -f "$prefix/qel-msi-clean"
cleanups+=("'$wine' --stop")

# run PROGRAM ARGS...: a Windows program's output, without the CRs of its line ends.
run() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }
# A file of this machine under the drive wine maps to / in every prefix.
msiexec() { "$wine" msiexec "$1" "Z:${2//\//\\}" /qn; }
# The entries of the user's PATH, one a line. Empty ones are left out: wine takes an entry
# away without its separator.
user_path() {
  run reg query 'HKCU\Environment' /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]* *//Ip' | tr ';' '\n' |
    grep -v '^$' || true
}
# The version (as the installer stores it) of each product installed for this user.
products() {
  run reg query 'HKCU\Software\Microsoft\Installer\Products' /s | awk '
    $1 == "ProductName" { name = $3 }
    $1 == "Version" && name == "qel" { print $3; name = "" }'
}

# The user's own PATH, which installing adds to and removing gives back.
run reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d 'C:\tools' /f >/dev/null
dir=$(run cmd /c 'echo %LOCALAPPDATA%')'\Programs\qel\'
unix_dir=$(run winepath -u "$dir")

msiexec /i "$msi" || fail "msiexec /i exited with $?"
cmp -s "$unix_dir/qel.exe" "$build/qel.exe" || fail "no qel.exe of this build in $dir"
cmp -s "$unix_dir/README.md" "$source_dir/README.md" || fail "no README.md in $dir"
cmp -s "$unix_dir/LICENSE.txt" "$source_dir/LICENSE" || fail "no LICENSE.txt in $dir"
expect_eq "the user's PATH after installing" "C:\\tools"$'\n'"$dir" "$(user_path)"
# A new process finds qel.exe through the user's PATH (from a folder that holds none: the
# command line looks in the current one first).
printed=$(cd "$scratch" && run cmd /c qel version | head -1) || true
case $printed in "qel $version "*) ;; *) fail "qel version through PATH printed: $printed" ;; esac

# The next version replaces this one: one product, one PATH entry.
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
publisher=$(msiinfo export "$msi" Property | sed -n 's/^Manufacturer\t//p' | tr -d '\r')
"$source_dir/packaging/windows/make-msi" "$next" "$publisher" "$build/qel.exe" \
  "$source_dir/README.md" "$source_dir/LICENSE" "$scratch/qel-$next.msi"
msiexec /i "$scratch/qel-$next.msi" || fail "msiexec /i of $next exited with $?"
# The installer keeps a version as 0xMMmmBBBB.
expect_eq "products after the upgrade" "$(printf '0x%x' $((major << 24 | minor << 16 | patch + 1)))" \
  "$(products)"
expect_eq "the user's PATH after the upgrade" "C:\\tools"$'\n'"$dir" "$(user_path)"

msiexec /x "$scratch/qel-$next.msi" || fail "msiexec /x exited with $?"
[ -e "$unix_dir" ] && fail "$dir is left after removing qel: $(ls -A "$unix_dir")"
expect_eq "products after removing qel" "" "$(products)"
run reg query 'HKCU\Software\qel' >/dev/null && fail "HKCU\Software\qel is left after removing qel"
expect_eq "the user's PATH after removing qel" 'C:\tools' "$(user_path)"

[ "$failures" -eq 0 ] && touch "$prefix/qel-msi-clean"
finish
