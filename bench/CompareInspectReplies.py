#!/usr/bin/env python3
"""Sends the same Inspect requests to two engine executables and reports where their replies differ.

    CompareInspectReplies.py OLD_ENGINE NEW_ENGINE [FOLDER]

Without FOLDER the fixtures are made with the openssl command in a temporary folder: the inspect test
material and keys and certificates of every type the engine describes. Each file is inspected alone
(with the passphrase "secret" when one is needed) and all PEM files once more as one bundle. Prints
one line per differing reply and the first fields that differ; exits 1 when any reply differs.
"""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MATERIAL = os.path.join(HERE, '..', 'tests', 'engine', 'data', 'inspect', 'make-material.sh')

EXTRA = r'''
set -e
o() { openssl "$@" 2>/dev/null; }
self() { o req -x509 -subj "/CN=$1" -days 30 -nodes -keyout /dev/null "${@:2}"; }
o genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out x-pss.key
o dsaparam -genkey -out x-dsa.key 1024
o genpkey -algorithm ED448 -out x-ed448.key
o genpkey -algorithm X25519 -out x-x25519.key
o genpkey -algorithm X448 -out x-x448.key
o genpkey -algorithm DH -pkeyopt group:ffdhe2048 -out x-dh.key
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp256k1 -out x-k1.key
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP512r1 -out x-bp.key
o ecparam -name secp521r1 -conv_form compressed -genkey -noout -out x-compressed.key
o ecparam -name secp384r1 -param_enc explicit -genkey -noout -out x-explicit384.key
o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1031 -pkeyopt rsa_keygen_pubexp:3 -out x-rsa1031.key
for k in pss dsa ed448 k1 bp compressed explicit384 rsa1031; do
  self "x-$k" -key "x-$k.key" -out "x-$k.pem"
  o req -new -key "x-$k.key" -subj "/CN=x-$k" -out "x-$k.csr"
done
for k in pss dsa ed448 x25519 x448 dh k1 bp compressed explicit384 rsa1031; do
  o pkey -in "x-$k.key" -pubout -out "x-$k.pub"
done
'''


def frame(message_id, payload):
    body = struct.pack('>Q', message_id) + payload
    return struct.pack('>I', len(body)) + body


def read_exactly(sock, count):
    data = b''
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise RuntimeError('the engine closed the session')
        data += chunk
    return data


class Engine:
    def __init__(self, program):
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        fd = theirs.fileno()
        self.process = subprocess.Popen([program], close_fds=False, preexec_fn=lambda: os.dup2(fd, 3))
        theirs.close()
        self.sock = ours
        self.next_id = 1

    def inspect(self, data, passphrase):
        request = {'inspect': {'_0': {'data': base64.b64encode(data).decode(), 'passphrase': passphrase}}}
        self.sock.sendall(frame(self.next_id, json.dumps(request).encode()))
        self.next_id += 1
        length = struct.unpack('>I', read_exactly(self.sock, 4))[0]
        return read_exactly(self.sock, length)[8:].decode()

    def close(self):
        self.sock.close()
        self.process.wait(timeout=30)


def first_differences(old, new, path='', out=None, limit=5):
    out = [] if out is None else out
    if len(out) >= limit:
        return out
    if isinstance(old, dict) and isinstance(new, dict):
        for key in sorted(set(old) | set(new)):
            first_differences(old.get(key), new.get(key), f'{path}.{key}', out, limit)
    elif isinstance(old, list) and isinstance(new, list) and len(old) == len(new):
        for index, (a, b) in enumerate(zip(old, new)):
            first_differences(a, b, f'{path}[{index}]', out, limit)
    elif old != new:
        shown = lambda v: repr(v)[:160]
        out.append(f'  {path or "."}: {shown(old)} -> {shown(new)}')
    return out


def make_fixtures(folder):
    subprocess.run(['bash', MATERIAL, folder], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(['bash', '-c', EXTRA], cwd=folder, check=True)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    old_program, new_program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix='vantrel-compare-') as made:
        folder = sys.argv[3] if len(sys.argv) == 4 else made
        if len(sys.argv) == 3:
            make_fixtures(folder)
        names = sorted(n for n in os.listdir(folder)
                       if not n.endswith(('.sh', '.log', '.cnf', '.ext', '.py')) and os.path.isfile(os.path.join(folder, n)))
        inputs = []
        bundle = b''
        for name in names:
            data = open(os.path.join(folder, name), 'rb').read()
            inputs.append((name, data))
            if b'-----BEGIN ' in data and b'ENCRYPTED' not in data and b'Proc-Type' not in data:
                bundle += data
        inputs.append(('(every unencrypted PEM file as one bundle)', bundle))

        old, new = Engine(old_program), Engine(new_program)
        differing = 0
        try:
            for name, data in inputs:
                replies = []
                for engine in (old, new):
                    reply = engine.inspect(data, None)
                    if '"passphraseRequired"' in reply or '"wrongPassphrase"' in reply:
                        reply = engine.inspect(data, 'secret')
                    replies.append(reply)
                if replies[0] == replies[1]:
                    continue
                differing += 1
                print(f'{name}: replies differ')
                for line in first_differences(json.loads(replies[0]), json.loads(replies[1])):
                    print(line)
        finally:
            old.close()
            new.close()
        print(f'{len(inputs)} inputs, {differing} differing replies')
        return 1 if differing else 0


if __name__ == '__main__':
    sys.exit(main())
