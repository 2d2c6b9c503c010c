#!/usr/bin/env python3
"""Load for bench/service.sh, against the service's front on this machine.

    service_load.py PORT CA logins SECONDS PHONE PASSWORD
        20 clients, each from an address of its own (127.0.0.10 and up), sign
        in with the password one request after another for SECONDS; prints
        "sign-ins N accepted A busy B limited L other O p50_ms P p99_ms Q"
        (the times of the accepted ones).
    service_load.py PORT CA office ACCOUNTS
        the designers of ACCOUNTS ("phone password mac" a line, each machine
        bound to its account) all start their panels at once from one address
        (127.0.0.30): a sign-in by machine identity, then one with the
        password; prints "office N signed_in S last_s L p50_s P" (the time
        from the start to each one's password sign-in).
    service_load.py PORT CA slowloris COUNT SECONDS
        COUNT connections from 127.0.0.2 that send a request head one header
        line a second and never finish it, reopened when the server closes
        them, for SECONDS."""
import socket
import ssl
import sys
import threading
import time

PORT, CA, MODE = int(sys.argv[1]), sys.argv[2], sys.argv[3]
CONTEXT = ssl.create_default_context(cafile=CA)


def connect(source):
    raw = socket.create_connection(("127.0.0.1", PORT), timeout=30, source_address=(source, 0))
    return CONTEXT.wrap_socket(raw, server_hostname="localhost")


def sign_in(source, body):
    """The reply's status and whether its JSON accepted the sign-in."""
    with connect(source) as s:
        s.sendall(b"POST /module/passport/maclogin.php HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                  b"Content-Type: application/x-www-form-urlencoded\r\n" +
                  f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
        reply = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    status = int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else 0
    return status, b'"status":1' in reply


def logins(seconds, phone, password):
    body = f"phone={phone}&password={password}&mac=0A1B2C3D4E5F".encode()
    end = time.monotonic() + seconds
    counts = {"accepted": 0, "busy": 0, "limited": 0, "other": 0}
    times = []
    lock = threading.Lock()

    def client(i):
        while time.monotonic() < end:
            start = time.monotonic()
            try:
                status, accepted = sign_in(f"127.0.0.{10 + i}", body)
            except (OSError, ssl.SSLError):
                status, accepted = 0, False
            took = time.monotonic() - start
            kind = "accepted" if accepted else "busy" if status == 503 else "limited" if status == 429 else "other"
            with lock:
                counts[kind] += 1
                if accepted:
                    times.append(took)
            if status == 429:
                time.sleep(0.5)  # as a client told to slow down would
    threads = [threading.Thread(target=client, args=(i,)) for i in range(20)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    times.sort()

    def pct(p):
        return round(1000 * times[min(len(times) - 1, int(p * len(times)))]) if times else "-"
    total = sum(counts.values())
    print(f"sign-ins {total} accepted {counts['accepted']} busy {counts['busy']} limited {counts['limited']} "
          f"other {counts['other']} p50_ms {pct(0.5)} p99_ms {pct(0.99)}")


def office(accounts_file):
    with open(accounts_file) as f:
        accounts = [line.split() for line in f if line.strip()]
    ready = threading.Barrier(len(accounts))
    took = [None] * len(accounts)

    def designer(i):
        phone, password, mac = accounts[i]
        ready.wait()
        start = time.monotonic()
        try:
            machine = sign_in("127.0.0.30", f"phone=*&password=*&mac={mac}".encode())
            signed = sign_in("127.0.0.30", f"phone={phone}&password={password}&mac={mac}".encode())
        except (OSError, ssl.SSLError):
            return
        if machine[1] and signed[1]:
            took[i] = time.monotonic() - start
    threads = [threading.Thread(target=designer, args=(i,)) for i in range(len(accounts))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    times = sorted(t for t in took if t is not None)
    last = f"{times[-1]:.2f}" if times else "-"
    p50 = f"{times[len(times) // 2]:.2f}" if times else "-"
    print(f"office {len(accounts)} signed_in {len(times)} last_s {last} p50_s {p50}")


def slowloris(count, seconds):
    end = time.monotonic() + seconds
    socks = [None] * count
    while time.monotonic() < end:
        for i in range(count):
            try:
                if socks[i] is None:
                    socks[i] = connect("127.0.0.2")
                    socks[i].sendall(b"GET /passport/register HTTP/1.1\r\nHost: localhost\r\n")
                socks[i].sendall(b"X-Slow: 1\r\n")
            except (OSError, ssl.SSLError):
                socks[i] = None
        time.sleep(1)


if MODE == "logins":
    logins(float(sys.argv[4]), sys.argv[5], sys.argv[6])
elif MODE == "office":
    office(sys.argv[4])
else:
    slowloris(int(sys.argv[4]), float(sys.argv[5]))
