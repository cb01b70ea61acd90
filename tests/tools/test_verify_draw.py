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

import hashlib
import importlib.machinery
import json
import os
import random
import subprocess
import sys
import tempfile
import types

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


class PythonOnly(Checkers):
    """verify_draw.py alone, for what sortivo-cli verify does not read yet."""

    def both(self, record, names_list):
        return [("verify_draw.py",) + self.python(record, names_list)]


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
        ("list: a name more than the one of a one-name draw", os.path.join(directory, "one-name.record"),
         write(directory, "one-more.list", b"solo\r\nHal\r\n"),
         "the record counts 1 competitor, the list has more than 1 name"),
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
        ("record: a position of 2^64 - 1", changed(directory, record, "far.record", b"Winner 1: #" + position,
                                                   b"Winner 1: #18446744073709551615"), names_list, 1,
         "no position 18446744073709551615"),
        ("record: a position of 2^64", changed(directory, record, "beyond.record", b"Winner 1: #" + position,
                                               b"Winner 1: #18446744073709551616"), names_list, 2,
         "the position is not a plain decimal number"),
        ("record: a count of 5000 digits", changed(directory, record, "digits.record", b"Competitors: 7",
                                                   b"Competitors: " + b"7" * 5000), names_list, 2,
         "the number of competitors is not a plain decimal number"),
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


# ---- tickets (record format 3) ---------------------------------------------------

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ticket-example.txt")


def load_examples(path=EXAMPLES):
    """The ticket draws of tests/tools/ticket-example.txt (its layout is in its first lines)."""
    examples = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            key, _, value = line.partition(" ")
            if key == "example":
                examples.append({"name": value, "tickets": [], "streams": {}, "draws": []})
                continue
            example = examples[-1]
            if key == "ticket":
                count, _, name = value.partition(" ")
                example["tickets"].append((int(count), name.encode()))
            elif key == "seed":
                example["seed"] = value.encode()
            elif key == "fingerprint":
                example["fingerprint"] = value
            elif key == "stream":
                mode, *numbers = value.split(" ")
                example["streams"][mode == "repeats"] = [int(x, 16) for x in numbers]
            elif key == "draw":
                mode, rest = value.split(" ", 1)
                asked, drawn = rest.split(" = ")
                k, *replaced = [int(x) for x in asked.split()]
                example["draws"].append((mode == "repeats", k, replaced, [int(x) for x in drawn.split()]))
            else:
                raise ValueError("ticket-example.txt: unknown line %r" % line)
    return examples


def ticket_list(tickets):
    return b"".join(b"%d %s\r\n" % (count, name) for count, name in tickets)


def ticket_record(tickets, fingerprint, seed, repeats, k, replaced, positions, beacon=b"", total=None):
    """A record of format 3 as docs/verifiable-draws.md lays it out (seed None: the system source)."""
    lines = [b"Sortivo draw record, format 3", b"Program: Sortivo 2.0",
             b"Local time: 2026-12-20 19:02:11.348 (UTC+01:00)", b"UTC time: 2026-12-20 18:02:11.348",
             b"Competitors: %d" % len(tickets),
             b"Tickets: %d" % (sum(t for t, _ in tickets) if total is None else total),
             b"Fingerprint (SHA-256): " + fingerprint.encode(), b"Winners asked: %d" % k,
             b"Repeats: " + (b"allowed" if repeats else b"not allowed")]
    lines += [b"Random source: public seed", b"Seed: " + seed] if seed is not None else [
        b"Random source: system, not replayable"]
    if beacon:
        lines.append(beacon)
    for number, position in enumerate(positions, 1):
        head = b"Winner %d" % number if number <= k else b"Replacement %d for winner %d" % (number, replaced[number - k - 1])
        name = tickets[position - 1][1]
        lines.append(head + b": #%d" % position + (b" " + name if name else b""))
    lines.append(b"Check: sortivo-verify-draw RECORD LIST")
    return b"".join(line + b"\r\n" for line in lines)


def load_checker(path):
    """verify_draw.py as a module, from wherever it stands (it is a script,
    not on the import path)."""
    loader = importlib.machinery.SourceFileLoader("verify_draw", path)
    module = types.ModuleType(loader.name)
    module.__file__ = path
    loader.exec_module(module)
    return module


def walked_draw(checker, seed, fingerprint, tickets, count, repeats, replaced):
    """The ticket draw as the documentation words it: a linear walk over the
    current order, to hold the checker's Fenwick tree to."""
    below = checker.uniform(checker.words(seed, fingerprint, repeats))
    n = len(tickets)

    def holder(r):
        for c in range(n):
            if r < tickets[c]:
                return c
            r -= tickets[c]

    if repeats:
        picks = [holder(below(sum(tickets))) for _ in range(count)]
        for line in replaced:  # a walk over everybody's tickets but the replaced competitor's
            others = [c for c in range(n) if c != picks[line - 1]]
            r = below(sum(tickets[c] for c in others))
            for c in others:
                if r < tickets[c]:
                    picks.append(c)
                    break
                r -= tickets[c]
        return picks
    order, left, picks = list(range(n)), sum(tickets), []
    for i in range(count + len(replaced)):
        r, running = below(left), 0
        for j in range(i, n):
            running += tickets[order[j]]
            if running > r:
                break
        order[i], order[j] = order[j], order[i]
        picks.append(order[i])
        left -= tickets[order[i]]
    return picks


