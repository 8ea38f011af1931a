#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Boot test in a real PI PEI core: patches a copy of Debian's OVMF for IA32
PEI (OvmfPkgIa32) and for X64 PEI (OvmfPkgX64) with our module for that
architecture, a caller PEIM and test buffers, boots it under QEMU
(qemu-system-i386, qemu-system-x86_64) and reads the verdicts the caller
writes to the debug port.

Usage: boot_test.py FLASHTOOL RELEASE_ARCHIVE WORK_DIR EDK2_DIR [RUNNING_FIRMWARE_CASES]

What ships is what is booted: the modules are the release archive's (make
release), unpacked as a platform unpacks it, and the caller is a C PEIM
built with EDK2's build through the archive's DEC and header
(edk2_build.py) for the same architecture. Four of the archive's builds
are booted on each: the default, whose kept backup pages leave the third
16 MiB call without memory, and the builds returning their pages, hashing
in place and lean, for which every call fits. With RUNNING_FIRMWARE_CASES (the program that writes them),
each build is booted once more without a key file in PEIFV: the caller
publishes volumes inside its buffers (the FV info PPI), among them the
platform's key volume, with an excluded volume laid over them, and calls
the service, which must check against the key those volumes held.

Every file is located by parsing the firmware volumes, never by offset.
Exit status 0 only when QEMU exits through isa-debug-exit with the success
value and the caller reports no failed case.
"""
import array
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import uuid

import edk2_build  # beside this file

OVMF_CODE = "/usr/share/OVMF/OVMF32_CODE_4M.secboot.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF32_VARS_4M.fd"
# Debian's OVMF for X64 PEI and DXE (OvmfPkgX64, with SMM), from its ovmf
# package: the 2 MiB image (its 4 MiB ones are OvmfPkgIa32X64, IA32 PEI).
OVMF_X64_CODE = "/usr/share/OVMF/OVMF_CODE.secboot.fd"
OVMF_X64_VARS = "/usr/share/OVMF/OVMF_VARS.fd"
LZMA_SECTION_GUID = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF")
APRIORI_GUID = uuid.UUID("1B45CC0A-156A-428A-AF62-49864DA0E6E6")
HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_INCLUDE = os.path.join(HERE, "..", "..", "Package", "Include")


def header_guid(header, macro):
    """The GUID a package header defines, in registry form: the headers
    are the one place the package's GUIDs are written."""
    text = open(os.path.join(PACKAGE_INCLUDE, header)).read()
    body = text[text.index(f"#define {macro}"):]
    numbers = [int(n, 16) for n in re.findall(r"0x([0-9a-fA-F]+)", body[:body.index("} }") + 3])]
    return str(uuid.UUID(bytes_le=struct.pack("<IHH8B", *numbers))).upper()


def inf_value(inf, key):
    """A [Defines] value of an INF."""
    for line in open(inf):
        if line.strip().startswith(key) and "=" in line:
            return line.split("=", 1)[1].strip()
    raise SystemExit(f"{inf} names no {key}")


def module_inf(module):
    """The shipped INF of a module's image: beside it, in the package it
    lies in (IA32/ or X64/ of the package), or in the package the firmware
    build assembles beside it (or beside its IA32 build, for X64/)."""
    base = os.path.splitext(os.path.basename(module))[0]
    directory = os.path.dirname(os.path.abspath(module))
    above = os.path.dirname(directory)
    candidates = [os.path.join(directory, base + ".inf"), os.path.join(above, base + ".inf"),
                  os.path.join(directory, "FlashImageVerifyPkg", base + ".inf"),
                  os.path.join(above, "FlashImageVerifyPkg", base + ".inf")]
    return next((c for c in candidates if os.path.exists(c)), candidates[-1])


def module_guid(module):
    """The module's file name: its INF's FILE_GUID, as a platform's FDF
    names it."""
    return inf_value(module_inf(module), "FILE_GUID")


