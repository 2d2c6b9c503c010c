#!/bin/bash
# Makes the test certificates, into the folder given as the only argument
# (inside the build tree; none of this is ever committed):
#   trusted/      a development CA (scripts/dev_ca.sh) and its "localhost"
#                 certificate, which the local servers of the tests use; the
#                 tests' copy of the login trusts this CA
#   untrusted/    a second CA made the same way, trusted by nobody: its
#                 "localhost" certificate is a stranger's
#   otherhost.pem from the trusted CA, but for another host name
#                 (key: trusted/localhost.key)
#   foldered/     a third CA, under another name, and its "localhost"
#                 certificate; the CA is trusted only where ca-folder/ is
#   ca-folder/    that CA alone as an OpenSSL CA folder (hashed names), to
#                 stand in for the system's CA folder
set -euo pipefail
out=$1
dev_ca="$(cd "$(dirname "$0")/../.." && pwd)/scripts/dev_ca.sh"
work="$out.tmp"
rm -rf "$work"
mkdir -p "$work"

bash "$dev_ca" "$work/trusted"
bash "$dev_ca" "$work/untrusted"
DEV_CA_NAME="Maruvel test CA in a CA folder" bash "$dev_ca" "$work/foldered"

cd "$work"
openssl req -new -key trusted/localhost.key -subj "/CN=otherhost.invalid" -out otherhost.csr
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:otherhost.invalid" > otherhost.ext
openssl x509 -req -in otherhost.csr -CA trusted/ca.pem -CAkey trusted/ca.key -CAcreateserial -days 3650 \
    -extfile otherhost.ext -out otherhost.pem 2>/dev/null
rm -f otherhost.csr otherhost.ext trusted/ca.srl
mkdir ca-folder
cp foldered/ca.pem ca-folder/
openssl rehash ca-folder

rm -rf "$out"
mv "$work" "$out"
