#!/usr/bin/env python3
# Acknowledged writes against SIGKILL, on the real executable and one data folder: each round
# starts kestro-localbackend, lets writers insert rows and upload objects (most small, some of
# several MB streamed after "Expect: 100-continue") as the demo user, and kills the process with
# SIGKILL at a random moment. A last start then checks that every row and object that was
# acknowledged is there, byte for byte, and that no object file is left that no object names
# (an upload cut off half-way leaves nothing).
#
#   bench/backend_load/durability.py EXECUTABLE [--rounds 26] [--writers 8]
#
# Prints what was acknowledged and what was lost; exits 1 on any loss or leftover.
import argparse
import hashlib
import http.client
import json
import os
import random
import signal
import sqlite3
import tempfile
import threading
import time

import localbackend
from localbackend import call


def content(name, size):
    seed = hashlib.sha256(name.encode()).digest()
    return (seed * (size // len(seed) + 1))[:size]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--rounds", type=int, default=26)
    parser.add_argument("--writers", type=int, default=8)
    args = parser.parse_args()
    folder = tempfile.TemporaryDirectory()
    rows, objects, lock = [], {}, threading.Lock()
    rng = random.Random(7)

    for round_ in range(args.rounds):
        server = localbackend.Process(args.exe, folder.name)
        key = server.key
        bearer, profile = localbackend.sign_in(server.connect(), key, *localbackend.DEMO)

        def streamed(name, data):
            """An upload that waits for "100 Continue" before its body: whether it was acknowledged."""
            conn = server.connect(timeout=30)
            conn.putrequest("POST", "/storage/v1/object/tracks/" + name)
            for header, value in {"apikey": key, "Content-Type": "application/octet-stream", "Expect": "100-continue",
                                  "Content-Length": str(len(data)), **bearer}.items():
                conn.putheader(header, value)
            conn.endheaders()
            answer = localbackend.read_head(conn.sock)
            if not answer or not answer.startswith(b"HTTP/1.1 100"):
                return False
            conn.sock.sendall(data)
            reply = localbackend.read_head(conn.sock)
            conn.close()
            return bool(reply) and reply.startswith(b"HTTP/1.1 200")

        def writer(index):
            local = random.Random(round_ * 100 + index)
            conn = server.connect(timeout=30)
            i = 0
            while True:
                i += 1
                try:
                    if i % 3:
                        title = f"durability {round_}-{index}-{i}"
                        status, _ = call(conn, key, "POST", "/rest/v1/tracks", {"title": title, "creator_id": profile, "is_public": False},
                                         bearer)
                        if status == 201:
                            with lock:
                                rows.append(title)
                    else:
                        name = f"{profile}/durability-{round_}-{index}-{i}.bin"
                        large = local.random() < 0.1
                        size = local.randrange(1 << 20, 20 << 20) if large else local.randrange(1, 64 << 10)
                        data = content(name, size)
                        if large:
                            ok = streamed(name, data)
                        else:
                            status, _ = call(conn, key, "POST", "/storage/v1/object/tracks/" + name, data,
                                             dict(bearer, **{"Content-Type": "application/octet-stream"}))
                            ok = status == 200
                        if ok:
                            with lock:
                                objects[name] = (size, hashlib.sha256(data).hexdigest())
                except (OSError, http.client.HTTPException):
                    return   # the process is gone

        threads = [threading.Thread(target=writer, args=(w,), daemon=True) for w in range(args.writers)]
        for t in threads:
            t.start()
        time.sleep(rng.uniform(1.0, 4.0))
        os.kill(server.pid, signal.SIGKILL)
        server.process.wait()
        for t in threads:
            t.join()
        print(f"round {round_ + 1}: {len(rows)} rows and {len(objects)} objects acknowledged so far", flush=True)

    server = localbackend.Process(args.exe, folder.name)
    conn = server.connect(timeout=120)
    bearer, _ = localbackend.sign_in(conn, server.key, *localbackend.DEMO)

    def get(path, headers=None):
        return call(conn, server.key, "GET", path, headers=headers)

    stored = set()
    offset = 0
    while True:
        status, body = get(f"/rest/v1/tracks?select=title&title=like.durability*&order=id&limit=1000&offset={offset}", bearer)
        page = json.loads(body)
        stored.update(r["title"] for r in page)
        if len(page) < 1000:
            break
        offset += 1000
    lost_rows = [t for t in rows if t not in stored]
    lost_objects = []
    for name, (size, digest) in objects.items():
        status, body = get("/storage/v1/object/public/tracks/" + name)
        if status != 200 or len(body) != size or hashlib.sha256(body).hexdigest() != digest:
            lost_objects.append(name)
    server.stop()

    database = sqlite3.connect(os.path.join(folder.name, "kestro.db"))
    named = {json.loads(data)["file"] for (data,) in database.execute("SELECT data FROM records WHERE kind = 'object'")}
    database.close()
    files = set(os.listdir(os.path.join(folder.name, "objects")))
    leftovers = files - named
    print(f"{args.rounds} SIGKILLs: {len(lost_rows)} of {len(rows)} acknowledged rows lost, "
          f"{len(lost_objects)} of {len(objects)} acknowledged objects lost or changed, "
          f"{len(leftovers)} object files left that no object names")
    for name in (lost_rows + lost_objects + sorted(leftovers))[:10]:
        print("  ", name)
    folder.cleanup()
    return 1 if lost_rows or lost_objects or leftovers else 0


if __name__ == "__main__":
    raise SystemExit(main())
