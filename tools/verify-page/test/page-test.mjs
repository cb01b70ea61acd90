// tools/verify-draw.html in headless Chromium, against records the program
// wrote, single changes to them, genuine drand beacons and records of format
// 3 (ticket-tests.mjs); beside tools/verify_draw.py and `sortivo-cli verify`
// on the same files.
//
//   node test/page-test.mjs MAKE_DRAW_RECORDS SORTIVO_CLI [PAGE]
//
// Every request the page makes is refused and counted: the test fails if
// there is any.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage, checkDraw } from './browser.mjs';
import { BEACONS } from './beacons.mjs';
import { ticketTests, ticketBeaconTests, ticketList, ticketRecord, walkedDraws } from './ticket-tests.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [maker, cli, pageArg] = process.argv.slice(2);
if (!maker || !cli) {
  console.error('usage: page-test.mjs MAKE_DRAW_RECORDS SORTIVO_CLI [PAGE]');
  process.exit(2);
}
const pagePath = pageArg || join(here, '..', '..', 'verify-draw.html');
const python = join(here, '..', '..', 'verify_draw.py');

let passed = 0;
const failures = [];
const expect = (what, ok, detail = '') => {
  if (ok) passed++;
  else failures.push(`${what}${detail ? ': ' + detail : ''}`);
};

// The page's outcome, the Python checker's and sortivo-cli's, as classes.
const PY = { 0: 'match', 1: 'differs', 2: 'unreadable', 3: 'not-replayable' };
function python3(record, list) {
  const r = spawnSync('python3', [python, record, list]);
  return { outcome: PY[r.status] || `exit ${r.status}`, output: `${r.stdout}${r.stderr}` };
}
// Both command-line checkers exit with the same status for the same input.
function sortivoCli(record, list) {
  const r = spawnSync(cli, ['verify', record, list]);
  return { outcome: PY[r.status] || `exit ${r.status}`, output: `${r.stdout}${r.stderr}` };
}

