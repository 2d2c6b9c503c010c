#!/usr/bin/env python3
"""The figures of bench/live_janus.sh, against the stack it started:
Janus' threads and memory after 2,000 attaches (through nginx and the gate
from 20 addresses, then straight on Janus' loopback API with a token of its
own, which only the event loops bound); one key's holder flooding its
sessions with long polls and keepalives, then 56 keys' holders with long
polls: how many polls Janus holds, its threads and memory meanwhile, and how
long a new session of another key takes; the tickets one key gets out of
20,000 and the Janus tokens they leave, and the time the service takes to
end a stream holding as many viewers' tokens as a stream can have.
    live_janus.py PORT CA SERVICE_PORT JANUS_API JANUS_ADMIN SECRET_FILE JANUS_PID STREAM LINK_FILE...
LINK_FILE holds one viewer key per line (keys of the stream).
"""
import concurrent.futures
import http.client
import json
import multiprocessing
import os
import ssl
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import janus_flood  # noqa: E402

PORT, CA, SERVICE_PORT, JANUS_API, JANUS_ADMIN = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), \
    int(sys.argv[4]), int(sys.argv[5])
SECRET = open(sys.argv[6]).read().strip()
JANUS_PID, STREAM = sys.argv[7], sys.argv[8]
KEYS = [k.strip() for k in open(sys.argv[9]) if k.strip()]
CONTEXT = ssl.create_default_context(cafile=CA)


def janus_figures():
    status = open(f"/proc/{JANUS_PID}/status").read()
    threads = int(status.split("Threads:")[1].split()[0])
    rss = int(status.split("VmRSS:")[1].split()[0]) // 1024
    return f"{threads} threads, {rss} MiB"


def admin(body):
    conn = http.client.HTTPConnection("127.0.0.1", JANUS_ADMIN, timeout=10)
    body = dict(body, transaction="b", admin_secret=SECRET)
    conn.request("POST", "/admin", json.dumps(body))
    return json.loads(conn.getresponse().read())


def tokens_in_janus():
    return len(admin({"janus": "list_tokens"})["data"]["tokens"])


def mountpoints():
    reply = admin({"janus": "message_plugin", "plugin": "janus.plugin.streaming",
                   "request": {"request": "list", "admin_key": SECRET}})
    return len(reply["response"]["list"])


class Client:
    """One keep-alive connection, to nginx (HTTPS, from `source`) or to a
    plain HTTP port."""

    def __init__(self, port, source=None, tls=True):
        if tls:
            self.conn = http.client.HTTPSConnection("localhost", port, context=CONTEXT, timeout=30,
                                                    source_address=(source, 0))
        else:
            self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)

    def call(self, method, path, body=None):
        for _ in range(2):
            try:
                self.conn.request(method, path, body=body)
                res = self.conn.getresponse()
                data = res.read()
                return res.status, data
            except (http.client.HTTPException, OSError):
                self.conn.close()
        return 0, b""


def ticket(client, key):
    status, data = client.call("GET", f"/live/webrtc?ds={STREAM}&key={key}")
    return status, (json.loads(data) if status == 200 else None)


def attach_through_gate(source, token, attempts):
    """Sessions and attaches through nginx and the gate; how many attaches
    Janus accepted."""
    client, made = Client(PORT, source), 0
    sessions = []
    for i in range(attempts):
        if i % 5 == 0:
            status, data = client.call("POST", "/janus", json.dumps({"janus": "create", "transaction": "c",
                                                                      "token": token}))
            if status == 200:
                sessions.append(json.loads(data)["data"]["id"])
        if sessions:
            status, _ = client.call("POST", f"/janus/{sessions[-1]}",
                                    json.dumps({"janus": "attach", "plugin": "janus.plugin.streaming",
                                                "transaction": "a", "token": token}))
            made += status == 200
    return made


def attach_directly(token, sessions, per_session):
    client, made = Client(JANUS_API, tls=False), 0
    for _ in range(sessions):
        _, data = client.call("POST", "/janus", json.dumps({"janus": "create", "transaction": "c", "token": token}))
        session = json.loads(data)["data"]["id"]
        for _ in range(per_session):
            _, data = client.call("POST", f"/janus/{session}", json.dumps({
                "janus": "attach", "plugin": "janus.plugin.streaming", "transaction": "a", "token": token}))
            made += json.loads(data).get("janus") == "success"
    return made


def gate(client, path, body, token):
    status, data = client.call("POST", "/janus" + path, json.dumps(dict(body, transaction="g", token=token)))
    reply = json.loads(data) if status == 200 else {}
    return reply["data"]["id"] if reply.get("janus") == "success" and "data" in reply else None


def sessions_of(client, token, n):
    return [s for s in (gate(client, "", {"janus": "create"}, token) for _ in range(n)) if s]


def destroy(client, sessions, token):
    for s in sessions:
        gate(client, f"/{s}", {"janus": "destroy"}, token)


def new_session_ms(client, token, count=10):
    """Milliseconds to a new session (and its streaming handle) through
    nginx and the gate, `count` times (each destroyed again): median, the
    slowest, and how many were refused."""
    times, refused = [], 0
    for _ in range(count):
        started = time.time()
        s = gate(client, "", {"janus": "create"}, token)
        h = s and gate(client, f"/{s}", {"janus": "attach", "plugin": "janus.plugin.streaming"}, token)
        times.append(1000 * (time.time() - started))
        refused += not h
        if s:
            destroy(client, [s], token)
    return f"{statistics.median(times):.0f} ms median, {max(times):.0f} ms slowest, {refused} refused"


def page_ms(client, key):
    started = time.time()
    status, _ = client.call("GET", f"/live/watch?ds={STREAM}&key={key}")
    return f"{1000 * (time.time() - started):.0f} ms ({status})"


