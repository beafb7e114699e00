#!/usr/bin/env python3
"""A DNS server on loopback with odd answers, chosen by the first label of the name asked.

Usage: odd_dns_server.py. Listens on one port of 127.0.0.1 over UDP and TCP and prints "PORT <n>".
  truncated.*  over UDP: the TC flag and no records; over TCP: one A record 192.0.2.7
  badvers.*    NOERROR in the header with an extended code of 1 in the OPT record (BADVERS, 16)
  alias.*      only a CNAME to target.example.test
  anything else: NXDOMAIN
Every answer to a query with an OPT record carries one, with the NSID "odd-1" when it was asked for.
"""
import socket
import struct
import sys
import threading


def parse(query):
    """The ID, the question's bytes, its first label and the query's OPT (payload size, NSID asked)."""
    ident = query[:2]
    at = 12
    first = None
    while query[at] != 0:
        length = query[at]
        if first is None:
            first = query[at + 1:at + 1 + length].decode("ascii", "replace").lower()
        at += 1 + length
    at += 5
    question = query[12:at]
    opt = None
    arcount = struct.unpack(">H", query[10:12])[0]
    if arcount and query[at] == 0 and struct.unpack(">H", query[at + 1:at + 3])[0] == 41:
        size = struct.unpack(">H", query[at + 3:at + 5])[0]
        rdlength = struct.unpack(">H", query[at + 9:at + 11])[0]
        options = query[at + 11:at + 11 + rdlength]
        nsid = False
        while len(options) >= 4:
            code, length = struct.unpack(">HH", options[:4])
            nsid = nsid or code == 3
            options = options[4 + length:]
        opt = (size, nsid)
    return ident, question, first or "", opt


def answer(query, over_tcp):
    ident, question, first, opt = parse(query)
    flags = 0x8180
    rcode = 0
    extended = 0
    records = b""
    count = 0
    if first == "truncated":
        if over_tcp:
            records = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 300, 4) + bytes([192, 0, 2, 7])
            count = 1
        else:
            flags |= 0x0200
    elif first == "badvers":
        extended = 1
    elif first == "alias":
        target = b"\x06target\x07example\x04test\x00"
        records = b"\xc0\x0c" + struct.pack(">HHIH", 5, 1, 300, len(target)) + target
        count = 1
    else:
        rcode = 3
    additional = b""
    if opt is not None:
        options = struct.pack(">HH", 3, 5) + b"odd-1" if opt[1] else b""
        additional = b"\x00" + struct.pack(">HHIH", 41, 1232, extended << 24, len(options)) + options
    header = ident + struct.pack(">HHHHH", flags | rcode, 1, count, 0, 1 if additional else 0)
    return header + question + records + additional


def serve_udp(sock):
    while True:
        query, peer = sock.recvfrom(65535)
        try:
            sock.sendto(answer(query, False), peer)
        except (IndexError, struct.error):
            pass


def serve_tcp_connection(connection):
    with connection:
        try:
            prefix = connection.recv(2)
            if len(prefix) < 2:
                return
            length = struct.unpack(">H", prefix)[0]
            query = b""
            while len(query) < length:
                chunk = connection.recv(length - len(query))
                if not chunk:
                    return
                query += chunk
            reply = answer(query, True)
            connection.sendall(struct.pack(">H", len(reply)) + reply)
        except (OSError, IndexError, struct.error):
            pass


def main():
    while True:
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        port = udp.getsockname()[1]
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            tcp.bind(("127.0.0.1", port))
            break
        except OSError:
            udp.close()
            tcp.close()
    tcp.listen(16)
    threading.Thread(target=serve_udp, args=(udp,), daemon=True).start()
    print("PORT %d" % port, flush=True)
    while True:
        connection, _ = tcp.accept()
        threading.Thread(target=serve_tcp_connection, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
