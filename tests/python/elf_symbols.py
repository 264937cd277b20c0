"""The data symbols a shared library defines, read from its ELF file: for checking what a built
module keeps in static storage.  Only 64-bit little-endian files (the platforms quelt builds on)."""

import pathlib
import struct
import subprocess
from dataclasses import dataclass

SHT_SYMTAB = 2
SHF_WRITE, SHF_ALLOC, SHF_TLS = 0x1, 0x2, 0x400
STT_SECTION, STT_FILE = 3, 4
PT_GNU_RELRO = 0x6474E552
SHN_LORESERVE = 0xFF00


@dataclass(frozen=True)
class Symbol:
    name: str      # demangled
    section: str   # the output section, ".bss", ".data", ".tbss", ...
    value: int     # the address, relative to where the file is loaded (an offset in the block, for TLS)
    size: int
    writable: bool  # by the running process: a writable section, and not made read-only after relocation
    tls: bool       # one copy for each thread


def symbols(path):
    """Every symbol the file defines (local ones included: several may share a name)."""
    data = pathlib.Path(path).read_bytes()
    assert data[:6] == b"\x7fELF\x02\x01", f"{path}: not a 64-bit little-endian ELF file"
    phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
    phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 0x36)
    # (name, type, flags, addr, offset, size, link, info, addralign, entsize)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    segments = [struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize) for i in range(phnum)]
    # The dynamic linker makes this range read-only once it has relocated it (.data.rel.ro, the GOT, ...).
    relro = [(vaddr, vaddr + memsz) for kind, _, _, vaddr, _, _, memsz, _ in segments if kind == PT_GNU_RELRO]

    def string(table, at):
        start = sections[table][4] + at
        return data[start:data.index(b"\0", start)].decode()

    symtab = [s for s in sections if s[1] == SHT_SYMTAB]
    assert symtab, f"{path} has no symbol table (stripped): its statics cannot be checked"
    _, _, _, _, offset, size, strtab, _, _, entsize = symtab[0]
    found = []
    for at in range(offset + entsize, offset + size, entsize):  # entry 0 is the null symbol
        name, info, _, shndx, value, sym_size = struct.unpack_from("<IBBHQQ", data, at)
        if shndx == 0 or shndx >= SHN_LORESERVE or info & 0xF in (STT_SECTION, STT_FILE):
            continue
        sec_name, _, flags, *_ = sections[shndx]
        tls = bool(flags & SHF_TLS)
        read_only_after_load = not tls and any(a <= value < b for a, b in relro)
        found.append((string(strtab, name), dict(
            section=string(shstrndx, sec_name), value=value, size=sym_size, tls=tls,
            writable=bool(flags & SHF_WRITE and flags & SHF_ALLOC) and not read_only_after_load)))
    demangled = subprocess.run(["c++filt"], input="\n".join(name for name, _ in found), capture_output=True, text=True,
                               check=True).stdout.splitlines()
    assert len(demangled) == len(found)
    return [Symbol(name, **fields) for (_, fields), name in zip(found, demangled)]
