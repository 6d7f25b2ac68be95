#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that troubles every connection through it on one schedule, over and
over: it delays each chunk, holds both directions and lets them go, holds them and then resets
the connections. It stops by itself after LIFETIME seconds.
Usage: chaos_proxy.py LISTEN_PORT TARGET_PORT SEED LIFETIME
Prints each phase as it begins ("phase NAME") and "connection" for each one accepted."""
import random, socket, struct, sys, threading, time

# (name, seconds): a link that lasts through the first two phases has proved healthy to the
# console (10 s and a message), so its back-off starts again from its first wait after a reset.
SCHEDULE = [("delay", 4.0), ("hold", 3.0), ("delay", 4.0), ("hold", 2.0), ("reset", 0.0)]
MAX_DELAY = 0.25  # seconds a chunk waits at most while delaying
CHUNK = 65536


class Chaos:
    def __init__(self, seed):
        self.random = random.Random(seed)
        self.phase = "delay"
        self.changed = threading.Condition()
        self.links = []

    def run(self, lifetime):
        ends = time.monotonic() + lifetime
        while time.monotonic() < ends:
            for name, seconds in SCHEDULE:
                self.begin(name)
                time.sleep(seconds)

    def begin(self, name):
        print("phase " + name, flush=True)
        with self.changed:
            self.phase = "delay" if name == "reset" else name
            doomed = self.links if name == "reset" else []
            if doomed:
                self.links = []
            self.changed.notify_all()
        for link in doomed:
            reset(link)

    def wait_to_forward(self):
        """Blocks while holding; then a delay of its own for this chunk."""
        with self.changed:
            self.changed.wait_for(lambda: self.phase != "hold")
            pause = self.random.uniform(0, MAX_DELAY)
        time.sleep(pause)


def reset(link):
    for sock in link:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
        except OSError:
            pass


def pump(chaos, source, target):
    try:
        while chunk := source.recv(CHUNK):
            chaos.wait_to_forward()
            target.sendall(chunk)
    except OSError:
        pass
    reset((source, target))


def main():
    listen_port, target_port, seed, lifetime = (int(arg) for arg in sys.argv[1:5])
    chaos = Chaos(seed)
    listener = socket.create_server(("127.0.0.1", listen_port))
    listener.settimeout(0.5)
    print("listening", flush=True)
    threading.Thread(target=chaos.run, args=(lifetime,), daemon=True).start()
    ends = time.monotonic() + lifetime
    while time.monotonic() < ends:
        try:
            client, _ = listener.accept()
        except socket.timeout:
            continue
        upstream = socket.create_connection(("127.0.0.1", target_port))
        print("connection", flush=True)
        with chaos.changed:
            chaos.links.append((client, upstream))
        threading.Thread(target=pump, args=(chaos, client, upstream), daemon=True).start()
        threading.Thread(target=pump, args=(chaos, upstream, client), daemon=True).start()


if __name__ == "__main__":
    main()
