#!/usr/bin/env python3
"""Calls from each part of an open table back into the table.

A part is a class of engine/storage that TDataFile owns (its layout, locks
and transaction). For each, this counts in PART.h and PART.cpp:
  - every member reached through a reference or pointer member of the class
    (a line `TYPE& name_;` or `TYPE* name_;` in the header): `name_.Member`
    or `name_->Member`, grouped by the member's type, so that the calls into
    TDataFile stand apart from those through narrower handles;
  - every use of the friend door, `TDataFileInternals::Member`, counted with
    the calls into TDataFile;
  - whether the unit includes the table's own headers (datafile.h,
    datafileinternals.h).
It prints, per part and per handle type, the calls and the distinct members
called, e.g. "tablelocks  TDataFile  97 calls through 17 members".

    python3 scripts/partcalls.py [ROOT] [PART...]

ROOT defaults to the current directory, the parts to tablelayout, tablelocks
and tabletransaction.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else '.'
parts = sys.argv[2:] or ['tablelayout', 'tablelocks', 'tabletransaction']
folder = os.path.join(root, 'engine', 'storage')

handle = re.compile(r'^\s*(?:const\s+)?([A-Za-z_]\w*)\s*[&*]\s*([A-Za-z_]\w*_)\s*(?:;|\{|=)', re.M)
door = re.compile(r'\bTDataFileInternals::([A-Za-z_]\w*)')
include = re.compile(r'^\s*#\s*include\s*"engine/storage/(datafile|datafileinternals)\.h"', re.M)


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


for part in parts:
    texts = []
    for ext in ('.h', '.cpp'):
        path = os.path.join(folder, part + ext)
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                texts.append(f.read())
    raw = '\n'.join(texts)
    code = strip_comments(raw)
    header = strip_comments(texts[0]) if texts else ''
    handles = {}  # name -> type
    for m in handle.finditer(header):
        handles[m.group(2)] = m.group(1)
    calls = {}  # type -> list of members
    for name, kind in sorted(handles.items()):
        for m in re.finditer(r'\b' + re.escape(name) + r'\s*(?:\.|->)\s*([A-Za-z_]\w*)', code):
            calls.setdefault(kind, []).append(m.group(1))
    for m in door.finditer(code):
        calls.setdefault('TDataFile', []).append('door:' + m.group(1))
    includes = sorted(set(m.group(1) + '.h' for m in include.finditer(raw)))
    print(part + ('  includes ' + ', '.join(includes) if includes else '  includes no table header'))
    if 'TDataFile' not in calls:
        print('    TDataFile  0 calls')
    for kind in sorted(calls, key=lambda k: (k != 'TDataFile', k)):
        members = calls[kind]
        print('    %s  %d calls through %d members' % (kind, len(members), len(set(members))))
