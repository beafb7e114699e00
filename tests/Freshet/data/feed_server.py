#!/usr/bin/env python3
"""An HTTPS release-feed server on loopback for the update checker's tests; answers by path.

Usage: feed_server.py CERT KEY. Prints "PORT <n>" once it listens on 127.0.0.1:<n>, and for every
request "GET <path> INM=<If-None-Match or ->" before answering.
  /feed             200 with the feed of feed.json and ETag "v1"; 304 when asked with that tag
  /feed-no-etag     200 with the feed, no ETag
  /not-json         200 with a body that is not JSON, ETag "bad"
  /schema2          200 with a document of schema 2
  /same-relative    302 to /feed
  /same-absolute    301 to https://127.0.0.1:<port>/feed
  /to-http          307 to http://127.0.0.1:<port>/feed
  /to-other-host    308 to https://localhost:<port>/feed
  /loop             302 to /loop, for ever
  /big              200 with 300 000 bytes
  /slow-body        200 announcing 1000 bytes, sends 10, then holds the connection
  /always-304       304
  /status/N         status N
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "support"))
import loopback_https  # noqa: E402

with open(os.path.join(here, "feed.json"), "rb") as f:
    FEED = f.read()


class Handler(loopback_https.Handler):
    def do_GET(self):
        tag = self.headers.get("If-None-Match")
        print("GET %s INM=%s" % (self.path, tag if tag is not None else "-"), flush=True)
        port = self.server.server_address[1]
        if self.path == "/feed":
            if tag == '"v1"':
                self.reply(304)
            else:
                self.reply(200, FEED, [("ETag", '"v1"')])
        elif self.path == "/feed-no-etag":
            self.reply(200, FEED)
        elif self.path == "/not-json":
            self.reply(200, b"<html>not a feed</html>", [("ETag", '"bad"')])
        elif self.path == "/schema2":
            self.reply(200, b'{"schema": 2, "whatever": true}', [("ETag", '"two"')])
        elif self.path == "/same-relative":
            self.reply(302, b"", [("Location", "/feed")])
        elif self.path == "/same-absolute":
            self.reply(301, b"", [("Location", "https://127.0.0.1:%d/feed" % port)])
        elif self.path == "/to-http":
            self.reply(307, b"", [("Location", "http://127.0.0.1:%d/feed" % port)])
        elif self.path == "/to-other-host":
            self.reply(308, b"", [("Location", "https://localhost:%d/feed" % port)])
        elif self.path == "/loop":
            self.reply(302, b"", [("Location", "/loop")])
        elif self.path == "/big":
            self.send_response(200)
            self.send_header("Content-Length", "300000")
            self.end_headers()
            for _ in range(300):
                self.wfile.write(b"x" * 1000)
        elif self.path == "/slow-body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"schema":')
            self.wfile.flush()
            self.stall(30)
        elif self.path == "/always-304":
            self.reply(304)
        elif self.path.startswith("/status/"):
            self.reply(int(self.path[8:]), b"status")
        else:
            self.reply(404)


if __name__ == "__main__":
    loopback_https.serve(Handler)
