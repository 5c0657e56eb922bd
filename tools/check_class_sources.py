#!/usr/bin/env python3
"""Checks that every class's out-of-line members live in sources named after
its header: a member of a class declared in foo.h is defined in foo.cpp or in
foo_<part>.cpp (foo_test.cpp and foo_<part>_test.cpp for tests); a class of
foo_internal.h, foo's inner pieces, counts as one of foo.h.

Usage: tools/check_class_sources.py [ROOT]   (ROOT: the repository, default
the one this file lives in). Prints one line per member defined elsewhere and
exits 1 when there is any; prints nothing and exits 0 otherwise.

It reads the files as text: a class is a `class X` or `struct X` with a body
in a header, a member definition a line that starts in column 0 with
`... X::name(` (the first qualifier that names a known class decides). A class
declared in a source file itself is that file's own business and not checked.
"""
import os
import re
import sys

FOLDERS = ("backend", "main", "tools", "bench", "tests")
CLASS_RE = re.compile(r"^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\b(?!::)([^;]*)$")
# The qualified name right before the parameter list of a definition at column 0.
DEF_RE = re.compile(r"^(?![\s#/{}])(?:[^=;(]*?[\s*&>])?((?:[A-Za-z_]\w*::)+)(~?[A-Za-z_]\w*|operator\s*[^\s(]+)\s*\(")


def sources(root):
    for top in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = [d for d in dirnames if d not in ("testdata", "node_modules")]
            for f in filenames:
                if f.endswith((".h", ".cpp")):
                    yield os.path.join(dirpath, f)


def declared_classes(path):
    """Class names a header declares with a body (nested ones included)."""
    out = set()
    with open(path, encoding="utf-8", errors="replace") as fh:
        for line in fh:
            m = CLASS_RE.match(line)
            if not m:
                continue
            rest = m.group(2)
            # `enum class`, a forward declaration or a mention inside a comment is no body.
            if re.match(r"^\s*enum\b", line) or line.lstrip().startswith("//"):
                continue
            if "{" in rest or rest.strip() == "" or rest.lstrip().startswith((":", "final")):
                out.add(m.group(1))
    return out


def stem_fits(source, header):
    """Whether source (a .cpp) is named after header (a .h)."""
    s = os.path.splitext(os.path.basename(source))[0]
    h = os.path.splitext(os.path.basename(header))[0]
    # foo_internal.h holds the inner pieces of foo's own sources.
    if h.endswith("_internal"):
        h = h[: -len("_internal")]
    for name in (s, s[: -len("_test")] if s.endswith("_test") else None):
        if name is not None and (name == h or name.startswith(h + "_")):
            return True
    return False


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    headers_of = {}  # class name -> headers declaring it
    cpps = []
    for path in sources(root):
        if path.endswith(".h"):
            for c in declared_classes(path):
                headers_of.setdefault(c, []).append(path)
        else:
            cpps.append(path)

    problems = []
    for cpp in sorted(cpps):
        own = declared_classes(cpp)
        with open(cpp, encoding="utf-8", errors="replace") as fh:
            for lineno, line in enumerate(fh, 1):
                m = DEF_RE.match(line)
                if not m:
                    continue
                quals = [q for q in m.group(1).split("::") if q]
                cls = next((q for q in quals if q in headers_of or q in own), None)
                if cls is None or cls in own:
                    continue
                headers = headers_of[cls]
                # A header beside the source names the class's home; else any that declares it.
                near = [h for h in headers if os.path.dirname(h) == os.path.dirname(cpp)]
                if any(stem_fits(cpp, h) for h in (near or headers)):
                    continue
                rel = os.path.relpath(cpp, root)
                want = " or ".join(sorted(os.path.relpath(h, root) for h in (near or headers)))
                problems.append(f"{rel}:{lineno}: {cls}::{m.group(2)} belongs beside {want}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
