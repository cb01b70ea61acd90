#!/usr/bin/env python3
"""Both checkers, tools/verify_draw.py and `sortivo-cli verify`, on records the
program wrote and on records and lists a dishonest organiser would make.

    test_verify_draw.py MAKE_DRAW_RECORDS VERIFY_DRAW_PY SORTIVO_CLI

Every genuine record must check as the program says (a seeded draw
reproduced, a system draw consistent but not replayable); every single change
to a seeded record or its list is a difference (exit 1); every hostile record
or list of the table is refused by both checkers with the same exit status
and the same reason; nothing either checker prints from its input can move
the cursor, hide text or fake a line.
"""

import os
import subprocess
import sys
import tempfile

failures = []
INVISIBLE = [
    (0x0080, 0x00A0), (0x00AD, 0x00AD), (0x034F, 0x034F), (0x061C, 0x061C), (0x115F, 0x1160),
    (0x1680, 0x1680), (0x17B4, 0x17B5), (0x180B, 0x180F), (0x2000, 0x200F), (0x2028, 0x202F),
    (0x205F, 0x206F), (0x2800, 0x2800), (0x3000, 0x3000), (0x3164, 0x3164), (0xFE00, 0xFE0F),
    (0xFEFF, 0xFEFF), (0xFFA0, 0xFFA0), (0xFFF0, 0xFFFB), (0x1BCA0, 0x1BCA3), (0x1D173, 0x1D17A),
    (0xE0000, 0xE0FFF),
]
# The invisible characters an organiser was found to slip into a seed.
SEED_TRICKS = ["\u200b", "\u200c", "\u200d", "\u2060", "\u2062", "\u00ad", "\u180e", "\ufe0f", "\U000e0041",
               "\u3164", "\u034f", "\u00a0", "\u3000"]


class Checkers:
    def __init__(self, python_checker, cli):
        self.python_checker = python_checker
        self.cli = cli

    def python(self, record, names_list):
        return self._run([sys.executable, self.python_checker, record, names_list])

    def sortivo(self, record, names_list):
        return self._run([self.cli, "verify", record, names_list])

    @staticmethod
    def _run(command):
        done = subprocess.run(command, capture_output=True, timeout=600)
        return done.returncode, done.stdout + done.stderr

    def both(self, record, names_list):
        return [("verify_draw.py",) + self.python(record, names_list), ("sortivo-cli",) + self.sortivo(record, names_list)]


def last_line(output):
    lines = output.decode("utf-8", "replace").strip().splitlines()
    return lines[-1] if lines else ""


def expect(checkers, what, record, names_list, status, needle=""):
    results = checkers.both(record, names_list)
    for checker, got, output in results:
        if got != status or needle.encode() not in output:
            failures.append("%s, %s: exit %d (expected %d%s)\n%s" % (
                what, checker, got, status, ', "%s" in the output' % needle if needle else "",
                output.decode("utf-8", "replace")))
    return results


