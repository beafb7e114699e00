#!/usr/bin/env python3
"""An HTTPS server on loopback for the HTTP client's tests, answers chosen by the request path.

Usage: https_server.py PORT CERT KEY. Prints "READY" once it listens.
  /hello      200, body "hello", header X-Test: yes
  /echo       200, the request's method, content type and body
  /big        200, 100000 bytes sent in pieces
  /redirect   302 to /hello
  /slow       waits 10 seconds, then 200
  /status/N   status N
"""
import http.server
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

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
            time.sleep(10)
            self.reply(200, b"late")
        elif self.path.startswith("/status/"):
            self.reply(int(self.path[8:]), b"status")
        else:
            self.reply(404)

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
