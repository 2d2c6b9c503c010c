#!/usr/bin/env python3
"""The attacks an internet client can make on the account service, run one by
one against a running copy on this machine, as a table. Each attack must end
with a bounded reply (or the connection closed by the server), keep the
memory of the watched processes under its bound, and leave the service
answering an ordinary page within a second while it is going on.

    attacks.py front|bare PORT CA ACCOUNTS PID...

front: nginx in front of the service (PIDs: the service's, then nginx's);
bare: the service alone over TLS (PID: the service's). ACCOUNTS is a file of
twelve existing accounts, "phone password" a line. Attackers connect from
127.0.0.2 and up, the ordinary client from 127.0.0.1, as they would come from
other places.
Prints one line per attack and exits 1 when any failed."""
import os
import socket
import ssl
import sys
import threading
import time

TARGET, PORT, CA = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(sys.argv[4]) as f:
    ACCOUNTS = [tuple(line.split()) for line in f if line.strip()]
PHONE, PASSWORD = ACCOUNTS[0]
PIDS = [int(p) for p in sys.argv[5:]]
BARE = TARGET == "bare"
LOGIN = "/module/passport/maclogin.php"
MAC = "0A1B2C3D4E5F"
MIB = 1024 * 1024

CONTEXT = ssl.create_default_context(cafile=CA)


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return 0


def connect(source="127.0.0.2", tls=True, timeout=30):
    raw = socket.create_connection(("127.0.0.1", PORT), timeout=timeout, source_address=(source, 0))
    return CONTEXT.wrap_socket(raw, server_hostname="localhost") if tls else raw


def read_status(sock):
    """The status code of the reply on sock, or 0 when the server closed or
    reset it without one."""
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    except (OSError, ssl.SSLError):
        pass
    parts = data.split(b" ", 2)
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


