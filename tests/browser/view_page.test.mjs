// The session page of brix-view in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core. Makes a capture with brix-simulate, a page and the replay's CSV with brix-view
// (one run, so the two hold the same numbers), then checks that the page loads without a console
// error, that WebGL drew a scene that is not blank, that after scrubbing to chosen times every
// device stands where the CSV puts it (within 1 mm), that the timeline carries the session's
// marks, and that Play advances time.
//
//   node view_page.test.mjs --view BRIX_VIEW --simulate BRIX_SIMULATE --chromium CHROMIUM
//        --modules NODE_MODULES --dir WORK_DIR [--measure CAPTURE]
//
// --measure CAPTURE loads the page of CAPTURE (made by brix-view beside it) and prints its size
// and load time instead of the checks (docs/view.md).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { check, kitClockAgrees, kitClockShown, launch, readCsv, results } from './support.mjs';

const args = {};
for (let k = 2; k < process.argv.length; k += 2) args[process.argv[k].replace(/^--/, '')] = process.argv[k + 1];
for (const name of args.measure ? ['chromium', 'modules'] : ['view', 'simulate', 'chromium', 'modules', 'dir']) {
  if (!args[name]) throw new Error(`--${name} is needed`);
}
const TOLERANCE_M = 0.001;
const BACKGROUND = [0x10, 0x14, 0x18];

async function openPage(browser, file) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('requestfailed', (request) => errors.push(`request failed: ${request.url().slice(0, 80)}`));
  await page.goto('file://' + path.resolve(file));
  await page.waitForFunction(() => window.brixView && (window.brixView.ready || window.brixView.error),
    { timeout: 60000 });
  return { page, errors };
}

// Pixels of a PNG that are not the scene's background, and how many colours it has.
async function inkOf(page, png) {
  return page.evaluate(async (base64, background) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let ink = 0;
    const colours = new Set();
    for (let k = 0; k < data.length; k += 4) {
      const d = Math.abs(data[k] - background[0]) + Math.abs(data[k + 1] - background[1]) +
        Math.abs(data[k + 2] - background[2]);
      if (d > 24) ink++;
      colours.add((data[k] << 16) | (data[k + 1] << 8) | data[k + 2]);
    }
    return { share: ink / (data.length / 4), colours: colours.size };
  }, png, BACKGROUND);
}

