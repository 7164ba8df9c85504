#!/usr/bin/env python3
"""A loopback stand-in for the Filebin service, over TLS, for the client's tests.

  filebin_server.py PORT CERT KEY

POST /<bin>/<filename>  stores the body after checking Content-SHA256 and Content-Length
                        (400 on a mismatch, 411 without a length) and answers 201 with a receipt.
                        Some bin names change the answer so the client's receipt check can be tried:
                        "other-name", "other-size", "not-json", "status-200", "redirect", "no-expiry".
PUT /<bin>              locks the bin (200); "locked" answers 405
DELETE /<bin>           deletes the bin (200)
GET /__stored/<bin>/<filename>  {sha256, length} of what was stored, 404 if nothing
GET /__requests         every request seen: method, path, headers
POST /__mode            {"status": N, "delay": seconds} for every later upload: answer N without
                        storing (200 stores the file and answers 200, an answer the client cannot
                        confirm); wait `delay` seconds before answering; {} returns to normal
"""
import hashlib
import json
import sys
import time

from flask import Flask, Response, redirect, request

app = Flask(__name__)
stored = {}
seen = []
mode = {}


@app.before_request
def remember():
    if not request.path.startswith("/__"):
        seen.append({"method": request.method, "path": request.path,
                     "headers": {name: value for name, value in request.headers.items()}})


@app.route("/__stored/<bin_id>/<path:filename>")
def stored_file(bin_id, filename):
    body = stored.get((bin_id, filename))
    if body is None:
        return Response("{}", status=404, mimetype="application/json")
    return {"sha256": hashlib.sha256(body).hexdigest(), "length": len(body)}


@app.route("/__requests")
def requests_seen():
    return Response(json.dumps(seen), mimetype="application/json")


@app.route("/__mode", methods=["POST"])
def set_mode():
    mode.clear()
    mode.update(request.get_json(force=True))
    return {}


@app.route("/<bin_id>/<path:filename>", methods=["POST"])
def upload(bin_id, filename):
    if mode.get("delay"):
        time.sleep(float(mode["delay"]))
    forced = mode.get("status")
    if forced and forced != 200:
        request.get_data()
        return Response(json.dumps({"error": "refused"}), status=int(forced), mimetype="application/json")
    if forced == 200:
        bin_id = "status-200"
    if request.headers.get("Content-Length") is None:
        return Response(status=411)
    body = request.get_data()
    if int(request.headers["Content-Length"]) != len(body):
        return Response(status=400)
    if request.headers.get("Content-SHA256") != hashlib.sha256(body).hexdigest():
        return Response(status=400)
    if bin_id == "redirect":
        return redirect("https://elsewhere.invalid/", code=302)
    stored[(bin_id, filename)] = body
    if bin_id == "not-json":
        return Response("<html>ok</html>", status=201, mimetype="text/html")
    receipt = {
        "bin": {"id": bin_id, "readonly": False, "expired_at": "2026-12-21T10:00:00.123456Z"},
        "file": {"filename": filename, "bytes": len(body), "md5": hashlib.md5(body).hexdigest()},
    }
    if bin_id == "other-name":
        receipt["file"]["filename"] = "x" + filename
    if bin_id == "other-size":
        receipt["file"]["bytes"] = len(body) + 1
    if bin_id == "no-expiry":
        receipt["bin"]["expired_at"] = None
    status = 200 if bin_id == "status-200" else 201
    return Response(json.dumps(receipt), status=status, mimetype="application/json")


@app.route("/<bin_id>", methods=["PUT", "DELETE"])
def bin_request(bin_id):
    if bin_id == "locked":
        return Response(status=405)
    if request.method == "PUT" and bin_id == "answers-204":
        return Response(status=204)
    return Response("{}", status=200, mimetype="application/json")


if __name__ == "__main__":
    app.run(host="127.0.0.1", port=int(sys.argv[1]), ssl_context=(sys.argv[2], sys.argv[3]), threaded=True)
