// The check of a Sortivo draw record against its names-only list (or, for
// record format 3, its ticket list), written from docs/verifiable-draws.md:
// the same steps, in the same order, as the documentation lists them. Bytes
// end to end (Uint8Array); SHA-256 and HMAC-SHA-256 come from Web Crypto;
// the draw uses integers only (BigInt where tickets need 64 bits). No DOM
// here: it runs in a worker, or on the page's main thread in slices when a
// worker cannot be started.

import { NETWORKS, blsSignatureValid } from './beacon.js';

export const TITLE = 'Sortivo draw record, format 1';
// Format 2 is format 1 with a drand beacon after the seed.
export const TITLE_BEACON = 'Sortivo draw record, format 2';
// Format 3 is format 1 with tickets (and, when it draws from one, a drand beacon).
export const TITLE_TICKETS = 'Sortivo draw record, format 3';
const MAX_TICKETS = (1n << 63n) - 1n; // the most tickets a ticket list may hold in all
const TITLE_START = 'Sortivo draw record, format ';
const SEED_SOURCE = 'public seed';
const SYSTEM_SOURCE = 'system, not replayable';
const REQUEST_BYTES = 4096;
const PERSONALIZATION = {
  false: 'Sortivo seeded draw v1, no repeats',
  true: 'Sortivo seeded draw v1, repeats allowed',
};

const ascii = new TextEncoder();
const subtle = globalThis.crypto.subtle;

// A refusal to check: the record or the list is not what the documentation
// describes (the command-line checkers' exit status 2).
export class Unreadable extends Error {}

// ---- bytes ------------------------------------------------------------------

export function bytesEqual(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function concat(...parts) {
  let length = 0;
  for (const p of parts) length += p.length;
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export function hex(bytes) {
  let out = '';
  for (const b of bytes) out += (b < 16 ? '0' : '') + b.toString(16);
  return out;
}

// Either case; null unless the text is exactly `length` bytes of hex digits.
function fromHex(text, length) {
  if (text.length !== length * 2 || !/^[0-9a-fA-F]*$/.test(text)) return null;
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i++) out[i] = parseInt(text.substr(i * 2, 2), 16);
  return out;
}

// Names, seeds and record lines are handled as "binary strings": one
// character per byte, its code the byte's value. Comparing two is comparing
// their bytes, and the record's fixed words compare as plain text.
export function binary(bytes) {
  const parts = [];
  for (let i = 0; i < bytes.length; i += 16384) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 16384)));
  return parts.join('');
}

export function toBytes(text) {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

// ---- shown as the record writes it -----------------------------------------

// Length of the well-formed UTF-8 sequence at bytes[i] and its code point, or
// [0, 0] when the byte does not start one.
function utf8Sequence(bytes, i) {
  const b0 = bytes[i];
  let length, cp;
  let low = 0x80, high = 0xbf;
  if (b0 < 0x80) return [1, b0];
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
    cp = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    cp = b0 & 0x0f;
    if (b0 === 0xe0) low = 0xa0;
    if (b0 === 0xed) high = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 === 0xf0) low = 0x90;
    if (b0 === 0xf4) high = 0x8f;
  } else {
    return [0, 0];
  }
  if (i + length > bytes.length) return [0, 0];
  for (let k = 1; k < length; k++) {
    const b = bytes[i + k];
    if (b < (k === 1 ? low : 0x80) || b > (k === 1 ? high : 0xbf)) return [0, 0];
    cp = (cp << 6) | (b & 0x3f);
  }
  return [length, cp];
}

// The code points shown escaped wherever they appear: C1 controls, spaces
// other than U+0020, format and bidirectional controls, joiners, fillers,
// variation selectors and tags (the list in docs/verifiable-draws.md).
const INVISIBLE = [
  [0x0080, 0x00a0], [0x00ad, 0x00ad], [0x034f, 0x034f], [0x061c, 0x061c], [0x115f, 0x1160],
  [0x1680, 0x1680], [0x17b4, 0x17b5], [0x180b, 0x180f], [0x2000, 0x200f], [0x2028, 0x202f],
  [0x205f, 0x206f], [0x2800, 0x2800], [0x3000, 0x3000], [0x3164, 0x3164], [0xfe00, 0xfe0f],
  [0xfeff, 0xfeff], [0xffa0, 0xffa0], [0xfff0, 0xfffb], [0x1bca0, 0x1bca3], [0x1d173, 0x1d17a],
  [0xe0000, 0xe0fff],
];
function invisible(cp) {
  for (const [first, last] of INVISIBLE) if (cp >= first && cp <= last) return true;
  return false;
}

const escaped = (b) => '%' + (b < 16 ? '0' : '') + b.toString(16).toUpperCase();

// Record text, for names and anything echoed from the input: UTF-8 as it is,
// and as %XX "%", control bytes, bytes that are not well-formed UTF-8, the
// bytes of an invisible code point, and a space at either end. So what the
// page shows can be compared with the record by eye, and nothing from the
// input can disguise itself on the page.
export function shown(text) {
  const bytes = typeof text === 'string' ? toBytes(text) : text;
  let out = '';
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i];
    if (b === 0x25 || b < 0x20 || b === 0x7f || (b === 0x20 && (i === 0 || i === bytes.length - 1))) {
      out += escaped(b);
      i++;
      continue;
    }
    const [length, cp] = utf8Sequence(bytes, i);
    if (length === 0 || invisible(cp)) {
      const end = length === 0 ? i + 1 : i + length;
      for (; i < end; i++) out += escaped(bytes[i]);
      continue;
    }
    out += String.fromCodePoint(cp);
    i += length;
  }
  return out;
}

