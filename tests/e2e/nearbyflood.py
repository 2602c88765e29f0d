#!/usr/bin/env python3
"""Floods a node's discovery port: garbage first (random bytes, our magic with broken fields,
announcements cut short), then announcements of many made-up node IDs, as fast as the socket
takes them.

Usage: nearbyflood.py ADDRESS PORT [--garbage N] [--ids N]"""
import os
import random
import socket
import struct
import sys


def announcement(node_id, name, port):
    b = b"QBNB" + bytes([1, 1, len(node_id)]) + node_id + struct.pack(">H", port)
    return b + bytes([len(name)]) + name + bytes([1, 1, 0])


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        return 2
    address, port = args[0], int(args[1])
    garbage = int(args[args.index("--garbage") + 1]) if "--garbage" in args else 20000
    ids = int(args[args.index("--ids") + 1]) if "--ids" in args else 100000
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rnd = random.Random(27)
    good = announcement(b"0123456789abcdef", b"flood", 2001)
    sent = 0
    for i in range(garbage):
        kind = i % 4
        if kind == 0:
            d = os.urandom(rnd.randrange(0, 1500))
        elif kind == 1:
            d = good[: rnd.randrange(0, len(good))]
        elif kind == 2:
            d = bytearray(good)
            d[rnd.randrange(4, len(d))] = rnd.randrange(256)
            d = bytes(d)
        else:
            d = b"QBNB" + os.urandom(rnd.randrange(0, 300))
        s.sendto(d, (address, port))
        sent += 1
    for i in range(ids):
        s.sendto(announcement(b"%016x" % (i + 1), b"fake %d" % i, 2001), (address, port))
        sent += 1
    print("sent", sent)
    return 0


if __name__ == "__main__":
    sys.exit(main())
