#!/usr/bin/env python3
"""A TLS proxy on loopback between the storage client and moto that injects faults.

  fault_proxy.py CERT KEY CA UPSTREAM_PORT RULES_FILE LOG_FILE

Prints its port on the first line of stdout. For each request it reads the rules
file (a JSON list, first match wins) and applies one action:
  {"method": "PUT", "match": "text in path?query", "action": ..., "times": n}
actions:
  "pass"               forward and answer with the server's answer
  "status:503"         answer that status with an error document, forward nothing
  "forward-status:500" forward (the write lands), then answer 500 anyway
  "reset"              close the connection with a reset, forward nothing
  "forward-reset"      forward, then reset instead of answering
  "forward-stall"      forward, then hold the connection without answering until
                       the client gives up
A rule with "times" is used that many times, then skipped. Every request is
logged to LOG_FILE as one JSON line: method, target, action, forwarded.
"""
import http.client
import json
import socket
import socketserver
import ssl
import struct
import sys
import threading

CERT, KEY, CA, UPSTREAM, RULES, LOG = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
lock = threading.Lock()
used = {}


def choose(method, target):
    with lock:
        try:
            with open(RULES) as handle:
                rules = json.load(handle)
        except (OSError, ValueError):
            rules = []
        for index, rule in enumerate(rules):
            if rule.get("method", method) != method or rule.get("match", "") not in target:
                continue
            key = json.dumps(rule, sort_keys=True)
            if "times" in rule and used.get(key, 0) >= rule["times"]:
                continue
            used[key] = used.get(key, 0) + 1
            return rule["action"]
    return "pass"


def log(entry):
    with lock:
        with open(LOG, "a") as handle:
            handle.write(json.dumps(entry) + "\n")


def read_request(stream):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = stream.recv(65536)
        if not chunk:
            return None
        head += chunk
    head, rest = head.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = lines[0].split(" ", 2)
    headers = []
    length = 0
    for line in lines[1:]:
        name, value = line.split(":", 1)
        headers.append((name, value.strip()))
        if name.lower() == "content-length":
            length = int(value.strip())
    body = rest
    while len(body) < length:
        chunk = stream.recv(min(1 << 20, length - len(body)))
        if not chunk:
            return None
        body += chunk
    return method, target, headers, body


def forward(method, target, headers, body):
    context = ssl.create_default_context(cafile=CA)
    connection = http.client.HTTPSConnection("127.0.0.1", UPSTREAM, context=context, timeout=120)
    connection.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
    for name, value in headers:
        if name.lower() != "connection":
            connection.putheader(name, value)
    connection.endheaders(body if body else None)
    response = connection.getresponse()
    payload = response.read()
    result = (response.status, response.reason, response.getheaders(), payload)
    connection.close()
    return result


def reset(stream):
    stream.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    stream.close()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        stream = self.request
        request = read_request(stream)
        if request is None:
            return
        method, target, headers, body = request
        action = choose(method, target)
        forwarded = action in ("pass", "forward-reset", "forward-stall") or action.startswith("forward-status:")
        log({"method": method, "target": target, "action": action, "forwarded": forwarded})
        if action == "reset":
            reset(stream)
            return
        if action.startswith("status:"):
            status = int(action.split(":")[1])
            payload = ("<Error><Code>ServiceUnavailable</Code><Message>Injected %d</Message></Error>" % status).encode()
            stream.sendall(("HTTP/1.1 %d Injected\r\nContent-Type: application/xml\r\nContent-Length: %d\r\n"
                            "Connection: close\r\n\r\n" % (status, len(payload))).encode() + payload)
            return
        status, reason, answer_headers, payload = forward(method, target, headers, body)
        if action == "forward-reset":
            reset(stream)
            return
        if action == "forward-stall":
            # Wait for the client to give up and close; nothing is ever answered.
            try:
                while stream.recv(65536):
                    pass
            except OSError:
                pass
            return
        if action.startswith("forward-status:"):
            status = int(action.split(":")[1])
            reason = "Injected"
            payload = b"<Error><Code>InternalError</Code><Message>Injected after forwarding</Message></Error>"
            answer_headers = [("Content-Type", "application/xml"), ("Content-Length", str(len(payload)))]
        lines = ["HTTP/1.1 %d %s" % (status, reason)]
        for name, value in answer_headers:
            if name.lower() not in ("connection", "transfer-encoding"):
                lines.append("%s: %s" % (name, value))
        if not any(name.lower() == "content-length" for name, _ in answer_headers):
            lines.append("Content-Length: %d" % len(payload))
        lines.append("Connection: close")
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        if method != "HEAD":
            data += payload
        stream.sendall(data)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        stream, address = super().get_request()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CERT, KEY)
        return context.wrap_socket(stream, server_side=True), address


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
