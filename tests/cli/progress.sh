# The progress line on a terminal of 80 columns: one line redrawn in place,
# never longer than the terminal, with the window's texts, the real share of
# the batch and the phases after it; nothing on standard error otherwise.
. "$(dirname "$0")/lib.sh"
db=$WORK/d.db
"$TRV07" demo --db "$db" >/dev/null
# A long batch: the same order again and again (taken up once, then logged).
{ for _ in $(seq 1 600); do echo OP-0001; done; printf 'OP-0002\tCIG\tN\nOG-0001 CIG G\n'; } > "$WORK/sel"
out=$(/usr/bin/python3 - "$TRV07" "$db" "$WORK" <<'PY'
import fcntl, os, pty, re, struct, subprocess, sys, termios
trv07, db, work = sys.argv[1:4]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
p = subprocess.Popen([trv07, "run", "--db", db, "--selection", work + "/sel", "--destination", "MetaFile",
                      "--output", work + "/m/c", "--no-print"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=slave)
os.close(slave)
data = b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
p.wait()
text = data.decode("utf-8")
# The progress line is everything before the run's closing summary.
line = text[:re.search(r"trv07: run \S+ by ", text).start()]
draws = [re.sub(r"\x1b\[K", "", d) for d in re.split(r"[\r\n]", line) if d.strip() and "trv07:" not in d]
problems = []
# Redrawn in place: a new line only for a message the run writes meanwhile.
messages = sum(1 for l in line.split("\n") if "trv07:" in l)
if line.count("\n") > messages + 1 or not line.endswith("\n"):
    problems.append("the progress line is not redrawn in place: %r" % line[:300])
if any(len(d.rstrip("\n")) > 79 for d in draws):
    problems.append("a draw is wider than 79 columns: %r" % max(draws, key=len))
for needle in ("Generando Cheques 100", "% Procesado", "entry 1 of 602", "entry 602 of 602", "page copies 3 of 3",
               "preview"):
    if needle not in line:
        problems.append("%r never shown" % needle)
if len(draws) > 400:
    problems.append("%d draws for a short run" % len(draws))
print("\n".join(problems) or "ok")
PY
)
check "the progress line on an 80-column terminal" ok "$out"
err=$("$TRV07" run --db "$db" --no-print OP-0003 2>&1 >/dev/null </dev/null)
case "$err" in *Procesado*|*"entry 1 of"*) echo "FAIL: a progress line was drawn without a terminal"; failures=$((failures + 1)) ;; esac
err=$("$TRV07" run --db "$db" --no-print --progress OP-0004 2>&1 >/dev/null </dev/null)
contains "--progress draws it anyway" "entry 1 of 1" "$err"
finish
