#!/usr/bin/env bash
# tests/build/huge_pages_check.sh LAUNCHER LIBRARY CMAKE C_COMPILER PROBE_SOURCE COMPILE...
# The compile launcher of cmake/QrlBuildSpeed.cmake (LAUNCHER, which preloads LIBRARY): what runs
# under it has every writable anonymous block of a megabyte or more marked for huge pages,
# whether mapped through mmap or mmap64, and smaller blocks, stacks, read-only blocks and file
# mappings as they were; without it nothing is marked. A launcher written for a library in a
# folder whose name holds the shell's special characters (cmake/huge_pages_launcher.cmake, run by
# CMAKE) preloads it as well, and passes the user's own LD_PRELOAD and GLIBC_TUNABLES on after its
# own. And COMPILE (a compile command whose output is the last argument) gives the same object
# byte for byte with and without the launcher.
set -euo pipefail
launcher=$1 library=$2 cmake=$3 cc=$4 probe_source=$5
shift 5
writer=$(cd "$(dirname "$0")/../../cmake" && pwd)/huge_pages_launcher.cmake
work=$(mktemp -d "${TMPDIR:-/tmp}/qrl-huge-pages.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

"$cc" -O1 -o "$work/probe" "$probe_source"
# The probe prints one line per block: its name and whether the kernel holds it marked ("hg").
"$launcher" "$work/probe" "$work" >"$work/with"
"$work/probe" "$work" >"$work/without"
expected_with=$'mmap-4M hg\nmmap64-4M hg\nmmap-1M hg\nmmap-64K -\nstack-8M -\nreadonly-4M -\nfile-4M -'
expected_without=$'mmap-4M -\nmmap64-4M -\nmmap-1M -\nmmap-64K -\nstack-8M -\nreadonly-4M -\nfile-4M -'
# A kernel built without transparent huge pages refuses the advice, and the launcher leaves the
# blocks as they are: only the objects are compared there.
if [ -d /sys/kernel/mm/transparent_hugepage ]; then
    [ "$(cat "$work/with")" = "$expected_with" ] || fail "under the launcher:"$'\n'"$(cat "$work/with")"
else
    echo "this kernel has no transparent huge pages: what the launcher marks is not checked"
    [ "$(cat "$work/with")" = "$expected_without" ] || fail "under the launcher:"$'\n'"$(cat "$work/with")"
fi
[ "$(cat "$work/without")" = "$expected_without" ] || fail "without it:"$'\n'"$(cat "$work/without")"

# A launcher of a library in an oddly named folder, and what it passes on.
odd="$work/odd\$x\`q\\\"y"
mkdir "$odd"
cp "$library" "$odd/library.so"
"$cmake" -DLAUNCHER="$odd/compile" -DLIBRARY="$odd/library.so" -P "$writer"
if [ -d /sys/kernel/mm/transparent_hugepage ]; then
    [ "$("$odd/compile" "$work/probe" "$work")" = "$expected_with" ] || fail "under the launcher in $odd"
fi
# shellcheck disable=SC2016 # the child's shell expands them
passed=$(LD_PRELOAD="$library" GLIBC_TUNABLES=glibc.malloc.check=0 \
    "$odd/compile" sh -c 'printf "%s\n%s" "$LD_PRELOAD" "$GLIBC_TUNABLES"')
[ "$passed" = "$odd/library.so:$library"$'\n'"glibc.malloc.hugetlb=1:glibc.malloc.check=0" ] \
    || fail "the launcher in $odd passed on:"$'\n'"$passed"

# The compile, once each way, into the work folder.
args=("$@")
last=$((${#args[@]} - 1))
args[last]=$work/plain.o
"${args[@]}"
args[last]=$work/huge.o
"$launcher" "${args[@]}"
cmp "$work/plain.o" "$work/huge.o" || fail "the object differs with huge pages"
[ "$failed" = 0 ] && echo "huge pages where asked, the same object with and without"
exit "$failed"
