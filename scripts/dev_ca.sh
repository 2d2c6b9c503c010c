#!/bin/bash
# Creates, once, a local development certificate authority and a server
# certificate for "localhost" (also 127.0.0.1 and ::1) signed by it, for the
# reference account service. Files already there are kept, so a second run
# changes nothing.
# Usage: dev_ca.sh [folder]   (default: .local/ca in the checkout)
# DEV_CA_NAME names the CA (default "Maruvel local development CA").
#   folder/ca.pem           the CA certificate: the panel's trusted root
#   folder/ca.key           the CA's private key
#   folder/localhost.pem    the server certificate
#   folder/localhost.key    the server's private key
set -euo pipefail
DIR=${1:-"$(cd "$(dirname "$0")/.." && pwd)/.local/ca"}
mkdir -p "$DIR"
chmod 700 "$DIR"
cd "$DIR"
umask 077

if [[ ! -s ca.pem || ! -s ca.key ]]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout ca.key -out ca.pem -days 3650 -subj "/CN=${DEV_CA_NAME:-Maruvel local development CA}" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    rm -f localhost.pem localhost.key
fi

if [[ ! -s localhost.pem || ! -s localhost.key ]]; then
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout localhost.key -out localhost.csr -subj "/CN=localhost" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" \
        "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=serverAuth" \
        "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" >localhost.ext
    openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
        -out localhost.pem -days 825 -extfile localhost.ext 2>/dev/null
    rm -f localhost.csr localhost.ext ca.srl
fi
chmod 644 ca.pem localhost.pem
