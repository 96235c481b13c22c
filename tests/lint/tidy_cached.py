#!/usr/bin/env python3
"""Runs clang-tidy on one source file, skipping the run when the file passed
before on exactly the same input.

A pass is recorded in the cache folder under a key hashed from everything the
result depends on: the clang-tidy binary and its version, every .clang-tidy
from the file's folder up, each of the file's compile commands, and the text
of every file the compile reads (the source and each header, comments and all,
so that NOLINT markers count). A failure is never recorded, so it is reported
again on every run until it is fixed.

The list of files read comes from the build's dependency file (the object's
.d) where it is up to date, the object newer than everything it lists, as
make itself decides; otherwise from the compiler (its -M list), which costs a
preprocessing run. Both give the same list, so a pass recorded one way is
found the other. A check run while the build is still compiling finds no
up-to-date list for many files: it runs clang-tidy first and takes the list
after, when it may be there. Looking up a pass by the compiler's list is
skipped on a machine that has kept none. The one thing these lists cannot see
is a new header that shadows another on the include path without any listed
file changing; a fresh build tree, as CI's is, checks every file.

With EFR32_LINT_CACHE=off in the environment no pass is read or recorded:
every file is checked.

usage: tidy_cached.py CLANG_TIDY BUILD_DIR CACHE_DIR FILE
"""

import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile

# Flags of a compile command that name its output or a dependency file: they
# are dropped when listing its dependencies, so that nothing of the build is
# rewritten.
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}


def fail(message):
    print(f"tidy_cached: {message}", file=sys.stderr)
    sys.exit(2)


def compile_commands(build_dir, source):
    path = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(path, encoding="utf-8") as database:
            entries = json.load(database)
    except (OSError, ValueError) as error:
        fail(f"cannot read the compile database {path}: {error}")
    found = []
    for entry in entries:
        file = os.path.join(entry["directory"], entry["file"])
        if os.path.realpath(file) == source:
            arguments = entry.get("arguments") or shlex.split(entry["command"])
            found.append((entry["directory"], arguments))
    return found


def dependency_arguments(arguments, source):
    """The compile command turned into one that only lists the files the
    compile reads, as make rules on standard output."""
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument in DROPPED_WITH_VALUE:
            skip = True
        elif argument in DROPPED or argument.startswith(("-o", "-MF", "-MT", "-MQ")):
            continue
        elif not argument.startswith("-") and os.path.realpath(argument) == source:
            continue
        else:
            kept.append(argument)
    return kept + ["-M", source]


def output_of(arguments):
    for index, argument in enumerate(arguments):
        if argument == "-o" and index + 1 < len(arguments):
            return arguments[index + 1]
        if argument.startswith("-o") and len(argument) > 2:
            return argument[2:]
    return None


def listed_files(directory, rules):
    """The files after the colon of a make rule, as absolute paths."""
    _, _, listed = rules.partition(":")
    names = listed.replace("\\\n", " ").split()
    return [os.path.join(directory, name) for name in names if name != "\\"]


def dependencies(directory, arguments):
    """The files the build's last compile of this command read, from its
    dependency file, or None when there is none to go by or the object is
    out of date with any of them (a compile is due, or under way)."""
    output = output_of(arguments)
    if output is None:
        return None
    target = os.path.join(directory, output)
    try:
        with open(target + ".d", encoding="utf-8") as text:
            files = listed_files(directory, text.read())
        built = os.path.getmtime(target)
        if any(os.path.getmtime(name) > built for name in files):
            return None
    except OSError:
        return None
    return files


def compiler_dependencies(directory, arguments, source):
    """The same list from the compiler itself, or None when it fails."""
    result = subprocess.run(dependency_arguments(arguments, source), cwd=directory,
                            capture_output=True, text=True, check=False)
    return listed_files(directory, result.stdout) if result.returncode == 0 else None


def config_files(source):
    folder = os.path.dirname(source)
    while True:
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.isfile(candidate):
            yield candidate
        parent = os.path.dirname(folder)
        if parent == folder:
            return
        folder = parent


def cache_key(clang_tidy, commands, source, from_build):
    """The key of this check, or None when the input cannot be pinned down.
    The files each compile reads come from the build's dependency lists
    (from_build; None when a list is missing or out of date), or else from
    the compiler, which costs a preprocessing run; both give the same key."""
    digest = hashlib.sha256()

    def add(label, data):
        if isinstance(data, str):
            data = data.encode()
        digest.update(label.encode() + b"\0" + str(len(data)).encode() + b"\0" + data)

    version = subprocess.run([clang_tidy, "--version"], capture_output=True, check=False)
    add("binary", os.path.realpath(clang_tidy))
    add("version", version.stdout)
    for config in config_files(source):
        with open(config, "rb") as text:
            add("config " + config, text.read())
    with open(source, "rb") as text:
        add("source", text.read())
    for directory, arguments in commands:
        add("command", json.dumps([directory, arguments]))
        if from_build:
            files = dependencies(directory, arguments)
        else:
            files = compiler_dependencies(directory, arguments, source)
        if files is None:
            return None
        for name in sorted({os.path.realpath(name) for name in files}):
            try:
                with open(name, "rb") as text:
                    add("depends " + name, text.read())
            except OSError:
                return None
    return digest.hexdigest()


def any_pass_kept(cache_dir):
    """Whether asking the compiler for the list, to look for a pass, can pay:
    not on a machine that has kept none."""
    try:
        with os.scandir(cache_dir) as entries:
            return any(not entry.name.startswith(".") for entry in entries)
    except OSError:
        return False


def record_pass(cache_dir, key):
    os.makedirs(cache_dir, exist_ok=True)
    # Written aside and renamed, so that a parallel run never sees half a file.
    handle, temporary = tempfile.mkstemp(dir=cache_dir, prefix=".pass-")
    os.close(handle)
    os.replace(temporary, os.path.join(cache_dir, key))


def main():
    if len(sys.argv) != 5:
        fail("usage: tidy_cached.py CLANG_TIDY BUILD_DIR CACHE_DIR FILE")
    clang_tidy, build_dir, cache_dir, source = sys.argv[1:]
    source = os.path.realpath(source)
    commands = compile_commands(build_dir, source)
    if not commands:
        fail(f"{source} is not compiled in this build (no compile command for it), so it "
             "cannot be checked: build it, or leave it out of the lint list with a reason")

    caching = os.environ.get("EFR32_LINT_CACHE") != "off"
    key = cache_key(clang_tidy, commands, source, from_build=True) if caching else None
    if key is None and caching and any_pass_kept(cache_dir):
        key = cache_key(clang_tidy, commands, source, from_build=False)
    if key is not None and os.path.exists(os.path.join(cache_dir, key)):
        print(f"{source}: passed before on the same input, not checked again")
        return 0

    result = subprocess.run([clang_tidy, "--quiet", "-p", build_dir, source],
                            capture_output=True, text=True, check=False)
    output = result.stdout + result.stderr
    sys.stdout.write(output)
    if result.returncode != 0 or "warning:" in output or "error:" in output:
        return 1
    if caching and key is None:
        key = (cache_key(clang_tidy, commands, source, from_build=True)
               or cache_key(clang_tidy, commands, source, from_build=False))
    if key is not None:
        record_pass(cache_dir, key)
    return 0


if __name__ == "__main__":
    sys.exit(main())
