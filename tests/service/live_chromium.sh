#!/bin/bash
# The live pages play a real stream, and only for the right people: under
# Xvfb with a red and blue screen, the test build of the engine streams to a
# private ingest that takes the stream only from where its account's panel
# signed in, nginx relays its HLS, and headless Chromium (driven by
# playwright-core) signs the designer in on the live voice page, plays it,
# reads the customer's link from it and plays the customer's viewer page in
# a browser of its own: over WebRTC through Janus, the video's time advances
# and a frame shows the screen's colours. No policy violation may appear in
# the console. PC voice joins the pages in an audio room (browsers with fake
# microphones playing different tones, one acting as a phone, one refusing
# the microphone); without it there is no audio. The customer's page on an
# emulated phone fills the screen, zooms and goes full screen; opened before
# the stream it waits, and it says when the stream ends.
# A second designer streams beside it: with this stream's tickets nothing of
# the other stream, nor of Janus beyond the pages' own requests, can be
# reached, changed, recorded or forwarded (live_attacks.py), and afterwards
# both sides still hear each other and the customer still plays over WebRTC.
# Without the link's key, or with another, the viewer page and the relay
# refuse; with Janus gone, a viewer falls back to HLS and says so, and with
# Janus started again the next session plays over WebRTC.
#   live_chromium.sh SERVICE PKI_DIR WEB_DIR HOST ENGINE
source "$(dirname "$0")/../support/shell/ingest.sh"
SERVICE=$(realpath "$1")
PKI=$(realpath "$2")
MARUVEL_PKI=$PKI  # what fetch trusts
WEB=$(realpath "$3")
MORVEX_HOST=$4
MORVEX_LIB=$5
PHONE=13800000000
ID=s$PHONE

