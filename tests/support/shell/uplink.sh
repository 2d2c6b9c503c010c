# The narrow-uplink layer of the test scripts' shell library, on top of
# ingest.sh: a private network namespace whose loopback behaves like a real
# link, the engine's direction to the ingest shaped to a given rate, and the
# figures of a stream read by screen_clock (latency, frames and bytes per
# second within a period). Used by the engine's uplink test and benchmark.
#
# Sourcing it runs the calling script again, with the same arguments, inside
# a new network namespace (unshare -n) before anything else is started, so
# that every process of the script (X server, ingest, engine, readers) shares
# that namespace's own loopback and nothing else. Where no namespace can be
# made (not root, or a sandbox that forbids it) the script ends with
# UPLINK_SKIP (77) and says why.
# Scripts set SCREEN_CLOCK (the screen_clock program) before using the
# figures below.

UPLINK_SKIP=77

if [[ -z "${MARUVEL_PRIVATE_NET:-}" ]]; then
    # The loopback's offloads are turned off with ethtool; apt cannot be
    # reached from inside the namespace, so it is installed before.
    if ! command -v ethtool >/dev/null; then
        bash "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/install_packages.sh" ethtool >&2 ||
            { echo "FAIL: ethtool is missing and could not be installed (scripts/deps.sh)" >&2; exit 1; }
    fi
    if ! why=$(unshare -n true 2>&1); then
        echo "SKIP: cannot make a private network namespace (unshare -n: ${why:-failed}); needs root" >&2
        exit "$UPLINK_SKIP"
    fi
    MARUVEL_PRIVATE_NET=1 exec unshare -n -- bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/ingest.sh"

# The namespace's loopback starts down, with a 64 KB MTU and segmentation
# offloads on: one 64 KB segment would pass the shaper as a single packet,
# hold everything behind it for a second at 0.5 Mbit/s, and never fit a
# queue of 200 ms. As a 1500-byte link without offloads it queues and paces
# packets as a real uplink does. TCP builds its packets for the device's GSO
# limits even with the offloads off (they are cut up only after the
# shaper), hence one segment per packet at most.
ip link set lo up mtu 1500 gso_max_size 1500 gso_max_segs 1 || fail "cannot bring up the namespace's loopback"
ethtool -K lo tso off gso off gro off >/dev/null 2>&1 ||
    fail "cannot turn off the loopback's offloads: $(ethtool -K lo tso off gso off gro off 2>&1)"

UPLINK_PORT=""

# The link's filters, tried in this order: connection requests to the
# ingest (prio 1) and the players' connections (prio 2) bypass it, the rest
# to the ingest's port (prio 3) goes through it.

# shape_uplink PORT KBIT: packets sent to PORT (the ingest's RTMP port, so
# the publisher's direction only: the ingest's answers and the stream it
# relays to players leave from PORT) go through a link of KBIT kbit/s whose
# queue holds UPLINK_QUEUE_MS (200 unless set) of it, at least ten full
# packets; what overflows is dropped, as by a real modem. Called again it
# changes the rate of the running link (existing connections keep going);
# KBIT "unlimited" takes the limit away. Everything else on the loopback
# (unclassified: htb's direct queue) is not shaped. Only htb and tbf exist in
# this kernel (no netem), and htb lets one class change its rate in place.
#
# Connection requests (SYN without ACK) bypass the link: a player's
# connection cannot be told apart before it exists (exempt_reader), and its
# SYN dropped by a queue that the publisher keeps full would hold its start
# back by seconds of retransmission. A publisher's SYN carries no stream
# data; its passing early changes nothing measured.
shape_uplink() {
    local port=$1 kbit=$2 queue
    if [[ -n "$UPLINK_PORT" && ("$kbit" == unlimited || "$UPLINK_PORT" != "$port") ]]; then
        tc filter del dev lo parent 1: prio 3 && tc filter del dev lo parent 1: prio 1 || fail "tc filter del"
        UPLINK_PORT=""
    fi
    [[ "$kbit" != unlimited ]] || return 0
    queue=$((kbit * 1000 / 8 * ${UPLINK_QUEUE_MS:-200} / 1000))
    ((queue >= 10 * 1514)) || queue=$((10 * 1514))
    # (tc's whole output first: grep -q ending early would fail the pipe)
    if [[ "$(tc qdisc show dev lo)" != *"qdisc htb 1: root"* ]]; then
        tc qdisc add dev lo root handle 1: htb || fail "tc: no htb"
        tc class add dev lo parent 1: classid 1:20 htb rate "${kbit}kbit" ceil "${kbit}kbit" \
            burst 1514 cburst 1514 quantum 1514 || fail "tc class add"
        tc qdisc add dev lo parent 1:20 handle 20: bfifo limit "$queue" || fail "tc qdisc add bfifo"
    else
        tc class change dev lo parent 1: classid 1:20 htb rate "${kbit}kbit" ceil "${kbit}kbit" \
            burst 1514 cburst 1514 quantum 1514 || fail "tc class change"
        tc qdisc change dev lo parent 1:20 handle 20: bfifo limit "$queue" || fail "tc qdisc change bfifo"
    fi
    if [[ -z "$UPLINK_PORT" ]]; then
        # flowid 1:0, htb's own handle: the unshaped direct queue
        tc filter add dev lo parent 1: protocol ip prio 1 u32 \
            match ip dport "$port" 0xffff match u8 0x02 0x12 at 33 flowid 1:0 || fail "tc filter add (SYN)"
        tc filter add dev lo parent 1: protocol ip prio 3 u32 match ip dport "$port" 0xffff flowid 1:20 ||
            fail "tc filter add"
        UPLINK_PORT=$port
    fi
}

