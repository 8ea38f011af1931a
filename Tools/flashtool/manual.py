#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""flashtool's manual, made from its one source, Tools/flashtool/flashtool.md:

  manual.py header flashtool.md OUT.h
      the C++ tables flashtool builds its command line and its --help from:
      each command's summary and synopsis, each option's names, value and
      description (a command's own, or a shared group's), the exit
      statuses;
  manual.py manpage flashtool.md VERSION OUT.1.gz
      the manual page: the document's sections, its commands and their
      options, its exit statuses. Written gzip-compressed with no name or
      time in the gzip header, so that two builds give the same bytes.

The source's shape: a "## Commands" section holding a "### NAME" per command
(its first paragraph the summary, its first text block the synopsis, its
table the options) and "#### NAME" groups of options several commands share
under a "### Options several commands take"; an "## Exit status" table; and
prose sections, whose shell blocks the documentation test runs.
"""
import gzip
import os
import re
import sys


def sections(text, level):
    """[(title, body)] of the headings of `level` #s in text."""
    parts = re.split(rf"^{'#' * level} (.+)$", text, flags=re.M)
    return [(parts[i].strip(), parts[i + 1]) for i in range(1, len(parts), 2)], parts[0]


def blocks(body):
    """The body as paragraphs, fenced code blocks, tables and lists, in
    order: [(kind, payload)]."""
    out, lines, i = [], body.split("\n"), 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            info, code = line[3:].strip(), []
            i += 1
            while not lines[i].startswith("```"):
                code.append(lines[i])
                i += 1
            out.append(("code", (info, "\n".join(code))))
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
                if not all(re.fullmatch(r"-+", c) for c in cells):
                    rows.append(cells)
                i += 1
            out.append(("table", rows[1:]))  # the header row names the columns
        elif line.startswith("- "):
            items = []
            while i < len(lines) and (lines[i].startswith("- ") or lines[i].startswith("  ")):
                if lines[i].startswith("- "):
                    items.append(lines[i][2:])
                else:
                    items[-1] += " " + lines[i].strip()
                i += 1
            out.append(("list", items))
        elif line.strip():
            paragraph = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "|", "- ")):
                paragraph.append(lines[i].strip())
                i += 1
            out.append(("paragraph", " ".join(paragraph)))
        else:
            i += 1
    return out


def plain(text):
    """Markdown inline marks dropped, for --help."""
    return re.sub(r"\*\*(.+?)\*\*", r"\1", text).replace("`", "")


def parse(path):
    text = open(path).read()
    top, _ = sections(text, 2)
    manual = {"commands": [], "options": [], "exit": [], "prose": [], "intro": ""}
    _, before = sections(text, 2)
    intro = [p for kind, p in blocks(before.split("\n", 1)[1]) if kind == "paragraph"]
    manual["intro"] = intro
    for title, body in top:
        if title == "Commands":
            commands, _ = sections(body, 3)
            for name, command_body in commands:
                if name.startswith("Options"):
                    groups, _ = sections(command_body, 4)
                    for group, group_body in groups:
                        add_options(manual, group, group_body)
                    manual["groups_text"] = groups
                    continue
                parsed = blocks(command_body)
                summary = next(p for kind, p in parsed if kind == "paragraph")
                synopsis = next((c[1] for kind, c in parsed if kind == "code"), "")
                manual["commands"].append((name, summary, synopsis))
                add_options(manual, name, command_body)
        elif title == "Exit status":
            rows = next(p for kind, p in blocks(body) if kind == "table")
            manual["exit"] = [(status, meaning) for status, meaning in rows]
            manual["exit_text"] = [p for kind, p in blocks(body) if kind == "paragraph"]
        else:
            manual["prose"].append((title, blocks(body)))
    return manual


def add_options(manual, section, body):
    for kind, rows in blocks(body):
        if kind != "table":
            continue
        for cell, description in rows:
            spelled = cell.strip("`")
            words = spelled.split(" ")
            names = "".join(words[:-1] if len(words) > 1 and not words[-1].startswith("-") else words)
            value = words[-1] if len(words) > 1 and not words[-1].startswith("-") else ""
            if not names.startswith("-"):  # a positional argument
                names, value = spelled.rstrip("."), ""
            manual["options"].append((section, names.replace(",", ","), value, plain(description)))


