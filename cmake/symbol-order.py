#!/usr/bin/env python3
"""Writes the symbol ordering list for lld from real runs of mergesort.

Lists every function and data object that a run of the built program on a
20-value dialogue touches, in the order it first touches them. Linking with
that list packs the start-up path of the C and C++ runtimes into a few
pages, so a run faults in fewer of them.

Functions come from single-stepping the program under ptrace, so the list
holds what this processor and kernel really run (the string functions glibc
picks for the processor, the set-up of the vDSO). Data accesses cannot be
seen that way; they come from a second run under valgrind's lackey tool.

Usage, from the source tree, on the default (hardened static) build:
    cmake/symbol-order.py build/mergesort > cmake/symbol-order.txt

Other builds take other start-up paths, so take the list from the build it
is for. A stale list costs only speed.
"""

import bisect
import ctypes
import os
import re
import subprocess
import sys
import tempfile

PTRACE_TRACEME, PTRACE_PEEKUSER, PTRACE_SINGLESTEP = 0, 3, 9
RIP_OFFSET = 16 * 8  # offsetof(struct user_regs_struct, rip) on x86-64


def dialogue_file():
    values = " ".join(str((i * 7919) % 201 - 100) for i in range(20))
    f = tempfile.NamedTemporaryFile("w+")
    f.write(f"20 {values}\n")
    f.flush()
    return f


def symbols(binary):
    """(address, size, name, is_code) of every symbol, by address.

    Hand-written start-up code (frame_dummy, say) has no size; such a
    symbol is taken to reach the next one."""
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
        syms.append([int(addr, 16), int(size, 16), name, kind in "tTwWiI"])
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
        os.dup2(os.open(stdin, os.O_RDONLY), 0)
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        libc.ptrace(PTRACE_TRACEME, 0, None, None)
        os.execv(binary, [binary])
    os.waitpid(pid, 0)  # stopped at the exec, before the first instruction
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
    return names


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    with dialogue_file() as stdin:
        code = first_touched(binary, stepped(binary, stdin.name), True)
        data = first_touched(binary, accessed(binary, stdin.name), False)
    print("\n".join(code + data))


if __name__ == "__main__":
    main()
