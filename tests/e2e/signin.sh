#!/bin/bash
# Signing in through the dialogs of the real program under Xvfb, against the
# reference account service: a machine that is not bound yet gets the status
# dialog with "未登录"; a wrong password shows "账号或密码错误！"; the right one
# signs in and binds the machine, whose pages then open signed in.
source "$(dirname "$0")/../support/shell/service.sh"

start_display
start_service
ID=$(machine_id)
PASSWORD=$(add_account 13700000002 签到测试)
[[ -n "$PASSWORD" ]] || fail "no password for the new account"
install_fake_browser
start_panel

# The first frame's machine login is refused: the service's reason on
# standard error, the status dialog over the panel.
wait_for_lines "$E2E_TMP/err.log" '^登录失败: 本机尚未绑定账号$'
grep -q "^Adapter Name: " "$E2E_TMP/out.log" || fail "no adapter line"
shot signin-status
# The status dialog hides the panel's buttons: a click where "管理客户" sits
# opens nothing.
click_in_window "$WID" 100 60
read_browser_record
(( BROWSER_STARTS == 0 )) || fail "the panel took a click behind the dialog"

# "登录" in the status dialog, then the login dialog.
click_in_window "$WID" 128 201
shot signin-login-dialog
click_in_window "$WID" 270 106
type_text 13700000002
click_in_window "$WID" 270 133
type_text not-the-password
click_in_window "$WID" 243 189
wait_for_lines "$E2E_TMP/err.log" '^登录失败: 手机号或密码错误'
shot signin-wrong-password
red=$(convert "$E2E_TMP/signin-wrong-password.png" -fx 'r>0.75 && g<0.5 && b<0.5' -format '%[fx:int(mean*w*h)]' info:)
(( red > 100 )) || fail "no red message under the fields ($red red pixels)"
! grep -q '=== 登录成功 ===' "$E2E_TMP/out.log" || fail "signed in with a wrong password"

# The fields keep their text; replace the password and sign in. The message
# line pushed the buttons down by one line.
click_in_window "$WID" 270 133
xdotool key --delay 30 --repeat 24 BackSpace
sleep 0.3
type_text "$PASSWORD"
click_in_window "$WID" 243 214
wait_for_lines "$E2E_TMP/out.log" '^=== 登录成功 ===$'
shot signin-done

# Signed in, the panel is free and this machine is now bound to the account.
click_in_window "$WID" 340 60
URL=$(wait_for_browser)
[[ "$URL" == *"/module/passport/urllogin.php?user=0&mac=$ID" ]] || fail "opened $URL"
fetch "$URL" | grep -q '签到测试' || fail "the design-works page does not show the account"
echo "e2e signin: ok"
