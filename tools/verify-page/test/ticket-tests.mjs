// Records of format 3 (tickets) on the page: the documentation's examples
// (tests/tools/ticket-example.txt), replacements with repeats, random ticket
// lists against the documented walk, single changes, drand beacons. Beside
// tools/verify_draw.py wherever it reads the same rules; sortivo-cli verify
// does not read format 3.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkDraw } from './browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const EXAMPLES = join(here, '..', '..', '..', 'tests', 'tools', 'ticket-example.txt');
const MAX_TICKETS = (1n << 63n) - 1n;

// Replacements with repeats: one pick r in [0, T - t(c)) for the competitor c
// replaced, moved past c's range [C(c), C(c) + t(c)) when r >= C(c). Worked
// out by hand from that rule on the examples' streams (ticket-example.txt's
// lists and seed); ticket-example.txt's own lines for these draws are left
// out here. The trace says which pick bound each replacement uses.
export const REPEAT_REPLACEMENTS = [
  // Dora (#4, C 5, t 2) replaced: r = 3 in [0, 6) is Bob; Eve (#5, C 7, t 1): r = 2 in [0, 7) is Bob.
  ['tickets', 2, [2, 1], [5, 4, 2, 2]],
  // Then Bob (#2, C 1, t 3) replaced: r = 4 in [0, 5) is moved to 7, Eve.
  ['tickets', 3, [3, 1, 4], [5, 4, 4, 2, 2, 5]],
  // Bob replaced: bound 4,000,000,004 < 2^32, a 32-bit pick (2,941,974,314 -> 7,941,974,314, Dora);
  // Dora replaced: bound 5,000,000,004, a 64-bit pick (2,338,116,718, Bob).
  ['64-bit picks', 2, [1, 2, 3], [2, 2, 4, 4, 2]],
  // Ann holds all but one ticket: the pick in [0, 1) is 0, moved past Ann's range to Bob (it still
  // takes a number from the stream); Bob replaced: a 64-bit pick in [0, 2^63 - 2), Ann.
  ['the most tickets', 1, [1], [1, 2]],
  ['the most tickets', 2, [1, 2, 3], [1, 1, 2, 2, 1]],
];

// tests/tools/ticket-example.txt, as its first lines describe it.
export function loadExamples(path = EXAMPLES) {
  const examples = [];
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const space = line.indexOf(' ');
    const key = line.slice(0, space), value = line.slice(space + 1);
    if (key === 'example') {
      examples.push({ name: value, tickets: [], streams: {}, draws: [] });
      continue;
    }
    const example = examples[examples.length - 1];
    if (key === 'ticket') {
      const at = value.indexOf(' ');
      example.tickets.push([value.slice(0, at), value.slice(at + 1)]);
    } else if (key === 'seed') {
      example.seed = value;
    } else if (key === 'fingerprint') {
      example.fingerprint = value;
    } else if (key === 'stream') {
      const [mode, ...numbers] = value.split(' ');
      example.streams[mode] = numbers;
    } else if (key === 'draw') {
      const [mode, rest] = [value.slice(0, value.indexOf(' ')), value.slice(value.indexOf(' ') + 1)];
      const [asked, drawn] = rest.split(' = ');
      const [k, ...replaced] = asked.split(' ').map(Number);
      example.draws.push({ repeats: mode === 'repeats', k, replaced, positions: drawn.split(' ').map(Number) });
    } else {
      throw new Error(`ticket-example.txt: unknown line ${JSON.stringify(line)}`);
    }
  }
  return examples;
}

// Tickets are [count, name] pairs, counts as decimal text.
export const ticketList = (tickets) => tickets.map(([t, name]) => `${t} ${name}\r\n`).join('');
const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const totalOf = (tickets) => tickets.reduce((sum, [t]) => sum + BigInt(t), 0n);

