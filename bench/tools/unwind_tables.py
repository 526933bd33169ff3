#!/usr/bin/env python3
# bench/tools/unwind_tables.py PROGRAM...
# Checks that an exception can be thrown through every function of each program: the unwinder
# looks a return address up in the search table (.eh_frame_hdr) by the nearest start at or below
# it, so for the start of every code range that .eh_frame describes, the entry found there must
# cover it. Two entries for one address (an empty range at the start of another function's code,
# as a cold part that the compiler left empty makes) leave one of them unreachable, and an
# exception through that code aborts the program. Exits 1 when any range is unreachable.
import bisect
import re
import struct
import subprocess
import sys


def section(headers, name):
    for line in headers.splitlines():
        m = re.search(r'\]\s+' + re.escape(name) + r'\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)', line)
        if m:
            return tuple(int(x, 16) for x in m.groups())
    return None


def unreachable(path):
    headers = subprocess.check_output(['readelf', '-SW', path], text=True)
    hdr = section(headers, '.eh_frame_hdr')
    frame = section(headers, '.eh_frame')
    if not hdr or not frame:
        print(f'{path}: no unwinding tables')
        return 1
    address, offset, size = hdr
    with open(path, 'rb') as program:
        program.seek(offset)
        data = program.read(size)
    # version, pointer encodings, the .eh_frame pointer, the count, then (start, entry) pairs
    # relative to the table, both signed 32 bits.
    count = struct.unpack('<i', data[8:12])[0]
    table = [struct.unpack('<ii', data[12 + 8 * i:20 + 8 * i]) for i in range(count)]
    starts = [start + address for start, _ in table]
    entries = [entry + address for _, entry in table]
    dump = subprocess.check_output(['readelf', '--debug-dump=frames', path], text=True,
                                   stderr=subprocess.DEVNULL)
    ranges = {}
    for m in re.finditer(r'^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+)',
                         dump, re.M):
        at, low, high = (int(x, 16) for x in m.groups())
        ranges[at + frame[0]] = (low, high)
    lost = 0
    for low, high in ranges.values():
        if low == high:
            continue
        i = bisect.bisect_right(starts, low) - 1
        found = ranges.get(entries[i]) if i >= 0 else None
        if not found or not found[0] <= low < found[1]:
            lost += 1
            print(f'{path}: the code at {low:#x}..{high:#x} has no reachable unwinding entry')
    print(f'{path}: {len(ranges)} code ranges, {lost} unreachable')
    return lost


sys.exit(1 if sum(unreachable(p) for p in sys.argv[1:]) else 0)
