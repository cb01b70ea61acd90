// The page: where the record and the list come from, and what the check says.

const $ = (id) => document.getElementById(id);

const VERDICT = {
  match: 'Reproduced: the draw is exactly what the record says.',
  differs: 'NOT reproduced: something differs from the record.',
  unreadable: 'Cannot check: the record or the list is not readable.',
  'not-replayable': 'Cannot be replayed: the draw came from the organiser\'s own computer.',
  failed: 'The check stopped with an error.',
};

export function startPage(ownSource, check, networks) {
  const inputs = { record: null, list: null };

  const describe = (which, text) => {
    $(which + '-name').textContent = text;
  };

  const take = async (which, file) => {
    inputs[which] = new Uint8Array(await file.arrayBuffer());
    describe(which, `${file.name} (${inputs[which].length.toLocaleString('en')} bytes)`);
    if (which === 'record') $('record-text').value = '';
  };

  for (const which of ['record', 'list']) {
    const zone = $(which + '-zone');
    const picker = $(which + '-file');
    picker.addEventListener('change', () => picker.files[0] && take(which, picker.files[0]));
    zone.addEventListener('dragover', (e) => {
      e.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (e) => {
      e.preventDefault();
      zone.classList.remove('over');
      if (e.dataTransfer.files[0]) take(which, e.dataTransfer.files[0]);
    });
  }
  $('record-text').addEventListener('input', () => {
    inputs.record = null;
    describe('record', $('record-text').value ? 'the pasted text' : 'none yet');
  });

  // The networks whose signatures the page can check, with their keys.
  const list = $('networks');
  for (const [name, info] of Object.entries(networks)) {
    const item = document.createElement('li');
    item.textContent = `${name} (${info.scheme}, a round every ${info.period} s), public key ${info.publicKey}, chain hash ${info.chainHash}`;
    list.appendChild(item);
  }

  let running = false;
  $('check').addEventListener('click', async () => {
    if (running) return;
    const pasted = $('record-text').value;
    const record = inputs.record || (pasted ? new TextEncoder().encode(pasted) : null);
    if (!record || !inputs.list) {
      show('unreadable', [record ? 'Choose the names-only list (or the ticket list) too.' : 'Choose the record, or paste its text, first.']);
      return;
    }
    running = true;
    $('check').disabled = true;
    try {
      await run(ownSource, check, record, inputs.list);
    } finally {
      running = false;
      $('check').disabled = false;
    }
  });
}

function show(kind, lines) {
  const verdict = $('verdict');
  verdict.className = kind;
  verdict.textContent = VERDICT[kind] || '';
  showReport(lines.join('\n').split('\n'));
  document.body.dataset.outcome = kind;
}

// The report, every line of it. A long one (a draw of 99,999 winners) is
// drawn a screenful at a time as it scrolls, so showing it never freezes the
// page; `report` on the box holds the whole text.
const LINE_HEIGHT = 18; // px, as #details.long's line-height in page.css
function showReport(lines) {
  const box = $('details');
  box.report = lines.join('\n');
  box.onscroll = null;
  box.scrollTop = 0;
  if (lines.length <= 2000) {
    box.classList.remove('long');
    box.textContent = box.report;
    return;
  }
  box.classList.add('long');
  box.textContent = '';
  const spacer = document.createElement('div');
  spacer.style.height = `${lines.length * LINE_HEIGHT}px`;
  const view = document.createElement('div');
  view.className = 'view';
  box.append(spacer, view);
  const paint = () => {
    const first = Math.max(0, Math.floor(box.scrollTop / LINE_HEIGHT) - 50);
    const last = Math.min(lines.length, first + Math.ceil(box.clientHeight / LINE_HEIGHT) + 100);
    view.style.top = `${first * LINE_HEIGHT}px`;
    view.textContent = lines.slice(first, last).join('\n');
  };
  box.onscroll = paint;
  paint();
}

// Runs the check in a worker (the page stays responsive), or on this thread
// in slices when the browser refuses a worker for a page opened from disk.
async function run(ownSource, check, record, list) {
  const lines = [];
  const bar = $('progress');
  const stage = $('stage');
  document.body.dataset.outcome = 'running';
  $('verdict').className = '';
  $('verdict').textContent = 'Checking…';
  showReport([]);
  bar.hidden = false;
  const started = performance.now();
  const onProgress = (what, fraction) => {
    stage.textContent = what;
    bar.value = fraction;
  };
  const onReport = (kind, text) => {
    lines.push(text);
  };
  let result;
  try {
    result = await inWorker(ownSource, record, list, onReport, onProgress);
    document.body.dataset.mode = 'worker';
  } catch (workerRefused) {
    result = await onThisThread(check, record, list, onReport, onProgress);
    document.body.dataset.mode = 'page';
  }
  bar.hidden = true;
  stage.textContent = `Checked in ${((performance.now() - started) / 1000).toFixed(2)} s`;
  show(result, lines);
}

function inWorker(ownSource, record, list, onReport, onProgress) {
  return new Promise((resolve, reject) => {
    let worker;
    let heard = false;
    try {
      const url = URL.createObjectURL(new Blob([ownSource], { type: 'text/javascript' }));
      worker = new Worker(url);
      URL.revokeObjectURL(url);
    } catch (e) {
      reject(e);
      return;
    }
    worker.onerror = (e) => {
      worker.terminate();
      if (!heard) reject(e);
      else {
        onReport('failed', String(e.message || e));
        resolve('failed');
      }
    };
    worker.onmessage = ({ data }) => {
      heard = true;
      if (data.type === 'progress') onProgress(data.stage, data.fraction);
      else if (data.type === 'report') onReport(data.kind, data.text);
      else {
        worker.terminate();
        if (data.type === 'failed') onReport('failed', data.message);
        resolve(data.type === 'done' ? data.result : 'failed');
      }
    };
    // Copies, so the page keeps its inputs for another check.
    worker.postMessage({ record: record.slice(), list: list.slice() });
  });
}

async function onThisThread(check, record, list, onReport, onProgress) {
  let last = performance.now();
  try {
    return await check(record, list, onReport, async (what, fraction) => {
      if (performance.now() - last > 40) {
        onProgress(what, fraction);
        await new Promise((r) => setTimeout(r, 0));
        last = performance.now();
      }
    });
  } catch (e) {
    onReport('failed', String((e && e.message) || e));
    return 'failed';
  }
}
