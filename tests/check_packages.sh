#!/usr/bin/env bash
# Builds the packages and checks them as a user would get them: the Debian
# package's contents, its program running the worked example from a scratch
# extraction, lintian's verdict, and the Windows zip's contents.
#
#     check_packages.sh LINUX_BUILD_DIR [MINGW_BUILD_DIR]
#
# lintian may report one error only, malformed-contact: Debian wants the
# maintainer's e-mail address, which the project does not have (a packager
# gives it with -DPOLYFIT_MAINTAINER="Name <address>").
set -euo pipefail
linux_build=$1
mingw_build=${2:-}
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "packages: $*"; failed=1; }

(cd "$linux_build" && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$linux_build"/polyfit_*_*.deb)
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/polyfit ./usr/share/doc/polyfit/changelog.gz \
  ./usr/share/doc/polyfit/copyright ./usr/share/man/man1/polyfit.1.gz | sort)
[ "$listing" = "$expected" ] || fail "the .deb holds"$'\n'"$listing"
[ "$(dpkg-deb -f "$deb" Section)" = math ] || fail "the .deb's section is not math"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the .deb names no dependencies"
dpkg-deb -x "$deb" "$scratch/root"
if ! "$scratch/root/usr/bin/polyfit" < "$fixtures/worked_example.in" | cmp -s - "$fixtures/worked_example.out"; then
  fail "the packaged program does not give the worked example"
fi
zcat "$scratch/root/usr/share/man/man1/polyfit.1.gz" | grep -q '^\.TH POLYFIT 1 .*"polyfit [0-9]' ||
  fail "the man page carries no version"
if command -v lintian >/dev/null; then
  errors=$(lintian "$deb" 2>/dev/null | grep '^E: ' | grep -v ' malformed-contact ' || true)
  [ -z "$errors" ] || fail "lintian reports"$'\n'"$errors"
  echo "lintian: $(lintian "$deb" 2>/dev/null | grep -c '^[EW]: ' || true) tags, none but malformed-contact an error"
else
  fail "lintian is not installed"
fi
echo "Debian package: $(basename "$deb"), $(echo "$listing" | wc -l) files"

if [ -n "$mingw_build" ]; then
  (cd "$mingw_build" && cpack -G ZIP >/dev/null 2>&1)
  zip=$(ls "$mingw_build"/polyfit-*-win64.zip)
  listing=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
  expected=$(printf '%s\n' LICENSE README.md points.txt polyfit.exe | sort)
  [ "$listing" = "$expected" ] || fail "the zip holds"$'\n'"$listing"
  echo "Windows zip: $(basename "$zip"), $(echo "$listing" | wc -l) files"
fi
[ "$failed" -eq 0 ]