const dir = mkdtempSync(join(tmpdir(), 'sortivo-page-'));
const { browser, page, requests } = await openPage(pagePath);
try {
  // ---- records the program wrote ---------------------------------------------
  const made = execFileSync(maker, [dir]).toString().trim().split('\n').map((l) => l.split('\t'));
  for (const [name, outcome] of made) {
    const record = join(dir, `${name}.record`), list = join(dir, `${name}.list`);
    const want = outcome === 'match' ? 'match' : 'not-replayable';
    const got = await checkDraw(page, { recordPath: record, listPath: list });
    expect(`${name}: the page`, got.outcome === want, `${got.outcome} (${got.verdict})\n${got.details.slice(-600)}`);
    if (want === 'match') {
      const entries = readFileSync(record, 'latin1').match(/^(Winner|Replacement) /gm).length;
      const recomputed = got.details.match(/: recomputed, the same$/gm) || [];
      expect(`${name}: every winner and replacement shown reproduced`, recomputed.length === entries,
        `${recomputed.length} of ${entries}`);
    }
    expect(`${name}: verify_draw.py agrees`, python3(record, list).outcome === want);
    expect(`${name}: sortivo-cli verify agrees`, sortivoCli(record, list).outcome === want);
  }

  // The worker did the work (the page stayed free), from a page on disk.
  expect('the check ran in a worker', await page.evaluate(() => document.body.dataset.mode) === 'worker',
    await page.evaluate(() => document.body.dataset.mode));

  // ---- pasted from a forum post -----------------------------------------------
  const asciiRecord = join(dir, 'ascii.record'), asciiList = join(dir, 'ascii.list');
  const asciiText = readFileSync(asciiRecord, 'utf8');
  const post = `Quote from: organiser on 20 December\n\n${asciiText.replace(/\r\n/g, '\n').replace(/^/gm, '  ')}\nThanks all!\n`;
  const pasted = await checkDraw(page, { recordText: post, listPath: asciiList });
  expect('a record pasted from a forum post', pasted.outcome === 'match', `${pasted.outcome}: ${pasted.details}`);

  // ---- single changes: each one refused, by all three checkers ----------------
  const listBytes = readFileSync(asciiList);
  const names = listBytes.toString('latin1').split('\r\n').slice(0, -1);
  const firstWinner = asciiText.match(/^Winner 1: .*$/m)[0].replace(/\r$/, '');
  const position = Number(firstWinner.match(/#(\d+)/)[1]);
  const other = position === 1 ? 2 : 1;
  const changed = (source, target, from, to) => {
    const data = readFileSync(source, 'latin1');
    if (!data.includes(from)) throw new Error(`${JSON.stringify(from)} is not in ${source}`);
    const path = join(dir, target);
    writeFileSync(path, data.replace(from, to), 'latin1');
    return path;
  };
  const repeatsText = readFileSync(join(dir, 'repeats.record'), 'latin1');
  const repeatsList = readFileSync(join(dir, 'repeats.list'), 'latin1').split('\r\n');
  const lastReplacement = repeatsText.match(/^Replacement .*$/gm).pop().replace(/\r$/, '');
  const replacedPos = Number(lastReplacement.match(/#(\d+)/)[1]);
  // Another name of the list, and not that of the line it replaces either.
  const positions = new Map([...repeatsText.matchAll(/^(?:Winner|Replacement) (\d+)(?: for winner \d+)?: #(\d+)/gm)].map((m) => [m[1], Number(m[2])]));
  const replacedLinePos = positions.get(lastReplacement.match(/for winner (\d+)/)[1]);
  const swapped = [1, 2, 3].find((p) => p !== replacedPos && p !== replacedLinePos);
  const changes = [
    ['list: one byte of a name', asciiRecord, changed(asciiList, 'byte.list', 'Carl', 'Karl'), 'differs', 'fingerprint'],
    ['list: two names swapped', asciiRecord, changed(asciiList, 'swap.list', 'Ann\r\nBob', 'Bob\r\nAnn'), 'differs', 'fingerprint'],
    ['list: a name more', asciiRecord, changed(asciiList, 'more.list', 'Gus\r\n', 'Gus\r\nHal\r\n'), 'differs', '8 names'],
    ['list: empty', asciiRecord, changed(asciiList, 'empty.list', listBytes.toString('latin1'), ''), 'differs', '0 names'],
    ['list: a name more than the one of a one-name draw', join(dir, 'one-name.record'),
      changed(join(dir, 'one-name.list'), 'one-more.list', 'solo\r\n', 'solo\r\nHal\r\n'), 'differs', 'the record counts 1 competitor, the list has 2 names'],
    ['record: one byte of the seed', changed(asciiRecord, 'seed.record', 'Seed: drand 1234 7a1bc2', 'Seed: drand 1234 7a1bc3'), asciiList, 'differs', 'the seed draws'],
    ['record: repeat mode', changed(asciiRecord, 'mode.record', 'Repeats: not allowed', 'Repeats: allowed'), asciiList, 'differs', 'the seed draws'],
    ['record: winner count edited', changed(asciiRecord, 'count.record', 'Winners asked: 3', 'Winners asked: 2'), asciiList, 'differs', 'asks for 2'],
    ['record: a winner removed', changed(asciiRecord, 'removed.record', firstWinner + '\r\n', ''), asciiList, 'differs', 'asks for 3'],
    ['record: a winner\'s name edited', changed(asciiRecord, 'name.record', firstWinner, firstWinner + 'x'), asciiList, 'differs', `position ${position}`],
    ['record: a winner swapped for another name of the list', changed(asciiRecord, 'other.record', firstWinner,
      `Winner 1: #${other} ${names[other - 1]}`), asciiList, 'differs', 'the seed draws'],
    ['record: a replacement swapped for another name of the list', changed(join(dir, 'repeats.record'), 'other-replacement.record',
      lastReplacement, lastReplacement.replace(/#\d+ .*$/, `#${swapped} ${repeatsList[swapped - 1]}`)), join(dir, 'repeats.list'), 'differs', 'the seed draws'],
    ['record: fingerprint edited', changed(asciiRecord, 'fingerprint.record', 'Fingerprint (SHA-256): ', 'Fingerprint (SHA-256): 0'), asciiList, 'unreadable', 'fingerprint'],
    ['record: empty seed', changed(asciiRecord, 'noseed.record', 'Seed: drand 1234 7a1bc2', 'Seed:'), asciiList, 'unreadable', 'the seed is empty'],
    ['record: not a record', asciiList, asciiList, 'unreadable', 'not a Sortivo draw record'],
  ];
  for (const [what, record, list, want, needle] of changes) {
    const got = await checkDraw(page, { recordPath: record, listPath: list });
    expect(`${what}: the page refuses`, got.outcome === want && got.details.includes(needle),
      `${got.outcome}: ${got.details.slice(-400)}`);
    expect(`${what}: verify_draw.py refuses`, python3(record, list).outcome === want);
    expect(`${what}: sortivo-cli verify refuses`, sortivoCli(record, list).outcome === want);
  }

  // ---- what a dishonest organiser might try: refused, by all three --------------
  const write = (target, text) => {
    const path = join(dir, target);
    writeFileSync(path, text, 'latin1');
    return path;
  };
  const listText = listBytes.toString('latin1');
  const hostile = [
    ['list: a 0x1A hides a name after it', asciiRecord, write('sub.list', `${listText}\x1aZoe\r\n`), 'unreadable', '0x1A'],
    ['record: a 0x1A before a line', changed(asciiRecord, 'sub.record', 'Check:', '\x1aReplacement 4 for winner 1: #2 Bob\r\nCheck:'), asciiList, 'unreadable', '0x1A'],
    ['record: a second, edited record after it', write('second.record', asciiText + asciiText.replace(firstWinner, `Winner 1: #${other} ${names[other - 1]}`)), asciiList, 'unreadable', 'second record title'],
    ['record: a replacement after the Check: line', write('after.record', `${asciiText}Replacement 4 for winner 1: #2 Bob\r\n`), asciiList, 'unreadable', 'after the "Check:" line'],
    ['record: a field before the title', write('before.record', `Seed: round 42\r\n${asciiText}`), asciiList, 'unreadable', 'before the record'],
    ['record: an invisible character in the seed', changed(asciiRecord, 'invisible.record', 'Seed: drand 1234 7a1bc2', 'Seed: drand 1234 7a1bc2\xe2\x80\x8b'), asciiList, 'unreadable', 'visible form'],
    ['record: two spaces in the seed', changed(asciiRecord, 'spaces.record', 'Seed: drand 1234 7a1bc2', 'Seed: drand  1234 7a1bc2'), asciiList, 'unreadable', 'visible form'],
    ['record: drand lines in a record of format 1', changed(asciiRecord, 'format1-drand.record', '\r\nWinner 1:', '\r\ndrand network: quicknet\r\nWinner 1:'), asciiList, 'unreadable', 'was expected'],
    ['record: a format this checker does not know', changed(asciiRecord, 'format4.record', 'format 1', 'format 4'), asciiList, 'unreadable', 'format 4'],
  ];
  for (const [what, record, list, want, needle] of hostile) {
    const got = await checkDraw(page, { recordPath: record, listPath: list });
    expect(`${what}: the page refuses`, got.outcome === want && got.details.includes(needle), `${got.outcome}: ${got.details.slice(-400)}`);
    expect(`${what}: verify_draw.py refuses`, python3(record, list).outcome === want, python3(record, list).output.slice(-300));
    expect(`${what}: sortivo-cli verify refuses`, sortivoCli(record, list).outcome === want, sortivoCli(record, list).output.slice(-300));
  }
  // What a forum or an editor does to honest files is no reason to refuse.
  const kept = [
    ['record: saved with a byte-order mark', write('bom.record', `\xef\xbb\xbf${asciiText}`), asciiList, ''],
    ['list: re-saved with LF line ends', asciiRecord, write('lf.list', listText.replace(/\r\n/g, '\n')), 'NOTE: the list file'],
  ];
  for (const [what, record, list, needle] of kept) {
    const got = await checkDraw(page, { recordPath: record, listPath: list });
    expect(`${what}: the page reproduces the draw`, got.outcome === 'match' && got.details.includes(needle), `${got.outcome}: ${got.details.slice(-400)}`);
    expect(`${what}: verify_draw.py agrees`, python3(record, list).outcome === 'match');
    expect(`${what}: sortivo-cli verify agrees`, sortivoCli(record, list).outcome === 'match');
  }

  // ---- drand beacons: genuine ones pass, one changed byte fails ----------------
  const beaconList = join(dir, 'ascii.list');
  const drawWith = (seed, tag) => {
    const record = join(dir, `${tag}.record`);
    execFileSync(cli, ['draw', '-n', '3', '--seed', seed, '--record', record, beaconList], { stdio: ['ignore', 'ignore', 'inherit'] });
    return readFileSync(record, 'latin1');
  };
  const beaconLines = (b) => [`drand network: ${b.network}`, `drand round: ${b.round}`, `drand signature: ${b.signature}`,
    ...(b.previous_signature ? [`drand previous signature: ${b.previous_signature}`] : [])].join('\r\n');
  const withBeacon = (text, beacon, changes = {}) => {
    const lines = `${beaconLines({ ...beacon, ...changes })}\r\n`;
    return text.replace('Sortivo draw record, format 1', 'Sortivo draw record, format 2').replace(/(^Seed: .*\r\n)/m, `$1${lines}`);
  };
  const flip = (hexText, at = 10) => hexText.slice(0, at) + ((parseInt(hexText[at], 16) ^ 1).toString(16)) + hexText.slice(at + 1);
  for (const beacon of BEACONS) {
    const tag = `${beacon.network}-${beacon.round}`;
    const drawn = drawWith(beacon.randomness, tag);
    const genuine = join(dir, `${tag}-beacon.record`);
    writeFileSync(genuine, withBeacon(drawn, beacon), 'latin1');
    const got = await checkDraw(page, { recordPath: genuine, listPath: beaconList });
    expect(`${tag}: a genuine beacon passes in the page`, got.outcome === 'match' &&
      got.details.includes(`the randomness of drand ${beacon.network} round ${beacon.round}`), `${got.outcome}: ${got.details}`);
    expect(`${tag}: a genuine beacon passes verify_draw.py`, python3(genuine, beaconList).outcome === 'match', python3(genuine, beaconList).output.slice(-300));
    expect(`${tag}: a genuine beacon passes sortivo-cli verify`, sortivoCli(genuine, beaconList).outcome === 'match', sortivoCli(genuine, beaconList).output.slice(-300));

    // The SHA-256 link is checked by all three; the signature itself only by the page.
    const mutants = [
      ['one byte of the signature', withBeacon(drawn, beacon, { signature: flip(beacon.signature) }), 'not the SHA-256', true],
      ['one byte of the randomness', withBeacon(drawn, beacon).replace(`Seed: ${beacon.randomness}`, `Seed: ${flip(beacon.randomness)}`), 'not the SHA-256', true],
      ['the round', withBeacon(drawn, beacon, { round: beacon.round + 1 }), 'signature of round', false],
    ];
    if (beacon.previous_signature)
      mutants.push(['one byte of the previous signature', withBeacon(drawn, beacon, { previous_signature: flip(beacon.previous_signature) }), 'signature of round', false]);
    for (const [what, text, needle, everyChecker] of mutants) {
      const path = join(dir, `${tag}-${what.replace(/\W+/g, '-')}.record`);
      writeFileSync(path, text, 'latin1');
      const bad = await checkDraw(page, { recordPath: path, listPath: beaconList });
      expect(`${tag}: ${what} changed: the page refuses`, bad.outcome === 'differs' && bad.details.includes(needle),
        `${bad.outcome}: ${bad.details.slice(-300)}`);
      if (everyChecker) {
        const py = python3(path, beaconList), native = sortivoCli(path, beaconList);
        expect(`${tag}: ${what} changed: verify_draw.py refuses`, py.outcome === 'differs' && py.output.includes(needle), py.output.slice(-300));
        expect(`${tag}: ${what} changed: sortivo-cli verify refuses`, native.outcome === 'differs' && native.output.includes(needle), native.output.slice(-300));
      }
    }
  }
  // A made-up signature whose SHA-256 is the seed, with a draw that matches
  // that seed: only the BLS check can tell.
  {
    const q = BEACONS.find((b) => b.network === 'quicknet');
    const forged = flip(q.signature, 40);
    const seed = createHash('sha256').update(Buffer.from(forged, 'hex')).digest('hex');
    const drawn = drawWith(seed, 'forged');
    const path = join(dir, 'forged-beacon.record');
    writeFileSync(path, withBeacon(drawn, { ...q, signature: forged, randomness: seed }), 'latin1');
    const got = await checkDraw(page, { recordPath: path, listPath: beaconList });
    expect('a made-up signature with its own SHA-256 as the seed: the page refuses', got.outcome === 'differs' &&
      got.details.includes('is not drand quicknet\'s signature of round'), `${got.outcome}: ${got.details.slice(-300)}`);
  }

  // ---- records of format 3: tickets -------------------------------------------
  await ticketTests({ page, dir, expect, python3, sortivoCli, pythonChecker: python });
  await ticketBeaconTests({ page, dir, expect, python3, pythonChecker: python, beacons: BEACONS, withBeaconLines: beaconLines, flip });

  // ---- no network, ever --------------------------------------------------------
  const probe = await page.evaluate(async () => {
    try {
      await fetch('https://example.com/beacon');
      return 'reached';
    } catch {
      return 'refused';
    }
  });
  const violated = await page.evaluate(() => window.__violations.slice());
  expect('the Content-Security-Policy refuses a fetch', probe === 'refused' && violated.includes('connect-src'),
    `${probe}, violations ${violated}`);
  expect('the page made no request at all', requests.length === 0, requests.join(', '));
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}

// ---- without a worker the page still checks, in slices ------------------------
{
  const again = await openPage(pagePath, { noWorker: true });
  try {
    const dir2 = mkdtempSync(join(tmpdir(), 'sortivo-page-'));
    execFileSync(maker, [dir2]);
    const got = await checkDraw(again.page, { recordPath: join(dir2, 'large-pool.record'), listPath: join(dir2, 'large-pool.list') });
    const mode = await again.page.evaluate(() => document.body.dataset.mode);
    expect('without a worker: the check runs on the page', got.outcome === 'match' && mode === 'page', `${got.outcome} ${mode}`);
    // A ticket list of 20,000 names and 2,000 winners, drawn by verify_draw.py.
    const tickets = Array.from({ length: 20000 }, (_, c) => [String(1 + (c * 7919) % 13), `holder ${c + 1}`]);
    const list = ticketList(tickets);
    const fingerprint = createHash('sha256').update(Buffer.from(list, 'latin1')).digest('hex');
    const [positions] = walkedDraws(python, [{ tickets: tickets.map(([t]) => t), seed: 'round 42', fingerprint, k: 2000, repeats: false, replaced: [], fenwick: true }]);
    writeFileSync(join(dir2, 'tickets.list'), list, 'latin1');
    writeFileSync(join(dir2, 'tickets.record'), ticketRecord({ tickets, k: 2000, repeats: false, positions }), 'latin1');
    const ticketsGot = await checkDraw(again.page, { recordPath: join(dir2, 'tickets.record'), listPath: join(dir2, 'tickets.list') });
    expect('without a worker: a ticket record of 2,000 winners from 20,000 holders', ticketsGot.outcome === 'match' &&
      await again.page.evaluate(() => document.body.dataset.mode) === 'page', `${ticketsGot.outcome}: ${ticketsGot.details.slice(-300)}`);
    expect('without a worker: no request either', again.requests.length === 0, again.requests.join(', '));
    rmSync(dir2, { recursive: true, force: true });
  } finally {
    await again.browser.close();
  }
}

for (const f of failures) console.log(`FAIL: ${f}`);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
