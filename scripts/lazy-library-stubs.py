#!/usr/bin/env python3
"""Lazy binding stubs for shared libraries a program needs only now and then.

Reads which functions a program (linked the ordinary way) takes from each of
the given shared libraries and writes x86-64 assembly with one small function
of the same name per imported function. Linked into the program in place of
the library, each jumps through a slot that first leads to the resolver of
LazyLibraries/ (dlopen of the library on first use, dlsym, slot filled), so
the library is loaded only when one of its functions is first called.

    lazy-library-stubs.py --program EAGER_PROGRAM --library LIB.so [...]
                          --output STUBS.S [--sonames LIST.txt]
                          [--keep-refused-linked] [--cache FOLDER]
    lazy-library-stubs.py --check-needed PROGRAM --library LIB.so [...] [--sonames LIST.txt]

Data (STT_OBJECT, STT_COMMON, STT_TLS) cannot be reached through a jump: a
program using a data symbol of a listed library is refused (exit status 2,
each such symbol named on stderr), and that library must stay linked as usual.
So is a function without a symbol version that a library loaded before the
lazy one has too: the program calls that library's today.
With --keep-refused-linked such a library is left out of the stubs instead
(it stays linked as usual, and out of the --sonames list), and so is a listed
library that one loads itself; the others are still served lazily.
--cache keeps each library's symbol table in FOLDER, by path, size and time,
for the next program linked against the same libraries.
--check-needed fails (exit status 3) when a listed library is still among the
program's DT_NEEDED entries, that is, when something bypassed the stubs; with
--sonames only the libraries that list names (those the stubs serve) count.
Reads ELF files with binutils' readelf.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import threading

DATA_TYPES = {"OBJECT", "COMMON", "TLS"}
CODE_TYPES = {"FUNC", "IFUNC"}

SYMBOL_LINE = re.compile(
    r"^\s*\d+:\s+[0-9a-fA-F]+\s+(?:0x)?[0-9a-fA-F]+\s+(\w+)\s+(\w+)\s+(\w+)\s+(\w+)\s+(\S+)(?:\s+\((\d+)\))?")
NEEDED_LINE = re.compile(r"\((NEEDED|SONAME)\)\s+\S+.*\[(.+)\]")
VERNEED_FILE = re.compile(r"Version: \d+\s+File: (\S+)")
VERNEED_NAME = re.compile(r"Name: (\S+)\s+Flags: .*Version: (\d+)")


class StubError(Exception):
    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def readelf(*arguments):
    try:
        return subprocess.run(["readelf", "-W", *arguments], check=True, capture_output=True, text=True).stdout
    except FileNotFoundError:
        raise StubError("readelf (binutils) not found", 1)
    except subprocess.CalledProcessError as failure:
        raise StubError(f"readelf {' '.join(arguments)}: {failure.stderr.strip()}", 1)


class Symbol:
    def __init__(self, name, version, kind, bind, section, version_index):
        self.name, self.version, self.kind, self.bind = name, version, kind, bind
        self.section, self.version_index = section, version_index

    @property
    def undefined(self):
        return self.section == "UND"


def dynamic_symbols(path):
    symbols = []
    in_dynsym = False
    for line in readelf("--dyn-syms", path).splitlines():
        if line.startswith("Symbol table"):
            in_dynsym = ".dynsym" in line
            continue
        match = SYMBOL_LINE.match(line)
        if not in_dynsym or not match:
            continue
        kind, bind, _visibility, section, name, index = match.groups()
        if not name or bind == "LOCAL":
            continue
        version = None
        if "@" in name:
            name, version = re.split(r"@+", name, maxsplit=1)
        symbols.append(Symbol(name, version, kind, bind, section, int(index) if index else None))
    return symbols


def dynamic_entries(path):
    needed, soname = [], None
    for line in readelf("-d", path).splitlines():
        match = NEEDED_LINE.search(line)
        if match and match.group(1) == "NEEDED":
            needed.append(match.group(2))
        elif match:
            soname = match.group(2)
    return needed, soname


def version_needs(path):
    """Version index -> (file, version name), from the program's version needs."""
    needs, current = {}, None
    for line in readelf("-V", path).splitlines():
        file_match = VERNEED_FILE.search(line)
        if file_match:
            current = file_match.group(1)
            continue
        name_match = VERNEED_NAME.search(line)
        if name_match and current:
            needs[int(name_match.group(2))] = (current, name_match.group(1))
    return needs


