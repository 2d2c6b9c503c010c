#!/bin/bash
# The sign-in abuse table of signin_abuse.py against the service behind
# nginx as the demo runs it: a designer's account, and an office of 30
# designers, each with its machine bound.
# Usage: signin_abuse.sh path/to/maruvel-service pki-dir
source "$(dirname "$0")/../support/shell/service.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
DATA=$E2E_TMP/data

# add_designer PHONE MAC: prints "phone password mac".
add_designer() {
    local password
    password=$("$SERVICE" --data "$DATA" add-account --phone "$1" --nickname "设计师$1" --mac "$2" |
        sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
    [[ -n "$password" ]] || fail "no account $1"
    echo "$1 $password $2"
}

{
    add_designer 13800138000 0A1B2C3D4E5F
    for i in $(seq 0 29); do
        add_designer $((13900000000 + i)) "$(printf '0A1B2C3D40%02X' "$i")"
    done
} >"$DATA.accounts"
start_account_service "$SERVICE" "$PKI" "$DATA"
python3 "$(dirname "$0")/signin_abuse.py" "$SERVICE_PORT" "$PKI/ca.pem" "$DATA.accounts" "$DATA.log"