CALLER_GUID = inf_value(os.path.join(HERE, "FlashImageVerifyTestPkg", "CallerPeim", "CallerPeim.inf"), "FILE_GUID")
VERIFY_PPI_GUID = header_guid("Ppi/FlashImageVerify.h", "FLASH_IMAGE_VERIFY_PPI_GUID")
MEMORY_DISCOVERED_PPI_GUID = "F894643D-C449-42D1-8EA8-85BDD8C65BDE"
KEY_FILE_GUID = header_guid("Guid/FlashImageVerifyFiles.h", "IMAGE_SIGNING_KEY_FILE_GUID")
GENERATED_CASE_GUID = "B16B16B1-0000-4000-8000-000000000001"
SUCCESS, SECURITY_VIOLATION = 0, 0x8000001A
GENERATED_LENGTH, GENERATED_SEED, GENERATED_CALLS = 16 << 20, 0x5EED1234, 3
FV_IMAGE_SECTION, GUID_DEFINED_SECTION = 0x17, 0x02
FREEFORM, FFS_PAD = 0x02, 0xF0


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def guid_bytes(text):
    return uuid.UUID(text).bytes_le


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


# ---- Firmware volumes and files ----

EFI_FVB2_ERASE_POLARITY = 0x00000800
# The cases whose buffers are damaged on purpose.
DAMAGED_CASES = ("tampered-byte", "excluded-volume-byte-changed")
# The bytes a file's data-alignment attribute (bits 3 to 5) stands for.
FILE_DATA_ALIGNMENTS = (1, 16, 128, 512, 1024, 4096, 32768, 65536)

class Volume:
    """A firmware volume held as a bytearray."""

    def __init__(self, data):
        self.data = bytearray(data)
        assert self.data[40:44] == b"_FVH", "not a firmware volume"
        self.length = struct.unpack_from("<Q", self.data, 32)[0]
        self.header_length = struct.unpack_from("<H", self.data, 48)[0]
        ext = struct.unpack_from("<H", self.data, 52)[0]
        self.first = align(ext + struct.unpack_from("<I", self.data, ext + 16)[0], 8) if ext else align(self.header_length, 8)

    def files(self):
        """(offset, name, type, size) of every file, up to the free space."""
        offset = self.first
        while offset + 24 <= self.length:
            header = self.data[offset:offset + 24]
            if header == b"\xff" * 24:
                return
            size = header[20] | header[21] << 8 | header[22] << 16
            if header[19] & 0x01:  # large file
                size = struct.unpack_from("<Q", self.data, offset + 24)[0]
            yield offset, uuid.UUID(bytes_le=bytes(header[:16])), header[18], size
            offset = align(offset + size, 8)

    def free_space_start(self):
        end = self.first
        for offset, _, _, size in self.files():
            end = align(offset + size, 8)
        return end

    def erase_polarity(self):
        return 1 if struct.unpack_from("<I", self.data, 44)[0] & EFI_FVB2_ERASE_POLARITY else 0

    def place(self, offset, file_bytes):
        """Places a standalone file (state bits in the polarity-0 form, as
        flashtool and EDK2's GenFfs write them), its state inverted for a
        polarity-1 volume as EDK2's GenFv does."""
        assert offset % 8 == 0 and offset + len(file_bytes) <= self.length, "volume full"
        assert all(b == 0xFF for b in self.data[offset:offset + len(file_bytes)]), "not free space"
        alignment = FILE_DATA_ALIGNMENTS[(file_bytes[19] & 0x38) >> 3]
        header = 32 if file_bytes[19] & 0x01 else 24
        assert (offset + header) % alignment == 0, "the file's data-alignment attribute does not hold here"
        placed = bytearray(file_bytes)
        if self.erase_polarity():
            placed[23] ^= 0xFF
        self.data[offset:offset + len(placed)] = placed


def fix_file_checksums(data, offset, size, header_size=24):
    """IntegrityCheck.Header makes the header's byte sum zero (State and
    IntegrityCheck.File as 0); IntegrityCheck.File is the data checksum or
    0xAA."""
    data[offset + 16] = 0
    state, file_check = data[offset + 23], data[offset + 17]
    data[offset + 23] = 0
    data[offset + 17] = 0
    data[offset + 16] = (-sum(data[offset:offset + header_size])) & 0xFF
    data[offset + 23] = state
    if data[offset + 19] & 0x40:
        data[offset + 17] = (-sum(data[offset + header_size:offset + size])) & 0xFF
    else:
        data[offset + 17] = 0xAA


