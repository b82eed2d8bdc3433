#!/usr/bin/env bash
# Unpacks Debian's zlib source package into /usr/local/src/brellow/zlib, where
# the i686 Windows builds compile it with their own flags (-march=i586):
# Debian's MinGW zlib is built for pentiumpro, which a P5-class processor
# cannot run. The source comes through a private apt list of the machine's
# own Debian mirrors (deb-src), so the machine's apt sources stay as they are.
# It takes the release's own version: the security archive's sources are not
# always reachable from mirrors, and its zlib fix is in minizip, which the
# program does not build.
set -euo pipefail
target=${1:-/usr/local/src/brellow/zlib}
[[ -f $target/zlib.h && -f $target/deflate.c ]] && exit 0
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
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "zlib/$codename" >/dev/null)
dpkg-source -x --no-check "$work"/zlib_*.dsc "$work/zlib" >/dev/null
mkdir -p "$(dirname "$target")"
rm -rf "$target"
mv "$work/zlib" "$target"
echo "zlib source for the i686 Windows builds: $target"
