#!/usr/bin/env python3
"""Checks a Sortivo draw record against the names-only list it was drawn from.

    python3 verify_draw.py RECORD LIST
    python3 verify_draw.py --self-test

RECORD is the text "Save draw record..." wrote (or a copy pasted from a forum
post); LIST is the names-only list, one name per line, whose SHA-256 is the
record's fingerprint.  The checker recomputes the fingerprint and, for a draw
from a public seed, the whole draw, and prints what matches or the first thing
that differs.

Exit status: 0 the draw is reproduced exactly; 1 something differs; 2 the
record or the list cannot be read, or bad usage; 3 the record and the list
agree, but the draw used the system random source and cannot be replayed.

Written from docs/verifiable-draws.md with nothing but Python's standard
library, as a second implementation beside the program's own.
"""

import bisect
import hashlib
import hmac
import itertools
import os
import struct
import sys

TITLE = b"Sortivo draw record, format 1"
# Format 2 is format 1 with a drand beacon after the seed.
TITLE_BEACON = b"Sortivo draw record, format 2"
# Format 3 is format 1 with tickets (and, when it draws from one, a drand beacon).
TITLE_TICKETS = b"Sortivo draw record, format 3"
MAX_TICKETS = 2**63 - 1  # the most tickets a ticket list may hold in all
TITLE_START = b"Sortivo draw record, format "
SEED_SOURCE = b"public seed"
SYSTEM_SOURCE = b"system, not replayable"
REQUEST_BYTES = 4096
PERSONALIZATION = {
    False: b"Sortivo seeded draw v1, no repeats",
    True: b"Sortivo seeded draw v1, repeats allowed",
}
MAX_RECORD_BYTES = 64 << 20  # a larger record is refused unread
MAX_NAME_BYTES = 16 << 20  # a longer line makes a list unreadable
READ_SIZE = 1 << 20
BOM = b"\xef\xbb\xbf"

# Code points shown escaped wherever they appear (docs/verifiable-draws.md).
INVISIBLE = [
    (0x0080, 0x00A0), (0x00AD, 0x00AD), (0x034F, 0x034F), (0x061C, 0x061C), (0x115F, 0x1160),
    (0x1680, 0x1680), (0x17B4, 0x17B5), (0x180B, 0x180F), (0x2000, 0x200F), (0x2028, 0x202F),
    (0x205F, 0x206F), (0x2800, 0x2800), (0x3000, 0x3000), (0x3164, 0x3164), (0xFE00, 0xFE0F),
    (0xFEFF, 0xFEFF), (0xFFA0, 0xFFA0), (0xFFF0, 0xFFFB), (0x1BCA0, 0x1BCA3), (0x1D173, 0x1D17A),
    (0xE0000, 0xE0FFF),
]
FIELD_KEYS = [b"program", b"local time", b"utc time", b"competitors", b"fingerprint (sha-256)", b"fingerprint",
              b"winners asked", b"repeats", b"random source", b"seed", b"drand network", b"drand round",
              b"drand signature", b"drand previous signature", b"tickets", b"check"]


class Unreadable(Exception):
    """The record or the list is not what the documentation describes."""


# ---- shown text -----------------------------------------------------------------

def invisible(code_point):
    return any(first <= code_point <= last for first, last in INVISIBLE)


def utf8_sequence(data, i):
    """Length of the well-formed UTF-8 sequence at data[i:] and its code point, or (0, None)."""
    b0 = data[i]
    if b0 < 0x80:
        return 1, b0
    if 0xC2 <= b0 <= 0xDF:
        length, low, high = 2, 0x80, 0xBF
    elif 0xE0 <= b0 <= 0xEF:
        length, low, high = 3, 0xA0 if b0 == 0xE0 else 0x80, 0x9F if b0 == 0xED else 0xBF
    elif 0xF0 <= b0 <= 0xF4:
        length, low, high = 4, 0x90 if b0 == 0xF0 else 0x80, 0x8F if b0 == 0xF4 else 0xBF
    else:
        return 0, None
    if i + length > len(data):
        return 0, None
    for k in range(1, length):
        b = data[i + k]
        if not ((low if k == 1 else 0x80) <= b <= (high if k == 1 else 0xBF)):
            return 0, None
    return length, ord(data[i:i + length].decode("utf-8"))


