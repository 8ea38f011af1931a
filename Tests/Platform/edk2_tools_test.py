#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""EDK2's BaseTools as oracles for what flashtool writes.

Usage: edk2_tools_test.py FLASHTOOL FIRMWARE_BUILD_DIR WORK_DIR BASETOOLS_BIN

- VolInfo reads every volume flashtool builds (the key volume, the sample
  image's volumes, inside a signed buffer too) and the PEIFV and DXEFV the
  boot test patches into OVMF, without an error or a warning, and lists the
  same files (name, offset, length, type) as our own walk of the volume;
  it also reads both through the recompressed FVMAIN_COMPACT around them.
- GenSec and GenFfs, given the module's PE32 image, its dependency
  expression, name and version, build the very bytes of flashtool's
  `ffs peim`; GenFfs's RAW files are those of `ffs raw` and (with a file
  checksum) `keyfile --format ffs`.
- GenFv takes flashtool's files (also a large one) into a volume VolInfo
  reads, and the module finds the key in such a volume: flashtool verify
  with it as --firmware accepts a signed image and refuses a changed one.

Exit status 0 only when every check holds; each failed check is printed.
"""
import os
import re
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boot_test  # noqa: E402  (the verdict cases, the OVMF patch and our volume walk)

UI_NAME, VERSION = "FlashImageVerifyPeim", "1.1.0"
LARGE_GUID = "5A3C00FF-1D2E-4F60-8192-A3B4C5D6E7FF"
VOLINFO_FILE = re.compile(r"File Name:\s+(\S+)\s*\nFile Offset:\s+0x([0-9A-Fa-f]+)\s*\n"
                          r"File Length:\s+0x([0-9A-Fa-f]+)\s*\n(?:.*\n)*?File Type:\s+0x([0-9A-Fa-f]+)")


class Checks:
    """Failed checks, printed as they happen."""

    def __init__(self):
        self.failed = 0

    def expect(self, condition, what):
        print(f"edk2 tools: {'ok' if condition else 'FAILED'}: {what}")
        self.failed += 0 if condition else 1


def volinfo(tools, path):
    """(exit status, output, its ERROR and WARNING lines, [(offset, name,
    type, size)]) of VolInfo on the volume in the file `path`."""
    result = subprocess.run([os.path.join(tools, "VolInfo"), path], capture_output=True, text=True, timeout=120)
    output = result.stdout + result.stderr
    complaints = [line for line in output.splitlines() if re.search(r"\b(ERROR|WARNING|error)\b", line)]
    files = [(int(at, 16), uuid.UUID(name), int(kind, 16), int(size, 16))
             for name, at, size, kind in VOLINFO_FILE.findall(output)]
    return result.returncode, output, complaints, files


def volume_offsets(data):
    """Offsets of the volume headers at 8-byte boundaries of `data` (the
    marked layout's image follows an 88-byte container header), outer
    volumes only (a volume inside another's files is the outer one's)."""
    offsets, end = [], 0
    for at in range(0, len(data) - 56, 8):
        if at >= end and data[at + 40:at + 44] == b"_FVH":
            offsets.append(at)
            end = at + int.from_bytes(data[at + 32:at + 40], "little")
    return offsets


def check_volume(checks, tools, path, offset, what):
    """VolInfo and our walk agree on the volume at `offset` of `path`;
    returns the number of files VolInfo lists. The volume is read from a
    file of its own: VolInfo parses --offset but not the -f its usage text
    names, and reads the first volume of its file."""
    data = open(path, "rb").read()
    length = int.from_bytes(data[offset + 32:offset + 40], "little")
    volume = boot_test.Volume(data[offset:offset + length])
    alone = f"{path}.{offset:x}.fv"
    with open(alone, "wb") as f:
        f.write(volume.data)
    status, _, complaints, theirs = volinfo(tools, alone)
    checks.expect(status == 0 and not complaints, f"VolInfo reads {what} " + "; ".join(complaints[:3]))
    # VolInfo walks from the end of the header, through the pad file that
    # holds an extended header; we, as the PI core, from after the latter.
    listed = theirs
    theirs = [entry for entry in theirs if entry[0] >= volume.first]
    ours = list(volume.files())
    checks.expect(theirs == ours, f"VolInfo's files of {what} are ours ({len(ours)} files)")
    if theirs != ours:
        print(f"  VolInfo: {theirs[:8]}\n  ours:    {ours[:8]}")
    return len(listed)


def genfv(tools, work, name, files, blocks):
    """A polarity-1 volume of 4 KiB blocks that GenFv builds from `files`."""
    inf = os.path.join(work, name + ".inf")
    with open(inf, "w") as f:
        f.write(f"[options]\nEFI_BLOCK_SIZE = 0x1000\nEFI_NUM_BLOCKS = {blocks:#x}\n"
                "[attributes]\nEFI_ERASE_POLARITY = 1\nEFI_FVB2_ALIGNMENT_16 = TRUE\n[files]\n")
        f.writelines(f"EFI_FILE_NAME = {path}\n" for path in files)
    output = os.path.join(work, name + ".fv")
    subprocess.run([os.path.join(tools, "GenFv"), "-i", inf, "-o", output], check=True, stdout=subprocess.DEVNULL)
    return output


def edk2_peim(tools, w, guid, pe32, depex):
    """The PEIM file GenSec and GenFfs build, in EDK2's section order
    (dependency, PE32 at the image's alignment, UI, version)."""
    def gensec(output, *arguments):
        subprocess.run([os.path.join(tools, "GenSec"), *arguments, "-o", w(output)], check=True)
        return ["-i", w(output)]

    inputs = gensec(guid + ".depex.sec", "-s", "EFI_SECTION_PEI_DEPEX", depex) if depex else []
    inputs += gensec(guid + ".pe32.sec", "-s", "EFI_SECTION_PE32", pe32) + ["-n", "16"]
    inputs += gensec(guid + ".ui.sec", "-s", "EFI_SECTION_USER_INTERFACE", "-n", UI_NAME)
    inputs += gensec(guid + ".ver.sec", "-s", "EFI_SECTION_VERSION", "-n", VERSION)
    subprocess.run([os.path.join(tools, "GenFfs"), "-t", "EFI_FV_FILETYPE_PEIM", "-g", guid, *inputs,
                    "-a", "16", "-o", w(guid + ".edk2.ffs")], check=True)
    return w(guid + ".edk2.ffs")


def edk2_raw(tools, w, guid, data, output, checksum):
    subprocess.run([os.path.join(tools, "GenFfs"), "-t", "EFI_FV_FILETYPE_RAW", "-g", guid, "-i", data,
                    *(["-s"] if checksum else []), "-o", w(output)], check=True)
    return w(output)


def same_bytes(a, b):
    return open(a, "rb").read() == open(b, "rb").read()


def check_module_file(checks, tool, tools, module, arch):
    """GenFfs and flashtool make the same PEIM file of the module's image
    for `arch` (a PE32 or a PE32+ one); returns EDK2's file."""
    w = tool.path
    tool("ffs", "peim", "--pe32", module, "--name", boot_test.module_guid(module), "--ui", UI_NAME,
         "--version-string", VERSION, "-o", w(f"module-{arch}.flashtool.ffs"))
    # The platform build puts the INF's TRUE expression into a dependency
    # section; flashtool's module file has none, which the core also reads
    # as TRUE: the two are compared without it.
    edk2_module = edk2_peim(tools, w, boot_test.module_guid(module), module, None)
    checks.expect(same_bytes(edk2_module, w(f"module-{arch}.flashtool.ffs")),
                  f"GenFfs's {arch} module PEIM is flashtool's, byte for byte")
    return edk2_module


def check_files(checks, tool, tools, module, caller):
    """GenFfs and flashtool build the same files; returns EDK2's module,
    caller and key files and flashtool's large file, for a volume."""
    w = tool.path
    tool("ffs", "depex", "-o", w("module.depex"))
    tool("ffs", "depex", "--ppi", boot_test.VERIFY_PPI_GUID, "--ppi", boot_test.MEMORY_DISCOVERED_PPI_GUID,
         "-o", w("caller.depex"))
    tool("ffs", "peim", "--pe32", caller, "--name", boot_test.CALLER_GUID, "--depex", boot_test.VERIFY_PPI_GUID,
         "--depex", boot_test.MEMORY_DISCOVERED_PPI_GUID, "--ui", UI_NAME, "--version-string", VERSION,
         "-o", w("caller.flashtool.ffs"))
    edk2_module = check_module_file(checks, tool, tools, module, "IA32")
    edk2_caller = edk2_peim(tools, w, boot_test.CALLER_GUID, caller, w("caller.depex"))
    checks.expect(same_bytes(edk2_caller, w("caller.flashtool.ffs")),
                  "GenFfs's PEIM with a dependency section is flashtool's, byte for byte")
    checks.expect(open(w("module.depex"), "rb").read() == b"\x06\x08",
                  "the module's dependency expression is TRUE END")

    tool("ffs", "raw", "--name", boot_test.KEY_FILE_GUID, "--data", w("key.bin"), "-o", w("key.raw.ffs"))
    tool("keyfile", "--key", w("key.pem"), "--format", "ffs", "-o", w("key.keyfile.ffs"))
    checks.expect(same_bytes(edk2_raw(tools, w, boot_test.KEY_FILE_GUID, w("key.bin"), "key.edk2.ffs", False),
                             w("key.raw.ffs")), "GenFfs's RAW file is flashtool ffs raw's")
    edk2_key = edk2_raw(tools, w, boot_test.KEY_FILE_GUID, w("key.bin"), "key.edk2-checksum.ffs", True)
    checks.expect(same_bytes(edk2_key, w("key.keyfile.ffs")),
                  "GenFfs's RAW file with a file checksum is flashtool keyfile --format ffs's")
    with open(w("large.bin"), "wb") as f:
        f.write(bytes((i * 13) & 0xFF for i in range(70000)))
    tool("ffs", "raw", "--large", "--name", LARGE_GUID, "--data", w("large.bin"), "-o", w("large.ffs"))
    return edk2_module, edk2_caller, edk2_key, w("large.ffs")


def check_volumes_of_genfv(checks, tool, tools, edk2_files):
    """Volumes GenFv builds: from EDK2's files and from flashtool's."""
    w = tool.path
    edk2_module, edk2_caller, edk2_key, large = edk2_files
    of_edk2 = genfv(tools, tool.work, "edk2-files", [edk2_module, edk2_caller, edk2_key], 0x20)
    check_volume(checks, tools, of_edk2, 0, "GenFv's volume of GenFfs's files")
    of_flashtool = genfv(tools, tool.work, "flashtool-files",
                         [w("module-IA32.flashtool.ffs"), w("caller.flashtool.ffs"), w("key.keyfile.ffs"), large], 0x40)
    check_volume(checks, tools, of_flashtool, 0, "GenFv's volume of flashtool's files (one large)")
    for firmware, what in ((of_edk2, "GenFfs's"), (of_flashtool, "flashtool's")):
        verified = subprocess.run([tool.flashtool, "verify", "--firmware", firmware, w("sha256-plain.signed")],
                                  stdout=subprocess.DEVNULL).returncode
        refused = subprocess.run([tool.flashtool, "verify", "--firmware", firmware, w("tampered.signed")],
                                 stdout=subprocess.DEVNULL).returncode
        checks.expect(verified == 0 and refused == 1,
                      f"the module finds the key in GenFv's volume of {what} files (verified {verified}, "
                      f"changed image {refused})")
    signed = tool.signed("edk2-volume", of_edk2)
    check_volume(checks, tools, w("edk2-volume.signed"), 0, "GenFv's volume signed by flashtool")
    inspected = subprocess.run([tool.flashtool, "inspect", "--json", w("edk2-volume.signed")], capture_output=True,
                               text=True)
    checks.expect(inspected.returncode == 0 and '"signed": true' in inspected.stdout,
                  "flashtool inspect reads GenFv's volume, signed by flashtool")
    checks.expect(subprocess.run([tool.flashtool, "verify", "--firmware", of_edk2, w("edk2-volume.signed")],
                                 stdout=subprocess.DEVNULL).returncode == 0 and len(signed) > 0,
                  "GenFv's volume, signed by flashtool, verifies")


def check_flashtool_volumes(checks, tool, tools):
    """The key volume, and the sample image's volumes alone and signed."""
    w = tool.path
    tool("keyfile", "--key", w("key.pem"), "--format", "fv", "-o", w("key.fv"))
    check_volume(checks, tools, w("key.fv"), 0, "keyfile --format fv")
    for path, what in ((w("sample.bin"), "sample-image"), (w("sha256-plain.signed"), "the signed sample"),
                       (w("sha256-marked.signed"), "the sample signed in the marked layout")):
        offsets = volume_offsets(open(path, "rb").read())
        checks.expect(len(offsets) >= 2, f"{what} holds volumes at {[hex(o) for o in offsets]}")
        for offset in offsets:
            check_volume(checks, tools, path, offset, f"{what}'s volume at {offset:#x}")


def check_patched_ovmf(checks, tool, tools, module, caller, cases):
    """PEIFV and DXEFV as the boot test patches them (without the decoy and
    the damaged buffers, which no reader should accept), alone and inside
    the recompressed FVMAIN_COMPACT."""
    volumes = []

    def place(pei, dxe):
        boot_test.place_test_files(tool, module, caller, cases, pei, dxe, checked=True)
        volumes.extend((pei, dxe))

    patched = boot_test.patch(open(boot_test.OVMF_CODE, "rb").read(), place)
    counts = []
    for volume, name in zip(volumes, ("PEIFV", "DXEFV")):
        path = tool.path(name + ".fv")
        with open(path, "wb") as f:
            f.write(volume.data)
        counts.append(check_volume(checks, tools, path, 0, f"the boot test's {name}"))
    # VolInfo decompresses a GUID-defined section with the tool that a
    # GuidedSectionTools.txt beside the volume's file names, as a platform
    # build writes one into its FV directory.
    with open(tool.path("GuidedSectionTools.txt"), "w") as f:
        f.write(f"{boot_test.LZMA_SECTION_GUID} LZMA {os.path.join(tools, 'LzmaCompress')}\n")
    main_volume = tool.path("FVMAIN_COMPACT.fv")
    with open(main_volume, "wb") as f:
        f.write(patched[:int.from_bytes(patched[32:40], "little")])
    status, output, complaints, _ = volinfo(tools, main_volume)
    children = [int(n) for n in re.findall(r"There are a total of (\d+) files in the child FV", output)]
    checks.expect(status == 0 and not complaints and children == counts,
                  f"VolInfo reads the patched FVMAIN_COMPACT through its LZMA section: child volumes of "
                  f"{children} files, alone {counts} " + "; ".join(complaints[:3]))


def main():
    flashtool, firmware_dir, work, tools = (os.path.abspath(a) for a in sys.argv[1:5])
    tool = boot_test.Tool(flashtool, work)
    # The module as the package ships it, for each architecture.
    module = os.path.join(firmware_dir, "FlashImageVerifyPkg", "IA32", "FlashImageVerifyPeim.efi")
    module_x64 = os.path.join(firmware_dir, "FlashImageVerifyPkg", "X64", "FlashImageVerifyPeim.efi")
    # A second PEIM of ours, with a dependency section: the benchmark PEIM.
    caller = os.path.join(firmware_dir, "BenchPeim.efi")
    cases = boot_test.make_cases(tool, returns_pages=False)
    tampered = bytearray(open(tool.path("sha256-plain.signed"), "rb").read())
    tampered[100] ^= 1
    with open(tool.path("tampered.signed"), "wb") as f:
        f.write(tampered)
    checks = Checks()
    check_flashtool_volumes(checks, tool, tools)
    check_volumes_of_genfv(checks, tool, tools, check_files(checks, tool, tools, module, caller))
    check_module_file(checks, tool, tools, module_x64, "X64")
    if os.path.exists(boot_test.OVMF_CODE):
        check_patched_ovmf(checks, tool, tools, module, caller, cases)
    print(f"edk2 tools: {checks.failed} checks failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
