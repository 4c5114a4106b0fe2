#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the benchmark: answers every GET with one file, counts the
TCP connections whose handshake succeeded into a file, and stops by itself after a time limit.
With `close` it ends every connection after one response, so that each request makes a new
connection and a new handshake; otherwise it keeps connections alive.
    tls_server.py CERT KEY BODY PORT_FILE COUNT_FILE SECONDS [close]"""
import http.server
import ssl
import sys
import threading

cert, key, body_path, port_file, count_file, seconds = sys.argv[1:7]
close_each = sys.argv[7:8] == ["close"]
with open(body_path, "rb") as f:
    BODY = f.read()
lock = threading.Lock()
connections = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive unless `close`
    # Headers and body go out in two writes; with Nagle's algorithm the second waits for the
    # client's delayed acknowledgement (40 ms) on every request.
    disable_nagle_algorithm = True

    def setup(self):
        global connections
        super().setup()
        with lock:
            connections += 1
            with open(count_file, "w") as out:
                out.write(str(connections))

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/x-pem-file")
        self.send_header("Content-Length", str(len(BODY)))
        if close_each:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    # A client that refuses the certificate breaks off the handshake; that is expected here.
    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(count_file, "w") as out:
    out.write("0")
with open(port_file, "w") as out:
    out.write(str(server.server_address[1]))
threading.Timer(float(seconds), server.shutdown).start()
server.serve_forever()
