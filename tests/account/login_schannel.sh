#!/bin/bash
# Runs the Schannel login test under Wine against three local HTTPS servers:
# one with a "localhost" certificate from the test CA that the test's login
# library trusts, one whose "localhost" certificate comes from a CA nobody
# trusts, and one from the trusted CA but for another host name.
# Usage: login_schannel.sh wine_run.sh PREFIX login_schannel_test.exe PKI_DIR
source "$(dirname "$0")/../support/shell/wine.sh"
WINE_RUN=$1 PREFIX=$2 TEST_EXE=$3 PKI=$4

serve_reply trusted "$PKI/trusted/localhost.pem" "$PKI/trusted/localhost.key" MARUVEL_TEST_PORT_TRUSTED
serve_reply untrusted "$PKI/untrusted/localhost.pem" "$PKI/untrusted/localhost.key" MARUVEL_TEST_PORT_UNTRUSTED
serve_reply otherhost "$PKI/otherhost.pem" "$PKI/trusted/localhost.key" MARUVEL_TEST_PORT_OTHERHOST
export MARUVEL_TEST_PORT_TRUSTED MARUVEL_TEST_PORT_UNTRUSTED MARUVEL_TEST_PORT_OTHERHOST
export MARUVEL_TEST_RECORDS=$E2E_TMP

bash "$WINE_RUN" "$PREFIX" "$TEST_EXE"