def flood_figures():
    """One key's holder: its 8 sessions, 1,200 long polls on them from 40
    addresses, 64 keepalives at once on them without pause; and then the
    holders of 56 keys with two long polls on each of their 448 sessions."""
    client = Client(PORT, "127.0.3.100")
    token = ticket(client, KEYS[1])[1]["token"]
    sessions = sessions_of(client, token, 8)
    polls, held = janus_flood.hold_polls(PORT, CONTEXT, [(f"127.0.3.{i % 40 + 1}", sessions[i % len(sessions)],
                                                           token) for i in range(1200)])
    refused = sum(p.answered(0) == 429 for p in polls)
    stop, counts = multiprocessing.Event(), multiprocessing.Queue()
    flood = multiprocessing.Process(target=janus_flood.flood_keepalives, args=(
        PORT, CA, [f"127.0.4.{i % 8 + 1}" for i in range(64)], sessions, token, stop, counts))
    flood.start()
    time.sleep(2)
    other = Client(PORT, "127.0.5.1")
    other_token = ticket(other, KEYS[2])[1]["token"]
    figures = janus_figures()
    new = new_session_ms(other, other_token)
    page = page_ms(other, KEYS[2])
    stop.set()
    answers = counts.get(timeout=60)
    flood.join()
    janus_flood.close_all(polls)
    destroy(client, sessions, token)
    print(f"  one key's 8 sessions, 1,200 long polls on them from 40 addresses: {held} held in Janus, {refused} "
          f"refused (429); with 64 keepalives at once, answered " + ", ".join(
              f"{k}: {v}" for k, v in sorted(answers.items())) + f"; Janus {figures}; another key's new session: "
          f"{new}; the viewer page: {page}", flush=True)

    holders = [(f"127.0.6.{i % 40 + 1}", ticket(client, key)[1]["token"]) for i, key in enumerate(KEYS[3:59])]
    made = [(source, token, sessions_of(client, token, 8)) for source, token in holders]
    targets = [(source, s, token) for source, token, sessions in made for s in sessions for _ in range(2)]
    polls, held = janus_flood.hold_polls(PORT, CONTEXT, targets)
    refused = sum(p.answered(0) == 429 for p in polls)
    other_token = ticket(other, KEYS[60])[1]["token"]
    figures = janus_figures()
    new = new_session_ms(other, other_token)
    page = page_ms(other, KEYS[60])
    janus_flood.close_all(polls)
    for _, token, sessions in made:
        destroy(client, sessions, token)
    print(f"  56 keys, {sum(len(m[2]) for m in made)} sessions, {len(targets)} long polls from 40 addresses: "
          f"{held} held in Janus, {refused} refused (429); Janus {figures}; another key's new session: {new}; "
          f"the viewer page: {page}", flush=True)


def main():
    print(f"  Janus at rest: {janus_figures()}", flush=True)
    viewer = Client(PORT, "127.0.0.5")
    _, first = ticket(viewer, KEYS[0])
    token = first["token"]
    with concurrent.futures.ThreadPoolExecutor(20) as pool:
        made = sum(pool.map(lambda i: attach_through_gate(f"127.0.1.{i + 1}", token, 100), range(20)))
    print(f"  2,000 attaches through nginx and the gate (one key, 20 addresses): {made} made; "
          f"Janus {janus_figures()}", flush=True)
    admin({"janus": "add_token", "token": "bench" * 8, "plugins": ["janus.plugin.streaming"]})
    started = time.time()
    made = attach_directly("bench" * 8, 100, 20)
    print(f"  2,000 attaches straight on Janus' loopback API (100 sessions): {made} made in "
          f"{time.time() - started:.1f} s; Janus {janus_figures()}", flush=True)
    admin({"janus": "remove_token", "token": "bench" * 8})
    for s in admin({"janus": "list_sessions"}).get("sessions", []):
        admin({"janus": "destroy_session", "session_id": s})
    flood_figures()

    # 20,000 tickets for one key, straight to the service (nginx's own rate
    # limit would turn most away before it): what the key's own limit lets
    # through, and the Janus tokens left.
    tokens_before = tokens_in_janus()
    started = time.time()

    def burst(n):
        client, counts = Client(SERVICE_PORT, tls=False), {}
        for _ in range(n):
            status, _ = ticket(client, KEYS[0])
            counts[status] = counts.get(status, 0) + 1
        return counts
    totals = {}
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for counts in pool.map(burst, [2500] * 8):
            for k, v in counts.items():
                totals[k] = totals.get(k, 0) + v
    took = time.time() - started
    print(f"  20,000 tickets for one key in {took:.1f} s: " + ", ".join(f"{k}: {v}" for k, v in sorted(totals.items()))
          + f"; Janus tokens {tokens_before} → {tokens_in_janus()}; Janus {janus_figures()}", flush=True)

    # Every key of the stream gets its token and a Janus session through
    # the gate; then the stream ends.
    held = 0
    for i, key in enumerate(KEYS):
        client = Client(PORT, f"127.0.2.{i % 200 + 1}")
        status, t = ticket(client, key)
        if status == 200:
            status, _ = client.call("POST", "/janus", json.dumps({"janus": "create", "transaction": "c",
                                                                   "token": t["token"]}))
            held += status == 200
    print(f"  {len(KEYS)} viewer keys (the most one stream holds), {tokens_in_janus()} Janus tokens, "
          f"{held} sessions, {mountpoints()} mountpoint(s)", flush=True)
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    sys.stdin.readline()  # the publisher has been stopped
    started = time.time()
    while tokens_in_janus() or mountpoints():
        time.sleep(0.01)
    print(f"  the stream's end to no token and no mountpoint left: {1000 * (time.time() - started):.0f} ms",
          flush=True)


main()
