#!/usr/bin/env python3
"""An HTTPS server on loopback for the MTA-STS policy fetch, answers chosen by the first path
segment (the zone the test asked for).

Usage: mta_sts_server.py CERT KEY. Prints "PORT <n>" once it listens on 127.0.0.1:<n>.
  /good.test/...       200, a policy
  /missing.test/...    404
  /moved.test/...      302 to /good.test/.well-known/mta-sts.txt
  /exact.test/...      200, 65536 bytes
  /huge.test/...       200, 65537 bytes sent in pieces
  /empty.test/...      200, no body
  /nocontent.test/...  204
  /latin1.test/...     200, a body with bytes that are not UTF-8
  /counter.test/...    200, a body that counts the requests so far
  /slow.test/...       says "STALL <path>", waits 20 seconds, then 200
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import loopback_https  # noqa: E402

POLICY = b"version: STSv1\r\nmode: enforce\r\nmx: mail.good.test\r\nmax_age: 86400\r\n"
requests = 0


class Handler(loopback_https.Handler):
    def do_GET(self):
        global requests
        requests += 1
        zone = self.path.split("/")[1]
        if zone == "good.test":
            self.reply(200, POLICY)
        elif zone == "moved.test":
            self.reply(302, b"", [("Location", "/good.test/.well-known/mta-sts.txt")])
        elif zone == "exact.test":
            self.reply(200, b"#" * 65536)
        elif zone == "huge.test":
            self.send_response(200)
            self.send_header("Content-Length", "65537")
            self.end_headers()
            for _ in range(65537 // 4096):
                self.wfile.write(b"#" * 4096)
            self.wfile.write(b"#" * (65537 % 4096))
        elif zone == "empty.test":
            self.reply(200)
        elif zone == "nocontent.test":
            self.send_response(204)
            self.end_headers()
        elif zone == "latin1.test":
            self.reply(200, b"mode: caf\xe9\n")
        elif zone == "counter.test":
            self.reply(200, b"request %d" % requests)
        elif zone == "slow.test":
            self.stall(20)
            self.reply(200, POLICY)
        else:
            self.reply(404, b"not here")


if __name__ == "__main__":
    loopback_https.serve(Handler)