// A record of format 3 as the documentation lays it out.
export function ticketRecord({ tickets, seed = 'round 42', k, repeats, replaced = [], positions, beacon = '', system = false }) {
  const lines = ['Sortivo draw record, format 3', 'Program: Sortivo 2.0', 'Local time: 2026-12-20 19:02:11.348 (UTC+01:00)',
    'UTC time: 2026-12-20 18:02:11.348', `Competitors: ${tickets.length}`, `Tickets: ${totalOf(tickets)}`,
    `Fingerprint (SHA-256): ${sha256(ticketList(tickets))}`, `Winners asked: ${k}`,
    `Repeats: ${repeats ? 'allowed' : 'not allowed'}`];
  lines.push(...(system ? ['Random source: system, not replayable'] : ['Random source: public seed', `Seed: ${seed}`]));
  if (beacon) lines.push(beacon);
  positions.forEach((p, i) => {
    const head = i < k ? `Winner ${i + 1}` : `Replacement ${i + 1} for winner ${replaced[i - k]}`;
    const name = tickets[p - 1][1];
    lines.push(name ? `${head}: #${p} ${name}` : `${head}: #${p}`);
  });
  lines.push('Check: sortivo-verify-draw RECORD LIST (or: sortivo-cli verify RECORD LIST)');
  return lines.map((l) => `${l}\r\n`).join('');
}

