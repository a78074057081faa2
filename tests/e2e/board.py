"""A stand-in for the bulletin board that starts `obrix-host door`: it
writes the drop file into a node directory, hands the door the caller (a
telnet socket it accepted and negotiated on, or a pseudo-terminal), and
takes the caller back when the door has gone."""

import os
import socket
import subprocess
import time

from harness import TIMEOUT, check

IAC, WILL, DO = 255, 251, 253
ECHO, SGA = 1, 3


def door32(comm=2, handle=0, board="Stand-in Board 2.4b", real="Ann Real", alias="Annie",
           minutes=30, emulation=1, node=1):
    """DOOR32.SYS's eleven lines, CR LF ended as boards write them."""
    lines = [comm, handle, 38400, board, 7, real, alias, 50, minutes, emulation, node]
    return "".join("%s\r\n" % line for line in lines)


def door_sys(node=1, name="Ann Real", alias="Annie", minutes=30, graphics="GR", lines=52):
    """DOOR.SYS: the newer 52-line form, or the older 31-line one."""
    text = ["COM0:", "38400", "8", str(node), "38400", "Y", "Y", "Y", "Y", name, "Town",
            "555-0100", "555-0101", "secret", "50", "12", "01/01/24", str(minutes * 60),
            str(minutes), graphics, "24", "Y", "", "", "", "01/01/99", "1", "Y", "0", "0", "0"]
    while len(text) < lines:
        text.append("")
    if lines >= 36:
        text[35] = alias
    return "".join(line + "\r\n" for line in text[:lines])


def write_drop_file(scratch, node, name, text):
    """The drop file `name` in the node's directory; returns its path."""
    directory = os.path.join(scratch, "node%d" % node)
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    with open(path, "w", newline="") as f:
        f.write(text)
    return path


class Board:
    """A listener on a free loopback port that takes one telnet caller,
    negotiates as a board does (it echoes and suppresses go-ahead) and
    greets them."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.caller = None

    def answer(self, greeting="Welcome to the Stand-in Board."):
        """Takes the call and negotiates; the client's answers are read and
        set aside, as a board's telnet layer does."""
        self.listener.settimeout(TIMEOUT)
        self.caller, _ = self.listener.accept()
        self.caller.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
        self.caller.settimeout(0.5)
        deadline = time.monotonic() + 2
        answers = b""
        while time.monotonic() < deadline and answers.count(bytes([IAC])) < 2:
            try:
                chunk = self.caller.recv(64)
            except socket.timeout:
                continue
            if not chunk:
                break
            answers += chunk
        check(bytes([IAC, DO, ECHO]) in answers, "the telnet client did not agree to the board's echo: %r"
              % answers)
        self.caller.sendall((greeting + "\r\n").encode())

    def start_door(self, binary, drop_file, data_dir):
        """Starts the door with the caller's socket inherited under its own
        descriptor number (the one line 2 of DOOR32.SYS names)."""
        fd = self.caller.fileno()
        return subprocess.Popen([binary, "door", drop_file, "--data", data_dir],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, pass_fds=(fd,))

    def close(self):
        if self.caller:
            self.caller.close()
        self.listener.close()
