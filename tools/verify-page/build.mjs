// Builds ../verify-draw.html: one file with its script and style inside and
// a Content-Security-Policy that allows nothing but them and the worker the
// script starts from its own text: no fetch, no images, no fonts, no forms.
//
//   node build.mjs [OUTPUT]
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const output = process.argv[2] || join(here, '..', 'verify-draw.html');

const bundle = await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['chrome100', 'firefox100', 'safari15'],
  legalComments: 'eof',
  write: false,
});
const script = bundle.outputFiles[0].text;
const style = readFileSync(join(here, 'src', 'page.css'), 'utf8');
if (/<\/(script|style)/i.test(script + style)) throw new Error('the script or the style would close its element early');

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const csp = [
  "default-src 'none'",
  `script-src ${hash(script)}`,
  `style-src ${hash(style)}`,
  'worker-src blob:',
  "connect-src 'none'",
  "img-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join('; ');

// The bundled libraries' licence, as their MIT licence asks.
const bundled = ['curves', 'hashes'].map((name) => {
  const pkg = JSON.parse(readFileSync(join(here, 'node_modules', '@noble', name, 'package.json'), 'utf8'));
  return `${pkg.name} ${pkg.version}`;
});
const licence = readFileSync(join(here, 'node_modules', '@noble', 'curves', 'LICENSE'), 'utf8').replace(/--/g, '- -');
const notice = `<!--\nThe script bundles ${bundled.join(' and ')}, under this licence:\n\n${licence.trim()}\n-->`;

const version = readFileSync(join(here, '..', '..', 'CMakeLists.txt'), 'utf8').match(/project\([^)]*VERSION\s+([0-9.]+)/)?.[1] ?? '';
const page = readFileSync(join(here, 'src', 'page.html'), 'utf8')
  .replace('@CSP@', csp)
  .replace('@VERSION@', version)
  .replace('@NOTICE@', () => notice)
  .replace('@STYLE@', () => style)
  .replace('@SCRIPT@', () => script);
writeFileSync(output + '.tmp', page);
renameSync(output + '.tmp', output);
console.log(`built ${output} (${page.length} bytes)`);
