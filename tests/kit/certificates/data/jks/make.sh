#!/usr/bin/env bash
# Remakes the JKS fixtures with the JDK's keytool (and openssl for the expected keys).
# Run from this folder: bash make.sh
set -euo pipefail
cd "$(dirname "$0")"
rm -f ./*.jks ./*.der ./*.p12 ./*.pk8
export LC_ALL=C.UTF-8

pass=changeit
kt() { keytool -noprompt "$@" 2>/dev/null; }

# mixed.jks (store and key password "changeit"):
#   "server"  RSA 2048 key, chain of two: server.der issued by ca.der
#   "ec-key"  EC P-256 key, self-signed ec.der
#   "root"    trusted certificate entry ca.der
kt -genkeypair -storetype JKS -keystore work.jks -storepass $pass -keypass $pass \
   -alias ca -keyalg RSA -keysize 2048 -dname "CN=Fixture CA" -ext bc:c -validity 7300
kt -genkeypair -storetype JKS -keystore mixed.jks -storepass $pass -keypass $pass \
   -alias server -keyalg RSA -keysize 2048 -dname "CN=server.test" -validity 7300
kt -certreq -storetype JKS -keystore mixed.jks -storepass $pass -alias server -file server.csr
kt -gencert -storetype JKS -keystore work.jks -storepass $pass -alias ca -infile server.csr \
   -outfile server.der -validity 7300
kt -exportcert -storetype JKS -keystore work.jks -storepass $pass -alias ca -file ca.der
kt -importcert -storetype JKS -keystore mixed.jks -storepass $pass -alias root -file ca.der
kt -importcert -storetype JKS -keystore mixed.jks -storepass $pass -keypass $pass -alias server -file server.der
kt -genkeypair -storetype JKS -keystore mixed.jks -storepass $pass -keypass $pass \
   -alias ec-key -keyalg EC -groupname secp256r1 -dname "CN=ec.test" -validity 7300
kt -exportcert -storetype JKS -keystore mixed.jks -storepass $pass -alias ec-key -file ec.der

# The keys as PKCS#8 DER, by way of PKCS#12 and openssl, to check what the reader opens.
for alias in server ec-key; do
    kt -importkeystore -srckeystore mixed.jks -srcstoretype JKS -srcstorepass $pass -srcalias $alias \
       -destkeystore $alias.p12 -deststoretype PKCS12 -deststorepass $pass -destkeypass $pass
    openssl pkcs12 -in $alias.p12 -passin pass:$pass -nocerts -nodes 2>/dev/null \
        | openssl pkcs8 -topk8 -nocrypt -outform DER -out $alias.pk8
    rm -f $alias.p12
done

# unicode.jks: a non-ASCII store password "pässwört€" and one trusted entry whose alias is
# "zertifikat-ü€" (keytool lower-cases JKS aliases, so it is given in lower case).
kt -importcert -storetype JKS -keystore unicode.jks -storepass 'pässwört€' -alias 'zertifikat-ü€' -file ca.der

# v1.jks: mixed.jks rewritten as version 1 (no certificate-type strings), digest recomputed.
python3 - mixed.jks v1.jks "$pass" <<'PY'
import hashlib, struct, sys
src, dst, password = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(src, 'rb').read()
body, at = data[:-20], 0
def take(n):
    global at
    out = body[at:at + n]; at += n
    return out
def u32(): return struct.unpack('>I', take(4))[0]
def string(): return take(struct.unpack('>H', take(2))[0])
out = bytearray()
magic, version, count = u32(), u32(), u32()
assert version == 2
out += struct.pack('>III', magic, 1, count)
for _ in range(count):
    tag = u32(); alias = string(); date = take(8)
    out += struct.pack('>I', tag) + struct.pack('>H', len(alias)) + alias + date
    if tag == 1:
        key = take(u32()); out += struct.pack('>I', len(key)) + key
        chain = u32(); out += struct.pack('>I', chain)
        for _ in range(chain):
            string(); cert = take(u32()); out += struct.pack('>I', len(cert)) + cert
    else:
        string(); cert = take(u32()); out += struct.pack('>I', len(cert)) + cert
secret = password.encode('utf-16-be')
out += hashlib.sha1(secret + b'Mighty Aphrodite' + bytes(out)).digest()
open(dst, 'wb').write(out)
PY

rm -f work.jks server.csr
ls -l
