#!/usr/bin/env python3
"""Forms the batches the test build compiles as one file, and checks that batching is safe.

A batch includes several .cpp files into one. There, a file-local name of one file (in an
anonymous namespace, `static`, a macro, or in a test any name at namespace scope) is in scope in
every file after it: a call in a later file can bind to that overload instead of the one it binds
to when the file is compiled alone, as the shipped build does. So no two files that can share a
batch may define a file-local function of the same name, nor one a header they can see declares
(the run fails and lists them); files whose other file-local names (types, constants) meet go to
different batches; a file that brings a namespace's names into the rest of the file (`using
namespace` outside a function) comes last in its batch.

  unity_batches.py batches --root DIR --size N [--tests] FILE...
      prints one batch a line (paths relative to DIR, space-separated); fails on a clash

cmake/batches.cmake calls it once for each group of files that can share a batch: a layer's files,
or the tests that link the same libraries.
"""

import argparse
import functools
import pathlib
import re
import sys

KEYWORDS = {
    "alignas", "alignof", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete", "do",
    "double", "else", "enum", "explicit", "extern", "false", "final", "float", "for", "friend",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "nullptr",
    "operator", "override", "private", "protected", "public", "return", "short", "signed",
    "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this",
    "throw", "true", "try", "typedef", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "while", "requires", "concept", "co_await", "co_return", "co_yield",
}

# Names a test program may define more than once on purpose: each test's entry point is renamed by
# the batch's own main.
ALLOWED = {"main"}

TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\d[\w.']*|\S")


def strip(text):
    """Removes comments and the insides of string and character literals; keeps preprocessor lines
    apart (returned separately) so their tokens do not reach the scope walk."""
    out = []
    defines = []
    i = 0
    n = len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            end = i
            while True:
                end = text.find("\n", end)
                if end == -1:
                    end = n
                    break
                if text[end - 1] == "\\":
                    end += 1
                    continue
                break
            directive = text[i:end]
            m = re.match(r"#\s*define\s+([A-Za-z_]\w*)", directive)
            if m:
                defines.append(m.group(1))
            m = re.match(r"#\s*undef\s+([A-Za-z_]\w*)", directive)
            if m and m.group(1) in defines:
                defines.remove(m.group(1))
            out.append("\n")
            i = end + 1
            line_start = True
            continue
        line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end == -1 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            out.append(" ")
            i = n if end == -1 else end + 2
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + m.group(1) + '"'
            end = text.find(close, i + m.end())
            out.append('""')
            i = n if end == -1 else end + len(close)
            continue
        if c == '"' or (c == "'" and (i == 0 or not text[i - 1].isalnum()
                                      or re.search(r"(?<![\w])(?:u8|u|U|L)$", text[max(0, i - 3):i]))):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        if c == "\n":
            line_start = True
        out.append(c)
        i += 1
    return "".join(out), defines


class Names:
    def __init__(self):
        self.local = set()
        self.functions = set()
        self.global_functions = set()
        self.opens = False


def declared_name(tokens):
    """The name a namespace-scope declaration statement introduces, or None."""
    toks = list(tokens)
    # Drop attributes ([[nodiscard]], [[maybe_unused]]).
    while "[" in toks:
        k = toks.index("[")
        if k + 1 < len(toks) and toks[k + 1] == "[" and "]" in toks[k:]:
            end = k + toks[k:].index("]")
            toks = toks[:k] + toks[end + 2:]
        else:
            break
    # Drop a template head.
    while toks and toks[0] == "template":
        depth = 0
        k = 1
        while k < len(toks):
            if toks[k] == "<":
                depth += 1
            elif toks[k] == ">":
                depth -= 1
                if depth == 0:
                    break
            elif toks[k] == ">>":
                depth -= 2
            k += 1
        toks = toks[k + 1:]
    if not toks:
        return None
    if toks[0] in ("static_assert", "friend", "extern"):
        return None
    if toks[0] == "using":
        if len(toks) > 2 and toks[2] == "=":
            return (toks[1], "other")
        return None
    if toks[0] == "typedef":
        idents = [t for t in toks if re.match(r"[A-Za-z_]\w*$", t) and t not in KEYWORDS]
        return (idents[-1], "other") if idents else None
    if toks[0] == "namespace":
        return (toks[1], "other") if len(toks) > 2 and toks[2] == "=" else None
    for k, t in enumerate(toks[:-1]):
        if t in ("class", "struct", "union", "enum") and (k == 0 or toks[k - 1] in (
                "static", "inline", "constexpr", "typedef")):
            j = k + 1
            if j < len(toks) and toks[j] in ("class", "struct"):
                j += 1
            while j < len(toks) and toks[j] in ("alignas", "[", "]", "(", ")"):
                j += 1
            if j < len(toks) and re.match(r"[A-Za-z_]\w*$", toks[j]):
                return (toks[j], "other")
            return None
    # A function or a variable: the identifier before the first '(' '=' '{' '[' or ';' at depth 0.
    angle = 0
    for k, t in enumerate(toks):
        if t == "<":
            angle += 1
        elif t == ">" and angle:
            angle -= 1
        elif t == ">>" and angle:
            angle = max(0, angle - 2)
        if angle:
            continue
        if t in ("(", "=", "{", "[", ";", ":"):
            if t == ":" and k + 1 < len(toks) and toks[k + 1] == ":":
                continue
            if k == 0:
                return None
            name = toks[k - 1]
            if k >= 2 and toks[k - 2] in ("::", "operator", "~", ".", "->"):
                return None
            if name == "operator" or not re.match(r"[A-Za-z_]\w*$", name) or name in KEYWORDS:
                return None
            return (name, "function" if t == "(" else "other")
    return None


# Each file is read once, however many groups and checks ask for it.
@functools.lru_cache(maxsize=None)
def scan(path, tests=False):
    text, defines = strip(pathlib.Path(path).read_text(encoding="utf-8"))
    names = Names()
    names.local.update(d for d in defines if not d.endswith("_H") and not d.startswith("TAVRINO_H"))
    tokens = TOKEN.findall(text)
    # Scope stack: 'anon', 'ns', 'extern' (namespace-like) or 'other'.
    stack = []
    statement = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        at_namespace_scope = all(s in ("anon", "ns", "extern") for s in stack)
        in_anon = "anon" in stack
        if t == "{":
            kind = "other"
            if statement[-1:] == ["namespace"]:
                kind = "anon"
            elif len(statement) >= 2 and statement[0] in ("namespace", "inline") and "namespace" in statement and "=" not in statement:
                kind = "ns"
            elif statement[:1] == ["extern"] and len(statement) == 2:
                kind = "extern"
            if at_namespace_scope and kind == "other":
                record(names, statement + ["{"], in_anon, tests, "ns" not in stack)
            # A class or an initialiser runs on to its ';'; a function body ends its statement.
            runs_on = runs_on_to_semicolon(statement)
            stack.append(kind)
            statement = []
            # Skip a body whole: nothing inside a function or class body is file-local.
            if kind == "other":
                depth = 1
                i += 1
                while i < len(tokens) and depth:
                    if tokens[i] == "{":
                        depth += 1
                    elif tokens[i] == "}":
                        depth -= 1
                    i += 1
                stack.pop()
                # `struct X {...} x;` or `int a[] = {...};` continue to their ';'.
                statement = ["}"] if runs_on else []
                continue
        elif t == "}":
            if stack:
                stack.pop()
            statement = []
        elif t == ";":
            if at_namespace_scope and statement:
                if statement[0] == "}":
                    statement = statement[1:]
                else:
                    # Literal operators only are harmless to the files after.
                    if statement[:2] == ["using", "namespace"] and not statement[-1].endswith(
                            ("literals", "Literals")):
                        names.opens = True
                    record(names, statement + [";"], in_anon, tests, "ns" not in stack)
            statement = []
        else:
            statement.append(t)
        i += 1
    names.local -= ALLOWED
    names.functions -= ALLOWED
    return names


def runs_on_to_semicolon(statement):
    """Whether the statement a '{' opens goes on after the body (a class, an initialiser) rather
    than ending with it (a function). Only what stands outside parentheses counts."""
    depth = 0
    for t in statement:
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
        elif depth == 0 and t in ("=", "class", "struct", "union", "enum"):
            return True
    return False


def record(names, statement, in_anon, tests, in_global=False):
    if not statement or statement[0] == "}":
        return
    is_static = "static" in statement[:3]
    if not (in_anon or is_static or tests):
        return
    found = declared_name(statement)
    if found and not found[0].startswith("Q_"):
        names.local.add(found[0])
        if found[1] == "function":
            names.functions.add(found[0])
            if in_global:
                names.global_functions.add(found[0])


LAYER_ORDER = [
    ["platform"],
    ["core/utils", "core/validators", "core/logging", "core/deep_linking"],
    ["domain"],
    ["data"],
    ["infrastructure"],
    ["core/services"],
    ["presentation"],
    ["app"],
]


def header_functions(repo, files, tests):
    """{name: header} for the free functions the headers the files can see declare (their layer's
    and those below it; for tests, every one): a file-local function of the same name would be
    found beside them by the files after it in a batch."""
    top = 0
    for f in files:
        if tests:
            # A test's folder names the layer it links; core tests link core/services.
            f = {"core": "core/services", "tools": "app"}.get(f.split("/")[0], f)
        for index, dirs in enumerate(LAYER_ORDER):
            if any(f == d or f.startswith(d + "/") for d in dirs):
                top = max(top, index)
    folders = [repo / "src" / d for dirs in LAYER_ORDER[:top + 1] for d in dirs]
    if tests:
        folders.append(repo / "tests" / "support")
    found = {}
    for folder in folders:
        for header in sorted(folder.rglob("*.h")):
            for name in scan(header, True).functions:
                found.setdefault(name, str(header.relative_to(repo)))
    return found


def clashes(files, root, tests):
    """{name: [files]} for every file-local function name two or more of files define, or that
    one of them defines and a header declares."""
    seen = {}
    for f in files:
        for name in scan(root / f, tests).functions:
            seen.setdefault(name, []).append(f)
    declared = header_functions(pathlib.Path(__file__).resolve().parent.parent, files, tests)
    for name, fs in seen.items():
        if name in declared and len(fs) == 1:
            fs.append(declared[name])
    return {name: fs for name, fs in sorted(seen.items()) if len(fs) > 1}


def report(clash_map):
    for name, files in clash_map.items():
        print(f"  '{name}': {', '.join(files)}", file=sys.stderr)


def form_batches(files, root, size, tests):
    """Batches of about size files, spread in path order. Files that share any file-local name go
    to different batches; a file that opens a namespace comes last in a batch of its own kind."""
    scanned = {f: scan(root / f, tests) for f in sorted(files)}
    plain = [f for f in scanned if not scanned[f].opens]
    opening = [f for f in scanned if scanned[f].opens]
    count = max(len(opening), -(-len(files) // size)) if files else 0
    batches = [{"files": [], "names": set(), "opens": None} for _ in range(count)]

    def fits(batch, f):
        taken = len(batch["files"]) + (1 if batch["opens"] else 0)
        return taken < size and not (batch["names"] & scanned[f].local)

    def place(f, first):
        for k in range(len(batches)):
            batch = batches[(first + k) % len(batches)]
            if fits(batch, f) and not (scanned[f].opens and batch["opens"]):
                break
        else:
            batch = {"files": [], "names": set(), "opens": None}
            batches.append(batch)
        if scanned[f].opens:
            batch["opens"] = f
        else:
            batch["files"].append(f)
        batch["names"] |= scanned[f].local

    for k, f in enumerate(opening):
        place(f, k)
    for k, f in enumerate(plain):
        place(f, k * count // max(1, len(plain)))
    return [b["files"] + ([b["opens"]] if b["opens"] else []) for b in batches
            if b["files"] or b["opens"]]


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("batches")
    b.add_argument("--root", required=True)
    b.add_argument("--size", type=int, required=True)
    b.add_argument("--tests", action="store_true")
    b.add_argument("files", nargs="*")
    args = parser.parse_args()
    root = pathlib.Path(args.root)
    files = [str(pathlib.Path(f).resolve().relative_to(root.resolve())) for f in args.files]
    found = clashes(files, root, args.tests)
    if found:
        print("Files that can share a batch define a file-local function of one name, or one a header"
              " they see declares; give it a name of its own or move it to a header both include:",
              file=sys.stderr)
        report(found)
        return 1
    for batch in form_batches(files, root, args.size, args.tests):
        print(" ".join(batch))
    return 0


if __name__ == "__main__":
    sys.exit(main())
