#!/usr/bin/env python3
"""Every code block of the documentation, checked as the note before it says.

    doc_snippets.py --source DIR --host-build DIR --prefix DIR --work DIR --part markers|tree|projects
                    [--ccache PROGRAM]

The documentation is README.md and every docs/*.md. Each fenced code block
has a marker on the line before it: an HTML comment, which the rendered page
does not show and which moves with the block wherever its text goes.

    <!-- doc-test: skip: REASON -->          not run here, and why
    <!-- doc-test: file NAME in PROJECT -->  file NAME of PROJECT, a folder of its own; a
                                             CMakeLists.txt without project() is given one
    <!-- doc-test: file NAME -->             file NAME beside README.md, for commands run there
    <!-- doc-test: run [in PROJECT] -->      shell commands, run by bash -e: all must succeed
    <!-- doc-test: output [in PROJECT] -->   "$ COMMAND" lines, each followed by what it prints
    <!-- doc-test: output of: COMMANDS -->   what COMMANDS, written in the marker, print
    <!-- doc-test: script IMAGE -->          a serial script that must pass on IMAGE

Commands run where a reader runs them, in a view of this tree: a folder whose
entries link to the tree's, with build/host the host build, so that what they
write stays in the view. HOME is a scratch folder whose efr32 is the
installed package (~/efr32 in the text). Projects are folders beside it,
built by their own run blocks; the projects that have none are built
together, as subfolders of one project, for the image and the host port.
Output is compared line by line, with carriage returns and trailing blanks
dropped, as a terminal shows it. Every build must print one line about each
program and nothing of the reports it writes to files.

Parts: markers (every block has a marker this script knows), tree (the blocks
run in the view), projects (the blocks of projects, against the package).
Exit 1 with every finding, each naming its file and line.

With --ccache the projects compile through it, in the user's cache: each one
compiles the package's library from its installed sources, the same files
with the same flags, so that a run takes them from the last one's.
"""

import argparse
import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys

LIMIT = 180  # seconds, for any one command
MARKER = re.compile(r"<!--\s*doc-test:\s*(.*?)\s*-->", re.DOTALL)
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})(.*)$")
# What a build writes to its report files, which its output must leave there.
REPORT_NOISE = re.compile(r"Memory region +Used Size|NOT A BOUND|deepest stack chain")


class Block:
    """A fenced block: where it is, its language, its text and its marker."""

    def __init__(self, path, line, language, text, marker):
        self.path = path
        self.line = line
        self.language = language
        self.text = text
        self.marker = marker
        self.kind = None
        self.name = None  # file name, script image, or hidden commands
        self.project = None

    def where(self):
        first = self.text.splitlines()[0] if self.text.strip() else "(empty)"
        return f"{self.path}:{self.line} (a {self.language or 'plain'} block: {first.strip()[:60]})"


def documents(source):
    found = [source / "README.md"]
    docs = source / "docs"
    if docs.is_dir():
        found += sorted(docs.glob("*.md"))
    return [path for path in found if path.is_file()]


def marker_before(lines, index):
    """The marker on the lines just above line `index` (blank lines allowed), or None."""
    end = index - 1
    while end >= 0 and not lines[end].strip():
        end -= 1
    if end < 0 or not lines[end].rstrip().endswith("-->"):
        return None
    start = end
    while start >= 0 and "<!--" not in lines[start]:
        start -= 1
    if start < 0:
        return None
    match = MARKER.search("\n".join(lines[start:end + 1]))
    return match.group(1) if match else None


def blocks_of(path, source):
    lines = path.read_text(encoding="utf-8").splitlines()
    shown = path.relative_to(source)
    found = []
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, fence, language = opening.group(1), opening.group(2), opening.group(3).strip()
        body = []
        j = i + 1
        while j < len(lines):
            closing = FENCE.match(lines[j])
            if closing and closing.group(2)[0] == fence[0] and len(closing.group(2)) >= len(fence) \
                    and not closing.group(3).strip():
                break
            body.append(lines[j][len(indent):] if lines[j].startswith(indent) else lines[j].lstrip())
            j += 1
        found.append(Block(shown, i + 1, language, "\n".join(body) + "\n", marker_before(lines, i)))
        i = j + 1
    return found


