#!/bin/bash
# With a CA bundle set, the login trusts that bundle and nothing else: a
# second CA placed in the system's CA folder (libcurl's default CA path) does
# not make its certificate acceptable. The folder is replaced by one holding
# only that CA, in a private mount namespace (needs root), and the login
# tests' transport cases run there: "certificate from a CA only in a CA
# folder" must still be refused.
#   ca_folder.sh login_test CA_FOLDER
set -euo pipefail
exec unshare --mount bash -c 'mount --bind "$2" /etc/ssl/certs &&
    exec "$1" --gtest_filter=LoginTest.TransportFailuresAreReportedAtOnce' _ "$1" "$2"