// The one visible form of a seed: printable ASCII as itself (save "%"), a
// space only between two printable ASCII characters, every other byte %XX.
// Two different seeds never look the same.
export function seedText(seed) {
  const printable = (c) => c >= 0x21 && c <= 0x7e;
  let out = '';
  for (let i = 0; i < seed.length; i++) {
    const c = seed.charCodeAt(i);
    const single = c === 0x20 && i > 0 && i < seed.length - 1 && printable(seed.charCodeAt(i - 1)) && printable(seed.charCodeAt(i + 1));
    out += (printable(c) && c !== 0x25) || single ? seed[i] : escaped(c);
  }
  return out;
}

// ---- text lines -------------------------------------------------------------

export const MAX_RECORD_BYTES = 64 * 1024 * 1024; // a larger record is refused unread
const MAX_NAME_BYTES = 16 * 1024 * 1024; // a longer line makes a list unreadable

// The lines of a names-only list, as [start, end) offsets: a line ends at
// CR LF, LF or CR; a last line without a line end counts. Also says whether
// the file is exactly its lines each followed by CR LF. A list holding 0x1A,
// which some readers take for the end of the text, is unreadable.
export function lineSpans(bytes) {
  const at = bytes.indexOf(0x1a);
  if (at >= 0)
    throw new Unreadable(`the list holds the byte 0x1A (byte ${at + 1} of the file): a names-only list never does, and some readers hide what follows it`);
  const end = bytes.length;
  let starts = new Int32Array(1024), ends = new Int32Array(1024);
  let count = 0;
  const add = (s, e) => {
    if (e - s > MAX_NAME_BYTES)
      throw new Unreadable(`a line of the list is longer than ${MAX_NAME_BYTES} bytes: this is not a names-only list`);
    if (count === starts.length) {
      const grownStarts = new Int32Array(count * 2), grownEnds = new Int32Array(count * 2);
      grownStarts.set(starts);
      grownEnds.set(ends);
      starts = grownStarts;
      ends = grownEnds;
    }
    starts[count] = s;
    ends[count++] = e;
  };
  let allCrLf = true;
  let start = 0;
  for (let i = 0; i < end; i++) {
    const b = bytes[i];
    if (b === 0x0a || b === 0x0d) {
      add(start, i);
      if (b === 0x0d && i + 1 < end && bytes[i + 1] === 0x0a) i++;
      else allCrLf = false;
      start = i + 1;
    }
  }
  if (start < end) {
    add(start, end);
    allCrLf = false;
  }
  return { starts: starts.subarray(0, count), ends: ends.subarray(0, count), count, allCrLf };
}

// A ticket list: each line is a number of tickets (plain decimal, at least
// 1), one space and the name. Reads the first `count` of the lines whose
// spans lineSpans found; returns each competitor's tickets, where each name
// starts, and the total. `progress()` is awaited now and then.
export async function readTickets(bytes, starts, ends, count, progress = async () => {}) {
  const tickets = new BigUint64Array(count);
  const nameStarts = new Int32Array(count);
  let total = 0n;
  for (let k = 0; k < count; k++) {
    if ((k & 65535) === 65535) await progress();
    const s = starts[k], e = ends[k];
    let i = s;
    while (i < e && bytes[i] >= 0x30 && bytes[i] <= 0x39) i++;
    if (i === s || i === e || bytes[i] !== 0x20)
      throw new Unreadable(`line ${k + 1} of the list does not start with a number of tickets and a space, as every line of a ticket list does`);
    if (bytes[s] === 0x30)
      throw new Unreadable(`line ${k + 1} of the list: "${shown(bytes.subarray(s, i))}" tickets is not a plain decimal number of at least 1`);
    let t;
    if (i - s <= 15) { // below 2^53: exact as a Number
      let value = 0;
      for (let d = s; d < i; d++) value = value * 10 + (bytes[d] - 0x30);
      t = BigInt(value);
    } else {
      t = i - s <= 19 ? BigInt(binary(bytes.subarray(s, i))) : MAX_TICKETS + 1n;
    }
    total += t;
    if (total > MAX_TICKETS)
      throw new Unreadable(`line ${k + 1} of the list: the tickets add up to more than ${MAX_TICKETS}, the most a ticket list may hold`);
    tickets[k] = t;
    nameStarts[k] = i + 1;
  }
  return { tickets, nameStarts, total };
}

// ---- the record ---------------------------------------------------------------

// A plain decimal number up to 2^64 - 1, as every number in a record is.
function plainBigNumber(text, what, lineNo) {
  if (!/^(0|[1-9][0-9]{0,19})$/.test(text) || BigInt(text) >= 1n << 64n)
    throw new Unreadable(`line ${lineNo}: ${what} is not a plain decimal number`);
  return BigInt(text);
}

function plainNumber(text, what, lineNo) {
  return Number(plainBigNumber(text, what, lineNo));
}

