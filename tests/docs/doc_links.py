#!/usr/bin/env python3
"""Every link between the documents leads somewhere.

    doc_links.py --source DIR

The documentation is README.md and every docs/*.md, which refer to each
other by relative links, many to a section (`emulator.md#coverage`). A link
whose file is not there, or whose section is not a heading of that file (as
the page names its headings: lower case, punctuation dropped, spaces as
hyphens, a repeated heading with -1, -2), is a finding. Links out of the tree
(http:, https:, mailto:) are not followed. Code blocks and code spans are not
text, and their brackets are not links. Exit 1 with every finding, each
naming its file and line.
"""

import argparse
import pathlib
import re
import sys

FENCE = re.compile(r"^\s*(`{3,}|~{3,})")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
LINK = re.compile(r"\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
OUTSIDE = re.compile(r"^[a-z][a-z0-9+.-]*:", re.IGNORECASE)


def documents(source):
    found = [source / "README.md"]
    docs = source / "docs"
    if docs.is_dir():
        found += sorted(docs.glob("*.md"))
    return [path for path in found if path.is_file()]


def text_lines(path):
    """The lines outside code blocks, with their numbers."""
    fence = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        opening = FENCE.match(line)
        if opening:
            mark = opening.group(1)
            if fence is None:
                fence = mark
            elif mark[0] == fence[0] and len(mark) >= len(fence):
                fence = None
            continue
        if fence is None:
            yield number, line


def slug(heading):
    """A heading's anchor, as the rendered page makes it."""
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    found = set()
    for _, line in text_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else f"{base}-{count}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    source = pathlib.Path(args.source).resolve()

    known = {}
    findings = []
    links = 0
    for path in documents(source):
        shown = path.relative_to(source)
        for number, line in text_lines(path):
            for match in LINK.finditer(CODE_SPAN.sub("", line)):
                target = match.group(1)
                if OUTSIDE.match(target):
                    continue
                links += 1
                file_part, _, section = target.partition("#")
                linked = (path.parent / file_part).resolve() if file_part else path
                if not linked.exists():
                    findings.append(f"{shown}:{number}: {target} leads to {file_part}, which is not there")
                    continue
                if not section:
                    continue
                if linked.suffix != ".md":
                    findings.append(f"{shown}:{number}: {target} names a section of a file that has none")
                    continue
                if linked not in known:
                    known[linked] = anchors(linked)
                if section not in known[linked]:
                    findings.append(f"{shown}:{number}: {target}: {linked.relative_to(source)} has no heading "
                                    f"#{section}")
    if findings:
        print(f"{len(findings)} link(s) that lead nowhere:\n", file=sys.stderr)
        for finding in findings:
            print(finding, file=sys.stderr)
        return 1
    print(f"{links} links between the documents, each to a file and heading that is there")
    return 0


if __name__ == "__main__":
    sys.exit(main())
