#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A loopback TCP server that plays a script, for the engine's network tests.

usage: scripted_server.py SCRIPT_JSON LOG_FILE

SCRIPT_JSON is a list of connection scripts; the n-th accepted connection plays script n (the last
one again for later connections). A connection script is a list of steps:
  ["send", text]            send the text (UTF-8)
  ["sendhex", hex]          send raw bytes
  ["sendfile", path]        send a file's bytes
  ["repeat", text, count]   send the text (UTF-8) count times
  ["line"]                  read one line (up to LF) and log it
  ["until", marker]         read until the marker arrived and log what was read
  ["head"]                  read an HTTP request head and its Content-Length body; log head and body size
  ["sleep", seconds]
  ["tls", cert, key]        start TLS as the server on this connection
  ["close"]                 close at once
  ["drain"]                 read until the client closes
The server binds 127.0.0.1 on a free port, prints "PORT <n>" and serves until it is killed.
"""
import json
import socket
import ssl
import sys
import time


class Conn:
    def __init__(self, sock, log):
        self.sock = sock
        self.log = log
        self.pending = b""

    def record(self, kind, value):
        self.log.write(json.dumps({"kind": kind, "value": value}) + "\n")
        self.log.flush()

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError()
        self.pending += data

    def read_until(self, marker):
        while marker not in self.pending:
            self.fill()
        index = self.pending.index(marker) + len(marker)
        out, self.pending = self.pending[:index], self.pending[index:]
        return out

    def read_exact(self, count):
        while len(self.pending) < count:
            self.fill()
        out, self.pending = self.pending[:count], self.pending[count:]
        return out


def play(conn, steps):
    for step in steps:
        op = step[0]
        if op == "send":
            conn.sock.sendall(step[1].encode("utf-8"))
        elif op == "sendhex":
            conn.sock.sendall(bytes.fromhex(step[1]))
        elif op == "repeat":
            data = step[1].encode("utf-8")
            for _ in range(step[2]):
                conn.sock.sendall(data)
        elif op == "sendfile":
            with open(step[1], "rb") as f:
                conn.sock.sendall(f.read())
        elif op == "line":
            conn.record("line", conn.read_until(b"\n").decode("utf-8", "replace").rstrip("\r\n"))
        elif op == "until":
            conn.record("until", conn.read_until(step[1].encode()).decode("utf-8", "replace"))
        elif op == "head":
            head = conn.read_until(b"\r\n\r\n").decode("utf-8", "replace")
            length = 0
            for line in head.split("\r\n"):
                name, _, value = line.partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value.strip())
            body = conn.read_exact(length)
            conn.record("head", head)
            conn.record("body", body.hex())
        elif op == "sleep":
            time.sleep(step[1])
        elif op == "tls":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(step[1], step[2])
            if conn.pending:
                raise RuntimeError("client bytes before the TLS handshake: %r" % conn.pending)
            conn.sock = context.wrap_socket(conn.sock, server_side=True)
            conn.record("tls", conn.sock.version())
        elif op == "close":
            break
        elif op == "drain":
            try:
                while True:
                    conn.fill()
            except EOFError:
                pass
        else:
            raise RuntimeError("unknown step " + op)


def main():
    scripts = json.loads(sys.argv[1])
    log = open(sys.argv[2], "a")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    count = 0
    while True:
        sock, _ = listener.accept()
        steps = scripts[min(count, len(scripts) - 1)]
        count += 1
        conn = Conn(sock, log)
        try:
            play(conn, steps)
        except (EOFError, OSError, ssl.SSLError) as error:
            conn.record("error", str(error))
        try:
            conn.sock.close()
        except OSError:
            pass


if __name__ == "__main__":
    main()
