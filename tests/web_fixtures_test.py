#!/usr/bin/env python3
"""Web copies as browsers put them on the clipboard, through lumeno transform.

Each tests/fixtures/web/web-NAME.html is the HTML flavour of one copy; beside
it NAME.txt is its plain-text flavour and NAME.url the page's address, when
there are ones. What must come out, one item a line:
  NAME.expect       lines found in the Markdown
  NAME.expect-re    regular expressions matching a line of the Markdown
  NAME.forbid       lines the Markdown must not have (whole lines, trimmed)
  NAME.expect-html  pieces of the HTML flavour
  NAME.forbid-html  pieces the HTML flavour must not hold

usage: web_fixtures_test.py LUMENO FOLDER
"""
import json
import os
import re
import subprocess
import sys


def items(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def check(lumeno, base):
    args = [lumeno, "transform", "--html", base + ".html", "--output", "json"]
    if os.path.exists(base + ".txt"):
        args += ["--text", base + ".txt"]
    if os.path.exists(base + ".url"):
        with open(base + ".url", encoding="utf-8") as f:
            args += ["--source-url", f.read().strip()]
    run = subprocess.run(args, capture_output=True, timeout=30)
    if run.returncode != 0:
        return ["lumeno transform failed: " + run.stderr.decode(errors="replace")]
    result = json.loads(run.stdout)
    markdown, html = result.get("markdown", ""), result.get("html", "")
    lines = {line.strip() for line in markdown.split("\n")}
    problems = []
    problems += ["Markdown lacks %r" % e for e in items(base + ".expect") if e.strip() not in markdown]
    problems += ["no Markdown line matches %r" % e for e in items(base + ".expect-re")
                 if not re.search(e, markdown, re.M)]
    problems += ["Markdown has the line %r" % e for e in items(base + ".forbid") if e.strip() in lines]
    problems += ["HTML lacks %r" % e for e in items(base + ".expect-html") if e.strip() not in html]
    problems += ["HTML has %r" % e for e in items(base + ".forbid-html") if e.strip() in html]
    return problems


def main():
    lumeno, folder = sys.argv[1], sys.argv[2]
    names = sorted(n[:-5] for n in os.listdir(folder) if n.startswith("web-") and n.endswith(".html"))
    failed = 0
    for name in names:
        problems = check(lumeno, os.path.join(folder, name))
        for p in problems:
            print("%s: %s" % (name, p))
        failed += bool(problems)
    print("%d of %d web copies come out as they looked" % (len(names) - failed, len(names)))
    return 1 if failed or not names else 0


if __name__ == "__main__":
    sys.exit(main())
