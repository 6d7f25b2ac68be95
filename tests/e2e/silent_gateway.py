#!/usr/bin/env python3
"""A Gateway that accepts WebSocket connections and never answers a command. Usage: silent_gateway.py PORT"""
import base64, hashlib, socket, sys, threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def upgrade(conn):
    """Answers the client's upgrade request; False when it hung up first."""
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = conn.recv(4096)
        if not chunk:
            return False
        head += chunk
    key = next(line.split(b":", 1)[1].strip() for line in head.split(b"\r\n")
               if line.lower().startswith(b"sec-websocket-key:"))
    accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    return True


def serve(conn):
    if upgrade(conn):
        answer_pings(conn)


def read_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_frame(conn):
    """The next frame from the client: its opcode and its unmasked payload."""
    first, second = read_exactly(conn, 2)
    size = second & 0x7F
    if size >= 126:
        size = int.from_bytes(read_exactly(conn, 2 if size == 126 else 8), "big")
    mask = read_exactly(conn, 4) if second & 0x80 else bytes(4)
    return first & 0x0F, bytes(b ^ mask[i % 4] for i, b in enumerate(read_exactly(conn, size)))


# Reads the client's frames; a ping gets its pong, so the link stays up while nothing is said.
def answer_pings(conn):
    try:
        while True:
            opcode, payload = read_frame(conn)
            if opcode == 0x9:
                conn.sendall(bytes([0x8A, len(payload)]) + payload)
    except (EOFError, OSError):
        pass


if __name__ == "__main__":
    listener = socket.create_server(("127.0.0.1", int(sys.argv[1])))
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()
