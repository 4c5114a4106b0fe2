#!/usr/bin/env python3
"""Hostile servers on 127.0.0.1 for bench/hostile: one TLS server whose paths misbehave, a
CONNECT proxy that tunnels the token service host names to it, and a silent server that accepts
connections and never sends a byte (an SSH server that never answers). Stops by itself after a
time limit.
    hostile_server.py CERT KEY PORT_FILE SECONDS HOST...
PORT_FILE receives "<tls port> <proxy port> <silent port>"; HOST... are the names the proxy
tunnels.

Paths of the TLS server:
  /bomb/<GiB>   a gzip body decoding to that many GiB of zeros, compressed as it is sent
  /endless      'A' without end, as fast as the client takes it
  /trickle      32 KiB every 20 ms without end
  /header       a 2 MB response header line
  /client/v4/…  a Cloudflare reply that never ends: an endless list of short texts
  anything else a Gandi reply that never ends: {"pat_name":" and then x
"""
import os
import socket
import ssl
import sys
import threading
import time
import zlib

cert, key, port_file, seconds = sys.argv[1:5]
tunnelled = set(sys.argv[5:])
PIECE = b"A" * 65536


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data.split(b"\r\n\r\n", 1)[0].decode("latin-1")


def head(extra=""):
    return ("HTTP/1.1 200 OK\r\nConnection: close\r\n" + extra + "\r\n").encode()


def gzip_bomb(conn, gib):
    conn.sendall(head("Content-Encoding: gzip\r\n"))
    zeros = bytes(1 << 20)
    encoder = zlib.compressobj(9, zlib.DEFLATED, 31)
    for _ in range(gib * 1024):
        piece = encoder.compress(zeros)
        if piece:
            conn.sendall(piece)
    conn.sendall(encoder.flush())


def endless(conn, prefix, piece, pause):
    conn.sendall(head() + prefix)
    while True:
        conn.sendall(piece)
        if pause:
            time.sleep(pause)


def serve_tls(conn):
    try:
        target = (read_head(conn) or "").split(" ")[1:2]
        path = target[0] if target else "/"
        if path.startswith("/bomb/"):
            gzip_bomb(conn, int(path[6:]))
        elif path == "/endless":
            endless(conn, b"", PIECE, 0)
        elif path == "/trickle":
            endless(conn, b"", b"T" * 32768, 0.02)
        elif path == "/header":
            conn.sendall(head("X-Huge: " + "h" * 2000000 + "\r\n"))
        elif path.startswith("/client/v4/"):
            endless(conn, b'{"success":true,"result":{"status":"active"},"padding":[',
                    b'"xxxxxxxxxxxxxx",' * 4096, 0)
        else:
            endless(conn, b'{"pat_name":"', b"x" * 65536, 0)
    except (OSError, ValueError):
        pass
    finally:
        conn.close()


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve_proxy(conn, tls_port):
    request = read_head(conn) or ""
    parts = request.split(" ")
    host = parts[1].rsplit(":", 1)[0] if len(parts) > 1 and parts[0] == "CONNECT" else ""
    if host not in tunnelled:
        conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
        conn.close()
        return
    upstream = socket.create_connection(("127.0.0.1", tls_port))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    threading.Thread(target=pipe, args=(upstream, conn), daemon=True).start()
    pipe(conn, upstream)
    conn.close()
    upstream.close()


def listener():
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    return sock


def accept_loop(sock, serve):
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def serve_tls_handshake(conn):
    try:
        conn = context.wrap_socket(conn, server_side=True)
    except (OSError, ssl.SSLError):
        conn.close()
        return
    serve_tls(conn)


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
context.set_alpn_protocols(["http/1.1"])
tls_sock, proxy_sock, silent_sock = listener(), listener(), listener()
tls_port = tls_sock.getsockname()[1]
threading.Thread(target=accept_loop, args=(tls_sock, serve_tls_handshake), daemon=True).start()
threading.Thread(target=accept_loop, args=(proxy_sock, lambda c: serve_proxy(c, tls_port)),
                 daemon=True).start()
threading.Thread(target=accept_loop, args=(silent_sock, lambda c: time.sleep(float(seconds))),
                 daemon=True).start()
with open(port_file + ".tmp", "w") as out:
    out.write(f"{tls_port} {proxy_sock.getsockname()[1]} {silent_sock.getsockname()[1]}\n")
os.rename(port_file + ".tmp", port_file)
time.sleep(float(seconds))
