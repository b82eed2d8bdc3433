#!/usr/bin/env python3
"""Runs a command in a pseudo-terminal and prints what its screen shows.

    pty_screen.py [--stdout FILE] -- COMMAND [ARG...]

The command's standard input, output and error are the terminal (standard
output goes to FILE instead when given), so a console program under Wine gets
a real console: Wine's console host draws on the terminal with cursor moves
and erasures, as it would in a terminal window. The bytes it sends are played
on a small screen (enough of VT100 for what a console host sends) and the
screen's lines are printed in UTF-8, trailing blanks removed. Exits with the
command's status; a control sequence the screen does not know is named on
standard error.
"""

import argparse
import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time
import unicodedata

ROWS = 500  # tall enough that nothing scrolls, so absolute moves stay true
COLUMNS = 200


class Screen:
    def __init__(self):
        self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
        self.row = 0
        self.column = 0
        self.unknown = set()

    def put(self, char):
        width = 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1
        if self.column + width > COLUMNS:
            self.row, self.column = self.row + 1, 0
        self.cells[self.row][self.column] = char
        if width == 2:
            self.cells[self.row][self.column + 1] = ""
        self.column += width

    def control(self, params, final):
        numbers = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")]
        n = max(numbers[0], 1)
        if final == "C":
            self.column = min(self.column + n, COLUMNS - 1)
        elif final == "D":
            self.column = max(self.column - n, 0)
        elif final == "A":
            self.row = max(self.row - n, 0)
        elif final == "B":
            self.row = min(self.row + n, ROWS - 1)
        elif final == "G":
            self.column = n - 1
        elif final in "Hf":
            self.row = max(numbers[0], 1) - 1
            self.column = max(numbers[1] if len(numbers) > 1 else 1, 1) - 1
        elif final == "K":
            line = self.cells[self.row]
            start, end = {0: (self.column, COLUMNS), 1: (0, self.column + 1)}.get(
                numbers[0], (0, COLUMNS))
            line[start:end] = [" "] * (end - start)
        elif final == "X":
            end = min(self.column + n, COLUMNS)
            self.cells[self.row][self.column:end] = [" "] * (end - self.column)
        elif final == "J" and numbers[0] == 2:
            self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
        elif final in "mhlt" or final == "J":
            pass  # colours, modes (the cursor's visibility), window reports
        else:
            self.unknown.add(params + final)

    def play(self, text):
        i = 0
        while i < len(text):
            char = text[i]
            if char == "\x1b" and text[i + 1:i + 2] == "[":
                j = i + 2
                while j < len(text) and not ("@" <= text[j] <= "~"):
                    j += 1
                self.control(text[i + 2:j], text[j:j + 1])
                i = j + 1
                continue
            if char == "\x1b" and text[i + 1:i + 2] == "]":  # a title, up to BEL or ST
                end = min((k for k in (text.find("\a", i), text.find("\x1b\\", i)) if k >= 0),
                          default=len(text))
                i = end + (2 if text.startswith("\x1b\\", end) else 1)
                continue
            if char == "\r":
                self.column = 0
            elif char == "\n":
                self.row += 1
            elif char == "\b":
                self.column = max(self.column - 1, 0)
            elif char == "\t":
                self.column = min((self.column // 8 + 1) * 8, COLUMNS - 1)
            elif char >= " ":
                self.put(char)
            i += 1

    def lines(self):
        text = ["".join(line).rstrip() for line in self.cells]
        while text and not text[-1]:
            text.pop()
        return text


def run(command, stdout_file):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    out = open(stdout_file, "wb") if stdout_file else slave
    process = subprocess.Popen(command, stdin=slave, stdout=out, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    if stdout_file:
        out.close()
    received = bytearray()
    ended_at = None
    # Wine's server may keep the terminal open after the command ends: read
    # until a quiet second after the end, or until the terminal closes.
    while True:
        if ended_at is None and process.poll() is not None:
            ended_at = time.monotonic()
        if ended_at is not None and time.monotonic() - ended_at > 1.0:
            break
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        received += chunk
    status = process.wait()
    os.close(master)
    return status, bytes(received)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stdout")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    status, received = run(command, options.stdout)
    screen = Screen()
    screen.play(received.decode("utf-8", errors="replace"))
    for line in screen.lines():
        sys.stdout.write(line + "\n")
    for sequence in sorted(screen.unknown):
        sys.stderr.write("pty_screen: unknown control sequence ESC[%s\n" % sequence)
    sys.exit(status)


if __name__ == "__main__":
    main()
