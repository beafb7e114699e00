#!/usr/bin/env python3
"""A scripted DNS server on 127.0.0.1, UDP and TCP on one port, answering by the name asked.

Prints "PORT <n>" once it listens, then "QUERY <name> <udp|tcp>" for every query it reads.

  two.test        A: 192.0.2.1 and 192.0.2.2
  missing.test    NXDOMAIN with the zone's SOA
  empty.test      NOERROR, no answer, the zone's SOA
  failing.test    SERVFAIL
  big.test        over UDP a truncated empty answer; over TCP 40 TXT records of 200 bytes
  silent.test     no answer at all
"""
import socket
import struct
import sys
import threading


def read_name(data, offset):
    labels = []
    while True:
        length = data[offset]
        offset += 1
        if length == 0:
            return ".".join(labels).lower() + ".", offset
        labels.append(data[offset:offset + length].decode("ascii", "replace"))
        offset += length


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


def record(name, rtype, rdata, ttl=300):
    return encode_name(name) + struct.pack("!HHIH", rtype, 1, ttl, len(rdata)) + rdata


def soa():
    rdata = encode_name("ns.test.") + encode_name("admin.test.") + struct.pack("!IIIII", 1, 3600, 600, 86400, 60)
    return record("test.", 6, rdata)


def answer(query, over):
    ident, flags, qdcount = struct.unpack("!HHH", query[:6])
    name, end = read_name(query, 12)
    question = query[12:end + 4]
    print("QUERY %s %s" % (name, over), flush=True)
    rd = flags & 0x0100
    rcode, tc, answers, authority = 0, 0, [], []
    if name == "silent.test.":
        return None
    if name == "two.test.":
        answers = [record(name, 1, bytes([192, 0, 2, 1])), record(name, 1, bytes([192, 0, 2, 2]))]
    elif name == "missing.test.":
        rcode, authority = 3, [soa()]
    elif name == "empty.test.":
        authority = [soa()]
    elif name == "failing.test.":
        rcode = 2
    elif name == "big.test.":
        if over == "udp":
            tc = 0x0200
        else:
            answers = [record(name, 16, bytes([199]) + bytes([ord("a") + i % 26]) * 199) for i in range(40)]
    else:
        rcode = 5
    header = struct.pack("!HHHHHH", ident, 0x8000 | 0x0400 | tc | rd | 0x0080 | rcode, 1, len(answers),
                         len(authority), 0)
    return header + question + b"".join(answers) + b"".join(authority)


def serve_udp(sock):
    while True:
        data, peer = sock.recvfrom(4096)
        reply = answer(data, "udp")
        if reply is not None:
            sock.sendto(reply, peer)


def serve_tcp_connection(conn):
    with conn:
        while True:
            prefix = conn.recv(2)
            if len(prefix) < 2:
                return
            length = struct.unpack("!H", prefix)[0]
            data = b""
            while len(data) < length:
                chunk = conn.recv(length - len(data))
                if not chunk:
                    return
                data += chunk
            reply = answer(data, "tcp")
            if reply is None:
                continue
            conn.sendall(struct.pack("!H", len(reply)) + reply)


def serve_tcp(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_tcp_connection, args=(conn,), daemon=True).start()


def main():
    for _ in range(20):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        port = udp.getsockname()[1]
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            tcp.bind(("127.0.0.1", port))
        except OSError:
            udp.close()
            tcp.close()
            continue
        tcp.listen(16)
        break
    else:
        sys.exit("no port for both UDP and TCP")
    threading.Thread(target=serve_tcp, args=(tcp,), daemon=True).start()
    print("PORT %d" % port, flush=True)
    serve_udp(udp)


if __name__ == "__main__":
    main()
