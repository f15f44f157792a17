#!/usr/bin/python3
"""Runs one end-to-end case of the trv07 program: tests/run_case.py CASE TRV07.

A case is a text file of steps, one a line; `#` starts a comment line. Words
are split as a shell splits them (quotes group), but no shell runs. In every
word $WORK (the case's own folder, where its runs start and where relative
paths of the checks are taken from), $DB (the case's host database: the
SQLite file $WORK/d.db, or, in a case that has the step `postgresql`, a schema
of its own on the PostgreSQL server that TRV07_TEST_PG names when it is set),
$SOURCE (the source tree), $TRV07 (the program under test), $LOGIN (the login
of the person running the tests), $BATCH_GEN (the program that makes a batch
of N orders: BATCH_GEN DB N writes DB and its selection file DB.sel), $JOBS
(build jobs), the variables of `set`, `keep` and `for`, and those that the
servers below set stand for their values. Longer names are replaced first.

Set-up and runs
  postgresql            the case runs on PostgreSQL too (see $DB); anywhere.
                        A case without it is skipped (exit 77) when
                        TRV07_TEST_PG is set: it runs in the SQLite pass alone
  run PROGRAM ARGS...   runs the program under test (PROGRAM `trv07`) or any
                        other program on PATH, standard input from /dev/null
  input TEXT            the next run reads TEXT on its standard input (typed at
                        its terminal under `tty`); \\t, \\n, \\r, \\xHH and \\\\
                        stand for a tab, a line end, a carriage return, the
                        byte HH and a backslash, here and in `write`, `set`, `file`
  tty COLSxROWS[:FDS] PROGRAM ARGS...
                        runs it with its standard input, output and error (or
                        only the streams FDS names, e.g. 80x24:2) on a pseudo-
                        terminal of that size, which is its controlling
                        terminal; what the terminal showed is the run's
                        standard output (its standard error when FDS holds 2
                        but not 1); streams not on the terminal are as in `run`
  start NAME [tty COLSxROWS[:FDS]] PROGRAM ARGS...
                        starts a run in the background, its standard output
                        and error together (and what its terminal shows, when
                        it has one as under `tty`) into the file $WORK/NAME.out
  await NAME REGEX [N]  waits until that file holds N matches of REGEX (1 when
                        not given), e.g. N draws of the progress line; fails
                        when the run ends first
  appears NAME PATH     waits until PATH exists; fails when the run ends first
  signal NAME SIGNAL    sends the signal (INT, TERM, KILL, STOP, CONT, ...) to it
  type NAME TEXT        types TEXT (escapes as in `input`) at the terminal of a
                        run started with `tty`
  wait NAME [SECONDS]   waits for its end (killing it after SECONDS, 120 when
                        not given); it is then the last run, its file's text
                        the standard output
  sleep SECONDS
  env NAME VALUE        sets NAME to VALUE for the later runs (no VALUE: unsets it)
  path FOLDER           puts FOLDER first on the later runs' PATH
  program NAME / ... / end
                        writes the lines as the executable $WORK/bin/NAME (a
                        stand-in for a program) and puts $WORK/bin first on PATH
  umask MODE            the later runs' umask (octal)
  set NAME TEXT         $NAME stands for TEXT (escapes as in `input`)
  keep NAME             $NAME stands for the standard output, without its last line end
  write PATH TEXT       writes TEXT (escapes as in `input`) to PATH
  sql STATEMENT         runs one statement on $DB as another program would;
                        its rows (columns joined by "|", one row a line) become
                        the standard output (a real reads "1000.0" on SQLite,
                        "1000" on PostgreSQL: compare whole numbers or texts)
  sha256 PATH...        lines "HASH  PATH" of the files (patterns as in
                        `files`, their matches in name order) become the
                        standard output, as sha256sum writes them

Servers and places of the case's own (each stopped when the case ends)
  smtp                  an SMTP server on 127.0.0.1 that delivers into the
                        Maildir $MAILDIR; its address is $SMTP_URL
  smtp drop|silent      one that drops the line in the middle of DATA, or one
                        that never answers: $SMTP_DROP_URL, $SMTP_SILENT_URL
  mails N               the working server has delivered N messages
  cups QUEUE...         a CUPS scheduler with these queues (the first is the
                        default destination) that the later runs use; a job for
                        QUEUE arrives as the file $CUPS_OUT/QUEUE.ps
  pgserver              a PostgreSQL server at $PG_URL (beside the one of
                        TRV07_TEST_PG); `pgserver stop` stops it (fast, as an
                        administrator would), `pgserver start` starts it again
  mounts                the case runs in a mount namespace of its own, so its
                        runs may `run mount ...` (e.g. a small tmpfs); they are
                        undone when it ends
  needs PROGRAM...      these programs are on PATH
  unprivileged          the tests do not run as root (who reads every file)
  When a server, the mount namespace or a needed program is not to be had
  here (no root, not installed), or root runs a case that must not, the rest
  of the case is skipped.

Checks of the last run (or of the text a step made its standard output)
  status N              its exit status is N (128 + the signal's number when a
                        signal ended it)
  within SECONDS        it took less than SECONDS
  stdout TEXT           its standard output is exactly TEXT (without the last
                        line end); stdout / ... / end: exactly those lines (none:
                        empty)
  stderr TEXT, stderr / ... / end   the same for its standard error
  contains TEXT         its standard output and error hold TEXT (the rest of
                        the line)
  lacks TEXT            they do not hold TEXT
  count N TEXT          they hold TEXT exactly N times
  matches REGEX         the standard output (without the last line end) matches
                        REGEX (Python's) whole
  python / ... / end    a Python check, run with the variables above in its
                        environment (beside those of the runs) and the standard
                        output on its standard input; it passes when it prints "ok"
Filters, for the checks after them
  both                  the standard output becomes the output and error together
  lines REGEX           keeps of the standard output only the lines that hold
                        a match of REGEX
  line N                keeps only its line N (1 is the first)
  field N               keeps of each of its lines only word N (1 is the first)
  squeeze               turns every run of blanks and line ends in it into one blank
Checks of files (a relative PATH is taken from $WORK)
  exists PATH           PATH exists
  absent PATH           PATH does not exist
  nonempty PATH         PATH is a file with something in it
  file PATH TEXT        the file's bytes are exactly TEXT (escapes as in
                        `input`); file PATH / ... / end: exactly those lines,
                        each ended by a line end
  files N PATTERN       N paths match PATTERN (*, ? and [...] as in a shell,
                        names that start with a dot included): FOLDER/* with
                        N 0 says the folder is empty
  mode MODE PATH...     each path (patterns as in `files`) exists with the
                        permission bits MODE (octal), e.g. 600

A table of cases: the steps between `do` and `done` run once for each row
between `for` and `do`, its words standing for the names:
  for NAME...
  WORD...
  do
  ...
  done

The program's settings come from the case alone: its runs see no TRV07_*
variable nor PRINTER of the person running the tests, and their settings
files are $WORK/config/trv07/trv07.conf and $WORK/system.conf.

Every check runs, so one failure does not hide the next (but a program that
cannot be started ends the case); the case passes when none failed.
"""
import ctypes
import fcntl
import glob
import hashlib
import os
import pty
import pwd
import re
import selectors
import shlex
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

