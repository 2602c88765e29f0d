#!/usr/bin/env python3
"""Raw TCP attacks on one running node, for the figures in docs/reliability.md.

  attack.py --node IP --port N --pid PID SCENARIO

Scenarios: crowd N (hold N silent connections, each from an address of its own, then close
them), idle N [--one-address] (open N silent connections as fast as possible and keep them
40 s), churn N [--one-address] (connect and close N times), rate R SECONDS (connect and close
R times a second from one address). Each prints the node's resident memory and how long a
newcomer from an address of its own waits for the node's myInfo, before, during and after.
"""
import argparse, os, resource, socket, subprocess, time

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1

_next = [0]
def address(block):
    """A fresh loopback address in block (second octet), one per call."""
    _next[0] += 1
    n = _next[0]
    return f"127.{block}.{(n >> 8) & 255}.{1 + (n & 255) % 254}"

def connect(node, port, src, blocking=True):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((src, 0))
    if blocking:
        s.settimeout(5)
        s.connect((node, port))
    else:
        s.setblocking(False)
        s.connect_ex((node, port))
    return s

def greeting_ms(node, port, limit_s=10.0):
    """How long a newcomer waits for the node's myInfo; None when it never comes."""
    start = time.monotonic()
    try:
        s = connect(node, port, address(200))
    except OSError:
        return None
    got = b""
    s.settimeout(0.05)
    while time.monotonic() - start < limit_s:
        try:
            b = s.recv(4096)
            if not b:
                s.close()
                return f"closed-after-{round((time.monotonic() - start) * 1000)}"
            got += b
            if b"myInfo," in got:
                ms = (time.monotonic() - start) * 1000
                s.sendall(b"myInfo,Newcomer,127.200.0.1,no,0,null")
                time.sleep(0.05)
                s.close()
                return round(ms)
        except socket.timeout:
            pass
        except OSError:
            s.close()
            return f"reset-after-{round((time.monotonic() - start) * 1000)}"
    s.close()
    return None

def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))

def queued(port):
    """Connections the system completed that the node has not taken yet."""
    out = subprocess.run(["ss", "-ltnH", f"sport = :{port}"], capture_output=True, text=True).stdout
    return int(out.split()[1]) if out.split() else -1

def closed_by_node(socks):
    """How many the node has closed: their end of stream reached, whatever came before it."""
    n = 0
    for s in socks:
        try:
            s.setblocking(False)
            while True:
                b = s.recv(65536)
                if b == b"":
                    n += 1
                    break
        except BlockingIOError:
            pass
        except OSError:
            n += 1
    return n

def report(args, what):
    print(f"{what}: rss={rss_kib(args.pid)} KiB greeting_ms={greeting_ms(args.node, args.port)}",
          flush=True)

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--node", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("scenario")
    p.add_argument("n", type=int)
    p.add_argument("seconds", type=int, nargs="?", default=10)
    p.add_argument("--one-address", action="store_true")
    args = p.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    report(args, "before")
    one = address(150)
    src = (lambda: one) if args.one_address else (lambda: address(100))
    if args.scenario in ("crowd", "idle"):
        socks, failed, t0 = [], 0, time.monotonic()
        for _ in range(args.n):
            try:
                socks.append(connect(args.node, args.port, src(), blocking=False))
            except OSError:
                failed += 1
        print(f"opened {len(socks)} in {time.monotonic() - t0:.2f} s ({failed} failed)", flush=True)
        for waited in (2, 4, 6):
            time.sleep(2)
            print(f"closed by the node after {waited} s: {closed_by_node(socks)}; node holds "
                  f"{open_descriptors(args.pid)} descriptors, {queued(args.port)} wait in the "
                  f"queue", flush=True)
        report(args, "during")
        if args.scenario == "idle":
            time.sleep(38)
            print(f"closed by the node after 40 s: {closed_by_node(socks)}", flush=True)
            report(args, "during, 40 s")
        for s in socks:
            s.close()
        report(args, "right after")
    elif args.scenario == "churn":
        t0, refused = time.monotonic(), 0
        for i in range(args.n):
            try:
                connect(args.node, args.port, src()).close()
            except OSError:
                refused += 1
            if (i + 1) % max(1, args.n // 5) == 0:
                print(f"{i + 1} cycles, {time.monotonic() - t0:.1f} s, rss={rss_kib(args.pid)} KiB",
                      flush=True)
        print(f"{args.n} cycles in {time.monotonic() - t0:.1f} s ({refused} failed to connect)",
              flush=True)
        time.sleep(2)
        report(args, "after")
    elif args.scenario == "rate":
        t0, i, probes = time.monotonic(), 0, []
        next_probe = t0 + 1
        while time.monotonic() - t0 < args.seconds:
            due = t0 + i / args.n
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            try:
                connect(args.node, args.port, one).close()
            except OSError:
                pass
            i += 1
            if time.monotonic() >= next_probe:
                # A newcomer waits without stopping the churn: done between two attempts.
                s = connect(args.node, args.port, address(201))
                probes.append((time.monotonic(), s, b""))
                next_probe += 2
            for k, (start, s, got) in enumerate(probes):
                if s is None:
                    continue
                try:
                    s.setblocking(False)
                    got += s.recv(4096)
                except (BlockingIOError, OSError):
                    pass
                if b"myInfo," in got:
                    print(f"during: greeting_ms={round((time.monotonic() - start) * 1000)}",
                          flush=True)
                    s.close()
                    probes[k] = (start, None, b"")
                else:
                    probes[k] = (start, s, got)
        print(f"{i} attempts in {time.monotonic() - t0:.1f} s; "
              f"{sum(1 for p in probes if p[1] is not None)} newcomers never greeted", flush=True)
        report(args, "after")
    else:
        p.error("unknown scenario")

if __name__ == "__main__":
    main()
