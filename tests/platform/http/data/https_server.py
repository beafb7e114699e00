#!/usr/bin/env python3
"""An HTTPS server on loopback for the HTTP client's tests, answers chosen by the request path.

Usage: https_server.py CERT KEY. Prints "PORT <n>" once it listens on 127.0.0.1:<n>.
  /hello      200, body "hello", header X-Test: yes
  /echo       200, the request's method, content type and body
  /big        200, 100000 bytes sent in pieces
  /redirect   302 to /hello
  /slow       says "STALL /slow", waits 10 seconds, then 200
  /status/N   status N
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import loopback_https  # noqa: E402


class Handler(loopback_https.Handler):
    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        if self.path == "/hello":
            self.reply(200, b"hello", [("X-Test", "yes")])
        elif self.path == "/echo":
            text = "%s %s " % (self.command, self.headers.get("Content-Type", "-"))
            self.reply(200, text.encode() + body)
        elif self.path == "/big":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            for _ in range(100):
                self.wfile.write(b"x" * 1000)
        elif self.path == "/redirect":
            self.reply(302, b"", [("Location", "/hello")])
        elif self.path == "/slow":
            self.stall(10)
            self.reply(200, b"late")
        elif self.path.startswith("/status/"):
            self.reply(int(self.path[8:]), b"status")
        else:
            self.reply(404)

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any


if __name__ == "__main__":
    loopback_https.serve(Handler)
