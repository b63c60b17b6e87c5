# What the scripts in this folder share: a kestro-localbackend started on a data folder, plain
# HTTP calls to it as the app makes them, and the demo user's sign-in.
import http.client
import json
import subprocess
import threading
import time
import urllib.parse


def call(conn, key, method, path, body=None, headers=None):
    """One request on `conn` with the key; a body that is not bytes goes as JSON."""
    h = {"apikey": key}
    h.update(headers or {})
    if body is not None and not isinstance(body, bytes):
        body = json.dumps(body).encode()
        h.setdefault("Content-Type", "application/json")
    conn.request(method, path, body=body, headers=h)
    reply = conn.getresponse()
    return reply.status, reply.read()


def sign_in(conn, key, email, password):
    """The user's bearer header and profile id."""
    status, body = call(conn, key, "POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
    assert status == 200, (status, body)
    session = json.loads(body)
    bearer = {"Authorization": "Bearer " + session["access_token"]}
    status, body = call(conn, key, "GET", "/rest/v1/profiles?select=id&user_id=eq." + session["user"]["id"], headers=bearer)
    return bearer, json.loads(body)[0]["id"]


def read_head(sock):
    """Bytes from `sock` up to the end of a reply head, or None when it closes first."""
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        head += chunk
    return head


def run_threads(target, count):
    """Runs target(0) … target(count - 1) on threads of their own; the seconds they took."""
    began = time.monotonic()
    threads = [threading.Thread(target=target, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - began


class Process:
    """kestro-localbackend on `folder` with the sample data, until stop() or kill()."""

    def __init__(self, exe, folder, stderr=subprocess.DEVNULL, preexec_fn=None):
        self.process = subprocess.Popen([exe, "--data-dir", folder, "--sample-data"], stdout=subprocess.PIPE, stderr=stderr,
                                        text=True, preexec_fn=preexec_fn)
        values = {}
        while "KESTRO_WEB_URL" not in values:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the backend did not start")
            if "=" in line:
                name, value = line.strip().split("=", 1)
                values[name] = value
        url = urllib.parse.urlparse(values["KESTRO_BACKEND_URL"])
        self.host, self.port, self.key = url.hostname, url.port, values["KESTRO_BACKEND_KEY"]
        self.pid = self.process.pid

    def connect(self, timeout=60):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def stop(self):
        self.process.terminate()
        self.process.wait()


DEMO = ("demo@kestro.app", "kestro-demo")