def ticket_examples(checkers, python_checker, directory):
    """The documentation's examples, end to end: list, fingerprint, stream and
    every draw of ticket-example.txt, as records both checkers reproduce."""
    checker = load_checker(python_checker)
    count = 0
    for example in load_examples():
        tickets, name = example["tickets"], example["name"]
        data = ticket_list(tickets)
        if hashlib.sha256(data).hexdigest() != example["fingerprint"]:
            failures.append("ticket example %s: the list's SHA-256 is %s" % (name, hashlib.sha256(data).hexdigest()))
        for repeats, numbers in example["streams"].items():
            stream = checker.words(example["seed"], bytes.fromhex(example["fingerprint"]), repeats)
            got = [next(stream) for _ in numbers]
            if got != numbers:
                failures.append("ticket example %s: stream (repeats %s) %s" % (name, repeats, got))
        list_path = write(directory, "example.list", data)
        for repeats, k, replaced, positions in example["draws"]:
            what = "ticket example %s, draw %s %d %s" % (name, "repeats" if repeats else "no-repeats", k, replaced)
            record = write(directory, "example.record", ticket_record(
                tickets, example["fingerprint"], example["seed"], repeats, k, replaced, positions))
            expect(checkers, what, record, list_path, 0, "reproduced exactly")
            count += 1
    return count


def ticket_walks(python_checker):
    """The checker's Fenwick walk against the documentation's linear walk, on
    random ticket lists; and tickets all 1 are the draw of format 1."""
    checker = load_checker(python_checker)
    chance = random.Random(20261220)
    for trial in range(300):
        n = chance.randint(1, 40)
        tickets = [chance.choice([1, 1, 2, 3, 7, 100, 2**31, 2**33]) for _ in range(n)]
        fingerprint = hashlib.sha256(b"trial %d" % trial).digest()
        repeats = trial % 2 == 1
        k = chance.randint(1, n)
        replaced = []
        while len(replaced) < (chance.randint(0, 5) if repeats else n - k):
            line = chance.randint(1, k + len(replaced))
            if line not in replaced:
                replaced.append(line)
        if repeats and n == 1:
            replaced = []  # nobody else could replace the one competitor
        want = walked_draw(checker, b"seed", fingerprint, tickets, k, repeats, replaced)
        got = checker.draw(b"seed", fingerprint, n, k, repeats, replaced, tickets)
        if got != want:
            failures.append("ticket walk, trial %d (%s, k %d, replaced %s): %s, the walk gives %s"
                            % (trial, tickets, k, replaced, got, want))
        ones = checker.draw(b"seed", fingerprint, n, k, repeats, replaced if not repeats else [], [1] * n)
        plain = checker.draw(b"seed", fingerprint, n, k, repeats, replaced if not repeats else [])
        if ones != plain:
            failures.append("ticket walk, trial %d: one ticket each draws %s, format 1 draws %s" % (trial, ones, plain))