# Where --cache keeps the libraries' tables (None: read every time).
symbol_cache_folder = None


def cached(path, kind, read):
    """read(path), kept in the cache folder under the file's path, size and
    time, so that the next program linked against the same libraries does not
    read them again (the tables of Qt or OpenSSL take readelf and this script a
    second or more each). Written whole or not at all: two links at once may
    fill the same entry."""
    if not symbol_cache_folder:
        return read(path)
    status = os.stat(path)
    key = hashlib.sha1(f"{kind}\0{os.path.realpath(path)}\0{status.st_size}\0{status.st_mtime_ns}".encode()).hexdigest()
    entry = os.path.join(symbol_cache_folder, key + ".json")
    try:
        with open(entry) as stored:
            return json.load(stored)
    except (OSError, ValueError):
        pass
    value = read(path)
    os.makedirs(symbol_cache_folder, exist_ok=True)
    staged = f"{entry}.{os.getpid()}.{threading.get_ident()}"
    with open(staged, "w") as output:
        json.dump(value, output)
    os.replace(staged, entry)
    return value


def library_table(path):
    _, soname = dynamic_entries(path)
    exports = {}
    for symbol in dynamic_symbols(path):
        if not symbol.undefined:
            exports.setdefault(symbol.name, symbol.kind)
    return {"soname": soname, "exports": exports}


def defined_names(path):
    return sorted({symbol.name for symbol in dynamic_symbols(path) if not symbol.undefined})


class Library:
    def __init__(self, path):
        self.path = path
        table = cached(path, "library", library_table)
        self.soname = table["soname"]
        if not self.soname:
            raise StubError(f"{path}: no SONAME, so nothing to load it by", 1)
        self.exports = table["exports"]


R_X86_64_COPY = 5
SHT_RELA = 4


def copied_symbols(path):
    """Names of the data the program copies from libraries at start
    (R_X86_64_COPY). Read from the ELF file itself: readelf -r prints every
    relocation, hundreds of thousands of relative ones in a large program, to
    find the few copies."""
    try:
        with open(path, "rb") as program:
            image = program.read()
    except OSError as failure:
        raise StubError(f"{path}: {failure}", 1)
    if image[:4] != b"\x7fELF" or image[4] != 2 or image[5] != 1:
        raise StubError(f"{path}: not a 64-bit little-endian ELF file", 1)
    section_offset, = struct.unpack_from("<Q", image, 0x28)
    section_size, section_count = struct.unpack_from("<HH", image, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", image, section_offset + index * section_size)
                for index in range(section_count)]
    copied = set()
    for _name, kind, _flags, _address, offset, size, link, _info, _align, entry_size in sections:
        if kind != SHT_RELA or not entry_size:
            continue
        symbols = sections[link]
        strings = sections[symbols[6]]
        if entry_size != 24:
            raise StubError(f"{path}: relocations of {entry_size} bytes, not 24", 1)
        for _offset, info, _addend in struct.iter_unpack("<QQq", memoryview(image)[offset:offset + size]):
            if info & 0xFFFFFFFF != R_X86_64_COPY:
                continue
            name_offset, = struct.unpack_from("<I", image, symbols[4] + (info >> 32) * symbols[9])
            name_start = strings[4] + name_offset
            copied.add(image[name_start:image.index(b"\0", name_start)].decode())
    return copied


def loaded_paths(program):
    """SONAME -> file of every library the program (or library) loads, as the loader finds them."""
    try:
        listing = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    except (FileNotFoundError, subprocess.CalledProcessError) as failure:
        raise StubError(f"ldd {program}: {getattr(failure, 'stderr', '') or failure}", 1)
    paths = {}
    for line in listing.splitlines():
        match = re.match(r"\s*(\S+) => (/\S+)", line)
        if match:
            paths[match.group(1)] = match.group(2)
    return paths


def loader_position(needed, soname):
    """Where the loader searches a library: the program's own entries in
    order, then what they load."""
    return needed.index(soname) if soname in needed else len(needed)


