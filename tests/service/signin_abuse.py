#!/usr/bin/env python3
"""Sign-in abuse by someone who knows a designer's phone or machine identity,
and an office signing in through one address, against the service behind
nginx as the demo runs it, as a table: one row per attack, each from client
addresses of its own in 127.0.0.0/8.

    signin_abuse.py PORT CA ACCOUNTS SERVICE_LOG

ACCOUNTS: "phone password mac" a line, the designer's first, then the 30
designers of one office (each machine bound to its account). SERVICE_LOG:
the service's log, whose request lines show what reached it.
Prints one line per row and exits 1 when any failed."""
import http.client
import re
import ssl
import sys
import threading
import time

PORT, CA, LOG = int(sys.argv[1]), sys.argv[2], sys.argv[4]
with open(sys.argv[3]) as f:
    ACCOUNTS = [tuple(line.split()) for line in f if line.strip()]
DESIGNER, OFFICE = ACCOUNTS[0], ACCOUNTS[1:]
LOGIN = "/module/passport/maclogin.php"
PLACEHOLDER = "*"
CONTEXT = ssl.create_default_context(cafile=CA)
# The service holds a phone guessed from many addresses back this long.
HOLD_BACK = 2.0


def request(source, method, path, body=None, cookies=()):
    """Status, headers and body text of one request from source."""
    conn = http.client.HTTPSConnection("localhost", PORT, context=CONTEXT, timeout=60, source_address=(source, 0))
    headers = {"Cookie": "; ".join(cookies)} if cookies else {}
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    try:
        conn.request(method, path, body=body, headers=headers)
        res = conn.getresponse()
        return res.status, res.getheaders(), res.read().decode("utf-8", "replace")
    finally:
        conn.close()


def cookie(headers, name):
    for key, value in headers:
        m = re.match(rf"({name}=[0-9a-f]{{64}});", value) if key.lower() == "set-cookie" else None
        if m:
            return m.group(1)
    return ""


def login(source, phone, password, mac):
    """The login exchange's status and whether it signed in."""
    status, _, body = request(source, "POST", LOGIN, f"phone={phone}&password={password}&mac={mac}")
    return status, '"status":1' in body


def machine_login(source, mac):
    return login(source, PLACEHOLDER, PLACEHOLDER, mac)


def live_form(source, phone):
    """The live voice page's sign-in form: its cookie and form token."""
    _, headers, body = request(source, "GET", f"/live/index.php?ds=s{phone}")
    token = re.search(r'name="csrf" value="([0-9a-f]{64})"', body)
    return cookie(headers, "mlcsrf"), token.group(1) if token else ""


def live_sign_in(source, phone, password, form=None):
    """The live page's sign-in post: its status, the session it made (or ""),
    and the body."""
    form_cookie, token = form or live_form(source, phone)
    status, headers, body = request(source, "POST", "/live/signin",
                                    f"csrf={token}&ds=s{phone}&dsvoice=&phone={phone}&password={password}",
                                    [form_cookie])
    return status, cookie(headers, "msid"), body


def shows_link(source, phone, session):
    """Whether the session opens the live voice page with the customer's link."""
    status, _, body = request(source, "GET", f"/live/index.php?ds=s{phone}", cookies=[session])
    return status == 200 and re.search(r"/live/watch\?ds=s\d+&amp;key=[0-9a-f]{64}", body) is not None


def timed(work):
    start = time.monotonic()
    result = work()
    return result, time.monotonic() - start


def in_parallel(count, work):
    results = [None] * count

    def run(i):
        try:
            results[i] = work(i)
        except (OSError, ssl.SSLError, http.client.HTTPException) as e:
            results[i] = e
    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def logged_posts(path):
    with open(LOG, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if line.startswith(f"POST {path} "))


# --- the rows: each returns (passed, what it saw) -------------------------------

def stranger_locks_only_themselves():
    """Six wrong passwords for the designer's phone from a stranger's address,
    on both sign-in forms; then the designer's right password from another
    address, on both, at once."""
    phone, password, mac = DESIGNER
    stranger, owner = "127.0.0.20", "127.0.0.21"
    form = live_form(stranger, phone)
    wrong = [login(stranger, phone, "wrong-guess", mac)[0] for _ in range(3)] + \
        [live_sign_in(stranger, phone, "wrong-guess", form)[0] for _ in range(3)]
    (panel, panel_took) = timed(lambda: login(owner, phone, password, mac))
    (live, live_took) = timed(lambda: live_sign_in(owner, phone, password))
    still_panel = login(stranger, phone, password, mac)[0]
    still_live = live_sign_in(stranger, phone, password, form)
    passed = wrong == [401, 401, 401, 401, 401, 429] and panel == (200, True) and panel_took < HOLD_BACK and \
        live[0] == 303 and live[1] != "" and live_took < HOLD_BACK and \
        still_panel == 429 and still_live[0] == 429 and "尝试次数过多" in still_live[2]
    return passed, (f"stranger's tries {wrong}; owner's panel sign-in {panel} in {panel_took:.2f} s, live page "
                    f"{live[0]} in {live_took:.2f} s; stranger's right password: panel {still_panel}, "
                    f"live page {still_live[0]}")


