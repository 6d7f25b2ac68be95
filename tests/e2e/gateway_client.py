"""A minimal WebSocket client of the Gateway for the end-to-end scripts (standard library only)."""
import base64, json, os, socket, struct


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("connection closed")
        data += chunk
    return data


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        head += read_exact(sock, 1)
    assert b" 101 " in head.split(b"\r\n")[0], head
    return sock


def send(sock, text):
    data, mask = text.encode(), os.urandom(4)
    size = len(data)
    header = bytes([0x81]) + (bytes([0x80 | size]) if size < 126 else bytes([0x80 | 126]) + struct.pack("!H", size))
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


def receive(sock):
    first, second = read_exact(sock, 2)
    size = second & 0x7F
    if size == 126:
        size = struct.unpack("!H", read_exact(sock, 2))[0]
    elif size == 127:
        size = struct.unpack("!Q", read_exact(sock, 8))[0]
    assert first == 0x81, f"unexpected frame {first:#x}"
    return json.loads(read_exact(sock, size))


def call(sock, command, data=None, rid="req-e2e-1", skip_events=False):
    """Sends one command and returns the payload of its response."""
    payload = {"command": command} if data is None else {"command": command, "data": data}
    send(sock, json.dumps({"type": "command", "id": rid, "timestamp": "x", "payload": payload}))
    while True:
        reply = receive(sock)
        if skip_events and reply["type"] == "event":
            continue
        assert reply["type"] == "response" and reply["id"] == rid, reply
        return reply["payload"]
