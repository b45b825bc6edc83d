// What the browser tests share: the count of their checks, the replay's CSV read back, the kit
// clock panel read and judged against the replay, and Debian's Chromium started headless through
// puppeteer-core, off the network.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

export const results = { passed: 0, failed: 0 };

export function check(ok, what) {
  if (ok) {
    results.passed++;
  } else {
    results.failed++;
    console.log(`FAILED: ${what}`);
  }
}

export function readCsv(file) {
  const lines = fs.readFileSync(file, 'utf8').trim().split('\n');
  const header = lines[0].split(',');
  return lines.slice(1).map((line) => {
    const fields = line.split(',');
    const row = {};
    header.forEach((name, k) => { row[name] = fields[k] === '' ? NaN : (Number.isNaN(Number(fields[k])) ? fields[k] : Number(fields[k])); });
    return row;
  });
}

// The kit clock panel as the page shows it now: its figures by name.
export async function kitClockShown(page) {
  return Object.fromEntries(await page.$$eval('#kitclock tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent))));
}

// Whether the kit clock panel says what the replay's row says of the library's clock after that
// record: locked or not, the frame period while locked and "—" while not, the relocks and the
// frames held back in bursts. The page keeps the period in whole nanoseconds, as 32-bit floats,
// and shows it to four decimals of a millisecond: within half of the last decimal and a
// nanosecond of the replay's.
export function kitClockAgrees(shown, row) {
  const locked = row.clock_locked !== 0;
  const period = Number.parseFloat(shown['frame period']);
  return String(shown.locked).startsWith(locked ? 'yes' : 'no') &&
    (locked ? Math.abs(period - row.clock_period_ns / 1e6) <= 0.00005 + 0.000001 : shown['frame period'] === '—') &&
    Number(shown.relocks) === row.clock_relocks && Number(shown['frames held back in bursts']) === row.clock_held_back;
}

// The browser, with the flags a closed network and a machine without a GPU need. The sandbox is
// switched off only where Chromium refuses to start with it: as root.
export async function launch(chromium, modules) {
  const puppeteer = createRequire(path.join(path.resolve(modules), 'index.js'))('puppeteer-core');
  const flags = ['--disable-gpu-sandbox', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic', '--disable-extensions', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--window-size=1280,800'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brix-view-chromium-'));
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
    args: flags, userDataDir: profile, defaultViewport: { width: 1280, height: 800 } });
  return { browser, profile };
}
