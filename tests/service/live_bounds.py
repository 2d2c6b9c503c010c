#!/usr/bin/env python3
"""The live side's bounds, a row per attack or crowd, through nginx as the
demo runs it (live_bounds.sh starts it, with three designers' streams
live): what one holder of a customer's link can take of Janus (sessions at
once, requests under way, long polls on one session or one link, from
several addresses) must leave another link's viewers and the service's
pages answering within two seconds; the customers of several streams behind
one address (a carrier's NAT) must all be served, seventy watching and
thirty more joining at once; and nginx counts an IPv6 client by its /64. Prints one
line per row; exits 1 when any fails.
    live_bounds.py PORT CA JANUS_ADMIN SECRET_FILE DESIGNERS KEYS_PORT
DESIGNERS holds a line "phone password" per designer; KEYS_PORT is an nginx
that answers with the client key of the address in X-Test-Address.
"""
import concurrent.futures
import http.client
import json
import multiprocessing
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import janus_flood  # noqa: E402

PORT, CA, JANUS_ADMIN, SECRET_FILE, DESIGNERS, KEYS_PORT = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), \
    sys.argv[4], sys.argv[5], int(sys.argv[6])
CONTEXT = ssl.create_default_context(cafile=CA)
# An answer that takes longer than this, for a viewer or a page, fails.
PROMPT = 2.0
FAILED = 0


def row(name, ok, seen):
    global FAILED
    FAILED += not ok
    print(f"{'ok  ' if ok else 'FAIL'} {name}: {seen}", flush=True)


class Connection(http.client.HTTPSConnection):
    """HTTPS to nginx on 127.0.0.1, or on ::1 for an IPv6 `source` (this
    machine's localhost may name only the first), as https://localhost."""

    def __init__(self, source):
        super().__init__("localhost", PORT, context=CONTEXT, timeout=40, source_address=(source, 0))
        self.address = "::1" if ":" in source else "127.0.0.1"

    def connect(self):
        raw = socket.create_connection((self.address, PORT), self.timeout, self.source_address)
        self.sock = CONTEXT.wrap_socket(raw, server_hostname="localhost")


