// The published drand beacons the tests use (tests/tools/drand-beacons.json).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const file = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'tools', 'drand-beacons.json');
export const BEACONS = JSON.parse(readFileSync(file, 'utf8')).beacons;
