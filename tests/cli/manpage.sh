# The man page trv07(1) tells the truth: every command of the program has its
# section, with exactly the options its --help lists, and every environment
# variable the options name is in ENVIRONMENT.
. "$(dirname "$0")/lib.sh"
page=${TRV07_SOURCE_DIR:?}/docs/trv07.1
out=$(/usr/bin/python3 - "$TRV07" "$page" <<'PY'
import re, subprocess, sys
trv07, page = sys.argv[1:3]

def help_of(path):
    return subprocess.run([trv07] + path + ["--help"], capture_output=True, text=True).stdout

def section(text, title):
    m = re.search(r"^%s:\n(.*?)(?:\n\n|\Z)" % title, text, re.S | re.M)
    return m.group(1) if m else ""

def commands(path=[]):
    text = help_of(path)
    found = {}
    if path:
        found[" ".join(path)] = text
    for line in section(text, "Subcommands").splitlines():
        m = re.match(r"  (\S+)", line)
        if m:
            found.update(commands(path + [m.group(1)]))
    return found

def options(text):
    names = set()
    for line in section(text, "Options").splitlines():
        m = re.match(r"  (-\S+)", line)
        if m:
            names |= {n for n in m.group(1).split(",") if n.startswith("--")}
    return names - {"--help", "--version"}

man = open(page, encoding="utf-8").read()
man_sections = {}
for m in re.finditer(r'^\.SS "?trv07 ([^"\n]+?)"?\n(.*?)(?=^\.S[SH] |\Z)', man, re.S | re.M):
    items = re.findall(r"^\.T[PQ]\n\\fB(\\-\\-(?:[a-z0-9]|\\-)+)", m.group(2), re.M)
    man_sections[m.group(1)] = {i.replace("\\-", "-") for i in items}

problems = []
program = commands()
for name, text in sorted(program.items()):
    if section(text, "Subcommands"):
        continue  # a group of commands: its members have the sections
    if name not in man_sections:
        problems.append('the man page has no section "trv07 %s"' % name)
        continue
    for o in sorted(options(text) - man_sections[name]):
        problems.append("trv07 %s %s is not in the man page" % (name, o))
    for o in sorted(man_sections[name] - options(text)):
        problems.append("the man page gives trv07 %s an option %s it does not have" % (name, o))
for name in sorted(set(man_sections) - set(program)):
    problems.append('the man page has a section "trv07 %s" for no command' % name)
environment = re.search(r"^\.SH ENVIRONMENT\n(.*?)(?=^\.SH )", man, re.S | re.M)
environment = environment.group(1) if environment else ""
for var in sorted(set(re.findall(r"\[(TRV07_[A-Z_]+)\]", "".join(program.values())))):
    if var.replace("_", "\\_") not in environment and var not in environment:
        problems.append("%s is not in ENVIRONMENT" % var)
for title in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "SETTINGS", "ENVIRONMENT", "FILES", "EXIT STATUS"):
    if not re.search(r"^\.SH \"?%s\"?$" % title, man, re.M):
        problems.append("the man page has no %s section" % title)
print("\n".join(problems) or "ok")
PY
)
check "the man page against the program's help" ok "$out"
# It is a man page man can show.
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  check "groff reads the man page without a warning" "" "$warnings"
fi
finish
