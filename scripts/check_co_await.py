#!/usr/bin/env python3
"""Refuses a co_await inside a condition, a ternary, an && / || or a call's argument, a lambda with
captures built inside a co_await expression, and a co_return of a bare data member.

g++ 12 miscompiles such an await once the awaited task really suspends (a crash at resume), so
every awaited value goes into a variable first. Inside a co_await expression it destroys a
lambda's captures twice (a captured QString is freed twice), so such a lambda is bound to a named
local first. It also moves out of a data member named alone in
co_return (members here start with "_"), leaving the object emptied: return a local copy. Usage: check_co_await.py [DIR_OR_FILE ...]
"""
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".cc")


def blank_comments_and_literals(text):
    """Replaces comments and string or character literals with spaces, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def is_plain_assignment(code, i):
    """True when the '=' at i assigns (not ==, !=, <=, >=, nor a compound operator's tail)."""
    before = code[i - 1] if i > 0 else ""
    after = code[i + 1] if i + 1 < len(code) else ""
    return after != "=" and before not in "=!<>"


def offending_operator(code, start, step):
    """Walks from start in one direction within the statement; answers what makes the await
    unsafe, or None."""
    depth = 0
    i = start
    n = len(code)
    while 0 <= i < n:
        c = code[i]
        opening, closing = ("([{", ")]}") if step > 0 else (")]}", "([{")
        if c in opening:
            depth += 1
        elif c in closing:
            if depth == 0:
                if step < 0 and c == "(":
                    return "an enclosing parenthesis (condition or argument)"
                return None
            depth -= 1
        elif depth == 0:
            if c == ";" or (step < 0 and c == "=" and is_plain_assignment(code, i)):
                return None
            if c == "?":
                return "a ternary"
            if code.startswith("&&", i) or code.startswith("||", i):
                return "&& or ||"
            if c == "&" and step < 0 and i > 0 and code[i - 1] == "&":
                return "&& or ||"
            if c == "|" and step < 0 and i > 0 and code[i - 1] == "|":
                return "&& or ||"
        i += step
    return None


# A '[' opens a lambda (not a subscript) after one of these; its captures follow up to ']'.
CAPTURING_LAMBDA = re.compile(r"(?:^|[(,={]|\breturn)\s*\[([^\[\]]+)\]\s*(?:\(|\{|mutable\b|->)")


def full_expression(code, start):
    """The rest of the full-expression that a co_await ending at start belongs to."""
    depth = 0
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return code[start:i]
            depth -= 1
        elif c == ";" and depth == 0:
            return code[start:i]
    return code[start:]


def check_code(code, path):
    problems = []
    for m in re.finditer(r"\bco_await\b", code):
        line = code.count("\n", 0, m.start()) + 1
        why = offending_operator(code, m.start() - 1, -1) or offending_operator(code, m.end(), 1)
        if why:
            problems.append(f"{path}:{line}: co_await inside {why}: store the awaited value first")
        captures = CAPTURING_LAMBDA.search(full_expression(code, m.end()))
        if captures and captures.group(1).strip():
            problems.append(
                f"{path}:{line}: a lambda with captures built inside a co_await expression: g++ 12"
                " destroys its captures twice; bind it to a named local first")
    return problems


SELF_TEST = [
    ("co_await _run([id, name](Repo& r) { return r.rename(id, name); }, 1);", True),
    ("co_await _run(\n    [name](Repo& r) { return r.remove(name); });", True),
    ("co_await f(x, [&] { return 1; });", True),
    ("co_await f([]() { return 1; });", False),
    ("const Request r = [id](Repo& x) { return x.go(id); };\nco_await _run(r);", False),
    ("const auto v = co_await f(list[i]);", False),
    ("co_await f(values[index], 2);", False),
]


def self_test():
    failed = 0
    for code, refused in SELF_TEST:
        got = any("lambda with captures" in p for p in check_code(code, "case"))
        if got != refused:
            print(f"self-test: expected {'refusal' if refused else 'no refusal'} for: {code!r}")
            failed += 1
    return failed


def check_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    code = blank_comments_and_literals(text)
    problems = check_code(code, path)
    for m in re.finditer(r"\bco_return\s+(?:this\s*->\s*)?_\w+\s*;", code):
        line = code.count("\n", 0, m.start()) + 1
        problems.append(f"{path}:{line}: co_return of a data member moves out of it: copy it first")
    return problems


def main(argv):
    if self_test():
        return 1
    roots = argv[1:] or ["src", "tests", "tools", "bench"]
    problems = []
    for root in roots:
        if os.path.isfile(root):
            problems += check_file(root)
            continue
        for folder, _dirs, files in os.walk(root):
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    problems += check_file(os.path.join(folder, name))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
