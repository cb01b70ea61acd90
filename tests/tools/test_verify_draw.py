#!/usr/bin/env python3
"""tools/verify_draw.py against records the program's library wrote.

    test_verify_draw.py MAKE_DRAW_RECORDS VERIFY_DRAW_PY

Every record must check as the program says (a seeded draw reproduced, a
system draw consistent but not replayable); every single change to a seeded
record or its list must be reported as a difference (exit 1); unreadable input
must exit 2.
"""

import os
import subprocess
import sys
import tempfile

failures = []


def run(checker, record, names_list):
    done = subprocess.run([sys.executable, checker, record, names_list], capture_output=True)
    return done.returncode, done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def expect(what, checker, record, names_list, status, needle=""):
    got, output = run(checker, record, names_list)
    if got != status or needle not in output:
        failures.append("%s: exit %d (expected %d%s)\n%s" % (what, got, status,
                                                              ', "%s" in the output' % needle if needle else "",
                                                              output))


def changed(directory, source, target, old, new):
    with open(source, "rb") as f:
        data = f.read()
    if old not in data:
        failures.append("%s: %r is not in %s" % (target, old, source))
    path = os.path.join(directory, target)
    with open(path, "wb") as f:
        f.write(data.replace(old, new, 1))
    return path


def main(maker, checker):
    with tempfile.TemporaryDirectory() as directory:
        made = subprocess.run([maker, directory], capture_output=True, check=True).stdout.decode()
        cases = [line.split("\t") for line in made.splitlines()]
        statuses = {"match": 0, "not replayable": 3}
        for name, outcome in cases:
            record = os.path.join(directory, name + ".record")
            names_list = os.path.join(directory, name + ".list")
            expect(name, checker, record, names_list, statuses[outcome],
                   "reproduced exactly" if outcome == "match" else "cannot be replayed")

        record = os.path.join(directory, "ascii.record")
        names_list = os.path.join(directory, "ascii.list")
        with open(names_list, "rb") as f:
            names = f.read().split(b"\r\n")[:-1]
        with open(record, "rb") as f:
            text = f.read()
        first_winner = text[text.index(b"Winner 1: "):].split(b"\r\n")[0]

        # One change at a time: each is a difference.
        differences = [
            ("list: one byte of a name", record,
             changed(directory, names_list, "byte.list", b"Carl", b"Karl"), "fingerprint"),
            ("list: two names swapped", record,
             changed(directory, names_list, "swap.list", b"Ann\r\nBob", b"Bob\r\nAnn"), "fingerprint"),
            ("list: a name more", record,
             changed(directory, names_list, "more.list", b"Gus\r\n", b"Gus\r\nHal\r\n"), "8 names"),
            ("list: empty", record, changed(directory, names_list, "empty.list", b"".join(
                n + b"\r\n" for n in names), b""), "0 names"),
            ("record: one byte of the seed",
             changed(directory, record, "seed.record", b"Seed: drand 1234 7a1bc2", b"Seed: drand 1234 7a1bc3"),
             names_list, "the seed draws"),
            ("record: repeat mode", changed(directory, record, "mode.record", b"Repeats: not allowed",
                                            b"Repeats: allowed"), names_list, "the seed draws"),
            ("record: winner count edited", changed(directory, record, "count.record", b"Winners asked: 3",
                                                    b"Winners asked: 2"), names_list, "asks for 2"),
            ("record: a winner removed", changed(directory, record, "removed.record", first_winner + b"\r\n", b""),
             names_list, "asks for 3"),
            ("record: a winner's name edited", changed(directory, record, "name.record", first_winner,
                                                      first_winner + b"x"), names_list, "position"),
            ("record: fingerprint edited", changed(directory, record, "fingerprint.record",
                                                   b"Fingerprint (SHA-256): ", b"Fingerprint (SHA-256): 0"
                                                   ), names_list, ""),
        ]
        for what, rec, lst, needle in differences:
            status = 2 if what == "record: fingerprint edited" else 1
            expect(what, checker, rec, lst, status, needle)

        # Unreadable input: a clear message and exit 2.
        unreadable = [
            ("record: empty seed", changed(directory, record, "noseed.record", b"Seed: drand 1234 7a1bc2", b"Seed:"),
             names_list, "the seed is empty"),
            ("record: not a record", names_list, names_list, "not a Sortivo draw record"),
            ("record: missing", os.path.join(directory, "missing.record"), names_list, "CANNOT CHECK"),
            ("list: missing", record, os.path.join(directory, "missing.list"), "CANNOT CHECK"),
        ]
        for what, rec, lst, needle in unreadable:
            expect(what, checker, rec, lst, 2, needle)
        usage = subprocess.run([sys.executable, checker], capture_output=True)
        if usage.returncode != 2:
            failures.append("no arguments: exit %d" % usage.returncode)
        selftest = subprocess.run([sys.executable, checker, "--self-test"], capture_output=True)
        if selftest.returncode != 0:
            failures.append("self-test: exit %d" % selftest.returncode)

    for failure in failures:
        print("FAIL: " + failure)
    print("%d cases, %d failures" % (len(cases) + len(differences) + len(unreadable) + 2, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
