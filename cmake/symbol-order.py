#!/usr/bin/env python3
"""Writes the symbol ordering list for lld from real runs of mergesort.

Lists every function and data object that a run of the built program on a
20-value dialogue touches, in the order it first touches them. Linking with
that list packs the start-up path of the C and C++ runtimes into a few
pages, so a run faults in fewer of them.

Functions come from single-stepping the program under ptrace, so the list
holds what this processor and kernel really run (the set-up of the vDSO,
say). Data accesses cannot be seen that way; they come from a second run
under valgrind's lackey tool.

Some of what runs is chosen by processor: glibc picks a variant of each
string function (__memmove_avx_unaligned_erms, __memmove_evex_..., ...) and
a handler of the cache information (handle_intel, handle_amd, ...). Next to
each one traced, the list names every other candidate the program's symbol
table holds, so that a list taken on one processor packs the path another
one runs too.

The list begins with comment lines naming the compiler, C library and
linker it was taken with; the build compares them with its own.

Usage, from the source tree, on the default (hardened static) build:
    cmake/symbol-order.py build/mergesort > cmake/symbol-order.txt

Other builds take other start-up paths, so take the list from the build it
is for. A stale list costs only speed; cmake/symbol-order-check.cmake
counts the names of the list that the program lacks, and those of a list
just taken that the committed one lacks.
"""

import bisect
import ctypes
import os
import platform
import re
import struct
import subprocess
import sys
import tempfile

PTRACE_TRACEME, PTRACE_PEEKUSER, PTRACE_SINGLESTEP = 0, 3, 9
RIP_OFFSET = 16 * 8  # offsetof(struct user_regs_struct, rip) on x86-64
EM_X86_64, PT_INTERP = 62, 3


class Refused(Exception):
    """What this script cannot do with the file it was given."""


def check_binary(binary):
    """Refuses anything but a static x86-64 ELF program on an x86-64 host.

    The register offset above is x86-64's, and a dynamically linked program
    runs mostly in the loader and shared libraries, whose symbols the
    program's own table does not hold: its list would be meaningless."""
    if platform.machine() != "x86_64":
        raise Refused(f"this machine is {platform.machine()}; "
                      "the tracing works only on x86-64")
    if not os.path.isfile(binary) or not os.access(binary, os.X_OK):
        raise Refused(f"{binary} is not an executable file")
    with open(binary, "rb") as f:
        header = f.read(64)
        if (len(header) < 64 or header[:5] != b"\x7fELF\x02"
                or header[5] != 1):
            raise Refused(f"{binary} is not a 64-bit little-endian ELF file")
        (machine,) = struct.unpack_from("<H", header, 18)
        if machine != EM_X86_64:
            raise Refused(f"{binary} is not an x86-64 program")
        (phoff,) = struct.unpack_from("<Q", header, 32)
        phentsize, phnum = struct.unpack_from("<HH", header, 54)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    if phentsize < 4 or len(table) < phentsize * phnum:
        raise Refused(f"{binary} is cut short")
    for i in range(phnum):
        (kind,) = struct.unpack_from("<I", table, i * phentsize)
        if kind == PT_INTERP:
            raise Refused(f"{binary} is dynamically linked; take the list "
                          "from the static build")


def dialogue_file():
    values = " ".join(str((i * 7919) % 201 - 100) for i in range(20))
    f = tempfile.NamedTemporaryFile("w+")
    f.write(f"20 {values}\n")
    f.flush()
    return f


def symbols(binary):
    """(address, size, name, is_code) of every symbol, by address.

    Hand-written start-up code (frame_dummy, say) has no size; such a
    symbol is taken to reach the next one. Thread-local symbols are left
    out: their values are offsets into each thread's block, not
    addresses."""
    table = subprocess.run(["readelf", "-sW", binary], check=True,
                           capture_output=True, text=True).stdout
    tls = {(int(f[1], 16), f[7]) for f in map(str.split, table.splitlines())
           if len(f) >= 8 and f[3] == "TLS"}
    out = subprocess.run(["nm", "--defined-only", "-S", "-n", binary],
                         check=True, capture_output=True, text=True).stdout
    syms = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4:
            addr, size, kind, name = fields
        elif len(fields) == 3 and fields[1] in "tT":
            (addr, kind, name), size = fields, "0"
        else:
            continue
        if (int(addr, 16), name) not in tls:
            syms.append([int(addr, 16), int(size, 16), name,
                         kind in "tTwWiI"])
    syms.sort()
    for this, after in zip(syms, syms[1:]):
        if this[1] == 0 and this[3]:
            this[1] = after[0] - this[0]
    return [tuple(s) for s in syms if s[1] > 0]


def entry_point(binary):
    out = subprocess.run(["readelf", "-h", binary], check=True,
                         capture_output=True, text=True).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", out)[1], 16)