def shadowed(program, needed, libraries, unversioned):
    """A function without a symbol version binds to the first library in the
    loader's order that has it. Where a library the program loads at start
    comes before the lazy one and has the same name, the program calls that
    library's function today, and the stub would change that: each such
    function, as (message, lazy library)."""
    if not unversioned:
        return []
    lazy = {library.soname for library in libraries}
    last = max(loader_position(needed, library.soname) for _, library in unversioned)
    paths = loaded_paths(program)
    earlier = [(position, paths[soname]) for position, soname in enumerate(needed[:last])
               if soname not in lazy and soname in paths]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        tables = list(pool.map(
            lambda entry: (*entry, set(cached(entry[1], "defined", defined_names))), earlier))
    return [(f"{name} from {library.soname} is also in {path}, which the loader searches first", library)
            for name, library in unversioned for position, path, names in tables
            if name in names and position < loader_position(needed, library.soname)]


def plan_once(program, libraries):
    """The imported functions per library, in the program's order, and what
    the stubs cannot serve: (imports, refused data, shadowed functions), the
    last two as (message, library)."""
    by_soname = {library.soname: library for library in libraries}
    needs = version_needs(program)
    needed, _ = dynamic_entries(program)
    in_loader_order = sorted(libraries, key=lambda library: loader_position(needed, library.soname))
    copied = copied_symbols(program)
    imports, refused = [], []
    for symbol in dynamic_symbols(program):
        # Defined in the program: its own (say, C++ vague linkage a library
        # also has), unless it is a library's data copied in at start.
        if not symbol.undefined and symbol.name not in copied:
            continue
        library = None
        if symbol.version_index in needs:
            library = by_soname.get(needs[symbol.version_index][0])
        elif symbol.version is None:
            library = next((lib for lib in in_loader_order if symbol.name in lib.exports), None)
        if library is None:
            continue
        exported = library.exports.get(symbol.name)
        if exported in DATA_TYPES or symbol.kind in DATA_TYPES:
            refused.append((f"{symbol.name} ({exported or symbol.kind}) from {library.soname}", library))
            continue
        if exported not in CODE_TYPES:
            raise StubError(f"{symbol.name}: imported from {library.soname}, which does not export it as a function", 1)
        imports.append((symbol.name, symbol.version, library))
    if refused:
        return imports, refused, []
    return imports, [], shadowed(program, needed, libraries,
                                 [(name, library) for name, version, library in imports if version is None])


def plan_stubs(program, libraries, keep_refused_linked=False):
    """The imported functions per library and the libraries served lazily.
    Refuses data and shadowed functions, or with keep_refused_linked leaves
    their libraries linked as usual and serves the rest."""
    while True:
        imports, refused, clashes = plan_once(program, libraries)
        if not refused and not clashes:
            return imports, libraries
        if not keep_refused_linked:
            if refused:
                raise StubError("data symbols cannot be loaded lazily (a jump cannot stand for data); keep these "
                                "libraries linked as usual:\n  " + "\n  ".join(message for message, _ in refused), 2)
            raise StubError("functions the loader would take from another library:\n  "
                            + "\n  ".join(message for message, _ in clashes), 2)
        kept = {library.soname: library for _, library in refused + clashes}
        for message, _ in refused + clashes:
            print(f"lazy-library-stubs: {program}: linked as usual, not lazily: {message}", file=sys.stderr)
        # What a library linked as usual loads comes at start with it: serving
        # that lazily would gain nothing, and the list of lazy libraries would
        # name one that is loaded at start.
        brought = {soname: kept_library for kept_library in kept.values()
                   for soname in loaded_paths(kept_library.path)}
        for library in libraries:
            if library.soname in brought and library.soname not in kept:
                print(f"lazy-library-stubs: {program}: linked as usual, not lazily: {library.soname} is loaded "
                      f"at start by {brought[library.soname].soname}", file=sys.stderr)
        libraries = [library for library in libraries if library.soname not in kept and library.soname not in brought]


