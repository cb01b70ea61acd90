// One script for both sides: on the page it draws the form and starts a
// worker from its own text; in that worker it runs the check.
import { check } from './check.js';
import { NETWORKS } from './beacon.js';
import { startPage } from './page.js';

if (typeof document === 'undefined') {
  self.onmessage = async (event) => {
    const { record, list } = event.data;
    try {
      const result = await check(record, list,
        (kind, text) => self.postMessage({ type: 'report', kind, text }),
        async (stage, fraction) => self.postMessage({ type: 'progress', stage, fraction }));
      self.postMessage({ type: 'done', result });
    } catch (e) {
      self.postMessage({ type: 'failed', message: String((e && e.message) || e) });
    }
  };
} else {
  startPage(document.currentScript.textContent, check, NETWORKS);
}
