#!/usr/bin/env python3
"""Searches a peer may send, against one real node: what the node writes, its CPU time and its
resident memory. A measurement run, not a test: it prints figures and asserts nothing.

    tests/e2e/searchload.py --runner build/test/tests/e2e/qb_noderunner [--only NAME]

Each scenario starts a fresh qb_noderunner in a scratch folder of its own (removed afterwards),
connects raw TCP peers to it from this process, and reads the node's CPU time and RSS from
/proc. Peers that introduce themselves answer the node's myInfo with one of their own.
"""

import argparse
import os
import selectors
import shutil
import socket
import subprocess
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


class Node:
    def __init__(self, runner, port):
        self.folder = tempfile.mkdtemp(prefix="qb-searchload-")
        self.port = port
        self.proc = subprocess.Popen(
            [runner, "--name", "Bob", "--dir", self.folder, "--bind", "127.0.0.1",
             "--port", str(port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, bufsize=1)
        self.lines = []
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(20):
            raise RuntimeError("the node did not start")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))
            if line.startswith("ready"):
                self.ready.set()

    def cpu_s(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS

    def rss_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def settle(self, quiet_s=1.0, limit_s=120):
        """Waits until the node has used no CPU for quiet_s."""
        end = time.time() + limit_s
        last = self.cpu_s()
        while time.time() < end:
            time.sleep(quiet_s)
            now = self.cpu_s()
            if now - last < 0.02:
                return
            last = now

    def transcript(self, needle):
        return sum(1 for line in self.lines if needle in line)

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Peers:
    """Raw connections to the node; those that read count the bytes they get."""

    def __init__(self, node, count, introduce, reading=None):
        self.socks = []
        self.received = [0] * count
        self.reading = reading if reading is not None else [True] * count
        for i in range(count):
            s = socket.create_connection(("127.0.0.1", node.port))
            if not self.reading[i]:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            self.socks.append(s)
        self.sel = selectors.DefaultSelector()
        for i, s in enumerate(self.socks):
            s.setblocking(False)
            if self.reading[i]:
                self.sel.register(s, selectors.EVENT_READ, i)
        self.drain(1.5)  # the node's check, then its myInfo
        if introduce:
            for i, s in enumerate(self.socks):
                self.send(i, f"myInfo,P{i},127.0.0.1,yes,0,null".encode())
            self.drain(1.0)
        self.mark()

    def send(self, i, data):
        s = self.socks[i]
        view = memoryview(data)
        while view:
            try:
                n = s.send(view)
                view = view[n:]
            except BlockingIOError:
                self.drain(0.01)

    def drain(self, seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return
            for key, _ in self.sel.select(min(left, 0.1)):
                try:
                    data = key.fileobj.recv(1 << 20)
                except (BlockingIOError, ConnectionError):
                    continue
                self.received[key.data] += len(data)

    def mark(self):
        self.base = list(self.received)

    def since_mark(self):
        return sum(r - b for r, b in zip(self.received, self.base))

    def close(self):
        for s in self.socks:
            s.close()


def search(text, origin="P0"):
    return f"searchFor,{text},{origin},127.0.0.1,null".encode()


def one_big_search(node):
    peers = Peers(node, 300, introduce=False)
    out = {}
    for text in ("x" * (1 << 20), "abc"):
        peers.mark()
        message = search(text)
        label = f"{len(message)} bytes"
        peers.send(0, message)
        peers.drain(3)
        written = peers.since_mark()
        out[label] = f"{written} bytes written (x{written / len(message):.1f})"
    peers.close()
    return out


def small_search_introduced(node):
    peers = Peers(node, 300, introduce=True)
    peers.mark()
    message = search("abc")
    peers.send(0, message)
    peers.drain(3)
    written = peers.since_mark()
    peers.close()
    return {f"{len(message)} bytes, 300 introduced": f"{written} bytes written (x{written / len(message):.1f})"}


def many_big_searches(node, count=1500):
    peers = Peers(node, 4, introduce=True)
    rss0 = node.rss_mib()
    cpu0 = node.cpu_s()
    start = time.time()
    for k in range(count):
        peers.send(k % 4, search(f"{k:06d}" + "x" * (1 << 20)))
        peers.drain(0)
    sent_s = time.time() - start
    peers.drain(1)
    node.settle()
    out = {"sent in": f"{sent_s:.1f} s", "RSS": f"{rss0:.1f} -> {node.rss_mib():.1f} MiB",
           "CPU": f"{node.cpu_s() - cpu0:.2f} s",
           "notes": node.transcript("longer than 255 bytes")}
    peers.close()
    return out


def shared_prefix(node):
    out = {}
    peers = Peers(node, 2, introduce=True)
    for label, count, size in (("400 x 500 KB", 400, 500_000),
                               ("20,000 x 255 bytes", 20_000, 255),
                               ("40,000 x 255 bytes", 40_000, 255)):
        cpu0 = node.cpu_s()
        prefix = "p" * (size - 8)
        for k in range(count):
            peers.send(0, search(prefix + f"{k:08d}"))
            if k % 100 == 0:
                peers.drain(0)
        peers.drain(0.5)
        node.settle()
        out[label] = f"CPU {node.cpu_s() - cpu0:.2f} s, RSS {node.rss_mib():.1f} MiB"
    peers.close()
    return out


def stalled_readers(node):
    # One sender, 19 introduced peers that read nothing.
    reading = [True] + [False] * 19
    peers = Peers(node, 20, introduce=True, reading=reading)
    rss0 = node.rss_mib()
    cpu0 = node.cpu_s()
    # The longest search a node passes on: a 255-byte text and 64 pairs of 255-byte fields.
    sent = 0
    k = 0
    path = ",".join(f"{'n' * 250}{i:05d},{'a' * 250}{i:05d}" for i in range(63))
    peak = rss0
    while sent < 114 * 1024 * 1024:
        message = f"searchFor,{k:08d}{'s' * 247},P0,127.0.0.1,{path},null".encode()
        peers.send(0, message)
        sent += len(message)
        k += 1
        if k % 100 == 0:
            peers.drain(0)
            peak = max(peak, node.rss_mib())
    peers.drain(2)
    node.settle()
    peak = max(peak, node.rss_mib())
    out = {"sent": f"{sent / 2**20:.0f} MiB in {k} searches",
           "RSS": f"{rss0:.1f} -> peak {peak:.1f} MiB, {node.rss_mib():.1f} at rest",
           "CPU": f"{node.cpu_s() - cpu0:.2f} s"}
    peers.close()
    return out


SCENARIOS = {
    "one-big-search": one_big_search,
    "small-search-introduced": small_search_introduced,
    "many-big-searches": many_big_searches,
    "shared-prefix": shared_prefix,
    "stalled-readers": stalled_readers,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--only", choices=sorted(SCENARIOS))
    ap.add_argument("--port", type=int, default=23411)
    args = ap.parse_args()
    for name, run in SCENARIOS.items():
        if args.only and name != args.only:
            continue
        node = Node(args.runner, args.port)
        try:
            rss = node.rss_mib()
            result = run(node)
        finally:
            node.stop()
        print(f"{name}: start RSS {rss:.1f} MiB; " +
              "; ".join(f"{k}: {v}" for k, v in result.items()), flush=True)


if __name__ == "__main__":
    main()
