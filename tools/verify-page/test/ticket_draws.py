"""Ticket draws for the page's tests, walked line by line as
docs/verifiable-draws.md words them ("Record format 3: tickets"), on the
stream of tools/verify_draw.py (its HMAC_DRBG and its picks).

    python3 ticket_draws.py VERIFY_DRAW_PY < JOBS.json

JOBS is a list of {"tickets": ["1", "3", ...], "seed": TEXT, "fingerprint":
HEX, "k": K, "repeats": BOOL, "replaced": [R, ...], "fenwick": BOOL}; prints
the positions (from 1) of every line drawn, one list per job. "fenwick" asks
for the checker's own draw instead of the walk, for lists too long to walk.
"""

import importlib.util
import json
import sys


def load_checker(path):
    spec = importlib.util.spec_from_file_location("verify_draw", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def walked(checker, seed, fingerprint, tickets, k, repeats, replaced):
    below = checker.uniform(checker.words(seed, fingerprint, repeats))
    n, total = len(tickets), sum(tickets)

    def holder(r):  # the competitor whose range of tickets holds r
        for c in range(n):
            if r < tickets[c]:
                return c
            r -= tickets[c]

    if repeats:
        picks = [holder(below(total)) for _ in range(k)]
        for line in replaced:  # one pick among everyone else's tickets
            c = picks[line - 1]
            r = below(total - tickets[c])
            if r >= sum(tickets[:c]):
                r += tickets[c]
            picks.append(holder(r))
        return picks
    order, left, picks = list(range(n)), total, []
    for i in range(k + len(replaced)):
        r, running = below(left), 0
        for j in range(i, n):
            running += tickets[order[j]]
            if running > r:
                break
        order[i], order[j] = order[j], order[i]
        picks.append(order[i])
        left -= tickets[order[i]]
    return picks


def main():
    checker = load_checker(sys.argv[1])
    results = []
    for job in json.load(sys.stdin):
        tickets = [int(t) for t in job["tickets"]]
        seed, fingerprint = job["seed"].encode(), bytes.fromhex(job["fingerprint"])
        if job.get("fenwick"):
            picks = checker.draw(seed, fingerprint, len(tickets), job["k"], job["repeats"], job["replaced"], tickets)
        else:
            picks = walked(checker, seed, fingerprint, tickets, job["k"], job["repeats"], job["replaced"])
        results.append([p + 1 for p in picks])
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