class Client:
    """A browser's keep-alive HTTPS connection to nginx from a loopback
    address of its own, with its cookies."""

    def __init__(self, source):
        self.source, self.cookies, self.conn = source, {}, None

    def request(self, method, path, body=None, headers=None):
        sent = dict(headers or {})
        if self.cookies:
            sent["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.cookies.items())
        for attempt in range(2):
            if self.conn is None:
                self.conn = Connection(self.source)
            try:
                self.conn.request(method, path, body=body, headers=sent)
                res = self.conn.getresponse()
                data = res.read()
                break
            except (http.client.HTTPException, OSError):
                # nginx closed the kept-alive connection: once more on a new one.
                self.conn.close()
                self.conn = None
                if attempt:
                    raise
        for name, value in res.getheaders():
            if name.lower() == "set-cookie":
                k, v = value.split(";", 1)[0].split("=", 1)
                self.cookies[k] = v
        return res.status, data

    def janus(self, path, body, token):
        """A request of Janus' public API, through the gate: status, JSON."""
        status, data = self.request("POST", "/janus" + path, json.dumps(dict(body, token=token, transaction="t")),
                                    {"Content-Type": "application/json"})
        try:
            return status, json.loads(data)
        except ValueError:
            return status, None

    def create(self, token):
        """A new session's id, or None."""
        status, reply = self.janus("", {"janus": "create"}, token)
        return reply["data"]["id"] if status == 200 and reply and reply.get("janus") == "success" else None

    def close(self):
        if self.conn:
            self.conn.close()
            self.conn = None


def fetch_once(source, path):
    """A GET on a connection of its own: its status."""
    client = Client(source)
    status, _ = client.request("GET", path)
    client.close()
    return status


def sign_in(designer, phone, password):
    """The designer signs in on the live voice page's own form."""
    stream = f"s{phone}"
    _, page = designer.request("GET", f"/live/index.php?ds={stream}")
    csrf = re.search(rb'name="csrf" value="([0-9a-f]{64})"', page).group(1).decode()
    form = urllib.parse.urlencode({"csrf": csrf, "ds": stream, "dsvoice": "", "phone": phone, "password": password})
    status, _ = designer.request("POST", "/live/signin", form, {"Content-Type": "application/x-www-form-urlencoded"})
    assert status == 303, f"sign-in answered {status}"


def viewer_key(designer, stream):
    """A new customer's link of `stream` from its designer's signed-in
    browser: the page shows a new key to a browser without the key cookie
    it set for the last one."""
    designer.cookies.pop("mlkey", None)
    _, page = designer.request("GET", f"/live/index.php?ds={stream}")
    return re.search(rb"key=([0-9a-f]{64})\"", page).group(1).decode()


def ticket(client, link):
    """The ticket (token, mountpoint) of a link (stream, key) as its viewer
    page asks for it, or None."""
    status, body = client.request("GET", f"/live/webrtc?ds={link[0]}&key={link[1]}")
    return json.loads(body) if status == 200 else None


def hold_polls(targets):
    return janus_flood.hold_polls(PORT, CONTEXT, targets)


def slowest(probes):
    """Runs each probe (a callable answering whether it was served, and in
    how many seconds) and gives whether all were served within PROMPT and
    the longest time one took."""
    results = [probe() for probe in probes]
    longest = max(seconds for _, seconds in results)
    return all(ok for ok, _ in results) and longest < PROMPT, longest


def janus_sessions():
    """How many sessions Janus itself holds (its admin API)."""
    secret = open(SECRET_FILE).read().strip()
    conn = http.client.HTTPConnection("127.0.0.1", JANUS_ADMIN, timeout=10)
    conn.request("POST", "/admin", json.dumps({"janus": "list_sessions", "transaction": "s", "admin_secret": secret}))
    return len(json.loads(conn.getresponse().read())["sessions"])


def join(source, link, pages=True):
    """A customer opening the link as the viewer page does: the page with its
    style and scripts, a ticket, a session, the streaming handle, watch, and
    its long polls until Janus' offer. Returns (client, session, token) once
    the offer came, else a word on what failed."""
    client = Client(source)
    if pages:
        status, _ = client.request("GET", f"/live/watch?ds={link[0]}&key={link[1]}")
        if status != 200:
            return f"the viewer page answered {status}"
        # Its style and scripts at once, on connections of their own, as a
        # browser fetches them.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            statuses = list(pool.map(lambda name: fetch_once(source, f"/static/{name}"),
                                     ["site.css", "live.js", "adapter.js", "janus.js"]))
        if set(statuses) != {200}:
            return f"static files answered {statuses}"
    grant = ticket(client, link)
    if not grant:
        return "no ticket"
    token = grant["token"]
    session = client.create(token)
    if not session:
        return "no session"
    status, reply = client.janus(f"/{session}", {"janus": "attach", "plugin": "janus.plugin.streaming"}, token)
    if status != 200 or reply.get("janus") != "success":
        return f"attach answered {status}"
    watch = {"janus": "message", "body": {"request": "watch", "id": grant["mountpoint"]}}
    status, _ = client.janus(f"/{session}/{reply['data']['id']}", watch, token)
    if status != 200:
        return f"watch answered {status}"
    end = time.time() + 10
    while time.time() < end:
        status, data = client.request("GET", f"/janus/{session}?rid=1&maxev=10&token={token}")
        if status != 200:
            return f"poll answered {status}"
        if any("jsep" in e for e in json.loads(data)):
            return client, session, token
    return "no offer"


def joined(results):
    """How many joins succeeded, and what the others said."""
    failed = [r for r in results if isinstance(r, str)]
    return len(results) - len(failed), sorted(set(failed))


def leave(joins):
    for client, session, token in joins:
        client.janus(f"/{session}", {"janus": "destroy"}, token)
        client.close()


def ipv6():
    """Whether this machine has ::1 (nginx then listens there too)."""
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def wait_live(client, links):
    """Every stream's relay is up: its links get tickets (within 20 s)."""
    pending = set(links)
    for _ in range(100):
        pending = {link for link in pending if client.request("GET", f"/live/webrtc?ds={link[0]}&key={link[1]}")[0]
                   != 200}
        if not pending:
            return
        time.sleep(0.2)
    raise AssertionError(f"not live: {sorted(pending)}")