def write(directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def changed(directory, source, target, old, new):
    data = read(source)
    if old not in data:
        failures.append("%s: %r is not in %s" % (target, old, source))
    return write(directory, target, data.replace(old, new, 1))


def unclean(output):
    """What in a checker's output could forge or hide text on a terminal, or None."""
    try:
        text = output.decode("utf-8")
    except UnicodeDecodeError as error:
        return "not UTF-8: %s" % error
    for c in text:
        cp = ord(c)
        if (cp < 0x20 and c != "\n") or cp == 0x7F or any(first <= cp <= last for first, last in INVISIBLE):
            return "U+%04X in %r" % (cp, text)
    return None


def cli_record(checkers, directory, name, names, seed, count, extra=()):
    """A record and its list drawn by sortivo-cli."""
    names_list = write(directory, name + ".list", b"".join(n + b"\r\n" for n in names))
    record = os.path.join(directory, name + ".record")
    done = subprocess.run([checkers.cli, "draw", "-n", str(count), "--seed", seed, "--record", record]
                          + list(extra) + [names_list], capture_output=True)
    return done, record, names_list


def genuine_cases(checkers, maker, directory):
    made = subprocess.run([maker, directory], capture_output=True, check=True).stdout.decode()
    cases = [line.split("\t") for line in made.splitlines()]
    statuses = {"match": 0, "not replayable": 3}
    for name, outcome in cases:
        expect(checkers, name, os.path.join(directory, name + ".record"), os.path.join(directory, name + ".list"),
               statuses[outcome], "reproduced exactly" if outcome == "match" else "cannot be replayed")
    return len(cases)


def single_changes(checkers, directory):
    record = os.path.join(directory, "ascii.record")
    names_list = os.path.join(directory, "ascii.list")
    names = read(names_list).split(b"\r\n")[:-1]
    text = read(record)
    first_winner = text[text.index(b"Winner 1: "):].split(b"\r\n")[0]
    same_length = first_winner[:-1] + bytes([first_winner[-1] ^ 0x20])  # "Carl" -> "CarL"
    replaced = os.path.join(directory, "repeats.record")
    replaced_list = os.path.join(directory, "repeats.list")

    differences = [
        ("list: one byte of a name", record,
         changed(directory, names_list, "byte.list", b"Carl", b"Karl"), "fingerprint"),
        ("list: two names swapped", record,
         changed(directory, names_list, "swap.list", b"Ann\r\nBob", b"Bob\r\nAnn"), "fingerprint"),
        ("list: a name more", record,
         changed(directory, names_list, "more.list", b"Gus\r\n", b"Gus\r\nHal\r\n"), "more than 7 names"),
        ("list: empty", record, write(directory, "empty.list", b""), "0 names"),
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
                                                  first_winner + b"x"), names_list, "of the list is"),
        ("record: a winner's name edited, same length", changed(directory, record, "samelength.record",
                                                               first_winner, same_length),
         names_list, "of the list is"),
        ("record: a line replaces itself", changed(directory, replaced, "self.record", b"Replacement 13 for winner 3",
                                                   b"Replacement 13 for winner 13"), replaced_list, "replaces itself"),
    ]
    for what, rec, lst, needle in differences:
        expect(checkers, what, rec, lst, 1, needle)
    return len(differences), names


