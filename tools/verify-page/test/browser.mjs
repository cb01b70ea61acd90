// Drives tools/verify-draw.html in headless Chromium the way an entrant uses
// it (choose the files or paste the record, press the button, read the
// verdict) while refusing and counting every request the page makes.
import puppeteer from 'puppeteer-core';
import { pathToFileURL } from 'node:url';

export const CHROMIUM = process.env.SORTIVO_CHROMIUM || '/usr/bin/chromium';

export async function openPage(pagePath, { noWorker = false } = {}) {
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    // Root has no sandbox in containers; the proxy and resolver rules make
    // sure nothing could leave the machine even if a request slipped past the
    // interception below.
    args: ['--no-sandbox', '--proxy-server=127.0.0.1:9', '--host-resolver-rules=MAP * ~NOTFOUND',
      '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-default-apps'],
  });
  const page = await browser.newPage();
  const url = pathToFileURL(pagePath).href;
  const requests = [];
  const violations = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url() === url) return request.continue();
    requests.push(request.url());
    return request.abort('blockedbyclient');
  });
  // Workers' requests are refused the same way.
  browser.on('targetcreated', async (target) => {
    if (target.type() !== 'worker') return;
    const session = await target.createCDPSession().catch(() => null);
    if (!session) return;
    await session.send('Fetch.enable', { patterns: [{ urlPattern: '*' }] }).catch(() => {});
    session.on('Fetch.requestPaused', ({ requestId, request }) => {
      requests.push(request.url);
      session.send('Fetch.failRequest', { requestId, errorReason: 'BlockedByClient' }).catch(() => {});
    });
  });
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/.test(m.text())) violations.push(m.text());
  });
  // Long tasks on the page's thread: what a user would feel as a freeze.
  await page.evaluateOnNewDocument(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
  });
  if (noWorker) await page.evaluateOnNewDocument(() => { delete window.Worker; });
  await page.goto(url, { waitUntil: 'load' });
  await page.evaluate(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
  });
  return { browser, page, url, requests, violations };
}

// Chooses the files (or pastes the record's text), presses "Check the draw"
// and waits for the verdict. Returns { outcome, verdict, details, seconds }.
export async function checkDraw(page, { recordPath, recordText, listPath }) {
  await page.evaluate(() => {
    document.getElementById('record-text').value = '';
    document.getElementById('record-file').value = '';
    document.getElementById('list-file').value = '';
    document.getElementById('record-name').textContent = 'none yet';
    document.getElementById('list-name').textContent = 'none yet';
    document.body.dataset.outcome = '';
  });
  if (recordPath) await (await page.$('#record-file')).uploadFile(recordPath);
  if (recordText !== undefined) {
    await page.$eval('#record-text', (box, text) => {
      box.value = text;
      box.dispatchEvent(new Event('input'));
    }, recordText);
  }
  if (listPath) await (await page.$('#list-file')).uploadFile(listPath);
  // The file pickers read asynchronously: wait until both are taken.
  await page.waitForFunction(() => !/none yet/.test(document.getElementById('list-name').textContent) &&
    !/none yet/.test(document.getElementById('record-name').textContent), { timeout: 60000 });
  const started = Date.now();
  const clicked = await page.evaluate(() => performance.now());
  await page.click('#check');
  await page.waitForFunction(() => {
    const o = document.body.dataset.outcome;
    return o && o !== 'running';
  }, { timeout: 120000, polling: 20 });
  const seconds = (Date.now() - started) / 1000;
  return page.evaluate((s, from) => ({
    longestTask: Math.max(0, ...window.__longTasks.filter(([at]) => at >= from).map(([, d]) => d)) / 1000,
    outcome: document.body.dataset.outcome,
    verdict: document.getElementById('verdict').textContent,
    details: document.getElementById('details').report,
    seconds: s,
  }), seconds, clicked);
}
