#!/usr/bin/env python3
"""What the sender's socket did during each large download of bench/lan/lan.sh.

Reads the ss-LINK-ROUND.txt files a run leaves in its work folder (kept with --keep): the
sender's `ss -ti` line every quarter second. Prints per file the bytes sent, the share of them
sent again (lost on the way), the median smoothed round trip, the median and most bytes unsent in
the system's buffer, and in how many samples the peer held bytes past a hole (SACKed): a chat
line behind such a hole waits for the lost bytes' second sending.

Usage: bench/lan/sockets.py WORK/ss-10-*.txt
"""
import re
import sys


def field(line, name):
    found = re.search(r"\b" + name + r":([\d.]+)", line)
    return float(found.group(1)) if found else 0.0


def samples(path):
    lines = open(path).read().split("\n")
    for head, detail in zip(lines, lines[1:]):
        cols = head.split()
        # The sender's socket is the one whose local address has the node's port.
        if len(cols) >= 4 and cols[2].endswith(":2001"):
            yield {k: field(detail, k) for k in ("bytes_sent", "bytes_retrans", "rtt", "notsent", "sacked")}


def median(values):
    values = sorted(values)
    return values[(len(values) - 1) // 2]


for path in sys.argv[1:]:
    taken = [s for s in samples(path) if s["bytes_sent"] > 1e6]
    if not taken:
        print(f"{path}: no samples of a download")
        continue
    first, last = taken[0], taken[-1]
    sent = last["bytes_sent"] - first["bytes_sent"]
    again = last["bytes_retrans"] - first["bytes_retrans"]
    print(f"{path}: {sent / 1e6:.0f} MB sent, {100 * again / max(sent, 1):.1f} % sent again, "
          f"round trip {median(s['rtt'] for s in taken):.1f} ms, unsent "
          f"{median(s['notsent'] for s in taken) / 1e3:.0f} / {max(s['notsent'] for s in taken) / 1e3:.0f} KB "
          f"(median / most), a hole in {sum(s['sacked'] > 0 for s in taken)} of {len(taken)} samples")
