#!/bin/sh
# Run by cpack after it has built the packages (CPACK_POST_BUILD_SCRIPTS): its -dbgsym packages
# list their files in md5sums by the staging folder's absolute paths and lack the control field
# that marks a package of debug symbols. Each .ddeb is unpacked, given its md5sums by package
# path, that field and, as Debian's own debug packages have, its documentation folder as a link to
# the package it belongs to (whose copyright and changelog it shares), and packed again.
set -eu
for ddeb in "$@"; do
  case $ddeb in *.ddeb) ;; *) continue ;; esac
  work=$(mktemp -d)
  dpkg-deb -R "$ddeb" "$work/root"
  package=$(sed -n 's/^Package: //p' "$work/root/DEBIAN/control")
  mkdir -p "$work/root/usr/share/doc"
  [ -e "$work/root/usr/share/doc/$package" ] || ln -s "${package%-dbgsym}" "$work/root/usr/share/doc/$package"
  (cd "$work/root" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
  grep -q '^Auto-Built-Package:' "$work/root/DEBIAN/control" ||
    sed -i '/^Description:/i Auto-Built-Package: debug-symbols' "$work/root/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz --build "$work/root" "$ddeb" >/dev/null
  rm -rf "$work"
done
