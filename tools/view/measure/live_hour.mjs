// An hour of a live stream, as fast as the tool takes it (make view-measure, docs/view.md): the
// memory of brix-view --live and of its decoder as the hour goes, and a page's that follows it.
// The capture's own timestamps span the hour, so the tool keeps its last 5 minutes as it would
// live; only the pace differs.
//
//   node live_hour.mjs --view BRIX_VIEW --capture HOUR.cap --chromium CHROMIUM --modules NODE_MODULES
//
// Prints one JSON line of figures; it asserts nothing (a measurement, not a test).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { launch } = await import(path.join(here, '../../../tests/browser/support.mjs'));

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

// Resident and peak memory of a process, in MB, from /proc.
function memory(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (name) => Number((status.match(new RegExp(`${name}:\\s+(\\d+)`)) || [0, 0])[1]);
    return { rssMB: kb('VmRSS') / 1024, peakMB: kb('VmHWM') / 1024 };
  } catch {
    return null;
  }
}
function childOf(pid) {
  for (const name of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) return Number(name);
    } catch { /* gone meanwhile */ }
  }
  return null;
}

const tool = spawn(args.view, ['--live', '0', '--http-port', '0'], { stdio: ['ignore', 'pipe', 'ignore'] });
const ports = await new Promise((resolve) => {
  let out = '';
  tool.stdout.on('data', (chunk) => {
    out += chunk;
    const capture = out.match(/capture streams on 127\.0\.0\.1:(\d+)/);
    const page = out.match(/open (http:\/\/127\.0\.0\.1:\d+\/)/);
    if (capture && page) resolve({ capture: Number(capture[1]), url: page[1] });
  });
});
const { browser, profile } = await launch(args.chromium, args.modules);
const figures = { samples: [] };
try {
  const page = await browser.newPage();
  await page.goto(ports.url);
  await page.waitForFunction(() => window.brixView && window.brixView.ready && window.brixView.live.state().connected);
  const heap = async () => (await page.metrics()).JSHeapUsedSize / 1048576;
  figures.toolAtStart = memory(tool.pid);
  figures.pageHeapAtStartMB = await heap();

  const bytes = fs.readFileSync(args.capture);
  const recordSize = 12 + 64 + 64;
  const records = (bytes.length - 24) / recordSize;
  const started = Date.now();
  const socket = net.connect(ports.capture, '127.0.0.1');
  await new Promise((resolve) => socket.on('connect', resolve));
  const piece = 1 << 16;
  let next = 0.1;
  for (let at = 0; at < bytes.length; at += piece) {
    if (!socket.write(bytes.subarray(at, at + piece))) await new Promise((resolve) => socket.once('drain', resolve));
    if (at / bytes.length >= next) {
      const decoder = childOf(tool.pid);
      figures.samples.push({ minutes: Math.round(60 * next), tool: memory(tool.pid), decoder: decoder && memory(decoder) });
      next += 0.1;
    }
  }
  const decoder = childOf(tool.pid);
  const decoderAtEnd = decoder && memory(decoder);
  socket.end();
  await page.waitForFunction(() => { const s = window.brixView.live.state().session; return s && s.how; },
    { timeout: 600000, polling: 500 });
  const state = await page.evaluate(() => window.brixView.live.state());
  figures.records = records;
  figures.streamSeconds = (Date.now() - started) / 1000;
  figures.received = state.received;
  figures.keptByThePage = state.kept;
  figures.toolAtEnd = memory(tool.pid);
  figures.decoderAtEnd = decoderAtEnd;
  figures.pageHeapAtEndMB = await heap();
  figures.pageTablesMB = (await page.evaluate(() => window.brixView.live.tableBytes())) / 1048576;
  // The tool's memory for its kept records: its growth from the start over what it keeps.
  const kept = Math.min(records, 5 * 60 * 60);
  figures.toolKBPerKeptRecord = ((figures.toolAtEnd.rssMB - figures.toolAtStart.rssMB) * 1024) / kept;
  figures.machine = { load: os.loadavg()[0], cores: os.cpus().length };
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  tool.kill();
}
console.log(JSON.stringify(figures));