def cxx(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def header(manual, out_path):
    lines = ["// Generated by Tools/flashtool/manual.py from Tools/flashtool/flashtool.md: edit that.",
             "#pragma once", "namespace flashtool::manual {",
             "struct Option { const char *section, *names, *value, *text; };",
             "struct Command { const char *name, *summary, *synopsis; };",
             "inline constexpr Option kOptions[] = {"]
    for section, names, value, text in manual["options"]:
        lines.append(f"    {{{cxx(section)}, {cxx(names)}, {cxx(value)}, {cxx(text)}}},")
    lines += ["};", "inline constexpr Command kCommands[] = {"]
    for name, summary, synopsis in manual["commands"]:
        lines.append(f"    {{{cxx(name)}, {cxx(plain(summary))}, {cxx(synopsis)}}},")
    exit_text = "Exit status: " + "; ".join(f"{s} {plain(m)}" for s, m in manual["exit"]) + "."
    lines += ["};", f"inline constexpr const char *kExitStatus = {cxx(exit_text)};",
              f"inline constexpr const char *kIntro = {cxx(plain(manual['intro'][0]))};",
              "}  // namespace flashtool::manual", ""]
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    open(out_path, "w").write("\n".join(lines))


def roff(text):
    """Inline markdown to roff: **bold** and `code` in bold, escapes."""
    text = text.replace("\\", "\\\\")
    text = re.sub(r"\*\*(.+?)\*\*", r"\\fB\1\\fR", text)
    text = re.sub(r"`([^`]+)`", r"\\fB\1\\fR", text)
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def roff_blocks(parsed):
    out = []
    for kind, payload in parsed:
        if kind == "paragraph":
            out += [".PP", roff(payload)]
        elif kind == "list":
            for item in payload:
                out += [".IP \\(bu 2", roff(item)]
        elif kind == "code":
            lines = [l for l in payload[1].split("\n") if not l.startswith("# needs:") and
                     not l.startswith("# not run here")]
            out += [".PP", ".RS", ".nf", "\n".join(roff(l) for l in lines), ".fi", ".RE"]
        elif kind == "table":
            for cells in payload:
                out += [".TP", roff(cells[0]), roff(" ".join(cells[1:]))]
    return out


def option_entries(manual, section):
    out = []
    for s, names, value, text in manual["options"]:
        if s == section:
            out += [".TP", "\\fB" + roff(names.replace(",", ", ")) + "\\fR" +
                    (" \\fI" + roff(value) + "\\fR" if value else ""), roff(text)]
    return out


def manpage(manual, version, out_path):
    page = [f'.TH FLASHTOOL 1 "" "flashtool {version}" "User Commands"', ".SH NAME",
            "flashtool \\- sign, package, inspect and verify signed flash images", ".SH SYNOPSIS", ".nf"]
    page += [roff(synopsis) for _, _, synopsis in manual["commands"]]
    page += [".fi", ".SH DESCRIPTION"]
    for paragraph in manual["intro"]:
        page += [".PP", roff(paragraph)]
    for title, parsed in manual["prose"]:
        page += [f".SH {title.upper()}"] + roff_blocks(parsed)
    page.append(".SH COMMANDS")
    for name, summary, synopsis in manual["commands"]:
        page += [f".SS {name}", roff(summary), ".PP", ".nf", roff(synopsis), ".fi"]
        page += option_entries(manual, name)
    page.append(".SH OPTIONS SEVERAL COMMANDS TAKE")
    for group, body in manual.get("groups_text", []):
        paragraphs = [p for kind, p in blocks(body) if kind == "paragraph"]
        page += [f".SS {group}"] + ([roff(paragraphs[0])] if paragraphs else [])
        page += option_entries(manual, group)
    page.append(".SH EXIT STATUS")
    for status, meaning in manual["exit"]:
        page += [".TP", status, roff(meaning)]
    for paragraph in manual.get("exit_text", []):
        page += [".PP", roff(paragraph)]
    page += [".SH SEE ALSO", "openssl(1), pkcs11-tool(1), softhsm2-util(1), tpm2_create(1)"]
    with open(out_path, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
            z.write(("\n".join(page) + "\n").encode())


def main():
    mode, source = sys.argv[1], sys.argv[2]
    manual = parse(source)
    if mode == "header":
        header(manual, sys.argv[3])
    elif mode == "manpage":
        manpage(manual, sys.argv[3], sys.argv[4])
    else:
        raise SystemExit(f"manual.py: unknown mode {mode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