def shown(data):
    """Record text: bytes from a record or a list as they may be shown.

    UTF-8 as it is, except "%", control bytes, bytes outside well-formed UTF-8,
    invisible code points and a space at either end, which are written %XX.
    """
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        if 0x21 <= b <= 0x7E and b != 0x25 or b == 0x20 and 0 < i < len(data) - 1:
            out.append(chr(b))
            i += 1
            continue
        length, code_point = utf8_sequence(data, i) if b >= 0x80 else (0, None)
        if length == 0 or invisible(code_point):
            length = max(length, 1)
            out.extend("%%%02X" % c for c in data[i:i + length])
        else:
            out.append(data[i:i + length].decode("utf-8"))
        i += length
    return "".join(out)


def seed_text(seed):
    """The one visible form of a seed: printable ASCII and single spaces, every other byte %XX."""
    out = []
    for i, b in enumerate(seed):
        single_space = (b == 0x20 and 0 < i < len(seed) - 1
                        and 0x21 <= seed[i - 1] <= 0x7E and 0x21 <= seed[i + 1] <= 0x7E)
        out.append(chr(b) if 0x21 <= b <= 0x7E and b != 0x25 or single_space else "%%%02X" % b)
    return "".join(out)


def unescape(field, what):
    out = bytearray()
    i = 0
    while i < len(field):
        if field[i:i + 1] == b"%":
            pair = field[i + 1:i + 3]
            if len(pair) != 2 or any(c not in b"0123456789abcdefABCDEF" for c in pair):
                raise Unreadable(what + ' has a "%" that is not followed by two hexadecimal digits')
            out.append(int(pair, 16))
            i += 3
        else:
            out.append(field[i])
            i += 1
    return bytes(out)


# ---- text files ---------------------------------------------------------------

def text_lines(data):
    """Lines of a text: ends at CR LF, LF or CR; a last line without a line end counts."""
    lines = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
    if lines[-1] == b"":
        lines.pop()  # a final line end opens no extra line
    return lines


def read_record(path):
    with open(path, "rb") as f:
        data = f.read(MAX_RECORD_BYTES + 1)
    if len(data) > MAX_RECORD_BYTES:
        raise Unreadable("the record is larger than %d bytes: no draw writes one so large, and it is not checked"
                         % MAX_RECORD_BYTES)
    return data


class NameList:
    def __init__(self):
        self.names = []
        self.tickets = None  # each name's tickets, for a ticket list
        self.lines = None  # a ticket list's lines as read, each "count name"
        self.file_digest = None
        self.complete = True


def read_tickets(result):
    """A ticket list: each line is a number of tickets, one space and the name."""
    result.lines, result.names, result.tickets = result.names, [], []
    total = 0
    for line_no, line in enumerate(result.lines, 1):
        count, space, name = line.partition(b" ")
        if not space or not count.isdigit():
            raise Unreadable("line %d of the list does not start with a number of tickets and a space, as every "
                             "line of a ticket list does" % line_no)
        if count.startswith(b"0"):
            raise Unreadable('line %d of the list: "%s" tickets is not a plain decimal number of at least 1'
                             % (line_no, shown(count)))
        total += int(count) if len(count) <= 19 else MAX_TICKETS + 1
        if total > MAX_TICKETS:
            raise Unreadable("line %d of the list: the tickets add up to more than %d, the most a ticket list may "
                             "hold" % (line_no, MAX_TICKETS))
        result.names.append(name)
        result.tickets.append(int(count))
    return result


