#!/usr/bin/env python3
# What single clients can do to a kestro-localbackend, measured on the real executable (started
# here on a fresh data folder with the sample data). One scenario per run:
#
#   subscribers  20 realtime sockets joined to every change of "tracks" that never read, while
#                5,000 public tracks of 8 kB are inserted; one more socket reads. Server RSS
#                before and at its peak, the reader's count of changes, the stalled sockets closed.
#                (--stalled 0: the same without them, what the rows themselves take.)
#   channels     one socket joins 100,000 channels on every table; then a record_play while
#                another client polls: how long the call and the poller's worst wait take. Then
#                100 sockets of 100 channels each and the same call.
#   uploads      8 anonymous 150 MB uploads at once into a user's folder, whole bodies sent
#                without "Expect": server RSS at its peak, and the answers.
#   trickle      the server limited to 1,024 open files; 1,000 connections send an upload head
#                and then trickle its body (reconnecting when dropped) while a new client asks
#                every 0.5 s for 30 s: how many are served, and how long they wait.
#
#   bench/backend_load/abuse.py EXECUTABLE SCENARIO [--stalled N]
import argparse
import base64
import json
import os
import resource
import socket
import struct
import tempfile
import threading
import time

import localbackend


class Server(localbackend.Process):
    """The executable on a folder of its own, with its memory in view."""

    def __init__(self, exe, files=None):
        self.folder = tempfile.TemporaryDirectory()
        limit = None if files is None else (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (files, files)))
        super().__init__(exe, self.folder.name, stderr=open(os.environ.get("ABUSE_SERVER_LOG", os.devnull), "w"), preexec_fn=limit)

    def stop(self):
        super().stop()
        self.folder.cleanup()

    def status(self, field):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) // 1024   # MB
        return 0

    def rss(self):
        return self.status("VmRSS")

    def reset_peak(self):
        with open(f"/proc/{self.pid}/clear_refs", "w") as refs:
            refs.write("5")

    def peak(self):
        return self.status("VmHWM")

    def call(self, method, path, body=None, headers=None, conn=None):
        own = conn is None
        conn = conn or self.connect()
        result = localbackend.call(conn, self.key, method, path, body, headers)
        if own:
            conn.close()
        return result

    def sign_in(self):
        """The demo user's access token and profile id."""
        conn = self.connect()
        bearer, profile = localbackend.sign_in(conn, self.key, *localbackend.DEMO)
        conn.close()
        return bearer["Authorization"][len("Bearer "):], profile


class Socket:
    """A realtime socket spoken by hand, so it can also stop reading."""

    def __init__(self, server, receive_buffer=None):
        self.sock = socket.create_connection((server.host, server.port))
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /realtime/v1/websocket?apikey={server.key}&vsn=1.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        assert head.startswith(b"HTTP/1.1 101"), head
        self.buffer = b""
        self.ref = 0

    def send(self, frame):
        payload = json.dumps(frame).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def join(self, topic, config, token):
        self.ref += 1
        ref = str(self.ref)
        self.send([ref, ref, topic, "phx_join", {"config": config, "access_token": token}])
        return ref

    def receive(self):
        """The next message (a parsed frame), or None when the socket closed."""
        message = b""
        while True:
            while True:
                if len(self.buffer) >= 2:
                    length = self.buffer[1] & 0x7F
                    start = 2
                    if length == 126 and len(self.buffer) >= 4:
                        length, start = struct.unpack(">H", self.buffer[2:4])[0], 4
                    elif length == 127 and len(self.buffer) >= 10:
                        length, start = struct.unpack(">Q", self.buffer[2:10])[0], 10
                    elif length >= 126:
                        length = None
                    if length is not None and len(self.buffer) >= start + length:
                        break
                chunk = self.sock.recv(1 << 20)
                if not chunk:
                    return None
                self.buffer += chunk
            first = self.buffer[0]
            message += self.buffer[start:start + length]
            self.buffer = self.buffer[start + length:]
            if first & 0x80:
                if first & 0x0F == 8:
                    return None
                return json.loads(message)


def public_track(profile, index, size):
    return {"title": f"abuse {index}", "creator_id": profile, "is_public": True, "description": "d" * size}


