#!/usr/bin/env python3
# Mixed load on a running kestro-localbackend (started with --sample-data): N clients, each on its
# own keep-alive connection, for a while; every answer that is not the one expected counts as an
# error. The mix is what the app sends: public reads with the creator embed, searches, a user's
# own rows, inserts, updates and deletes of their own tracks, uploads and ranged reads of their
# own objects, and signed-in realtime-free polling of the playback row.
#
#   bench/backend_load/load.py URL KEY EMAIL PASSWORD [--clients 32] [--seconds 60]
#
# Prints requests per second, p50/p99 latency and the error count; exits 1 on any error.
import argparse
import http.client
import json
import random
import statistics
import threading
import time
import urllib.parse

import localbackend


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("key")
    parser.add_argument("email")
    parser.add_argument("password")
    parser.add_argument("--clients", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    base = urllib.parse.urlparse(args.url)

    def connect():
        return http.client.HTTPConnection(base.hostname, base.port, timeout=30)

    def call(conn, method, path, body=None, headers=None):
        return localbackend.call(conn, args.key, method, path, body, headers)

    bearer, profile = localbackend.sign_in(connect(), args.key, args.email, args.password)

    stop = time.monotonic() + args.seconds
    latencies, errors, lock = [], [], threading.Lock()

    def client(index):
        conn = connect()
        rng = random.Random(index)
        own = []
        done = []
        while time.monotonic() < stop:
            op = rng.randrange(10)
            started = time.monotonic()
            try:
                if op <= 2:
                    expected = (200,)
                    status, _ = call(conn, "GET", "/rest/v1/tracks?select=id,title,play_count,creator:profiles!tracks_creator_id_fkey(display_name,handle)"
                                     "&is_public=eq.true&order=created_at.desc&limit=50")
                elif op == 3:
                    expected = (200,)
                    status, _ = call(conn, "GET", "/rest/v1/tracks?select=id,title&or=(title.ilike.*night*,genre.ilike.*pop*)&limit=20")
                elif op == 4:
                    expected = (201,)
                    status, body = call(conn, "POST", "/rest/v1/tracks?select=id",
                                        {"title": f"load {index} {len(own)}", "creator_id": profile, "is_public": False},
                                        dict(bearer, Prefer="return=representation"))
                    if status == 201:
                        own.append(json.loads(body)[0]["id"])
                elif op == 5 and own:
                    expected = (204,)
                    status, _ = call(conn, "PATCH", f"/rest/v1/tracks?id=eq.{rng.choice(own)}",
                                     {"description": f"edit {rng.randrange(100)}"}, bearer)
                elif op == 6 and own:
                    expected = (204,)
                    status, _ = call(conn, "DELETE", f"/rest/v1/tracks?id=eq.{own.pop()}", headers=bearer)
                elif op == 7:
                    expected = (200,)
                    name = f"{profile}/load-{index}-{len(done)}.bin"
                    status, _ = call(conn, "POST", "/storage/v1/object/covers/" + name, bytes(rng.randrange(1, 64 * 1024)),
                                     dict(bearer, **{"Content-Type": "application/octet-stream"}))
                    if status == 200:
                        done.append(name)
                elif op == 8 and done:
                    expected = (206,)
                    status, _ = call(conn, "GET", "/storage/v1/object/public/covers/" + rng.choice(done), headers={"Range": "bytes=0-99"})
                else:
                    expected = (200,)
                    status, _ = call(conn, "GET", "/rest/v1/play_history?select=*&limit=10", headers=bearer)
            except Exception as error:  # a dropped connection is an error too
                status, expected = repr(error), ()
                conn.close()
                conn = connect()
            took = time.monotonic() - started
            with lock:
                latencies.append(took)
                if status not in expected:
                    errors.append((op, status))

    elapsed = localbackend.run_threads(client, args.clients)
    latencies.sort()
    print(f"{args.clients} clients, {elapsed:.0f} s: {len(latencies)} requests, {len(latencies) / elapsed:.0f}/s, "
          f"p50 {statistics.median(latencies) * 1000:.1f} ms, p99 {latencies[int(len(latencies) * 0.99)] * 1000:.1f} ms, "
          f"{len(errors)} errors")
    for op, status in errors[:10]:
        print("  error: op", op, "->", status)
    return 1 if errors else 0


if __name__ == "__main__":
    raise SystemExit(main())
