#!/usr/bin/env python3
"""The links of the README and of docs/*.md lead somewhere: each relative link
names a file that is there, and each #anchor a heading of that file (as a
Markdown viewer makes ids of headings: lower case, punctuation dropped, blanks
as hyphens, a repeated heading numbered).

    doc_links.py [--no-pictures] ROOT

ROOT holds README.md and docs/: the sources, or an installed share/doc/plebix.
--no-pictures passes over links to pictures, which an install does not ship.
Prints each broken link and exits 1 when there is one."""
import re
import sys
from pathlib import Path

CODE = re.compile(r"```.*?```|`[^`\n]*`", re.S)
LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchors(path):
    ids, seen = set(), {}
    for line in CODE.sub("", path.read_text(encoding="utf-8")).splitlines():
        m = re.match(r"#+\s+(.*)", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        ids.add(slug if n == 0 else f"{slug}-{n}")
    return ids


def main():
    args = sys.argv[1:]
    pictures = "--no-pictures" not in args
    root = Path([a for a in args if not a.startswith("--")][0])
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    broken = []
    for page in pages:
        text = CODE.sub("", page.read_text(encoding="utf-8"))
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue  # a web address
            name, _, anchor = target.partition("#")
            if not pictures and name.endswith(".png"):
                continue
            file = (page.parent / name).resolve() if name else page
            if not file.is_file():
                broken.append(f"{page.relative_to(root)}: {target}: no such file")
            elif anchor and anchor not in anchors(file):
                broken.append(f"{page.relative_to(root)}: {target}: no such heading")
    for b in broken:
        print(b)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