// A value as the record writes it, %XX read back to its byte.
function unescape(field, what) {
  if (!field.includes('%')) return field;
  return field.replace(/%(..)?/gs, (all, pair) => {
    if (!pair || !/^[0-9a-fA-F]{2}$/.test(pair))
      throw new Unreadable(`${what} has a "%" that is not followed by two hexadecimal digits`);
    return String.fromCharCode(parseInt(pair, 16));
  });
}

function trimmed(line) {
  const blank = (c) => c === 0x20 || c === 0x09;
  let s = 0, e = line.length;
  while (s < e && blank(line.charCodeAt(s))) s++;
  while (e > s && blank(line.charCodeAt(e - 1))) e--;
  return s === 0 && e === line.length ? line : line.slice(s, e);
}

// The record as the documentation describes it, or Unreadable. Values are
// binary strings.
const titleLike = (line) => line.toLowerCase().startsWith('sortivo draw record');

const FIELD_KEYS = ['program', 'local time', 'utc time', 'competitors', 'fingerprint (sha-256)', 'fingerprint',
  'tickets', 'winners asked', 'repeats', 'random source', 'seed', 'drand network', 'drand round', 'drand signature',
  'drand previous signature', 'check'];

// A line a reader would take for a record's field, whatever its letters' case.
function fieldLike(line) {
  const lower = line.toLowerCase();
  for (const entry of ['winner', 'replacement'])
    if (lower.startsWith(entry) && /^[0-9]/.test(trimmed(lower.slice(entry.length)))) return true;
  return FIELD_KEYS.some((key) => lower.startsWith(key) && trimmed(lower.slice(key.length)).startsWith(':'));
}

export function parseRecord(data) {
  if (data.length > MAX_RECORD_BYTES)
    throw new Unreadable(`the record is larger than ${MAX_RECORD_BYTES} bytes: no draw writes one so large, and it is not checked`);
  let text = binary(data);
  if (text.startsWith('\xef\xbb\xbf')) text = text.slice(3); // as some editors save text
  const split = (t) => {
    const l = t.split(/\r\n|\r|\n/);
    if (l.length && l[l.length - 1] === '') l.pop(); // a final line end opens no extra line
    return l;
  };
  const cut = text.indexOf('\x1a');
  if (cut >= 0) {
    const before = text.slice(0, cut);
    const lineNo = split(before).length + (before === '' || /[\r\n]$/.test(before) ? 1 : 0);
    throw new Unreadable(`line ${lineNo}: the record holds the byte 0x1A, which some readers take for the end of the text and hide what follows it`);
  }
  const all = split(text).map((line, k) => [k + 1, trimmed(line)]);
  const titles = all.filter(([, line]) => titleLike(line)).map(([no]) => no);
  if (!titles.length) throw new Unreadable(`no line reads "${TITLE}": this is not a Sortivo draw record`);
  if (titles.length > 1)
    throw new Unreadable(`line ${titles[1]}: a second record title (the first is on line ${titles[0]}): check each record on its own`);
  for (const [no, line] of all.slice(0, titles[0] - 1))
    if (fieldLike(line)) throw new Unreadable(`line ${no}: "${shown(line)}" before the record's title looks like part of the record`);
  const lines = all.slice(titles[0] - 1).filter(([, line]) => line);
  const [titleNo, title] = lines[0];
  if (title !== TITLE && title !== TITLE_BEACON && title !== TITLE_TICKETS) {
    if (title.startsWith(TITLE_START))
      throw new Unreadable(`line ${titleNo}: record format ${shown(title.slice(TITLE_START.length))} is unknown to this checker`);
    throw new Unreadable(`line ${titleNo}: the title reads "${TITLE}"`);
  }
  let pos = 1;
  const field = (key, optional = false) => {
    if (pos === lines.length) {
      if (optional) return null;
      throw new Unreadable(`the record ends before its "${key}:" line`);
    }
    const [no, line] = lines[pos];
    if (!line.startsWith(key + ':')) {
      if (optional) return null;
      throw new Unreadable(`line ${no}: "${key}:" was expected`);
    }
    pos++;
    return [no, trimmed(line.slice(key.length + 1))];
  };

  const r = {};
  r.program = field('Program')[1];
  r.localTime = field('Local time')[1];
  r.utcTime = field('UTC time')[1];
  let [no, value] = field('Competitors');
  r.competitors = plainNumber(value, 'the number of competitors', no);
  r.tickets = null;
  if (title === TITLE_TICKETS) {
    [no, value] = field('Tickets');
    r.tickets = plainBigNumber(value, 'the number of tickets', no);
  }
  [no, value] = field('Fingerprint (SHA-256)');
  r.fingerprint = fromHex(value, 32);
  if (!r.fingerprint) throw new Unreadable(`line ${no}: the fingerprint is not 64 hexadecimal digits`);
  [no, value] = field('Winners asked');
  r.winnersAsked = plainNumber(value, 'the number of winners asked', no);
  if (r.winnersAsked === 0) throw new Unreadable(`line ${no}: a draw asks for at least one winner`);
  [no, value] = field('Repeats');
  if (value !== 'allowed' && value !== 'not allowed')
    throw new Unreadable(`line ${no}: "Repeats:" must be "allowed" or "not allowed"`);
  r.repeats = value === 'allowed';
  [no, value] = field('Random source');
  r.beacon = null;
  if (value === SEED_SOURCE) {
    [no, value] = field('Seed');
    r.seed = unescape(value, `line ${no}: the seed`);
    if (!r.seed) throw new Unreadable(`line ${no}: the seed is empty`);
    if (seedText(r.seed) !== value)
      throw new Unreadable(`line ${no}: the seed is not written in its one visible form, "${seedText(r.seed)}": a seed that can be read in two ways is not checked`);
    const beacon = title === TITLE_BEACON ||
      (title === TITLE_TICKETS && pos < lines.length && lines[pos][1].startsWith('drand network:'));
    if (beacon) r.beacon = parseBeacon(field);
  } else if (title === TITLE_BEACON) {
    throw new Unreadable(`line ${no}: a record of format 2 draws from a drand beacon: its "Random source:" is "${SEED_SOURCE}"`);
  } else if (value === SYSTEM_SOURCE) {
    r.seed = null;
  } else {
    throw new Unreadable(`line ${no}: unknown random source "${shown(value)}"`);
  }

  // Entries: { number, position, name, replaces }, replaces 0 for a winner asked.
  r.entries = [];
  for (; pos < lines.length; pos++) {
    const [n, line] = lines[pos];
    if (line.startsWith('Check:')) {
      pos++;
      break;
    }
    r.entries.push(parseEntry(n, line));
  }
  // After the record, the post's own text, but nothing a reader would take for part of it.
  for (const [n, line] of lines.slice(pos))
    if (fieldLike(line) || titleLike(line))
      throw new Unreadable(`line ${n}: "${shown(line)}" after the "Check:" line looks like part of the record, but is not part of it`);
  return r;
}