async function measure(capturePage) {
  const { browser, profile } = await launch(args.chromium, args.modules);
  try {
    const started = Date.now();
    const { page, errors } = await openPage(browser, capturePage);
    const wall = Date.now() - started;
    const info = await page.evaluate(() => ({ ready: window.brixView.ready, error: window.brixView.error,
      loadMs: window.brixView.loadMs, buildMs: window.brixView.decodeAndBuildMs,
      records: window.brixView.records, duration: window.brixView.duration }));
    // Scrubbing across the whole capture: the slowest of a few seeks.
    const seekMs = await page.evaluate(() => {
      let slowest = 0;
      for (let k = 0; k <= 20; ++k) {
        const t0 = performance.now();
        window.brixView.seek(window.brixView.duration * k / 20);
        slowest = Math.max(slowest, performance.now() - t0);
      }
      return slowest;
    });
    const memory = await page.metrics();
    console.log(JSON.stringify({ page: capturePage, bytes: fs.statSync(capturePage).size, ...info,
      wallMs: wall, slowestSeekMs: seekMs, jsHeapMB: memory.JSHeapUsedSize / 1048576, errors }));
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  if (args.measure) return measure(args.measure);
  fs.rmSync(args.dir, { recursive: true, force: true });
  fs.mkdirSync(args.dir, { recursive: true });
  // Six seconds of the scripted scenario: holds, a home press, a loss of tracking; every 97th
  // pair with a wrong marker, for dropped records.
  const capture = path.join(args.dir, 'session.cap');
  execFileSync(args.simulate, ['--seconds', '6', '--bad-marker-every', '97', capture]);
  const truthFile = capture.replace(/\.cap$/, '.truth');
  const viewArgs = ['--csv', path.join(args.dir, 'session.csv'), '-o', path.join(args.dir, 'session.html')];
  if (fs.existsSync(truthFile)) viewArgs.push('--truth', truthFile);
  execFileSync(args.view, [...viewArgs, capture], { stdio: ['ignore', 'ignore', 'inherit'] });
  const rows = readCsv(path.join(args.dir, 'session.csv'));

  const { browser, profile } = await launch(args.chromium, args.modules);
  try {
    const { page, errors } = await openPage(browser, path.join(args.dir, 'session.html'));
    const state = await page.evaluate(() => ({ ready: window.brixView.ready, error: window.brixView.error,
      records: window.brixView.records, series: window.brixView.series, duration: window.brixView.duration }));
    check(state.ready && !state.error, `the page is ready (${state.error})`);
    check(state.records === rows.length, `the page holds ${state.records} records, the CSV ${rows.length}`);
    check(state.series.includes('published') && state.series.includes('predicted'),
      `published and predicted series drawn (${state.series})`);
    check(state.series.includes('horizon'), `the series at the default horizon drawn (${state.series})`);

    // WebGL drew something: the scene's screenshot is not the empty background.
    const scene = await page.$('#scene');
    await page.evaluate(() => window.brixView.seek(1.0));
    const png = await scene.screenshot({ encoding: 'base64' });
    fs.writeFileSync(path.join(args.dir, 'scene.png'), Buffer.from(png, 'base64'));
    const ink = await inkOf(page, png);
    check(ink.share > 0.01 && ink.colours > 50,
      `the scene is not blank (${(100 * ink.share).toFixed(2)}% drawn, ${ink.colours} colours)`);

    await page.screenshot({ path: path.join(args.dir, 'page.png') });

    // Scrubbing: the row shown at a time is the last one at or before it.
    const latest = [];
    rows.forEach((r, k) => { latest.push(Math.max(k ? latest[k - 1] : -Infinity, r.t_us)); });
    const rowAt = (t) => {
      let k = 0;
      while (k + 1 < rows.length && latest[k + 1] <= t * 1e6) ++k;
      return k;
    };
    const lossRow = rows.findIndex((r) => (r.right_status & 3) !== 3);
    const dropRow = rows.findIndex((r) => r.outcome.startsWith('dropped'));
    const times = [0, rows[1].t_us / 1e6, (rows[41].t_us + rows[42].t_us) / 2e6,
      rows[lossRow].t_us / 1e6, rows[dropRow].t_us / 1e6, state.duration / 2, state.duration];
    for (const t of times) {
      const shown = await page.evaluate((time) => { window.brixView.seek(time); return window.brixView.shown(); }, t);
      compare(shown, rows, rowAt(t), `at ${t.toFixed(6)} s`);
    }
    // The record's outcome in the panel, by the replay's own name of it.
    const nowText = await page.evaluate((time) => { window.brixView.seek(time); return document.getElementById('now').textContent; },
      rows[dropRow].t_us / 1e6);
    check(nowText.includes(`${rows[dropRow].outcome} (the store kept the last frame)`),
      `a dropped record's outcome shown as the CSV names it (${rows[dropRow].outcome})`);
    // And through the timeline's own slider.
    const t = rows[150].t_us / 1e6;
    await page.$eval('#scrub', (input, time) => {
      input.value = String(time);
      input.dispatchEvent(new Event('input'));
    }, t);
    compare(await page.evaluate(() => window.brixView.shown()), rows, rowAt(t), 'after the slider');

    // And by a click on the timeline's marks, half way along.
    // The time axis starts right of the lanes' labels.
    const box = await (await page.$('#marks')).boundingBox();
    const axis = await page.evaluate(() => window.brixView.timeAxis());
    await page.mouse.click(box.x + axis.left + axis.width / 2, box.y + box.height / 2);
    const clicked = await page.evaluate(() => window.brixView.time());
    check(Math.abs(clicked - state.duration / 2) < state.duration / axis.width * 2,
      `a click half way along the timeline goes to ${clicked} s of ${state.duration} s`);

    // The wheel zooms.
    const sceneBox = await scene.boundingBox();
    const before = await page.evaluate(() => window.brixView.cameraDistance());
    await page.mouse.move(sceneBox.x + sceneBox.width / 2, sceneBox.y + sceneBox.height / 2);
    await page.mouse.wheel({ deltaY: 400 });
    await page.waitForFunction((d) => window.brixView.cameraDistance() > d, { timeout: 5000 }, before);
    check(true, 'the wheel zooms out');

    // Speeds from 0.25x to 4x.
    const speeds = await page.$$eval('#speed option', (options) => options.map((o) => Number(o.value)));
    check(JSON.stringify(speeds) === JSON.stringify([0.25, 0.5, 1, 2, 4]), `speeds ${speeds}`);

    // The timeline carries the marks of the session.
    const marks = await page.evaluate(() => JSON.parse(document.getElementById('brix-session').textContent).marks);
    for (const [kind, detail] of [['hold', 'left'], ['hold', 'right'], ['home', 'left'], ['loss', 'right'],
      ['drop', 'marker'], ['press', 'left'], ['release', 'left']]) {
      check(marks.some((m) => m[0] === kind && m[1] === detail), `a ${kind} mark (${detail})`);
    }

    // The side panel shows the kit clock's figures of the row shown, judged at the locked row
    // nearest the session's middle. The replay is paced, so the clock fits this machine's
    // arrivals: a loaded machine hands pairs in late and in bunches and the clock may be
    // unlocked at the middle, as it should be. The CSV is the replay's own record of it.
    const middle = rowAt(state.duration / 2);
    const lockedRows = rows.map((r, k) => k).filter((k) => rows[k].clock_locked !== 0 &&
      rowAt(rows[k].t_us / 1e6) === k);
    const lockedRow = lockedRows.reduce((best, k) =>
      (best < 0 || Math.abs(k - middle) < Math.abs(best - middle) ? k : best), -1);
    check(lockedRow >= 0, `the replay's clock locked at some record (${rows.length} records)`);
    if (lockedRow >= 0) {
      await page.evaluate((time) => window.brixView.seek(time), rows[lockedRow].t_us / 1e6);
      const kitClock = await kitClockShown(page);
      check(kitClockAgrees(kitClock, rows[lockedRow]) &&
        / ppm: the kit's clock runs (fast|slow) by [0-9.]+ ms an hour/.test(String(kitClock.skew)),
        `the kit clock at record ${lockedRow} (locked): ${JSON.stringify(kitClock)}`);
    }
    // Before it locks (the first records), its figures are "—", not zeros.
    await page.evaluate(() => window.brixView.seek(0));
    const unlocked = await kitClockShown(page);
    check(rows[0].clock_locked === 0 && Object.values(unlocked).filter((v) => v === '—').length === 3,
      `an unlocked clock shows no figures (${JSON.stringify(unlocked)})`);
    // The controllers' buttons by name, the touchpad and the status in words.
    const words = await page.evaluate((time) => { window.brixView.seek(time); return document.getElementById('controllers').textContent; },
      rows[rows.findIndex((r) => r.left_buttons === 2)].t_us / 1e6);
    check(/buttons grip \(2\)/.test(words) && /touchpad (not touched|touched)/.test(words) && /status tracked \(3\)/.test(words),
      `the controllers in words (${words})`);

    // Every lane of the timeline is labelled, and the time axis has ticks in seconds.
    const timeline = await page.evaluate(() => ({ lanes: window.brixView.lanes, ticks: window.brixView.ticks(),
      laneHeight: window.brixView.laneHeight() }));
    check(timeline.laneHeight >= 11, `each lane has room for its label (${timeline.laneHeight} px)`);
    check(JSON.stringify(timeline.lanes) === JSON.stringify(['hold left', 'hold right', 'home left',
      'home right', 'input left', 'input right', 'lost head', 'lost left', 'lost right', 'clock unlocked', 'clock relock', 'clock held back', 'dropped']), `lanes ${timeline.lanes}`);
    const ticks = timeline.ticks;
    const step = ticks.length > 1 ? ticks[1].t - ticks[0].t : 0;
    check(ticks.length >= 4 && ticks[0].t === 0 && ticks.every((k, j) => k.text.endsWith(' s') &&
      Math.abs(k.t - j * step) < 1e-9 && Math.abs(Number(k.text.slice(0, -2)) - k.t) < 1e-9) &&
      ticks[ticks.length - 1].t <= state.duration && ticks[ticks.length - 1].t + step > state.duration,
      `ticks in seconds over the session: ${ticks.map((k) => k.text)}`);

    // For the selected device, each series' position and its distance from the truth, as numbers.
    const reference = state.series.includes('truth') ? 'truth' : 'published';
    for (const [device, time] of [['right', 1.0], ['hmd', 2.5], ['left', rows[lossRow].t_us / 1e6]]) {
      await page.select('#device', device);
      const { table, shown } = await page.evaluate((t) => {
        window.brixView.seek(t);
        const cells = [...document.querySelectorAll('#series tr[data-series]')].map((tr) =>
          [tr.dataset.series, ...[...tr.cells].slice(1).map((td) => td.textContent)]);
        return { table: cells, shown: window.brixView.shown() };
      }, time);
      check(JSON.stringify(table.map((r) => r[0])) === JSON.stringify(state.series),
        `a row for each series (${table.map((r) => r[0])})`);
      const from = shown.devices[reference][device];
      for (const [series, position, distance] of table) {
        const at = shown.devices[series][device];
        const when = `${series} ${device} at ${time.toFixed(3)} s`;
        if (!at) {
          check(position === '—', `${when}: no position shown (${position})`);
          continue;
        }
        const numbers = position.split(', ').map(Number);
        check(numbers.length === 3 && numbers.every((v, j) => Math.abs(v - at[j]) <= 0.0005),
          `${when}: position ${position} is where it is drawn (${at.map((v) => v.toFixed(4))})`);
        if (series === reference) {
          check(distance === 'reference', `${when}: the reference (${distance})`);
        } else if (from) {
          const mm = 1000 * Math.hypot(at[0] - from[0], at[1] - from[1], at[2] - from[2]);
          check(distance.endsWith(' mm') && Math.abs(parseFloat(distance) - mm) <= 0.006,
            `${when}: ${distance} from the ${reference}, drawn ${mm.toFixed(3)} mm apart`);
        }
      }
    }

    // Each series switches off and on again.
    for (const series of state.series) {
      const toggle = `#series tr[data-series="${series}"] input[type=checkbox]`;
      await page.click(toggle);
      const off = await page.evaluate(() => { window.brixView.seek(1.0); return window.brixView.shown(); });
      check(Object.values(off.devices[series]).every((p) => p === null) &&
        Object.entries(off.devices).some(([name, d]) => name !== series && Object.values(d).some((p) => p)),
        `${series} alone hidden when switched off`);
      await page.click(toggle);
      const on = await page.evaluate(() => { window.brixView.seek(1.0); return window.brixView.shown(); });
      check(Object.values(on.devices[series]).some((p) => p !== null), `${series} drawn when switched on`);
    }

    // The counters say whose they are; the summary, open, shows each line whole.
    const note = await page.$eval('#intake-note', (e) => e.textContent);
    check(/this replay, which set no channel key/.test(note) && /live run/.test(note),
      `the counters are said to be the replay's: ${note}`);
    await page.click('details > summary');
    await page.screenshot({ path: path.join(args.dir, 'summary.png') });
    const summary = await page.$eval('#summary', (box) => {
      const height = parseFloat(getComputedStyle(box).lineHeight);
      const lines = [...box.children].map((line) => ({ text: line.textContent,
        rows: Math.round(line.getBoundingClientRect().height / height) }));
      const visible = box.getBoundingClientRect();
      return { lines, inView: visible.width > 600 && visible.left >= 0 && visible.right <= window.innerWidth };
    });
    const expected = JSON.parse(await page.$eval('#brix-session', (e) => e.textContent)).summary.trimEnd().split('\n');
    check(summary.inView && JSON.stringify(summary.lines.map((l) => l.text)) === JSON.stringify(expected),
      `the summary is shown wide, one element per line (${summary.lines.length} of ${expected.length})`);
    // The columns of its tables stay in line: none of their rows wraps.
    const wrapped = summary.lines.filter((l) => l.text.startsWith('  ') && l.text.length < 120 && l.rows > 1);
    check(wrapped.length === 0, `the summary's table rows do not wrap: ${wrapped.map((l) => l.text).join(' | ')}`);
    await page.click('details > summary');

    // Play advances time; Pause stops it.
    await page.evaluate(() => window.brixView.seek(0));
    await page.click('#play');
    await page.waitForFunction(() => window.brixView.time() > 0.05, { timeout: 10000 });
    check(await page.evaluate(() => window.brixView.playing()), 'playing after Play');
    await page.click('#play');
    const stopped = await page.evaluate(() => window.brixView.time());
    check(!(await page.evaluate(() => window.brixView.playing())), 'paused after Pause');
    const clock = await page.$eval('#clock', (e) => e.textContent);
    check(stopped > 0.05 && clock.startsWith(stopped.toFixed(3)), `the clock shows the time (${clock}, ${stopped})`);

    // In a 1400 x 900 window the side panel holds its tables without a horizontal scrollbar.
    await page.setViewport({ width: 1400, height: 900 });
    const panel = await page.$eval('#panel', (e) => ({ scroll: e.scrollWidth, client: e.clientWidth }));
    check(panel.scroll <= panel.client, `the panel fits at 1400 x 900 (${panel.scroll} px in ${panel.client} px)`);
    // A device the library does not track is drawn grey, its label crossed: the right
    // controller during its loss of tracking.
    const lost = rows.findIndex((r) => (r.right_status & 3) !== 3);
    const look = await page.evaluate((t) => {
      window.brixView.seek(t);
      return window.brixView.looks();
    }, rows[lost].t_us / 1e6);
    check(look.right.tracked === false && look.left.tracked === true && look.right.color !== look.left.color,
      `an untracked device is drawn apart (${JSON.stringify(look)})`);
    await page.screenshot({ path: path.join(args.dir, 'lost.png') });

    check(errors.length === 0, `no console errors: ${errors.join(' | ')}`);

    // A capture whose name would end or comment out the page's script if written raw.
    const odd = path.join(args.dir, 'a<!--<script>b.cap');
    fs.copyFileSync(capture, odd);
    execFileSync(args.view, ['--fast', '-o', path.join(args.dir, 'odd.html'), odd], { stdio: ['ignore', 'ignore', 'inherit'] });
    const opened = await openPage(browser, path.join(args.dir, 'odd.html'));
    const title = await opened.page.$eval('#title', (e) => e.textContent);
    check(await opened.page.evaluate(() => window.brixView.ready) && title.endsWith('a<!--<script>b.cap'),
      `a page for a capture named '<!--<script>' opens (${title})`);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`browser: ${results.passed} passed, ${results.failed} failed`);
  process.exitCode = results.failed === 0 ? 0 : 1;
}

function compare(shown, rows, k, when) {
  check(shown.record === k, `${when}: shows record ${shown.record}, expected ${k}`);
  const row = rows[k];
  const expect = { published: ['hmd', 'left', 'right', 'base'], predicted: ['left', 'right'] };
  for (const [series, devices] of Object.entries(expect)) {
    for (const device of devices) {
      const prefix = series === 'published' ? `${device}_` : `${device}_pred_`;
      const want = [row[prefix + 'x'], row[prefix + 'y'], row[prefix + 'z']];
      const got = shown.devices[series] && shown.devices[series][device];
      // Before the prediction's first take-over the queries answer zeros: nothing is drawn.
      const none = series === 'predicted' && want.every((v) => v === 0);
      if (none || want.some((v) => !Number.isFinite(v))) {
        check(got === null, `${when}: ${series} ${device} hidden without a position`);
        continue;
      }
      const far = got ? Math.hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]) : Infinity;
      check(far <= TOLERANCE_M, `${when}: ${series} ${device} drawn ${(far * 1000).toFixed(3)} mm from the CSV`);
    }
  }
}

main().catch((error) => {
  console.log(`FAILED: ${error.stack || error}`);
  process.exitCode = 1;
});
