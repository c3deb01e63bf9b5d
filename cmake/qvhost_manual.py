#!/usr/bin/python3
"""Writes the manual page qvhost(1) from the program's own help: the top level's, then
every command's, found through the commands each help lists, so that a command added to
the program is in the page at the next build.

Usage: qvhost_manual.py QVHOST VERSION OUT.1
"""
import gzip
import os
import re
import subprocess
import sys

SECTIONS = ("Options:", "Positionals:", "Subcommands:")
# An entry: its name, then its description after two spaces or more, or alone on its line
# with the description on the next (CLI11 moves it down when the name is long).
ENTRY = re.compile(r"^  (\S(?:.*?\S)?)(?: {2,}(\S.*))?$")


def help_of(qvhost, path):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    r = subprocess.run([qvhost] + path + ["--help"], capture_output=True, text=True, env=env, timeout=60)
    if r.returncode != 0:
        sys.exit(f"qvhost_manual: {' '.join(['qvhost'] + path)} --help failed: {r.stderr}")
    return r.stdout


def parse(text):
    """(description, usage, {section: [(name, description)]})"""
    lines = text.rstrip("\n").split("\n")
    description, usage, sections = [], "", {}
    current = None
    pending = None
    for line in lines:
        if line.startswith("Usage:"):
            usage = line[len("Usage:"):].strip()
        elif line in SECTIONS:
            current = sections.setdefault(line[:-1], [])
        elif current is None:
            if line.strip():
                description.append(line.strip())
        elif pending is not None and line.startswith(" " * 4) and line.strip():
            current.append((pending, line.strip()))
            pending = None
        elif (m := ENTRY.match(line)):
            if pending is not None:
                current.append((pending, ""))
            if m.group(2):
                current.append((m.group(1), m.group(2)))
                pending = None
            else:
                pending = m.group(1)
    if pending is not None and current is not None:
        current.append((pending, ""))
    return " ".join(description), usage, sections


def text(s):
    s = s.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + s if s[:1] in (".", "'") else s


def entries(out, items):
    for name, description in items:
        out.append(".TP")
        out.append("\\fB" + text(name) + "\\fR")
        if description:
            out.append(text(description))


def commands(qvhost, path=()):
    """Every command below `path`, depth first, each with its parsed help."""
    found = []
    description, usage, sections = parse(help_of(qvhost, list(path)))
    found.append((list(path), description, usage, sections))
    for name, _ in sections.get("Subcommands", []):
        found += commands(qvhost, path + (name,))
    return found


def main():
    qvhost, version, out_path = sys.argv[1:4]
    everything = commands(qvhost)
    _, top_description, top_usage, top_sections = everything[0]
    out = [
        f'.TH QVHOST 1 "" "qvhost {version}" "User Commands"',
        ".ad l",
        ".nh",
        ".SH NAME",
        "qvhost \\- " + text(top_description.removeprefix("qvhost: ")),
        ".SH SYNOPSIS",
        ".B qvhost",
        text(top_usage.removeprefix("qvhost").strip()),
        ".SH DESCRIPTION",
        "qvhost keeps a book (an SQLite file or a PostgreSQL database), loads the reconciliation "
        "module and works its two views, securities and profit and loss, headless from the command "
        "line or in its window (\\fBqvhost gui\\fR).",
        "Every command has \\fB\\-\\-help\\fR.",
        ".SH OPTIONS",
    ]
    entries(out, top_sections.get("Options", []))
    out.append(".SH COMMANDS")
    for path, description, usage, sections in everything[1:]:
        out.append(".SS " + '"' + text(" ".join(["qvhost"] + path)) + '"')
        out.append(text(description))
        if usage:
            out.append(".PP")
            out.append("Usage: " + text(usage))
        for section in ("Positionals", "Options"):
            # Every command's own --help; said once, at the top.
            items = [(n, d) for n, d in sections.get(section, []) if n != "-h,--help"]
            if items:
                out.append(".PP")
                out.append(section + ":")
                out.append(".RS")
                entries(out, items)
                out.append(".RE")
        if sections.get("Subcommands"):
            out.append(".PP")
            out.append("Commands: " + text(", ".join(n for n, _ in sections["Subcommands"])) + ".")
    out += [
        ".SH FILES",
        ".TP",
        ".I $XDG_CONFIG_HOME/qvhost/qvhost.ini",
        "(or \\fI~/.config/qvhost/qvhost.ini\\fR) what the window remembers: its place and size, the "
        "book last opened, the account sets last chosen and the statement and export folders.",
        ".SH ENVIRONMENT",
        ".TP",
        ".B PGPASSWORD, PGPASSFILE",
        "the password of a PostgreSQL book, read by libpq (or its ~/.pgpass); qvhost never stores one.",
        ".SH EXIT STATUS",
        "0 on success, 1 when a command fails, 2 for a wrong command line.",
    ]
    page = ("\n".join(out) + "\n").encode("utf-8")
    # The same bytes at every build: no time stamp in the compressed file.
    with open(out_path, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0, compresslevel=9) as z:
            z.write(page)


if __name__ == "__main__":
    main()
