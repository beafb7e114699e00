#!/usr/bin/env python3
"""A DNS-over-TLS server on loopback that logs the server name (SNI) of every handshake.

Usage: dot_server.py PORT CERT KEY. Prints "READY" once it listens, then "SNI <name>" (or "SNI -"
when the client sent none) for each connection, and answers one query per connection by echoing it
with QR set.
"""
import socket
import ssl
import sys
import threading


def serve(connection):
    try:
        with connection:
            prefix = connection.recv(2)
            if len(prefix) < 2:
                return
            length = (prefix[0] << 8) | prefix[1]
            query = b""
            while len(query) < length:
                chunk = connection.recv(length - len(query))
                if not chunk:
                    return
                query += chunk
            answer = bytearray(query)
            answer[2] |= 0x80
            connection.sendall(prefix + bytes(answer))
    except (OSError, ssl.SSLError):
        pass


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    def record(sslobj, name, ctx):
        print("SNI %s" % (name or "-"), flush=True)

    context.sni_callback = record
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    print("READY", flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            connection = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