PYTHON = "/usr/bin/python3"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(ROOT, "scripts")
TIMEOUT = 120  # seconds a run, a wait or an await may take
BLOCKS = {"stdout", "stderr", "python"}  # verbs whose lines follow up to `end` when they have no argument


def unescape(text):
    """The bytes of TEXT, with \\t \\n \\r \\xHH and \\\\ replaced."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n in "tnr\\":
                out += {"t": b"\t", "n": b"\n", "r": b"\r", "\\": b"\\"}[n]
                i += 2
                continue
            if n == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", text[i + 2:i + 4]):
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
        out += c.encode("utf-8", "surrogateescape")
        i += 1
    return bytes(out)


def decode(data):
    return data.decode("utf-8", "surrogateescape")


def status_of(returncode):
    return 128 - returncode if returncode is not None and returncode < 0 else returncode


class Step:
    def __init__(self, line_no, verb, rest, body=None, rows=None):
        self.line_no, self.verb, self.rest = line_no, verb, rest
        self.body = body  # the lines of a block, or the steps of a table
        self.rows = rows  # a table's rows


def parse(lines, i=0, until=None):
    """The steps of lines[i:] up to the line `until`, and the index after it."""
    steps = []
    while i < len(lines):
        line_no, stripped = i + 1, lines[i].strip()
        i += 1
        if not stripped or stripped.startswith("#"):
            continue
        if stripped == until:
            return steps, i
        verb, _, rest = stripped.partition(" ")
        rest = rest.strip()
        if (verb in BLOCKS and not rest) or verb == "program" or (verb == "file" and len(rest.split()) == 1):
            body = []
            while i < len(lines) and lines[i].rstrip("\n") != "end":
                body.append(lines[i].rstrip("\n"))
                i += 1
            steps.append(Step(line_no, verb, rest, body=body))
            i += 1
        elif verb == "for":
            rows = []
            while i < len(lines) and lines[i].strip() != "do":
                if lines[i].strip() and not lines[i].strip().startswith("#"):
                    rows.append((i + 1, lines[i].strip()))
                i += 1
            body, i = parse(lines, i + 1, "done")
            steps.append(Step(line_no, verb, rest, body=body, rows=rows))
        else:
            steps.append(Step(line_no, verb, rest))
    if until:
        raise SyntaxError("no `%s` for the steps before line %d" % (until, i))
    return steps, i


class Skip(Exception):
    pass


class Case:
    def __init__(self, path, program):
        self.path = os.path.abspath(path)
        self.program = os.path.abspath(program)
        self.work = tempfile.mkdtemp(prefix="trv07-case-", dir=os.environ.get("TMPDIR") or "/tmp")
        self.steps, _ = parse(open(self.path, encoding="utf-8").readlines())
        # The case's host database: a SQLite file, or, for a case that says
        # `postgresql` when TRV07_TEST_PG names a PostgreSQL server, a schema
        # of the case's own on it.
        wants_pg = any(s.verb == "postgresql" for s in self.steps)
        self.pg = os.environ.get("TRV07_TEST_PG", "") if wants_pg else ""
        if self.pg:
            schema = "t_" + hashlib.md5(("%s-%d-%s" % (path, os.getpid(), self.work)).encode()).hexdigest()[:20]
            database = self.pg + ("&" if "?" in self.pg else "?") + "options=-csearch_path%3D" + schema
        else:
            database = os.path.join(self.work, "d.db")
        self.vars = {
            "WORK": self.work,
            "DB": database,
            "SOURCE": os.environ.get("TRV07_SOURCE_DIR", ROOT),
            "TRV07": self.program,
            "LOGIN": pwd.getpwuid(os.geteuid()).pw_name,
            "BATCH_GEN": os.environ.get("TRV07_BATCH_GEN", "batch_gen"),
            "JOBS": os.environ.get("TRV07_BUILD_JOBS") or str(os.cpu_count() or 2),
        }
        self.stdout = ""  # of the last run
        self.stderr = ""
        self.output = ""  # its standard output and error
        self.status = None
        self.elapsed = 0.0
        self.input = None  # bytes for the next run's standard input
        self.umask = None
        self.failures = 0
        self.row = ""  # the table row being run, for the failure messages
        self.servers = []  # background programs of the case: (name, Popen)
        self.background = {}  # NAME: (Popen, its output file, start time)
        self.terminals = {}  # NAME: the master side of the terminal of a run started with `tty`
        self.cups = None
        self.pgserver = None
        self.mounted = False
        self.env = {k: v for k, v in os.environ.items()
                    if not (k.startswith("TRV07_") and k != "TRV07_SOURCE_DIR") and k != "PRINTER"}
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        self.env["TRV07_SYSTEM_CONF"] = os.path.join(self.work, "system.conf")
        os.chdir(self.work)

    def expand(self, word):
        # Longest names first, so $DB never eats the start of a longer name.
        for name in sorted(self.vars, key=len, reverse=True):
            word = word.replace("$" + name, self.vars[name])
        return word

    def words(self, rest):
        return [self.expand(w) for w in shlex.split(rest)]

    def fail(self, step, what, expected=None, actual=None):
        self.failures += 1
        print("FAIL: %s:%d%s: %s" % (os.path.basename(self.path), step.line_no, self.row, what))
        if expected is not None:
            print("  expected: %r" % expected)
            print("  actual:   %r" % actual)

    def take(self, stdout, stderr, status):
        self.stdout, self.stderr = decode(stdout), decode(stderr)
        self.output = self.stdout + self.stderr
        self.status = status

    def argv(self, words):
        argv = list(words)
        if argv and argv[0] == "trv07":
            argv[0] = self.program
        return argv

    def preexec(self):
        if self.umask is not None:
            os.umask(self.umask)

    def run(self, words):
        data, self.input = self.input, None
        start = time.monotonic()
        try:
            p = subprocess.run(self.argv(words), input=data, stdin=None if data is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, cwd=self.work,
                               env=self.env, preexec_fn=self.preexec)
        except (OSError, subprocess.TimeoutExpired) as e:
            self.take(b"", str(e).encode(), None)
            return False
        self.elapsed = time.monotonic() - start
        self.take(p.stdout, p.stderr, status_of(p.returncode))
        return True

    def terminal(self, size):
        """A pseudo-terminal for COLSxROWS[:FDS]: its two ends, the streams on it, and what the child
        does before it starts (the terminal becomes its controlling terminal)."""
        m = re.fullmatch(r"(\d+)x(\d+)(?::([012]+))?", size)
        if not m:
            raise ValueError("a terminal is COLSxROWS[:FDS], not %r" % size)
        cols, rows, fds = int(m.group(1)), int(m.group(2)), m.group(3) or "012"
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

        def child():
            os.setsid()
            fcntl.ioctl(int(fds[0]), termios.TIOCSCTTY, 0)
            self.preexec()

        return master, slave, fds, child

    def tty(self, words):
        master, slave, fds, child = self.terminal(words[0] if words else "")
        data, self.input = self.input, None
        on = lambda fd: slave if str(fd) in fds else None
        start = time.monotonic()
        try:
            p = subprocess.Popen(self.argv(words[1:]), cwd=self.work, env=self.env, preexec_fn=child,
                                 stdin=on(0) or (subprocess.PIPE if data is not None else subprocess.DEVNULL),
                                 stdout=on(1) or subprocess.PIPE, stderr=on(2) or subprocess.PIPE)
        except OSError as e:
            os.close(master)
            os.close(slave)
            self.take(b"", str(e).encode(), None)
            return False
        os.close(slave)
        if data is not None:
            if "0" in fds:
                os.write(master, data)
            else:
                p.stdin.write(data)
                p.stdin.close()
        got = {master: b"", "1": b"", "2": b""}
        sel = selectors.DefaultSelector()
        sel.register(master, selectors.EVENT_READ, master)
        for name, stream in (("1", p.stdout), ("2", p.stderr)):
            if stream:
                sel.register(stream, selectors.EVENT_READ, name)
        while sel.get_map() and time.monotonic() - start < TIMEOUT:
            for key, _ in sel.select(1):
                try:
                    chunk = os.read(key.fd, 65536)
                except OSError:  # the terminal is gone once every program on it has ended
                    chunk = b""
                if chunk:
                    got[key.data] += chunk
                else:
                    sel.unregister(key.fileobj)
        os.close(master)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        self.elapsed = time.monotonic() - start
        if "1" in fds:
            got["1"] = got[master]
        elif "2" in fds:
            got["2"] = got[master]
        self.take(got["1"], got["2"], status_of(p.returncode))
        return True

    def start(self, name, words):
        path = os.path.join(self.work, name + ".out")
        out = open(path, "ab")
        data, self.input = self.input, None
        master = slave = None
        fds, preexec = "", self.preexec
        if words and words[0] == "tty":
            master, slave, fds, preexec = self.terminal(words[1] if len(words) > 1 else "")
            words = words[2:]
        on = lambda fd, other: slave if str(fd) in fds else other
        try:
            p = subprocess.Popen(self.argv(words), cwd=self.work, env=self.env, preexec_fn=preexec,
                                 stdin=on(0, subprocess.PIPE if data is not None else subprocess.DEVNULL),
                                 stdout=on(1, out), stderr=on(2, out))
        except OSError as e:
            out.close()
            for fd in (master, slave):
                if fd is not None:
                    os.close(fd)
            self.take(b"", str(e).encode(), None)
            return False
        out.close()
        drain = None
        if master is not None:
            os.close(slave)
            if data is not None and "0" in fds:
                os.write(master, data)
            drain = threading.Thread(target=self.drain, args=(master, path), daemon=True)
            drain.start()
            self.terminals[name] = master
        if data is not None and "0" not in fds:
            p.stdin.write(data)
            p.stdin.close()
        self.background[name] = (p, path, time.monotonic(), drain)
        return True

    @staticmethod
    def drain(master, path):
        """Copies what a terminal shows into the file, as it comes, until every program on it has ended."""
        with open(path, "ab") as f:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                f.write(chunk)
                f.flush()

    def await_(self, name, test, what):
        """None once test() holds while the run goes on, else what went wrong."""
        p = self.background[name][0]
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            ended = p.poll() is not None
            if test():
                return None
            if ended:
                return "%s ended before %s" % (name, what)
            time.sleep(0.01)
        return "%s: not %s in %d s" % (name, what, TIMEOUT)

    def matches_in_output(self, name, pattern, n):
        with open(self.background[name][1], "rb") as f:
            return len(re.findall(pattern, decode(f.read()))) >= n

    def wait(self, name, seconds=TIMEOUT):
        p, out, start, drain = self.background.pop(name)
        try:
            p.wait(seconds)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        self.elapsed = time.monotonic() - start
        if drain:
            drain.join(10)
        if name in self.terminals:
            os.close(self.terminals.pop(name))
        with open(out, "rb") as f:
            self.take(f.read(), b"", status_of(p.returncode))

    def sql(self, statement):
        if self.pg:
            p = subprocess.run(["psql", self.vars["DB"], "-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1",
                                "-c", statement], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=TIMEOUT)
            out = decode(p.stdout)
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

    def background_server(self, argv, port):
        log = open(os.path.join(self.work, "smtpd-%d.log" % port), "wb")
        self.servers.append(subprocess.Popen(argv, stdout=log, stderr=log))
        log.close()
        # A loaded machine may take a while to start Python's server.
        deadline = time.monotonic() + 60
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the test mail server on port %d did not start in 60 s" % port)
                time.sleep(0.1)

    def start_smtp(self, kind):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        if not kind:
            maildir = os.path.join(self.work, "mail")
            self.background_server([PYTHON, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:%d" % port, "-c",
                                    "aiosmtpd.handlers.Mailbox", maildir], port)
            self.vars["SMTP_URL"] = "smtp://127.0.0.1:%d" % port
            self.vars["MAILDIR"] = maildir
        else:
            faulty = os.path.join(self.vars["SOURCE"], "testing", "faulty_smtp.py")
            self.background_server([PYTHON, faulty, str(port), kind], port)
            self.vars["SMTP_%s_URL" % kind.upper()] = "smtp://127.0.0.1:%d" % port

    def start_cups(self, queues):
        """False when this machine cannot run a scheduler of the case's own."""
        if os.geteuid() != 0 or not os.path.exists("/usr/sbin/cupsd"):
            return False
        os.chmod(self.work, 0o711)  # the filters run as lp and must reach the queue's files
        folder = os.path.join(self.work, "cups")
        p = subprocess.run(["bash", os.path.join(SCRIPTS, "cups-start.sh"), folder] + queues,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        if p.returncode != 0:
            print(decode(p.stdout))
            return False
        self.cups = folder
        self.env["CUPS_SERVER"] = decode(p.stdout).strip().splitlines()[-1]
        self.vars["CUPS_OUT"] = os.path.join(folder, "out")
        return True

    def pg_ctl(self, *args):
        """Runs pg_ctl on the case's server, as its owner."""
        bins = ["/usr/lib/postgresql/15/bin"] + sorted(glob.glob("/usr/lib/postgresql/*/bin"), reverse=True)
        ctl = next((os.path.join(b, "pg_ctl") for b in bins if os.access(os.path.join(b, "pg_ctl"), os.X_OK)))
        argv = [ctl, "-D", os.path.join(self.pgserver, "data")] + list(args)
        if os.geteuid() == 0:
            argv = ["runuser", "-u", "postgres", "--"] + argv
        return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=TIMEOUT).returncode == 0

    def start_pgserver(self):
        """False when this machine cannot run a PostgreSQL server of the case's own."""
        folder = os.path.join(self.work, "pg")
        os.chmod(self.work, 0o755)  # the server runs as its own user
        p = subprocess.run(["bash", os.path.join(SCRIPTS, "pg-start.sh"), folder], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=TIMEOUT)
        if p.returncode != 0:
            print(decode(p.stdout))
            return False
        self.pgserver = folder
        self.vars["PG_URL"] = decode(p.stdout).strip().splitlines()[-1]
        return True

    def enter_mount_namespace(self):
        """False when the runner may not have a mount namespace of its own."""
        libc = ctypes.CDLL(None, use_errno=True)
        CLONE_NEWNS, MS_REC, MS_PRIVATE = 0x20000, 0x4000, 0x40000
        if libc.unshare(CLONE_NEWNS) != 0:
            return False
        # Mounts made here stay here.
        if libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
            return False
        self.mounted = True
        return True

    def unmount(self):
        """Undoes the mounts the case made under its folder, the deepest first."""
        libc = ctypes.CDLL(None, use_errno=True)
        points = []
        for line in open("/proc/self/mountinfo"):
            point = line.split()[4].encode().decode("unicode_escape")
            if point == self.work or point.startswith(self.work + "/"):
                points.append(point)
        for point in sorted(points, key=len, reverse=True):
            libc.umount2(point.encode(), 2)  # MNT_DETACH

    def mails(self):
        new = os.path.join(self.vars.get("MAILDIR", ""), "new")
        return len(os.listdir(new)) if os.path.isdir(new) else 0

    def matching(self, pattern):
        """The paths that match a pattern, in name order; the path itself when it has no pattern."""
        if not glob.has_magic(pattern):
            return [pattern] if os.path.lexists(pattern) else []
        return sorted(glob.glob(pattern, include_hidden=True))

    def execute(self, steps):
        for step in steps:
            if not self.step(step):
                return False
        return True

    def step(self, s):
        """Runs one step; False ends the case."""
        verb, rest = s.verb, s.rest
        text = self.expand(rest)
        if verb == "run":
            if not self.run(self.words(rest)):
                self.fail(s, "could not run: " + self.output)
                return False  # the steps after it would only fail in its wake
        elif verb == "tty":
            if not self.tty(self.words(rest)):
                self.fail(s, "could not run: " + self.output)
                return False
        elif verb == "start":
            w = self.words(rest)
            if not self.start(w[0], w[1:]):
                self.fail(s, "could not start: " + self.output)
                return False
        elif verb == "await":
            w = self.words(rest)
            n = int(w[2]) if len(w) > 2 else 1
            problem = self.await_(w[0], lambda: self.matches_in_output(w[0], w[1], n),
                                  "its output held %d matches of %r" % (n, w[1]))
            if problem:
                self.fail(s, problem)
        elif verb == "appears":
            name, path = self.words(rest)
            problem = self.await_(name, lambda: os.path.lexists(path), path + " appeared")
            if problem:
                self.fail(s, problem)
        elif verb == "signal":
            name, sig = self.words(rest)
            try:
                self.background[name][0].send_signal(signal.Signals["SIG" + sig.upper().removeprefix("SIG")])
            except ProcessLookupError:
                pass  # it has ended already
        elif verb == "type":
            name, typed = (text.split(None, 1) + [""])[:2]
            try:
                os.write(self.terminals[name], unescape(typed))
            except (KeyError, OSError) as e:
                self.fail(s, "cannot type at the terminal of %s: %s" % (name, e))
        elif verb == "wait":
            w = self.words(rest)
            self.wait(w[0], *(float(x) for x in w[1:2]))
        elif verb == "sleep":
            time.sleep(float(text))
        elif verb == "input":
            self.input = unescape(text)
        elif verb == "status":
            if self.status != int(text):
                self.fail(s, "exit status", int(text), self.status)
                print("  output:\n" + self.output)
        elif verb == "within":
            if self.elapsed >= float(text):
                self.fail(s, "the run took %.1f s, not less than %s" % (self.elapsed, text))
        elif verb in ("stdout", "stderr"):
            expected = "\n".join(self.expand(b) for b in s.body) if s.body is not None else text
            actual = (self.stdout if verb == "stdout" else self.stderr).rstrip("\n")
            if actual != expected:
                self.fail(s, "standard " + ("output" if verb == "stdout" else "error"), expected, actual)
        elif verb == "contains":
            if text not in self.output:
                self.fail(s, "%r not in the output:\n%s" % (text, self.output))
        elif verb == "lacks":
            if text in self.output:
                self.fail(s, "%r in the output:\n%s" % (text, self.output))
        elif verb == "count":
            n, _, needle = text.partition(" ")
            if self.output.count(needle) != int(n):
                self.fail(s, "times %r is in the output" % needle, int(n), self.output.count(needle))
        elif verb == "postgresql" and not rest:
            pass  # read when the case was opened
        elif verb == "both":
            self.stdout = self.output
        elif verb == "squeeze":
            self.stdout = self.output = " ".join(self.stdout.split())
        elif verb in ("lines", "line", "field"):
            kept = self.stdout.splitlines()
            if verb == "lines":
                kept = [l for l in kept if re.search(text, l)]
            elif verb == "line":
                kept = kept[int(text) - 1:int(text)]
            else:
                kept = [l.split()[int(text) - 1] if len(l.split()) >= int(text) else "" for l in kept]
            self.stdout = self.output = "".join(l + "\n" for l in kept)
        elif verb == "matches":
            if not re.fullmatch(text, self.stdout.rstrip("\n")):
                self.fail(s, "standard output does not match %r:\n%s" % (text, self.stdout))
        elif verb == "sql":
            error = self.sql(text)
            if error:
                self.fail(s, "sql: " + error)
        elif verb == "sha256":
            lines = []
            for pattern in self.words(rest):
                found = self.matching(pattern)
                if not found:
                    self.fail(s, pattern + ": no such file")
                    lines.append("(missing)  " + pattern)
                for path in found:
                    with open(path, "rb") as f:
                        lines.append("%s  %s" % (hashlib.sha256(f.read()).hexdigest(), path))
            self.stdout = self.output = "".join(l + "\n" for l in lines)
            self.status = 0
        elif verb == "write":
            path, _, data = rest.partition(" ")
            path = self.expand(path)
            os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
            with open(path, "wb") as f:
                f.write(unescape(self.expand(data)))
        elif verb == "file":
            path, _, data = rest.partition(" ")
            path = self.expand(path)
            if s.body is not None:
                expected = b"".join(unescape(self.expand(l)) + b"\n" for l in s.body)
            else:
                expected = unescape(self.expand(data))
            try:
                with open(path, "rb") as f:
                    actual = f.read()
            except OSError as e:
                actual = str(e).encode()
            if actual != expected:
                self.fail(s, path, expected, actual)
        elif verb == "program":
            folder = os.path.join(self.work, "bin")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, text)
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(self.expand(l) for l in s.body) + "\n")
            os.chmod(path, 0o755)
            self.add_path(folder)
        elif verb == "path":
            self.add_path(text)
        elif verb == "umask":
            self.umask = int(text, 8)
        elif verb == "set":
            name, _, value = rest.partition(" ")
            self.vars[name] = decode(unescape(self.expand(value)))
        elif verb == "keep":
            self.vars[text] = self.stdout.rstrip("\n")
        elif verb == "env":
            name, _, value = text.partition(" ")
            if value:
                self.env[name] = value
            else:
                self.env.pop(name, None)
        elif verb == "exists":
            if not os.path.exists(text):
                self.fail(s, text + " does not exist")
        elif verb == "nonempty":
            if not os.path.isfile(text) or os.path.getsize(text) == 0:
                self.fail(s, text + " is missing or empty")
        elif verb == "absent":
            if os.path.lexists(text):
                self.fail(s, text + " exists")
        elif verb == "files":
            n, _, pattern = text.partition(" ")
            found = self.matching(pattern)
            if len(found) != int(n):
                self.fail(s, "paths that match " + pattern, int(n), found)
        elif verb == "mode":
            w = self.words(rest)
            for pattern in w[1:]:
                found = self.matching(pattern)
                if not found:
                    self.fail(s, pattern + ": no such file")
                for path in found:
                    mode = "%o" % (os.lstat(path).st_mode & 0o7777)
                    if mode != w[0]:
                        self.fail(s, "the mode of " + path, w[0], mode)
        elif verb == "smtp":
            self.start_smtp(text)
        elif verb == "mails":
            if self.mails() != int(text):
                self.fail(s, "messages delivered", int(text), self.mails())
        elif verb == "cups":
            if not self.start_cups(shlex.split(text)):
                raise Skip("line %d: " % s.line_no + "no CUPS scheduler of the case's own here")
        elif verb == "pgserver":
            if not rest:
                if not self.start_pgserver():
                    raise Skip("line %d: " % s.line_no + "no PostgreSQL server of the case's own here")
            elif rest == "stop":
                if not self.pg_ctl("-m", "fast", "-w", "stop"):
                    self.fail(s, "the server did not stop")
            elif rest == "start":
                if not self.pg_ctl("-l", os.path.join(self.pgserver, "log"), "-w", "start"):
                    self.fail(s, "the server did not start")
            else:
                self.fail(s, "unknown step: pgserver " + rest)
        elif verb == "mounts":
            if not self.enter_mount_namespace():
                raise Skip("line %d: " % s.line_no + "no mount namespace of the case's own here")
        elif verb == "unprivileged":
            if os.geteuid() == 0:
                raise Skip("line %d: root reads and writes every file" % s.line_no)
        elif verb == "needs":
            missing = [p for p in self.words(rest) if not shutil.which(p, path=self.env.get("PATH"))]
            if missing:
                raise Skip("line %d: " % s.line_no + " ".join(missing) + " not installed here")
        elif verb == "python" and s.body is not None:
            env = dict(self.env, **self.vars)
            p = subprocess.run([PYTHON, "-c", "\n".join(s.body)], env=env, cwd=self.work,
                               input=self.stdout.encode("utf-8", "surrogateescape"),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
            verdict = p.stdout.decode("utf-8", "replace").strip()
            if verdict != "ok":
                self.fail(s, "python check", "ok", verdict)
        elif verb == "for":
            names = rest.split()
            for line_no, row in s.rows:
                values = self.words(row)
                if len(values) != len(names):
                    self.fail(Step(line_no, "for", row), "the row has %d words for %d names" % (len(values),
                                                                                               len(names)))
                    continue
                self.vars.update(zip(names, values))
                self.row = " (row of line %d)" % line_no
                go_on = self.execute(s.body)
                self.row = ""
                if not go_on:
                    return False
        else:
            self.fail(s, "unknown step: %s %s" % (verb, rest))
        return True

    def add_path(self, folder):
        self.env["PATH"] = folder + os.pathsep + self.env.get("PATH", os.defpath)

    def close(self):
        os.chdir("/")
        for p, _, _, drain in self.background.values():
            p.kill()
            p.wait()
            if drain:
                drain.join(10)
        if self.cups:
            subprocess.run(["bash", os.path.join(SCRIPTS, "cups-stop.sh"), self.cups], timeout=60)
        if self.pgserver:
            subprocess.run(["bash", os.path.join(SCRIPTS, "pg-stop.sh"), self.pgserver], timeout=60)
        for p in self.servers:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if self.mounted:
            self.unmount()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print("usage: run_case.py CASE TRV07", file=sys.stderr)
        return 2
    case = Case(sys.argv[1], sys.argv[2])
    if os.environ.get("TRV07_TEST_PG") and not case.pg:
        # Without `postgresql` the case runs on SQLite alone, which the suite's SQLite pass has done.
        case.close()
        print("skipped: a case on SQLite alone, run in the SQLite pass")
        return 77
    try:
        case.execute(case.steps)
    except Skip as e:
        print("skipped from here: " + str(e))
    finally:
        case.close()
    if case.failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
