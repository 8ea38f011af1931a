#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""flashtool's manual page, made from its own --help: the command list and
every command's (and the ffs commands') help, so that the page never says
other than the tool. Written gzip-compressed, with no name or time in the
gzip header, so that two builds give the same bytes.

Usage: manpage.py FLASHTOOL VERSION OUTPUT.1.gz
"""
import gzip
import re
import subprocess
import sys

DESCRIPTION = """\
flashtool signs, packages, inspects and verifies signed flash images for
the flash image verification PEIM, running the module's own code (its
layout, its excluded-volume scan and its verification) on a host PEI
foundation, so that signer and verifier cannot drift apart.
.PP
Keys are files (PEM or DER, encrypted too, or X.509 certificates for their
public key) or keys in PKCS#11 tokens (RFC 7512 URIs), whose private
operations run in the token. A PIN or passphrase comes from
\\fB--pin-source\\fR \\fIenv:NAME\\fR, \\fIfile:PATH\\fR or \\fIfd:N\\fR,
never from the command line, and is never shown.
.PP
Outputs are written beside their target and renamed into place only when
complete; an output that names an input or another output, or that exists
and is not a regular file, is refused before anything is written. Inputs
must be regular files."""


def escape(text):
    """Text for roff: backslashes doubled, and a leading dot or quote guarded."""
    text = text.replace("\\", "\\\\")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def help_of(flashtool, *command):
    out = subprocess.run([flashtool, *command, "--help"], capture_output=True, text=True, check=True)
    # The usage line names the program as it was run: use its name alone.
    return re.sub(r"^Usage: \S*flashtool", "Usage: flashtool", out.stdout, flags=re.M)


def commands(top_help):
    names, listing = [], False
    for line in top_help.splitlines():
        if line.startswith("Subcommands:"):
            listing = True
        elif listing and line.strip() == "":
            break
        elif listing:
            names.append(line.split()[0])
    return names


def main():
    flashtool, version, output = sys.argv[1:4]
    top = help_of(flashtool)
    footer = top.strip().splitlines()[-1]
    page = [f'.TH FLASHTOOL 1 "" "flashtool {version}" "User Commands"',
            ".SH NAME", "flashtool \\- sign, package, inspect and verify signed flash images",
            ".SH SYNOPSIS", ".B flashtool", ".I command", "[options]",
            ".SH DESCRIPTION", DESCRIPTION, ".SH COMMANDS"]
    for name in commands(top):
        groups = [[name]]
        if name == "ffs":
            groups = [["ffs", sub] for sub in ("peim", "raw", "depex")]
        for group in groups:
            text = help_of(flashtool, *group).replace(footer, "").strip()
            page += [f".SS {' '.join(group)}", ".nf", escape(text), ".fi"]
    page += [".SH EXIT STATUS", escape(footer),
             ".SH SEE ALSO", "openssl(1), pkcs11-tool(1), softhsm2-util(1)"]
    with open(output, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
            z.write(("\n".join(page) + "\n").encode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
