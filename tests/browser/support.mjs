// What the browser tests share: the count of their checks, the replay's CSV read back, and
// Debian's Chromium started headless through puppeteer-core, off the network.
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
