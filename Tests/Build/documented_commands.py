#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every shell block of the documents, run as written.

Usage: documented_commands.py TREE BUILD_DIR WORK_DIR

The documents and where their blocks run:
  README.md, MAINTAINING.md      in the tree: their commands are the tree's
                                 (make targets, presets, the built tools);
  Tools/flashtool/flashtool.md,  each block in a scratch directory of its
  SECURITY.md                    own, after the document's first block (the
                                 files it makes are the later blocks'
                                 inputs), flashtool on PATH;
  Package/INTEGRATION.md         likewise, in a scratch directory holding
                                 the release archive (make release).
The first block is run once alone, to say whether it passes, and then in
front of each later block in one script (a directory it enters is the
later block's too).
A block's first line may say what it needs: "# needs: softhsm" (a SoftHSM2
token store of its own, SOFTHSM2_CONF) or "# needs: tpm" (a software TPM
on a socket of its own, TPM2TOOLS_TCTI and TPM2OPENSSL_TCTI); without it,
the block is skipped, with the reason. "# not run here: REASON" skips a
block. A `make` line of a target that cannot run inside make test (make
test itself, the long ones) is skipped with its reason; every other line
runs. Prints one line per block and "docs: N passed, M failed, K skipped";
exit status 1 when a block failed.
"""
import os
import re
import shutil
import subprocess
import sys
import time

IN_TREE = ["README.md", "MAINTAINING.md"]
IN_SCRATCH = ["Tools/flashtool/flashtool.md", "SECURITY.md"]
WITH_RELEASE = ["Package/INTEGRATION.md"]

# make targets a documented line may name that do not run here.
NOT_RUN = {
    "test": "make test is what runs this; .ci/run runs it",
    "check": "make test runs these unit tests itself, in the same build directory",
    "bench": "it takes many minutes; PresetsBuild runs a moment of each benchmark program",
    "fuzz": "make test runs each harness for 10 s (its *_short tests)",
    "mutate": "it takes 20 minutes on 15 cores; it is run before a release",
    "platform": "it boots the platforms for many minutes; make test runs the same tests",
    "fresh": "it makes a Debian root and runs make test in it, for an hour; run it when the bootstrap changes",
}


def shell_blocks(path):
    """[(line number, text)] of the ```sh blocks of a document."""
    blocks, lines = [], open(path).read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```sh":
            start, body = i + 1, []
            i += 1
            while lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            blocks.append((start + 1, "\n".join(body)))
        i += 1
    return blocks


def make_lines_skipped(text):
    """The block with each make line of a target that cannot run here
    replaced by a note; and the notes."""
    notes, out = [], []
    for line in text.split("\n"):
        m = re.match(r"\s*make\s+([\w-]+)", line)
        if m and m.group(1) in NOT_RUN:
            notes.append(f"make {m.group(1)}: {NOT_RUN[m.group(1)]}")
            out.append(f"echo 'not run here: make {m.group(1)}'")
        else:
            out.append(line)
    return "\n".join(out), notes


class Environment:
    """What a block's `# needs:` line asks for, set up in `scratch`."""

    def __init__(self, needs, scratch, env):
        self.env, self.process, self.missing = dict(env), None, None
        if needs == "softhsm":
            if not shutil.which("softhsm2-util") or not shutil.which("pkcs11-tool"):
                self.missing = "SoftHSM2 and OpenSC's pkcs11-tool are not installed"
                return
            os.makedirs(os.path.join(scratch, "tokens"), exist_ok=True)
            conf = os.path.join(scratch, "softhsm2.conf")
            open(conf, "w").write(f"directories.tokendir = {scratch}/tokens\n")
            self.env["SOFTHSM2_CONF"] = conf
        elif needs == "tpm":
            if not shutil.which("swtpm") or not shutil.which("tpm2_createprimary"):
                self.missing = "swtpm and tpm2-tools are not installed"
                return
            state, sock = os.path.join(scratch, "tpm"), os.path.join(scratch, "tpm.sock")
            os.makedirs(state, exist_ok=True)
            self.log = open(os.path.join(scratch, "swtpm.log"), "w")
            self.process = subprocess.Popen(
                ["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={state}", "--server",
                 f"type=unixio,path={sock}", "--ctrl", f"type=unixio,path={sock}.ctrl",
                 "--flags", "startup-clear,not-need-init"], stdout=self.log, stderr=subprocess.STDOUT)
            for _ in range(100):
                if os.path.exists(sock + ".ctrl"):
                    break
                time.sleep(0.05)
            self.env["TPM2TOOLS_TCTI"] = self.env["TPM2OPENSSL_TCTI"] = f"swtpm:path={sock}"
        elif needs:
            self.missing = f"the block needs '{needs}', which this runner does not know"

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.log.close()