def read_list(path, max_names, tickets=False):
    """The names of a names-only list (or a ticket list), read in pieces; stops after max_names + 1 names."""
    result = NameList()
    file_hash = hashlib.sha256()
    pending = b""  # the unfinished last line
    offset = 0
    with open(path, "rb") as f:
        while len(result.names) <= max_names:
            block = f.read(READ_SIZE)
            if not block:
                break
            cut = block.find(b"\x1a")
            if cut >= 0:
                raise Unreadable("the list holds the byte 0x1A (byte %d of the file): a names-only list never "
                                 "does, and some readers hide what follows it" % (offset + cut + 1))
            file_hash.update(block)
            offset += len(block)
            data = pending + block
            # A CR at the very end may be the first half of CR LF: keep it for the next block.
            end = max(data.rfind(b"\n"), data.rfind(b"\r", 0, len(data) - 1))
            if end < 0:
                pending = data
            else:
                result.names.extend(text_lines(data[:end + 1]))
                pending = data[end + 1:]
            if len(pending) > MAX_NAME_BYTES:
                raise Unreadable("a line of the list is longer than %d bytes: this is not a names-only list"
                                 % MAX_NAME_BYTES)
    if len(result.names) <= max_names:
        result.names.extend(text_lines(pending))
    if len(result.names) > max_names:
        result.complete = False
        del result.names[max_names + 1:]
    result.file_digest = file_hash.digest()
    return read_tickets(result) if tickets else result


# ---- the record ---------------------------------------------------------------

class Record:
    pass


def counted(n, one, many):
    """"1 winner", "2 winners"."""
    return "%d %s" % (n, one if n == 1 else many)


def parse_number(text, what, line_no):
    """A plain decimal number up to 2^64 - 1, as every number in a record is."""
    if (not text.isdigit() or (len(text) > 1 and text.startswith(b"0")) or len(text) > 20
            or int(text) >= 2**64):
        raise Unreadable("line %d: %s is not a plain decimal number" % (line_no, what))
    return int(text)


def title_like(line):
    return line.lower().startswith(b"sortivo draw record")


def field_like(line):
    """A line a reader would take for a record's field, whatever its letters' case."""
    lower = line.lower()
    for entry in (b"winner", b"replacement"):
        if lower.startswith(entry):
            rest = lower[len(entry):].strip(b" \t")
            if rest[:1].isdigit():
                return True
    return any(lower.startswith(key) and lower[len(key):].strip(b" \t").startswith(b":") for key in FIELD_KEYS)


