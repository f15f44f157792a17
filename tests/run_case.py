#!/usr/bin/python3
"""Runs one end-to-end case of the trv07 program: tests/run_case.py CASE TRV07.

A case is a text file of steps, one a line; `#` starts a comment line. Words
are split as a shell splits them (quotes group), but no shell runs. In every
word $WORK (the case's own folder), $DB (the case's host database: the SQLite
file $WORK/d.db, or, in a case that has the step `postgresql`, a schema of its
own on the PostgreSQL server that TRV07_TEST_PG names when it is set),
$SOURCE (the source tree) and, after `smtp`, $SMTP_URL and $MAILDIR stand for their values.

  postgresql            the case runs on PostgreSQL too (see $DB); anywhere
  run trv07 ARGS...     runs the program under test (or any other program on
                        PATH), standard input from /dev/null
  status N              the last run ended with exit status N
  stdout TEXT           its standard output is exactly TEXT (without the last
                        line end);
  stdout / ... / end    or exactly the lines between `stdout` and `end` (none:
                        empty)
  stderr TEXT, stderr / ... / end   the same for its standard error
  contains TEXT         its standard output and error hold TEXT (the rest of
                        the line)
  lacks TEXT            they do not hold TEXT
  count N TEXT          they hold TEXT exactly N times
  lines REGEX           keeps of the standard output only the lines that hold
                        a match of REGEX (Python's), for the checks after it
  line N                keeps only its line N (1 is the first)
  field N               keeps of each of its lines only word N (1 is the first)
  squeeze               turns every run of blanks and line ends in it into one blank
  matches REGEX         the standard output (without the last line end) matches
                        REGEX whole
  sql STATEMENT         runs one statement on $DB as another program would;
                        its rows (columns joined by "|", one row a line) become
                        the standard output (a real reads "1000.0" on SQLite,
                        "1000" on PostgreSQL: compare whole numbers or texts)
  write PATH TEXT       writes TEXT to PATH; \\t, \\n and \\\\ stand for a tab,
                        a line end and a backslash
  exists PATH           PATH exists
  absent PATH           PATH does not exist
  nonempty PATH         PATH is a file with something in it
  smtp                  starts an SMTP server on 127.0.0.1 for the case, which
                        delivers into the Maildir $MAILDIR
  mails N               the server has delivered N messages
  env NAME VALUE        sets NAME to VALUE for the later runs (no VALUE: unsets it)
  cups QUEUE...         starts a CUPS scheduler of the case's own with these
                        queues (the first is the default destination) and points
                        the later runs at it; a job for QUEUE arrives as the file
                        $CUPS_OUT/QUEUE.ps. Without root or CUPS the rest of the
                        case is skipped.
  python / ... / end    a Python check, run with the variables above in its
                        environment; it passes when it prints "ok"

The program's settings come from the case alone: its runs see no TRV07_*
variable nor PRINTER of the person running the tests, and their settings
files are $WORK/config/trv07/trv07.conf and $WORK/system.conf.

Every check runs, so one failure does not hide the next (but a program that
cannot be started ends the case); the case passes when none failed.
"""
import hashlib
import os
import re
import shlex
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"
SCRIPTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts")


