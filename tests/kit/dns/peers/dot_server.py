#!/usr/bin/env python3
"""A DNS-over-TLS server on loopback that logs the server name (SNI) of every handshake.

Usage: dot_server.py CERT KEY. Prints "PORT <n>" once it listens on 127.0.0.1:<n>, then "SNI <name>" (or "SNI -"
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
    cert, key = sys.argv[1], sys.argv[2]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    def record(sslobj, name, ctx):
        print("SNI %s" % (name or "-"), flush=True)

    context.sni_callback = record
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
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