def stepped(binary, stdin):
    """The address of every instruction the program runs, in order."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p,
                            ctypes.c_void_p]
    pid = os.fork()
    if pid == 0:
        # The child leaves only by exec or _exit: it must never return into
        # the parent's code and run its clean-up (its temporary file, say).
        try:
            os.dup2(os.open(stdin, os.O_RDONLY), 0)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execv(binary, [binary])
        finally:
            os._exit(127)
    _, status = os.waitpid(pid, 0)
    if not os.WIFSTOPPED(status):  # stopped at the exec, before it runs
        raise Refused(f"{binary} could not be started under ptrace")
    while True:
        rip = libc.ptrace(PTRACE_PEEKUSER, pid, RIP_OFFSET, None)
        yield rip & 0xFFFFFFFFFFFFFFFF
        libc.ptrace(PTRACE_SINGLESTEP, pid, None, None)
        _, status = os.waitpid(pid, 0)
        if not os.WIFSTOPPED(status):
            return


def accessed(binary, stdin):
    """The address of every instruction and data access, in order."""
    with tempfile.NamedTemporaryFile("r") as log, open(stdin) as inp:
        subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes",
                        f"--log-file={log.name}", binary], stdin=inp,
                       stdout=subprocess.DEVNULL, check=True)
        for line in log:
            if line[:1] in "I " and "," in line:
                yield int(line[3:line.index(",")], 16)


# The suffixes glibc gives the variants of a function it picks by processor:
# __memmove_avx_unaligned_erms is memmove for processors with AVX.
VARIANT = re.compile(
    r"(__\w+?)((?:_(?:sse\d+(?:_\d)?|ssse3|avx\d*|evex\d*|erms|fsrm"
    r"|unaligned|aligned|rtm|movbe|no_vzeroupper|no_bsf))+)")
# The cache-information handlers, one a processor vendor (the C library has
# other handle_ functions, for asynchronous I/O say).
HANDLER = re.compile(r"handle_(intel|amd|zhaoxin|centaur|hygon|via)")
# Compiler optimisation suffixes on local functions: handle_intel.constprop.0.
CLONE = re.compile(r"(\.(?:constprop|isra|part)\.\d+|\.cold)+$")


def candidates(name, table):
    """The symbols the C library could run instead of name on another
    processor, by name, so that the list does not depend on the layout of
    the program it was taken from; empty for a name it does not choose."""
    bare = CLONE.sub("", name)
    variant = VARIANT.fullmatch(bare)
    if variant:
        return sorted(n for n in table if n != name and (
            (m := VARIANT.fullmatch(CLONE.sub("", n))) and m[1] == variant[1]))
    if HANDLER.fullmatch(bare):
        vendors = {m[1] for n in table
                   if (m := HANDLER.fullmatch(CLONE.sub("", n)))}
        # A vendor's handler and its own helpers (intel_check_word).
        return sorted(n for n in table if n != name and (
            HANDLER.fullmatch(CLONE.sub("", n))
            or n.split("_", 1)[0] in vendors))
    return []


def with_candidates(names, syms, want_code):
    """names, each followed by the candidates of its choice not yet named."""
    table = [s[2] for s in syms if s[3] == want_code]
    out, seen = [], set()
    for name in names:
        for n in [name] + candidates(name, table):
            if n not in seen:
                seen.add(n)
                out.append(n)
    return out


def first_touched(binary, trace, want_code):
    """Names of the symbols the trace touches, in first-touch order.

    The first address of a trace is the entry point, which gives the
    address the binary was loaded at."""
    syms = symbols(binary)
    starts = [s[0] for s in syms]
    entry = entry_point(binary)
    names, seen, base = [], set(), None
    for addr in trace:
        if base is None:
            base = addr - entry
        i = bisect.bisect_right(starts, addr - base) - 1
        if i < 0 or addr - base >= starts[i] + syms[i][1]:
            continue
        _, _, name, is_code = syms[i]
        if is_code == want_code and name not in seen:
            seen.add(name)
            names.append(name)
    return with_candidates(names, syms, want_code)


def toolchain(binary):
    """Comment lines naming the compiler, C library and linker, as
    cmake/link.cmake names them: the compiler and linker from the
    program's .comment section, the C library from this machine, which
    linked it."""
    out = subprocess.run(["readelf", "-p", ".comment", binary], check=True,
                         capture_output=True, text=True).stdout
    clang = re.search(r"clang version (\d[\w.]*)", out)
    gcc = re.search(r"GCC: \(.*\) (\d[\w.]*)", out)
    lld = re.search(r"LLD (\d[\w.]*)", out)
    compiler = (f"Clang {clang[1]}" if clang else
                f"GNU {gcc[1]}" if gcc else "unknown")
    libc = os.confstr("CS_GNU_LIBC_VERSION") or "unknown"
    linker = f"LLD {lld[1]}" if lld else "unknown"
    return [f"# compiler: {compiler}", f"# C library: {libc}",
            f"# linker: {linker}"]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    # An absolute path, so that valgrind never looks a bare name up on PATH.
    binary = os.path.abspath(sys.argv[1])
    try:
        check_binary(sys.argv[1])
        with dialogue_file() as stdin:
            code = first_touched(binary, stepped(binary, stdin.name), True)
            data = first_touched(binary, accessed(binary, stdin.name), False)
        header = toolchain(binary)
    except (Refused, OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"symbol-order.py: {e}")
    print("\n".join(header + code + data))


if __name__ == "__main__":
    main()