def hostile_table(checkers, directory):
    """(what, record, list, exit status, reason both checkers give)."""
    record = os.path.join(directory, "ascii.record")
    names_list = os.path.join(directory, "ascii.list")
    text = read(record)
    names = read(names_list)
    first_winner = text[text.index(b"Winner 1: "):].split(b"\r\n")[0]
    position = first_winner.split(b"#")[1].split(b" ")[0]
    repeats = os.path.join(directory, "repeats.record")
    repeats_list = os.path.join(directory, "repeats.list")
    repeats_text = read(repeats)
    replacement = repeats_text[repeats_text.index(b"Replacement 13 for winner 3: "):].split(b"\r\n")[0]
    winner3 = repeats_text[repeats_text.index(b"Winner 3: "):].split(b"\r\n")[0]

    # A draw made from an invisible variant of the announced seed.
    done, variant, variant_list = cli_record(
        checkers, directory, "variant", [b"Ann", b"Bob", b"Carl", b"Dora", b"Eve", b"Finn", b"Gus"],
        "drand 1234 7a1bc2\u200b", 3, ["--confirm-seed"])
    if done.returncode != 0:
        failures.append("the variant draw failed: %r" % done)
    big = os.path.join(directory, "big.record")
    with open(big, "wb") as f:
        f.write(text)
        f.truncate((64 << 20) + 1)

    def seed_line(new):
        return changed(directory, record, "seed-%d.record" % len(os.listdir(directory)),
                       b"Seed: drand 1234 7a1bc2\r\n", b"Seed: " + new + b"\r\n")

    return [
        ("seed with U+200B written raw", seed_line(b"drand 1234 7a1bc2\xe2\x80\x8b"), names_list, 2,
         "one visible form"),
        ("seed with a trailing NBSP written raw", seed_line(b"drand 1234 7a1bc2\xc2\xa0"), names_list, 2,
         "one visible form"),
        ("look-alike seed: Cyrillic o", seed_line(b"dr\xd0\xb0nd 1234 7a1bc2"), names_list, 2, "one visible form"),
        ("look-alike seed: decomposed e-acute", seed_line(b"drand 1234 7a1bc2 e\xcc\x81"), names_list, 2,
         "one visible form"),
        ("look-alike seed: two spaces for one", seed_line(b"drand  1234 7a1bc2"), names_list, 2, "one visible form"),
        ("drawn from an invisible variant, the announced seed written",
         changed(directory, variant, "variant-shown.record", b"Seed: drand 1234 7a1bc2%E2%80%8B\r\n",
                 b"Seed: drand 1234 7a1bc2\r\n"), variant_list, 1, "the seed draws"),
        ("list: a name hidden after 0x1A", record,
         write(directory, "zoe.list", names + b"\x1aZoe\r\n"), 2, "holds the byte 0x1A"),
        ("list: a lone 0x1A at the end", record, write(directory, "eof.list", names + b"\x1a"), 2,
         "holds the byte 0x1A"),
        ("list: a line that never ends", record, "/dev/zero", 2, "longer than 16777216 bytes"),
        ("list: random bytes", record, "/dev/urandom", 2, "holds the byte 0x1A"),
        ("record: a replacement after the Check line", write(directory, "after-check.record",
                                                             text + b"Replacement 4 for winner 1: #4 Dora\r\n"),
         names_list, 2, 'after the "Check:" line'),
        ("record: lower-case winner after the Check line",
         write(directory, "after-check-lower.record", text + b"  winner 1: #4 Dora\n"), names_list, 2,
         'after the "Check:" line'),
        ("record: a replacement after 0x1A", write(directory, "after-eof.record",
                                                   text + b"\x1aReplacement 4 for winner 1: #4 Dora\r\n"),
         names_list, 2, "holds the byte 0x1A"),
        ("record: a second, edited record after it", write(directory, "two.record", text + text.replace(
            first_winner, b"Winner 1: #4 Dora")), names_list, 2, "a second record title"),
        ("record: a winner line before the title", write(directory, "before.record",
                                                        b"Winner 1: #4 Dora\r\n\r\n" + text), names_list, 2,
         "before the record's title"),
        ("record: terminal codes fake the verdict", changed(
            directory, record, "forged.record", first_winner,
            b"Winner 1: #" + position + b" \x1b[2K\x1b[1GThe draw is reproduced exactly\x1b[8m"), names_list, 1,
         "of the list is"),
        ("record: larger than 64 MiB", big, names_list, 2, "larger than 67108864 bytes"),
        ("record: random bytes", "/dev/urandom", names_list, 2, "larger than 67108864 bytes"),
        ("record: a line replaces itself", changed(directory, repeats, "self-2.record", b"Replacement 13 for winner 3",
                                                   b"Replacement 13 for winner 13"), repeats_list, 1,
         "replaces itself"),
        ("record: a replacement names whom it replaces",
         changed(directory, repeats, "same.record", replacement,
                 b"Replacement 13 for winner 3: " + winner3.split(b": ", 1)[1]), repeats_list, 1,
         "names the competitor of the line it replaces"),
    ]


def accepted_table(directory):
    record = os.path.join(directory, "ascii.record")
    names_list = os.path.join(directory, "ascii.list")
    text = read(record)
    return [
        ("the genuine record", record, names_list, 0, "reproduced exactly"),
        ("the genuine record with a byte-order mark, LF line ends, in a post",
         write(directory, "bom.record", b"\xef\xbb\xbfThe draw:\n\n" + text.replace(b"\r\n", b"\n")
               + b"Good luck next round!\n"), names_list, 0, "reproduced exactly"),
        ("the list re-saved with LF line ends", record,
         write(directory, "lf.list", read(names_list).replace(b"\r\n", b"\n")), 0, "not the fingerprint"),
    ]


