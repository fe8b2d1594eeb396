#!/usr/bin/env bash
# qel(1) renders without a warning in mandoc, groff and man, and shows every section.
# usage: manpage_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/lib.sh"

page=$build/qel.1
expect_eq "mandoc -T lint" "" "$(mandoc -T lint -W warning "$page" 2>&1)"
expect_eq "groff -ww" "" "$(groff -ww -man -z "$page" 2>&1)"
expect_eq "man --warnings" "" "$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"

text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b)
for heading in NAME SYNOPSIS DESCRIPTION COMMANDS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$heading" <<<"$text" || fail "no $heading section"
done
# Every command of the overall usage has its own subsection.
for cmd in $("$build/qel" help | sed -n '/^Commands:/,/^$/s/^  \([a-z]*\) .*/\1/p'); do
  grep -qx "   $cmd" <<<"$text" || fail "no subsection for $cmd"
done
grep -q -- '--workspace SLUG' <<<"$text" || fail "flags do not render with ASCII dashes"
finish
