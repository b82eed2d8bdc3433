#!/usr/bin/env bash
# Unpacks the Debian source packages the Windows builds compile themselves,
# under /usr/local/src/brellow (or the folder given):
# - zlib, which the i686 builds compile with their own flags (-march=i586):
#   Debian's MinGW zlib is built for pentiumpro, which a P5-class processor
#   cannot run;
# - ISA-L (libisal), the x86_64 builds' deflate engine: Debian builds it for
#   Linux only.
# The sources come through a private apt list of the machine's own Debian
# mirrors (deb-src), so the machine's apt sources stay as they are. They are
# the release's own versions: the security archive's sources are not always
# reachable from mirrors, and its zlib fix is in minizip, which the program
# does not build.
set -euo pipefail
root=${1:-/usr/local/src/brellow}
# PACKAGE FOLDER FILE: what is there already (FOLDER/FILE) is kept.
wanted=()
want() { [[ -f $root/$2/$3 ]] || wanted+=("$1:$2"); }
want zlib zlib deflate.c
want libisal isa-l igzip/igzip.c
((${#wanted[@]})) || exit 0
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
work=$(mktemp -d)
chmod 755 "$work"  # apt downloads as its own user
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial"
# The machine's binary sources, as source sources.
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $list ]] && sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$list" >>"$work/parts/debian.list"
done
for list in /etc/apt/sources.list.d/*.sources; do
  [[ -f $list ]] && grep -q 'debian' "$list" &&
    sed 's/^Types: deb$/Types: deb-src/' "$list" >"$work/parts/${list##*/}"
done
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
             -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
apt-get "${apt_options[@]}" update >/dev/null
mkdir -p "$root"
for entry in "${wanted[@]}"; do
  package=${entry%%:*} folder=${entry#*:}
  (cd "$work" && apt-get "${apt_options[@]}" source --download-only "$package/$codename" >/dev/null)
  dpkg-source -x --no-check "$work/${package}"_*.dsc "$work/$folder" >/dev/null
  rm -rf "${root:?}/$folder"
  mv "$work/$folder" "$root/$folder"
  echo "$package source for the Windows builds: $root/$folder"
done
