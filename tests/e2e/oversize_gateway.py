#!/usr/bin/env python3
"""A Gateway whose run history is larger than the console reads in one message: it answers
run.list with all of it (about 23 MB, "id" first) whatever the paging asks, and every other
command briefly. Usage: oversize_gateway.py PORT
Prints "link" for each WebSocket link and "command NAME" for each command it is sent."""
import json, socket, sys, threading

sys.dont_write_bytecode = True  # nothing written into the source tree
from silent_gateway import upgrade  # noqa: E402
from unknowing_gateway import read_frame, send_text  # noqa: E402

RUN = ('{"id":"run-%06d","name":"Nightly import %06d","agent":"data-extraction","status":"completed",'
       '"startedAt":1700000000000,"endedAt":1700000060000,"logs":["' + "x" * 400 + '"]}')
# 42,500 runs of 560 bytes: 22.7 MiB.
RUNS = ",".join(RUN % (i, i) for i in range(42_500))
ANSWERS = {"system.status": {"mode": "Connected", "posture": "normal"}, "agent.list": {"agents": []}}


def answer(message):
    command = message["payload"]["command"]
    print("command " + command, flush=True)
    if command == "run.list":
        return ('{"id":%s,"type":"response","timestamp":"t","payload":{"success":true,"data":{"runs":[%s]}}}'
                % (json.dumps(message["id"]), RUNS))
    data = ANSWERS.get(command)
    payload = {"success": True, **({"data": data} if data else {})}
    return json.dumps({"type": "response", "id": message["id"], "timestamp": "t", "payload": payload})


def serve(conn):
    with conn:
        if not upgrade(conn):
            return
        print("link", flush=True)
        try:
            while True:
                opcode, payload = read_frame(conn)
                if opcode == 8:
                    return
                if opcode == 9:
                    conn.sendall(bytes([0x8A, len(payload)]) + payload)
                elif opcode == 1:
                    send_text(conn, answer(json.loads(payload)))
        except (ConnectionError, OSError):
            return


listener = socket.create_server(("127.0.0.1", int(sys.argv[1])))
print("listening", flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