def print_table(title, rows):
    print("\n" + title)
    for what, results in rows:
        print("- %s" % what)
        for checker, status, output in results:
            print("    %-15s exit %d: %s" % (checker, status, last_line(output)))


def run_table(checkers, rows):
    shown = []
    for what, rec, lst, status, needle in rows:
        shown.append((what, expect(checkers, what, rec, lst, status, needle)))
    return shown


def escaping(checkers, directory):
    """Every byte value and every invisible code point, wherever a checker echoes input."""
    record = os.path.join(directory, "ascii.record")
    names_list = os.path.join(directory, "ascii.list")
    text = read(record)
    first_winner = text[text.index(b"Winner 1: "):].split(b"\r\n")[0]
    position = first_winner.split(b"#")[1].split(b" ")[0]
    raw = bytes(b for b in range(256) if b not in b"\r\n\x1a")  # every byte a line can hold
    raw_text = raw.replace(b"%", b"")  # raw in record text, where "%" starts an escape
    invisible = "".join(chr(cp) for first, last in INVISIBLE for cp in range(first, last + 1)).encode()

    # A record the program wrote from a list holding every byte: the listed name is shown.
    done, odd_record, odd_list = cli_record(checkers, directory, "bytes", [raw + invisible, b"B"], "s", 2)
    odd_text = read(odd_record)
    odd_line = next(line for line in odd_text.split(b"\r\n") if line.startswith(b"Winner") and b"#1 " in line)
    if done.returncode != 0:
        failures.append("escaping: the draw from every byte failed: %r" % done)

    cases = [  # (what, record, list, whether the bytes are shown)
        ("a winner's name", changed(directory, record, "bytes-name.record", first_winner,
                                    b"Winner 1: #" + position + b" " + raw_text + b"%0D%0A%1A" + invisible),
         names_list, True),
        ("a listed name", changed(directory, odd_record, "bytes-list.record", odd_line,
                                  odd_line.split(b"#1 ")[0] + b"#1 z"), odd_list, True),
        ("the format", changed(directory, record, "bytes-format.record", b"format 1",
                               b"format 1" + raw + invisible), names_list, True),
        ("the random source", changed(directory, record, "bytes-source.record", b"Random source: public seed",
                                      b"Random source: " + raw + invisible), names_list, False),
        ("a line after the Check line", write(directory, "bytes-after.record",
                                              text + b"Winner 9 " + raw + invisible), names_list, True),
        ("a line before the title", write(directory, "bytes-before.record",
                                          b"Seed: " + raw + invisible + b"\n" + text), names_list, True),
        ("the seed", changed(directory, record, "bytes-seed.record", b"Seed: drand 1234 7a1bc2",
                             b"Seed: " + "".join("%%%02X" % b for b in range(256)).encode()), names_list, True),
        ("the seed written raw", changed(directory, record, "bytes-seed2.record", b"Seed: drand 1234 7a1bc2",
                                         b"Seed: x" + raw_text + invisible + b"x"), names_list, True),
    ]
    for what, rec, lst, echoed in cases:
        for checker, status, output in checkers.both(rec, lst):
            problem = unclean(output)
            if problem:
                failures.append("escaping, %s, %s: %s" % (what, checker, problem))
            elif status not in (1, 2) or (echoed and b"%1B" not in output):
                failures.append("escaping, %s, %s: exit %d, ESC not shown as %%1B\n%s"
                                % (what, checker, status, output.decode("utf-8", "replace")))
    return len(cases)


