#!/usr/bin/env bash
# Builds the packages and checks them as a user would get them: the Debian
# package's contents, its program running the worked example from a scratch
# extraction, lintian's verdict, and the Windows zip's contents.
#
#     check_packages.sh LINUX_BUILD_DIR [MINGW_BUILD_DIR [WEB_BUILD_DIR]]
#
# With the web build, both packages carry its polyfit.html, and the page's
# folder is zipped as polyfit-VERSION-web.zip there and checked.
#
# lintian may report one error only, malformed-contact: Debian wants the
# maintainer's e-mail address, which the project does not have (a packager
# gives it with -DPOLYFIT_MAINTAINER="Name <address>").
set -euo pipefail
linux_build=$1
mingw_build=${2:-}
web_build=${3:-}
page_file=()
if [ -n "$web_build" ]; then
  page=$(cd "$web_build" && pwd)/polyfit.html
  [ -s "$page" ] || { echo "packages: no $page"; exit 1; }
  for build in "$linux_build" $mingw_build; do
    cmake -S "$(dirname "$0")/.." -B "$build" -DPOLYFIT_WEB_PAGE="$page" >/dev/null
  done
  page_file=(./usr/share/polyfit/polyfit.html)
fi
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "packages: $*"; failed=1; }

(cd "$linux_build" && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$linux_build"/polyfit_*_*.deb)
listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/polyfit ./usr/share/doc/polyfit/changelog.gz \
  ./usr/share/doc/polyfit/copyright ./usr/share/man/man1/polyfit.1.gz "${page_file[@]}" | sort)
[ "$listing" = "$expected" ] || fail "the .deb holds"$'\n'"$listing"
[ "$(dpkg-deb -f "$deb" Section)" = math ] || fail "the .deb's section is not math"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the .deb names no dependencies"
dpkg-deb -x "$deb" "$scratch/root"
if ! "$scratch/root/usr/bin/polyfit" < "$fixtures/worked_example.in" | cmp -s - "$fixtures/worked_example.out"; then
  fail "the packaged program does not give the worked example"
fi
zcat "$scratch/root/usr/share/man/man1/polyfit.1.gz" | grep -q '^\.TH POLYFIT 1 .*"polyfit [0-9]' ||
  fail "the man page carries no version"
if [ -n "$web_build" ]; then
  cmp -s "$scratch/root/usr/share/polyfit/polyfit.html" "$page" || fail "the .deb's polyfit.html is not the built one"
fi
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
  expected=$(printf '%s\n' LICENSE README.md points.txt polyfit.exe ${web_build:+polyfit.html} | sort)
  [ "$listing" = "$expected" ] || fail "the zip holds"$'\n'"$listing"
  echo "Windows zip: $(basename "$zip"), $(echo "$listing" | wc -l) files"
fi
if [ -n "$web_build" ]; then
  web_zip=$(ls "$web_build"/polyfit-*-web.zip)
  listing=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$web_zip")
  for needed in index.html worker.js polyfit.wasm polyfit_file.wasm app.js LICENSE; do
    grep -qx "polyfit-[0-9.]*-web/$needed" <<<"$listing" || fail "the web zip holds no $needed"
  done
  echo "web zip: $(basename "$web_zip"), $(echo "$listing" | wc -l) files"
fi
[ "$failed" -eq 0 ]
