#!/usr/bin/env bash
# Makes the inspect test material with the openssl command in the folder given as $1.
set -euo pipefail
cd "$1"
export LC_ALL=C.UTF-8
o() { openssl "$@"; }

cat > leaf.ext <<'X'
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectAltName = DNS:leaf.test, IP:192.0.2.1, IP:2001:db8::1, email:ops@leaf.test, URI:https://leaf.test/
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://crl.test/ca.crl
authorityInfoAccess = OCSP;URI:http://ocsp.test/, caIssuers;URI:http://ca.test/ca.der
certificatePolicies = @cps, 2.23.140.1.2.1, 1.2.3.4.5.6
1.3.6.1.4.1.55555.1 = DER:01:02:03:FF
[cps]
policyIdentifier = 1.3.6.1.4.1.55555.2
CPS.1 = "https://cps.test/"
userNotice.1 = @notice
[notice]
explicitText = "Test notice"
organization = "Test Org"
noticeNumbers = 1
X
cat > ca2.ext <<'X'
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
X

# Root (RSA 2048, self-signed), intermediate (pathlen 0), leaf (EC P-256) with many extensions.
o req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj "/CN=Test Root/O=Vantrel Tests" -days 3650 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out ca2.key
o req -new -key ca2.key -subj "/CN=Test Intermediate" -out ca2.csr
o x509 -req -in ca2.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 3000 -extfile ca2.ext -out ca2.pem
o genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key
o req -new -key leaf.key -multivalue-rdn -subj "/CN=leaf.test/O=Example+OU=Ops" -out leaf-plain.csr
o x509 -req -in leaf-plain.csr -CA ca2.pem -CAkey ca2.key -set_serial 0x0123456789ABCDEF01 -days 400 \
  -extfile leaf.ext -out leaf.pem
o x509 -in leaf.pem -outform DER -out leaf.der
cat leaf.pem ca2.pem ca.pem > chain.pem

# Subject equals the root's, but the root's key signed it: not self-signed.
o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
o req -new -key rsa.key -subj "/CN=Test Root/O=Vantrel Tests" -out forged.csr
o x509 -req -in forged.csr -CA ca.pem -CAkey ca.key -set_serial 77 -days 30 -out forged.pem

# An EC key whose curve parameters are spelled out rather than named, its certificate and request.
o ecparam -name prime256v1 -param_enc explicit -genkey -noout -out explicit-ec.key
o req -x509 -key explicit-ec.key -subj /CN=explicit.test -days 30 -out explicit-ec.pem
o req -new -key explicit-ec.key -subj /CN=explicit.test -out explicit-ec.csr

# Keys in several forms.
o genpkey -algorithm ed25519 -out ed25519.key
o pkey -in ed25519.key -pubout -out ed25519.pub
o pkey -in rsa.key -pubout -out rsa.pub
o pkey -in rsa.key -pubout -outform DER -out rsa.pub.der
o rsa -in rsa.key -RSAPublicKey_out -out rsa-pkcs1.pub
sed 's/RSA PUBLIC KEY/PUBLIC KEY/' rsa-pkcs1.pub > rsa-pkcs1-mislabelled.pub
o rsa -in rsa.key -traditional -aes128 -passout pass:secret -out rsa-traditional-encrypted.key
o rsa -in rsa.key -traditional -out rsa-traditional.key
# Single DES and PBKDF1 live in the library's legacy module.
o rsa -in rsa.key -traditional -des -passout pass:secret -provider legacy -provider default -out rsa-traditional-des.key
o pkcs8 -topk8 -in leaf.key -v1 PBE-MD5-DES -passout pass:secret -provider legacy -provider default -out leaf-pbe-des.key
printf 'signed text' > signed.txt
o dgst -md4 -sign rsa.key -provider legacy -provider default -out signed.txt.md4 signed.txt
o pkcs8 -topk8 -in leaf.key -v2 aes-256-cbc -passout pass:secret -out leaf-encrypted.key
o pkcs8 -topk8 -in leaf.key -v2 aes-256-cbc -passout pass:secret -outform DER -out leaf-encrypted.key.der
o pkey -in leaf.key -outform DER -out leaf.key.der

# A request with an extension request and a challenge password.
cat > attrs.cnf <<'X'
[req]
prompt = no
distinguished_name = dn
attributes = attrs
req_extensions = exts
[dn]
CN = attrs.test
[attrs]
challengePassword = password1
[exts]
subjectAltName = DNS:attrs.test
basicConstraints = critical, CA:TRUE
X
o req -new -key rsa.key -config attrs.cnf -out attrs.csr
o req -in attrs.csr -outform DER -out attrs.csr.der

# PKCS#7 bundles.
o crl2pkcs7 -nocrl -certfile chain.pem -outform DER -out chain.p7b
o crl2pkcs7 -nocrl -certfile chain.pem -out chain.p7b.pem
o crl2pkcs7 -nocrl -outform DER -out empty.p7b

# PKCS#12 files: key, its certificate and two CA certificates.
cat ca2.pem ca.pem > cas.pem
o pkcs12 -export -inkey leaf.key -in leaf.pem -certfile cas.pem -passout pass:secret -out modern.p12
o pkcs12 -export -legacy -inkey leaf.key -in leaf.pem -certfile cas.pem -passout pass:secret -out legacy.p12
o pkcs12 -export -nomac -inkey leaf.key -in leaf.pem -certfile cas.pem -passout pass:secret -out nomac.p12
o pkcs12 -export -inkey leaf.key -in leaf.pem -passout pass: -out empty-password.p12
o pkcs12 -export -inkey leaf.key -in leaf.pem -passout 'pass:pässwort' -out unicode.p12

# The leaf with a notAfter of month 13, which the library keeps but cannot convert.
python3 - <<'PY'
der = bytearray(open('leaf.der', 'rb').read())
first = der.find(b'\x17\x0d')
second = der.find(b'\x17\x0d', first + 2)
der[second + 2:second + 15] = b'281399999999Z'
open('bad-not-after.der', 'wb').write(der)
PY
