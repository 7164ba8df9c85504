#!/usr/bin/env python3
"""Links a program whose heavy shared libraries load on first use, in one step.

Used as a target's linker launcher (cmake/KivoLazyLibraries.cmake,
kivo_lazy_link): CMake puts the target's ordinary link command after it.

    lazy-link.py --options FILE -- LINK COMMAND ... -o PROGRAM ...

FILE holds lazy-library-stubs.py's options, one a line: --library LIB.so for
each library to load lazily, --cache FOLDER.

The command is run first as it is, writing PROGRAM-eager; lazy-library-stubs.py
reads from that which functions it takes from each listed library and writes
PROGRAM_lazy_stubs.S (a library it takes data from stays linked as usual);
the command is then run again, writing PROGRAM, with the assembled stubs in
front and --as-needed, so the listed libraries drop out of PROGRAM's
DT_NEEDED entries. The stubs need the resolver (the KivoLazyLibraryRuntime
archive) among the command's libraries; in the first link nothing calls it and
the archive adds nothing. PROGRAM_lazy_libraries.txt lists the SONAMEs made lazy.
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "lazy-library-stubs.py")


def fail(message, status=1):
    print(f"lazy-link: {message}", file=sys.stderr)
    sys.exit(status)


def run(command):
    status = subprocess.run(command).returncode
    if status != 0:
        sys.exit(status)


def needed_entries(program):
    listing = subprocess.run(["readelf", "-d", "-W", program], check=True, capture_output=True, text=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+\S+.*\[(.+)\]", listing))


def main(arguments):
    if len(arguments) < 3 or arguments[0] != "--options" or arguments[2] != "--":
        fail("usage: lazy-link.py --options FILE -- LINK COMMAND")
    with open(arguments[1]) as listed:
        own = [line.rstrip("\n") for line in listed if line.strip()]
    command = arguments[3:]
    if "-o" not in command or command.index("-o") + 1 >= len(command):
        fail("the link command names no output (-o)")
    at = command.index("-o") + 1
    program = command[at]

    eager = program + "-eager"
    run(command[:at] + [eager] + command[at + 1:])

    stubs = program + "_lazy_stubs.S"
    sonames = program + "_lazy_libraries.txt"
    run([sys.executable, GENERATOR, "--program", eager, "--output", stubs, "--sonames", sonames,
         "--keep-refused-linked", *own])
    stub_object = program + "_lazy_stubs.o"
    run([command[0], "-c", stubs, "-o", stub_object])
    run([command[0], "-Wl,--as-needed", stub_object, *command[1:]])

    with open(sonames) as listed:
        lazy = {line.strip() for line in listed if line.strip()}
    left = sorted(lazy & needed_entries(program))
    if left:
        fail(f"{program} still needs {', '.join(left)}: linked past the lazy stubs", 3)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
