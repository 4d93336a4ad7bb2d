"""What the HTTP simulators share: a threaded server that ignores clients
that gave up, holding a connection open without answering, and the start-up
line and loop until SIGTERM."""

import argparse
import json
import socket
import sys
import time
from http.server import ThreadingHTTPServer


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up (time-out) before a late answer is expected.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


def hold(handler, seconds):
    """Holds the handler's connection open without answering until the client goes."""
    end = time.monotonic() + seconds
    handler.connection.settimeout(0.2)
    while time.monotonic() < end:
        try:
            if handler.connection.recv(1) == b"":
                break
        except socket.timeout:
            continue
        except OSError:
            break
    handler.close_connection = True


def serve(name, port, handler):
    server = Server(("127.0.0.1", port), handler)
    print(f"{name} listening on 127.0.0.1:{server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    sys.exit(0)


def main(name, description, default_port, state, handler):
    """Command line of a scripted simulator: --port and --script, then serve.
    The state keeps a queue of steps (`steps`) and a `default` step."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--port", type=int, default=default_port, help="0 picks a free port")
    p.add_argument("--script", help='a JSON file {"steps": [...], "default": {...}}')
    args = p.parse_args()
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
        state.steps.extend(script.get("steps", []))
        state.default = script.get("default", state.default)
    serve(name, args.port, handler)