class Case:
    def __init__(self, path, program):
        self.path = path
        self.program = os.path.abspath(program)
        self.work = tempfile.mkdtemp(prefix="trv07-case-", dir=os.environ.get("TMPDIR") or "/tmp")
        # The case's host database: a SQLite file, or, for a case that says
        # `postgresql` when TRV07_TEST_PG names a PostgreSQL server, a schema
        # of the case's own on it.
        steps = [l.strip() for l in open(path, encoding="utf-8")]
        self.pg = os.environ.get("TRV07_TEST_PG", "") if "postgresql" in steps else ""
        if self.pg:
            schema = "t_" + hashlib.md5(("%s-%d-%s" % (path, os.getpid(), self.work)).encode()).hexdigest()[:20]
            database = self.pg + ("&" if "?" in self.pg else "?") + "options=-csearch_path%3D" + schema
        else:
            database = os.path.join(self.work, "d.db")
        self.vars = {
            "WORK": self.work,
            "DB": database,
            "SOURCE": os.environ.get("TRV07_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(path)))),
        }
        self.stdout = ""  # of the last run
        self.stderr = ""
        self.output = ""  # its standard output and error
        self.status = None
        self.failures = 0
        self.smtpd = None
        self.cups = None
        self.env = {k: v for k, v in os.environ.items()
                    if not (k.startswith("TRV07_") and k != "TRV07_SOURCE_DIR") and k != "PRINTER"}
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        self.env["TRV07_SYSTEM_CONF"] = os.path.join(self.work, "system.conf")

    def expand(self, word):
        # Longest names first, so $DB never eats the start of a longer name.
        for name in sorted(self.vars, key=len, reverse=True):
            word = word.replace("$" + name, self.vars[name])
        return word

    def fail(self, line_no, what, expected=None, actual=None):
        self.failures += 1
        print("FAIL: %s:%d: %s" % (os.path.basename(self.path), line_no, what))
        if expected is not None:
            print("  expected: %r" % expected)
            print("  actual:   %r" % actual)

    def run(self, words):
        argv = [self.expand(w) for w in words]
        if argv and argv[0] == "trv07":
            argv[0] = self.program
        try:
            p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=120, cwd=self.work, env=self.env)
        except (OSError, subprocess.TimeoutExpired) as e:
            self.stdout, self.stderr, self.output, self.status = "", "", str(e), None
            return False
        self.stdout = p.stdout.decode("utf-8", "surrogateescape")
        self.stderr = p.stderr.decode("utf-8", "surrogateescape")
        self.output = self.stdout + self.stderr
        self.status = p.returncode
        return True

    def sql(self, statement):
        if self.pg:
            p = subprocess.run(["psql", self.vars["DB"], "-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1",
                                "-c", statement], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=120)
            out = p.stdout.decode("utf-8", "surrogateescape")
            if p.returncode != 0:
                return out.strip()
            self.stdout = self.output = out
            self.status = 0
            return None
        con = sqlite3.connect(self.vars["DB"], timeout=30)
        try:
            rows = con.execute(statement).fetchall()
            con.commit()
        except sqlite3.Error as e:
            return str(e)
        finally:
            con.close()
        self.stdout = self.output = "".join("|".join("" if v is None else str(v) for v in r) + "\n" for r in rows)
        self.status = 0
        return None

    def start_smtp(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        maildir = os.path.join(self.work, "mail")
        log = open(os.path.join(self.work, "smtpd.log"), "wb")
        self.smtpd = subprocess.Popen([PYTHON, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:%d" % port, "-c",
                                       "aiosmtpd.handlers.Mailbox", maildir], stdout=log, stderr=log)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                time.sleep(0.1)
        self.vars["SMTP_URL"] = "smtp://127.0.0.1:%d" % port
        self.vars["MAILDIR"] = maildir

    def start_cups(self, queues):
        """False when this machine cannot run a scheduler of the case's own."""
        if os.geteuid() != 0 or not os.path.exists("/usr/sbin/cupsd"):
            return False
        os.chmod(self.work, 0o711)  # the filters run as lp and must reach the queue's files
        folder = os.path.join(self.work, "cups")
        script = os.path.join(SCRIPTS, "cups-start.sh")
        p = subprocess.run(["bash", script, folder] + queues, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=120)
        if p.returncode != 0:
            print(p.stdout.decode("utf-8", "replace"))
            return False
        self.cups = folder
        self.env["CUPS_SERVER"] = p.stdout.decode().strip().splitlines()[-1]
        self.vars["CUPS_OUT"] = os.path.join(folder, "out")
        return True

    def mails(self):
        new = os.path.join(self.vars.get("MAILDIR", ""), "new")
        return len(os.listdir(new)) if os.path.isdir(new) else 0

    def block(self, lines, i):
        """The lines after line i up to its `end`, and the index after the `end`."""
        body = []
        i += 1
        while i < len(lines) and lines[i].rstrip("\n") != "end":
            body.append(lines[i].rstrip("\n"))
            i += 1
        return body, i + 1

    def execute(self):
        lines = open(self.path, encoding="utf-8").readlines()
        i = 0
        while i < len(lines):
            line_no, line = i + 1, lines[i].rstrip("\n")
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                i += 1
                continue
            verb, _, rest = stripped.partition(" ")
            text = self.expand(rest)
            if verb == "run":
                if not self.run(shlex.split(rest)):
                    self.fail(line_no, "could not run: " + self.output)
                    return  # the steps after it would only fail in its wake
            elif verb == "status":
                if self.status != int(rest):
                    self.fail(line_no, "exit status", int(rest), self.status)
                    print("  output:\n" + self.output)
            elif verb == "stdout" and not rest:
                body, i = self.block(lines, i)
                expected = "\n".join(self.expand(b) for b in body)
                if self.stdout.rstrip("\n") != expected:
                    self.fail(line_no, "standard output", expected, self.stdout.rstrip("\n"))
                continue
            elif verb == "stderr" and not rest:
                body, i = self.block(lines, i)
                expected = "\n".join(self.expand(b) for b in body)
                if self.stderr.rstrip("\n") != expected:
                    self.fail(line_no, "standard error", expected, self.stderr.rstrip("\n"))
                continue
            elif verb == "stderr":
                if self.stderr.rstrip("\n") != text:
                    self.fail(line_no, "standard error", text, self.stderr.rstrip("\n"))
            elif verb == "stdout":
                if self.stdout.rstrip("\n") != text:
                    self.fail(line_no, "standard output", text, self.stdout.rstrip("\n"))
            elif verb == "contains":
                if text not in self.output:
                    self.fail(line_no, "%r not in the output:\n%s" % (text, self.output))
            elif verb == "lacks":
                if text in self.output:
                    self.fail(line_no, "%r in the output:\n%s" % (text, self.output))
            elif verb == "count":
                n, _, needle = text.partition(" ")
                if self.output.count(needle) != int(n):
                    self.fail(line_no, "times %r is in the output" % needle, int(n), self.output.count(needle))
            elif verb == "postgresql" and not rest:
                pass  # read when the case was opened
            elif verb == "squeeze":
                self.stdout = self.output = " ".join(self.stdout.split())
            elif verb in ("lines", "line", "field"):
                kept = self.stdout.splitlines()
                if verb == "lines":
                    kept = [l for l in kept if re.search(rest, l)]
                elif verb == "line":
                    kept = kept[int(rest) - 1:int(rest)]
                else:
                    kept = [l.split()[int(rest) - 1] if len(l.split()) >= int(rest) else "" for l in kept]
                self.stdout = self.output = "".join(l + "\n" for l in kept)
            elif verb == "matches":
                if not re.fullmatch(rest, self.stdout.rstrip("\n")):
                    self.fail(line_no, "standard output does not match %r:\n%s" % (rest, self.stdout))
            elif verb == "sql":
                error = self.sql(text)
                if error:
                    self.fail(line_no, "sql: " + error)
            elif verb == "write":
                path, _, data = rest.partition(" ")
                data = data.replace("\\\\", "\0").replace("\\t", "\t").replace("\\n", "\n").replace("\0", "\\")
                os.makedirs(os.path.dirname(self.expand(path)) or ".", exist_ok=True)
                with open(self.expand(path), "w", encoding="utf-8") as f:
                    f.write(data)
            elif verb == "env":
                name, _, value = text.partition(" ")
                if value:
                    self.env[name] = value
                else:
                    self.env.pop(name, None)
            elif verb == "exists":
                if not os.path.exists(text):
                    self.fail(line_no, text + " does not exist")
            elif verb == "nonempty":
                if not os.path.isfile(text) or os.path.getsize(text) == 0:
                    self.fail(line_no, text + " is missing or empty")
            elif verb == "absent":
                if os.path.exists(text):
                    self.fail(line_no, text + " exists")
            elif verb == "smtp":
                self.start_smtp()
            elif verb == "cups":
                if not self.start_cups(shlex.split(text)):
                    print("skipped from line %d: no CUPS scheduler of the case's own here" % line_no)
                    return
            elif verb == "mails":
                if self.mails() != int(rest):
                    self.fail(line_no, "messages delivered", int(rest), self.mails())
            elif verb == "python" and not rest:
                body, i = self.block(lines, i)
                env = dict(os.environ, **self.vars)
                p = subprocess.run([PYTHON, "-c", "\n".join(body)], env=env, cwd=self.work,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                verdict = p.stdout.decode("utf-8", "replace").strip()
                if verdict != "ok":
                    self.fail(line_no, "python check", "ok", verdict)
                continue
            else:
                self.fail(line_no, "unknown step: " + line)
            i += 1

    def close(self):
        if self.cups:
            subprocess.run(["bash", os.path.join(SCRIPTS, "cups-stop.sh"), self.cups],
                           timeout=60)
        if self.smtpd:
            self.smtpd.terminate()
            try:
                self.smtpd.wait(10)
            except subprocess.TimeoutExpired:
                self.smtpd.kill()
                self.smtpd.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print("usage: run_case.py CASE TRV07", file=sys.stderr)
        return 2
    case = Case(sys.argv[1], sys.argv[2])
    try:
        case.execute()
    finally:
        case.close()
    if case.failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
