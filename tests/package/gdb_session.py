#!/usr/bin/env python3
"""A debugger session on an image in the emulator, in gdb's batch mode.

    gdb_session.py EFR32EMU GDB IMAGE COMMANDS EXPECTED...

Starts EFR32EMU --gdb 0 on IMAGE, connects GDB to the port it names and runs
the file COMMANDS; passes when gdb's output matches every regular expression
EXPECTED, in this order. Every wait has a time limit; the emulator is ended
when the session is.
"""
import re
import subprocess
import sys
import tempfile

LIMIT = 60  # seconds, for each wait


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    emu, gdb, image, commands = sys.argv[1:5]
    expected = sys.argv[5:]
    with subprocess.Popen([emu, "--gdb", "0", "--ram-fill", "random", image], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) as emulator:
        try:
            said = ""
            port = None
            for _ in range(10):  # the RAM fill's seed comes first
                line = emulator.stderr.readline()
                said += line
                port = re.search(r"waiting for gdb on 127\.0\.0\.1:(\d+)", line)
                if port or not line:
                    break
            if not port:
                sys.exit(f"the emulator named no port: {said!r}")
            with open(commands, encoding="utf-8") as f:
                script = f.read()
            with tempfile.NamedTemporaryFile("w", suffix=".gdb", encoding="utf-8") as session:
                session.write("set pagination off\nset confirm off\nset width 0\n"
                              f"target remote 127.0.0.1:{port.group(1)}\n" + script)
                session.flush()
                done = subprocess.run([gdb, "-nx", "-batch", "-x", session.name, image], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, timeout=LIMIT, check=False)
        finally:
            emulator.kill()
    output = done.stdout
    at = 0
    for pattern in expected:
        found = re.compile(pattern, re.MULTILINE).search(output, at)
        if not found:
            sys.exit(f"gdb's output lacks /{pattern}/ after offset {at}:\n{output}")
        at = found.end()
    print(output)


if __name__ == "__main__":
    main()
