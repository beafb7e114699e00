#!/bin/sh
# How the records here were made: openssl makes a small PKI, the engine describes each object,
# and one object per file is kept as it came back (the JSON coding of an inspected object).
# Run from an empty folder with this folder's ca.cnf and inspect.py; ENGINE is <build>/bin/ostrel.
set -e
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
    -subj "/C=FR/O=Quillon Test/CN=Quillon Test CA" -days 3650 -set_serial 0x1001 -config ca.cnf -extensions ca -out ca.pem
openssl req -new -newkey rsa:2048 -nodes -keyout leaf.key -subj "/O=Quillon Test/CN=leaf.test" -out leaf.csr \
    -addext "subjectAltName=DNS:leaf.test"
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x0A1B2C3D4E -days 825 -extfile ca.cnf \
    -extensions leaf -out leaf.pem
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout client.key -subj "/CN=client.test" \
    -out client.csr
openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 0x77 -days 825 -extfile ca.cnf \
    -extensions client -out client.pem
cat client.pem client.key > client-identity.pem
python3 inspect.py "$ENGINE" out.json leaf.pem ca.pem leaf.key leaf.csr client.pem
python3 - <<'PY'
import json
for name, reply in zip(['leaf', 'ca', 'leaf-key', 'leaf-csr', 'client'], json.load(open('out.json'))):
    json.dump(reply['inspected']['_0'][0], open(name + '.json', 'w'), indent=1, ensure_ascii=False)
PY