# exempt_reader PID PORT: the connection that process PID (a player) opened
# to PORT bypasses the shaped link. A player's acknowledgements go to the
# ingest's port too; behind the publisher's queue (or dropped with it) they
# would slow the player's own, unshaped direction and add delay that is not
# the engine's. Waits up to 10 s for the connection.
exempt_reader() {
    local pid=$1 port=$2 sport="" i
    for i in $(seq 500); do
        sport=$(ss -tnpH state established "( dport = :$port )" 2>/dev/null |
            awk -v p="pid=$pid," 'index($0, p) && !seen++ { n = split($3, a, ":"); print a[n] }')
        [[ -z "$sport" ]] || break
        kill -0 "$pid" 2>/dev/null || return 0  # it ended (its output says why)
        sleep 0.02
    done
    [[ -n "$sport" ]] || fail "player $pid has no connection to port $port"
    tc filter add dev lo parent 1: protocol ip prio 2 u32 \
        match ip sport "$sport" 0xffff match ip dport "$port" 0xffff flowid 1:0 || fail "tc filter add (player)"
}

# forget_readers: the ended players' connections are shaped again if their
# ports come back (a new publisher might get one of them).
forget_readers() {
    if [[ "$(tc filter show dev lo parent 1:)" == *"pref 2 "* ]]; then
        tc filter del dev lo parent 1: prio 2 || fail "tc filter del (players)"
    fi
}

# start_reader NAME URL SECONDS: screen_clock reads the stream at URL for at
# most SECONDS in the background into $E2E_TMP/NAME.clock, its connection
# exempt from the shaping (after shape_uplink); sets READER_PID.
start_reader() {
    "$SCREEN_CLOCK" read "$2" "$3" >"$E2E_TMP/$1.clock" 2>&1 &
    READER_PID=$!
    E2E_PIDS+=("$READER_PID")
    [[ -z "$UPLINK_PORT" ]] || exempt_reader "$READER_PID" "$UPLINK_PORT"
}

# The monotonic clock in ms, as screen_clock stamps frames.
clock_now() {
    "$SCREEN_CLOCK" now
}

# host_time NAME EVENT [N]: the monotonic time in ms of the test host's Nth
# (1st unless given) "start" or "stop" step in $E2E_TMP/NAME.out.
host_time() {
    awk -v ev="$2" -v n="${3:-1}" '
        $1 == "host:" && $2 == "clock" { t0 = $3 }
        $1 == "host:" && $3 == ev && ++seen == n { print t0 + $2; found = 1; exit }
        END { exit !found }' "$E2E_TMP/$1.out" || fail "no ${3:-1}. $2 in $1.out: $(cat "$E2E_TMP/$1.out")"
}

# window_figures FILE FROM TO: from screen_clock's reading in FILE, the
# frames whose time bars decoded and the packets that arrived from FROM to
# TO (monotonic ms) as "frames N fps F median MS p90 MS max MS arriving F
# received KBIT encoder KBIT": frames and fps count the decoded frames (a
# player joining a live stream decodes nothing until a keyframe), arriving
# is the frames (packets) that came per second whether decoded or not,
# received the stream's bytes per second of wall time (what came through the
# link), encoder its bytes per second of stream time (what the encoder made
# of those frames). "-" where there is nothing.
window_figures() {
    awk -v from="$2" -v to="$3" '
        $1 == "latency" && $3 == "at" && $4 >= from && $4 < to { lat[++n] = $2 }
        $1 == "packet" && $2 >= from && $2 < to {
            bytes += $3
            npk++
            if ($4 >= 0) {
                if (np++ == 0) { lo = $4; first = $3 }
                hi = $4
            }
        }
        END {
            secs = (to - from) / 1000
            # sort ascending (insertion sort: a few thousand values at most)
            for (i = 2; i <= n; i++) { v = lat[i]; for (j = i - 1; j >= 1 && lat[j] > v; j--) lat[j + 1] = lat[j]; lat[j + 1] = v }
            printf "frames %d fps %.1f ", n, (secs > 0 ? n / secs : 0)
            if (n) printf "median %d p90 %d max %d ", lat[int((n + 1) / 2)], lat[int((n * 9 + 9) / 10)], lat[n]
            else printf "median - p90 - max - "
            printf "arriving %.1f received %d ", (secs > 0 ? npk / secs : 0), (secs > 0 ? bytes * 8 / secs / 1000 : 0)
            # the first packet opens the span of stream time the others fill
            if (np > 1 && hi > lo) printf "encoder %d\n", (bytes - first) * 8 / (hi - lo)
            else printf "encoder -\n"
        }' "$1"
}

# figure WORD FIGURES: the value after WORD in a window_figures line.
figure() {
    awk -v w="$1" '{ for (i = 1; i < NF; i++) if ($i == w) { print $(i + 1); exit } }' <<<"$2"
}

# after_stop FILE STOP: what a viewer got after the stop at STOP (monotonic
# ms): "frames N oldest MS last MS", the frames whose bars decoded that
# arrived after STOP, the age of the oldest of them, and how long after STOP
# the last one arrived ("-" for none).
after_stop() {
    awk -v stop="$2" '
        $1 == "latency" && $3 == "at" && $4 >= stop { n++; if ($2 > old) old = $2; if ($4 - stop > last) last = $4 - stop }
        END { if (n) printf "frames %d oldest %d last %d\n", n, old, last; else print "frames 0 oldest - last -" }' "$1"
}
