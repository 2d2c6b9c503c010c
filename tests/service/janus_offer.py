#!/usr/bin/env python3
"""Makes an RTP mountpoint the way the service does (its input on loopback)
on a Janus reached on 127.0.0.1, watches it with a token of its own and
prints the SDP offer a viewer gets; the token and mountpoint go again.
    janus_offer.py API_PORT ADMIN_PORT SECRET_FILE
"""
import json
import sys
import urllib.request

API, ADMIN = int(sys.argv[1]), int(sys.argv[2])
with open(sys.argv[3]) as f:
    SECRET = f.read().strip()
TOKEN, MOUNTPOINT = "offer-test-token", 4242


def post(port, path, body):
    body = dict(body, transaction="t")
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", json.dumps(body).encode())
    with urllib.request.urlopen(req, timeout=10) as res:
        return json.load(res)


def streaming(request):
    return post(ADMIN, "/admin", {"janus": "message_plugin", "plugin": "janus.plugin.streaming",
                                  "admin_secret": SECRET, "request": dict(request, admin_key=SECRET)})


streaming({"request": "create", "type": "rtp", "id": MOUNTPOINT,
           "media": [{"type": "video", "mid": "v", "port": 0, "iface": "127.0.0.1", "pt": 96, "codec": "h264"}]})
post(ADMIN, "/admin", {"janus": "add_token", "token": TOKEN, "admin_secret": SECRET})
session = post(API, "/janus", {"janus": "create", "token": TOKEN})["data"]["id"]
handle = post(API, f"/janus/{session}", {"janus": "attach", "plugin": "janus.plugin.streaming",
                                         "token": TOKEN})["data"]["id"]
post(API, f"/janus/{session}/{handle}", {"janus": "message", "token": TOKEN,
                                         "body": {"request": "watch", "id": MOUNTPOINT}})
sdp = None
for _ in range(5):
    with urllib.request.urlopen(f"http://127.0.0.1:{API}/janus/{session}?maxev=5&token={TOKEN}", timeout=40) as res:
        got = json.load(res)
    sdp = next((e["jsep"]["sdp"] for e in (got if isinstance(got, list) else [got]) if e.get("jsep")), None)
    if sdp:
        break
post(API, f"/janus/{session}", {"janus": "destroy", "token": TOKEN})
post(ADMIN, "/admin", {"janus": "remove_token", "token": TOKEN, "admin_secret": SECRET})
streaming({"request": "destroy", "id": MOUNTPOINT})
if not sdp:
    sys.exit("no offer")
print(sdp)
