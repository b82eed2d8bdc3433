#!/bin/sh
# The launcher of every link of the Windows programs (CMAKE_<LANG>_LINKER_LAUNCHER):
# runs the link command it is given with SOURCE_DATE_EPOCH set, so that the
# MinGW linker writes the commit's time into the PE header instead of the
# build's clock (binutils' ld reads SOURCE_DATE_EPOCH). A value already in the
# environment wins; without one, the time of the source's last commit; outside
# git, 0.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null)
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-0}
    export SOURCE_DATE_EPOCH
fi
exec "$@"