def put_size24(data, offset, size):
    data[offset:offset + 3] = bytes((size & 0xFF, size >> 8 & 0xFF, size >> 16 & 0xFF))


def add_to_apriori(volume, module_guid):
    """Lists the module in the a-priori file; its RAW section grows by 16
    bytes into the pad file right after it."""
    files = list(volume.files())
    index = next(i for i, f in enumerate(files) if f[1] == APRIORI_GUID)
    offset, _, file_type, size = files[index]
    assert file_type == FREEFORM
    pad_offset, _, pad_type, pad_size = files[index + 1]
    assert pad_type == FFS_PAD and pad_offset == align(offset + size, 8) and pad_size >= 24 + 16
    d = volume.data
    section = offset + 24
    section_size = d[section] | d[section + 1] << 8 | d[section + 2] << 16
    assert section + section_size == offset + size
    pad_header = bytes(d[pad_offset:pad_offset + 24])
    gap = pad_offset - (offset + size)  # alignment filler before the pad file
    d[offset + size:offset + size + 16] = guid_bytes(module_guid)
    d[offset + size + 16:pad_offset + 16] = b"\xff" * gap
    put_size24(d, section, section_size + 16)
    put_size24(d, offset + 20, size + 16)
    fix_file_checksums(d, offset, size + 16)
    new_pad = bytearray(pad_header)
    put_size24(new_pad, 20, pad_size - 16)
    d[pad_offset + 16:pad_offset + 16 + 24] = new_pad
    fix_file_checksums(d, pad_offset + 16, pad_size - 16)


# ---- Sections of the compressed main volume ----

def sections(data, start, end):
    offset = start
    while offset + 4 <= end:
        size = data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16
        yield offset, data[offset + 3], size
        offset = align(offset + size, 4)


