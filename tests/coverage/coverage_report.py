#!/usr/bin/env python3
"""The firmware's line coverage from emulated runs: every case of the dialogue
tables and every example script through efr32emu --coverage, the tracefiles
merged, and genhtml's HTML report written.

usage: coverage_report.py EFR32EMU GENHTML OUTPUT_DIR
           --table TABLE IMAGE ... --script SCRIPT IMAGE ...
"""
import re
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

ESCAPES = {"r": b"\r", "n": b"\n", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"'}


def unquote(text):
    """The bytes of one quoted field of a dialogue table."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode()
            i += 1
        elif text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += ESCAPES[text[i + 1]]
            i += 2
    return bytes(out)


def cases(table):
    """Each case's name and the bytes typed in it."""
    found = []
    line_re = re.compile(r'^(in|out)\s+"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?\s*$')
    for line in Path(table).read_text().splitlines():
        if line.startswith("case "):
            found.append([line[5:].strip(), b""])
            continue
        match = line_re.match(line)
        if match and match.group(1) == "in":
            found[-1][1] += unquote(match.group(2)) * int(match.group(3) or 1)
    return found


def merge(tracefiles):
    """One tracefile of many: a line or function is hit if any run hit it."""
    lines = defaultdict(dict)
    functions = defaultdict(dict)
    for tracefile in tracefiles:
        source = None
        for record in Path(tracefile).read_text().splitlines():
            key, _, value = record.partition(":")
            if key == "SF":
                source = value
            elif key == "DA":
                number, hits = value.split(",")[:2]
                lines[source][int(number)] = lines[source].get(int(number), 0) + int(hits)
            elif key == "FN":
                number, name = value.split(",", 1)
                functions[source].setdefault(name, [int(number), 0])
            elif key == "FNDA":
                hits, name = value.split(",", 1)
                functions[source].setdefault(name, [0, 0])[1] += int(hits)
    text = ["TN:firmware"]
    for source in sorted(lines):
        text.append("SF:" + source)
        for name, (number, _) in sorted(functions[source].items()):
            text.append(f"FN:{number},{name}")
        for name, (_, hits) in sorted(functions[source].items()):
            text.append(f"FNDA:{hits},{name}")
        text.append(f"FNF:{len(functions[source])}")
        text.append(f"FNH:{sum(1 for _, hits in functions[source].values() if hits)}")
        for number, hits in sorted(lines[source].items()):
            text.append(f"DA:{number},{hits}")
        text.append(f"LF:{len(lines[source])}")
        text.append(f"LH:{sum(1 for hits in lines[source].values() if hits)}")
        text.append("end_of_record")
    return "\n".join(text) + "\n", lines


def run(command, stdin=b""):
    result = subprocess.run(command, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"coverage: {' '.join(command)} exited {result.returncode}: {result.stderr.decode(errors='replace')}")


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    emulator, genhtml, output = argv[1], argv[2], Path(argv[3])
    runs_dir = output / "runs"
    runs_dir.mkdir(parents=True, exist_ok=True)
    for old in runs_dir.glob("*.info"):
        old.unlink()
    rest = argv[4:]
    tracefiles = []
    while rest:
        kind, source, image = rest[0], rest[1], rest[2]
        rest = rest[3:]
        base = [emulator, "--ram-fill", "0"]
        if kind == "--table":
            for number, (_, typed) in enumerate(cases(source)):
                tracefile = runs_dir / f"{Path(source).stem}-{number}.info"
                run(base + ["--coverage", str(tracefile), image], typed)
                tracefiles.append(tracefile)
        elif kind == "--script":
            tracefile = runs_dir / f"{Path(source).stem}-script.info"
            run(base + ["--script", source, "--coverage", str(tracefile), image])
            tracefiles.append(tracefile)
        else:
            sys.exit(f"coverage: {kind}: expected --table or --script")
    text, lines = merge(tracefiles)
    merged = output / "firmware.info"
    merged.write_text(text)
    subprocess.run([genhtml, "--quiet", "--demangle-cpp", "--output-directory", str(output), str(merged)], check=True)
    for source in sorted(lines):
        missed = sorted(number for number, hits in lines[source].items() if hits == 0)
        hit = len(lines[source]) - len(missed)
        print(f"{source}: {hit} of {len(lines[source])} lines" + (f", not run: {missed}" if missed else ""))
    print(f"coverage: {len(tracefiles)} runs, report in {output / 'index.html'}")


if __name__ == "__main__":
    main(sys.argv)