def read_reply(sock, limit=64 * MIB):
    """Status and body of one reply with Content-Length, reading at most limit."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, b""
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(body) < min(length, limit):
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return int(lines[0].split()[1]), body


def send_all(sock, pieces):
    """Sends the pieces until the server stops taking them; returns bytes sent."""
    sent = 0
    try:
        for piece in pieces:
            sock.sendall(piece)
            sent += len(piece)
    except (OSError, ssl.SSLError):
        pass
    return sent


def ordinary_get():
    """Seconds an ordinary client waits for the sign-up page (inf on failure)."""
    start = time.monotonic()
    try:
        with connect("127.0.0.1", timeout=5) as s:
            s.sendall(b"GET /passport/register HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            status, body = read_reply(s)
            if status != 200 or "注册".encode() not in body:
                return float("inf")
    except (OSError, ssl.SSLError):
        return float("inf")
    return time.monotonic() - start


class Watch:
    """Samples the processes' memory and probes with an ordinary request
    while an attack runs."""

    def __init__(self):
        self.peak = [rss_mib(p) for p in PIDS]
        self.slowest = 0.0
        self.done = threading.Event()
        self.threads = [threading.Thread(target=self.sample), threading.Thread(target=self.probe)]
        for t in self.threads:
            t.start()

    def sample(self):
        while not self.done.is_set():
            self.peak = [max(m, rss_mib(p)) for m, p in zip(self.peak, PIDS)]
            time.sleep(0.02)

    def probe(self):
        # At least one probe, however short the attack.
        while True:
            time.sleep(0.1)
            self.slowest = max(self.slowest, ordinary_get())
            if self.done.is_set():
                break

    def stop(self):
        self.done.set()
        for t in self.threads:
            t.join()


def in_parallel(count, work):
    results = [None] * count
    threads = []
    for i in range(count):
        def run(i=i):
            try:
                results[i] = work(i)
            except (OSError, ssl.SSLError) as e:
                results[i] = e
        threads.append(threading.Thread(target=run))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


# --- the attacks: each returns (passed, what it saw) ---------------------------

def chunked_body():
    """256 MiB of chunked body to the login endpoint, unauthenticated."""
    with connect() as s:
        s.sendall(f"POST {LOGIN} HTTP/1.1\r\nHost: localhost\r\n".encode() +
                  b"Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n")
        chunk = b"100000\r\n" + b"a" * MIB + b"\r\n"
        sent = send_all(s, (chunk for _ in range(256)))
        status = read_status(s)
    want = {411} if BARE else {413}
    return status in want or status == 0 and sent < 32 * MIB, f"reply {status} after {sent // MIB} MiB sent"


def body_without_length():
    """A POST without Content-Length, followed by 128 MiB."""
    with connect() as s:
        s.sendall(f"POST {LOGIN} HTTP/1.1\r\nHost: localhost\r\n".encode() +
                  b"Content-Type: application/x-www-form-urlencoded\r\n\r\n")
        sent = send_all(s, (b"a" * MIB for _ in range(128)))
        status = read_status(s)
    want = {411} if BARE else {400, 411}
    return status in want or status == 0 and sent < 32 * MIB, f"reply {status} after {sent // MIB} MiB sent"


def long_header_line():
    """One header line of 128 MiB."""
    with connect() as s:
        s.sendall(b"GET /passport/register HTTP/1.1\r\nHost: localhost\r\nX-Long: ")
        sent = send_all(s, (b"a" * MIB for _ in range(128)))
        status = read_status(s)
    return status in (400, 431, 494) or status == 0 and sent < 32 * MIB, f"reply {status} after {sent // MIB} MiB"


def long_request_line():
    """A request line of 64 MiB."""
    with connect() as s:
        s.sendall(b"GET /")
        sent = send_all(s, (b"a" * MIB for _ in range(64)))
        status = read_status(s)
    return status in (400, 414) or status == 0 and sent < 32 * MIB, f"reply {status} after {sent // MIB} MiB"


def many_header_lines():
    """16,762 header lines."""
    with connect() as s:
        lines = b"".join(b"X-H%d: v\r\n" % i for i in range(16762))
        sent = send_all(s, [b"GET /passport/register HTTP/1.1\r\nHost: localhost\r\n", lines, b"\r\n"])
        status = read_status(s)
    return status in (400, 431, 494), f"reply {status} after {sent} bytes"


def many_ranges():
    """2,000 byte ranges of the player script in one request."""
    ranges = ",".join(["0-"] * 2000)
    with connect() as s:
        s.sendall(f"GET /static/hls.min.js HTTP/1.1\r\nHost: localhost\r\nRange: bytes={ranges}\r\n"
                  "Connection: close\r\n\r\n".encode())
        status, body = read_reply(s)
    # At most the file once (nginx ignores the ranges), or a refusal.
    return (status == 416 if BARE else status in (200, 416) and len(body) < 4 * MIB), \
        f"reply {status}, {len(body)} bytes"


def held_connections(count, start, seconds):
    """count connections opened by start(i) and held for seconds; returns
    how many the server closed on its own, and when."""
    socks = [s for s in in_parallel(count, start) if not isinstance(s, Exception)]
    closed_at = []
    deadline = time.monotonic() + seconds
    began = time.monotonic()
    for s in socks:
        s.setblocking(False)
    open_socks = list(socks)
    while open_socks and time.monotonic() < deadline:
        for s in list(open_socks):
            try:
                if s.recv(1) == b"":
                    raise ConnectionResetError
            except (BlockingIOError, ssl.SSLWantReadError):
                continue
            except (OSError, ssl.SSLError):
                pass
            closed_at.append(time.monotonic() - began)
            open_socks.remove(s)
        time.sleep(0.1)
    for s in socks:
        s.close()
    return len(socks), closed_at


def unfinished_handshakes():
    """Connections that send half a TLS ClientHello and stop."""
    def start(i):
        s = connect(f"127.0.0.{2 + i % 8}", tls=False)
        s.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
        return s
    opened, closed = held_connections(8 if BARE else 64, start, 14 if BARE else 4)
    return check_held(opened, closed)


def trickled_heads():
    """Request heads trickled a header line every second, never finished."""
    def start(i):
        s = connect(f"127.0.0.{2 + i % 8}")
        s.sendall(b"GET /passport/register HTTP/1.1\r\nHost: localhost\r\n")
        return s
    socks = in_parallel(8 if BARE else 64, start)
    stop = threading.Event()

    def trickle():
        while not stop.wait(1):
            for s in socks:
                try:
                    s.sendall(b"X-Slow: 1\r\n")
                except (OSError, ssl.SSLError, ValueError):
                    pass
    t = threading.Thread(target=trickle)
    t.start()
    opened, closed = held_connections(len(socks), lambda i: socks[i], 14 if BARE else 4)
    stop.set()
    t.join()
    return check_held(opened, closed)


def idle_keepalives():
    """Connections that make one request and then stay idle."""
    def start(i):
        s = connect(f"127.0.0.{2 + i % 8}")
        s.sendall(b"GET /static/site.css HTTP/1.1\r\nHost: localhost\r\n\r\n")
        read_reply(s)
        return s
    opened, closed = held_connections(64, start, 4)
    return check_held(opened, closed)


def slow_relay_fetches():
    """HLS fetches relayed from an ingest that accepts and never answers."""
    def start(i):
        s = connect(f"127.0.0.{2 + i % 8}")
        s.sendall(f"GET /live/hls/s{i}.m3u8 HTTP/1.1\r\nHost: localhost\r\n\r\n".encode())
        return s
    opened, closed = held_connections(64, start, 4)
    return check_held(opened, closed)


def check_held(opened, closed):
    """Bare, the service's own deadline must close every held connection;
    behind nginx it is enough that the ordinary client was served."""
    if BARE:
        latest = max(closed) if closed else float("inf")
        return len(closed) == opened and latest < 13, \
            f"{opened} held, {len(closed)} closed by the server, the last after {latest:.1f} s"
    return True, f"{opened} held, {len(closed)} closed by the server within the attack"


def password_flood():
    """200 password sign-ins from 20 clients at once."""
    body = f"phone={PHONE}&password={PASSWORD}&mac={MAC}".encode()

    def client(i):
        seen = []
        for _ in range(10):
            with connect(f"127.0.0.{10 + i}") as s:
                s.sendall(f"POST {LOGIN} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n".encode() +
                          b"Content-Type: application/x-www-form-urlencoded\r\n" +
                          f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
                status, reply = read_reply(s)
                seen.append((status, reply))
        return seen
    replies = [r for seen in in_parallel(20, client) if not isinstance(seen, Exception) for r in seen]
    counts = {}
    for status, reply in replies:
        ok = (status == 200 and b'"status":1' in reply) or (status in (429, 503) and b'"status":0' in reply)
        key = status if ok else f"bad {status}"
        counts[key] = counts.get(key, 0) + 1
    passed = len(replies) == 200 and all(isinstance(k, int) for k in counts) and counts.get(200, 0) > 0
    return passed, "replies " + ", ".join(f"{k}: {v}" for k, v in sorted(counts.items(), key=str))


def concurrent_sign_ins():
    """Right-password sign-ins at the same moment, each for its own account
    and machine from its own address (so that no per-phone or per-address
    count refuses them): those beyond the Argon2id places wait for one, and
    all must get in."""
    ready = threading.Barrier(len(ACCOUNTS), timeout=30)

    def client(i):
        phone, password = ACCOUNTS[i]
        body = f"phone={phone}&password={password}&mac={MAC[:-2]}{i:02X}".encode()
        with connect(f"127.0.0.{40 + i}") as s:
            ready.wait()
            start = time.monotonic()
            s.sendall(f"POST {LOGIN} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n".encode() +
                      b"Content-Type: application/x-www-form-urlencoded\r\n" +
                      f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
            status, reply = read_reply(s)
            return status, reply, time.monotonic() - start
    replies = [r for r in in_parallel(len(ACCOUNTS), client) if isinstance(r, tuple)]
    signed_in = [r for r in replies if r[0] == 200 and b'"status":1' in r[1]]
    others = sorted({r[0] for r in replies if r not in signed_in})
    slowest = max((r[2] for r in signed_in), default=0)
    return len(signed_in) == len(ACCOUNTS), \
        f"{len(signed_in)} of {len(ACCOUNTS)} signed in, the last after {slowest:.2f} s" + \
        (f"; other replies {others}" if others else "")


# name, attack, whether it runs against the bare service, memory bound in MiB
ATTACKS = [
    ("chunked body of 256 MiB", chunked_body, True, 100),
    ("body without length, 128 MiB", body_without_length, True, 100),
    # The HTTP library reads a head line whole before judging it; only nginx
    # bounds these, so the bare service is not tried.
    ("header line of 128 MiB", long_header_line, False, 100),
    ("request line of 64 MiB", long_request_line, False, 100),
    ("16,762 header lines", many_header_lines, False, 100),
    ("2,000 ranges", many_ranges, True, 100),
    ("unfinished TLS handshakes", unfinished_handshakes, True, 100),
    ("trickled request heads", trickled_heads, True, 100),
    # The library closes idle connections itself, and relays with a timeout
    # per read; behind nginx neither holds the service.
    ("idle keep-alive connections", idle_keepalives, False, 100),
    ("slow relayed HLS fetches", slow_relay_fetches, False, 100),
    # Two 64 MiB Argon2id checks at most, beside the rest of the service.
    ("12 concurrent right-password sign-ins", concurrent_sign_ins, True, 200),
    ("200 password sign-ins from 20 clients", password_flood, True, 200),
]


def main():
    failed = 0
    for name, attack, on_bare, bound in ATTACKS:
        if BARE and not on_bare:
            continue
        watch = Watch()
        try:
            passed, seen = attack()
        except (OSError, ssl.SSLError) as e:
            passed, seen = False, f"attack failed: {e!r}"
        watch.stop()
        slowest = watch.slowest
        memory_ok = all(m < bound for m in watch.peak)
        answered = slowest <= 1.0
        ok = passed and memory_ok and answered
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {TARGET}: {name}: {seen}; peak RSS "
              f"{'/'.join(str(m) for m in watch.peak)} MiB (bound {bound}); "
              f"ordinary page within {slowest * 1000:.0f} ms", flush=True)
    sys.exit(1 if failed else 0)


main()