def main():
    designers = [line.split() for line in open(DESIGNERS) if line.strip()]
    # Each designer's browser makes eight links of their stream (the most a
    # browser session keeps).
    links = []
    for i, (phone, password) in enumerate(designers):
        designer = Client(f"127.0.1.{i + 1}")
        sign_in(designer, phone, password)
        links += [(f"s{phone}", viewer_key(designer, f"s{phone}")) for _ in range(8)]
    links = links[0::8] + [link for i, link in enumerate(links) if i % 8]  # each stream's first link first
    wait_live(Client("127.0.1.9"), links[:3])
    hog_link, flood_link, probe_link = links[0], links[1], links[2]
    crowd_links, join_links = links[3:13], links[13:23]

    # Another link's viewer and the service's pages, asked while the
    # attacks run: served, each within PROMPT.
    probe = Client("127.0.2.1")
    probe_token = ticket(probe, probe_link)["token"]

    def other_viewer():
        """A session and its streaming handle (timed), and its long poll
        waiting in Janus."""
        started = time.time()
        session = probe.create(probe_token)
        attached = session and probe.janus(f"/{session}", {"janus": "attach", "plugin": "janus.plugin.streaming"},
                                           probe_token)[0] == 200
        seconds = time.time() - started
        if not attached:
            return False, seconds
        polls, held = hold_polls([("127.0.2.1", session, probe_token)])
        janus_flood.close_all(polls)
        probe.janus(f"/{session}", {"janus": "destroy"}, probe_token)
        return held == 1, seconds

    def pages():
        started = time.time()
        ok = all(probe.request("GET", path)[0] == 200 for path in
                 [f"/live/watch?ds={probe_link[0]}&key={probe_link[1]}", f"/live/index.php?ds={probe_link[0]}"])
        return ok, time.time() - started
    probes = [other_viewer, pages]

    # 1. Thirty creates at once on one link, from five addresses: Janus
    # itself holds no more of its sessions than a link may have.
    hog_token = ticket(probe, hog_link)["token"]
    before = janus_sessions()
    clients = [Client(f"127.0.3.{i % 5 + 1}") for i in range(30)]
    start = threading.Barrier(30)

    def create_at_once(client):
        start.wait()
        return client.create(hog_token)
    with concurrent.futures.ThreadPoolExecutor(30) as pool:
        made = [s for s in pool.map(create_at_once, clients) if s]
    in_janus = janus_sessions() - before
    row("30 creates at once on one link make at most 8 sessions", 0 < len(made) <= 8 and in_janus == len(made),
        f"{len(made)} made, {in_janus} in Janus")

    # 2. The link's holder keeps all its sessions, polls each and sends
    # keepalives on them without pause from eight addresses: 64 at once.
    hog = Client("127.0.3.9")
    made += [s for s in (hog.create(hog_token) for _ in range(8 - len(made))) if s]
    polls, _ = hold_polls([("127.0.3.9", s, hog_token) for s in made])
    stop, counts = multiprocessing.Event(), multiprocessing.Queue()
    # 64 at once from eight addresses, in a process of their own.
    sources = [f"127.0.4.{i % 8 + 1}" for i in range(64)]
    flood = multiprocessing.Process(target=janus_flood.flood_keepalives,
                                    args=(PORT, CA, sources, made, hog_token, stop, counts))
    flood.start()
    time.sleep(0.5)  # all 64 connected and sending
    ok, longest = slowest(probes * 3)
    stop.set()
    answers = counts.get(timeout=60)
    flood.join()
    janus_flood.close_all(polls)
    row("a link holding its 8 sessions with 64 keepalives at once: some refused at once, others served",
        ok and len(made) == 8 and answers.get(429, 0) > 0 and set(answers) <= {200, 429},
        f"{len(made)} sessions; keepalives answered {dict(sorted(answers.items()))}; "
        f"another link's viewer and the pages within {longest:.2f} s")

    # 3. Long polls flood one session, then every session of one link, from
    # eight addresses: nginx lets two wait per session and sixteen per link,
    # after the gate's redirect, and refuses the rest at once.
    flood_token = ticket(probe, flood_link)["token"]
    flood_client = Client("127.0.5.9")
    sessions = [s for s in (flood_client.create(flood_token) for _ in range(8)) if s]
    polls, held = hold_polls([(f"127.0.5.{i % 8 + 1}", sessions[0], flood_token) for i in range(40)])
    refused = sum(p.answered(0) == 429 for p in polls)
    ok, longest = slowest(probes)
    row("40 long polls on one session: 2 wait", held == 2 and refused == 38 and ok,
        f"{held} wait, {refused} refused (429); others within {longest:.2f} s")
    janus_flood.close_all(polls)
    polls, held = hold_polls([(f"127.0.5.{i % 8 + 1}", sessions[i % len(sessions)], flood_token)
                              for i in range(80)])
    refused = sum(p.answered(0) == 429 for p in polls)
    ok, longest = slowest(probes)
    row("80 long polls on one link's 8 sessions: 16 wait", len(sessions) == 8 and held == 16 and refused == 64 and ok,
        f"{held} wait, {refused} refused (429); others within {longest:.2f} s")
    janus_flood.close_all(polls)
    for s in sessions + made:
        flood_client.janus(f"/{s}", {"janus": "destroy"}, flood_token if s in sessions else hog_token)

    # 4. Seventy customers of three streams behind one address: each gets
    # its session and offer, and their seventy long polls all wait in Janus.
    with concurrent.futures.ThreadPoolExecutor(10) as pool:
        results = list(pool.map(lambda link: join("127.0.6.1", link, pages=False), crowd_links * 7))
    count, failures = joined(results)
    crowd = [r for r in results if not isinstance(r, str)]
    crowd_polls, held = hold_polls([("127.0.6.1", session, token) for _, session, token in crowd])
    ok, longest = slowest(probes)
    row("70 customers behind one address all watch", count == 70 and held == 70 and ok,
        f"{count} got an offer {failures}, {held} long polls wait; others within {longest:.2f} s")

    # 5. While they watch, thirty more behind the same address open their
    # links (ten links of three streams) at the same moment.
    start = threading.Barrier(30)

    def join_at_once(link):
        start.wait()
        return join("127.0.6.1", link)
    with concurrent.futures.ThreadPoolExecutor(30) as pool:
        results = list(pool.map(join_at_once, join_links * 3))
    count, failures = joined(results)
    still = sum(p.answered(0) is None for p in crowd_polls)
    row("30 more behind that address joining at once all play", count == 30 and still == 70,
        f"{count} got an offer {failures}; the 70 long polls still wait: {still}")
    janus_flood.close_all(crowd_polls)
    leave(crowd + [r for r in results if not isinstance(r, str)])

    # 6. A customer over IPv6, whose address nginx's limits key by a map of
    # regular expressions: the viewer page, its style and scripts, and the
    # stream's HLS playlist and a segment, named by captures of the
    # locations' own expressions, which must survive the map's.
    if ipv6():
        client, link = Client("::1"), crowd_links[0]
        statuses = [client.request("GET", path)[0] for path in [
            f"/live/watch?ds={link[0]}&key={link[1]}", "/static/site.css", "/static/live.js", "/static/janus.js"]]
        status, playlist = client.request("GET", f"/live/hls/{link[1]}/{link[0]}.m3u8")
        segments = re.findall(rb"^(s[0-9]+-[0-9]+\.ts)$", playlist, re.M)
        statuses += [status] + [client.request("GET", f"/live/hls/{link[1]}/{segments[-1].decode()}")[0]
                                for _ in segments[-1:]]
        row("a customer over IPv6 gets the page, its files and HLS", statuses == [200] * 6, f"answered {statuses}")
    else:
        print("skip a customer over IPv6: this machine has no ::1", flush=True)

    # 7. nginx's client keys: IPv4 as it is, IPv6 by its /64 whatever part
    # of it the address's text shortens, IPv4-mapped as its IPv4.
    cases = [
        ("203.0.113.7", "203.0.113.7"),
        ("::ffff:203.0.113.7", "203.0.113.7"),
        ("2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"),
        ("2001:db8:1:2::1", "2001:db8:1:2::/64"),
        ("2001:db8:1:2::", "2001:db8:1:2::/64"),
        ("2001:0DB8:0001:0002:0:0:0:9", "2001:db8:1:2::/64"),
        ("2001:db8:1:3::1", "2001:db8:1:3::/64"),
        ("2001:db8:1::1", "2001:db8:1:0::/64"),
        ("2001:db8::1", "2001:db8:0:0::/64"),
        ("2001:db8:0:0:1:0:0:1", "2001:db8:0:0::/64"),
        ("2001::1:2:3:4:5", "2001:0:0:1::/64"),
        ("2001::2:3:4:5", "2001:0:0:0::/64"),
        ("::1:2:3:4:5:6", "0:0:1:2::/64"),
        ("::1:2:3:4:5", "0:0:0:1::/64"),
        ("::1", "0:0:0:0::/64"),
        ("::1.2.3.4", "0:0:0:0::/64"),
        ("fe80::1:2", "fe80:0:0:0::/64"),
    ]
    wrong = []
    for address, key in cases:
        conn = http.client.HTTPConnection("127.0.0.1", KEYS_PORT, timeout=10)
        conn.request("GET", "/", headers={"X-Test-Address": address})
        got = conn.getresponse().read().decode()
        if got != key:
            wrong.append(f"{address} → {got}, want {key}")
    row("client keys: IPv4 by address, IPv6 by /64", not wrong, f"{len(cases)} addresses" +
        (f"; {wrong}" if wrong else ""))
    sys.exit(1 if FAILED else 0)


main()
