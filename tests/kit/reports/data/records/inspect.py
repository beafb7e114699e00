import base64, json, os, socket, struct, subprocess, sys
engine, out = sys.argv[1], sys.argv[2]
files = sys.argv[3:]
_reserve = os.open("/dev/null", os.O_RDONLY)
a, b = socket.socketpair()
os.dup2(b.fileno(), 3, inheritable=True)
p = subprocess.Popen([engine], pass_fds=(3,))
os.close(3)
b.close()
results = []
def recvn(n):
    d = b''
    while len(d) < n:
        c = a.recv(n - len(d))
        if not c: raise SystemExit('closed')
        d += c
    return d
for i, f in enumerate(files):
    data = open(f, 'rb').read()
    req = json.dumps({"inspect": {"_0": {"data": base64.b64encode(data).decode()}}}).encode()
    a.sendall(struct.pack('>IQ', len(req) + 8, i + 1) + req)
    n, = struct.unpack('>I', recvn(4))
    mid, = struct.unpack('>Q', recvn(8))
    body = json.loads(recvn(n - 8))
    results.append(body)
a.close(); p.wait()
json.dump(results, open(out, 'w'), indent=1, ensure_ascii=False)
print(json.dumps(results)[:600])
