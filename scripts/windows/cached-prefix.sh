#!/bin/bash
# CI entry: make sure a dependency prefix for the current recipe exists outside the clone, build it once
# when not, print its path. The recipe hash covers these scripts, the toolchain file, the ImGui build file
# and the versions of the Debian packages that go in (toolchain binaries and source packages).
# Usage: ZODE_WIN_CACHE=/var/cache/zode-win J=4 scripts/windows/cached-prefix.sh  -> prints the prefix path
set -euo pipefail
S=$(cd "$(dirname "$0")" && pwd)
# The cross toolchain and Wine come from Debian; installed once per machine.
for t in x86_64-w64-mingw32-g++-posix wine64 nasm icupkg dpkg-source; do
  command -v $t >/dev/null || { $S/toolchain.sh >&2; break; }
done
C=${ZODE_WIN_CACHE:-/var/cache/zode-win}; mkdir -p $C
versions() {
  dpkg-query -W -f '${Package}=${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev nasm cmake icu-devtools 2>/dev/null
  cat $S/source-versions.txt   # the pinned source package versions, one per line
}
HASH=$( { versions; cat $S/sources.sh $S/deps.sh $S/toolchain-mingw64.cmake $S/imgui-CMakeLists.txt; } | sha256sum | cut -c1-16)
P=$C/prefix-$HASH
exec 9>$C/lock; flock 9                                  # one builder per machine; others wait, then reuse
if [ -f $P/.complete ]; then echo $P; exit 0; fi
rm -rf $P $C/work-$HASH; mkdir -p $C/work-$HASH
# sources: kept per recipe so a rebuild needs no network (the .dsc/.orig/.debian files, ~120 MB)
if [ -d $C/sources-$HASH ]; then cp -a $C/sources-$HASH $C/work-$HASH/deps; else
  WINBUILD=$C/work-$HASH $S/sources.sh >&2 && cp -a $C/work-$HASH/deps $C/sources-$HASH; fi
W=$C/work-$HASH P=$P J=${J:-4} $S/deps.sh >&2
# a dependency that failed leaves no stamp: the next run builds again
! grep -q ' FAIL ' $C/work-$HASH/logs/times.txt
cp $C/work-$HASH/logs/times.txt $P/.build-times.txt; touch $P/.complete
rm -rf $C/work-$HASH
ls -dt $C/prefix-* | tail -n +3 | xargs -r rm -rf         # keep the two newest recipes
echo $P
