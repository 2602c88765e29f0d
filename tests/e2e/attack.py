#!/usr/bin/env python3
"""Hostile peers against one real node: raw TCP connections that send what a bad peer sends.

Starts a fresh node per attack, runs the attack against it and prints the node's CPU time, its
resident memory (peak and after) and what the attack saw. A measurement, not a test: the figures
go to docs/reliability.md. The node is either qb_noderunner on a loopback address of its own, or
the program with its windows (offscreen), which listens on its default port on every address;
run that in a network namespace of its own (root):

    attack.py --runner PATH [--only NAME ...]
    unshare -n sh -c 'ip link set lo up; attack.py --program PATH [--only NAME ...]'
"""

import argparse
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

NODE_IP = "127.0.0.90"
PORT = 2051
CLK = os.sysconf("SC_CLK_TCK")


def fill(share, files):
    for i in range(files):
        open(os.path.join(share, f"{i:04d}" + "f" * 196), "w").close()


class Node:
    """qb_noderunner (runner) or the program with its windows (program), with files names of
    200 bytes in its shared folder."""

    def __init__(self, runner, program, files):
        self.dir = tempfile.mkdtemp(prefix="qb-attack-")
        if program:
            self.start_program(program, files)
            return
        self.proc = subprocess.Popen(
            [runner, "--name", "Node", "--dir", self.dir, "--bind", NODE_IP, "--port", str(PORT),
             "--no-lines"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("ready"):
            sys.exit("node did not start: " + line)
        # The node tells its events on standard output; it must never wait for this script.
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()
        if files:
            fill(os.path.join(self.dir, "share"), files)
            self.proc.stdin.write(b"refresh\n")
            self.proc.stdin.flush()

    def start_program(self, program, files):
        # Its own folder is the one it runs from (app/, as the runner's); a first start shares
        # <home>/Quinbarrow/Shared, with the home folder here.
        app = os.path.join(self.dir, "app")
        share = os.path.join(self.dir, "Quinbarrow", "Shared")
        os.makedirs(app)
        os.makedirs(share)
        fill(share, files)
        copy = os.path.join(app, "quinbarrow")
        shutil.copy(program, copy)
        env = dict(os.environ, HOME=self.dir, QT_QPA_PLATFORM="offscreen")
        env.pop("XDG_CONFIG_HOME", None)
        self.proc = subprocess.Popen([copy], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            listening = subprocess.run(["ss", "-Hltn", f"sport = :{PORT}"], capture_output=True,
                                       text=True).stdout
            if listening.strip():
                break
            time.sleep(0.1)
        else:
            sys.exit("the program did not listen")
        time.sleep(1)

    def status(self, name):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for row in f:
                if row.startswith(name + ":"):
                    return int(row.split()[1])
        return 0

    def rss_kb(self):
        return self.status("VmRSS")

    def peak_kb(self):
        return self.status("VmHWM")

    def cpu_s(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK

    def written(self):
        with open(f"/proc/{self.proc.pid}/io") as f:
            for row in f:
                if row.startswith("write_bytes") or row.startswith("wchar"):
                    if row.startswith("wchar"):
                        return int(row.split()[1])
        return 0

    def end(self):
        try:
            if self.proc.stdin:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
            else:
                self.proc.terminate()
            self.proc.wait(10)
        except Exception:
            self.proc.kill()
        subprocess.run(["rm", "-rf", self.dir])


def peer_ip(i):
    return f"127.1.{i // 250}.{i % 250 + 1}"


def connect(i, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((peer_ip(i), 0))
    s.connect((NODE_IP, PORT))
    return s


def drain(socks, seconds):
    """Reads whatever comes on socks for a while; returns the bytes per socket."""
    got = {s: b"" for s in socks}
    end = time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select(list(got), [], [], max(0.0, end - time.time()))
        for s in r:
            try:
                b = s.recv(1 << 20)
            except OSError:
                b = b""
            if not b:
                got.pop(s)
                continue
            got[s] += b
        if not got:
            break
    return got


def introduce(socks, name_of=lambda i: f"P{i}"):
    time.sleep(0.8)  # the node's check, after which it introduces itself
    for i, s in enumerate(socks):
        s.sendall(f"myInfo,{name_of(i)},{peer_ip(i)},yes,0,null".encode())


def closed_by_node(s, seconds=3.0):
    s.setblocking(False)
    end = time.time() + seconds
    while time.time() < end:
        try:
            b = s.recv(1 << 20)
            if not b:
                return True
        except BlockingIOError:
            time.sleep(0.02)
        except OSError:
            return True
    return False


def unfinished(node):
    # First 512 connections that send nothing and go: the slots they leave are the node's own.
    idle = [connect(i) for i in range(512)]
    time.sleep(1)
    for s in idle:
        s.close()
    time.sleep(2)
    baseline = node.rss_kb()
    # 512 connections, each holding a listing that never ends, kept alive by more bytes.
    socks = [connect(i) for i in range(512)]
    for s in socks:
        s.sendall(b"showFiles,3,")
    piece = b"x" * (64 * 1024)
    start = time.time()
    dropped = set()
    for k in range(4 * 1024 * 1024 // len(piece) - 1):
        for s in socks:
            if s in dropped:
                continue
            try:
                s.sendall(piece)
            except OSError:  # the node let this connection go
                dropped.add(s)
        if k % 8 == 0:
            print(f"  {k} {time.time() - start:.1f} s rss {node.rss_kb() // 1024} MiB "
                  f"cpu {node.cpu_s():.1f}", file=sys.stderr, flush=True)
    peak = node.peak_kb()
    sent_cpu = node.cpu_s()
    for s in socks:
        s.close()
    after = []
    for _ in range(5):
        time.sleep(2)
        after.append(f"{node.rss_kb() / 1024:.0f}")
    return (f"RSS {baseline / 1024:.0f} MiB after 512 idle connections came and went; "
            f"sent in {time.time() - start:.1f} s, node CPU {sent_cpu:.1f} s by then, "
            f"{len(dropped)} connections closed by the node meanwhile; RSS peak "
            f"{peak / 1024:.0f} MiB; after they closed, every 2 s: {' '.join(after)} MiB")


def unread(node):
    # Peers named with 1 MB names, then one that asks for the contacts 400 times, reads nothing.
    named = [connect(i) for i in range(4)]
    introduce(named, lambda i: "N" * (1024 * 1024))
    time.sleep(1)
    asker = connect(10, rcvbuf=4096)
    time.sleep(0.8)
    asker.sendall(f"myInfo,Asker,{peer_ip(10)},yes,0,null".encode())
    time.sleep(0.5)
    before = node.written()
    for _ in range(400):
        asker.sendall(b"requestContacts,null")
        time.sleep(0.005)
    time.sleep(2)
    peak = node.peak_kb()
    written = node.written() - before
    gone = closed_by_node(asker)
    return (f"RSS peak {peak / 1024:.0f} MiB; the node wrote {written / 1e6:.2f} MB for the 400 "
            f"requests; asker closed by the node: {gone}")


def welcomes(node):
    # 300 peers; one of them sends printWelcome,x 100 times, 50 ms apart.
    socks = [connect(i) for i in range(300)]
    introduce(socks)
    drain(socks, 2)
    before = node.written()
    cpu = node.cpu_s()
    socks[0].sendall(b"printWelcome,x")
    drain(socks, 1)
    one = node.written() - before
    for _ in range(99):
        socks[0].sendall(b"printWelcome,x")
        drain(socks, 0.05)
    drain(socks, 1)
    hundred = node.written() - before
    return (f"one printWelcome,x: {one / 1e6:.2f} MB written; 100 of them: {hundred / 1e6:.2f} MB, "
            f"{node.cpu_s() - cpu:.2f} s CPU")


def long_name(node):
    # A myInfo with a 300 KB name, then the next peer: when does its myInfo come?
    first = connect(0)
    introduce([first], lambda i: "L" * 300_000)
    time.sleep(0.05)
    start = time.time()
    nxt = connect(1)
    got = b""
    nxt.settimeout(60)
    while b"myInfo," not in got:
        got += nxt.recv(1 << 16)
    return f"the next peer's myInfo {time.time() - start:.2f} s after it connected (the check is 0.6 s)"


def clip(node):
    # An unasked clip of 64 MiB, chunk by chunk as a sender sends it.
    s = connect(0)
    introduce([s])
    drain([s], 1)
    s.sendall(b"makeFile,2,QB_SoundFile.wav")
    reply = drain([s], 0.5)[s].decode(errors="replace")
    if "setupFile,2," not in reply:
        return "no setupFile: " + reply[:80]
    number = re.match(r"\d+", reply.split("setupFile,2,")[1]).group(0)
    chunk = b"moreFile," + number.encode() + b"," + b"\x01" * 4064
    taken = 0
    cpu = node.cpu_s()
    s.settimeout(1.0)
    for _ in range(64 * 1024 * 1024 // 4064):
        s.sendall(chunk)
        try:
            if not s.recv(64):
                break
        except socket.timeout:
            break
        taken += 4064
    path = os.path.join(node.dir, "app")
    left = sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path) if "Sound" in f)
    return (f"taken {taken / 1048576:.2f} MiB before the node gave it up ({node.cpu_s() - cpu:.2f} "
            f"s CPU); clip bytes left in the application folder: {left}")


def numbers(node):
    # 201 unasked clip announcements from one peer, then another peer's clip.
    a, b = connect(0), connect(1)
    introduce([a, b])
    drain([a, b], 1)
    for n in range(2, 203):
        a.sendall(f"makeFile,{n},QB_SoundFile.wav".encode())
        time.sleep(0.002)
    answers = drain([a], 1)[a].count(b"setupFile,")
    b.sendall(b"makeFile,2,QB_SoundFile.wav")
    other = b"setupFile,2," in drain([b], 1)[b]
    return f"{answers} of 201 announcements answered; the other peer's clip answered: {other}"


def unread_listing(node):
    # A peer that asks for a folder listing of 0.2 MB (1,000 names, FILES) 400 times and reads
    # nothing.
    asker = connect(10, rcvbuf=4096)
    introduce([asker], lambda i: "Asker")
    time.sleep(0.5)
    before = node.written()
    asked = 0
    try:
        for _ in range(400):
            asker.sendall(b"requestDir,null")
            asked += 1
            time.sleep(0.005)
        time.sleep(2)
        gone = closed_by_node(asker)
    except OSError:
        gone = True
    return (f"RSS peak {node.peak_kb() / 1024:.0f} MiB; the node wrote "
            f"{(node.written() - before) / 1e6:.1f} MB; asker closed by the node after {asked} "
            f"requests: {gone}")



# --- Peers on the lane --------------------------------------------------------------------------

OFFER = b"welcome,qblane1"


def frame(message):
    return struct.pack(">I", len(message)) + message


def lane_peers(first, count, name="L"):
    """count connections from addresses of their own that introduce themselves and switch to
    the lane; the node's bytes up to its second offer are read."""
    socks = [connect(first + i) for i in range(count)]
    introduce(socks, lambda i: f"{name}{i}")
    heard = {s: b"" for s in socks}

    def wait_for(offers):
        end = time.time() + 10
        while time.time() < end and any(heard[s].count(OFFER) < offers for s in socks):
            r, _, _ = select.select(socks, [], [], 0.5)
            for s in r:
                heard[s] += s.recv(1 << 16)

    wait_for(1)
    for s in socks:
        s.sendall(OFFER)
    wait_for(2)
    for s in socks:
        s.sendall(OFFER)
    return socks


def keep_reading(socks):
    """Reads and drops whatever the node sends, so that no answer backs up; returns a stop."""
    stop = threading.Event()

    def run():
        while not stop.is_set():
            r, _, _ = select.select(socks, [], [], 0.2)
            for s in r:
                try:
                    s.recv(1 << 20)
                except OSError:
                    pass
    threading.Thread(target=run, daemon=True).start()
    return stop.set


HASH = b"0" * 32
HUGE = 4 * 1024 * 1024 - 64


def claims(node, verb=b"resumeFile,1," + HASH + b","):
    # Two lane connections, each with 256 claims (resumeFile) of 4 MiB names and no request.
    socks = lane_peers(0, 2)
    stop = keep_reading(socks)
    before, start = node.rss_kb(), time.time()
    sent = 0
    for k in range(256):
        for j, s in enumerate(socks):
            m = verb + str(k).encode() + b"n" * (HUGE - 8)
            s.sendall(frame(m))
            sent += len(m)
    time.sleep(4)
    held = node.rss_kb()
    stop()
    for s in socks:
        s.close()
    time.sleep(3)
    return (f"sent {sent / 1048576:.0f} MiB in {time.time() - start - 7:.1f} s; RSS "
            f"{before / 1024:.1f} MiB before, {held / 1024:.1f} MiB while connected (+"
            f"{(held - before) / 1024:.1f}), peak {node.peak_kb() / 1024:.1f} MiB, "
            f"{node.rss_kb() / 1024:.1f} MiB after they closed")


def frames_kept_by_none(node):
    # The same frames under a verb the node does not know, which it keeps nothing of: what the
    # connections' reading and the allocator hold for frames of 4 MiB.
    return claims(node, b"unknownVerb,")


def hold_numbers(node, s, framed):
    """The peer asks for the shared file 32 times and never answers: it holds its share."""
    for _ in range(32):
        m = b"requestFile,0000" + b"f" * 196
        s.sendall(frame(m) if framed else m)
        if not framed:
            time.sleep(0.2)
    time.sleep(1)


def waiting(node, framed=True, count=256):
    # With its 32 file numbers held, a peer's requests wait; each with a name of 4 MiB.
    s = lane_peers(0, 1)[0] if framed else connect(0)
    if not framed:
        introduce([s])
    stop = keep_reading([s])
    time.sleep(0.5)
    hold_numbers(node, s, framed)
    before = node.rss_kb()
    for k in range(count):
        m = b"requestFile," + str(k).encode() + b"w" * (HUGE - 8)
        s.sendall(frame(m) if framed else m)
        if not framed:
            time.sleep(0.2)  # the plain wire ends such a name by a quiet time
    time.sleep(4)
    held = node.rss_kb()
    stop()
    s.close()
    time.sleep(2)
    return (f"{count} waiting requests of 4 MiB names: RSS {before / 1024:.1f} MiB before, "
            f"{held / 1024:.1f} MiB while connected (+{(held - before) / 1024:.1f}), peak "
            f"{node.peak_kb() / 1024:.1f} MiB, {node.rss_kb() / 1024:.1f} MiB after it closed")


def waiting_plain(node):
    return waiting(node, framed=False, count=64)


def claim_cost(node):
    # 157 lane connections, each keeping 256 claims of short names: 40,192 held. The node's
    # CPU per claim for the first 40 connections and for the last 40.
    conns, batch = 157, 40
    socks = lane_peers(0, conns)
    stop = keep_reading(socks)
    time.sleep(0.5)

    def claim_all(group):
        cpu = node.cpu_s()
        for k in range(256):
            for s in group:
                s.sendall(frame(b"resumeFile,1," + HASH + b",claimed-file-" + str(k).encode()))
        # Every claim handled: a chat line behind them on each connection comes back in the
        # transcript... the node is idle again when its CPU time stops growing.
        last = -1.0
        while node.cpu_s() != last:
            last = node.cpu_s()
            time.sleep(0.3)
        return (node.cpu_s() - cpu) / (256 * len(group)) * 1e6

    first = claim_all(socks[:batch])
    claim_all(socks[batch:conns - batch])
    last = claim_all(socks[conns - batch:])
    rss = node.rss_kb()
    stop()
    for s in socks:
        s.close()
    return (f"{256 * conns} claims held by {conns} connections; node CPU per claim "
            f"{first:.1f} us for the first {256 * batch} (0 to {256 * batch} held), "
            f"{last:.1f} us for the last {256 * batch} ({256 * (conns - batch)} to "
            f"{256 * conns} held); RSS {rss / 1024:.1f} MiB with all held")


ATTACKS = {"unfinished": unfinished, "unread": unread, "unread-listing": unread_listing, "welcomes": welcomes,
           "long-name": long_name, "clip": clip, "numbers": numbers, "claims": claims,
           "waiting": waiting, "waiting-plain": waiting_plain, "claim-cost": claim_cost,
           "unknown-frames": frames_kept_by_none}


# The names in the node's shared folder for an attack.
FILES = {"unread-listing": 1000, "waiting": 1, "waiting-plain": 1}


def main():
    global NODE_IP, PORT
    p = argparse.ArgumentParser()
    which = p.add_mutually_exclusive_group(required=True)
    which.add_argument("--runner")
    which.add_argument("--program")
    p.add_argument("--only", nargs="*")
    args = p.parse_args()
    if args.program:
        NODE_IP, PORT = "127.0.0.1", 2001
    for name, attack in ATTACKS.items():
        if args.only and name not in args.only:
            continue
        node = Node(args.runner, args.program, FILES.get(name, 0))
        try:
            start_rss, start_cpu = node.rss_kb(), node.cpu_s()
            result = attack(node)
            print(f"{name}: {result}; node RSS at start {start_rss / 1024:.0f} MiB, "
                  f"CPU {node.cpu_s() - start_cpu:.2f} s in all", flush=True)
        finally:
            node.end()


if __name__ == "__main__":
    main()