def ticket_cases(checkers, directory):
    """Single changes to a genuine ticket draw are differences; malformed
    ticket lists and records are refused."""
    example = load_examples()[0]
    tickets, fingerprint, seed = example["tickets"], example["fingerprint"], example["seed"]
    repeats, k, replaced, positions = example["draws"][1]  # no repeats, replaced until nobody is left
    list_path = write(directory, "tickets.list", ticket_list(tickets))
    text = ticket_record(tickets, fingerprint, seed, repeats, k, replaced, positions)
    record = write(directory, "tickets.record", text)
    winner, second = (text[text.index(b"Winner %d: " % n):].split(b"\r\n")[0] for n in (1, 2))
    beacon = json.load(open(os.path.join(os.path.dirname(EXAMPLES), "drand-beacons.json")))["beacons"][-1]
    beacon_lines = b"drand network: %s\r\ndrand round: %d\r\ndrand signature: %s" % (
        beacon["network"].encode(), beacon["round"], beacon["signature"].encode())
    if beacon.get("previous_signature"):
        beacon_lines += b"\r\ndrand previous signature: " + beacon["previous_signature"].encode()
    checker = load_checker(checkers.python_checker)
    beacon_seed = beacon["randomness"].encode()
    beacon_picks = checker.draw(beacon_seed, bytes.fromhex(fingerprint), len(tickets), 2, True, [1],
                                [t for t, _ in tickets])
    beacon_record = write(directory, "tickets-beacon.record", ticket_record(
        tickets, fingerprint, beacon_seed, True, 2, [1], [p + 1 for p in beacon_picks], beacon_lines))

    def list_with(target, data):
        return write(directory, target, data)

    rows = [  # (what, record, list, exit status, what the output says)
        ("tickets: the genuine record", record, list_path, 0, "8 tickets"),
        ("tickets: the record in a post, LF line ends", write(directory, "tickets-post.record",
                                                              b"Our draw:\n" + text.replace(b"\r\n", b"\n")),
         list_path, 0, "reproduced exactly"),
        ("tickets: a drand beacon after the seed", beacon_record, list_path, 0, "reproduced exactly"),
        ("tickets: one byte of the drand signature", changed(
            directory, beacon_record, "tickets-beacon-sig.record", beacon["signature"][:8].encode(),
            ("%08x" % (int(beacon["signature"][:8], 16) ^ 1)).encode()), list_path, 1, "not the SHA-256"),
        ("tickets: the system source", write(directory, "tickets-system.record", ticket_record(
            tickets, fingerprint, None, repeats, k, replaced, positions)), list_path, 3, "cannot be replayed"),
        ("tickets: one ticket count", record, changed(directory, list_path, "count.list", b"3 Bob", b"4 Bob"), 1,
         "add up to 9"),
        ("tickets: two counts swapped", record, changed(directory, list_path, "counts.list", b"3 Bob\r\n1 Carl",
                                                        b"1 Bob\r\n3 Carl"), 1, "fingerprint"),
        ("tickets: one name", record, changed(directory, list_path, "name.list", b"Carl", b"Karl"), 1, "fingerprint"),
        ("tickets: the total", changed(directory, record, "total.record", b"Tickets: 8", b"Tickets: 9"), list_path, 1,
         "the record counts 9 tickets"),
        ("tickets: two winners swapped", write(directory, "winner.record", text.replace(
            winner, b"Winner 1:" + second.split(b":", 1)[1]).replace(second, b"Winner 2:" + winner.split(b":", 1)[1])),
         list_path, 1, "the seed draws"),
        ("tickets: repeat mode", changed(directory, record, "mode.record", b"Repeats: not allowed",
                                         b"Repeats: allowed"), list_path, 1, "the seed draws"),
        ("tickets: the names-only list for the ticket list", record,
         list_with("names.list", b"".join(name + b"\r\n" for _, name in tickets)), 2,
         "line 1 of the list does not start with a number of tickets"),
        ("tickets: a line without a count", record, changed(directory, list_path, "nocount.list", b"1 Carl", b"Carl"),
         2, "line 3 of the list does not start with a number of tickets"),
        ("tickets: a count without a name", record, changed(directory, list_path, "noname.list", b"1 Carl", b"1"), 2,
         "line 3 of the list does not start"),
        ("tickets: a count after a blank", record, changed(directory, list_path, "blank.list", b"1 Carl", b" 1 Carl"),
         2, "line 3 of the list does not start"),
        ("tickets: a count with a sign", record, changed(directory, list_path, "sign.list", b"1 Carl", b"+1 Carl"), 2,
         "line 3 of the list does not start"),
        ("tickets: a count of 0", record, changed(directory, list_path, "zero.list", b"1 Carl", b"0 Carl"), 2,
         "line 3 of the list"),
        ("tickets: a leading zero", record, changed(directory, list_path, "leading.list", b"1 Carl", b"01 Carl"), 2,
         "line 3 of the list"),
        ("tickets: more than 2^63 - 1 in all", record, list_with("huge.list", b"9223372036854775807 Ann\r\n1 Bob\r\n"),
         2, "line 2 of the list: the tickets add up to more than 9223372036854775807"),
        ("tickets: a count of a hundred digits", record, list_with("digits.list", b"1" * 100 + b" Ann\r\n"), 2,
         "more than 9223372036854775807"),
        ("tickets: a count of 10,000 digits", record, list_with("longer.list", b"1" * 10000 + b" Ann\r\n"), 2,
         "more than 9223372036854775807"),
        ("tickets: no Tickets: line", changed(directory, record, "nototal.record", b"Tickets: 8\r\n", b""), list_path,
         2, '"Tickets:" was expected'),
        ("tickets: the total above 2^64 - 1", changed(directory, record, "bigtotal.record", b"Tickets: 8",
                                                      b"Tickets: 18446744073709551616"), list_path, 2,
         "the number of tickets is not a plain decimal number"),
        ("tickets: a Tickets: line in a record of format 1", changed(directory, record, "format1.record",
                                                                     b"format 3", b"format 1"), list_path, 2,
         '"Fingerprint (SHA-256):" was expected'),
        ("tickets: a format this checker does not know", changed(directory, record, "format4.record", b"format 3",
                                                                 b"format 4"), list_path, 2, "format 4"),
    ]
    return rows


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

        # Tickets: the documentation's examples, then single changes and
        # malformed lists.
        count += ticket_examples(checkers, python_checker, directory)
        ticket_walks(python_checker)
        tickets = ticket_cases(checkers, directory)
        print_table("Ticket draws (record format 3):", run_table(checkers, tickets))
        count += len(tickets)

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