function parseEntry(n, line) {
  const expected = () => new Unreadable(`line ${n}: a "Winner", "Replacement" or "Check:" line was expected`);
  const sep = line.indexOf(': ');
  if (sep < 0) throw expected();
  const words = line.slice(0, sep).split(' ');
  const rest = line.slice(sep + 2);
  let number, replaces;
  if (words.length === 2 && words[0] === 'Winner') {
    number = plainNumber(words[1], "the winner's number", n);
    replaces = 0;
  } else if (words.length === 5 && words[0] === 'Replacement' && words[2] === 'for' && words[3] === 'winner') {
    number = plainNumber(words[1], "the replacement's number", n);
    replaces = plainNumber(words[4], 'the replaced number', n);
    if (replaces === 0) throw new Unreadable(`line ${n}: lines are numbered from 1`);
  } else {
    throw expected();
  }
  if (!rest.startsWith('#')) throw new Unreadable(`line ${n}: the position ("#" and a number) is missing`);
  let space = rest.indexOf(' ');
  if (space < 0) space = rest.length;
  const position = plainNumber(rest.slice(1, space), 'the position', n);
  const name = unescape(rest.slice(space + 1), `line ${n}: the name`);
  return { number, position, name, replaces };
}

// The drand lines that follow the seed in a record of format 2:
//   drand network: quicknet
//   drand round: 1000
//   drand signature: b44679b9...
//   drand previous signature: ...   (chained networks only)
function parseBeacon(field) {
  const network = field('drand network');
  const name = network[1];
  const info = Object.hasOwn(NETWORKS, name) ? NETWORKS[name] : null;
  if (!info)
    throw new Unreadable(`line ${network[0]}: the drand network "${shown(name)}" is unknown (known: ${Object.keys(NETWORKS).join(', ')})`);
  const [roundNo, round] = field('drand round');
  if (!/^[1-9][0-9]*$/.test(round) || BigInt(round) >= 2n ** 64n)
    throw new Unreadable(`line ${roundNo}: the drand round is not a plain decimal number from 1 to 2^64 - 1`);
  const chained = info.scheme === 'pedersen-bls-chained';
  const signatureLength = chained ? 96 : 48;
  const [sigNo, sigText] = field('drand signature');
  const signature = fromHex(sigText, signatureLength);
  if (!signature) throw new Unreadable(`line ${sigNo}: the drand signature is not ${signatureLength * 2} hexadecimal digits`);
  let previous = null;
  if (chained) {
    const [prevNo, prevText] = field('drand previous signature');
    // Round 1 follows the network's 32-byte genesis seed.
    previous = fromHex(prevText, 96) || fromHex(prevText, 32);
    if (!previous) throw new Unreadable(`line ${prevNo}: the drand previous signature is not 192 hexadecimal digits`);
  }
  return { network: name, round: BigInt(round), signature, previous };
}

// ---- the draw -----------------------------------------------------------------