def subscribers(exe, stalled_count=20):
    server = Server(exe)
    token, profile = server.sign_in()
    config = {"postgres_changes": [{"event": "*", "schema": "public", "table": "tracks"}]}
    time.sleep(1)
    before = server.rss()
    server.reset_peak()
    stalled = []
    for i in range(stalled_count):
        s = Socket(server, receive_buffer=4096)
        s.join(f"realtime:stalled-{i}", config, server.key)
        stalled.append(s)
    reader = Socket(server)
    reader.join("realtime:reader", config, server.key)
    heard = [0]

    def read():
        while True:
            frame = reader.receive()
            if frame is None:
                return
            if frame[3] == "postgres_changes":
                heard[0] += 1

    threading.Thread(target=read, daemon=True).start()
    rows = 5000
    bearer = {"Authorization": "Bearer " + token}

    def write(part):
        conn = server.connect()
        for i in range(part, rows, 4):
            status, _ = server.call("POST", "/rest/v1/tracks", public_track(profile, i, 8000), bearer, conn)
            assert status == 201, status

    wrote = localbackend.run_threads(write, 4)
    deadline = time.monotonic() + 60
    while heard[0] < rows and time.monotonic() < deadline:
        time.sleep(0.1)
    ended = []

    def read_to_end(s):   # read now: a socket the server closed ends (or is reset), an open one goes quiet
        s.sock.settimeout(5)
        try:
            while s.sock.recv(1 << 20):
                pass
            ended.append(s)
        except ConnectionError:
            ended.append(s)
        except socket.timeout:
            pass

    localbackend.run_threads(lambda i: read_to_end(stalled[i]), len(stalled))
    closed = len(ended)
    print(f"subscribers: RSS {before} MB before, {server.peak()} MB at the peak, {server.rss()} MB after; "
          f"{rows} inserts in {wrote:.1f} s; reader heard {heard[0]}; stalled sockets closed by the server: {closed} of {stalled_count}")
    server.stop()


class Poller:
    """Asks for one row again and again on its own connection; keeps the worst wait."""

    def __init__(self, server):
        self.server, self.worst, self.running = server, 0.0, True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        conn = self.server.connect(timeout=120)
        while self.running:
            began = time.monotonic()
            status, _ = self.server.call("GET", "/rest/v1/tracks?select=id&limit=1", conn=conn)
            self.worst = max(self.worst, time.monotonic() - began)
            time.sleep(0.01)

    def stop(self):
        self.running = False
        self.thread.join()


def drain(sockets, counts):
    """Reads the sockets on threads of their own, counting changes in the raw bytes: parsing
    them here would hold the interpreter's lock and slow the poller, not the server."""
    marker = b'"postgres_changes"'

    def run(index, s):
        tail = s.buffer
        counts[index] = tail.count(marker)
        while True:
            try:
                chunk = s.sock.recv(1 << 20)
            except OSError:
                return
            if not chunk:
                return
            joined = tail[-len(marker):] + chunk
            counts[index] += joined.count(marker)
            tail = chunk
    for index, s in enumerate(sockets):
        threading.Thread(target=run, args=(index, s), daemon=True).start()


def record_play(server, token):
    _, body = server.call("GET", "/rest/v1/tracks?select=id&is_public=eq.true&limit=1")
    track = json.loads(body)[0]["id"]
    poller = Poller(server)
    time.sleep(0.5)
    poller.worst = 0.0
    began = time.monotonic()
    status, body = server.call("POST", "/rest/v1/rpc/record_play", {"p_track_id": track}, {"Authorization": "Bearer " + token})
    took = time.monotonic() - began
    time.sleep(2)
    poller.stop()
    return status, took, poller.worst


def channels(exe):
    server = Server(exe)
    token, _ = server.sign_in()
    config = {"postgres_changes": [{"event": "*", "schema": "public", "table": "*"}]}
    greedy = Socket(server)
    accepted, refused, sent = 0, 0, 0
    began = time.monotonic()
    while sent < 100000:
        for _ in range(1000):
            greedy.join(f"realtime:c{sent}", config, server.key)
            sent += 1
        while accepted + refused < sent:
            frame = greedy.receive()
            if frame[3] == "phx_reply":
                if frame[4]["status"] == "ok":
                    accepted += 1
                else:
                    refused += 1
    joined = time.monotonic() - began
    counts = {}
    drain([greedy], counts)
    status, took, worst = record_play(server, token)
    time.sleep(1)
    print(f"channels: one socket asked for 100,000 channels in {joined:.1f} s: {accepted} joined, {refused} refused; "
          f"record_play answered {status} in {took * 1000:.0f} ms, another client's worst wait {worst * 1000:.0f} ms, "
          f"the socket heard {counts.get(0, 0)} changes")
    greedy.sock.shutdown(socket.SHUT_RDWR)

    sockets = []
    for i in range(100):
        s = Socket(server)
        for c in range(100):
            s.join(f"realtime:s{i}-{c}", config, server.key)
        replies = 0
        while replies < 100:
            frame = s.receive()
            replies += frame[3] == "phx_reply"
        sockets.append(s)
    counts = {}
    drain(sockets, counts)
    status, took, worst = record_play(server, token)
    time.sleep(1)
    print(f"channels: 100 sockets of 100 channels: record_play answered {status} in {took * 1000:.0f} ms, "
          f"another client's worst wait {worst * 1000:.0f} ms, {sum(counts.values())} changes heard")
    server.stop()


