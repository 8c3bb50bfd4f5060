#!/usr/bin/env python3
"""Cycles between units over the #include lines.

A unit is NAME.h with NAME.cpp in one folder; unit A uses unit B when a file of
A includes B's header. Prints every group of units that use each other in a
circle, with the files that make each use, then the number of groups.

    python3 scripts/unitcycles.py [ROOT [FOLDER...]]

ROOT defaults to the current directory, the folders to every source folder.
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else '.'
folders = sys.argv[2:] or ['platform', 'engine', 'gui', 'controls', 'planner', 'app']
include = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')

uses = {}  # unit -> units it includes
why = {}   # (unit, unit) -> the including files
for folder in folders:
    for path, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            stem, ext = os.path.splitext(name)
            if ext not in ('.h', '.cpp'):
                continue
            unit = os.path.relpath(os.path.join(path, stem), root)
            uses.setdefault(unit, set())
            with open(os.path.join(path, name), encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = include.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if target.startswith('.'):
                        target = os.path.normpath(os.path.join(os.path.dirname(unit), target))
                    other = os.path.splitext(target)[0]
                    if other != unit:
                        uses[unit].add(other)
                        why.setdefault((unit, other), []).append(name)
for unit in uses:
    uses[unit] &= uses.keys()

# Tarjan's strongly connected components.
sys.setrecursionlimit(100000)
index, low, stack, on_stack, groups = {}, {}, [], set(), []


def visit(v):
    index[v] = low[v] = len(index)
    stack.append(v)
    on_stack.add(v)
    for w in sorted(uses[v]):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        group = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            group.append(w)
            if w == v:
                break
        if len(group) > 1:
            groups.append(sorted(group))


for v in sorted(uses):
    if v not in index:
        visit(v)
for group in sorted(groups):
    print('cycle group:', ' '.join(group))
    for unit in group:
        for other in sorted(uses[unit] & set(group)):
            print('   ', unit, '->', other, ' (' + ', '.join(sorted(set(why[(unit, other)]))) + ')')
print(len(groups), 'cycle group(s)')