async function hmacKey(raw) {
  return subtle.importKey('raw', raw, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
}

async function mac(key, data) {
  return new Uint8Array(await subtle.sign('HMAC', key, data));
}

// HMAC_DRBG with SHA-256 (NIST SP 800-90A Rev. 1, 10.1.2), never reseeded.
export class HmacDrbg {
  static async create(entropy, nonce, personalization) {
    const d = new HmacDrbg();
    d.key = new Uint8Array(32);
    d.v = new Uint8Array(32).fill(1);
    await d.update(concat(entropy, nonce, personalization));
    return d;
  }

  async update(provided) {
    let k = await hmacKey(this.key);
    this.key = await mac(k, concat(this.v, [0], provided));
    k = await hmacKey(this.key);
    this.v = await mac(k, this.v);
    if (provided.length) {
      this.key = await mac(k, concat(this.v, [1], provided));
      k = await hmacKey(this.key);
      this.v = await mac(k, this.v);
    }
    this.cryptoKey = k;
  }

  async generate(length) {
    const out = new Uint8Array(Math.ceil(length / 32) * 32);
    for (let at = 0; at < length; at += 32) {
      this.v = await mac(this.cryptoKey, this.v);
      out.set(this.v, at);
    }
    await this.update(new Uint8Array(0));
    return out.subarray(0, length);
  }
}

// The draw's 32-bit numbers: 4096-byte requests cut into big-endian words.
// Generating is asynchronous (Web Crypto); taking words is not: the draw
// tops the buffer up before each pick, so a pick needs no await.
class Stream {
  static async create(seed, fingerprint, repeats) {
    const s = new Stream();
    s.drbg = await HmacDrbg.create(seed, fingerprint, ascii.encode(PERSONALIZATION[repeats]));
    s.words = new Uint32Array(0);
    s.at = 0;
    return s;
  }

  // At least `count` words ready.
  async ensure(count) {
    while (this.words.length - this.at < count) {
      const block = await this.drbg.generate(REQUEST_BYTES);
      const view = new DataView(block.buffer, block.byteOffset, block.byteLength);
      const left = this.words.subarray(this.at);
      const words = new Uint32Array(left.length + REQUEST_BYTES / 4);
      words.set(left);
      for (let i = 0; i < REQUEST_BYTES / 4; i++) words[left.length + i] = view.getUint32(i * 4);
      this.words = words;
      this.at = 0;
    }
  }

  // Uniform in [0, m) for m below 2^32: the high half of u * m, drawing u
  // again while the low half is below 2^32 mod m (Lemire). Integers only:
  // the 64-bit product is put together from 16-bit halves. -1 when the
  // buffer ran dry (nothing taken then).
  belowReady(m) {
    const from = this.at;
    if (this.at === this.words.length) return -1;
    let [high, low] = product(this.words[this.at++], m);
    if (low < m) {
      const threshold = 4294967296 % m;
      while (low < threshold) {
        if (this.at === this.words.length) {
          this.at = from;
          return -1;
        }
        [high, low] = product(this.words[this.at++], m);
      }
    }
    return high;
  }

  async below(m) {
    for (let need = 64; ; need *= 2) {
      await this.ensure(need);
      const pick = this.belowReady(m);
      if (pick >= 0) return pick;
    }
  }

  // Uniform in [0, m) for a BigInt m up to 2^63 - 1: below 2^32 the pick
  // above; from 2^32 on, u is two numbers (the first the high half), and the
  // same method runs on the 128-bit product u * m. -1n when the buffer ran
  // dry (nothing taken then).
  bigBelowReady(m) {
    if (m < TWO_32) {
      const pick = this.belowReady(Number(m));
      return pick < 0 ? -1n : BigInt(pick);
    }
    const from = this.at;
    const words = this.words;
    if (words.length - this.at < 2) return -1n;
    let p = ((BigInt(words[this.at]) << 32n) | BigInt(words[this.at + 1])) * m;
    this.at += 2;
    if ((p & LOW_64) < m) {
      const threshold = TWO_64 % m;
      while ((p & LOW_64) < threshold) {
        if (words.length - this.at < 2) {
          this.at = from;
          return -1n;
        }
        p = ((BigInt(words[this.at]) << 32n) | BigInt(words[this.at + 1])) * m;
        this.at += 2;
      }
    }
    return p >> 64n;
  }

  async bigBelow(m) {
    for (let need = 64; ; need *= 2) {
      await this.ensure(need);
      const pick = this.bigBelowReady(m);
      if (pick >= 0n) return pick;
    }
  }
}

const TWO_32 = 1n << 32n;
const TWO_64 = 1n << 64n;
const LOW_64 = TWO_64 - 1n;

// u * m for u and m below 2^32, as [high 32 bits, low 32 bits]. Every
// partial product is below 2^32 and every sum below 2^34, so each step is
// exact.
function product(u, m) {
  const u0 = u & 0xffff, u1 = u >>> 16, m0 = m & 0xffff, m1 = m >>> 16;
  const low = u0 * m0, mid1 = u1 * m0, mid2 = u0 * m1;
  const carry = ((low >>> 16) + (mid1 & 0xffff) + (mid2 & 0xffff)) >>> 16;
  const high = u1 * m1 + (mid1 >>> 16) + (mid2 >>> 16) + carry;
  return [high, Math.imul(u, m) >>> 0];
}

// A replacement with repeats for the competitor who holds every ticket:
// nobody is left to draw.
export class NobodyLeft extends Error {
  constructor(index) {
    super(`line ${index + 1}: nobody is left`);
    this.index = index;
  }
}

// The pool indices (from 0) of the seeded draw: `asked` winners, then one
// replacement for each line number in `replaced`, in order. With repeats, a
// replacement is the next pick that is not the competitor it replaces.
// `tickets`, when given (a BigUint64Array), holds each competitor's tickets
// and the draw is by tickets. `progress(done)` is awaited now and then, so a
// long draw can report and give the page a chance to breathe.
export async function draw(seed, fingerprint, n, asked, repeats, replaced = [], progress = async () => {}, tickets = null) {
  const stream = await Stream.create(seed, fingerprint, repeats);
  if (tickets) return ticketDraw(stream, tickets, asked, repeats, replaced, progress);
  const count = asked + replaced.length;
  const picks = new Uint32Array(count);
  const pick = async (m) => {
    const ready = stream.belowReady(m);
    return ready >= 0 ? ready : stream.below(m);
  };
  if (repeats) {
    for (let i = 0; i < count; i++) {
      let p = await pick(n);
      if (i >= asked) while (p === picks[replaced[i - asked] - 1]) p = await pick(n);
      picks[i] = p;
      if ((i & 8191) === 8191) await progress(i + 1);
    }
    return picks;
  }
  // The first `count` steps of a Fisher-Yates shuffle of 0..n-1.
  const order = new Uint32Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  for (let i = 0; i < count; i++) {
    let j = stream.belowReady(n - i);
    if (j < 0) j = await stream.below(n - i);
    j += i;
    const t = order[j];
    order[j] = order[i];
    order[i] = t;
    picks[i] = t;
    if ((i & 8191) === 8191) await progress(i + 1);
  }
  return picks;
}

// The draw by tickets: each pick r in [0, tickets in play) lands in the
// range of tickets of one competitor, competitors in their current order.
// BigInt throughout, as the tickets may add up to 2^63 - 1.
async function ticketDraw(stream, tickets, asked, repeats, replaced, progress) {
  const n = tickets.length;
  const count = asked + replaced.length;
  const picks = new Uint32Array(count);
  const pick = async (m) => {
    const ready = stream.bigBelowReady(m);
    return ready >= 0n ? ready : stream.bigBelow(m);
  };
  if (repeats) {
    // Competitor c holds [ends[c] - tickets[c], ends[c]).
    const ends = new BigUint64Array(n);
    let total = 0n;
    for (let c = 0; c < n; c++) {
      ends[c] = total += tickets[c];
      if ((c & 65535) === 65535) await progress(0);
    }
    const holder = (r) => {
      let low = 0, high = n; // the first c whose range ends after r
      while (low < high) {
        const middle = (low + high) >>> 1;
        if (ends[middle] > r) high = middle;
        else low = middle + 1;
      }
      return low;
    };
    for (let i = 0; i < count; i++) {
      if (i < asked) {
        picks[i] = holder(await pick(total));
      } else {
        // One pick among the tickets of everyone but the competitor c
        // replaced: r in [0, T - t(c)), moved past c's range when it reaches it.
        const c = picks[replaced[i - asked] - 1];
        const own = tickets[c];
        if (total === own) throw new NobodyLeft(i);
        let r = await pick(total - own);
        if (r >= ends[c] - own) r += own;
        picks[i] = holder(r);
      }
      if ((i & 8191) === 8191) await progress(i + 1);
    }
    return picks;
  }
  // Without repeats: the weighted shuffle. A Fenwick tree over positions
  // holds the tickets of the competitor at each position not yet drawn, so
  // the walk from position i to the first position whose running sum
  // exceeds r is a descent from the root.
  const tree = new BigUint64Array(n + 1);
  tree.set(tickets, 1);
  for (let k = 1; k <= n; k++) {
    const parent = k + (k & -k);
    if (parent <= n) tree[parent] += tree[k];
    if ((k & 65535) === 65535) await progress(0);
  }
  const add = (position, change) => {
    if (change === 0n) return;
    for (let k = position + 1; k <= n; k += k & -k) tree[k] += change;
  };
  let top = 1;
  while (top * 2 <= n) top *= 2;
  let left = 0n;
  for (let c = 0; c < n; c++) {
    left += tickets[c];
    if ((c & 65535) === 65535) await progress(0);
  }
  const order = new Uint32Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  for (let i = 0; i < count; i++) {
    let rest = await pick(left);
    let j = 0; // ends as the number of positions whose running sum is at most r
    for (let step = top; step; step >>= 1) {
      if (j + step <= n) {
        const sum = tree[j + step];
        if (sum <= rest) {
          j += step;
          rest -= sum;
        }
      }
    }
    const atI = order[i], atJ = order[j];
    add(j, tickets[atI] - tickets[atJ]);
    add(i, -tickets[atI]);
    order[i] = atJ;
    order[j] = atI;
    picks[i] = atJ;
    left -= tickets[atJ];
    if ((i & 8191) === 8191) await progress(i + 1);
  }
  return picks;
}

// ---- the check ----------------------------------------------------------------

// "1 ticket", "8 tickets".
function counted(n, one, many) {
  return `${n} ${n === 1 || n === 1n ? one : many}`;
}

function entryText(e) {
  const head = e.replaces ? `Replacement ${e.number} for winner ${e.replaces}` : `Winner ${e.number}`;
  return e.name.length ? `${head}: #${e.position} ${shown(e.name)}` : `${head}: #${e.position}`;
}

export function networkTime(network, round) {
  const info = NETWORKS[network];
  const seconds = BigInt(info.genesisTime) + (round - 1n) * BigInt(info.period);
  if (seconds > 8640000000000n) return null;
  return new Date(Number(seconds) * 1000).toISOString().replace('T', ' ').replace('.000Z', ' UTC');
}

// The first line that repeats an earlier one, as [earlier, later] line
// indices, or null. A hash table over the lines' bytes, so a million names
// cost no million strings.
function firstRepeat(bytes, starts, ends, n) {
  let size = 1024;
  while (size < 2 * n) size *= 2;
  const table = new Int32Array(size); // line index + 1, 0 when free
  const hashes = new Int32Array(n);
  const mask = size - 1;
  for (let k = 0; k < n; k++) {
    let h = 0x811c9dc5 | 0;
    const s = starts[k], e = ends[k];
    for (let i = s; i < e; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
    hashes[k] = h;
    for (let slot = h & mask; ; slot = (slot + 1) & mask) {
      const other = table[slot] - 1;
      if (other < 0) {
        table[slot] = k + 1;
        break;
      }
      if (hashes[other] === h && sameBytes(bytes, starts[other], ends[other], s, e)) return [other, k];
    }
  }
  return null;
}

function sameBytes(bytes, s1, e1, s2, e2) {
  if (e1 - s1 !== e2 - s2) return false;
  for (let i = 0; i < e1 - s1; i++) if (bytes[s1 + i] !== bytes[s2 + i]) return false;
  return true;
}

// Checks `recordBytes` against `listBytes`. `report(kind, text)` receives the
// lines to show: kind 'info' for what was read and what matched, and at the
// end exactly one of 'match', 'differs', 'unreadable', 'not-replayable'.
// Returns that last kind. `progress(stage, fraction)` is awaited between
// pieces of work.
export async function check(recordBytes, listBytes, report, progress = async () => {}) {
  let record;
  try {
    record = parseRecord(recordBytes);
  } catch (e) {
    if (!(e instanceof Unreadable)) throw e;
    report('unreadable', `The record cannot be checked: ${e.message}`);
    return 'unreadable';
  }
  const differs = (message) => {
    report('differs', `DIFFERENT: ${message}`);
    return 'differs';
  };

  await progress('Reading the list', 0);
  let spans;
  try {
    spans = lineSpans(listBytes);
  } catch (e) {
    if (!(e instanceof Unreadable)) throw e;
    report('unreadable', `The list cannot be checked: ${e.message}`);
    return 'unreadable';
  }
  const { starts, ends, count: n, allCrLf } = spans;
  // A ticket list's lines are "count name": read as far as the record's
  // count and one line more, as the command-line checkers do.
  let ticketList = null;
  if (record.tickets !== null) {
    try {
      ticketList = await readTickets(listBytes, starts, ends, Math.min(n, record.competitors + 1),
        () => progress('Reading the tickets', 0.05));
    } catch (e) {
      if (!(e instanceof Unreadable)) throw e;
      report('unreadable', `The list cannot be checked: ${e.message}`);
      return 'unreadable';
    }
  }
  const nameStarts = ticketList ? ticketList.nameStarts : starts;
  const nameAt = (k) => binary(listBytes.subarray(nameStarts[k], ends[k]));
  report('info', `Record: ${record.winnersAsked} winners asked, repeats ${record.repeats ? 'allowed' : 'not allowed'}, ` +
    `${counted(Math.max(0, record.entries.length - record.winnersAsked), 'replacement', 'replacements')}, ` +
    (record.seed !== null ? `public seed "${seedText(record.seed)}"` : SYSTEM_SOURCE));
  if (record.beacon) report('info', `Seed from drand: network ${record.beacon.network}, round ${record.beacon.round}`);

  // 1. the number of names
  if (record.competitors !== n) return differs(`the record counts ${counted(record.competitors, 'competitor', 'competitors')}, the list has ${counted(n, 'name', 'names')}`);

  // 1a. the number of tickets
  if (ticketList && record.tickets !== ticketList.total)
    return differs(`the record counts ${counted(record.tickets, 'ticket', 'tickets')}, the list's add up to ${ticketList.total}`);

  // 2. the fingerprint
  await progress('Computing the fingerprint', 0.1);
  let canonical = listBytes;
  if (!allCrLf || canonical.length !== (n ? ends[n - 1] + 2 : 0)) {
    let size = 0;
    for (let k = 0; k < n; k++) size += ends[k] - starts[k] + 2;
    canonical = new Uint8Array(size);
    let at = 0;
    for (let k = 0; k < n; k++) {
      canonical.set(listBytes.subarray(starts[k], ends[k]), at);
      at += ends[k] - starts[k];
      canonical[at++] = 0x0d;
      canonical[at++] = 0x0a;
    }
  }
  const fingerprint = new Uint8Array(await subtle.digest('SHA-256', canonical));
  const fileDigest = canonical === listBytes ? fingerprint : new Uint8Array(await subtle.digest('SHA-256', listBytes));
  const fileText = `; SHA-256 of the list file: ${hex(fileDigest)}`;
  if (!bytesEqual(fingerprint, record.fingerprint))
    return differs(`the list's fingerprint is ${hex(fingerprint)}, the record's is ${hex(record.fingerprint)}${fileText}`);

  // 3. no name twice
  await progress('Looking for a name listed twice', 0.3);
  const repeat = firstRepeat(listBytes, nameStarts, ends, n);
  if (repeat) return differs(`the list names "${shown(nameAt(repeat[1]))}" twice (lines ${repeat[0] + 1} and ${repeat[1] + 1})`);
  const ticketText = ticketList ? `, ${counted(ticketList.total, 'ticket', 'tickets')}` : '';
  report('info', `List: ${n} names${ticketText}, fingerprint ${hex(fingerprint)}, as in the record${fileText}`);
  if (!bytesEqual(fileDigest, fingerprint))
    report('info', `NOTE: the list file's own SHA-256 is not the fingerprint: the file is not the ${ticketList ? 'ticket' : 'names-only'} list ` +
      `byte for byte (other line ends, or none after the last name), though it holds the same ${ticketList ? 'names and tickets' : 'names'}`);

  // 4. the number of winners; 5. the numbering; 6. no line replaced twice
  const entries = record.entries;
  let asked = entries.findIndex((e) => e.replaces);
  if (asked < 0) asked = entries.length;
  if (asked !== record.winnersAsked) return differs(`the record asks for ${record.winnersAsked} winners but lists ${asked}`);
  const replaced = new Set();
  for (let index = 0; index < entries.length; index++) {
    const e = entries[index];
    if (e.number !== index + 1) return differs(`"${entryText(e)}" should be numbered ${index + 1}`);
    if (index >= asked && !e.replaces) return differs(`"${entryText(e)}" comes after a replacement`);
    if (e.replaces) {
      if (e.replaces === e.number) return differs(`"${entryText(e)}" replaces itself`);
      if (e.replaces > e.number) return differs(`"${entryText(e)}" replaces a line that comes after it`);
      if (replaced.has(e.replaces)) return differs(`"${entryText(e)}" replaces a winner that was already replaced`);
      replaced.add(e.replaces);
    }
  }
  if (!record.repeats && entries.length > n)
    return differs(`the record draws ${entries.length} times without repeats from ${n} competitors`);

  // 7. each line's position and name; 8. nobody twice without repeats
  await progress('Comparing the winners with the list', 0.4);
  const drawn = new Uint8Array(n + 1);
  for (const e of entries) {
    if (!(e.position >= 1 && e.position <= n)) return differs(`"${entryText(e)}": the list has no position ${e.position}`);
    const name = nameAt(e.position - 1);
    if (name !== e.name) return differs(`"${entryText(e)}": position ${e.position} of the list is "${shown(name)}"`);
    if (e.replaces && entries[e.replaces - 1].position === e.position)
      return differs(`"${entryText(e)}" names the competitor of the line it replaces`);
    if (!record.repeats) {
      if (drawn[e.position]) return differs(`"${entryText(e)}" was drawn twice in a draw without repeats`);
      drawn[e.position] = 1;
    }
  }

  if (record.seed === null) {
    report('not-replayable', 'Every winner\'s position and name agree with the list, but the system random source ' +
      'cannot be replayed: nothing shows how these winners were chosen');
    return 'not-replayable';
  }

  // The seed from a drand beacon: the randomness is the SHA-256 of the
  // signature, and the signature is the network's over the round.
  if (record.beacon) {
    const b = record.beacon;
    await progress('Checking the drand signature', 0.5);
    const randomness = hex(new Uint8Array(await subtle.digest('SHA-256', b.signature)));
    if (record.seed !== randomness)
      return differs(`the seed is not the SHA-256 of the drand signature in the record (that is ${randomness}), so it is not the randomness of drand ${b.network} round ${b.round}`);
    if (!(await blsSignatureValid(b.network, b.round, b.signature, b.previous)))
      return differs(`the drand signature in the record is not drand ${b.network}'s signature of round ${b.round}: the seed is not that round's randomness`);
    const when = networkTime(b.network, b.round);
    report('info', `Seed: the randomness of drand ${b.network} round ${b.round}${when ? ` (published ${when})` : ''}; ` +
      `its signature is valid under the network's public key ${NETWORKS[b.network].publicKey}`);
  }

  // 9. each line's position against the recomputed draw
  await progress('Recomputing the draw', 0.55);
  let picks;
  try {
    picks = await draw(toBytes(record.seed), record.fingerprint, n, record.winnersAsked, record.repeats,
      entries.slice(record.winnersAsked).map((e) => e.replaces),
      (done) => progress('Recomputing the draw', 0.55 + (0.45 * done) / entries.length),
      ticketList && ticketList.tickets);
  } catch (e) {
    if (!(e instanceof NobodyLeft)) throw e;
    const entry = entries[e.index];
    return differs(`"${entryText(entry)}": nobody is left to replace line ${entry.replaces}, whose competitor holds every ticket`);
  }
  const lines = [];
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if (e.position !== picks[i] + 1) {
      if (lines.length) report('info', lines.join('\n'));
      const pick = picks[i];
      return differs(`"${entryText(e)}": the seed draws #${pick + 1} ${shown(nameAt(pick))} here`);
    }
    lines.push(`${entryText(e)}: recomputed, the same`);
  }
  report('info', lines.join('\n'));
  report('match', 'The draw is reproduced exactly: same list, same seed, same winners');
  return 'match';
}
