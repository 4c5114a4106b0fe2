#!/usr/bin/env python3
"""TLS servers on 127.0.0.1 for the fleet benchmark, as a stand-in for a network round trip:
each waits 100 ms after accepting a connection before its TLS handshake, then answers one GET
and closes. A second port accepts connections and never answers (its backlog holds them), like
an endpoint that is down. Both stop by themselves after a time limit.
    slow_tls_server.py CERT KEY PORTS_FILE SECONDS [DELAY_MS]
writes "<answering port> <silent port>" to PORTS_FILE."""
import socket
import socketserver
import ssl
import sys
import threading
import time

cert, key, ports_file, seconds = sys.argv[1:5]
delay = float(sys.argv[5]) / 1000 if len(sys.argv) > 5 else 0.1
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        time.sleep(delay)
        try:
            with context.wrap_socket(self.request, server_side=True) as tls:
                request = b""
                while b"\r\n\r\n" not in request and len(request) < 65536:
                    chunk = tls.recv(4096)
                    if not chunk:
                        return
                    request += chunk
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        except (OSError, ssl.SSLError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    request_queue_size = 512


server = Server(("127.0.0.1", 0), Handler)
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(512)
with open(ports_file, "w") as out:
    out.write(f"{server.server_address[1]} {silent.getsockname()[1]}\n")
threading.Timer(float(seconds), server.shutdown).start()
server.serve_forever()
