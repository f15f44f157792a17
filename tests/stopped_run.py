#!/usr/bin/python3
"""The verdict on a run of a 2,000-order batch that a signal stopped, for the
end-to-end cases: tests/stopped_run.py NAME, where NAME.db is its database,
NAME.json its summary, NAME/CH its output base and NAME.spool its print
folder. Prints "ok" when database, summary and files agree, else what does not.
"""
import glob
import json
import os
import sqlite3
import sys

name = sys.argv[1]
db, summary, base, spool = name + ".db", name + ".json", name + "/CH", name + ".spool"
problems = []
s = json.load(open(summary))
c = sqlite3.connect(db)
posted = {r[0] for r in c.execute("SELECT CNSCIG FROM CIG WHERE CONTABILIZADO = '1'")}
said = {e["consecutive"]: e for e in s["entries"]}
for cns in posted:
    e = said.get(cns)
    if e is None:
        problems.append(cns + " posted but not in the summary")
        continue
    if e["outcome"] != "posted":
        problems.append(cns + " posted, summary says " + e["outcome"])
for cns, e in said.items():
    if e["outcome"] == "posted" and cns not in posted:
        problems.append(cns + " said posted, is not")
# Nothing half posted: each posted order has its four ledger rows and its bank movement, no other has any.
mch = dict(c.execute("SELECT MCPCNS, COUNT(*) FROM MCH GROUP BY MCPCNS"))
mbc = {r[0] for r in c.execute("SELECT CNSMBC FROM MBC")}
if set(mch) != posted:
    problems.append("ledger rows for %d orders, %d posted" % (len(mch), len(posted)))
if any(n != 4 for n in mch.values()):
    problems.append("an order with other than 4 ledger rows")
if mbc != posted:
    problems.append("bank movements for %d orders, %d posted" % (len(mbc), len(posted)))
# Every page made has its copy, and the index lists exactly them.
pages = sorted(e["page"] for e in s["entries"] if e["page"] > 0)
copies = sorted(glob.glob(base + "[0-9][0-9][0-9]*.wmf"))
if len(copies) != len(pages):
    problems.append("%d copies for %d pages" % (len(copies), len(pages)))
if pages:
    lines = open(base + ".wsy", "rb").read().decode("cp1252").split("\r\n")
    if lines[1:-1] != [base + "%03d.wmf" % k for k in range(1, len(pages) + 1)]:
        problems.append("index")
if glob.glob(os.path.dirname(base) + "/*.part"):
    problems.append("temporary files left beside the copies")
# A stop heeded during the batch prints nothing; a signal that came after the batch may find
# the job already handed to the print system, which is no fault.
if os.listdir(spool) and s["totals"]["not_taken"] > 0:
    problems.append("something was printed after the stop")
if s["totals"]["taken"] + s["totals"]["not_taken"] != 2000:
    problems.append("totals")
print("; ".join(problems) or "ok")