def assembly(imports, libraries):
    out = ["/* Generated by scripts/lazy-library-stubs.py: do not edit. */",
           '\t.section .note.GNU-stack,"",@progbits', "", "\t.text"]
    for index, (name, _version, _library) in enumerate(imports):
        out += ["\t.p2align 4", f"\t.globl {name}", f"\t.hidden {name}", f"\t.type {name}, @function",
                f"{name}:", f"\tjmp *kivo_lazy_slots+{8 * index}(%rip)", f"\t.size {name}, .-{name}"]
    # The slots' first targets: each pushes its symbol's index for the resolver.
    for index in range(len(imports)):
        out += ["\t.p2align 3", f".Lkivo_lazy_first_{index}:", f"\tpushq ${index}", "\tjmp kivo_lazy_resolve"]
    out += ["", "\t.data", "\t.p2align 3", "\t.globl kivo_lazy_slots", "\t.hidden kivo_lazy_slots", "kivo_lazy_slots:"]
    out += [f"\t.quad .Lkivo_lazy_first_{index}" for index in range(len(imports))]
    out += ["\t.globl kivo_lazy_library_handles", "\t.hidden kivo_lazy_library_handles", "kivo_lazy_library_handles:"]
    out += ["\t.quad 0" for _ in libraries]
    out += ["", "\t.section .data.rel.ro,\"aw\"", "\t.p2align 3",
            "\t.globl kivo_lazy_symbols", "\t.hidden kivo_lazy_symbols", "kivo_lazy_symbols:"]
    library_index = {library.soname: position for position, library in enumerate(libraries)}
    for index, (_name, version, library) in enumerate(imports):
        version_label = f".Lkivo_lazy_version_{index}" if version else "0"
        out += [f"\t.quad .Lkivo_lazy_name_{index}, {version_label}, {library_index[library.soname]}"]
    out += ["\t.globl kivo_lazy_library_names", "\t.hidden kivo_lazy_library_names", "kivo_lazy_library_names:"]
    out += [f"\t.quad .Lkivo_lazy_library_{position}" for position in range(len(libraries))]
    out += ["\t.globl kivo_lazy_symbol_count", "\t.hidden kivo_lazy_symbol_count", "kivo_lazy_symbol_count:",
            f"\t.quad {len(imports)}", "", "\t.section .rodata.str1.1,\"aMS\",@progbits,1"]
    for index, (name, version, _library) in enumerate(imports):
        out += [f".Lkivo_lazy_name_{index}:", f'\t.string "{name}"']
        if version:
            out += [f".Lkivo_lazy_version_{index}:", f'\t.string "{version}"']
    for position, library in enumerate(libraries):
        out += [f".Lkivo_lazy_library_{position}:", f'\t.string "{library.soname}"']
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path) as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w") as output:
        output.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", help="the program linked the ordinary way, whose imports are read")
    parser.add_argument("--check-needed", metavar="PROGRAM", help="fail if PROGRAM still needs a listed library")
    parser.add_argument("--library", action="append", default=[], help="a shared library to load lazily")
    parser.add_argument("--output", help="the assembly file to write")
    parser.add_argument("--sonames", help="also write the lazy libraries' SONAMEs here, one a line "
                        "(with --check-needed: read them, and check only those)")
    parser.add_argument("--keep-refused-linked", action="store_true",
                        help="leave a library the stubs cannot serve linked as usual instead of failing")
    parser.add_argument("--cache", metavar="FOLDER", help="keep the libraries' symbol tables here for later runs")
    parser.add_argument("--verbose", action="store_true", help="print how many functions each library gives")
    options = parser.parse_args()
    global symbol_cache_folder
    symbol_cache_folder = options.cache
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            libraries = list(pool.map(Library, options.library))
        if options.check_needed:
            needed, _ = dynamic_entries(options.check_needed)
            if options.sonames:
                with open(options.sonames) as listed:
                    served = {line.strip() for line in listed if line.strip()}
                libraries = [library for library in libraries if library.soname in served]
            left = [library.soname for library in libraries if library.soname in needed]
            if left:
                raise StubError(f"{options.check_needed} still needs {', '.join(left)}: linked past the lazy stubs", 3)
            return 0
        if not options.program or not options.output:
            parser.error("--program and --output are needed (or --check-needed)")
        imports, libraries = plan_stubs(options.program, libraries, options.keep_refused_linked)
        write_if_changed(options.output, assembly(imports, libraries))
        if options.sonames:
            write_if_changed(options.sonames, "".join(f"{library.soname}\n" for library in libraries))
        if options.verbose:
            for library in libraries:
                count = sum(1 for _, _, owner in imports if owner is library)
                print(f"{library.soname}: {count} functions loaded lazily")
        return 0
    except StubError as failure:
        print(f"lazy-library-stubs: {failure}", file=sys.stderr)
        return failure.status


if __name__ == "__main__":
    sys.exit(main())