// The positions of each job's draw, walked by ticket_draws.py on
// verify_draw.py's stream.
export function walkedDraws(pythonChecker, jobs) {
  const r = spawnSync('python3', [join(here, 'ticket_draws.py'), pythonChecker],
    { input: JSON.stringify(jobs), maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`ticket_draws.py: exit ${r.status}: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// A small random number generator, so the random lists are the same on every run.
function chance(seed) {
  let state = seed >>> 0;
  return (below) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state % below;
  };
}

export async function ticketTests({ page, dir, expect, python3, sortivoCli, pythonChecker }) {
  const write = (target, text) => {
    const path = join(dir, target);
    writeFileSync(path, text, 'latin1');
    return path;
  };
  const expectMatch = async (what, record, list, { pythonToo = true } = {}) => {
    const got = await checkDraw(page, { recordPath: record, listPath: list });
    const entries = readFileSync(record, 'latin1').match(/^(Winner|Replacement) /gm).length;
    const recomputed = (got.details || '').match(/: recomputed, the same$/gm) || [];
    expect(`${what}: the page reproduces every line`, got.outcome === 'match' && recomputed.length === entries,
      `${got.outcome}, ${recomputed.length} of ${entries} lines: ${(got.details || '').slice(-400)}`);
    if (pythonToo) {
      const py = python3(record, list);
      expect(`${what}: verify_draw.py agrees`, py.outcome === 'match', py.output.slice(-300));
      const native = sortivoCli(record, list);
      expect(`${what}: sortivo-cli verify agrees`, native.outcome === 'match', native.output.slice(-300));
    }
    return got;
  };

  // ---- the documentation's examples --------------------------------------------
  const examples = loadExamples();
  expect('ticket-example.txt holds its three examples', examples.length === 3, `${examples.length}`);
  for (const example of examples) {
    const list = ticketList(example.tickets);
    expect(`ticket example ${example.name}: the list's fingerprint`, sha256(list) === example.fingerprint, sha256(list));
    const listPath = write(`example-${examples.indexOf(example)}.list`, list);
    for (const d of example.draws) {
      const what = `ticket example ${example.name}, draw ${d.repeats ? 'repeats' : 'no-repeats'} ${d.k} ${d.replaced.join(' ')}`;
      const record = write('example.record', ticketRecord({ tickets: example.tickets, seed: example.seed, ...d }));
      await expectMatch(what, record, listPath);
    }
  }

  // ---- replacements with repeats: one pick among everyone else's tickets --------
  const byName = new Map(examples.map((e) => [e.name, e]));
  const vectorJobs = REPEAT_REPLACEMENTS.map(([name, k, replaced]) => {
    const e = byName.get(name);
    return { tickets: e.tickets.map(([t]) => t), seed: e.seed, fingerprint: e.fingerprint, k, repeats: true, replaced };
  });
  const walkedVectors = walkedDraws(pythonChecker, vectorJobs);
  for (const [index, [name, k, replaced, positions]] of REPEAT_REPLACEMENTS.entries()) {
    const e = byName.get(name);
    const what = `ticket example ${name}, repeats ${k} replacing ${replaced.join(' ')}`;
    expect(`${what}: the documented walk draws the same`, walkedVectors[index].join(' ') === positions.join(' '),
      walkedVectors[index].join(' '));
    const listPath = write('vector.list', ticketList(e.tickets));
    await expectMatch(what, write('vector.record', ticketRecord({ tickets: e.tickets, k, repeats: true, replaced, positions })),
      listPath);
  }
  {
    // The rule it replaces, drawing again until the pick is not the competitor
    // replaced, gives Dora (#4) for the last line: refused.
    const e = byName.get('tickets');
    const record = write('old-rule.record', ticketRecord({ tickets: e.tickets, k: 3, repeats: true, replaced: [3, 1, 4], positions: [5, 4, 4, 2, 2, 4] }));
    const got = await checkDraw(page, { recordPath: record, listPath: write('old-rule.list', ticketList(e.tickets)) });
    expect('a replacement drawn by drawing again until it differs: refused', got.outcome === 'differs' &&
      got.details.includes('"Replacement 6 for winner 4: #4 Dora": the seed draws #5 Eve here'), `${got.outcome}: ${got.details.slice(-300)}`);
  }

  // ---- random ticket lists against the documented walk ----------------------------
  const random = chance(20261220);
  const choices = ['1', '1', '2', '3', '7', '100', String(2 ** 31), String(2 ** 33), String(2n ** 62n)];
  const trials = [];
  while (trials.length < 40) {
    const n = 1 + random(30);
    const tickets = Array.from({ length: n }, (_, c) => [choices[random(choices.length)], `Name ${c + 1}`]);
    if (totalOf(tickets) > MAX_TICKETS || tickets.every(([t]) => t === '1')) continue;
    const repeats = trials.length % 2 === 1;
    const k = 1 + random(n);
    const replaced = [];
    const wanted = repeats ? (n > 1 ? random(5) : 0) : random(n - k + 1);
    while (replaced.length < wanted) {
      const line = 1 + random(k + replaced.length);
      if (!replaced.includes(line)) replaced.push(line);
    }
    trials.push({ tickets, k, repeats, replaced });
  }
  const walkedTrials = walkedDraws(pythonChecker, trials.map((t) => ({
    tickets: t.tickets.map(([c]) => c), seed: 'round 42', fingerprint: sha256(ticketList(t.tickets)), k: t.k, repeats: t.repeats, replaced: t.replaced,
  })));
  for (const [index, t] of trials.entries()) {
    const what = `random ticket list ${index} (${t.tickets.length} names, ${t.repeats ? 'repeats' : 'no repeats'}, ${t.k} winners, replacing ${t.replaced.join(' ') || 'none'})`;
    const record = write('random.record', ticketRecord({ ...t, positions: walkedTrials[index] }));
    // verify_draw.py is held to the same rule wherever it is unchanged.
    await expectMatch(what, record, write('random.list', ticketList(t.tickets)));
  }

  // ---- single changes: each one refused with the first thing that differs ---------
  const ex = byName.get('tickets');
  const baseList = ticketList(ex.tickets);
  const listPath = write('tickets.list', baseList);
  const baseText = ticketRecord({ tickets: ex.tickets, k: 2, repeats: false, replaced: [2, 1], positions: [4, 5, 2, 1] });
  const baseRecord = write('tickets.record', baseText);
  await expectMatch('a ticket record', baseRecord, listPath);
  const edit = (text, from, to) => {
    if (!text.includes(from)) throw new Error(`${JSON.stringify(from)} is not in the text`);
    return text.replace(from, to);
  };
  const listEdit = (target, from, to) => write(target, edit(baseList, from, to));
  const recordEdit = (target, from, to) => write(target, edit(baseText, from, to));
  // [what, record, list, outcome, needle, verify_draw.py reads this rule too]
  const changes = [
    ['list: one ticket count', baseRecord, listEdit('count.list', '3 Bob', '4 Bob'), 'differs', 'the record counts 8 tickets, the list\'s add up to 9', true],
    ['list: one name', baseRecord, listEdit('name.list', '1 Carl', '1 Karl'), 'differs', 'the list\'s fingerprint is', true],
    ['list: a ticket moved to another name', baseRecord, listEdit('moved.list', '3 Bob\r\n1 Carl', '2 Bob\r\n2 Carl'), 'differs', 'the list\'s fingerprint is', true],
    ['list: two names swapped with their tickets', baseRecord, listEdit('swapped.list', '1 Ann\r\n3 Bob', '3 Bob\r\n1 Ann'), 'differs', 'the list\'s fingerprint is', true],
    ['list: the names-only list instead', baseRecord, write('names-only.list', 'Ann\r\nBob\r\nCarl\r\nDora\r\nEve\r\n'), 'unreadable', 'line 1 of the list does not start with a number of tickets', true],
    ['list: a count of 0', baseRecord, listEdit('zero.list', '1 Carl', '0 Carl'), 'unreadable', 'line 3 of the list: "0" tickets is not a plain decimal number of at least 1', true],
    ['list: a count with a leading zero', baseRecord, listEdit('leading.list', '3 Bob', '03 Bob'), 'unreadable', 'line 2 of the list: "03" tickets', true],
    ['list: a count and no space', baseRecord, listEdit('nospace.list', '2 Dora', '2\tDora'), 'unreadable', 'line 4 of the list does not start', true],
    ['list: more than 2^63 - 1 tickets in all', baseRecord, listEdit('limit.list', '3 Bob', `${MAX_TICKETS - 4n} Bob`), 'unreadable', 'line 5 of the list: the tickets add up to more than 9223372036854775807', true],
    ['list: a count of 20 digits', baseRecord, listEdit('digits.list', '3 Bob', '10000000000000000000 Bob'), 'unreadable', 'line 2 of the list: the tickets add up to more than', true],
    ['list: a name more', baseRecord, write('more.list', `${baseList}1 Fay\r\n`), 'differs', 'the list has 6 names', true],
    ['record: the Tickets total', recordEdit('total.record', 'Tickets: 8', 'Tickets: 9'), listPath, 'differs', 'the record counts 9 tickets, the list\'s add up to 8', true],
    ['record: the Tickets total and a ticket count alike', recordEdit('both.record', 'Tickets: 8', 'Tickets: 9'), listEdit('both.list', '3 Bob', '4 Bob'), 'differs', 'the list\'s fingerprint is', true],
    ['record: a winner\'s name', recordEdit('winner-name.record', 'Winner 1: #4 Dora', 'Winner 1: #4 Dorx'), listPath, 'differs', '"Winner 1: #4 Dorx": position 4 of the list is "Dora"', true],
    ['record: a replacement swapped for another name', recordEdit('replacement.record', 'Replacement 4 for winner 1: #1 Ann', 'Replacement 4 for winner 1: #3 Carl'), listPath, 'differs', 'the seed draws #1 Ann here', true],
    ['record: the repeat mode', recordEdit('mode.record', 'Repeats: not allowed', 'Repeats: allowed'), listPath, 'differs', 'the seed draws', true],
    ['record: the seed', recordEdit('seed.record', 'Seed: round 42', 'Seed: round 43'), listPath, 'differs', 'the seed draws', true],
    ['record: no Tickets: line', recordEdit('no-tickets.record', 'Tickets: 8\r\n', ''), listPath, 'unreadable', '"Tickets:" was expected', true],
    ['record: a Tickets total beyond 2^64 - 1', recordEdit('huge.record', 'Tickets: 8', 'Tickets: 18446744073709551616'), listPath, 'unreadable', 'the number of tickets is not a plain decimal number', true],
    ['record: a Tickets: line in a record of format 1', recordEdit('format1.record', 'format 3', 'format 1'), listPath, 'unreadable', '"Fingerprint (SHA-256):" was expected', true],
    // verify_draw.py does not count "Tickets:" as a record field yet.
    ['record: a Tickets: line after the Check: line', write('after.record', `${baseText}Tickets: 9\r\n`), listPath, 'unreadable', 'after the "Check:" line looks like part of the record', true],
    ['record: a Tickets: line before the title', write('before.record', `tickets : 9\r\n${baseText}`), listPath, 'unreadable', 'before the record\'s title looks like part of the record', true],
  ];
  for (const [what, record, list, want, needle, pythonToo] of changes) {
    const got = await checkDraw(page, { recordPath: record, listPath: list });
    expect(`${what}: the page refuses`, got.outcome === want && got.details.includes(needle), `${got.outcome}: ${got.details.slice(-400)}`);
    if (pythonToo) {
      const py = python3(record, list);
      expect(`${what}: verify_draw.py refuses`, py.outcome === want, py.output.slice(-300));
      const native = sortivoCli(record, list);
      expect(`${what}: sortivo-cli verify refuses`, native.outcome === want, native.output.slice(-300));
    }
  }
  {
    const system = write('system.record', ticketRecord({ tickets: ex.tickets, k: 2, repeats: true, positions: [2, 2], system: true }));
    const got = await checkDraw(page, { recordPath: system, listPath });
    expect('a ticket record of the system source: not replayable', got.outcome === 'not-replayable', `${got.outcome}: ${got.details.slice(-300)}`);
    expect('a ticket record of the system source: verify_draw.py agrees', python3(system, listPath).outcome === 'not-replayable');
    const lf = write('lf.list', baseList.replace(/\r\n/g, '\n'));
    const kept = await checkDraw(page, { recordPath: baseRecord, listPath: lf });
    expect('a ticket list re-saved with LF line ends: reproduced, with a note', kept.outcome === 'match' &&
      kept.details.includes('not the ticket list byte for byte') && kept.details.includes('List: 5 names, 8 tickets'), `${kept.outcome}: ${kept.details.slice(-400)}`);
  }
}

// Format 3 with a drand beacon: the drand lines of format 2 after the seed,
// checked as format 2 says, the BLS signature included.
export async function ticketBeaconTests({ page, dir, expect, python3, pythonChecker, beacons, withBeaconLines, flip }) {
  const tickets = [['5', 'Ann'], ['1', 'Bob'], ['12', 'Carl'], ['3', 'Dora'], ['1', 'Eve'], ['40', 'Fay'], ['2', 'Gus']];
  const listPath = join(dir, 'beacon-tickets.list');
  writeFileSync(listPath, ticketList(tickets), 'latin1');
  for (const beacon of beacons) {
    const tag = `${beacon.network}-${beacon.round}, tickets`;
    const draws = [{ k: 3, repeats: false, replaced: [1, 4] }, { k: 3, repeats: true, replaced: [] }];
    const walked = walkedDraws(pythonChecker, draws.map((d) => ({
      tickets: tickets.map(([t]) => t), seed: beacon.randomness, fingerprint: sha256(ticketList(tickets)), ...d,
    })));
    for (const [index, d] of draws.entries()) {
      const make = (changes = {}) => ticketRecord({ tickets, seed: beacon.randomness, ...d, positions: walked[index],
        beacon: withBeaconLines({ ...beacon, ...changes }) });
      const what = `${tag}, ${d.repeats ? 'repeats' : 'no repeats'}`;
      const genuine = join(dir, 'beacon-tickets.record');
      writeFileSync(genuine, make(), 'latin1');
      const got = await checkDraw(page, { recordPath: genuine, listPath });
      expect(`${what}: a genuine beacon passes in the page`, got.outcome === 'match' &&
        got.details.includes(`the randomness of drand ${beacon.network} round ${beacon.round}`), `${got.outcome}: ${got.details.slice(-400)}`);
      expect(`${what}: a genuine beacon passes verify_draw.py`, python3(genuine, listPath).outcome === 'match', python3(genuine, listPath).output.slice(-300));
      const mutants = [
        ['one byte of the signature', make({ signature: flip(beacon.signature) }), 'not the SHA-256', true],
        ['the round', make({ round: beacon.round + 1 }), 'signature of round', false],
      ];
      for (const [change, text, needle, pythonToo] of mutants) {
        const path = join(dir, 'beacon-tickets-changed.record');
        writeFileSync(path, text, 'latin1');
        const bad = await checkDraw(page, { recordPath: path, listPath });
        expect(`${what}: ${change} changed: the page refuses`, bad.outcome === 'differs' && bad.details.includes(needle), `${bad.outcome}: ${bad.details.slice(-300)}`);
        if (pythonToo) {
          const py = python3(path, listPath);
          expect(`${what}: ${change} changed: verify_draw.py refuses`, py.outcome === 'differs' && py.output.includes(needle), py.output.slice(-300));
        }
      }
    }
  }
}
