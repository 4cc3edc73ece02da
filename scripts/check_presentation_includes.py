#!/usr/bin/env python3
"""Checks that includes inside src/presentation run only downward.

The folders stand in this order, lowest first: styles, kit, controllers, widgets and elements
(one level), pages, then my_app. A file may include its own folder or a lower one. Inside the
layer no two files may need each other, directly or round a longer circle (a .h and its .cpp
count as one file).

Prints each include that runs sideways or up and each circle; exits 1 when it found any.
Usage: check_presentation_includes.py [source root, default: src]
"""
import os
import re
import sys

LEVELS = {
    "styles": 0,
    "kit": 1,
    "controllers": 2,
    "widgets": 3,
    "elements": 3,
    "pages": 4,
    "my_app": 5,
}
# Circles left on purpose: parts of one class's implementation that hold their owner.
KNOWN_CIRCLES = [
    {
        "presentation/controllers/marketplace_controller",
        "presentation/controllers/marketplace_markers",
        "presentation/controllers/marketplace_selections",
    },
]

INCLUDE = re.compile(r'\s*#\s*include\s+"(presentation/[^"]+)"')


def folder(path):
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else os.path.splitext(parts[1])[0]


def unit(path):
    return os.path.splitext(path)[0]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "src"
    problems = []
    graph = {}
    for directory, _, files in os.walk(os.path.join(root, "presentation")):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(directory, name)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            with open(full, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    here, there = folder(path), folder(included)
                    if here not in LEVELS or there not in LEVELS:
                        problems.append(f"{path}:{number}: unknown folder in {included}")
                    elif LEVELS[there] > LEVELS[here]:
                        problems.append(f"{path}:{number}: up ({here} -> {there}): {included}")
                    elif LEVELS[there] == LEVELS[here] and here != there:
                        problems.append(f"{path}:{number}: sideways ({here} -> {there}): {included}")
                    if unit(included) != unit(path):
                        graph.setdefault(unit(path), set()).add(unit(included))

    # Circles: strongly connected groups of more than one file (Tarjan).
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(group)

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    for group in groups:
        if group not in KNOWN_CIRCLES:
            problems.append("circle: " + " <-> ".join(sorted(group)))

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
