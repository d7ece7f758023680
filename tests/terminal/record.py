#!/usr/bin/env python3
"""Records a program in a pseudo-terminal as a stream case.

The program runs in a new pty of the given size with TERM set. Each time its
output has been quiet for a while the recorder notes a quiet point and types
the next key string; after the last one it waits for the program to end. The
case it writes feeds the recorded bytes in the same pieces and, at every
quiet point, checks every row and the cursor as kovax-cli render shows them.

Those expected screens are this terminal's own: look at them (the recorder
prints them to stderr) before committing a case, and keep only those that
show what the program meant to draw.

    tests/terminal/record.py --name "vim split" --term vt100 \\
        --keys ':split\\r' --keys ':qa!\\r' -- vim -u NONE -N -n notes.txt \\
        >> tests/terminal/cases/recorded.vt

Key strings take C escapes (\\r, \\e, \\xHH). Options after the command's name
belong to the command.
"""

import argparse
import shlex
import codecs
import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def unescape(text):
    return codecs.escape_decode(text.replace("\\e", "\\x1b").encode("utf-8"))[0]


def escape(data):
    out = []
    for b in data:
        c = chr(b)
        if c == "\r":
            out.append("\\r")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif b == 0x1B:
            out.append("\\e")
        elif c in '\\"':
            out.append("\\" + c)
        elif 0x20 <= b <= 0x7E:
            out.append(c)
        else:
            out.append("\\x%02X" % b)
    return out


def in_lines(data, width=76):
    """'in' lines of at most about width characters, split between escapes."""
    lines, line = [], ""
    for piece in escape(data):
        if len(line) + len(piece) > width:
            lines.append(line)
            line = ""
        line += piece
    if line:
        lines.append(line)
    return ['in "%s"' % l for l in lines]


def quote_text(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


class Recording:
    def __init__(self, argv, rows, cols, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # The size is the pty's before the program can ask for it.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.data = bytearray()
        self.ended = False

    def read_until_quiet(self, quiet, limit):
        """Reads until nothing came for quiet seconds (or limit passed, or the program ended)."""
        start = last = time.monotonic()
        while not self.ended:
            now = time.monotonic()
            if now - last >= quiet or now - start >= limit:
                return
            ready, _, _ = select.select([self.fd], [], [], min(quiet, 0.05))
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.ended = True
                return
            self.data += chunk
            last = time.monotonic()

    def send(self, keys):
        os.write(self.fd, keys)

    def finish(self, limit):
        self.read_until_quiet(limit, limit)
        if not self.ended:
            os.kill(self.pid, signal.SIGTERM)
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


def render(cli, sets, rows, data):
    """Screen rows, the cursor line and {(row, byte): 'rendition=.. charset=..'} of cells not plain."""
    with tempfile.NamedTemporaryFile(suffix=".bin") as f:
        f.write(data)
        f.flush()
        args = [cli, "render", "--cells"]
        for s in sets:
            args += ["--set", s]
        out = subprocess.run(args + [f.name], check=True, capture_output=True).stdout
    lines = out.decode("utf-8").split("\n")
    cursor = next(l for l in lines[rows:] if l.startswith("cursor "))
    cells = {}
    for l in lines[rows:]:
        if l.startswith("cell ") and not l.startswith("cell status"):
            _, row, col, look = l.split(" ", 3)
            cells[(int(row), int(col))] = look
    return lines[:rows], cursor, cells


def main():
    ap = argparse.ArgumentParser(description="Record a program in a pty as a stream case.")
    ap.add_argument("--name", required=True, help="the case name")
    ap.add_argument("--rows", type=int, default=24)
    ap.add_argument("--cols", type=int, default=80)
    ap.add_argument("--term", default="vt100", help="TERM for the program")
    ap.add_argument("--set", action="append", default=[], metavar="FIELD=VALUE",
                    help="a terminal setting for the case and the renderer (132 columns: screenWidth=1)")
    ap.add_argument("--keys", action="append", default=[], help="typed after the next quiet point")
    ap.add_argument("--quiet", type=float, default=0.7, help="seconds without output that make a quiet point")
    ap.add_argument("--limit", type=float, default=15, help="longest wait for a quiet point, seconds")
    ap.add_argument("--cwd", default=None, help="folder to run in (default: a new temporary one)")
    ap.add_argument("--cli", default=os.environ.get("KOVAX_CLI", os.path.join(ROOT, "build/bin/kovax-cli")))
    ap.add_argument("--note", default=None, help="a comment line for the case")
    ap.add_argument("--cells", action="store_true",
                    help="also check the renditions and charsets that changed at each quiet point")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no command to record")

    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "TERM": args.term, "LANG": "C", "LC_ALL": "C", "LINES": str(args.rows), "COLUMNS": str(args.cols)}
    with tempfile.TemporaryDirectory() as tmp:
        rec = Recording(command, args.rows, args.cols, env, args.cwd or tmp)
        points = []
        rec.read_until_quiet(args.quiet, args.limit)
        points.append(len(rec.data))
        for keys in args.keys:
            rec.send(unescape(keys))
            rec.read_until_quiet(args.quiet, args.limit)
            points.append(len(rec.data))
        rec.finish(max(args.quiet, 2.0))
        if len(rec.data) > points[-1]:
            points.append(len(rec.data))

    out = ["", "# Recorded: %s, TERM=%s, %d x %d%s." % (shlex.join(command), args.term, args.rows, args.cols,
                                                      ", keys " + " ".join(shlex.quote(k) for k in args.keys) if args.keys else "")]
    if args.note:
        out.append("# " + args.note)
    out.append("case " + args.name)
    out += ["set " + s for s in args.set]
    start = 0
    before = {}
    for n, end in enumerate(points):
        if end == start and n > 0:
            continue
        out += in_lines(bytes(rec.data[start:end]))
        rows, cursor, cells = render(args.cli, args.set, args.rows, bytes(rec.data[:end]))
        out.append("# quiet point %d" % (n + 1))
        out += ["row %d %s" % (i, quote_text(r)) for i, r in enumerate(rows)]
        out.append(cursor)
        if args.cells:
            # Renditions and charsets that changed since the last quiet point, in screen cells.
            plain = "rendition=0x0070 charset=0"
            changed = sorted(k for k in set(cells) | set(before) if cells.get(k, plain) != before.get(k, plain))
            runs = []  # [row, first, last, look], neighbours of one look joined
            for r, c in changed:
                look = cells.get((r, c), plain)
                if runs and runs[-1][0] == r and runs[-1][2] == c - 1 and runs[-1][3] == look:
                    runs[-1][2] = c
                else:
                    runs.append([r, c, c, look])
            out += ["cells %d %d %d %s" % tuple(run) for run in runs]
            before = cells
        print("---- quiet point %d, %s" % (n + 1, cursor), file=sys.stderr)
        for r in rows:
            print("|" + r, file=sys.stderr)
        start = end
    print("\n".join(out))


if __name__ == "__main__":
    main()
