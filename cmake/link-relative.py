#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs a link command with every absolute path among its arguments under
the current directory made relative to it, so that the symbols file the
linker writes (and the signature of it that the image carries) records no
path of the machine it was built on.

Usage: link-relative.py LINKER ARGUMENT...
"""
import os
import subprocess
import sys


def relative(argument):
    here = os.getcwd() + os.sep
    return os.path.relpath(argument) if argument.startswith(here) else argument


sys.exit(subprocess.run([sys.argv[1]] + [relative(a) for a in sys.argv[2:]]).returncode)