def parse_record(data):
    if data.startswith(BOM):
        data = data[len(BOM):]  # as some editors save text
    cut = data.find(b"\x1a")
    if cut >= 0:
        before = data[:cut]
        line_no = len(text_lines(before)) + (1 if before == b"" or before[-1:] in (b"\r", b"\n") else 0)
        raise Unreadable("line %d: the record holds the byte 0x1A, which some readers take for the end of the "
                         "text and hide what follows it" % line_no)
    all_lines = [(no, line.strip(b" \t")) for no, line in enumerate(text_lines(data), 1)]
    titles = [no for no, line in all_lines if title_like(line)]
    if not titles:
        raise Unreadable("no line reads \"%s\": this is not a Sortivo draw record" % TITLE.decode())
    if len(titles) > 1:
        raise Unreadable("line %d: a second record title (the first is on line %d): check each record on its own"
                         % (titles[1], titles[0]))
    for no, line in all_lines[:titles[0] - 1]:
        if field_like(line):
            raise Unreadable('line %d: "%s" before the record\'s title looks like part of the record'
                             % (no, shown(line)))
    lines = [(no, line) for no, line in all_lines[titles[0] - 1:] if line]
    no, title = lines[0]
    if title not in (TITLE, TITLE_BEACON, TITLE_TICKETS):
        if title.startswith(TITLE_START):
            raise Unreadable("line %d: record format %s is unknown to this checker"
                             % (no, shown(title[len(TITLE_START):])))
        raise Unreadable('line %d: the title reads "%s"' % (no, TITLE.decode()))
    pos = 1

    def field(key):
        nonlocal pos
        if pos == len(lines):
            raise Unreadable('the record ends before its "%s:" line' % key)
        no, line = lines[pos]
        pos += 1
        prefix = key.encode() + b":"
        if not line.startswith(prefix):
            raise Unreadable('line %d: "%s:" was expected' % (no, key))
        return no, line[len(prefix):].strip(b" \t")

    r = Record()
    r.program = field("Program")[1]
    r.local_time = field("Local time")[1]
    r.utc_time = field("UTC time")[1]
    no, text = field("Competitors")
    r.competitors = parse_number(text, "the number of competitors", no)
    r.tickets = None
    if title == TITLE_TICKETS:
        no, text = field("Tickets")
        r.tickets = parse_number(text, "the number of tickets", no)
    no, text = field("Fingerprint (SHA-256)")
    try:
        r.fingerprint = bytes.fromhex(text.decode("ascii"))
    except ValueError:
        r.fingerprint = b""
    if len(text) != 64 or len(r.fingerprint) != 32:
        raise Unreadable("line %d: the fingerprint is not 64 hexadecimal digits" % no)
    no, text = field("Winners asked")
    r.winners_asked = parse_number(text, "the number of winners asked", no)
    if r.winners_asked == 0:
        raise Unreadable("line %d: a draw asks for at least one winner" % no)
    no, text = field("Repeats")
    if text not in (b"allowed", b"not allowed"):
        raise Unreadable('line %d: "Repeats:" must be "allowed" or "not allowed"' % no)
    r.repeats = text == b"allowed"
    no, text = field("Random source")
    if text == SEED_SOURCE:
        no, text = field("Seed")
        r.seed = unescape(text, "line %d: the seed" % no)
        if not r.seed:
            raise Unreadable("line %d: the seed is empty" % no)
        if seed_text(r.seed).encode() != text:
            raise Unreadable('line %d: the seed is not written in its one visible form, "%s": a seed that can be '
                             "read in two ways is not checked" % (no, seed_text(r.seed)))
        beacon = title == TITLE_BEACON or (title == TITLE_TICKETS and pos < len(lines)
                                           and lines[pos][1].startswith(b"drand network:"))
        r.beacon = parse_beacon(field) if beacon else None
    elif title == TITLE_BEACON:
        raise Unreadable('line %d: a record of format 2 draws from a drand beacon: its "Random source:" is "%s"'
                         % (no, SEED_SOURCE.decode()))
    elif text == SYSTEM_SOURCE:
        r.seed = None
        r.beacon = None
    else:
        raise Unreadable('line %d: unknown random source "%s"' % (no, shown(text)))

    # Entries: (number, position, name, replaces), replaces 0 for a winner asked.
    r.entries = []
    for no, line in lines[pos:]:
        pos += 1
        if line.startswith(b"Check:"):
            break
        head, sep, rest = line.partition(b": ")
        if not sep:
            raise Unreadable('line %d: a "Winner", "Replacement" or "Check:" line was expected' % no)
        words = head.split(b" ")
        if len(words) == 2 and words[0] == b"Winner":
            number, replaces = parse_number(words[1], "the winner's number", no), 0
        elif len(words) == 5 and words[0] == b"Replacement" and words[2:4] == [b"for", b"winner"]:
            number = parse_number(words[1], "the replacement's number", no)
            replaces = parse_number(words[4], "the replaced number", no)
            if replaces == 0:
                raise Unreadable("line %d: lines are numbered from 1" % no)
        else:
            raise Unreadable('line %d: a "Winner", "Replacement" or "Check:" line was expected' % no)
        if not rest.startswith(b"#"):
            raise Unreadable('line %d: the position ("#" and a number) is missing' % no)
        position, _, name = rest[1:].partition(b" ")
        position = parse_number(position, "the position", no)
        r.entries.append((number, position, unescape(name, "line %d: the name" % no), replaces))
    # After the record, the post's own text, but nothing a reader would take for part of it.
    for no, line in lines[pos:]:
        if field_like(line) or title_like(line):
            raise Unreadable('line %d: "%s" after the "Check:" line looks like part of the record, but is not '
                             "part of it" % (no, shown(line)))
    return r


