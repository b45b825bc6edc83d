// The live module of the session page (brix-view --live, docs/view.md): the page's tables made
// to grow, filled from the tool's events (Server-Sent Events on /events) as records come; the
// marks of the timeline derived record by record; the view kept on the newest record unless the
// user scrubs back; and a panel of the stream's state, its counters, the time from a pair's
// timestamp to the page drawing it. Only what the tool keeps is held (session.live.keepSeconds, at most
// keepRecords records): older rows go, and the timeline then starts at the oldest row kept.
// Everything runs on the page's one thread.

const TRAIL_ROWS = 256;  // more than a second of records at the kit's fastest rate
const LATENCIES_KEPT = 2000;
const NOTICES_KEPT = 8;  // as the tool keeps them; each carries its number since the tool started
// Trimmed in steps, once the oldest row is a tenth of the kept time (at most 10 s) beyond it,
// or the rows are full.
const TRIM_SLACK_SECONDS = 10;

let capacity = 0;
let tables = null;

// The page's tables with room for the rows kept and none in them yet. latest[0] stays above
// every time until the first row comes, so that nothing is drawn before it.
export function createTables(session) {
  capacity = session.live.keepRecords;
  tables = {};
  for (const t of session.tables) {
    const columns = {};
    for (const c of t.columns) {
      columns[c.name] = c.wide ? new Float64Array(capacity) : new Float32Array(capacity);
    }
    const seconds = new Float64Array(capacity);
    const latest = new Float64Array(capacity);
    latest[0] = Infinity;
    tables[t.name] = { rows: 0, columns, seconds, latest, order: t.columns.map((c) => c.name),
      trailCapacity: TRAIL_ROWS };
  }
  return tables;
}

function appendRow(table, values, originMicros) {
  const k = table.rows;
  table.order.forEach((name, j) => {
    const v = values[j];
    table.columns[name][k] = v === null || v === undefined ? NaN : v;
  });
  table.columns.t_us[k] -= originMicros;
  table.seconds[k] = table.columns.t_us[k] / 1e6;
  table.latest[k] = k === 0 ? table.seconds[k] : Math.max(table.latest[k - 1], table.seconds[k]);
  table.rows = k + 1;
}

// Drops the first d rows and moves the times by `shift` seconds.
function dropRows(table, d, shift) {
  const n = table.rows - d;
  for (const column of Object.values(table.columns)) column.copyWithin(0, d, table.rows);
  table.seconds.copyWithin(0, d, table.rows);
  for (let k = 0; k < n; ++k) {
    table.columns.t_us[k] -= shift * 1e6;
    table.seconds[k] -= shift;
    table.latest[k] = k === 0 ? table.seconds[k] : Math.max(table.latest[k - 1], table.seconds[k]);
  }
  table.rows = n;
  if (n === 0) table.latest[0] = Infinity;
}

// The marks of the timeline, as brix-view derives them from a whole capture: spans of
// consecutive records from the first one's time to the next record's (the last one's own while
// it lasts), home presses and input events as instants.
const STATUS_TRACKED = 3;  // status bits 0 and 1
function markRules(outcomes) {
  const decoded = (F, k) => F.outcome[k] === 0 || F.outcome[k] === 1;
  // A count that grew since the row before (none before the first row kept).
  const grew = (column) => (F, k) => k > 0 && F[column][k] > F[column][k - 1];
  const rules = [];
  for (const side of ['left', 'right']) {
    rules.push({ kind: 'hold', detail: side, on: (F, k) => F[`hold_${side}`][k] !== 0 });
    rules.push({ kind: 'home', detail: side, instant: true, on: (F, k) => F[`home_press_${side}`][k] !== 0 });
    rules.push({ kind: 'press', detail: side, instant: true, on: (F, k) => F[`${side}_pressed`][k] !== 0 });
    rules.push({ kind: 'release', detail: side, instant: true, on: (F, k) => F[`${side}_released`][k] !== 0 });
  }
  for (const device of ['hmd', 'left', 'right']) {
    rules.push({ kind: 'loss', detail: device, on: (F, k) => decoded(F, k) &&
      ((F[`${device}_status`][k] & STATUS_TRACKED) !== STATUS_TRACKED || F[`${device}_connected`][k] === 0) });
  }
  // The kit clock: decoded frames stamped at their arrival, each relock, each record with which
  // frames held back in a burst were stamped on the clock.
  rules.push({ kind: 'clock', detail: 'unlocked', on: (F, k) => decoded(F, k) && F.clock_locked[k] === 0 });
  rules.push({ kind: 'clock', detail: 'relock', instant: true, on: grew('clock_relocks') });
  rules.push({ kind: 'clock', detail: 'held back', instant: true, on: grew('clock_held_back') });
  outcomes.forEach((name, code) => {
    if (name.startsWith('dropped-')) {
      rules.push({ kind: 'drop', detail: name.slice('dropped-'.length), on: (F, k) => F.outcome[k] === code });
    }
  });
  return rules;
}

