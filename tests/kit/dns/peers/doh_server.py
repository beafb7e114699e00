#!/usr/bin/env python3
"""A DNS-over-HTTPS server on loopback with scripted faults, chosen by the request path.

Usage: doh_server.py CERT KEY. Prints "PORT <n>" once it listens on 127.0.0.1:<n>.
  /dns-query    the query echoed back as an answer (QR set, ID kept)
  /wrong-id     the answer with ID 1
  /short        five bytes
  /no-question  a bare header: ID 0, QR set, no question
  /refused      a bare header with REFUSED: ID 0, QR set, no question
  /html         a web page (text/html) with status 200
  /big          70000 bytes
  /redirect     302 to /dns-query
  /slow         says "STALL /slow", waits 10 seconds
  anything else 404
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import loopback_https  # noqa: E402


class Handler(loopback_https.Handler):
    content_type = "application/dns-message"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = bytearray(self.rfile.read(length))
        if len(query) >= 12:
            query[2] |= 0x80
        path = self.path
        if path == "/dns-query":
            self.reply(200, bytes(query))
        elif path == "/refused":
            self.reply(200, b"\x00\x00\x80\x05" + b"\x00" * 8)
        elif path == "/html":
            self.reply_typed(200, "text/html; charset=utf-8", b"<!DOCTYPE html><html><body>Welcome</body></html>")
        elif path == "/wrong-id":
            query[0:2] = b"\x00\x01"
            self.reply(200, bytes(query))
        elif path == "/short":
            self.reply(200, b"\x00\x00\x80\x00\x00")
        elif path == "/no-question":
            self.reply(200, b"\x00\x00\x80\x00" + b"\x00" * 8)
        elif path == "/big":
            self.reply(200, b"\x00" * 70000)
        elif path == "/redirect":
            self.reply(302, b"", [("Location", "/dns-query")])
        elif path == "/slow":
            self.stall(10)
            self.reply(200, bytes(query))
        else:
            self.reply(404)

    def reply_typed(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST


if __name__ == "__main__":
    loopback_https.serve(Handler)