# ---- drand beacons -------------------------------------------------------------

# The drand networks a record of format 2 may name: signature bytes, and
# whether the network is chained (its record also carries the previous
# signature). Their public keys are in docs/verifiable-draws.md; this checker
# does not check signatures against them (tools/verify-draw.html does).
DRAND_NETWORKS = {b"default": (96, True), b"quicknet": (48, False)}


def hex_bytes(text, lengths, what, no):
    try:
        value = bytes.fromhex(text.decode("ascii"))
    except (ValueError, UnicodeDecodeError):
        value = b""
    if len(value) not in lengths or len(text) != 2 * len(value):
        raise Unreadable("line %d: %s is not %d hexadecimal digits" % (no, what, 2 * lengths[0]))
    return value


def parse_beacon(field):
    """The drand lines after the seed: network, round, signature (and previous signature)."""
    no, network = field("drand network")
    if network not in DRAND_NETWORKS:
        raise Unreadable('line %d: the drand network "%s" is unknown (known: %s)'
                         % (no, shown(network), ", ".join(n.decode() for n in DRAND_NETWORKS)))
    length, chained = DRAND_NETWORKS[network]
    no, text = field("drand round")
    round_ = parse_number(text, "the drand round", no)
    if not 1 <= round_ < 2**64:
        raise Unreadable("line %d: the drand round is not a plain decimal number from 1 to 2^64 - 1" % no)
    no, text = field("drand signature")
    signature = hex_bytes(text, (length,), "the drand signature", no)
    previous = None
    if chained:  # round 1 follows the network's 32-byte genesis seed
        no, text = field("drand previous signature")
        previous = hex_bytes(text, (96, 32), "the drand previous signature", no)
    return network.decode(), round_, signature, previous


# ---- the draw -----------------------------------------------------------------

class HmacDrbg:
    """HMAC_DRBG with SHA-256 (NIST SP 800-90A Rev. 1, 10.1.2), no reseed."""

    def __init__(self, entropy, nonce, personalization):
        self.key = b"\x00" * 32
        self.v = b"\x01" * 32
        self._update(entropy + nonce + personalization)

    def _mac(self, data):
        return hmac.new(self.key, data, hashlib.sha256).digest()

    def _update(self, provided):
        self.key = self._mac(self.v + b"\x00" + provided)
        self.v = self._mac(self.v)
        if provided:
            self.key = self._mac(self.v + b"\x01" + provided)
            self.v = self._mac(self.v)

    def generate(self, length):
        out = b""
        while len(out) < length:
            self.v = self._mac(self.v)
            out += self.v
        self._update(b"")
        return out[:length]


