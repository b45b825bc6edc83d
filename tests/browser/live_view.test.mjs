// The live view (brix-view --live) as a user sees it: the tool listens on free ports, Debian's
// Chromium opens its page headless (puppeteer-core), and the demo's JVM host streams scripted
// sessions through ReportCapture.streaming and the real library to the tool's port, in real
// time. Checked: the devices move while a session runs; scrubbed back, every device stands
// within 1 mm of brix-replay --fast of the same recording; a stream that ends and a second one
// that starts are both shown, in the same page; a stream of garbage, a stream that stops inside
// a record and a second stream while one runs each get their documented answer while the tool
// keeps serving; a request under another host name is refused; no console error. It prints the
// time from each pair's timestamp (taken as it is handed to sendDataToJNI) to the page drawing
// it, median and 95th percentile, and leaves them in latency.json: a measurement, not a check.
//
//   node live_view.test.mjs --view BRIX_VIEW --simulate BRIX_SIMULATE --replay BRIX_REPLAY
//        --java JAVA --classpath CLASSPATH --library-path DIR --chromium CHROMIUM
//        --modules NODE_MODULES --dir WORK_DIR
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { check, kitClockAgrees, kitClockShown, launch, readCsv, results } from './support.mjs';

const args = {};
for (let k = 2; k < process.argv.length; k += 2) args[process.argv[k].replace(/^--/, '')] = process.argv[k + 1];
for (const name of ['view', 'simulate', 'replay', 'java', 'classpath', 'library-path', 'chromium', 'modules', 'dir']) {
  if (!args[name]) throw new Error(`--${name} is needed`);
}
const TOLERANCE_M = 0.001;
const WAIT_MS = 60000;

// The tool on free ports: its two addresses from its first lines.
function startTool(dir, extra, logName) {
  const tool = spawn(args.view, ['--live', '0', '--http-port', '0', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  const log = fs.createWriteStream(path.join(dir, logName));
  tool.stderr.pipe(log);
  return new Promise((resolve, reject) => {
    let text = '';
    tool.stdout.on('data', (chunk) => {
      text += chunk;
      const capture = text.match(/capture streams on 127\.0\.0\.1:(\d+)/);
      const page = text.match(/open (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (capture && page) resolve({ tool, capturePort: Number(capture[1]), url: page[1] });
    });
    tool.on('exit', (code) => reject(new Error(`brix-view --live exited (${code}) before it listened`)));
  });
}

function get(url, host) {
  return new Promise((resolve) => {
    const u = new URL(url);
    const request = http.get({ host: u.hostname, port: u.port, path: '/', headers: host ? { Host: host } : {} },
      (response) => {
        response.resume();
        resolve(response.statusCode);
      });
    request.on('error', () => resolve(0));
  });
}

// Writes bytes to the capture port and closes; resolves when the tool has closed its side too.
function sendAndClose(port, bytes) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(bytes));
    socket.on('error', () => {});
    socket.on('close', resolve);
    socket.resume();
  });
}

