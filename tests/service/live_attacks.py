#!/usr/bin/env python3
"""What one customer's link opens of the live side, tried as an attacker
would, through nginx as the demo runs it: with a real ticket for stream A,
every request aimed at stream B's mountpoint or room, at a file path, at
another plugin or at Janus itself must be refused, and none may change B,
write a file or forward a packet. Also the bounds: sessions and handles per
token, tickets per key, one Janus token per key; the designer's own key's
token ends with its browser session, a customer's link does not, and
"换一个链接" ends the old link's token at once. Prints one line per row;
exits 1 when any fails.
Last, no log holds a key or token it saw, and the folders that hold
secrets (SECRET_FOLDERS, separated by colons) are closed to other users.
    live_attacks.py PORT CA JANUS_API_PORT A_PHONE A_PASSWORD B_PHONE B_PASSWORD DB_FILE LOG...
"""
import hashlib
import http.client
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

PORT, CA, JANUS_API = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
A_PHONE, A_PASSWORD, B_PHONE, B_PASSWORD, DB_FILE = sys.argv[4:9]
LOGS = sys.argv[9:]
CONTEXT = ssl.create_default_context(cafile=CA)


class Browser:
    """Cookies and HTTPS requests to the service through nginx, each browser
    from an address of its own (away from 127.0.0.1, where the test's other
    browsers sign in), as nginx limits sign-ins per address."""
    made = 0

    def __init__(self):
        self.cookies = {}
        Browser.made += 1
        self.source = f"127.0.0.{10 + Browser.made}"

    def request(self, method, path, body=None, headers=None):
        conn = http.client.HTTPSConnection("localhost", PORT, context=CONTEXT, timeout=40,
                                           source_address=(self.source, 0))
        sent = dict(headers or {})
        if self.cookies:
            sent["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.cookies.items())
        conn.request(method, path, body=body, headers=sent)
        res = conn.getresponse()
        data = res.read()
        for name, value in res.getheaders():
            if name.lower() == "set-cookie":
                k, v = value.split(";", 1)[0].split("=", 1)
                self.cookies[k] = v
        conn.close()
        return res.status, data, res

    def sign_in(self, phone, password, stream, voice):
        """The designer signs in on the live voice page's own form; returns
        the customer's key the page then shows and the page's own key."""
        query = f"/live/index.php?ds={stream}" + ("&dsvoice=1" if voice else "")
        _, page, _ = self.request("GET", query)
        csrf = re.search(rb'name="csrf" value="([0-9a-f]{64})"', page).group(1).decode()
        form = urllib.parse.urlencode({"csrf": csrf, "ds": stream, "dsvoice": "1" if voice else "",
                                       "phone": phone, "password": password})
        status, _, _ = self.request("POST", "/live/signin", form,
                                    {"Content-Type": "application/x-www-form-urlencoded"})
        assert status == 303, f"sign-in answered {status}"
        _, page, _ = self.request("GET", query)
        self.page = page
        return (re.search(rb"watch\?ds=[^\"]*key=([0-9a-f]{64})\"", page).group(1).decode(),
                re.search(rb'data-src="/live/hls/([0-9a-f]{64})/', page).group(1).decode())

    def new_link(self, stream):
        """"换一个链接" on the designer's page: the new customer's key."""
        csrf = re.search(rb'data-csrf="([0-9a-f]{64})"', self.page).group(1).decode()
        status, body, _ = self.request("POST", "/live/link", f"ds={stream}&csrf={csrf}&renew=1",
                                       {"Content-Type": "application/x-www-form-urlencoded",
                                        "Sec-Fetch-Site": "same-origin"})
        assert status == 200, f"a new link answered {status}"
        return re.search(r"key=([0-9a-f]{64})$", json.loads(body)["link"]).group(1)

    def ticket(self, stream, key, voice=False):
        status, body, _ = self.request("GET", f"/live/webrtc?ds={stream}&key={key}" + ("&dsvoice=1" if voice else ""))
        return status, (json.loads(body) if status == 200 else None)


# Janus' API needs no cookies: the token is all a page shows it.
WEB = Browser()


def janus(path, body, token):
    """A request to the public Janus API through nginx: status, JSON."""
    if token is not None:
        body = dict(body, token=token)
    body.setdefault("transaction", "t")
    status, data, _ = WEB.request("POST", "/janus" + path, json.dumps(body), {"Content-Type": "application/json"})
    try:
        return status, json.loads(data)
    except ValueError:
        return status, None


def created(reply):
    return reply[1]["data"]["id"] if reply[0] == 200 and reply[1] and reply[1].get("janus") == "success" else None


def session_with(token):
    return created(janus("", {"janus": "create"}, token))


def handle_on(session, plugin, token):
    return created(janus(f"/{session}", {"janus": "attach", "plugin": plugin}, token))


def events(session, token, seconds):
    """Events of a session's long polls for up to `seconds`."""
    seen, end = [], time.time() + seconds
    while time.time() < end:
        status, data, _ = WEB.request("GET", f"/janus/{session}?rid=1&maxev=10&token={token}")
        if status != 200:
            break
        got = json.loads(data)
        seen += got if isinstance(got, list) else [got]
        if any(e.get("jsep") or e.get("plugindata", {}).get("data", {}).get("audiobridge") == "joined"
               for e in seen):
            break
    return seen


def answered(token, plugin, body, answer):
    """Whether a request of `plugin` made with `token` gets the answer it
    waits for among the session's events (`answer` tells it)."""
    s = session_with(token)
    h = handle_on(s, plugin, token) if s else None
    if not h:
        return False
    janus(f"/{s}/{h}", {"janus": "message", "body": body}, token)
    got = any(answer(e) for e in events(s, token, 10))
    janus(f"/{s}", {"janus": "destroy"}, token)
    return got


def watch_offer(token, mountpoint):
    """Whether watching `mountpoint` with `token` gets a WebRTC offer."""
    return answered(token, "janus.plugin.streaming", {"request": "watch", "id": mountpoint}, lambda e: "jsep" in e)


def joins_room(token, room):
    return answered(token, "janus.plugin.audiobridge", {"request": "join", "room": room},
                    lambda e: e.get("plugindata", {}).get("data", {}).get("audiobridge") == "joined")


def janus_threads():
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if open(f"/proc/{entry}/comm").read().strip() == "janus":
                    status = open(f"/proc/{entry}/status").read()
                    return int(re.search(r"Threads:\s+(\d+)", status).group(1))
            except OSError:
                pass
    return 0


FAILED = 0


def row(name, ok, seen):
    global FAILED
    FAILED += not ok
    print(f"{'ok  ' if ok else 'FAIL'} {name}: {seen}", flush=True)


def main():
    a_stream, b_stream = f"s{A_PHONE}", f"s{B_PHONE}"
    b_web = Browser()
    b_link, b_key = b_web.sign_in(B_PHONE, B_PASSWORD, b_stream, True)
    status, b_ticket = b_web.ticket(b_stream, b_key, voice=True)
    assert status == 200 and b_ticket.get("room"), f"B's ticket: {status} {b_ticket}"
    status, _ = b_web.ticket(b_stream, b_link, voice=True)
    row("a customer's link opens no audio room of its own", status == 403, f"answered {status}")
    a_web = Browser()
    a_key, _ = a_web.sign_in(A_PHONE, A_PASSWORD, a_stream, False)
    status, a_ticket = a_web.ticket(a_stream, a_key)
    assert status == 200, f"A's ticket: {status}"
    token = a_ticket["token"]
    db_before = hashlib.sha256(open(DB_FILE, "rb").read()).hexdigest()
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", 0))
    listener.settimeout(0.2)
    spy_port = listener.getsockname()[1]

    s = session_with(token)
    watch = handle_on(s, "janus.plugin.streaming", token)
    b_mp, b_room = b_ticket["mountpoint"], b_ticket["room"]
    row("A's ticket opens a session and a streaming handle", bool(s and watch), f"session {s}, handle {watch}")

    def message(body, handle=None):
        return janus(f"/{s}/{handle or watch}", {"janus": "message", "body": body}, token)

    attacks = [
        ("streaming list", lambda: message({"request": "list"})),
        ("streaming info on B", lambda: message({"request": "info", "id": b_mp})),
        ("watch B", lambda: message({"request": "watch", "id": b_mp})),
        ("watch B with a pin", lambda: message({"request": "watch", "id": b_mp, "pin": "x"})),
        ("edit B (new_pin)", lambda: message({"request": "edit", "id": b_mp, "new_pin": "x"})),
        ("destroy B", lambda: message({"request": "destroy", "id": b_mp})),
        ("create a mountpoint", lambda: message({"request": "create", "type": "rtp", "id": 4242})),
        ("record A to a path", lambda: message({"request": "recording", "action": "start", "id": a_ticket["mountpoint"],
                                                 "video": "/tmp/maruvel-attack"})),
        ("a second streaming handle", lambda: janus(f"/{s}", {"janus": "attach",
                                                               "plugin": "janus.plugin.streaming"}, token)),
        ("attach another plugin", lambda: janus(f"/{s}", {"janus": "attach", "plugin": "janus.plugin.videoroom"}, token)),
        ("server info", lambda: janus("", {"janus": "info"}, token)),
        ("claim a session", lambda: janus("", {"janus": "claim", "session_id": s}, token)),
        ("GET /janus/info", lambda: WEB.request("GET", "/janus/info")[:1]),
        ("GET /janus", lambda: WEB.request("GET", "/janus")[:1]),
        ("admin API through nginx", lambda: WEB.request("POST", "/admin", "{}")[:1]),
        ("nginx's key check from outside", lambda: WEB.request("GET", f"/live/key/{'0' * 64}")[:1]),
        ("publish_done for B without the secret", lambda: WEB.request(
            "POST", "/live/publish", f"call=publish_done&name={b_stream}&clientid=1",
            {"Content-Type": "application/x-www-form-urlencoded"})[:1]),
    ]
    # The same with the audio bridge, on a session where A's own designer
    # page holds the room's ticket: B's room is still out of reach.
    a_voice_web = Browser()
    _, a_voice_key = a_voice_web.sign_in(A_PHONE, A_PASSWORD, a_stream, True)
    status, a_voice = a_voice_web.ticket(a_stream, a_voice_key, voice=True)
    assert status == 200 and a_voice.get("room"), f"A's voice ticket: {status}"
    vtoken = a_voice["token"]
    vs = session_with(vtoken)
    voice = handle_on(vs, "janus.plugin.audiobridge", vtoken)
    row("A's own voice ticket opens its room's handle", bool(vs and voice), f"handle {voice}")

    def bridge(body):
        return janus(f"/{vs}/{voice}", {"janus": "message", "body": body}, vtoken)

    attacks += [
        ("audio bridge list", lambda: bridge({"request": "list"})),
        ("listparticipants in B", lambda: bridge({"request": "listparticipants", "room": b_room})),
        ("edit B's room", lambda: bridge({"request": "edit", "room": b_room, "new_pin": "x"})),
        ("join B's room", lambda: bridge({"request": "join", "room": b_room})),
        ("changeroom to B", lambda: bridge({"request": "changeroom", "room": b_room})),
        ("rtp_forward B to a port", lambda: bridge({"request": "rtp_forward", "room": b_room, "host": "127.0.0.1",
                                                     "port": spy_port})),
        ("enable_recording onto the accounts", lambda: bridge({"request": "enable_recording", "room": b_room,
                                                                "record": True, "record_file": DB_FILE})),
        ("record oneself", lambda: bridge({"request": "configure", "record": True, "filename": DB_FILE})),
        ("kick in B", lambda: bridge({"request": "kick", "room": b_room, "id": 1})),
        ("destroy B's room", lambda: bridge({"request": "destroy", "room": b_room})),
    ]
    for name, attack in attacks:
        reply = attack()
        code = reply[0]
        row(f"refused: {name}", code in (403, 404), f"answered {code}")

    forwarded = 0
    end = time.time() + 3
    while time.time() < end:
        try:
            listener.recv(2048)
            forwarded += 1
        except socket.timeout:
            pass
    row("nothing forwarded to the attacker's port", forwarded == 0, f"{forwarded} packets in 3 s")
    db_after = hashlib.sha256(open(DB_FILE, "rb").read()).hexdigest()
    row("the account database untouched", db_before == db_after, "same digest" if db_before == db_after else "changed")
    row("B still plays for B's key", watch_offer(b_ticket["token"], b_mp), "offer received")
    row("B's room still takes B's page", joins_room(b_ticket["token"], b_room), "joined")

    # Bounds.
    threads_before = janus_threads()
    sessions = [session_with(token) for _ in range(200)]
    made = [x for x in sessions if x]
    handles = [handle_on(x, "janus.plugin.streaming", token) for x in made for _ in range(3)]
    row("sessions per token bounded", len(made) <= 8, f"{len(made)} of 200 made")
    row("one streaming handle per session", len([h for h in handles if h]) <= len(made),
        f"{len([h for h in handles if h])} of {len(handles)} attached")
    threads_after = janus_threads()
    row("Janus threads do not grow with handles", threads_after <= threads_before + 2,
        f"{threads_before} → {threads_after}")
    time.sleep(3)  # nginx's request rate for this address refills
    for x in made:
        janus(f"/{x}", {"janus": "destroy"}, token)
    answers = [a_web.ticket(a_stream, a_key)[0] for _ in range(30)]
    row("tickets per key rate-limited", answers.count(429) > 0 and answers.count(200) >= 1,
        f"{answers.count(200)} issued, {answers.count(429)} refused")
    status, again = a_web.ticket(a_stream, a_key) if answers.count(200) else (0, None)
    tokens = {t["token"] for t in [a_ticket] + ([again] if again else [])}
    row("one token per key", len(tokens) == 1, f"{len(tokens)} distinct")

    def janus_itself(with_token):
        direct = http.client.HTTPConnection("127.0.0.1", JANUS_API, timeout=10)
        direct.request("POST", "/janus", json.dumps({"janus": "create", "transaction": "t", "token": with_token}))
        return json.loads(direct.getresponse().read()).get("janus")

    # The designer's browser session of the voice page ends (eight newer
    # sign-ins of the account push it out): within a sweep its own key's
    # token is gone, in Janus too. The customer's link, which belongs to the
    # live session and not to a browser session, goes on.
    time.sleep(3)  # nginx's request rate for this address refills
    held = session_with(vtoken)
    watching = session_with(token)
    for _ in range(8):
        Browser().sign_in(A_PHONE, A_PASSWORD, a_stream, False)
    time.sleep(5)
    gated = janus(f"/{held}", {"janus": "keepalive"}, vtoken)[0] if held else 0
    direct = janus_itself(vtoken)
    row("the designer's own token ends with its browser session", held and gated == 403 and direct == "error",
        f"gate {gated}, Janus itself: {direct}")
    kept = janus(f"/{watching}", {"janus": "keepalive"}, token)[0] if watching else 0
    row("a customer's link outlives the designer's browser session", kept == 200, f"keepalive answered {kept}")

    # "换一个链接": the old link's token ends at once, before any sweep.
    time.sleep(3)  # nginx's request rate for this address refills
    renewing = Browser()
    old_key, _ = renewing.sign_in(A_PHONE, A_PASSWORD, a_stream, False)
    status, old_ticket = renewing.ticket(a_stream, old_key)
    assert status == 200, f"the link's ticket: {status}"
    watching = session_with(old_ticket["token"])
    renewing.new_link(a_stream)
    gated = janus(f"/{watching}", {"janus": "keepalive"}, old_ticket["token"])[0] if watching else 0
    direct = janus_itself(old_ticket["token"])
    status, _ = renewing.ticket(a_stream, old_key)
    row("a replaced link's token ends at once", gated == 403 and direct == "error" and status == 403,
        f"gate {gated}, Janus itself: {direct}, ticket {status}")

    # A flood of requests with A's key in their query, from an address of
    # its own, where nginx's limits are tight (the designer's page; the
    # viewer page is sized for a crowd behind one address): nginx refuses
    # the excess and says so in its error log, request line and all, but
    # with the key masked.
    def flood(statuses):
        conn = http.client.HTTPSConnection("localhost", PORT, context=CONTEXT, timeout=10,
                                           source_address=(f"127.0.0.{10 + Browser.made + 1}", 0))
        for _ in range(50):
            conn.request("GET", f"/live/index.php?ds={a_stream}&key={a_key}")
            res = conn.getresponse()
            res.read()
            statuses.append(res.status)
            if res.will_close:
                conn.close()
        conn.close()

    statuses = []
    floods = [threading.Thread(target=flood, args=(statuses,)) for _ in range(8)]
    for t in floods:
        t.start()
    for t in floods:
        t.join()
    refused = statuses.count(429)
    time.sleep(0.5)
    texts = {log: open(log, errors="replace").read() for log in LOGS if os.path.exists(log)}
    masked = [log for log, text in texts.items() if re.search(r"limiting requests.*key=<key>", text)]
    row("a refused flood's key is masked in nginx's error log", refused and masked,
        f"{refused} of {len(statuses)} refused, masked in {masked}")

    # What was handed out stays out of the logs, nor does any other key,
    # token or secret (64 hexadecimal digits; one digit 64 times is a
    # probe's, such as the row above that asks nginx's key check), and the
    # files holding a secret are the owner's alone.
    secrets = {a_key, b_key, b_link, a_voice_key, token, vtoken, b_ticket["token"]}
    leaked = [log for log, text in texts.items() if any(x in text for x in secrets)
              or any(len(set(m)) > 1 for m in re.findall(r"[0-9a-fA-F]{64}", text))]
    row("no key or token in the logs", not leaked, f"{len(texts)} of {len(LOGS)} logs read" + (f", found in {leaked}" if leaked else ""))
    folders = os.environ.get("SECRET_FOLDERS", "").split(":")
    open_to_others = [f for f in folders if os.stat(f).st_mode & 0o077]
    row("folders holding secrets closed to other users", folders and not open_to_others,
        f"{len(folders)} folders, open: {open_to_others}")
    sys.exit(1 if FAILED else 0)


main()
