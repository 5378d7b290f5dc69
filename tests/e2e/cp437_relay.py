#!/usr/bin/python3
"""A CP437 terminal made of a UTF-8 one: runs a program on a pseudo-terminal of
its own and relays between it and this terminal, as luit -encoding CP437 does.
What the program writes is read as CP437 (each byte of 0x80 and above is one
character) and shown in UTF-8; what is typed here in UTF-8 goes to the program
in CP437 ('?' for a character CP437 lacks). Escape sequences are ASCII and pass
either way, so the terminal's answers to them reach the program unchanged.

    cp437_relay.py PROGRAM [ARGUMENT ...]

Exits with the program's exit code."""
import codecs
import os
import pty
import select
import sys
import termios
import tty


def main():
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    stdin = sys.stdin.fileno()
    saved = termios.tcgetattr(stdin) if os.isatty(stdin) else None
    if saved:
        tty.setraw(stdin)
    typed = codecs.getincrementaldecoder("utf-8")(errors="replace")
    try:
        while True:
            ready, _, _ = select.select([master, stdin], [], [])
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    break
                if not data:
                    break
                os.write(sys.stdout.fileno(), data.decode("cp437").encode("utf-8"))
            if stdin in ready:
                data = os.read(stdin, 4096)
                if not data:
                    break
                os.write(master, typed.decode(data).encode("cp437", errors="replace"))
    finally:
        if saved:
            termios.tcsetattr(stdin, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


main()
