"""What one holder of a customer's link can throw at Janus through nginx,
as the live side's test and its benchmark send it: its sessions' event long
polls, each on a TLS connection of its own and left waiting (how many Janus
holds, how many nginx refuses), and keepalives on them without pause."""
import http.client
import json
import select
import socket
import ssl
import threading
import time


class HeldPoll:
    """One long poll from a loopback address of its own (`source`). Janus
    holds it while no event comes, unless nginx refuses it."""

    def __init__(self, port, context, source, session, token):
        raw = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
        self.sock = context.wrap_socket(raw, server_hostname="localhost")
        self.sock.sendall(f"GET /janus/{session}?rid=1&maxev=1&token={token} HTTP/1.1\r\n"
                          f"Host: localhost:{port}\r\n\r\n".encode())
        self.sock.setblocking(False)
        self.status = None

    def answered(self, wait):
        """The status it was answered with within `wait` seconds, or None."""
        end = time.time() + wait
        while self.status is None:
            try:
                head = self.sock.recv(64)
                self.status = int(head.split()[1]) if head.startswith(b"HTTP/1.1 ") else 0
            except ssl.SSLWantReadError:
                # Nothing yet, or only TLS' own records (session tickets).
                left = end - time.time()
                if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                    break
        return self.status

    def close(self):
        self.sock.close()


def hold_polls(port, context, targets):
    """Sends a long poll for each (source, session, token) and gives nginx a
    second to refuse those beyond its limits: the polls, and how many of
    them wait in Janus."""
    polls = [HeldPoll(port, context, *t) for t in targets]
    end = time.time() + 1
    for p in polls:
        p.answered(max(0, end - time.time()))
    return polls, sum(p.answered(0) is None for p in polls)


def close_all(polls):
    for p in polls:
        p.close()


def flood_keepalives(port, cafile, sources, sessions, token, stop, counts):
    """Keepalives on `sessions`, one without pause on a kept-alive
    connection from each of `sources` (addresses, one may come several
    times), until `stop`; how they were answered (status: count) goes to
    `counts`. Meant for a process of its own (multiprocessing), so that the
    process measuring meanwhile does not wait for the flood's threads."""
    context = ssl.create_default_context(cafile=cafile)
    answers, counting = {}, threading.Lock()

    def one(i):
        conn = None
        while not stop.is_set():
            body = json.dumps({"janus": "keepalive", "transaction": "k", "token": token})
            try:
                if conn is None:
                    conn = http.client.HTTPSConnection("localhost", port, context=context, timeout=30,
                                                       source_address=(sources[i], 0))
                conn.request("POST", f"/janus/{sessions[i % len(sessions)]}", body,
                             {"Content-Type": "application/json"})
                res = conn.getresponse()
                res.read()
                status = res.status
            except (http.client.HTTPException, OSError):
                conn.close()
                conn, status = None, 0
            with counting:
                answers[status] = answers.get(status, 0) + 1
    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(sources))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts.put(answers)