def words(seed, fingerprint, repeats):
    """The draw's 32-bit values: 4096-byte requests, big-endian words."""
    drbg = HmacDrbg(seed, fingerprint, PERSONALIZATION[repeats])
    while True:
        yield from struct.unpack(">%dI" % (REQUEST_BYTES // 4), drbg.generate(REQUEST_BYTES))


def uniform(stream):
    """Picks in [0, m) from the stream: the high half of u * m, u drawn again
    while the low half is below 2^32 mod m (Lemire); for m of 2^32 or more, u is
    two numbers, 64 bits, and the halves are of a 128-bit product."""
    def below(m):
        if m < 2**32:
            bits, take = 32, lambda: next(stream)
        else:
            bits, take = 64, lambda: next(stream) << 32 | next(stream)
        product = take() * m
        low = (1 << bits) - 1
        if product & low < m:
            threshold = (1 << bits) % m
            while product & low < threshold:
                product = take() * m
        return product >> bits
    return below


def draw(seed, fingerprint, n, count, repeats, replaced=(), tickets=None):
    """The pool indices (from 0) of the seeded draw: `count` winners, then one
    replacement for each line number in `replaced`, in order. `tickets`, when
    given, holds each competitor's tickets."""
    stream = words(seed, fingerprint, repeats)
    below = uniform(stream)
    if tickets is not None:
        return ticket_draw(below, tickets, count, repeats, replaced)

    if repeats:
        picks = [below(n) for _ in range(count)]
        for line in replaced:  # the next pick that is not the competitor replaced
            pick = below(n)
            while pick == picks[line - 1]:
                pick = below(n)
            picks.append(pick)
        return picks
    # The first steps of a Fisher-Yates shuffle of 0..n-1; `moved` holds the
    # slots whose content is no longer their own index.
    moved, picks = {}, []
    for i in range(count + len(replaced)):
        j = i + below(n - i)
        picks.append(moved.get(j, j))
        moved[j] = moved.get(i, i)
    return picks


def ticket_draw(below, tickets, count, repeats, replaced):
    """The draw by tickets: each pick r in [0, tickets left) lands in a
    competitor's range of tickets, competitors in their current order."""
    n = len(tickets)
    if repeats:
        ends = list(itertools.accumulate(tickets))  # competitor c holds [ends[c] - tickets[c], ends[c])
        total = ends[-1] if ends else 0
        picks = [bisect.bisect_right(ends, below(total)) for _ in range(count)]
        for line in replaced:
            # One pick among the tickets of everybody but the competitor c
            # replaced: r in [0, T - t(c)), moved past c's own range.
            c = picks[line - 1]
            others = total - tickets[c]
            if others == 0:
                raise ValueError("nobody but the competitor replaced holds a ticket")
            r = below(others)
            if r >= ends[c] - tickets[c]:
                r += tickets[c]
            picks.append(bisect.bisect_right(ends, r))
        return picks
    # Without repeats: the weighted shuffle. A Fenwick tree over positions
    # holds the tickets of the competitor at each position not yet drawn, so
    # the walk from position i to the first position whose running sum
    # exceeds r is a descent from the root; `moved` holds the positions whose
    # competitor is no longer their own.
    tree = [0] + list(tickets)
    for k in range(1, n + 1):
        parent = k + (k & -k)
        if parent <= n:
            tree[parent] += tree[k]
    top = 1 << (n.bit_length() - 1) if n else 0
    left = sum(tickets)
    moved, picks = {}, []
    for i in range(count + len(replaced)):
        rest = below(left)
        j, step = 0, top  # j ends as the number of positions whose running sum is at most r
        while step:
            if j + step <= n and tree[j + step] <= rest:
                j += step
                rest -= tree[j]
            step >>= 1
        at_i, at_j = moved.get(i, i), moved.get(j, j)
        for position, change in ((j, tickets[at_i] - tickets[at_j]), (i, -tickets[at_i])):
            k = position + 1
            while k <= n:
                tree[k] += change
                k += k & -k
        moved[i], moved[j] = at_j, at_i
        picks.append(at_j)
        left -= tickets[at_j]
    return picks


# ---- the check ----------------------------------------------------------------

def entry_text(entry):
    number, position, name, replaces = entry
    head = "Winner %d" % number if not replaces else "Replacement %d for winner %d" % (number, replaces)
    return "%s: #%d %s" % (head, position, shown(name)) if name else "%s: #%d" % (head, position)


def check(record, name_list):
    """Prints the check; returns the exit status."""
    def differs(message):
        print("DIFFERENT: " + message)
        return 1

    names = name_list.names
    n = len(names)
    print("Record: %s asked, repeats %s, %s, %s"
          % (counted(record.winners_asked, "winner", "winners"), "allowed" if record.repeats else "not allowed",
             counted(max(0, len(record.entries) - record.winners_asked), "replacement", "replacements"),
             'public seed "%s"' % seed_text(record.seed) if record.seed is not None else SYSTEM_SOURCE.decode()))
    if not name_list.complete:
        return differs("the record counts %s, the list has more than %s"
                       % (counted(record.competitors, "competitor", "competitors"),
                          counted(record.competitors, "name", "names")))
    if record.competitors != n:
        return differs("the record counts %s, the list has %s"
                       % (counted(record.competitors, "competitor", "competitors"), counted(n, "name", "names")))
    lines = names
    if record.tickets is not None:
        total = sum(name_list.tickets)
        if record.tickets != total:
            return differs("the record counts %s, the list's add up to %d"
                           % (counted(record.tickets, "ticket", "tickets"), total))
        lines = name_list.lines
    fingerprint = hashlib.sha256(b"".join(line + b"\r\n" for line in lines)).digest()
    file_digest = "; SHA-256 of the list file: " + name_list.file_digest.hex()
    if fingerprint != record.fingerprint:
        return differs("the list's fingerprint is %s, the record's is %s%s"
                       % (fingerprint.hex(), record.fingerprint.hex(), file_digest))
    first_line = {}
    for line, name in enumerate(names, 1):
        if name in first_line:
            return differs('the list names "%s" twice (lines %d and %d)' % (shown(name), first_line[name], line))
        first_line[name] = line
    tickets = "" if record.tickets is None else ", " + counted(record.tickets, "ticket", "tickets")
    print("List: %s%s, fingerprint %s, as in the record%s"
          % (counted(n, "name", "names"), tickets, fingerprint.hex(), file_digest))
    if name_list.file_digest != fingerprint:
        print("NOTE: the list file's own SHA-256 is not the fingerprint: the file is not the %s list byte for byte "
              "(other line ends, or none after the last name), though it holds the same %s"
              % (("names-only", "names") if record.tickets is None else ("ticket", "names and tickets")))

    entries = record.entries
    asked = next((i for i, e in enumerate(entries) if e[3]), len(entries))
    if asked != record.winners_asked:
        return differs("the record asks for %s but lists %d"
                       % (counted(record.winners_asked, "winner", "winners"), asked))
    replaced = set()
    for index, entry in enumerate(entries):
        number, position, name, replaces = entry
        if number != index + 1:
            return differs('"%s" should be numbered %d' % (entry_text(entry), index + 1))
        if index >= asked and not replaces:
            return differs('"%s" comes after a replacement' % entry_text(entry))
        if replaces:
            if replaces == number:
                return differs('"%s" replaces itself' % entry_text(entry))
            if replaces > number:
                return differs('"%s" replaces a line that comes after it' % entry_text(entry))
            if replaces in replaced:
                return differs('"%s" replaces a winner that was already replaced' % entry_text(entry))
            replaced.add(replaces)
    if not record.repeats and len(entries) > n:
        return differs("the record draws %s without repeats from %s"
                       % (counted(len(entries), "time", "times"), counted(n, "competitor", "competitors")))
    drawn = set()
    for entry in entries:
        number, position, name, replaces = entry
        if not 1 <= position <= n:
            return differs('"%s": the list has no position %d' % (entry_text(entry), position))
        if names[position - 1] != name:
            return differs('"%s": position %d of the list is "%s"'
                           % (entry_text(entry), position, shown(names[position - 1])))
        if replaces and entries[replaces - 1][1] == position:
            return differs('"%s" names the competitor of the line it replaces' % entry_text(entry))
        if not record.repeats:
            if position in drawn:
                return differs('"%s" was drawn twice in a draw without repeats' % entry_text(entry))
            drawn.add(position)

    if record.seed is None:
        print("Every winner's position and name agree with the list, but the system random source "
              "cannot be replayed: nothing shows how these winners were chosen")
        return 3
    if record.beacon:
        network, round_, signature, _ = record.beacon
        randomness = hashlib.sha256(signature).hexdigest().encode()
        if record.seed != randomness:
            return differs("the seed is not the SHA-256 of the drand signature in the record (that is %s), so it is "
                           "not the randomness of drand %s round %d" % (randomness.decode(), network, round_))
        print("Seed: the SHA-256 of the drand %s signature of round %d in the record. That signature is not "
              "checked here against the network's public key: tools/verify-draw.html checks it" % (network, round_))
    picks = draw(record.seed, record.fingerprint, n, record.winners_asked, record.repeats,
                 [entry[3] for entry in entries[record.winners_asked:]], name_list.tickets)
    for entry, pick in zip(entries, picks):
        if entry[1] != pick + 1:
            return differs('"%s": the seed draws #%d %s here' % (entry_text(entry), pick + 1, shown(names[pick])))
        print("%s: recomputed, the same" % entry_text(entry))
    print("The draw is reproduced exactly: same list, same seed, same winners")
    return 0


# ---- self-test ----------------------------------------------------------------

# NIST CAVP HMAC_DRBG, SHA-256, no reseed, no additional input: (entropy,
# nonce, personalization, second 1024-bit output).
KNOWN_ANSWERS = [
    ("ca851911349384bffe89de1cbdc46e6831e44d34a4fb935ee285dd14b71a7488", "659ba96c601dc69fc902940805ec0ca8", "",
     "e528e9abf2dece54d47c7e75e5fe302149f817ea9fb4bee6f4199697d04d5b89d54fbb978a15b5c443c9ec21036d2460b6f73ebad0dc2"
     "aba6e624abf07745bc107694bb7547bb0995f70de25d6b29e2d3011bb19d27676c07162c8b5ccde0668961df86803482cb37ed6d5c0bb8"
     "d50cf1f50d476aa0458bdaba806f48be9dcb8"),
    ("5cacc68165a2e2ee20812f35ec73a79dbf30fd475476ac0c44fc6174cdac2b55", "6f885496c1e63af620becd9e71ecb824",
     "e72dd8590d4ed5295515c35ed6199e9d211b8f069b3058caa6670b96ef1208d0",
     "f1012cf543f94533df27fedfbf58e5b79a3dc517a9c402bdbfc9a0c0f721f9d53faf4aafdc4b8f7a1b580fcaa52338d4bd95f58966a24"
     "3cdcd3f446ed4bc546d9f607b190dd69954450d16cd0e2d6437067d8b44d19a6af7a7cfa8794e5fbd728e8fb2f2e8db5dd4ff1aa275f35"
     "886098e80ff844886060da8b1e7137846b23b"),
]


def self_test():
    for entropy, nonce, personalization, expected in KNOWN_ANSWERS:
        drbg = HmacDrbg(bytes.fromhex(entropy), bytes.fromhex(nonce), bytes.fromhex(personalization))
        drbg.generate(128)
        if drbg.generate(128).hex() != expected:
            print("HMAC_DRBG self-test FAILED")
            return 1
    print("HMAC_DRBG self-test passed (%d NIST vectors)" % len(KNOWN_ANSWERS))
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 3 or not argv[1] or not argv[2]:
        print("usage: verify_draw.py RECORD LIST\n       verify_draw.py --self-test", file=sys.stderr)
        return 2
    try:
        record = parse_record(read_record(argv[1]))
        names = read_list(argv[2], record.competitors, record.tickets is not None)
    except (OSError, Unreadable) as error:
        if isinstance(error, OSError):  # the reason and the file's name, shown as record text
            name = error.filename if isinstance(error.filename, str) else ""
            error = "%s: %s" % (error.strerror or "cannot be read", shown(os.fsencode(name)))
        print("CANNOT CHECK: %s" % error, file=sys.stderr)
        return 2
    return check(record, names)


if __name__ == "__main__":
    sys.stdout.reconfigure(errors="backslashreplace")
    try:
        status = main(sys.argv)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (verify_draw.py ... | head -1): nothing left to tell.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        status = 0
    sys.exit(status)
