#!/bin/bash
# The service's pages as a browser renders them: headless Chromium, trusting
# the test CA, loads the sign-up page and a page signed in by machine
# identity; the script checks their text and that the screenshots show the
# styled page. Set E2E_SHOTS=dir to keep the screenshots.
# Usage: pages_chromium.sh path/to/maruvel-service pki-dir
source "$(dirname "$0")/../support/shell/service.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
MAC=0A1B2C3D4E5F

"$SERVICE" --data "$E2E_TMP/data" add-account --phone 13800138000 --nickname 演示设计师 --mac "$MAC" >/dev/null
start_account_service "$SERVICE" "$PKI" "$E2E_TMP/data"
trust_ca_for_chromium "$PKI/ca.pem" "$E2E_TMP/home"

# One customer on the list, added the way a browser would: the session from
# the sign-in link, the form token from the page.
JAR=$E2E_TMP/cookies
PAGE=$(curl -sS --cacert "$PKI/ca.pem" -c "$JAR" "$SERVICE_URL/module/passport/urllogin.php?user=1&mac=$MAC")
TOKEN=$(sed -n 's/.*name="csrf" value="\([0-9a-f]*\)".*/\1/p' <<<"$PAGE")
[[ -n "$TOKEN" ]] || fail "no form token on the customer page"
curl -sS --cacert "$PKI/ca.pem" -b "$JAR" -o /dev/null \
    --data-urlencode "csrf=$TOKEN" --data-urlencode "title=王女士" --data-urlencode "note=三室两厅，北欧风" \
    "$SERVICE_URL/account/customers"

# check_page NAME URL TEXT...: the page's DOM holds every TEXT, and its
# screenshot shows the service's header colour and more than a blank page.
check_page() {
    local name=$1 url=$2 text shot=$E2E_TMP/$1.png
    shift 2
    chromium_headless "$E2E_TMP/home" --dump-dom "$url" >"$E2E_TMP/$name.html" ||
        fail "$name: Chromium failed: $(tail -n 5 "$E2E_TMP/chromium.log")"
    for text in "$@"; do
        grep -qF "$text" "$E2E_TMP/$name.html" || fail "$name: '$text' missing from the rendered page"
    done
    chromium_headless "$E2E_TMP/home" --screenshot="$shot" "$url" >/dev/null ||
        fail "$name: no screenshot: $(tail -n 5 "$E2E_TMP/chromium.log")"
    [[ -s "$shot" ]] || fail "$name: empty screenshot"
    [[ -n "${E2E_SHOTS:-}" ]] && cp "$shot" "$E2E_SHOTS/service-$name.png"
    local header colours
    header=$(convert "$shot" -format '%[pixel:p{10,10}]' info:)
    colours=$(identify -format '%k' "$shot")
    [[ "$header" == "srgb(30,58,95)" ]] || fail "$name: header colour is $header, the style sheet did not apply"
    ((colours > 50)) || fail "$name: only $colours colours, the page looks blank"
}

check_page register "$SERVICE_URL/passport/register" "注册账号" "手机号" "昵称" "密码"
check_page customers "$SERVICE_URL/module/passport/urllogin.php?user=1&mac=$MAC" \
    "客户管理" "演示设计师" "13800138000" "王女士" "三室两厅，北欧风"
echo "service pages in Chromium: ok"
