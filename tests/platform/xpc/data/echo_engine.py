#!/usr/bin/python3
# A scripted stand-in for an engine: reads frames from descriptor 3 and answers by command.
#   echo:<text>          reply with the same payload
#   delay:<ms>:<text>    reply with the same payload after ms milliseconds (replies may overtake)
#   dribble:<text>       reply with the same payload, one byte per write
#   big:<n>              reply with n bytes of "x"
#   silent               never reply
#   silent:<path>        create the file <path>, then never reply
#   wrongid              reply under another message id, then stay silent
#   oversize             send a frame header announcing more than 256 MiB
#   close                exit at once
#   ignoreterm           reply "ok", then ignore SIGTERM and stop reading (only SIGKILL ends it)
import os, signal, socket, struct, sys, threading, time

sock = socket.socket(fileno=3)
lock = threading.Lock()

def send(data, dribble=False):
    with lock:
        if dribble:
            for b in data:
                sock.sendall(bytes([b]))
                time.sleep(0.001)
        else:
            sock.sendall(data)

def frame(mid, payload):
    return struct.pack(">IQ", len(payload) + 8, mid) + payload

def recv_exact(n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            sys.exit(0)
        buf += chunk
    return buf

while True:
    length, mid = struct.unpack(">IQ", recv_exact(12))
    payload = recv_exact(length - 8)
    text = payload.decode()
    if text.startswith("echo:"):
        send(frame(mid, payload))
    elif text.startswith("delay:"):
        _, ms, _ = text.split(":", 2)
        def later(mid=mid, payload=payload, ms=int(ms)):
            time.sleep(ms / 1000)
            send(frame(mid, payload))
        threading.Thread(target=later, daemon=True).start()
    elif text.startswith("dribble:"):
        send(frame(mid, payload), dribble=True)
    elif text.startswith("big:"):
        send(frame(mid, b"x" * int(text[4:])))
    elif text == "silent":
        pass
    elif text.startswith("silent:"):
        open(text[7:], "w").close()
    elif text == "wrongid":
        send(frame(mid + 1000, b"stray"))
    elif text == "oversize":
        send(struct.pack(">I", 256 * 1024 * 1024 + 1))
    elif text == "close":
        os._exit(0)
    elif text == "ignoreterm":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        send(frame(mid, b"ok"))
        while True:
            time.sleep(60)