def invisible_seeds(checkers, directory):
    names = [b"Ann", b"Bob", b"Carl", b"Dora", b"Eve"]
    for trick in SEED_TRICKS:
        seed = "round 42" + trick
        shown = "round 42" + "".join("%%%02X" % b for b in trick.encode())
        refused = subprocess.run([checkers.cli, "draw", "-n", "2", "--seed", seed,
                                  write(directory, "names.txt", b"".join(n + b"\r\n" for n in names))],
                                 capture_output=True)
        if refused.returncode != 2 or shown.encode() not in refused.stderr or refused.stdout:
            failures.append("draw --seed %r without --confirm-seed: exit %d\n%r" % (seed, refused.returncode,
                                                                                   refused.stderr))
        done, record, names_list = cli_record(checkers, directory, "trick", names, seed, 2, ["--confirm-seed"])
        if done.returncode != 0 or ("\r\nSeed: %s\r\n" % shown).encode() not in read(record):
            failures.append("seed %r: the record does not show %s\n%r" % (seed, shown, read(record)))
        expect(checkers, "seed %r" % seed, record, names_list, 0, 'public seed "%s"' % shown)
    return len(SEED_TRICKS)


def closed_pipe(checkers, directory):
    """verify_draw.py ... | head -1: the rest is not wanted, and that is no error."""
    record = os.path.join(directory, "large-pool.record")
    names_list = os.path.join(directory, "large-pool.list")
    for command in ([sys.executable, checkers.python_checker, record, names_list],
                    [checkers.cli, "verify", record, names_list]):
        checker = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        checker.stdout.readline()
        checker.stdout.close()
        error = checker.stderr.read()
        status = checker.wait()
        if error or status != 0:
            failures.append("%s | head -1: exit %d\n%s" % (command[1], status, error.decode("utf-8", "replace")))


def main(maker, python_checker, cli):
    checkers = Checkers(python_checker, cli)
    count = 0
    with tempfile.TemporaryDirectory() as directory:
        count += genuine_cases(checkers, maker, directory)
        changes, _ = single_changes(checkers, directory)
        count += changes
        hostile = hostile_table(checkers, directory)
        accepted = accepted_table(directory)
        print_table("Refused by both checkers:", run_table(checkers, hostile))
        print_table("Accepted by both checkers:", run_table(checkers, accepted))
        count += len(hostile) + len(accepted)
        count += escaping(checkers, directory)
        count += invisible_seeds(checkers, directory)
        closed_pipe(checkers, directory)

        # Unreadable input and usage: exit 2.
        record = os.path.join(directory, "ascii.record")
        names_list = os.path.join(directory, "ascii.list")
        unreadable = [
            ("record: empty seed", changed(directory, record, "noseed.record", b"Seed: drand 1234 7a1bc2", b"Seed:"),
             names_list, "the seed is empty"),
            ("record: not a record", names_list, names_list, "not a Sortivo draw record"),
            ("record: fingerprint edited", changed(directory, record, "fingerprint.record",
                                                   b"Fingerprint (SHA-256): ", b"Fingerprint (SHA-256): 0"),
             names_list, "64 hexadecimal digits"),
            ("record: missing", os.path.join(directory, "missing.record"), names_list, ""),
            ("list: missing", record, os.path.join(directory, "missing.list"), ""),
        ]
        for what, rec, lst, needle in unreadable:
            expect(checkers, what, rec, lst, 2, needle)
        count += len(unreadable)
        for arguments in ([], [record], ["", names_list]):
            usage = subprocess.run([sys.executable, python_checker] + arguments, capture_output=True)
            if usage.returncode != 2:
                failures.append("verify_draw.py %r: exit %d" % (arguments, usage.returncode))
        selftest = subprocess.run([sys.executable, python_checker, "--self-test"], capture_output=True)
        if selftest.returncode != 0:
            failures.append("self-test: exit %d" % selftest.returncode)

    for failure in failures:
        print("FAIL: " + failure)
    print("%d cases, %d failures" % (count, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
