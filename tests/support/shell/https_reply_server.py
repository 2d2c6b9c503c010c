#!/usr/bin/env python3
"""A one-answer HTTPS server on 127.0.0.1 for the Windows login tests, which
run under Wine and so cannot start a server of their own kind.

    https_reply_server.py CERT KEY RECORD

Listens on a port of the system's choosing and prints it on the first line of
standard output. Every request gets the same JSON login reply; each request
is appended to RECORD as one JSON line (method, path, content type, body)."""
import http.server
import json
import ssl
import sys

CERT, KEY, RECORD = sys.argv[1:4]
REPLY = json.dumps({"status": 1, "nickname": "设计师小王", "phone": "13912345678", "level": "3"},
                   ensure_ascii=False).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with open(RECORD, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "type": self.headers.get("Content-Type", ""), "body": body}) + "\n")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(REPLY)))
        self.end_headers()
        self.wfile.write(REPLY)

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
