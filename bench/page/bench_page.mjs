// The offline checker page (tools/verify-draw.html) in headless Chromium on a
// draw of 99,999 winners from 1,000,000 names, beside tools/verify_draw.py
// and `sortivo-cli verify` on the same files.
//
//   node bench/page/bench_page.mjs --cli build/release/cli/sortivo-cli [--names N] [--winners K] [--runs R]
//
// Prints a markdown table of medians: the time from pressing "Check the draw"
// to the verdict (files already chosen), and the longest the page's own
// thread was busy at a stretch meanwhile (its longest task: what a user
// would feel as a freeze).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage, checkDraw } from '../../tools/verify-page/test/browser.mjs';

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
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(join(tmpdir(), 'sortivo-bench-page-'));
try {
  // Names as a forum would give them: ASCII, accented letters, other scripts.
  const stems = ['Mario.Rossi', 'DarkWolf', 'josé', 'xX_Shadow_Xx', 'олег', 'Zoë', 'ann lee', '李雷'];
  const lines = [];
  for (let i = 0; i < n; i++) lines.push(`${stems[i % stems.length]}${i}\r\n`);
  const list = join(dir, 'names.txt');
  writeFileSync(list, lines.join(''));
  const record = join(dir, 'record.txt');
  execFileSync(cli, ['draw', '-n', String(k), '--seed', 'bench seed', '--record', record, list], { stdio: ['ignore', 'ignore', 'inherit'] });
  console.error(`${n} names, ${k} winners in ${dir}`);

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

  const { browser, page, requests } = await openPage(join(root, 'tools', 'verify-draw.html'));
  const pageTimes = [], stalls = [];
  try {
    for (let r = 0; r < runs; r++) {
      const got = await checkDraw(page, { recordPath: record, listPath: list });
      if (got.outcome !== 'match') throw new Error(`the page says ${got.outcome}: ${got.details.slice(-300)}`);
      pageTimes.push(got.seconds);
      stalls.push(got.longestTask);
    }
  } finally {
    await browser.close();
  }
  if (requests.length) throw new Error(`the page made requests: ${requests.join(', ')}`);
  const chromium = execFileSync(process.env.SORTIVO_CHROMIUM || '/usr/bin/chromium', ['--version'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  const python = timed('python3', [join(root, 'tools', 'verify_draw.py'), record, list]);
  const native = timed(cli, ['verify', record, list]);

  console.log(`### Checking a draw of ${k.toLocaleString('en')} winners from ${n.toLocaleString('en')} names (median of ${runs})\n`);
  console.log('| checker | time | longest freeze of the page |');
  console.log('|---|---:|---:|');
  console.log(`| tools/verify-draw.html in ${chromium} | ${median(pageTimes).toFixed(2)} s | ${(median(stalls) * 1000).toFixed(0)} ms |`);
  console.log(`| python3 tools/verify_draw.py | ${python.toFixed(2)} s | |`);
  console.log(`| sortivo-cli verify | ${native.toFixed(2)} s | |`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
