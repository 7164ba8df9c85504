#!/usr/bin/env python3
"""Starts moto's S3 server for the tests: moto_server.py [moto.server arguments...]

moto computes the CRC64NVME checksum S3 now gives every object through awscrt
whenever awscrt can be imported. Debian's python3-awscrt (which awscli pulls in)
is older and lacks that function, so every multipart completion would fail
inside moto. An awscrt without it is hidden, and moto falls back to its own
checksum, as it does where awscrt is not installed at all.
"""
import runpy
import sys

try:
    from awscrt import checksums

    usable = hasattr(checksums, "crc64nvme")
except ImportError:
    usable = True  # not installed: moto does not look for it

if not usable:
    for name in [name for name in sys.modules if name == "awscrt" or name.startswith("awscrt.")]:
        del sys.modules[name]
    sys.modules["awscrt"] = None  # find_spec("awscrt") now answers None

sys.argv = ["moto_server"] + sys.argv[1:]
runpy.run_module("moto.server", run_name="__main__", alter_sys=True)