def uploads(exe):
    server = Server(exe)
    _, profile = server.sign_in()
    time.sleep(1)
    before = server.rss()
    server.reset_peak()
    size = 150 * 1000 * 1000
    chunk = b"\0" * (1 << 20)
    answers = []

    def upload(index):
        sock = socket.create_connection((server.host, server.port))
        sock.sendall((f"POST /storage/v1/object/tracks/{profile}/big-{index}.wav HTTP/1.1\r\nHost: x\r\napikey: {server.key}\r\n"
                      f"Content-Type: audio/wav\r\nContent-Length: {size}\r\n\r\n").encode())
        sent = 0
        try:
            while sent < size:
                sent += sock.send(chunk[:min(len(chunk), size - sent)])
        except OSError:
            pass
        sock.settimeout(120)
        try:
            answer = sock.recv(4096).split(b"\r\n")[0].decode()
        except OSError as error:
            answer = repr(error)
        answers.append((answer, sent))
        sock.close()

    took = localbackend.run_threads(upload, 8)
    print(f"uploads: RSS {before} MB before, {server.peak()} MB at the peak, {server.rss()} MB after; {took:.1f} s; answers: "
          + ", ".join(sorted({f"{a} ({s // 1000000} MB sent)" for a, s in answers})))
    server.stop()


def trickle(exe):
    server = Server(exe, files=1024)
    token, profile = server.sign_in()
    head = (f"POST /rest/v1/tracks HTTP/1.1\r\nHost: x\r\napikey: {server.key}\r\nContent-Type: application/json\r\n"
            f"Content-Length: 10000000\r\n\r\n").encode()
    stop = [False]
    opened = [0]

    def open_one():
        sock = socket.socket()
        sock.setblocking(False)
        sock.connect_ex((server.host, server.port))
        opened[0] += 1
        return {"sock": sock, "sent": False}

    tricklers = [open_one() for _ in range(1000)]

    def keep_trickling():
        while not stop[0]:
            for t in tricklers:
                try:
                    if not t["sent"]:
                        t["sock"].send(head)
                        t["sent"] = True
                    else:
                        t["sock"].send(b" " * 8192)
                except BlockingIOError:
                    pass
                except OSError:
                    t["sock"].close()
                    t.update(open_one())
            time.sleep(1)

    worker = threading.Thread(target=keep_trickling, daemon=True)
    worker.start()
    time.sleep(3)
    results = []
    began = time.monotonic()
    while time.monotonic() - began < 30:
        asked = time.monotonic()
        try:
            status, _ = server.call("GET", "/rest/v1/tracks?select=id&limit=1")
        except OSError as error:
            status = repr(error)
        results.append((asked - began, status, time.monotonic() - asked))
        time.sleep(max(0, 0.5 - (time.monotonic() - asked)))
    stop[0] = True
    worker.join()
    served = [r for r in results if r[1] == 200]
    waits = sorted(r[2] for r in served)
    first = served[0][0] if served else None
    others = {}
    for r in results:
        if r[1] != 200:
            others[r[1]] = others.get(r[1], 0) + 1
    print(f"trickle: {len(served)} of {len(results)} new clients served over 30 s"
          + (f", the first after {first:.1f} s, wait p50 {waits[len(waits) // 2] * 1000:.0f} ms, max {waits[-1] * 1000:.0f} ms" if served else "")
          + (f"; refused: {others}" if others else "") + f"; trickling connections opened: {opened[0]}")
    for t in tricklers:
        t["sock"].close()
    server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("scenario", choices=["subscribers", "channels", "uploads", "trickle"])
    parser.add_argument("--stalled", type=int, default=20)
    args = parser.parse_args()
    if args.scenario == "subscribers":
        subscribers(args.exe, args.stalled)
    else:
        globals()[args.scenario](args.exe)


if __name__ == "__main__":
    main()
