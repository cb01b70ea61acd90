#!/usr/bin/env python3
"""Times shell commands in turns, round after round, and prints medians.

    bench/cli/compare.py ROUNDS NAME=COMMAND [NAME=COMMAND ...]

Each COMMAND runs as `sh -c 'export LC_ALL=C; exec COMMAND'` with its output
going to /dev/null, once per round, in the order given, so that other work on
the machine weighs on every command alike. Prints, per command, the median
wall time, the median CPU time (user and system, all threads), the largest
peak memory (ru_maxrss, which counts the 10 to 14 MB this script's process
holds: bench_cli gives the commands' own) and the median over the rounds of
the round's ratio to the first command. Used to measure a build with and without one of its speed
devices (bench/README.md).
"""

import os
import statistics
import sys
import time


def run(command):
    # posix_spawn (vfork underneath) rather than a fork of this interpreter.
    start = time.perf_counter()
    pid = os.posix_spawnp(
        "sh", ["sh", "-c", "export LC_ALL=C; exec " + command], os.environ,
        file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter() - start) * 1000
    if status != 0:
        sys.exit(f"failed ({status}): {command}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000, usage.ru_maxrss / 1024


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rounds = int(sys.argv[1])
    commands = [arg.split("=", 1) for arg in sys.argv[2:]]
    results = {name: [] for name, _ in commands}
    for _ in range(rounds):
        for name, command in commands:
            results[name].append(run(command))
    first = results[commands[0][0]]
    print(f"| command | wall ms | CPU ms | peak MB | ÷ {commands[0][0]} |")
    print("|---|---:|---:|---:|---:|")
    for name, _ in commands:
        runs = results[name]
        ratio = statistics.median(a[0] / b[0] for a, b in zip(runs, first))
        print(f"| {name} | {statistics.median(r[0] for r in runs):.1f} | "
              f"{statistics.median(r[1] for r in runs):.1f} | {max(r[2] for r in runs):.1f} | {ratio:.2f} |")


if __name__ == "__main__":
    main()