def many_addresses_only_hold_back():
    """Wrong passwords for the designer's phone from many addresses, one
    each, until the phone's ceiling holds one back (at most twelve): then a
    check from a new place waits too but gets in; the owner's own place (its
    last password sign-in on its machine, made by the row before) is not
    held back."""
    phone, password, mac = DESIGNER
    wrong = []
    for i in range(12):
        (status, _), took = timed(lambda: login(f"127.0.0.{60 + i}", phone, "wrong-guess", mac))
        wrong.append(status)
        if took >= HOLD_BACK:
            break
    held = len(wrong) < 12
    # On a PC of its own: a password sign-in on the designer's PC would make
    # the new place that machine's owner's.
    (new_place, new_took) = timed(lambda: login("127.0.0.80", phone, password, "0A1B2C3D4EFF"))
    (home, home_took) = timed(lambda: login("127.0.0.21", phone, password, mac))
    passed = held and set(wrong) == {401} and new_place == (200, True) and new_took >= HOLD_BACK and \
        home == (200, True) and home_took < HOLD_BACK
    return passed, (f"{len(wrong)} wrong ({sorted(set(wrong))}), " +
                    ("the last held back" if held else "none held back") +
                    f"; a new place {new_place} after {new_took:.2f} s, the owner's place {home} after "
                    f"{home_took:.2f} s")


def office_behind_one_address():
    """Two designers of an office sign in on the live page; then all 30
    start their panels (machine sign-in) and sign in with their passwords at
    once, all through one address: all get in within 10 s."""
    office = "127.0.0.30"
    early = [live_sign_in(office, phone, password)[0] for phone, password, _ in OFFICE[:2]]
    ready = threading.Barrier(len(OFFICE), timeout=30)

    def designer(i):
        phone, password, mac = OFFICE[i]
        ready.wait()
        start = time.monotonic()
        machine = machine_login(office, mac)
        signed = login(office, phone, password, mac)
        return machine, signed, time.monotonic() - start
    results = in_parallel(len(OFFICE), designer)
    done = [r for r in results if isinstance(r, tuple)]
    machine_in = sum(1 for r in done if r[0] == (200, True))
    password_in = sum(1 for r in done if r[1] == (200, True))
    refused = sorted({r[1][0] for r in done if r[1] != (200, True)} | {r[0][0] for r in done if r[0] != (200, True)})
    last = max((r[2] for r in done), default=float("inf"))
    passed = early == [303, 303] and machine_in == password_in == len(OFFICE) and last <= 10
    return passed, (f"live page {early}; {machine_in} machine and {password_in} password sign-ins of "
                    f"{len(OFFICE)}, the last after {last:.2f} s" + (f"; other replies {refused}" if refused else ""))


def lan_neighbour_opens_pages():
    """Someone on the designer's network, who sees its machine identity,
    signs in by it and opens the panel's pages nine times: the designer's
    password-signed session on the live page stays; machine-made sessions
    push out only older machine-made ones."""
    phone, password, mac = DESIGNER
    designer, neighbour = "127.0.0.40", "127.0.0.41"
    status, session, _ = live_sign_in(designer, phone, password)
    before = session != "" and shows_link(designer, phone, session)
    machine = machine_login(neighbour, mac)
    made = []
    for i in range(9):
        code, headers, _ = request(neighbour, "GET", f"/module/passport/urllogin.php?user={i % 2}&mac={mac}")
        made.append((code, cookie(headers, "msid")))
    oldest = request(neighbour, "GET", "/account/works", cookies=[made[0][1]])[0]
    newest = request(neighbour, "GET", "/account/works", cookies=[made[-1][1]])[0]
    after = shows_link(designer, phone, session)
    works = request(designer, "GET", "/account/works", cookies=[session])[0]
    passed = status == 303 and before and machine == (200, True) and all(c == 200 and s for c, s in made) and \
        oldest == 401 and newest == 200 and after and works == 200
    return passed, (f"designer's session before {before}, after {after} (works page {works}); neighbour's machine "
                    f"sign-in {machine}, 9 pages {sorted({c for c, _ in made})}, its oldest session {oldest}, "
                    f"newest {newest}")


def live_sign_in_flood():
    """60 wrong-password posts of the live page's form from one address at
    once: nginx refuses those beyond its burst (30, and 2 a second) before
    they reach the service, and so before any hash."""
    flooder, count = "127.0.0.50", 60
    form = live_form(flooder, DESIGNER[0])
    before = logged_posts("/live/signin")
    sent = []

    def post(i):
        sent.append(time.monotonic())
        # Phones without accounts: each still costs the service a hash.
        status, _, body = live_sign_in(flooder, f"1370000{i:04d}", "wrong-guess", form)
        return status, "请求未能完成" in body
    replies = [r for r in in_parallel(count, post) if isinstance(r, tuple)]
    by_nginx = sum(1 for status, page in replies if status == 429 and page)
    reached = logged_posts("/live/signin") - before
    # The burst, and what the rate let through while the posts were sent.
    allowed = 31 + int(2 * (max(sent) - min(sent))) + 1
    others = sorted({s for s, page in replies if not (s == 429 and page)})
    passed = len(replies) == count and reached == count - by_nginx and reached <= allowed
    return passed, (f"{by_nginx} refused by nginx, {reached} reached the service (at most {allowed}; "
                    f"their replies {others})")


ROWS = [
    ("a stranger's wrong passwords for the phone", stranger_locks_only_themselves),
    ("wrong passwords for the phone from many addresses", many_addresses_only_hold_back),
    ("an office of 30 designers behind one address", office_behind_one_address),
    ("a LAN neighbour signing in by machine identity", lan_neighbour_opens_pages),
    ("a flood of live page sign-ins", live_sign_in_flood),
]


def main():
    failed = 0
    for name, row in ROWS:
        try:
            passed, seen = row()
        except (OSError, ssl.SSLError, http.client.HTTPException) as e:
            passed, seen = False, f"failed: {e!r}"
        failed += not passed
        print(f"{'ok  ' if passed else 'FAIL'} {name}: {seen}", flush=True)
    sys.exit(1 if failed else 0)


main()
