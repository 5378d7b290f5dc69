#!/usr/bin/env python3
"""Writes PLB31.QST, the fixed question file of the export tests, byte by byte.

    python3 make_questions.py [output]     (default: PLB31.QST beside this script)

The records, by number: 0 a plain question with a CP437 letter; 1 deleted;
2 anonymous (its real author must never show); 3 nobody has voted; 4 fifteen
answers and a total of three digits; 5 texts with quotes, commas, a backslash and
colour markup, closed and left open; 6 damaged: a count of 40, no NUL in the
question and an answer, more votes than the total, an ESC and a TAB in texts;
7 damaged: a negative count. The expected exports of this file are the
results.* files beside it.
"""
import struct
import sys
from pathlib import Path

SIZE = 870


def record(question, answers, votes, author, *, count=None, total=None, allow_add=0,
           deleted=0, anonymous=0, real_author=b""):
    b = bytearray(SIZE)
    b[0:len(question)] = question
    for i, a in enumerate(answers):
        b[71 + 46 * i:71 + 46 * i + len(a)] = a
    struct.pack_into("<h", b, 761, len(answers) if count is None else count)
    for i, v in enumerate(votes):
        struct.pack_into("<H", b, 763 + 2 * i, v)
    struct.pack_into("<H", b, 793, sum(votes) if total is None else total)
    b[795], b[796], b[797] = allow_add, deleted, anonymous
    b[798:798 + len(author)] = author
    b[834:834 + len(real_author)] = real_author
    assert len(b) == SIZE
    return bytes(b)


records = [
    record(b"Which colour do you like best?", [b"Red", b"Blue", b"Green", b"Caf\x82 au lait"],
           [12, 7, 2, 1], b"Jane Caller", allow_add=1),
    record(b"A question the sysop deleted", [b"Yes", b"No"], [4, 4], b"Old Caller", deleted=1),
    record(b"Should the board stay open all night?", [b"Yes", b"No"], [2, 1], b"Anonymous",
           anonymous=1, real_author=b"Bob Secret"),
    record(b"Best door of all time?", [b"This one", b"Another one", b"None"], [0, 0, 0],
           b"Dana Whitfield"),
    record(b"Pick a number from one to fifteen",
           [b"Number %d" % (n + 1) for n in range(15)],
           [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18], b"Count Person"),
    record(b'Say "hello", world\\ or not?',
           [b"a, b", b'quoted "x"', b"`bright red`Red`grey` text", b"half`open"],
           [1, 1, 1, 1], b"Mark Up"),
    record(b"Q" * 71,
           [b"A" * 46, b"Esc\x1b[2Jhere", b"Tab\there"] + [b"Slot %d" % (n + 4) for n in range(12)],
           [500, 1, 1] + [0] * 12, b"Broken Record", count=40, total=3),
    record(b"No answers at all", [], [], b"Empty Answers", count=-2, total=5),
]

out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("PLB31.QST")
out.write_bytes(b"".join(records))
