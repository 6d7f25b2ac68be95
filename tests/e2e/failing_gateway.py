#!/usr/bin/env python3
"""A Gateway that fails every connection in one way, and prints the time of each.

Usage: failing_gateway.py PORT MODE
  no-handshake     accept the connection and never answer the upgrade
  close-after-handshake  answer the upgrade, then send Close 1001 "restarting" and hang up
Each accepted connection prints "connection at SECONDS" (a monotonic clock) on standard output.
"""
import socket, sys, threading, time

sys.dont_write_bytecode = True  # nothing written into the source tree
from silent_gateway import upgrade  # noqa: E402


def serve(conn, mode):
    with conn:
        if mode == "no-handshake":
            while conn.recv(65536):
                pass
        elif upgrade(conn):
            reason = b"restarting"
            conn.sendall(bytes([0x88, 2 + len(reason)]) + (1001).to_bytes(2, "big") + reason)
            time.sleep(0.2)


port, mode = int(sys.argv[1]), sys.argv[2]
listener = socket.create_server(("127.0.0.1", port))
while True:
    connection, _ = listener.accept()
    print(f"connection at {time.monotonic():.3f}", flush=True)
    threading.Thread(target=serve, args=(connection, mode), daemon=True).start()