def run_block(text, cwd, env, log):
    """Runs a block as one bash script; its exit status."""
    script = "set -euo pipefail\n" + text + "\n"
    with open(log, "w") as out:
        return subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdout=out,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              timeout=1200).returncode


def main():
    tree, build, work = (os.path.abspath(a) for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tools = os.path.join(build, "Tools")
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
    release = None
    counts = {"passed": 0, "failed": 0, "skipped": 0}

    def report(document, line, outcome, detail=""):
        counts[outcome.split()[0].lower()] += 1
        print(f"docs: {document}:{line}: {outcome}{': ' + detail if detail else ''}", flush=True)

    for document in IN_TREE + IN_SCRATCH + WITH_RELEASE:
        blocks = shell_blocks(os.path.join(tree, document))
        for index, (line, text) in enumerate(blocks):
            first = text.split("\n", 1)[0].strip()
            if first.startswith("# not run here:"):
                report(document, line, "skipped", first[len("# not run here:"):].strip())
                continue
            needs = first[len("# needs:"):].strip() if first.startswith("# needs:") else ""
            name = re.sub(r"\W", "-", document)
            scratch = os.path.join(work, f"{name}-{line}")
            os.makedirs(scratch)
            cwd = tree if document in IN_TREE else scratch
            if document in WITH_RELEASE:
                release = release or make_release(tree, work)
                shutil.copy(release, scratch)
            environment = Environment(needs, scratch, env)
            try:
                if environment.missing:
                    report(document, line, "skipped", environment.missing)
                    continue
                script, notes = make_lines_skipped(text)
                if document not in IN_TREE and index > 0:
                    # The first block alone, in a directory of its own.
                    setup = make_lines_skipped(blocks[0][1])[0]
                    alone = scratch + "-first-block"
                    os.makedirs(alone)
                    if document in WITH_RELEASE:
                        shutil.copy(release, alone)
                    if run_block(setup, alone, environment.env, os.path.join(alone, "block.log")) != 0:
                        report(document, line, "FAILED", "the document's first block failed before it")
                        continue
                    script = setup + "\n" + script
                log = os.path.join(scratch, "block.log")
                status = run_block(script, cwd, environment.env, log)
                if status != 0:
                    tail = open(log, errors="replace").read().strip().split("\n")[-6:]
                    report(document, line, "FAILED", f"exit status {status}; " + " | ".join(tail))
                elif notes and all(l.startswith("echo 'not run here:") or not l.strip() or l.lstrip().startswith("#")
                                   for l in script.split("\n")[-len(text.split("\n")):]):
                    report(document, line, "skipped", "; ".join(notes))
                elif notes:
                    report(document, line, "passed", "without " + "; ".join(notes))
                else:
                    report(document, line, "passed")
            finally:
                environment.close()
    print(f"docs: {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    return 1 if counts["failed"] else 0


def make_release(tree, work):
    """The release archive as make release makes it."""
    out = subprocess.run(["bash", "Scripts/release.sh"], cwd=tree, capture_output=True, text=True)
    m = re.search(r"^release: (\S+\.tar\.gz) ", out.stdout, re.M)
    if out.returncode != 0 or not m:
        raise SystemExit(f"docs: make release failed:\n{out.stdout[-2000:]}{out.stderr[-2000:]}")
    return os.path.join(tree, m.group(1))


if __name__ == "__main__":
    sys.exit(main())