def lzma_alone(data):
    compressed = bytearray(lzma.compress(bytes(data), format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": 16 << 20, "lc": 3, "lp": 0, "pb": 2}]))
    compressed[5:13] = struct.pack("<Q", len(data))  # the real size, or SEC hangs
    return compressed


def patch(code, place_files):
    """Decompresses PEIFV and DXEFV out of FVMAIN_COMPACT, lets `place_files`
    change them (lengths kept), and compresses them back in place."""
    main = Volume(code[:struct.unpack_from("<Q", code, 32)[0]])
    image = [f for f in main.files() if f[2] == 0x0B]
    assert len(image) == 1, "FVMAIN_COMPACT holds one FV image file"
    file_offset, _, _, file_size = image[0]
    section = file_offset + 24
    assert main.data[section + 3] == GUID_DEFINED_SECTION
    assert uuid.UUID(bytes_le=bytes(main.data[section + 4:section + 20])) == LZMA_SECTION_GUID
    data_offset = struct.unpack_from("<H", main.data, section + 20)[0]
    section_size = main.data[section] | main.data[section + 1] << 8 | main.data[section + 2] << 16
    inner = bytearray(lzma.decompress(bytes(main.data[section + data_offset:section + section_size]),
                                      format=lzma.FORMAT_ALONE))
    volumes = [(o, Volume(inner[o + 4:o + s])) for o, t, s in sections(inner, 0, len(inner)) if t == FV_IMAGE_SECTION]
    assert len(volumes) == 2, "expected PEIFV and DXEFV"
    (pei_at, pei), (dxe_at, dxe) = volumes
    pei_length, dxe_length = len(pei.data), len(dxe.data)
    place_files(pei, dxe)
    assert len(pei.data) == pei_length and len(dxe.data) == dxe_length
    inner[pei_at + 4:pei_at + 4 + pei_length] = pei.data
    inner[dxe_at + 4:dxe_at + 4 + dxe_length] = dxe.data

    compressed = lzma_alone(inner)
    new_section_size = data_offset + len(compressed)
    assert new_section_size < 0xFFFFFF
    new_file_size = 24 + new_section_size
    assert file_offset + new_file_size <= main.length, "compressed volumes do not fit FVMAIN_COMPACT"
    d = main.data
    d[file_offset:main.length] = b"\xff" * (main.length - file_offset)
    d[file_offset:file_offset + 24 + data_offset] = code[file_offset:file_offset + 24 + data_offset]
    d[file_offset + 24 + data_offset:file_offset + new_file_size] = compressed
    put_size24(d, section, new_section_size)
    put_size24(d, file_offset + 20, new_file_size)
    fix_file_checksums(d, file_offset, new_file_size)
    patched = bytearray(code)
    patched[:main.length] = d
    print(f"boot test: FVMAIN_COMPACT image file {file_size} -> {new_file_size} bytes "
          f"(volume {main.length}), PEIFV {pei_length}, DXEFV {dxe_length}")
    return patched


# ---- The test ----

def generated_image(length, seed):
    """The caller's generator: 32-bit little-endian words i * 0x9E3779B1 + seed."""
    words = array.array("I", ((i * 0x9E3779B1 + seed) & 0xFFFFFFFF for i in range(length // 4)))
    assert words.itemsize == 4 and sys.byteorder == "little"
    return words.tobytes()


class Tool:
    """flashtool, its files in the work directory."""

    def __init__(self, flashtool, work):
        self.flashtool, self.work = flashtool, work
        os.makedirs(work, exist_ok=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def __call__(self, *args):
        run(self.flashtool, *args)

    def signed(self, name, image, *options):
        self("sign", "--key", self.path("key.pem"), *options, image, "-o", self.path(name + ".signed"))
        return open(self.path(name + ".signed"), "rb").read()


def make_cases(tool, returns_pages):
    """The platform key (key.pem, key.bin) and the verdict cases, as
    (name, expected status, buffer, goes to DXEFV); writes the generated
    16 MiB case's description to generated-case.bin."""
    w = tool.path
    tool("genkey", "--force", "--bits", "2048", "-o", w("key.pem"))
    tool("keyfile", "--key", w("key.pem"), "--format", "raw", "-o", w("key.bin"))
    tool("sample-image", "-o", w("sample.bin"))
    sample = open(w("sample.bin"), "rb").read()
    big = bytes((i * 7 // 4096) & 0xFF for i in range(1 << 20)) + sample  # compressible, over 1 MiB
    open(w("big.bin"), "wb").write(big)

    cases = []
    plain = tool.signed("sha256-plain", w("sample.bin"))
    cases.append(("sha256-plain", SUCCESS, plain, False))
    cases.append(("sha1-plain", SUCCESS, tool.signed("sha1-plain", w("sample.bin"), "--digest", "sha1"), False))
    cases.append(("sha256-marked", SUCCESS, tool.signed("sha256-marked", w("sample.bin"), "--layout", "marked"), False))
    tampered = bytearray(plain)
    tampered[100] ^= 1
    cases.append(("tampered-byte", SECURITY_VIOLATION, bytes(tampered), False))
    # The sample's last volume is excluded: a changed byte there still verifies.
    excluded = bytearray(plain)
    excluded[len(sample) - 10] ^= 0x55
    cases.append(("excluded-volume-byte-changed", SUCCESS, bytes(excluded), False))
    cases.append(("one-mebibyte-sha256", SUCCESS, tool.signed("big", w("big.bin")), True))

    # 16 MiB generated in the caller's pages, verified three times: each
    # call's backup takes 16 MiB of PEI memory.
    open(w("generated.bin"), "wb").write(generated_image(GENERATED_LENGTH, GENERATED_SEED))
    generated_signature = tool.signed("generated", w("generated.bin"))[-256:]
    expected_calls = [SUCCESS, SUCCESS, SUCCESS if returns_pages else SECURITY_VIOLATION]
    open(w("generated-case.bin"), "wb").write(
        struct.pack("<III", GENERATED_SEED, GENERATED_LENGTH, GENERATED_CALLS)
        + struct.pack("<%dI" % GENERATED_CALLS, *expected_calls) + generated_signature)
    return cases


def case_contents(name, expected, buffer):
    """A case file's data, as the caller reads it: status, name length,
    name, buffer."""
    return struct.pack("<II", expected, len(name)) + name.encode() + buffer


def case_guid(number):
    return "F1A5C0DE-0000-4000-8000-%012X" % number


def inf_version(module):
    """The VERSION_STRING of the INF beside a shipped image: the version its
    FFS version section carries, as a platform's rule writes it."""
    return inf_value(module_inf(module), "VERSION_STRING")


PUBLISHED_CASE_GUID = "F1A5F1A5-0000-4000-8000-0000000000%02X"


def place_module_and_caller(tool, module, caller, pei):
    """The module (in the a-priori file) and the caller in PEIFV; returns
    the offset after them."""
    w = tool.path
    add_to_apriori(pei, module_guid(module))
    at = pei.free_space_start()
    tool("ffs", "peim", "--pe32", module, "--name", module_guid(module), "--offset", str(at), "--ui", "FlashImageVerifyPeim",
         "--version-string", inf_version(module), "-o", w("module.ffs"))
    pei.place(at, open(w("module.ffs"), "rb").read())
    at = align(at + os.path.getsize(w("module.ffs")), 8)
    tool("ffs", "peim", "--pe32", caller, "--name", CALLER_GUID, "--depex", VERIFY_PPI_GUID,
         "--depex", MEMORY_DISCOVERED_PPI_GUID, "--offset", str(at), "-o", w("caller.ffs"))
    pei.place(at, open(w("caller.ffs"), "rb").read())
    return align(at + os.path.getsize(w("caller.ffs")), 8)


def place_published_cases(tool, module, caller, cases, pei, dxe):
    """The module, the caller and the running-firmware cases, and no key
    file: the platform's key is in the volumes the caller publishes."""
    w = tool.path
    at = place_module_and_caller(tool, module, caller, pei)
    for number, path in enumerate(cases):
        tool("ffs", "raw", "--name", PUBLISHED_CASE_GUID % number, "--data", path, "-o", w("published.ffs"))
        file_bytes = open(w("published.ffs"), "rb").read()
        pei.place(at, file_bytes)
        at = align(at + len(file_bytes), 8)


def place_test_files(tool, module, caller, cases, pei, dxe, checked=False):
    """Places the module, the caller, the key files and the cases into
    PEIFV and DXEFV (the large case); `checked` leaves out the decoy and the
    buffers damaged on purpose, for outside readers of the image."""
    w = tool.path
    at = place_module_and_caller(tool, module, caller, pei)
    if not checked:
        tool("ffs", "raw", "--large", "--name", KEY_FILE_GUID, "--data", w("decoy.bin"), "-o", w("decoy.ffs"))
        pei.place(at, open(w("decoy.ffs"), "rb").read())
        at = align(at + os.path.getsize(w("decoy.ffs")), 8)
    tool("ffs", "raw", "--name", KEY_FILE_GUID, "--data", w("key.bin"), "-o", w("key.ffs"))
    pei.place(at, open(w("key.ffs"), "rb").read())
    at = align(at + os.path.getsize(w("key.ffs")), 8)
    tool("ffs", "raw", "--name", GENERATED_CASE_GUID, "--data", w("generated-case.bin"), "-o", w("generated.ffs"))
    pei.place(at, open(w("generated.ffs"), "rb").read())
    at = align(at + os.path.getsize(w("generated.ffs")), 8)
    dxe_at = dxe.free_space_start()
    for number, (name, expected, buffer, to_dxe) in enumerate(cases):
        if checked and name in DAMAGED_CASES:
            continue
        open(w("case.bin"), "wb").write(case_contents(name, expected, buffer))
        tool("ffs", "raw", "--name", case_guid(number), "--data", w("case.bin"), "-o", w("case.ffs"))
        file_bytes = open(w("case.ffs"), "rb").read()
        if to_dxe:
            dxe.place(dxe_at, file_bytes)
            dxe_at = align(dxe_at + len(file_bytes), 8)
        else:
            pei.place(at, file_bytes)
            at = align(at + len(file_bytes), 8)
    print(f"boot test: PEIFV used to {at} of {len(pei.data)}, DXEFV to {dxe_at} of {len(dxe.data)}")


# The archive's builds the boot test runs, and whether each keeps its
# backup pages (the third 16 MiB call then finds no memory).
BUILDS = [("FlashImageVerifyPeim", True), ("FlashImageVerifyPeimReturningPages", False),
          ("FlashImageVerifyPeimInPlace", False), ("FlashImageVerifyPeimLean", False)]


def running_firmware_cases(tool, program):
    """The published cases' files, signed with the platform's key
    (key.pem) and with the decoy's."""
    w = tool.path
    directory = w("published")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    run(program, w("key.pem"), w("decoy.pem"), directory)
    return sorted((os.path.join(directory, name) for name in os.listdir(directory)),
                  key=lambda path: int(path.rsplit("-", 1)[1].split(".")[0]))


# The processor architectures of PEI the boot test runs the archive's
# images in: Debian's OVMF for each (OvmfPkgIa32's PEI, OvmfPkgX64's).
PLATFORMS = [
    {"arch": "IA32", "code": OVMF_CODE, "vars": OVMF_VARS, "qemu": "qemu-system-i386"},
    {"arch": "X64", "code": OVMF_X64_CODE, "vars": OVMF_X64_VARS, "qemu": "qemu-system-x86_64"},
]


def main():
    flashtool, archive, work, edk2 = (os.path.abspath(a) for a in sys.argv[1:5])
    cases_program = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
    tool = Tool(flashtool, work)
    w = tool.path
    packages = w("packages")
    edk2_build.unpack_release(archive, packages)
    # A large file named as the key file, holding another key, in front of
    # the real one: PEIFV is a file system 2 volume, where the PI core steps
    # over large files, so the module must not see it (if it did, nothing
    # would verify).
    tool("genkey", "--force", "--bits", "2048", "-o", w("decoy.pem"))
    tool("keyfile", "--key", w("decoy.pem"), "--format", "raw", "-o", w("decoy.bin"))
    ok = True
    for platform in PLATFORMS:
        ok = boot_platform(tool, platform, packages, edk2, cases_program) and ok
    return 0 if ok else 1


def boot_platform(tool, platform, packages, edk2, cases_program):
    """Every build of the archive for one architecture, in its OVMF."""
    w = tool.path
    arch = platform["arch"]
    caller = edk2_build.build_caller(edk2, packages, w(f"caller-build-{arch}.log"), arch)
    print(f"boot test: the {arch} caller built with EDK2 through the shipped package: {os.path.getsize(caller)} bytes")
    tool("pecheck", caller)
    code = open(platform["code"], "rb").read()
    ok = True
    for build, keeps_pages in BUILDS:
        module = os.path.join(packages, "FlashImageVerifyPkg", arch, build + ".efi")
        print(f"boot test: {arch}/{build} from the release archive")
        tool("pecheck", module)
        cases = make_cases(tool, returns_pages=not keeps_pages)

        def placing(checked, module=module, cases=cases):
            return lambda pei, dxe: place_test_files(tool, module, caller, cases, pei, dxe, checked)

        patched = patch(code, placing(checked=False))
        assert len(patched) == len(code)
        open(w("code.fd"), "wb").write(patched)
        # UEFIExtract reads the image as the firmware tools would, without the
        # decoy (a large file in a file system 2 volume, which it rightly
        # calls malformed and which would end its walk of PEIFV) and without
        # the buffers damaged on purpose (it parses the volumes inside them):
        # any message about our files, their checksums, alignment or sizes is
        # a fault. Once: the builds place the same files.
        if arch == "IA32" and build == BUILDS[0][0] and shutil.which("UEFIExtract"):
            open(w("checked.fd"), "wb").write(patch(code, placing(checked=True)))
            messages = uefiextract_messages(w("checked.fd"))
            print(f"boot test: UEFIExtract on the patched image: {len(messages)} messages")
            for message in messages:
                print(f"boot test: UEFIExtract: {message}")
            ok = ok and not messages
        # Twice: on a processor with the SHA extensions, and with them masked,
        # so that the module runs each of its hash kernels in the real core.
        name = build if arch == "IA32" else f"{arch}/{build}"
        for cpu in ("max", "max,-sha-ni"):
            ok = boot(w, w("code.fd"), platform["vars"], cpu, platform["qemu"], name=name,
                      x64_pei=arch == "X64") and ok
        if cases_program:
            published = running_firmware_cases(tool, cases_program)
            print(f"boot test: {name} with the platform's key in volumes the caller publishes")
            open(w("published.fd"), "wb").write(patch(
                code, lambda pei, dxe, module=module: place_published_cases(tool, module, caller, published, pei, dxe)))
            ok = boot(w, w("published.fd"), platform["vars"], "max", platform["qemu"],
                      name=name + " (key in published volumes)", x64_pei=arch == "X64") and ok
    return ok


def uefiextract_messages(path):
    """UEFIExtract's complaints about an image (its report goes beside it)."""
    result = subprocess.run(["UEFIExtract", path, "report"], capture_output=True, text=True, timeout=300)
    return [line for line in (result.stdout + result.stderr).splitlines() if line.strip()]


# QEMU's exit status when the guest writes 0x10 to the isa-debug-exit port,
# as the caller and the bench PEIM do once they are done.
GUEST_DONE = 0x10 << 1 | 1


def run_ovmf(code, variables, log, cpu, qemu="qemu-system-i386", seconds=300, extra=(), x64_pei=False):
    """Boots the OVMF image `code` (read-only) with the variable store file
    `variables` (written by the boot), under TCG with the secure flash of
    SMM, the debug port (0x402) written to `log`; `extra` adds QEMU options.
    An OVMF whose PEI runs in long mode (`x64_pei`) boots with S3 off: its
    S3 resume PEIM does not support X64 PEI with SMM, and PlatformPei stops
    the boot when the machine offers S3. Returns QEMU's exit status and the
    debug port's lines."""
    if os.path.exists(log):
        os.remove(log)
    if x64_pei:
        extra = ["-global", "ICH9-LPC.disable_s3=1", *extra]
    command = ["timeout", str(seconds), qemu, "-machine", "q35,smm=on,accel=tcg", "-cpu", cpu,
               "-global", "driver=cfi.pflash01,property=secure,value=on",
               "-drive", f"if=pflash,format=raw,unit=0,file={code},readonly=on",
               "-drive", f"if=pflash,format=raw,unit=1,file={variables}",
               "-display", "none", "-nodefaults", "-m", "512", "-debugcon", f"file:{log}",
               "-global", "isa-debugcon.iobase=0x402", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
               *extra]
    exit_code = subprocess.run(command).returncode
    lines = open(log, "rb").read().decode("latin-1").splitlines() if os.path.exists(log) else []
    return exit_code, lines


STATUS_NAMES = {"0x00000000": "EFI_SUCCESS", "0x80000002": "EFI_INVALID_PARAMETER",
                "0x8000000E": "EFI_NOT_FOUND", "0x8000001A": "EFI_SECURITY_VIOLATION"}


def named_statuses(line):
    """A caller's line with its statuses by name."""
    for value, name in STATUS_NAMES.items():
        line = line.replace(value, name)
    return line


def boot(w, code, variables, cpu, qemu="qemu-system-i386", serial=None, name="", x64_pei=False):
    """Boots `code` with a fresh copy of `variables` and checks the caller's
    verdicts on the debug port; the serial port goes to `serial` if given.
    Prints every verdict line, statuses by name, then one line that says
    how the boot went."""
    shutil.copyfile(variables, w("boot-vars.fd"))
    if serial and os.path.exists(serial):
        os.remove(serial)
    exit_code, lines = run_ovmf(code, w("boot-vars.fd"), w("debug.log"), cpu, qemu,
                                extra=["-serial", f"file:{serial}"] if serial else [], x64_pei=x64_pei)
    verdicts = [named_statuses(l) for l in lines if l.startswith(("BOOTTEST", "CASE", "RESULT"))]
    for line in verdicts:
        print(line)
    cases = [l for l in verdicts if l.startswith("CASE")]
    failed = [l for l in cases if not l.endswith(" PASS")]
    result = [l for l in verdicts if l.startswith("RESULT:")]
    ok = exit_code == GUEST_DONE and bool(result) and result[-1].endswith(" 0 failed")
    label = f"{name + ', ' if name else ''}{qemu} -cpu {cpu}"
    if ok:
        print(f"boot test: {label}: {len(cases)} cases passed")
    else:
        print(f"boot test: {label}: FAILED ({len(failed)} of {len(cases)} cases failed, "
              f"QEMU exit status {exit_code})")
    return ok


if __name__ == "__main__":
    sys.exit(main())
