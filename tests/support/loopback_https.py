"""The HTTPS server the scripted test servers share: HTTP/1.1 on 127.0.0.1, quiet, on a port it picks,
"PORT <n>" on standard output once listening."""
import http.server
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    content_type = None  # sent with every reply when set

    def log_message(self, *args):
        pass

    def stall(self, seconds):
        """Says "STALL <path>" on standard output, then holds the request for `seconds`."""
        print("STALL %s" % self.path, flush=True)
        time.sleep(seconds)

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        if self.content_type:
            self.send_header("Content-Type", self.content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)


def serve(handler):
    """Serves `handler` with the CERT KEY given on the command line."""
    cert, key = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