// `rows` fills a table of the page's side panel with name and value pairs.
export function start({ hook, session, statusLine, setDuration, rows }) {
  const frames = tables.frames;
  const horizon = tables.horizon;
  const F = frames.columns;
  const settings = session.live;
  const keepSeconds = settings.keepSeconds;
  const slack = Math.min(TRIM_SLACK_SECONDS, keepSeconds / 10);
  const rules = markRules(settings.outcomes);
  const marks = session.marks;  // the array the timeline draws
  const COUNTERS = Object.keys(session.intake);
  const counters = COUNTERS.map(() => new Float64Array(capacity));

  const state = {
    session: null,       // { id, stream, startMicros, how, message, records }
    sessions: [],        // every session seen, oldest first
    notices: [],         // the last NOTICES_KEPT notices' messages
    noticesSeen: 0,      // the number of the newest notice: how many the tool has told
    received: 0,         // records of this session, whether still kept or not
    got: 0,              // records this page was sent since the session (re)started here
    originMicros: 0,     // the session time of the timeline's 0
    following: true,
    waiting: true,       // no record yet: the panels show that they wait, not values
    drawnUpTo: -1,       // the newest row drawn while following
    connected: false,
  };
  const at = new Float64Array(capacity);  // each row's timestamp, microseconds since the epoch
  const latencies = [];  // from a pair's timestamp to the page drawing it, ms
  const arrivals = [];   // from a pair's timestamp to its event reaching the page, ms
  let open = [];        // per rule: the mark of the span running up to the newest row, or null
  let pending = false;  // a frame is asked for

  // ---- the panel ----
  const panel = document.createElement('section');
  panel.id = 'live';
  // The box above the figures: their lines wrap anew as the counts grow, and would move it
  // under the user's pointer.
  panel.innerHTML = '<h2>Live</h2>' +
    '<label><input id="live-follow" type="checkbox" checked> follow the newest record</label>' +
    '<table class="grid" id="live-state"></table><div id="live-notices"></div>' +
    '<p class="note" id="live-wait">No record yet: the record, controllers, batteries, series and ' +
    'kit clock appear with the first one.</p>';
  statusLine.after(panel);
  const stateTable = panel.querySelector('#live-state');
  const noticesBox = panel.querySelector('#live-notices');
  const followBox = panel.querySelector('#live-follow');
  const playButton = document.getElementById('play');
  const intakeTable = document.getElementById('intake');
  const intakeNote = document.getElementById('intake-note');
  if (intakeNote) {
    intakeNote.textContent = "The library's own counters as this tool decodes the stream, with the " +
      'channel key and headset type it was given; pairs the app dropped before sending are not in them.';
  }

  function percentile(sorted, p) {
    return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : NaN;
  }

  function statusText() {
    const s = state.session;
    if (!state.connected) return 'the tool does not answer; trying again';
    if (!s) return `waiting for a capture stream on 127.0.0.1:${settings.capturePort}`;
    if (!frames.rows && !s.how) return `session ${s.id}: ${s.stream}, waiting for its first record`;
    if (!s.how) return `session ${s.id}: receiving, ${s.stream}`;
    return `session ${s.id} ${s.how === 'ended' ? 'ended' : 'broke'}: ${s.message}`;
  }

  function updateLivePanel() {
    hook.setMarksCount(marks.length);
    statusLine.textContent = statusText();
    statusLine.classList.toggle('error', Boolean(state.session && state.session.how &&
      state.session.how !== 'ended'));
    const sorted = latencies.slice(-600).sort((a, b) => a - b);
    const kept = frames.rows ? frames.seconds[frames.rows - 1] - frames.seconds[0] : 0;
    rows(stateTable, [
      ['session', state.session ? `${state.session.id} (${state.sessions.length} seen)` : '—'],
      ['records', frames.rows ? `${state.received} received, ${frames.rows} kept (${kept.toFixed(1)} s)` : 'none yet'],
      ['kept', `the last ${keepSeconds} s, at most ${settings.keepRecords} records`],
      ['timeline from', frames.rows ? `${(state.originMicros / 1e6).toFixed(3)} s into the session` : '—'],
      ['delay to the page', sorted.length ?
        `median ${percentile(sorted, 0.5).toFixed(1)} ms, 95% ${percentile(sorted, 0.95).toFixed(1)} ms` : '—'],
    ]);
    const earlier = state.noticesSeen - state.notices.length;
    noticesBox.replaceChildren(...(earlier > 0 ? [`${earlier} earlier notices not shown`] : [])
      .concat(state.notices).map((n) => {
        const line = document.createElement('div');
        line.className = 'absent';
        line.textContent = n;
        return line;
      }));
    playButton.textContent = frames.rows && (state.following || hook.playing()) ? 'Pause' : 'Play';
    document.body.classList.toggle('live-waiting', frames.rows === 0);
  }

  // The library's counters at the record shown and at the newest, in place of a replay's, by
  // the words of a capture's page.
  const COUNTER_WORDS = {
    received: 'received', decodedMeasured: 'decoded measured', decodedDerived: 'decoded derived',
    droppedArray: 'dropped array', droppedChannel: 'dropped channel', droppedMarker: 'dropped marker',
    droppedVariant: 'dropped variant', deferred: 'deferred',
  };
  function updateIntake() {
    if (!frames.rows) {
      rows(intakeTable, [['', 'none yet: no record has come']]);
      return;
    }
    const shown = hook.shown().record;
    rows(intakeTable, [['', 'at the record shown / newest'],
      ...COUNTERS.map((name, j) => [COUNTER_WORDS[name] || name,
        `${counters[j][shown]} / ${counters[j][frames.rows - 1]}`, true])]);
  }

  // ---- drawing: the view's own seek, once a frame ----
  let shownNewest = 0;  // the newest time when the last frame was drawn
  function frame() {
    pending = false;
    const newest = frames.rows ? frames.latest[frames.rows - 1] : 0;
    // Played forward to what was the newest record: following again. Only by playing: a view
    // that the user stopped at the newest record stays there.
    if (!state.following && frames.rows && hook.playing() && hook.time() >= shownNewest) followAgain();
    shownNewest = newest;
    setDuration(newest);
    hook.seek(state.following ? newest : Math.min(hook.time(), newest));
    if (state.following && frames.rows) {
      // Records drawn for the first time: from their timestamp to now.
      const now = (performance.timeOrigin + performance.now()) * 1000;
      for (let k = Math.max(0, state.drawnUpTo + 1); k < frames.rows; ++k) {
        latencies.push((now - at[k]) / 1000);
      }
      if (latencies.length > LATENCIES_KEPT) latencies.splice(0, latencies.length - LATENCIES_KEPT);
      state.drawnUpTo = frames.rows - 1;
    }
    updateIntake();
    updateLivePanel();
  }
  // Records are drawn as they come: once the events that came together (the tool writes what it
  // has at once) are all taken, in a task of its own right after them, so that a burst is drawn
  // once. A page not shown draws at the browser's next frame, that is once it is shown again.
  // The panel's state is written at once with every event but the records, so that what the
  // page says and what it knows never differ.
  function ask(panelNow) {
    if (panelNow) updateLivePanel();
    if (pending) return;
    pending = true;
    if (document.hidden) {
      requestAnimationFrame(frame);
    } else {
      setTimeout(frame, 0);
    }
  }
  function followAgain() {
    state.following = true;
    followBox.checked = true;
    state.drawnUpTo = frames.rows - 1;
    if (hook.playing()) hook.pause();
  }
  // Play and the space bar: while following they stop the view where it is; stopped, they play
  // from there, and reaching the newest record follows again.
  hook.livePlay = (on) => {
    if (!frames.rows) return true;
    const atNewest = hook.time() >= frames.latest[frames.rows - 1];
    if (on && state.following) {
      state.following = false;
      followBox.checked = false;
      state.drawnUpTo = frames.rows - 1;
    } else if (on && atNewest) {
      followAgain();
    } else {
      // Played up to the newest record (the view's own pause at its end): following again.
      if (!on && !state.following && atNewest) followAgain();
      ask(true);
      return false;
    }
    ask(true);
    return true;
  };

  // The user scrubs back: the view stays there until the newest record is asked for again.
  const scrubbed = () => {
    state.following = frames.rows > 0 && hook.time() >= frames.latest[frames.rows - 1];
    followBox.checked = state.following;
    if (!state.following) state.drawnUpTo = frames.rows - 1;
    ask(true);
  };
  document.getElementById('marks').addEventListener('pointerdown', scrubbed);
  document.getElementById('marks').addEventListener('pointermove', (e) => { if (e.buttons) scrubbed(); });
  document.getElementById('scrub').addEventListener('input', scrubbed);
  followBox.addEventListener('change', () => {
    state.following = followBox.checked;
    state.drawnUpTo = frames.rows - 1;
    if (state.following && hook.playing()) hook.pause();
    ask(true);
  });

  // ---- the rows ----
  function reset() {
    frames.rows = 0;
    horizon.rows = 0;
    frames.latest[0] = Infinity;
    horizon.latest[0] = Infinity;
    marks.length = 0;
    open = rules.map(() => null);
    state.received = 0;
    state.got = 0;
    state.originMicros = 0;
    state.waiting = true;
    state.drawnUpTo = -1;
    state.following = true;
    followBox.checked = true;
    latencies.length = 0;
    arrivals.length = 0;
  }

  function deriveMarks(k) {
    const t = frames.columns.t_us[k];
    rules.forEach((rule, r) => {
      const on = rule.on(F, k);
      if (open[r]) {
        open[r][3] = t;  // the span runs to this record
        if (!on) open[r] = null;
      } else if (on) {
        const mark = [rule.kind, rule.detail, t, t];
        marks.push(mark);
        if (!rule.instant) open[r] = mark;
      }
    });
  }

  // Lets the oldest rows go once they are beyond the kept minutes (or the rows are full), and
  // moves the timeline's start to the oldest row kept.
  // By arrival order, as the tool keeps them: the oldest rows to come go first, while they are
  // older than the kept time before the row that came last.
  function trim() {
    const n = frames.rows;
    const limit = frames.seconds[n - 1] - keepSeconds;
    if (n < capacity && frames.seconds[0] >= limit - slack) return;
    let d = 0;
    while (d < n - 1 && frames.seconds[d] < limit) ++d;
    if (n === capacity) d = Math.max(d, Math.ceil(capacity / 10));
    const shift = frames.seconds[d];
    for (const c of counters) c.copyWithin(0, d, n);
    at.copyWithin(0, d, n);
    dropRows(frames, d, shift);
    dropRows(horizon, Math.min(d, horizon.rows), shift);
    state.originMicros += shift * 1e6;
    state.drawnUpTo -= d;
    for (let j = marks.length - 1; j >= 0; --j) {
      marks[j][2] = Math.max(0, marks[j][2] - shift * 1e6);
      marks[j][3] -= shift * 1e6;
      if (marks[j][3] < 0) marks.splice(j, 1);
    }
    if (!state.following) hook.seek(Math.max(0, hook.time() - shift));
  }

  function addRecord(event) {
    if (!state.session) return;
    if (frames.rows === capacity ||
      (frames.rows && frames.seconds[frames.rows - 1] - frames.seconds[0] > keepSeconds + slack)) trim();
    const k = frames.rows;
    appendRow(frames, event.row, state.originMicros);
    appendRow(horizon, event.horizon, state.originMicros);
    at[k] = event.at;
    arrivals.push(((performance.timeOrigin + performance.now()) * 1000 - event.at) / 1000);
    if (arrivals.length > LATENCIES_KEPT) arrivals.splice(0, arrivals.length - LATENCIES_KEPT);
    COUNTERS.forEach((name, j) => { counters[j][k] = event.intake[name]; });
    // The stream's own count: a page that fell behind starts again from the kept records.
    state.received = event.n;
    ++state.got;
    if (state.waiting) {
      state.waiting = false;
      document.body.classList.remove('live-waiting');
    }
    deriveMarks(k);
    ask(false);
  }

  // ---- the events ----
  const events = new EventSource('/events');
  const on = (kind, handle) => events.addEventListener(kind, (e) => {
    handle(JSON.parse(e.data));
  });
  events.addEventListener('open', () => {
    state.connected = true;
    ask(true);
  });
  events.addEventListener('error', () => {
    state.connected = events.readyState === EventSource.OPEN;
    ask(true);
  });
  on('hello', () => {
    state.connected = true;
    ask(true);
  });
  on('session', (s) => {
    // A new stream, or the same one from its start again (the page fell behind): no reload.
    if (state.session && state.session.id !== s.id) state.sessions.at(-1).how ||= 'ended';
    if (!state.session || state.session.id !== s.id) state.sessions.push(s);
    state.session = state.sessions.at(-1);
    reset();
    document.getElementById('summary').textContent = 'The summary comes when the stream ends.';
    ask(true);
  });
  on('record', addRecord);
  on('end', (e) => {
    if (!state.session) return;
    Object.assign(state.session, { how: e.how, message: e.message, records: e.records });
    for (const r in open) open[r] = null;
    if (e.summary) document.getElementById('summary').textContent = e.summary;
    ask(true);
  });
  on('notice', (e) => {
    state.notices.push(e.message);
    if (state.notices.length > NOTICES_KEPT) state.notices.splice(0, state.notices.length - NOTICES_KEPT);
    state.noticesSeen = Math.max(state.noticesSeen, e.number || 0);
    ask(true);
  });

  Object.assign(hook, {
    live: {
      state: () => ({ session: state.session && { ...state.session }, sessions: state.sessions.map((s) => ({ ...s })),
        notices: [...state.notices], noticesSeen: state.noticesSeen, received: state.received, got: state.got, kept: frames.rows, following: state.following,
        originMicros: state.originMicros, connected: state.connected }),
      latencies: () => [...latencies],
      arrivals: () => [...arrivals],
      marks: () => marks,
      // What the page holds for its rows, in bytes: every column of both tables, their times,
      // the counters and the stamps, each allocated for the most rows it keeps.
      tableBytes: () => [frames, horizon].reduce((sum, t) => sum + t.seconds.byteLength + t.latest.byteLength +
        Object.values(t.columns).reduce((n, c) => n + c.byteLength, 0), 0) +
        counters.reduce((n, c) => n + c.byteLength, 0) + at.byteLength,
    },
  });
  // One drawing with every device in view before the first record, so that the browser
  // compiles the scene's shaders now rather than when the first record is drawn.
  for (const table of [frames, horizon]) {
    table.rows = 1;
    table.latest[0] = 0;
  }
  hook.seek(0);
  reset();
  hook.resetView();
  document.body.classList.add('live-waiting');
  ask(true);
}
