// The offline checker page (tools/verify-draw.html) in headless Chromium on a
// draw of 99,999 winners from 1,000,000 names, and on a draw by tickets
// (record format 3) of 99,999 winners from 1,000,000 ticket holders, beside
// tools/verify_draw.py and `sortivo-cli verify` on the same files.
//
//   node bench/page/bench_page.mjs --cli build/release/cli/sortivo-cli [--names N] [--winners K] [--runs R] [--format 1|3|both]
//
// Prints a markdown table of medians: the time from pressing "Check the draw"
// to the verdict (files already chosen), and the longest the page's own
// thread was busy at a stretch meanwhile (its longest task: what a user
// would feel as a freeze).
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage, checkDraw } from '../../tools/verify-page/test/browser.mjs';
import { ticketRecord, walkedDraws } from '../../tools/verify-page/test/ticket-tests.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const cli = option('--cli', join(root, 'build', 'release', 'cli', 'sortivo-cli'));
const n = Number(option('--names', 1000000));
const k = Number(option('--winners', 99999));
const runs = Number(option('--runs', 5));
const format = option('--format', 'both');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const python = join(root, 'tools', 'verify_draw.py');

const dir = mkdtempSync(join(tmpdir(), 'sortivo-bench-page-'));
try {
  const timed = (command, argv) => {
    const times = [];
    for (let r = 0; r < runs; r++) {
      const t = process.hrtime.bigint();
      const done = spawnSync(command, argv, { stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 1 << 30 });
      times.push(Number(process.hrtime.bigint() - t) / 1e9);
      if (done.status !== 0) throw new Error(`${command} ${argv.join(' ')}: exit ${done.status} ${done.stderr}`);
    }
    return median(times);
  };
  const chromium = execFileSync(process.env.SORTIVO_CHROMIUM || '/usr/bin/chromium', ['--version'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();

  // The page's median time and longest freeze over `runs` checks.
  const onPage = async (record, list) => {
    const { browser, page, requests } = await openPage(join(root, 'tools', 'verify-draw.html'));
    const times = [], stalls = [];
    try {
      for (let r = 0; r < runs; r++) {
        const got = await checkDraw(page, { recordPath: record, listPath: list });
        if (got.outcome !== 'match') throw new Error(`the page says ${got.outcome}: ${got.details.slice(-300)}`);
        times.push(got.seconds);
        stalls.push(got.longestTask);
      }
    } finally {
      await browser.close();
    }
    if (requests.length) throw new Error(`the page made requests: ${requests.join(', ')}`);
    return [median(times), median(stalls)];
  };
  const table = (title, [pageTime, stall], rows) => {
    console.log(`### ${title} (median of ${runs})\n`);
    console.log('| checker | time | longest freeze of the page |');
    console.log('|---|---:|---:|');
    console.log(`| tools/verify-draw.html in ${chromium} | ${pageTime.toFixed(2)} s | ${(stall * 1000).toFixed(0)} ms |`);
    for (const [name, seconds] of rows) console.log(`| ${name} | ${typeof seconds === 'number' ? `${seconds.toFixed(2)} s` : seconds} | |`);
    console.log('');
  };

  // Names as a forum would give them: ASCII, accented letters, other scripts.
  const stems = ['Mario.Rossi', 'DarkWolf', 'josé', 'xX_Shadow_Xx', 'олег', 'Zoë', 'ann lee', '李雷'];
  const nameOf = (i) => `${stems[i % stems.length]}${i}`;

  if (format !== '3') {
    const list = join(dir, 'names.txt');
    writeFileSync(list, Array.from({ length: n }, (_, i) => `${nameOf(i)}\r\n`).join(''));
    const record = join(dir, 'record.txt');
    execFileSync(cli, ['draw', '-n', String(k), '--seed', 'bench seed', '--record', record, list], { stdio: ['ignore', 'ignore', 'inherit'] });
    console.error(`${n} names, ${k} winners in ${dir}`);
    table(`Checking a draw of ${k.toLocaleString('en')} winners from ${n.toLocaleString('en')} names`, await onPage(record, list),
      [['python3 tools/verify_draw.py', timed('python3', [python, record, list])], ['sortivo-cli verify', timed(cli, ['verify', record, list])]]);
  }

  if (format !== '1') {
    // Tickets from 1 to 50, and every 1,000th holder 10,000,000 of them: more
    // than 2^32 in all, so the first picks take two numbers each.
    const tickets = Array.from({ length: n }, (_, i) => [String(i % 1000 === 999 ? 10000000 : 1 + ((i * 7919) % 50)), nameOf(i)]);
    const text = tickets.map(([t, name]) => `${t} ${name}\r\n`).join('');
    const list = join(dir, 'tickets.txt');
    writeFileSync(list, text);
    const fingerprint = createHash('sha256').update(text).digest('hex');
    // Drawn by verify_draw.py (sortivo-cli does not draw by tickets).
    const [positions] = walkedDraws(python, [{ tickets: tickets.map(([t]) => t), seed: 'bench seed', fingerprint, k, repeats: false, replaced: [], fenwick: true }]);
    const record = join(dir, 'tickets-record.txt');
    writeFileSync(record, ticketRecord({ tickets, seed: 'bench seed', k, repeats: false, positions }));
    console.error(`${n} ticket holders, ${k} winners in ${dir}`);
    table(`Checking a draw by tickets (format 3) of ${k.toLocaleString('en')} winners from ${n.toLocaleString('en')} ticket holders`,
      await onPage(record, list), [['python3 tools/verify_draw.py', timed('python3', [python, record, list])], ['sortivo-cli verify', 'does not read format 3']]);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
