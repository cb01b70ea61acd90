"""Ticket draws for the page's tests, walked line by line as
docs/verifiable-draws.md words them ("Record format 3: tickets"), on the
stream of tools/verify_draw.py (its HMAC_DRBG and its picks).

    python3 ticket_draws.py VERIFY_DRAW_PY < JOBS.json

JOBS is a list of {"tickets": ["1", "3", ...], "seed": TEXT, "fingerprint":
HEX, "k": K, "repeats": BOOL, "replaced": [R, ...], "fenwick": BOOL}; prints
the positions (from 1) of every line drawn, one list per job. "fenwick" asks
for the checker's own draw instead of the walk, for lists too long to walk.
"""

import json
import os
import sys

# The walk is the one the checker's own tests hold verify_draw.py to.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "tools"))
from test_verify_draw import load_checker, walked_draw  # noqa: E402


def main():
    checker = load_checker(sys.argv[1])
    results = []
    for job in json.load(sys.stdin):
        tickets = [int(t) for t in job["tickets"]]
        seed, fingerprint = job["seed"].encode(), bytes.fromhex(job["fingerprint"])
        if job.get("fenwick"):
            picks = checker.draw(seed, fingerprint, len(tickets), job["k"], job["repeats"], job["replaced"], tickets)
        else:
            picks = walked_draw(checker, seed, fingerprint, tickets, job["k"], job["repeats"], job["replaced"])
        results.append([p + 1 for p in picks])
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
