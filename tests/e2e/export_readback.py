#!/usr/bin/env python3
"""plbexp's CSV and JSON read back with Python's own csv and json readers.

    python3 export_readback.py PLBEXP_BINARY

Writes a question file of its own (with struct, not with the door's code), runs
the export in both data formats and checks every value against the records:
texts through Python's cp437 codec, shares truncated and never above 100,
anonymous authors as "Anonymous" and their names nowhere, deleted questions left
out, the bytes valid UTF-8, and a CSV text that a spreadsheet would run as a
formula given an apostrophe in front (in JSON it stays as it is). Exits 1 on the
first difference.
"""
import csv
import io
import json
import os
import struct
import subprocess
import sys
import tempfile

SIZE = 870


def record(question, answers, votes, author, *, total=None, deleted=0, anonymous=0, real_author=b""):
    b = bytearray(SIZE)
    b[0:len(question)] = question
    for i, a in enumerate(answers):
        b[71 + 46 * i:71 + 46 * i + len(a)] = a
    struct.pack_into("<h", b, 761, len(answers))
    for i, v in enumerate(votes):
        struct.pack_into("<H", b, 763 + 2 * i, v)
    struct.pack_into("<H", b, 793, sum(votes) if total is None else total)
    b[796], b[797] = deleted, anonymous
    b[798:798 + len(author)] = author
    b[834:834 + len(real_author)] = real_author
    return bytes(b)


QUESTIONS = [
    # (question, answers, votes, author, options)
    (b'Comma, "quotes" and a backslash \\ here?', [b"one, two", b'say "x"', b"\\n is no line break"],
     [5, 3, 1], b"Jos\x82 M\x81ller", {}),
    (b"Deleted one", [b"a"], [1], b"Someone", {"deleted": 1}),
    (b"Who wrote this?", [b"Nobody knows", b"Somebody"], [1, 1], b"Anonymous",
     {"anonymous": 1, "real_author": b"Hidden Caller"}),
    (b"\xc9\xcd\xbb box \xb0\xb1\xb2 and \xe0\xe1\xe3 Greek, \xab \xfd \xf8", [b"\x80\x9a\xa5", b"plain"],
     [65535, 1], b"Box Drawer", {"total": 65535}),
    (b"Q" * 70, [b"A" * 45, b"B" * 45], [0, 0], b"N" * 35, {}),
    # Texts a spreadsheet would run as formulas.
    (b'=HYPERLINK("http://x","click")', [b"+1", b"@SUM(A1)", b"-2", b"a=b"], [1, 2, 3, 0], b"-Dash", {}),
]

# A CSV text that begins with one of these has an apostrophe before it.
FORMULA_STARTS = "=+-@\t\r"


def csv_text(text):
    return "'" + text if text[:1] and text[0] in FORMULA_STARTS else text



def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def expected_questions():
    out = []
    for number, (q, answers, votes, author, opts) in enumerate(QUESTIONS):
        if opts.get("deleted"):
            continue
        total = opts.get("total", sum(votes))
        shown_author = "Anonymous" if opts.get("anonymous") else author.decode("cp437")
        out.append({
            "record": number,
            "question": q.decode("cp437"),
            "author": shown_author,
            "anonymous": bool(opts.get("anonymous")),
            "total_votes": total,
            "answers": [{"answer": i + 1, "text": a.decode("cp437"), "votes": v,
                         "percent": min(100, v * 100 // total) if total else 0}
                        for i, (a, v) in enumerate(zip(answers, votes))],
        })
    return out


def run(plbexp, directory, *args):
    done = subprocess.run([plbexp, *args], cwd=directory, capture_output=True)
    if done.returncode != 0 or done.stderr:
        fail(f"plbexp {' '.join(args)}: exit {done.returncode}, {done.stderr!r}")
    return done.stdout


def main():
    plbexp = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "PLB31.QST"), "wb") as f:
            for q, answers, votes, author, opts in QUESTIONS:
                f.write(record(q, answers, votes, author, **opts))
        expected = expected_questions()

        raw_json = run(plbexp, directory, "json")
        raw_csv = run(plbexp, directory, "csv", "polls.csv")
        with open(os.path.join(directory, "polls.csv"), "rb") as f:
            raw_csv_file = f.read()
        if raw_csv:
            fail("csv to a file also wrote to standard output")
        for name, raw in (("json", raw_json), ("csv", raw_csv_file)):
            try:
                raw.decode("utf-8", errors="strict")
            except UnicodeDecodeError as e:
                fail(f"{name} is not valid UTF-8: {e}")
            if b"Hidden Caller" in raw:
                fail(f"{name} names the anonymous author")
            if raw.startswith(b"\xef\xbb\xbf"):
                fail(f"{name} begins with a byte-order mark")

        got = json.loads(raw_json.decode("utf-8"))
        if got != {"questions": expected}:
            fail("json differs:\n" + json.dumps(got, indent=1, ensure_ascii=False) + "\nwant:\n" +
                 json.dumps({"questions": expected}, indent=1, ensure_ascii=False))

        if b"\r\n" not in raw_csv_file or raw_csv_file.replace(b"\r\n", b"").count(b"\n") != 0:
            fail("csv lines do not all end with CR LF")
        rows = list(csv.reader(io.StringIO(raw_csv_file.decode("utf-8"), newline="")))
        heads = ["record", "question", "author", "anonymous", "total_votes", "answer", "answer_text", "votes",
                 "percent"]
        if rows[0] != heads:
            fail(f"csv heads: {rows[0]}")
        want_rows = [[str(q["record"]), csv_text(q["question"]), csv_text(q["author"]),
                      "yes" if q["anonymous"] else "no", str(q["total_votes"]), str(a["answer"]),
                      csv_text(a["text"]), str(a["votes"]), str(a["percent"])]
                     for q in expected for a in q["answers"]]
        if not any(cell.startswith("'=") for row in rows for cell in row):
            fail("no formula text was exported")
        if rows[1:] != want_rows:
            fail(f"csv rows differ:\n{rows[1:]}\nwant:\n{want_rows}")
    print("json and csv read back as written")


if __name__ == "__main__":
    main()