// The demo's JVM host streaming a capture as an app does.
function stream(capturePort, input, file) {
  const command = ['-Xcheck:jni', `-Djava.library.path=${args['library-path']}`, '-cp', args.classpath,
    'com.ostrel.demo.LiveStream', '--input', input, '--port', String(capturePort)];
  if (file) command.push('--file', file);
  const host = spawn(args.java, command, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  host.stdout.on('data', (c) => { output += c; });
  host.stderr.on('data', (c) => { output += c; });
  return new Promise((resolve) => host.on('exit', (code) => resolve({ code, output })));
}

const live = (page) => page.evaluate(() => window.brixView.live.state());
const waitLive = (page, predicate, arg) => page.waitForFunction(predicate, { timeout: WAIT_MS, polling: 50 }, arg);

// A fixed-seed generator for the garbage stream.
function garbage(n) {
  let x = 12345;
  return Buffer.from(Array.from({ length: n }, () => {
    x = (x * 1103515245 + 12345) >>> 0;
    return x >>> 24;
  }));
}

// The replay's row shown at time t (seconds from the first record): the last one at or before it.
function rowFinder(rows) {
  const latest = [];
  rows.forEach((r, k) => { latest.push(Math.max(k ? latest[k - 1] : -Infinity, r.t_us)); });
  return (t) => {
    let k = 0;
    // In whole microseconds, as the page's times are.
    while (k + 1 < rows.length && latest[k + 1] <= Math.round(t * 1e6)) ++k;
    return k;
  };
}

// Every published device of the page's view within 1 mm of replay row k.
function checkPositions(shown, row, when) {
  for (const device of ['hmd', 'left', 'right', 'base']) {
    const want = [row[`${device}_x`], row[`${device}_y`], row[`${device}_z`]];
    const got = shown.devices.published[device];
    if (want.some((v) => !Number.isFinite(v))) {
      check(got === null, `${when}: ${device} hidden without a position`);
      continue;
    }
    const far = got ? Math.hypot(got[0] - want[0], got[1] - want[1], got[2] - want[2]) : Infinity;
    check(far <= TOLERANCE_M, `${when}: ${device} drawn ${(far * 1000).toFixed(3)} mm from the replay`);
  }
}

// The processes whose parent is `pid` (the tool's decoders), from /proc.
function childrenOf(pid) {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((name) => {
    try {
      // The parent is the second field after the command's closing parenthesis.
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    } catch {
      return false;
    }
  }).map(Number);
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// While records come: "follow the newest record" unticked keeps the view at its moment of the
// session while the page lets older rows go, which moves its timeline's 0; Play and the space
// bar stop a following view and play a stopped one.
async function checkFollowAndPlay(page) {
  // "Follow the newest record" unticked while records come: the view stays where it was.
  const stopped = await page.evaluate(() => {
    const box = document.getElementById('live-follow');
    box.click();
    return { time: window.brixView.time(), checked: box.checked, origin: window.brixView.live.state().originMicros };
  });
  // Until the page has let older rows go (or the stream has ended first). The view's time and
  // the timeline's origin are read in the same task as the condition: read apart, rows let go
  // between the two reads would pair a moved time with the origin before it.
  const after = await (await waitLive(page, (origin) => {
    const s = window.brixView.live.state();
    return (s.originMicros > origin || Boolean(s.session.how)) &&
      { time: window.brixView.time(), origin: s.originMicros, following: s.following };
  }, stopped.origin)).jsonValue();
  // A moment that has been let go meanwhile cannot be shown: the view is then at the oldest row
  // kept, the timeline's 0.
  const sessionTime = (t, origin) => t + origin / 1e6;
  const want = Math.max(sessionTime(stopped.time, stopped.origin), after.origin / 1e6);
  check(!stopped.checked && !after.following && Math.abs(sessionTime(after.time, after.origin) - want) < 1e-6,
    `unticked, the view stays at ${sessionTime(stopped.time, stopped.origin).toFixed(6)} s of the session while ` +
    `records come and older rows go (${sessionTime(after.time, after.origin).toFixed(6)} s, the timeline from ` +
    `${(stopped.origin / 1e6).toFixed(6)} s then ${(after.origin / 1e6).toFixed(6)} s, following ${after.following})`);
  const stayed = after.time;
  // Ticked again it follows; Play (and the space bar) while following stops the view where it
  // is, and plays on from there when pressed again.
  // Ticked in the page's task: a click by the pointer lands where the box was when its place was
  // asked, and records that came meanwhile may have moved it (the panel's lines above it grow).
  await page.evaluate(() => document.getElementById('live-follow').click());
  await waitLive(page, (t) => window.brixView.time() > t, stayed);
  check((await live(page)).following && await page.$eval('#play', (b) => b.textContent) === 'Pause',
    'ticked again, the view follows, and Play reads Pause');
  await page.evaluate(() => document.activeElement.blur());  // the box would take the space
  await page.keyboard.press('Space');
  const paused = await page.evaluate(() => ({ time: window.brixView.time(), label: document.getElementById('play').textContent }));
  check(!(await live(page)).following && paused.label === 'Play', `the space bar stops the live view (${paused.label})`);
  // Half a second back (at the newest record, Play follows again), then Play: it plays from
  // there, seen in the task of the seek and the click (rows let go between two tasks move the
  // view's time with the timeline's 0), and on, judged in session time (while records come at
  // the kit's pace, the rows let go move a playing view's time back about as fast as it plays),
  // until it reaches the newest record and follows again, which a stalled stream or page may
  // let it do before the test looks again.
  const played = await page.evaluate(() => {
    window.brixView.seek(window.brixView.time() - 0.5);
    const back = window.brixView.time();
    document.getElementById('play').click();
    const s = window.brixView.live.state();
    return { back, playing: window.brixView.playing(), time: window.brixView.time(), following: s.following,
      session: window.brixView.time() + s.originMicros / 1e6 };
  });
  check(played.playing && !played.following && played.time === played.back,
    `Play then plays from where the view stopped (${JSON.stringify(played)})`);
  const on = await (await waitLive(page, (from) => {
    const s = window.brixView.live.state();
    const session = window.brixView.time() + s.originMicros / 1e6;
    return (session > from || s.following) && { session, following: s.following };
  }, played.session)).jsonValue();
  check(on.session > played.session, `and plays on (from ${played.session} s to ${on.session} s of the session, following ${on.following})`);
  // Ticked in the page's task, unless it followed again meanwhile: a click would untick it.
  await page.evaluate(() => { const box = document.getElementById('live-follow'); if (!box.checked) box.click(); });
  check((await live(page)).following && !(await page.evaluate(() => window.brixView.playing())),
    'ticked, or played up to the newest record, the view follows again and its own play stops');
}

// On a failure, each page open as it was: a screenshot and its state, in the test's directory.
async function keepFailure(browser, dir) {
  const pages = await browser.pages();
  for (const [k, page] of pages.entries()) {
    try {
      await page.screenshot({ path: path.join(dir, `failure-page-${k}.png`) });
      const state = await page.evaluate(() => window.brixView && window.brixView.live && {
        url: location.href, time: window.brixView.time(), playing: window.brixView.playing(),
        record: window.brixView.shown().record, live: window.brixView.live.state(),
        follow: document.getElementById('live-follow').checked, status: document.getElementById('status').textContent,
      });
      fs.writeFileSync(path.join(dir, `failure-page-${k}.json`), JSON.stringify(state, null, 1) + '\n');
    } catch (error) {
      console.log(`page ${k}: its state could not be kept (${error})`);
    }
  }
}

async function main() {
  const dir = args.dir;
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  // Six seconds of the scripted scenario (holds, a home press, a loss of tracking) with a
  // wrong marker every 97th pair, then two seconds of it for the second session.
  const first = path.join(dir, 'first.cap');
  const second = path.join(dir, 'second.cap');
  execFileSync(args.simulate, ['--seconds', '6', '--bad-marker-every', '97', first]);
  execFileSync(args.simulate, ['--seconds', '2', second]);

  const { tool, capturePort, url } = await startTool(dir, [], 'tool.log');
  let toolExited = false;
  tool.on('exit', () => { toolExited = true; });
  const { browser, profile } = await launch(args.chromium, args.modules);
  let finished = false;
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('requestfailed', (request) => errors.push(`request failed: ${request.url().slice(0, 80)}`));
    await page.goto(url);
    await page.waitForFunction(() => window.brixView && (window.brixView.ready || window.brixView.error),
      { timeout: WAIT_MS });
    check(await page.evaluate(() => window.brixView.ready && !window.brixView.error), 'the live page is ready');
    await waitLive(page, () => window.brixView.live.state().connected);
    // The state and the status line change in the same task: no frame to wait for.
    check((await page.$eval('#status', (e) => e.textContent)).includes('waiting for a capture stream'),
      'the page waits for a stream');
    const waiting = await page.evaluate(() => ({
      body: document.body.classList.contains('live-waiting'),
      now: document.getElementById('now').offsetParent !== null,
      intake: document.getElementById('intake').textContent,
    }));
    check(waiting.body && !waiting.now && /no record has come/.test(waiting.intake),
      `before any record the page shows that it waits, not values (${JSON.stringify(waiting)})`);
    await page.screenshot({ path: path.join(dir, 'waiting.png') });
    await page.evaluate(() => { window.samePage = true; });

    // Garbage: refused with the reader's message; the tool keeps listening and serving.
    await sendAndClose(capturePort, garbage(200));
    await waitLive(page, () => window.brixView.live.state().notices.length >= 1);
    const notice = (await live(page)).notices[0];
    check(/bad magic at offset 0/.test(notice), `garbage is refused as not a capture (${notice})`);
    check((await live(page)).session === null, 'garbage starts no session');
    check(await get(url) === 200, 'the page is still served after garbage');

    // A stream that stops inside a record: its complete records shown, then broken.
    const bytes = fs.readFileSync(first);
    const recordSize = 12 + 64 + 64;
    await sendAndClose(capturePort, bytes.subarray(0, 24 + 3 * recordSize + 50));
    await waitLive(page, () => { const s = window.brixView.live.state().session; return s && s.how; });
    let state = await live(page);
    check(state.session.id === 1 && state.session.how === 'broken' && state.received === 3,
      `a stream cut inside record 3 is shown broken after 3 records (${JSON.stringify(state.session)}, ${state.received})`);
    check(/inside record 3 at offset 444/.test(state.session.message), `it says where (${state.session.message})`);

    // The first whole session, in real time, recorded to a file too.
    const recording = path.join(dir, 'first-live.cap');
    const streamed = stream(capturePort, first, recording);
    await waitLive(page, () => { const s = window.brixView.live.state(); return s.session && s.session.id === 2 && s.received > 30; });
    const before = await page.evaluate(() => window.brixView.shown());
    const countBefore = (await live(page)).received;
    check((await live(page)).following, 'the view follows the newest record');
    // A second stream while this one runs: closed at once, and the first goes on.
    const header = bytes.subarray(0, 24);
    await sendAndClose(capturePort, header);
    await waitLive(page, () => window.brixView.live.state().notices.length >= 2);
    state = await live(page);
    check(/a second stream .* while one runs: closed/.test(state.notices[1]), `a second stream is closed (${state.notices[1]})`);
    await waitLive(page, (n) => window.brixView.live.state().received > n + 60, countBefore);
    const after = await page.evaluate(() => window.brixView.shown());
    check(after.record > before.record, `the page moved on from record ${before.record} to ${after.record}`);
    const moved = ['hmd', 'left', 'right'].filter((d) => {
      const a = before.devices.published[d];
      const b = after.devices.published[d];
      return a && b && Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) > 0.01;
    });
    check(moved.length >= 2, `devices move while the session runs (${moved})`);
    const host = await streamed;
    check(host.code === 0, `the JVM host streamed every pair (${host.output.trim()})`);
    await waitLive(page, () => { const s = window.brixView.live.state().session; return s.how === 'ended'; });
    state = await live(page);
    check(/ended after \d+ records/.test(state.session.message), `the end is shown (${state.session.message})`);
    check(/intake|frames/.test(await page.$eval('#summary', (e) => e.textContent)), 'the summary comes at the end');

    // Scrubbed back, every device where the replay of the same recording puts it.
    const csv = path.join(dir, 'first-live.csv');
    execFileSync(args.replay, ['--fast', '--csv', csv, recording], { stdio: ['ignore', 'ignore', 'inherit'] });
    const rows = readCsv(csv);
    check(state.received === rows.length && state.kept === rows.length,
      `the page has the recording's ${rows.length} records (${state.received} received, ${state.kept} kept)`);
    const rowAt = rowFinder(rows);
    const lossRow = rows.findIndex((r) => (r.right_status & 3) !== 3);
    const dropRow = rows.findIndex((r) => r.outcome.startsWith('dropped'));
    // The kit clock's panel is judged by what the library says of the recorded arrivals, not by
    // a lock: the JVM stamps each pair as it sends it, and a loaded machine that lets it send in
    // bunches leaves the clock unlocked for a while (a gap drops its line), as it should. Seen at
    // the last record the replay has locked and the last it has not (after a relock, when there
    // was one), beside the other places.
    const lastWith = (locked) => rows.findLastIndex((r) => (r.clock_locked !== 0) === locked);
    const clockRows = [lastWith(true), lastWith(false)].filter((k) => k >= 0);
    const times = [0, (rows[41].t_us + rows[42].t_us) / 2e6, rows[lossRow].t_us / 1e6, rows[dropRow].t_us / 1e6,
      rows[rows.length - 1].t_us / 1e6, ...clockRows.map((k) => rows[k].t_us / 1e6)];
    // The first by the slider, as a user scrubs back (it keeps the time to its step).
    const slid = await page.$eval('#scrub', (input, time) => {
      input.value = String(time);
      input.dispatchEvent(new Event('input'));
      return window.brixView.time();
    }, times[1]);
    check(!(await live(page)).following, 'scrubbed back, the view no longer follows');
    times.unshift(slid);
    for (const t of times) {
      const shown = await page.evaluate((time) => { window.brixView.seek(time); return window.brixView.shown(); }, t);
      const k = rowAt(t);
      check(shown.record === k, `at ${t.toFixed(6)} s: shows record ${shown.record}, expected ${k}`);
      checkPositions(shown, rows[k], `at ${t.toFixed(6)} s`);
      const clock = await kitClockShown(page);
      check(kitClockAgrees(clock, rows[k]), `at ${t.toFixed(6)} s the kit clock panel says what the replay ` +
        `says after record ${k} (locked ${rows[k].clock_locked}, relocks ${rows[k].clock_relocks}): ${JSON.stringify(clock)}`);
    }
    // The marks, derived record by record, are those of the recording's page.
    const marks = await page.evaluate(() => JSON.parse(JSON.stringify(window.brixView.live.marks())));
    for (const [kind, detail] of [['hold', 'left'], ['home', 'left'], ['loss', 'right'], ['drop', 'marker'],
      ['clock', 'unlocked']]) {
      check(marks.some((m) => m[0] === kind && m[1] === detail), `the timeline has a ${kind} mark (${detail})`);
    }
    const recordingPage = path.join(dir, 'first-live.html');
    execFileSync(args.view, ['--fast', '-o', recordingPage, recording], { stdio: ['ignore', 'ignore', 'inherit'] });
    const described = fs.readFileSync(recordingPage, 'utf8')
      .match(/<script id="brix-session" type="application\/json">(.*?)<\/script>/s)[1];
    const order = (list) => list.map((m) => JSON.stringify(m)).sort();
    const pageMarks = order(JSON.parse(described).marks);
    check(JSON.stringify(order(marks)) === JSON.stringify(pageMarks),
      `the live marks are the recording page's (${marks.length} and ${pageMarks.length})`);
    await page.screenshot({ path: path.join(dir, 'first-session.png') });

    // The time from a pair's timestamp to the page drawing it: a measurement.
    const inOrder = await page.evaluate(() => window.brixView.live.latencies());
    fs.writeFileSync(path.join(dir, 'latencies.txt'), inOrder.map((v) => v.toFixed(2)).join('\n') + '\n');
    const latencies = [...inOrder].sort((a, b) => a - b);
    const arrivalsInOrder = await page.evaluate(() => window.brixView.live.arrivals());
    fs.writeFileSync(path.join(dir, 'arrivals.txt'), arrivalsInOrder.map((v) => v.toFixed(2)).join('\n') + '\n');
    const arrivals = [...arrivalsInOrder].sort((a, b) => a - b);
    check(latencies.length >= rows.length - 5, `a delay for each record drawn (${latencies.length})`);
    // The first second of a session also holds the JVM's warming up (its compiler) and the
    // decoder's start: shown apart.
    const settled = inOrder.slice(60).sort((a, b) => a - b);
    const figures = { records: latencies.length, settledMedianMs: percentile(settled, 0.5),
      settledP95Ms: percentile(settled, 0.95), medianMs: percentile(latencies, 0.5), p95Ms: percentile(latencies, 0.95),
      maxMs: latencies[latencies.length - 1], eventMedianMs: percentile(arrivals, 0.5),
      eventP95Ms: percentile(arrivals, 0.95), load: os.loadavg()[0], cores: os.cpus().length };
    fs.writeFileSync(path.join(dir, 'latency.json'), JSON.stringify(figures, null, 1) + '\n');
    console.log(`live: from sendDataToJNI to the page drawing the pair: median ${figures.medianMs.toFixed(1)} ms, ` +
      `95th percentile ${figures.p95Ms.toFixed(1)} ms, most ${figures.maxMs.toFixed(1)} ms over ${figures.records} ` +
      `records (goal: 95th percentile at most 50 ms); after the first second median ${figures.settledMedianMs.toFixed(1)} ms, ` +
      `95th percentile ${figures.settledP95Ms.toFixed(1)} ms; to the page's event: median ${figures.eventMedianMs.toFixed(1)} ms, ` +
      `95th percentile ${figures.eventP95Ms.toFixed(1)} ms; load average ${figures.load.toFixed(1)} on ${figures.cores} cores`);

    // A stream whose decoder dies: shown broken, with the signal; the tool goes on.
    const held = net.connect(capturePort, '127.0.0.1');
    held.on('error', () => {});
    held.write(bytes.subarray(0, 24 + 5 * recordSize));
    await waitLive(page, () => { const s = window.brixView.live.state(); return s.session.id === 3 && s.received === 5; });
    const decoders = childrenOf(tool.pid);
    check(decoders.length === 1, `one decoder runs for the stream (${decoders})`);
    for (const pid of decoders) process.kill(pid, 'SIGKILL');
    await waitLive(page, () => window.brixView.live.state().session.how);
    state = await live(page);
    check(state.session.how === 'broken' && /signal 9/.test(state.session.message),
      `a decoder that dies shows the stream broken (${state.session.message})`);
    held.destroy();

    // A second session in the same page, with no reload; a second page opened while it runs
    // gets it from its start and follows it too.
    const secondStreamed = stream(capturePort, second, null);
    await waitLive(page, () => { const s = window.brixView.live.state(); return s.session.id === 4 && s.received > 10; });
    const other = await browser.newPage();
    other.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    other.on('pageerror', (error) => errors.push(String(error)));
    await other.goto(url);
    await waitLive(other, () => window.brixView && window.brixView.ready && window.brixView.live.state().received > 0);
    check((await live(other)).session.id === 4, 'a second page joins the running session');
    const secondRun = await secondStreamed;
    check(secondRun.code === 0, `the second session streamed (${secondRun.output.trim()})`);
    await waitLive(page, () => { const s = window.brixView.live.state().session; return s.id === 4 && s.how === 'ended'; });
    state = await live(page);
    check(await page.evaluate(() => window.samePage === true), 'the second session came into the same page');
    check(state.sessions.length === 4 && state.sessions[1].how === 'ended',
      `the sessions are listed, the first ended (${state.sessions.map((s) => s.how)})`);
    const secondRecords = (fs.statSync(second).size - 24) / recordSize;
    check(state.received === secondRecords, `the second session's ${secondRecords} records (${state.received})`);
    await waitLive(other, () => { const s = window.brixView.live.state().session; return s && s.how === 'ended'; });
    check((await live(other)).received === secondRecords,
      `the second page has them all too (${(await live(other)).received})`);
    await other.close();
    check(state.following, 'a new session follows its newest record again');

    // Records stamped far from their neighbours (2^64 - 1 and 0 microseconds) among good ones:
    // left out with a notice; the rest kept, and the timeline spans only their time.
    const far = Buffer.from(bytes.subarray(0, 24 + 60 * recordSize));
    far.writeBigUInt64LE(0xffffffffffffffffn, 24 + 30 * recordSize);
    far.writeBigUInt64LE(0n, 24 + 40 * recordSize);
    await sendAndClose(capturePort, far);
    await waitLive(page, () => { const s = window.brixView.live.state().session; return s.id === 5 && s.how; });
    state = await live(page);
    const spanned = await page.evaluate(() => window.brixView.time());
    check(state.received === 58 && state.kept === 58 && spanned < 1.1,
      `two far-off records are left out, the rest kept over ${spanned} s (${state.received} received, ${state.kept} kept)`);
    check(state.notices.some((n) => /record 31: its time jumps/.test(n)) && state.notices.some((n) => /record 41: its time jumps/.test(n)),
      `each with a notice (${state.notices.slice(-4).join(' | ')})`);
    // Those records carry the simulator's stamps, a steady 60 Hz whatever the machine: the panel
    // after the newest shows the kit clock locked on the kit's period.
    await waitLive(page, () => window.brixView.shown().record === window.brixView.live.state().kept - 1);
    const steady = await kitClockShown(page);
    check(String(steady.locked).startsWith('yes') && /^16\.66\d\d ms$/.test(steady['frame period']),
      `steady stamps: the panel shows the kit clock locked on the kit's period (${JSON.stringify(steady)})`);

    // A tool that keeps 2 seconds: the page lets the older rows go and starts its timeline at the
    // oldest it keeps, where every device still stands as the replay has it at that moment of
    // the session; a page opened afterwards gets only what the tool kept.
    const short = await startTool(dir, ['--keep-seconds', '2'], 'tool-keep.log');
    try {
      const keeping = await browser.newPage();
      keeping.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
      keeping.on('pageerror', (error) => errors.push(String(error)));
      await keeping.goto(short.url);
      await waitLive(keeping, () => window.brixView.ready && window.brixView.live.state().connected);
      const keptRecording = path.join(dir, 'keep-live.cap');
      const keptStreaming = stream(short.capturePort, first, keptRecording);
      await waitLive(keeping, () => window.brixView.live.state().received > 60);
      await checkFollowAndPlay(keeping);
      const keptRun = await keptStreaming;
      check(keptRun.code === 0, `the session for the short tool streamed (${keptRun.output.trim()})`);
      await waitLive(keeping, () => { const s = window.brixView.live.state().session; return s && s.how === 'ended'; });
      const kept = await live(keeping);
      const keptCsv = path.join(dir, 'keep-live.csv');
      execFileSync(args.replay, ['--fast', '--csv', keptCsv, keptRecording], { stdio: ['ignore', 'ignore', 'inherit'] });
      const keptRows = readCsv(keptCsv);
      const dropped = kept.received - kept.kept;
      // The window is counted on the records' own stamps, not on a 60 Hz cadence: the stream
      // stamps each record when it sends it, so a late newest record narrows the last 2 s.
      const newestMicros = keptRows[keptRows.length - 1].t_us;
      const within = (seconds) => keptRows.filter((r) => r.t_us >= newestMicros - seconds * 1e6).length;
      // The page lets rows go before it takes the next one, in steps of a tenth of the kept time:
      // the rows it keeps at the end reach back 2 s from the last record at least, and at most
      // 2.2 s from the one before it (a microsecond more for the page's rounding). Counted from
      // the last record instead, a JVM that sent its last pair late would seem to keep too many;
      // a bunch it sent after a stall puts more than 132 records in 2.2 s. Full (150 rows, 75 a
      // second), the page lets a tenth go whatever their times: then 136 at least.
      const beforeLast = keptRows[keptRows.length - 2].t_us;
      const atMost = Math.min(150, keptRows.filter((r) => r.t_us >= beforeLast - 2.2e6 - 1).length);
      const atLeast = Math.min(136, within(2));
      check(kept.received === keptRows.length && kept.kept >= atLeast && kept.kept <= atMost && dropped > 0,
        `the page keeps the last 2 s (${kept.kept} of ${kept.received} records; ${within(2)} stamped within 2 s of the last, ` +
        `${atMost} within 2.2 s of the one before)`);
      check(Math.abs(kept.originMicros - keptRows[dropped].t_us) < 1,
        `its timeline starts at the oldest record kept (${kept.originMicros} us, record ${dropped})`);
      const keptAt = rowFinder(keptRows);
      const keptDuration = await keeping.evaluate(() => window.brixView.time());
      for (const t of [0, keptDuration / 2, keptDuration]) {
        const shown = await keeping.evaluate((time) => { window.brixView.seek(time); return window.brixView.shown(); }, t);
        const k = keptAt((Math.round(t * 1e6) + kept.originMicros) / 1e6);
        check(shown.record === k - dropped, `kept, at ${t.toFixed(3)} s: shows row ${shown.record}, expected ${k - dropped}`);
        checkPositions(shown, keptRows[k], `kept, at ${t.toFixed(3)} s`);
      }
      const keptMarks = await keeping.evaluate(() => JSON.parse(JSON.stringify(window.brixView.live.marks())));
      check(keptMarks.every((m) => m[2] >= 0 && m[3] <= keptDuration * 1e6 + 1),
        `the marks kept lie on the kept timeline (${keptMarks.length})`);
      const later = await browser.newPage();
      await later.goto(short.url);
      await waitLive(later, () => window.brixView && window.brixView.ready);
      await waitLive(later, () => { const s = window.brixView.live.state().session; return s && s.how === 'ended'; });
      const laterState = await live(later);
      // The tool keeps the records of the last 2 s by their stamps, at most 75 a second.
      check(laterState.got <= 151 && laterState.got >= Math.min(within(2), 150),
        `a page opened afterwards gets the tool's last 2 s (${laterState.got} records)`);
      // A stream far faster than a kit (every record at one time): the count bounds what the
      // page and the tool keep, 75 records a second of the kept time.
      const fast = Buffer.from(bytes.subarray(0, 24 + 300 * recordSize));
      for (let k = 0; k < 300; ++k) fast.writeBigUInt64LE(fast.readBigUInt64LE(24), 24 + k * recordSize);
      await sendAndClose(short.capturePort, fast);
      await waitLive(keeping, () => { const s = window.brixView.live.state(); return s.session.id === 2 && s.session.how; });
      const crowded = await live(keeping);
      check(crowded.received === 300 && crowded.kept <= 150 && crowded.kept >= 135,
        `a crowded stream keeps at most 150 records in the page (${crowded.kept} of ${crowded.received})`);
      const crowdedLater = await browser.newPage();
      await crowdedLater.goto(short.url);
      await waitLive(crowdedLater, () => window.brixView && window.brixView.ready &&
        window.brixView.live.state().session && window.brixView.live.state().session.how);
      const crowdedLaterState = await live(crowdedLater);
      check(crowdedLaterState.got === 150 && crowdedLaterState.received === 300,
        `and the tool keeps 150 of the stream's 300 (${crowdedLaterState.got} of ${crowdedLaterState.received})`);
      await crowdedLater.close();
      // Closed before their tool stops, whose end they would log as a failed request.
      await later.close();
      await keeping.close();
    } finally {
      short.tool.kill('SIGTERM');
    }

    check(!toolExited && await get(url) === 200, 'the tool still serves');
    check(await get(url, 'attacker.example:80') === 403, 'a request under another host name is refused');
    check(errors.length === 0, `no console errors: ${errors.join(' | ')}`);
    finished = true;
  } finally {
    if (!finished || results.failed) await keepFailure(browser, dir);
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
    tool.kill('SIGTERM');
  }
  console.log(`live: ${results.passed} passed, ${results.failed} failed`);
  process.exitCode = results.failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log(`FAILED: ${error.stack || error}`);
  process.exitCode = 1;
});
