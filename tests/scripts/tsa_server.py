#!/usr/bin/env python3
"""A loopback RFC 3161 time-stamp server for the signing test: answers each POSTed query with
`openssl ts -reply`. Prints its port, then serves at most 20 requests or 25 minutes (the signing test's own
limit, so a slow build never outlives it), whichever ends first.

    tsa_server.py OPENSSL_TS_CONFIG SIGNER_CERT SIGNER_KEY CHAIN
"""
import http.server
import os
import subprocess
import sys
import tempfile
import time

config, signer, key, chain = sys.argv[1:5]


class TimeStampHandler(http.server.BaseHTTPRequestHandler):
    served = 0

    def do_POST(self):
        TimeStampHandler.served += 1
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as d:
            query_file, reply_file = os.path.join(d, "query.tsq"), os.path.join(d, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            run = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file,
                                  "-signer", signer, "-inkey", key, "-chain", chain, "-out", reply_file],
                                 capture_output=True)
            if run.returncode != 0:
                self.send_error(500, run.stderr.decode(errors="replace")[:200])
                return
            with open(reply_file, "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
server.timeout = 5
print(server.server_address[1], flush=True)
deadline = time.monotonic() + 1500
while TimeStampHandler.served < 20 and time.monotonic() < deadline:
    server.handle_request()
