#!/usr/bin/env python3
"""A Gateway that floods the console with runs. Usage: flood_gateway.py PORT COUNT MODE
  churn  once the console has sent its first command: COUNT run.updated events, then COUNT
         run.removed events, each phase written as fast as the socket takes it, over and over
         until the console goes away; each phase prints "inserting at SECONDS" or "removing at
         SECONDS" (a monotonic clock) on standard output
  list   answers run.list with COUNT minimal runs (about 90 bytes of JSON each) and prints
         "listed at SECONDS" once the answer is written
Each link prints "first command at SECONDS" when its first command comes. Every other command
is answered with a plain success, agent.list with no agents."""
import json, socket, sys, threading, time

sys.dont_write_bytecode = True  # nothing written into the source tree
from silent_gateway import read_frame, upgrade  # noqa: E402

STARTED_AT = 1_700_000_000_000


def frame(text):
    data = text.encode()
    size = len(data)
    if size < 126:
        head = bytes([0x81, size])
    elif size < 65536:
        head = bytes([0x81, 126]) + size.to_bytes(2, "big")
    else:
        head = bytes([0x81, 127]) + size.to_bytes(8, "big")
    return head + data


def run(i):
    return {"id": f"run-{i:06d}", "name": f"Flood {i}", "agent": "flood", "status": "running",
            "startedAt": STARTED_AT + i}


def event(name, data):
    return frame(json.dumps({"type": "event", "timestamp": "x", "payload": {"event": name, "data": data}},
                            separators=(",", ":")))


def response(rid, data):
    return frame(json.dumps({"type": "response", "id": rid, "timestamp": "x",
                             "payload": {"success": True, "data": data}}, separators=(",", ":")))


def read_commands(conn):
    """The client's pings and text frames (as objects), until it hangs up."""
    while True:
        opcode, payload = read_frame(conn)
        if opcode == 0x9:
            yield ("ping", payload)
        elif opcode == 0x1:
            yield ("command", json.loads(payload))


class Link:
    def __init__(self, conn, count, mode):
        self.conn, self.count, self.mode = conn, count, mode
        self.lock = threading.Lock()
        self.started = threading.Event()

    def send(self, data):
        with self.lock:
            self.conn.sendall(data)

    def answer(self, message):
        command, rid = message["payload"]["command"], message["id"]
        if command == "run.list" and self.mode == "list":
            self.send(response(rid, {"runs": [run(i) for i in range(self.count)]}))
            print(f"listed at {time.monotonic():.3f}", flush=True)
        else:
            self.send(response(rid, {"agents": []} if command == "agent.list" else {"ok": True}))

    def serve(self):
        try:
            for kind, body in read_commands(self.conn):
                if kind == "ping":
                    self.send(bytes([0x8A, len(body)]) + body)
                    continue
                if not self.started.is_set():
                    print(f"first command at {time.monotonic():.3f}", flush=True)
                    self.started.set()
                self.answer(body)
        except (EOFError, OSError):
            pass

    # Whole phases in slices, so that an answer can go out between two of them.
    def churn(self):
        inserts = [event("run.updated", run(i)) for i in range(self.count)]
        removes = [event("run.removed", {"id": f"run-{i:06d}"}) for i in range(self.count)]
        self.started.wait()
        try:
            while True:
                for name, phase in (("inserting", inserts), ("removing", removes)):
                    print(f"{name} at {time.monotonic():.3f}", flush=True)
                    for at in range(0, len(phase), 1000):
                        self.send(b"".join(phase[at : at + 1000]))
        except OSError:
            pass


def serve(conn, count, mode):
    with conn:
        if not upgrade(conn):
            return
        link = Link(conn, count, mode)
        if mode == "churn":
            threading.Thread(target=link.churn, daemon=True).start()
        link.serve()


if __name__ == "__main__":
    port, count, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    listener = socket.create_server(("127.0.0.1", port))
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, count, mode), daemon=True).start()