E2E_SCREEN=640x360x24 start_display --no-wm
convert -size 640x360 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 320,0 639,359' "$E2E_TMP/bg.png"
display -window root "$E2E_TMP/bg.png" || true
PASSWORD=$("$SERVICE" --data "$E2E_TMP/data" add-account --phone "$PHONE" --nickname 直播测试 |
    sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
start_live_side "$SERVICE" "$PKI" --web "$WEB"
trust_ca_for_chromium "$PKI/ca.pem" "$E2E_TMP/home"

# publish ID: a two-second test picture pushed as the engine would.
publish() {
    timeout 30 ffmpeg -v error -nostdin -re -f lavfi -i testsrc=size=320x240:rate=15 -t 2 \
        -c:v libx264 -preset ultrafast -f flv "rtmp://127.0.0.1:$INGEST_RTMP/live/$1" 2>>"$E2E_TMP/publish.log"
}
! publish "$ID" || fail "the ingest took $ID before its account signed in anywhere"
fetch -o /dev/null --data "phone=$PHONE&password=$PASSWORD&mac=0A1B2C3D4E5F" "$SERVICE_URL/module/passport/maclogin.php"
publish "$ID" || fail "the ingest refused $ID after its account signed in here: $(cat "$E2E_TMP/publish.log")"
! publish s13900000000 || fail "the ingest took a stream of an account that never signed in"

start_host engine "$ID" start waitfile "$E2E_TMP/played" stop join 2000
wait_for_lines "$E2E_TMP/engine.err" '^morvex: connected' 1


# play LOG ROLE URL...: live_play.js, its lines into LOG.
play() {
    local log=$1
    shift
    HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 150 node "$(dirname "$0")/live_play.js" \
        "$WEB/npm/node_modules/playwright-core" /usr/bin/chromium "$@" >"$log" 2>&1 || fail "playback: $(cat "$log")"
    cat "$log"
    ! grep -qi 'content security policy\|refused' "$log" || fail "the page's policy blocked something"
}

# expect_played LOG PAGE MODE: PAGE's video advanced, showed the screen's
# colours, and played in MODE (a pattern).
expect_played() {
    local page=$2 t0 t1 size left right status mode
    read -r _ _ t0 t1 _ size _ left _ right _ status _ mode <<<"$(grep "^$page played " "$1")"
    awk -v a="$t0" -v b="$t1" 'BEGIN { exit !(b - a >= 1.5) }' || fail "$page: video time went from $t0 to $t1"
    [[ "$size" == "640x360" ]] || fail "$page: video is $size"
    IFS=, read -r r g b <<<"$left"
    [[ $r -gt 200 && $g -lt 60 && $b -lt 60 ]] || fail "$page: left of the frame is $left, want red"
    IFS=, read -r r g b <<<"$right"
    [[ $r -lt 60 && $g -lt 60 && $b -gt 200 ]] || fail "$page: right of the frame is $right, want blue"
    [[ "$status" == "直播中" ]] || fail "$page: status reads '$status'"
    [[ "$mode" =~ $3 ]] || fail "$page: mode reads '$mode', want $3"
}

# PC voice: two browsers with fake microphones playing 440 Hz (designer) and
# 880 Hz (customer, acting as a phone), and a third customer's browser that
# refuses the microphone. Without PC voice no page carries audio; with it the
# customer's open page joins by itself, each side hears the other's tone, not
# its own, the phone only after its tap on "开启声音", the browser without a
# microphone still hears the designer, and a muted side is silent.
for hz in 440 880; do
    ffmpeg -v error -f lavfi -i "sine=frequency=$hz:sample_rate=48000:duration=120" -af volume=6 -ac 1 \
        "$E2E_TMP/tone$hz.wav"
done
# voice LOG: live_voice.js, its lines into LOG, checked.
voice() {
    HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 200 node "$(dirname "$0")/live_voice.js" \
        "$WEB/npm/node_modules/playwright-core" /usr/bin/chromium "$SERVICE_URL/live/index.php?ds=$ID&dsvoice=1" \
        "$PHONE" "$PASSWORD" "$E2E_TMP/tone440.wav" "$E2E_TMP/tone880.wav" >"$1" 2>&1 || fail "voice: $(cat "$1")"
    cat "$1"
    local side who want hz db level playing state muted_db customer_hz after designer_asked customer_asked
    for side in "designer 880" "customer 440" "listener 440"; do
        read -r who want <<<"$side"
        read -r _ _ hz _ db _ _ level _ playing _ state <<<"$(grep "^$who hears " "$1")"
        near "$hz" "$want" || fail "$who hears $hz Hz, want $want"
        awk -v d="$db" 'BEGIN { exit !(d > -70) }' || fail "$who hears only $db dB"
        [[ "$playing" == true ]] || fail "$who: the room's sound is not playing"
        if [[ $who == listener ]]; then
            [[ "$state" == 无法使用麦克风，仍可收听* ]] || fail "listener: voice state '$state'"
        else
            awk -v l="$level" 'BEGIN { exit !(l > 0.02) }' || fail "$who: microphone meter at $level"
            [[ "$state" == "语音已接通，麦克风开启" ]] || fail "$who: voice state '$state'"
        fi
    done
    read -r _ _ _ after _ _ _ _ designer_asked _ customer_asked <<<"$(grep "^room joined after " "$1")"
    awk -v a="$after" 'BEGIN { exit !(a <= 10) }' || fail "the customer's open page joined the room after $after s"
    [[ $designer_asked == hidden && $customer_asked == shown ]] ||
        fail "the listen button was $designer_asked for the designer, $customer_asked for the phone"
    read -r _ _ _ muted_db _ _ _ customer_hz _ <<<"$(grep "^muted " "$1")"
    awk -v d="$muted_db" 'BEGIN { exit !(d < -80) }' || fail "the muted customer is still heard at $muted_db dB"
    near "$customer_hz" 440 || fail "after muting, the customer hears $customer_hz Hz"
}
# near HZ WANT: within two analyser bins (about 12 Hz).
near() { awk -v f="$1" -v w="$2" 'BEGIN { exit !(f >= w - 12 && f <= w + 12) }'; }
voice "$E2E_TMP/voice.log"
# The room is made when the designer's page first has PC voice: before it,
# no page carried audio.
grep -qx "quiet designer 0 customer 0" "$E2E_TMP/voice.log" || fail "audio without PC voice"

# A second designer streams too; with a ticket of this stream, nothing of
# the other one may be reached, changed, recorded or forwarded, and no file
# may be written (live_attacks.py). The voice and playing below then show
# that this stream's customer still plays and both sides still hear.
B_PHONE=13900000000
B_PASSWORD=$("$SERVICE" --data "$E2E_TMP/data" add-account --phone "$B_PHONE" --nickname 另一位设计师 |
    sed -n 's/.*密码 \([^ ]*\) .*/\1/p')
fetch -o /dev/null --data "phone=$B_PHONE&password=$B_PASSWORD&mac=0A1B2C3D4E60" "$SERVICE_URL/module/passport/maclogin.php"
timeout 400 ffmpeg -v error -nostdin -re -f lavfi -i testsrc=size=320x240:rate=15 -c:v libx264 -preset ultrafast \
    -g 30 -f flv "rtmp://127.0.0.1:$INGEST_RTMP/live/s$B_PHONE" 2>>"$E2E_TMP/publish.log" &
B_PUBLISHER=$!
E2E_PIDS+=("$B_PUBLISHER")
for _ in $(seq 100); do
    curl -s "http://127.0.0.1:$INGEST_HTTP/stat" | grep -q "<name>s$B_PHONE</name>" && break
    sleep 0.1
done
touch "$E2E_TMP/before-attacks"
SECRET_FOLDERS="$E2E_TMP/data.nginx:$E2E_TMP/janus:$INGEST_DIR" timeout 200 python3 "$(dirname "$0")/live_attacks.py" \
    "$SERVICE_PORT" "$PKI/ca.pem" "$JANUS_API_PORT" "$PHONE" "$PASSWORD" "$B_PHONE" "$B_PASSWORD" \
    "$E2E_TMP/data/accounts.db" "$E2E_TMP/data.nginx/access.log" "$E2E_TMP/data.nginx/error.log" "$E2E_TMP/data.log" \
    "$E2E_TMP/janus/janus.log" "$E2E_TMP/janus.out" "$INGEST_DIR/error.log" >"$E2E_TMP/attacks.log" 2>&1 ||
    fail "attacks: $(cat "$E2E_TMP/attacks.log")"
cat "$E2E_TMP/attacks.log"
WRITTEN=$(find / -xdev -newer "$E2E_TMP/before-attacks" \( -name '*.mjr' -o -name '*.wav' -o -name 'maruvel-attack*' \) \
    2>/dev/null | head)
[[ -z "$WRITTEN" ]] || fail "recordings were written: $WRITTEN"
kill "$B_PUBLISHER"
# This stream's two sides still hear each other after all that.
voice "$E2E_TMP/voice-after.log"

# Meanwhile green H.264 over RTP comes from 127.0.0.9 (standing in for
# the network) to every port of the mountpoints' range at 127.0.0.9: the
# mountpoints listen on 127.0.0.1 only, so the pages still show red and blue.
python3 "$(dirname "$0")/rtp_flood.py" 127.0.0.9 $((JANUS_API_PORT + 202)) $((JANUS_API_PORT + 401)) 120 \
    >"$E2E_TMP/flood.log" 2>&1 &
FLOOD=$!
E2E_PIDS+=("$FLOOD")
LIVE_QR_PNG=$E2E_TMP/qr.png play "$E2E_TMP/play.log" designer "$SERVICE_URL/live/index.php?ds=$ID&dsvoice=1" \
    "$PHONE" "$PASSWORD"
for page in /live/index.php /live/watch; do
    expect_played "$E2E_TMP/play.log" "$page" '^实时直播（WebRTC）$'
done
kill "$FLOOD"
wait "$FLOOD" || true
grep -q '^sent [1-9][0-9]* packets$' "$E2E_TMP/flood.log" || fail "the green RTP was not sent: $(cat "$E2E_TMP/flood.log")"
# The customer's page over WebRTC loads its scripts compressed, and not the
# HLS player at all.
read -r _ bytes _ _ hls <<<"$(grep '^assets ' "$E2E_TMP/play.log")"
[[ $bytes -gt 0 && $bytes -lt 300000 && "$hls" == not-loaded ]] ||
    fail "the WebRTC page loaded $bytes bytes of scripts and style, HLS player $hls"

# The link the designer's page showed, and what happens without its key.
LINK=$(sed -n 's/^link //p' "$E2E_TMP/play.log")
KEY=${LINK##*key=}
[[ "$LINK" == "$SERVICE_URL/live/watch?ds=$ID&key=$KEY" && "$KEY" =~ ^[0-9a-f]{64}$ ]] || fail "link: $LINK"
read -r _ _ qr_bottom copy_bottom <<<"$(grep '^share bottoms ' "$E2E_TMP/play.log")"
[[ $qr_bottom -le 768 && $copy_bottom -le 768 ]] ||
    fail "at 1366 × 768 the QR code ends at $qr_bottom and the copy button at $copy_bottom"
QR_TEXT=$(zbarimg -q --raw "$E2E_TMP/qr.png") || fail "the QR code does not decode"
[[ "$QR_TEXT" == "$LINK" ]] || fail "the QR code reads '$QR_TEXT', want the link $LINK"
OTHER=$(printf '%064d' 7)
status_of() { fetch -o /dev/null -w '%{http_code}' "$SERVICE_URL$1"; }
for check in "/live/watch?ds=$ID 400" "/live/watch?ds=$ID&key=$OTHER 403" "/live/watch?ds=s13900000000&key=$KEY 403" \
    "/live/hls/$OTHER/$ID.m3u8 403" "/live/hls/$ID.m3u8 404" "/live/hls/$KEY/$ID.m3u8 200" \
    "/live/hls/$KEY/s13900000000.m3u8 403"; do
    read -r path want <<<"$check"
    [[ "$(status_of "$path")" == "$want" ]] || fail "$path answered $(status_of "$path"), want $want"
done
# "换一个链接" on a designer's page (a browser of its own, with a link of
# its own): the page shows a new link at once, and the old one opens nothing.
HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 60 node "$(dirname "$0")/live_play.js" \
    "$WEB/npm/node_modules/playwright-core" /usr/bin/chromium share "$SERVICE_URL/live/index.php?ds=$ID" \
    "$PHONE" "$PASSWORD" >"$E2E_TMP/share.log" 2>&1 || fail "share: $(cat "$E2E_TMP/share.log")"
read -r _ old new _ copied _ qr <<<"$(grep '^renewed ' "$E2E_TMP/share.log")"
[[ "$new" == "$SERVICE_URL/live/watch?ds=$ID&key="* && "$new" != "$old" && $copied == same && $qr == changed ]] ||
    fail "after 换一个链接: $(cat "$E2E_TMP/share.log")"
[[ "$(status_of "${old#"$SERVICE_URL"}") $(status_of "${new#"$SERVICE_URL"}")" == "403 200" ]] ||
    fail "the replaced link answered $(status_of "${old#"$SERVICE_URL"}"), the new one $(status_of "${new#"$SERVICE_URL"}")"
# The customer's phone: in portrait the picture edge to edge under a slim
# bar with the status under it, in landscape as tall as the screen with
# nothing else to see or scroll; two fingers zoom it twice (a 13 px label of
# a 1920 px wide screen is then over 9 CSS px, 27 of the phone's pixels), a
# double tap undoes that, and the page's button puts it in full screen.
LIVE_SHOTS=$E2E_TMP play "$E2E_TMP/phone.log" phone "$LINK"
read -r _ _ x y w h _ status_top _ _ height _ window _ <<<"$(grep '^portrait ' "$E2E_TMP/phone.log")"
[[ $x -eq 0 && $w -eq 390 && $y -le 40 && $h -ge 215 && $status_top -ge $((y + h)) && $height -le $window ]] ||
    fail "portrait: the picture is $w × $h at $x,$y, the status at $status_top, the page $height px high in $window"
read -r _ _ x y w h _ _ _ _ height _ window _ cover <<<"$(grep '^landscape ' "$E2E_TMP/phone.log")"
[[ "$x $y $w $h" == "0 0 844 390" && $height -le $window && $cover == yes ]] ||
    fail "landscape: the picture is $w × $h at $x,$y (over the page: $cover), the page $height px high in $window"
read -r _ _ zoom _ label <<<"$(grep '^pinch zoom ' "$E2E_TMP/phone.log")"
awk -v z="$zoom" -v l="$label" 'BEGIN { exit !(z >= 1.9 && l >= 9) }' ||
    fail "a pinch zoomed the picture $zoom times, a 13 px label is $label CSS px"
grep -qx 'double tap zoom 1.00' "$E2E_TMP/phone.log" || fail "a double tap left the picture zoomed"
grep -qx 'fullscreen view button 退出全屏' "$E2E_TMP/phone.log" || fail "the full-screen button did not work"
# Janus gone mid-session: a customer watching over WebRTC sees the HLS
# picture within 10 s, a viewer arriving then plays HLS and says so, and
# the service goes on answering. Janus back, the service untouched, the
# first customer's page plays over WebRTC again by itself.
LIVE_DROP_FLAG=$E2E_TMP/dropped LIVE_BACK_FLAG=$E2E_TMP/back HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 200 \
    node "$(dirname "$0")/live_play.js" "$WEB/npm/node_modules/playwright-core" /usr/bin/chromium drop "$LINK" \
    >"$E2E_TMP/drop.log" 2>&1 &
DROP=$!
wait_for_lines "$E2E_TMP/drop.log" '^webrtc playing$' 1
kill "$JANUS_PID"
wait "$JANUS_PID" 2>/dev/null || true
touch "$E2E_TMP/dropped"
wait_for_lines "$E2E_TMP/drop.log" '^hls picture after ' 1
read -r _ _ _ after _ _ mode <<<"$(grep '^hls picture after ' "$E2E_TMP/drop.log")"
awk -v a="$after" 'BEGIN { exit !(a <= 10) }' && [[ "$mode" == *普通直播* ]] ||
    fail "the HLS picture came $after s after the drop, the page says '$mode'"
play "$E2E_TMP/fallback.log" viewer "$LINK"
expect_played "$E2E_TMP/fallback.log" /live/watch '已改用普通直播'
grep -qx 'assets [0-9]* bytes hls loaded' "$E2E_TMP/fallback.log" || fail "the HLS player was not fetched for the fallback"
run_janus
touch "$E2E_TMP/back"
wait "$DROP" || fail "after the drop: $(cat "$E2E_TMP/drop.log")"
cat "$E2E_TMP/drop.log"
read -r _ _ _ after _ _ mode <<<"$(grep '^webrtc again after ' "$E2E_TMP/drop.log")"
awk -v a="$after" 'BEGIN { exit !(a <= 20) }' && [[ "$mode" == "实时直播（WebRTC）" ]] ||
    fail "back on WebRTC $after s after Janus came back, the page says '$mode'"
touch "$E2E_TMP/played"
finish_host engine

# The session is over: its link opens nothing any more, and says so; the
# designer's page shows a new link for the next session.
spent=$(fetch -w ' %{http_code}' "$LINK")
[[ "$spent" == *" 403" && "$spent" == *链接已失效，请向设计师索取新的链接* ]] ||
    fail "the ended session's link answered: ${spent: -200}"
jar=$E2E_TMP/designer.jar
csrf=$(fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=$ID" | grep -o 'name="csrf" value="[0-9a-f]*"' |
    grep -o '[0-9a-f]\{64\}')
fetch -c "$jar" -b "$jar" -o /dev/null --data "csrf=$csrf&ds=$ID&dsvoice=&phone=$PHONE&password=$PASSWORD" \
    "$SERVICE_URL/live/signin"
NEXT=$(fetch -c "$jar" -b "$jar" "$SERVICE_URL/live/index.php?ds=$ID" | sed -n 's/.*id="viewer-link" href="\([^"]*\)".*/\1/p' |
    sed 's/&amp;/\&/g')
[[ "$NEXT" == "$SERVICE_URL/live/watch?ds=$ID&key="* && "$NEXT" != "$LINK" ]] || fail "the next session's link: $NEXT"

# The next session plays over WebRTC too.
# (The X server started afresh when its last client left: the screen again.)
display -window root "$E2E_TMP/bg.png" || true
rm "$E2E_TMP/played"
# A customer who opens the next link before the designer starts is told to
# wait, nothing plays and no channel is named;
# the picture comes within a few seconds of the designer's start, and the
# page says when the designer stops, within 10 s.
# A second customer's browser has no WebRTC and plays HLS: it is told the
# session ended within 10 s too.
LIVE_END_FLAG=$E2E_TMP/played HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 150 node "$(dirname "$0")/live_play.js" \
    "$WEB/npm/node_modules/playwright-core" /usr/bin/chromium end "$NEXT" >"$E2E_TMP/again.log" 2>&1 &
END_PAGE=$!
LIVE_NO_WEBRTC=1 LIVE_END_FLAG=$E2E_TMP/played HOME=$E2E_TMP/home TMPDIR=$E2E_TMP timeout 150 \
    node "$(dirname "$0")/live_play.js" "$WEB/npm/node_modules/playwright-core" /usr/bin/chromium end "$NEXT" \
    >"$E2E_TMP/again-hls.log" 2>&1 &
HLS_PAGE=$!
wait_for_lines "$E2E_TMP/again.log" '^before ' 1
wait_for_lines "$E2E_TMP/again-hls.log" '^before ' 1
grep -qx 'before status 等待设计师开始 mode - video none' "$E2E_TMP/again.log" ||
    fail "before the stream the page shows: $(grep '^before ' "$E2E_TMP/again.log")"
start_host engine2 "$ID" start waitfile "$E2E_TMP/played" stop join 2000
wait_for_lines "$E2E_TMP/engine2.err" '^morvex: connected' 1
CONNECTED=$(date +%s%3N)
for _ in $(seq 900); do
    grep -qx playing "$E2E_TMP/again.log" && break
    kill -0 "$END_PAGE" 2>/dev/null || break
    sleep 0.1
done
PICTURE=$(sed -n 's/^picture at //p' "$E2E_TMP/again.log")
echo "the waiting customer's picture $((PICTURE - CONNECTED)) ms after the designer's engine connected"
[[ -n "$PICTURE" && $((PICTURE - CONNECTED)) -le 5000 ]] ||
    fail "the waiting customer's picture came $((PICTURE - CONNECTED)) ms after the engine connected"
expect_played "$E2E_TMP/again.log" /live/watch '^实时直播（WebRTC）$'
wait_for_lines "$E2E_TMP/again-hls.log" '^playing$' 1
grep -q '^/live/watch played .* status 直播中 ' "$E2E_TMP/again-hls.log" ||
    fail "without WebRTC: $(cat "$E2E_TMP/again-hls.log")"
[[ "$(fetch -o /dev/null -w '%{http_code}' "$LINK")" == 403 ]] || fail "the first session's link opened the next one"
touch "$E2E_TMP/played"
finish_host engine2
wait "$END_PAGE" || fail "after the stream ended: $(cat "$E2E_TMP/again.log")"
wait "$HLS_PAGE" || fail "after the stream ended, without WebRTC: $(cat "$E2E_TMP/again-hls.log")"
for log in again again-hls; do
    grep '^ended after ' "$E2E_TMP/$log.log"
    read -r _ _ after _ _ said <<<"$(grep '^ended after ' "$E2E_TMP/$log.log")"
    awk -v a="$after" 'BEGIN { exit !(a <= 10) }' || fail "$log: the page said '$said' $after s after the stream ended"
done
echo "live pages in Chromium: ok"