def parse_marker(block):
    """Fills the block's kind, name and project from its marker; the finding when it cannot."""
    marker = block.marker
    if marker is None:
        return "has no doc-test marker on the line before it: say how it is checked, or skip: why not"
    if marker.startswith("skip:"):
        if len(marker[len("skip:"):].split()) < 3:
            return "is skipped without a reason of a few words"
        block.kind = "skip"
        return None
    if marker.startswith("output of:"):
        block.kind = "output-of"
        block.name = marker[len("output of:"):].strip()
        return None if block.name else "has output of: with no commands"
    words = marker.split()
    project = None
    if len(words) >= 3 and words[-2] == "in":
        project = words[-1]
        words = words[:-2]
    if words == ["run"] or words == ["output"]:
        block.kind = words[0]
    elif len(words) == 2 and words[0] in ("file", "script"):
        block.kind, block.name = words
    else:
        return f"has a marker this test does not know: {marker!r}"
    if block.kind == "script" and project is not None:
        return "has a script marker with a project: a script runs in the tree"
    block.project = project
    return None


class Runner:
    """Runs the commands of the blocks where a reader would, and keeps the findings."""

    def __init__(self, args):
        self.source = pathlib.Path(args.source).resolve()
        self.host_build = pathlib.Path(args.host_build).resolve()
        self.prefix = pathlib.Path(args.prefix).resolve()
        self.work = pathlib.Path(args.work).resolve()
        self.tree = self.work / "tree"
        self.projects = self.work / "projects"
        self.home = self.work / "home"
        self.findings = []
        self.ccache = args.ccache
        self.ccache_dir = None
        if self.ccache:
            # Where the user's cache is, asked before HOME moves.
            asked = subprocess.run([self.ccache, "--get-config", "cache_dir"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, check=False)
            self.ccache_dir = asked.stdout.strip() if asked.returncode == 0 else None

    def prepare(self):
        if self.work.exists():
            shutil.rmtree(self.work)
        self.tree.mkdir(parents=True)
        for entry in self.source.iterdir():
            if entry.name not in ("build", ".git"):
                (self.tree / entry.name).symlink_to(entry)
        (self.tree / "build").mkdir()
        (self.tree / "build" / "host").symlink_to(self.host_build)
        self.projects.mkdir()
        self.home.mkdir()
        (self.home / "efr32").symlink_to(self.prefix)

    def environment(self):
        env = dict(os.environ)
        env["HOME"] = str(self.home)
        # A program of the documentation compiles without a warning.
        env["CXXFLAGS"] = "-Wall -Wextra -Werror"
        env["CMAKE_BUILD_PARALLEL_LEVEL"] = "2"
        env.pop("CMAKE_TOOLCHAIN_FILE", None)
        if self.ccache and self.ccache_dir:
            env["CMAKE_CXX_COMPILER_LAUNCHER"] = self.ccache
            env["CCACHE_DIR"] = self.ccache_dir
            env["CCACHE_BASEDIR"] = str(self.work)
            env["CCACHE_NOHASHDIR"] = "1"
        return env

    def shell(self, script, cwd, errexit):
        options = ["-e"] if errexit else []
        try:
            done = subprocess.run(["bash", *options, "-o", "pipefail", "-c", script], cwd=cwd,
                                  env=self.environment(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=LIMIT, check=False)
        except subprocess.TimeoutExpired as timeout:
            shown = (timeout.output or b"").decode("utf-8", "replace")
            return None, f"{shown}\n(still running after {LIMIT} s)"
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def find(self, block, text):
        self.findings.append(f"{block.where()}: {text}")

    def folder(self, block):
        return self.projects / block.project if block.project else self.tree

    def check_noise(self, block, output):
        noisy = [line for line in output.splitlines() if REPORT_NOISE.search(line)]
        if noisy:
            self.find(block, "the build printed what belongs in its report files:\n  " + "\n  ".join(noisy))

    def run(self, block):
        code, output = self.shell(block.text, self.folder(block), errexit=True)
        if code != 0:
            self.find(block, f"failed (exit {code}):\n{output}")
            return
        self.check_noise(block, output)

    def output(self, block):
        commands = split_output(block.text)
        if not commands:
            self.find(block, "is an output block with no \"$ command\" line")
        for command, expected in commands:
            code, printed = self.shell(command, self.folder(block), errexit=False)
            if code is None:
                self.find(block, f"$ {command}\n{printed}")
            elif screen_lines(printed) != screen_lines(expected):
                self.find(block, f"$ {command}\nprinted (exit {code}):\n{printed}\nwhere the text shows:\n{expected}")

    def output_of(self, block):
        code, printed = self.shell(block.name, self.tree, errexit=False)
        if code is None or screen_lines(printed) != screen_lines(block.text):
            self.find(block, f"the commands of its marker printed (exit {code}):\n{printed}\n"
                             f"where the text shows:\n{block.text}")

    def script(self, block, number):
        script = self.work / f"script-{number}.script"
        script.write_text(block.text, encoding="utf-8")
        code, output = self.shell(f"build/host/emu/efr32emu --script {script} {block.name}", self.tree,
                                  errexit=False)
        if code != 0:
            self.find(block, f"the script does not pass on {block.name} (exit {code}):\n{output}")

    def write_file(self, block):
        folder = self.folder(block)
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / block.name
        text = block.text
        if block.name == "CMakeLists.txt" and not re.search(r"^\s*project\(", text, re.MULTILINE):
            text = project_preamble(block.project) + text
        if path.exists() and path.read_text(encoding="utf-8") != text:
            self.find(block, f"gives {block.name} of {block.project or 'the tree'} again, differently")
        path.write_text(text, encoding="utf-8")

    def build_together(self, projects, blocks):
        """The projects no run block builds, as subfolders of one project: the image and the host port."""
        if not projects:
            return
        for project in projects:
            folder = self.projects / project
            if not (folder / "CMakeLists.txt").exists():
                sources = sorted(p.name for p in folder.glob("*.cpp"))
                (folder / "CMakeLists.txt").write_text(
                    project_preamble(project) + f"efr32_add_program({project} SOURCES {' '.join(sources)})\n",
                    encoding="utf-8")
        together = self.work / "together"
        together.mkdir()
        (together / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(documentation-programs LANGUAGES CXX)\n"
            "set(CMAKE_CXX_STANDARD 20)\nfind_package(efr32-terminal REQUIRED)\n" +
            "".join(f"add_subdirectory({self.projects / p} {p})\n" for p in projects), encoding="utf-8")
        toolchain = self.prefix / "share/efr32-terminal/arm-none-eabi.cmake"
        programs = {}
        for project in projects:
            text = (self.projects / project / "CMakeLists.txt").read_text(encoding="utf-8")
            programs[project] = re.findall(r"efr32_add_program\(\s*([A-Za-z0-9_-]+)", text)
        first = {p: next(b for b in blocks if b.project == p) for p in projects}
        for side, extra in (("target", f"-DCMAKE_TOOLCHAIN_FILE={toolchain}"), ("host", "")):
            build = self.work / f"together-{side}"
            code, output = self.shell(f"cmake -S {together} -B {build} -DCMAKE_PREFIX_PATH={self.prefix} {extra} "
                                      f"&& cmake --build {build}", self.work, errexit=True)
            if code != 0:
                self.findings.append(f"the documentation's programs ({', '.join(projects)}) do not build for the "
                                     f"{side}:\n{output}")
                continue
            if side == "target":
                for project, names in programs.items():
                    for name in names:
                        said = [line for line in output.splitlines() if line.startswith(f"{name}.elf: ")]
                        if len(said) != 1:
                            self.find(first[project], f"the build of {name} printed {len(said)} lines about "
                                                      f"{name}.elf, not one:\n{output}")
                self.check_noise(first[projects[0]], output)

    def project_blocks(self, project, blocks):
        for block in blocks:
            if block.project == project and block.kind in ("run", "output"):
                getattr(self, block.kind)(block)


def project_preamble(project):
    return (f"cmake_minimum_required(VERSION 3.25)\nproject({project} LANGUAGES CXX)\n"
            "set(CMAKE_CXX_STANDARD 20)\nfind_package(efr32-terminal REQUIRED)\n")


def split_output(text):
    """The commands of an output block ("$ " lines), each with the lines it prints."""
    commands = []
    for line in text.splitlines():
        if line.startswith("$ "):
            commands.append([line[2:], []])
        elif commands:
            commands[-1][1].append(line)
    return [(command, "\n".join(lines)) for command, lines in commands]


def screen_lines(text):
    """What a terminal shows of the text: lines without carriage returns or trailing blanks."""
    lines = [line.rstrip() for line in text.replace("\r", "").split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--source", "--host-build", "--prefix", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--part", required=True, choices=("markers", "tree", "projects"))
    parser.add_argument("--ccache", default="")
    args = parser.parse_args()
    runner = Runner(args)

    blocks = [block for path in documents(runner.source) for block in blocks_of(path, runner.source)]
    for block in blocks:
        finding = parse_marker(block)
        if finding:
            runner.find(block, finding)
    if runner.findings or args.part == "markers":
        return report(runner, blocks, args.part)

    if args.part == "projects" and not (runner.prefix / "bin").is_dir():
        sys.exit(f"no installed package at {runner.prefix}: the installed-package test makes it")
    runner.prepare()
    in_tree = [block for block in blocks if block.project is None]
    in_projects = [block for block in blocks if block.project is not None]
    for block in blocks:
        if block.kind == "file":
            runner.write_file(block)
    if args.part == "tree":
        # Each block on its own: they run side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            jobs = []
            for number, block in enumerate(in_tree):
                if block.kind in ("run", "output"):
                    jobs.append(pool.submit(getattr(runner, block.kind), block))
                elif block.kind == "output-of":
                    jobs.append(pool.submit(runner.output_of, block))
                elif block.kind == "script":
                    jobs.append(pool.submit(runner.script, block, number))
            for job in jobs:
                job.result()
    else:
        projects = list(dict.fromkeys(block.project for block in in_projects))
        built_by_own_run = {block.project for block in in_projects if block.kind == "run"}
        together = [p for p in projects if p not in built_by_own_run]
        alone_with_output = {b.project for b in in_projects if b.kind == "output"} - built_by_own_run
        for project in sorted(alone_with_output):
            runner.findings.append(f"project {project} has output blocks but no run block that builds it")
        # Independent folders: the projects build side by side.
        own = [p for p in projects if p in built_by_own_run]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            jobs = [pool.submit(runner.build_together, together, in_projects)]
            jobs += [pool.submit(runner.project_blocks, p, in_projects) for p in own]
            for job in jobs:
                job.result()
    return report(runner, blocks, args.part)


def report(runner, blocks, part):
    if runner.findings:
        print(f"{len(runner.findings)} finding(s) in the documentation's code blocks:\n", file=sys.stderr)
        for finding in runner.findings:
            print(finding + "\n", file=sys.stderr)
        return 1
    counts = {}
    for block in blocks:
        counts[block.kind] = counts.get(block.kind, 0) + 1
    print(f"{part}: {len(blocks)} blocks, " + ", ".join(f"{n} {k}" for k, n in sorted(counts.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
