// The session page of brix-view: decodes the embedded tables, draws the devices with three.js
// in the library's frame (metres, right-handed, y up; a user facing -z has +x to the right), and
// keeps the timeline and the side panel at one moment of the capture. Everything runs on the
// page's one thread.

const started = performance.now();
const session = JSON.parse(document.getElementById('brix-session').textContent);
const statusLine = document.getElementById('status');

// window.brixView: what the browser test (tests/browser) reads and drives; people need none of it.
const hook = { ready: false, error: null };
window.brixView = hook;

const DEVICES = session.devices;  // the tables' device prefixes, from brix-view's one list
const DEVICE_NAMES = { hmd: 'head', left: 'left controller', right: 'right controller', base: 'base station' };
const SERIES = {
  published: { color: 0x3b82f6, name: 'published', label: 'published: the pose the library decoded' },
  predicted: { color: 0xf59e0b, name: 'predicted', label: "predicted: the prediction thread's controller position" },
  horizon: { color: 0xd946ef, name: 'at horizon', label: 'predicted at horizon: the pose at display time' },
  truth: { color: 0x22c55e, name: 'truth', label: "truth: the simulator's true pose" },
};
const OUTCOMES = session.outcomes;  // by outcome code, from the replay's one list
const INTERVALS = ['—', 'class 1 (16.667 ms)', 'class 2 (33.334 ms)', 'class 3 (50.001 ms)'];
// Each button bit: its chip and its words in the panel.
const BUTTONS = [[1, 'pad', 'pad press'], [2, 'grip', 'grip'], [8, 'home', 'home'],
  [256, '+y', 'pad up'], [512, '-y', 'pad down'], [1024, '-x', 'pad left'], [2048, '+x', 'pad right']];
const TRAIL_SECONDS = 1;
const NOT_FINITE = -2147483648;

function fail(error) {
  hook.error = String(error && error.stack || error);
  statusLine.textContent = 'Could not show the session: ' + error;
  statusLine.classList.add('error');
  throw error;
}

async function inflate(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; ++k) bytes[k] = text.charCodeAt(k);
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Int32Array(await new Response(stream).arrayBuffer());
}

// Each column: whole numbers at its scale as differences from the row before, modulo 2^32; a
// wide column is a high then a low word per row.
function decodeTables(words) {
  let at = 0;
  const tables = {};
  for (const t of session.tables) {
    const n = t.rows;
    const columns = {};
    for (const c of t.columns) {
      if (c.wide) {
        const out = new Float64Array(n);
        let high = 0;
        let low = 0;
        for (let k = 0; k < n; ++k) {
          high = (high + words[at + k]) | 0;
          low = (low + words[at + n + k]) | 0;
          out[k] = high * 4294967296 + (low >>> 0);
        }
        at += 2 * n;
        columns[c.name] = out;
      } else {
        const out = new Float32Array(n);
        let q = 0;
        for (let k = 0; k < n; ++k) {
          q = (q + words[at + k]) | 0;
          out[k] = q === NOT_FINITE ? NaN : q * c.scale;
        }
        at += n;
        columns[c.name] = out;
      }
    }
    // Seconds from the first record, and their running maximum for the search by time (a
    // capture's clock may step back).
    const seconds = new Float64Array(n);
    const latest = new Float64Array(n);
    for (let k = 0; k < n; ++k) {
      seconds[k] = columns.t_us[k] / 1e6;
      latest[k] = k === 0 ? seconds[k] : Math.max(latest[k - 1], seconds[k]);
    }
    tables[t.name] = { rows: n, columns, seconds, latest };
  }
  if (at !== words.length) throw new Error('the session data do not match their description');
  return tables;
}

// The row shown at time t: the last one at or before t (the first before any).
function rowAt(table, t) {
  let low = 0;
  let high = table.rows - 1;
  if (table.rows === 0 || table.latest[0] > t) return 0;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (table.latest[mid] <= t) low = mid; else high = mid - 1;
  }
  return low;
}

function finite3(x, y, z) {
  return Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z);
}

// A live page (brix-view --live) has no rows yet: its tables and its events are the live
// module's (live.js).
let live = null;
let tables;
try {
  if (session.live) {
    const text = document.getElementById('brix-live').textContent;
    live = await import(URL.createObjectURL(new Blob([text], { type: 'text/javascript' })));
    tables = live.createTables(session);
  } else {
    tables = decodeTables(await inflate(document.getElementById('brix-data').textContent));
  }
} catch (error) {
  fail(error);
}
let THREE;
try {
  const three = document.getElementById('brix-three').textContent;
  THREE = await import(URL.createObjectURL(new Blob([three], { type: 'text/javascript' })));
} catch (error) {
  fail(error);
}

const frames = tables.frames;
const F = frames.columns;
const truth = tables.truth || null;
const horizon = tables.horizon || null;
if (horizon) SERIES.horizon.label += ` (GetPoseAtTime for now + ${session.horizonMs} ms, drawn at that time)`;
// A live page's grows as records come (live.js sets it).
let duration = frames.rows ? frames.latest[frames.rows - 1] : 0;

// ---- the scene ----
const host = document.getElementById('scene');
const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
renderer.setPixelRatio(window.devicePixelRatio || 1);
host.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0x101418);
scene.add(new THREE.HemisphereLight(0xffffff, 0x303840, 2.2));
const sun = new THREE.DirectionalLight(0xffffff, 1.5);
sun.position.set(2, 5, 3);
scene.add(sun);

// The floor, y = 0, 0.25 m squares. It moves under the view in whole metres, so its lines stay
// where they are; one that reached far behind the camera drew wrongly in software WebGL.
const grid = new THREE.GridHelper(12, 48, 0x6b7683, 0x3a434e);
scene.add(grid);
// The axes at the origin: x red and z blue 0.5 m along the floor, y green only 0.2 m up, so that
// the base station, which the library places at (0, y, 0), stands clear of them and of "+y".
const AXES = [['+x', 0xff5555, [0.5, 0, 0]], ['+y', 0x55ff55, [0, 0.2, 0]], ['+z', 0x5599ff, [0, 0, 0.5]]];
for (const [, color, tip] of AXES) {
  const geometry = new THREE.BufferGeometry().setFromPoints([new THREE.Vector3(), new THREE.Vector3(...tip)]);
  scene.add(new THREE.Line(geometry, new THREE.LineBasicMaterial({ color })));
}

function label(text, color, size = 0.06) {
  const canvas = document.createElement('canvas');
  canvas.width = 128;
  canvas.height = 64;
  const g = canvas.getContext('2d');
  g.font = 'bold 40px system-ui, sans-serif';
  g.fillStyle = color;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(text, 64, 32);
  const sprite = new THREE.Sprite(new THREE.SpriteMaterial({
    map: new THREE.CanvasTexture(canvas), depthTest: false, transparent: true }));
  sprite.scale.set(size * 2, size, 1);
  return sprite;
}
for (const [text, color, tip] of AXES) {
  const s = label(text, '#' + color.toString(16).padStart(6, '0'));
  // Just beyond the tip; "+y" beside its tip rather than above it, where the base station is.
  s.position.set(tip[0] * 1.16 + (text === '+y' ? 0.07 : 0), tip[1], tip[2] * 1.16);
  scene.add(s);
}

// A device's shape, pointing along its own -z (the head's view direction).
function shape(device, color, solid) {
  const group = new THREE.Group();
  // The wireframes write no depth and the solid shape is drawn after them (see renderOrder
  // below): where they meet, the solid shape is what shows, and the wires around it.
  const material = new THREE.MeshStandardMaterial({
    color, roughness: 0.6, transparent: true, opacity: solid ? 1 : 0.5, wireframe: !solid,
    depthWrite: solid });
  const add = (geometry, x = 0, y = 0, z = 0, rotX = 0) => {
    const mesh = new THREE.Mesh(geometry, material);
    mesh.renderOrder = solid ? 2 : 1;
    mesh.position.set(x, y, z);
    mesh.rotation.x = rotX;
    group.add(mesh);
  };
  if (device === 'hmd') {
    add(new THREE.BoxGeometry(0.18, 0.1, 0.1));
    add(new THREE.BoxGeometry(0.16, 0.03, 0.02), 0, 0.05, 0.06);  // the strap's side
    add(new THREE.ConeGeometry(0.025, 0.12, 12), 0, 0, -0.11, -Math.PI / 2);
  } else if (device === 'base') {
    add(new THREE.BoxGeometry(0.08, 0.08, 0.08));
  } else {
    add(new THREE.BoxGeometry(0.035, 0.035, 0.13));
    add(new THREE.CylinderGeometry(0.03, 0.03, 0.012, 16), 0, 0.015, -0.04);
    add(new THREE.ConeGeometry(0.012, 0.05, 10), 0, 0, -0.09, -Math.PI / 2);
  }
  group.userData.material = material;
  group.userData.color = color;
  return group;
}

// A line through the last second of a series' positions.
function trail(color, capacity) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(capacity * 3), 3));
  geometry.setDrawRange(0, 0);
  const line = new THREE.Line(geometry, new THREE.LineBasicMaterial({ color, transparent: true,
    opacity: 0.8 }));
  line.frustumCulled = false;
  line.userData.capacity = capacity;
  return line;
}

// The most rows of a table in any window of the trail's length, so a trail never overflows.
function trailCapacity(table) {
  let most = 1;
  let first = 0;
  for (let k = 0; k < table.rows; ++k) {
    while (table.seconds[k] - table.seconds[first] > TRAIL_SECONDS && first < k) ++first;
    most = Math.max(most, k - first + 1);
  }
  return most + 2;
}

// Series -> device -> { object, trail, table, position(k), rotation(k) }.
const drawn = {};
function addSeries(name, table, devices, columns, solid) {
  const capacity = table.trailCapacity || trailCapacity(table);
  drawn[name] = {};
  for (const device of devices) {
    const c = columns(device);
    if (!c) continue;
    const object = shape(device, SERIES[name].color, solid);
    const line = trail(SERIES[name].color, capacity);
    scene.add(object, line);
    drawn[name][device] = { object, line, table, c, at: null, on: true };
  }
}
const poseColumns = (table, prefix) => (device) => {
  const p = (field) => table.columns[`${device}_${prefix}${field}`];
  if (!p('x')) return null;
  return { x: p('x'), y: p('y'), z: p('z'), qx: p('qx'), qy: p('qy'), qz: p('qz'), qw: p('qw') };
};
addSeries('published', frames, DEVICES, poseColumns(frames, ''), true);
if (session.predicted) {
  // The prediction thread gives positions only: drawn with the published orientation.
  addSeries('predicted', frames, ['left', 'right'], (device) => ({
    x: F[`${device}_pred_x`], y: F[`${device}_pred_y`], z: F[`${device}_pred_z`],
    qx: F[`${device}_qx`], qy: F[`${device}_qy`], qz: F[`${device}_qz`], qw: F[`${device}_qw`],
  }), false);
}
if (horizon) addSeries('horizon', horizon, DEVICES, poseColumns(horizon, ''), false);
if (truth) addSeries('truth', truth, DEVICES, poseColumns(truth, ''), false);

const deviceLabels = {};
for (const device of DEVICES) {
  const text = { hmd: 'head', left: 'L', right: 'R', base: 'base' }[device];
  deviceLabels[device] = label(text, '#d8dee6', 0.05);
  deviceLabels[device].userData.tracked = deviceLabels[device].material.map;
  deviceLabels[device].userData.untracked = label(`✕ ${text}`, '#8a96a3', 0.05).material.map;
  scene.add(deviceLabels[device]);
}
// Where a label stands from its device: above it; the base station's beside it, clear of the
// y axis below it.
const LABEL_OFFSET = { base: [0.13, 0, 0] };

const quaternion = new THREE.Quaternion();
const nextQuaternion = new THREE.Quaternion();
const IDENTITY = new THREE.Quaternion();

// The orientation of row k, or the identity where there is none (the base station's is all
// zeros by design).
function rotationOf(c, k, out) {
  const x = c.qx[k], y = c.qy[k], z = c.qz[k], w = c.qw[k];
  const norm = Math.hypot(x, y, z, w);
  if (!(norm > 0) || !Number.isFinite(norm)) return out.copy(IDENTITY);
  return out.set(x / norm, y / norm, z / norm, w / norm);
}

// Places one series' device at time t: the row at or before t; the truth, sampled finely,
// between its two rows.
function place(entry, t, interpolate) {
  const { object, line, table, c } = entry;
  const k = rowAt(table, t);
  let x = c.x[k], y = c.y[k], z = c.z[k];
  rotationOf(c, k, quaternion);
  if (interpolate && k + 1 < table.rows && table.seconds[k] <= t && table.seconds[k + 1] > t) {
    const f = (t - table.seconds[k]) / (table.seconds[k + 1] - table.seconds[k]);
    x += (c.x[k + 1] - x) * f;
    y += (c.y[k + 1] - y) * f;
    z += (c.z[k + 1] - z) * f;
    quaternion.slerp(rotationOf(c, k + 1, nextQuaternion), f);
  }
  const before = table.latest[0] > t;
  entry.at = !before && finite3(x, y, z) ? [x, y, z] : null;
  object.visible = entry.at !== null && entry.on;
  line.visible = entry.on;
  if (entry.at) {
    object.position.set(x, y, z);
    object.quaternion.copy(quaternion);
  }
  // The rows of the last second, oldest first, then the drawn position.
  const points = line.geometry.attributes.position;
  let first = k;
  while (first > 0 && k - first + 2 < line.userData.capacity &&
    t - table.seconds[first - 1] <= TRAIL_SECONDS) --first;
  let n = 0;
  for (let j = first; j <= k; ++j) {
    if (finite3(c.x[j], c.y[j], c.z[j])) points.setXYZ(n++, c.x[j], c.y[j], c.z[j]);
  }
  if (entry.at) points.setXYZ(n++, x, y, z);
  points.needsUpdate = true;
  line.geometry.setDrawRange(0, before ? 0 : n);
  return k;
}

// A device the library does not track at this record (status bits 0 and 1 not both set, or not
// connected) is drawn grey and faint, its label dimmed and crossed: it is where the library
// last had it, not where it is.
const UNTRACKED_COLOR = 0x59626d;
const trackedAt = (device, k) => !(`${device}_status` in F) ||
  ((F[`${device}_status`][k] & 3) === 3 && F[`${device}_connected`][k] !== 0);
function showTracking(device, k) {
  const tracked = trackedAt(device, k);
  for (const series of Object.values(drawn)) {
    const entry = series[device];
    if (!entry) continue;
    const { material, color } = entry.object.userData;
    material.color.setHex(tracked ? color : UNTRACKED_COLOR);
    material.opacity = (material.wireframe ? 0.5 : 1) * (tracked ? 1 : 0.45);
  }
  const sprite = deviceLabels[device];
  sprite.material.opacity = tracked ? 1 : 0.4;
  sprite.material.map = tracked ? sprite.userData.tracked : sprite.userData.untracked;
}

// ---- the camera: orbit about a target, pan, zoom ----
const camera = new THREE.PerspectiveCamera(50, 1, 0.01, 200);
const VIEW_TARGET = [0, 1.2, 0];  // about a standing user's chest
const view = { target: new THREE.Vector3(...VIEW_TARGET), distance: 2.4, azimuth: 0.6, elevation: 0.35 };
// Following the head keeps a walking user in view; panning lets go of it.
const follow = document.getElementById('follow');
const FOLLOW_BELOW_HEAD_M = 0.35;
function placeCamera() {
  const e = view.elevation, a = view.azimuth, d = view.distance;
  camera.position.set(view.target.x + d * Math.cos(e) * Math.sin(a), view.target.y + d * Math.sin(e),
    view.target.z + d * Math.cos(e) * Math.cos(a));
  camera.lookAt(view.target);
}
let dragging = null;
renderer.domElement.addEventListener('contextmenu', (event) => event.preventDefault());
renderer.domElement.addEventListener('pointerdown', (event) => {
  dragging = { x: event.clientX, y: event.clientY, pan: event.button === 2 || event.shiftKey };
  renderer.domElement.setPointerCapture(event.pointerId);
});
renderer.domElement.addEventListener('pointermove', (event) => {
  if (!dragging) return;
  const dx = event.clientX - dragging.x, dy = event.clientY - dragging.y;
  dragging.x = event.clientX;
  dragging.y = event.clientY;
  if (dragging.pan) {
    const scale = view.distance / host.clientHeight;
    const right = new THREE.Vector3().setFromMatrixColumn(camera.matrix, 0);
    const up = new THREE.Vector3().setFromMatrixColumn(camera.matrix, 1);
    view.target.addScaledVector(right, -dx * scale).addScaledVector(up, dy * scale);
    follow.checked = false;
  } else {
    view.azimuth -= dx * 0.008;
    view.elevation = Math.max(-1.5, Math.min(1.5, view.elevation + dy * 0.008));
  }
  requestDraw();
});
renderer.domElement.addEventListener('pointerup', () => { dragging = null; });
renderer.domElement.addEventListener('wheel', (event) => {
  event.preventDefault();
  view.distance = Math.max(0.2, Math.min(150, view.distance * Math.exp(event.deltaY * 0.001)));
  requestDraw();
}, { passive: false });

function resize() {
  const w = Math.max(1, host.clientWidth), h = Math.max(1, host.clientHeight);
  renderer.setSize(w, h, false);
  camera.aspect = w / h;
  camera.updateProjectionMatrix();
  drawMarks();
  requestDraw();
}
window.addEventListener('resize', resize);

// ---- the side panel ----
const nowTable = document.getElementById('now');
const controllersBox = document.getElementById('controllers');
const batteryBox = document.getElementById('battery');
const intakeTable = document.getElementById('intake');
const kitClockTable = document.getElementById('kitclock');
// A new element with its class and its text, each where given.
function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

document.getElementById('summary').replaceChildren(...session.summary.replace(/\n$/, '').split('\n')
  .map((text) => el('div', '', text)));

function rows(table, entries) {
  table.replaceChildren(...entries.map(([name, value, numeric]) => {
    const tr = el('tr');
    tr.append(el('td', '', name), el('td', numeric ? 'num' : '', value));
    return tr;
  }));
}

const controllerParts = {};
for (const side of ['left', 'right']) {
  const box = el('div', 'controller');
  const text = el('div');
  const chips = el('div', 'chips');
  const chipOf = {};
  for (const [bit, name] of BUTTONS) {
    chipOf[bit] = el('span', 'chip', name);
    chips.append(chipOf[bit]);
  }
  const details = el('div');
  const pad = el('div', 'pad');
  pad.title = 'touchpad: +y up, +x right';
  const dot = el('div', 'dot');
  pad.append(dot);
  text.append(el('div', '', side === 'left' ? 'Left' : 'Right'), chips, details);
  box.append(text, pad);
  controllersBox.append(box);
  controllerParts[side] = { chipOf, details, dot };
}

const batteryParts = {};
for (const device of DEVICES) {
  const row = el('div', 'level');
  const bars = [0, 1, 2].map(() => el('span', 'bar'));
  const value = el('span');
  row.append(el('span', '', device === 'hmd' ? 'head' : device), ...bars, value);
  batteryBox.append(row);
  batteryParts[device] = { bars, value };
}

// Each series: a switch, and for the selected device its position now and its distance from
// the truth (from the published pose without a truth), as numbers.
const legend = document.getElementById('legend');
const seriesTable = document.getElementById('series');
const deviceSelect = document.getElementById('device');
const seriesRows = {};
{
  const head = el('tr');
  for (const text of ['series', 'x, y, z (m)', truth ? 'from truth' : 'from published']) {
    head.append(el('td', '', text));
  }
  seriesTable.append(head);
}
for (const [name, series] of Object.entries(SERIES)) {
  const present = Boolean(drawn[name]);
  legend.append(el('div', present ? '' : 'absent', series.label + (present ? '' : ' (absent)')));
  if (!present) continue;
  const tr = el('tr');
  const nameCell = el('td');
  const toggle = el('input');
  toggle.type = 'checkbox';
  toggle.checked = true;
  toggle.title = `show the ${series.name} series`;
  toggle.addEventListener('change', () => setSeries(name, toggle.checked));
  const swatch = el('span', 'swatch');
  swatch.style.background = '#' + series.color.toString(16).padStart(6, '0');
  const label = el('label');
  label.append(toggle, swatch, series.name);
  nameCell.append(label);
  const position = el('td', 'num');
  const distance = el('td', 'num');
  tr.append(nameCell, position, distance);
  tr.dataset.series = name;
  seriesTable.append(tr);
  seriesRows[name] = { tr, toggle, position, distance };
}
deviceSelect.addEventListener('change', () => requestDraw());

function setSeries(name, on) {
  if (!drawn[name]) return;
  for (const entry of Object.values(drawn[name])) entry.on = on;
  seriesRows[name].toggle.checked = on;
  seriesRows[name].tr.classList.toggle('off', !on);
  requestDraw();
}

function updateSeries() {
  const device = deviceSelect.value;
  const reference = truth ? 'truth' : 'published';
  const from = drawn[reference] && drawn[reference][device] ? drawn[reference][device].at : null;
  for (const [name, row] of Object.entries(seriesRows)) {
    const at = drawn[name][device] ? drawn[name][device].at : null;
    row.position.textContent = at ? at.map((v) => v.toFixed(3)).join(', ') : '—';
    if (name === reference) {
      row.distance.textContent = 'reference';
    } else if (at && from) {
      const mm = 1000 * Math.hypot(at[0] - from[0], at[1] - from[1], at[2] - from[2]);
      row.distance.textContent = `${mm.toFixed(2)} mm`;
    } else {
      row.distance.textContent = '—';
    }
  }
}

// The counters are the replay's, which sets its key before the first record; a live app may
// have set it later, and then counted other drops.
document.getElementById('intake-note').textContent =
  'Counted by this replay, which ' + (session.channelKey === null ? 'set no channel key'
    : `set the channel key ${session.channelKey} before the first record`) +
  '. A live run counts what its app did: where the app set its key later or changed it, its ' +
  'dropped channel and variant counts differ from these.';

// Intake counters up to each row: the outcome counts, added up once.
const outcomeCounts = OUTCOMES.map(() => new Uint32Array(frames.rows));
for (let k = 0; k < frames.rows; ++k) {
  for (let o = 0; o < OUTCOMES.length; ++o) {
    outcomeCounts[o][k] = (k ? outcomeCounts[o][k - 1] : 0) + (F.outcome[k] === o ? 1 : 0);
  }
}

// The buttons by name ("grip, pad press"); home counts only alone (the library's home rule).
function buttonWords(buttons) {
  const names = BUTTONS.filter(([bit]) => (buttons & bit) !== 0 && (bit !== 8 || buttons === 8))
    .map(([, , words]) => words);
  return names.length ? `${names.join(', ')} (${buttons})` : `none (${buttons})`;
}

function updatePanel(k, t) {
  const outcome = OUTCOMES[F.outcome[k]] || '?';
  rows(nowTable, [
    ['time', `${t.toFixed(3)} s of ${duration.toFixed(3)} s`],
    ['record', `${k} (${(frames.seconds[k]).toFixed(3)} s)`],
    ['frame mode', outcome.startsWith('dropped') ? `${outcome} (the store kept the last frame)` : outcome],
    ['interval', INTERVALS[F.interval_class[k]] || '—'],
    ['tracked', ['hmd', 'left', 'right'].map((d) => {
      const tracked = (F[`${d}_status`][k] & 3) === 3 && F[`${d}_connected`][k] !== 0;
      return `${d === 'hmd' ? 'head' : d} ${tracked ? 'yes' : 'no'}`;
    }).join(', ')],
    ['hold', ['left', 'right'].filter((s) => F[`hold_${s}`][k]).join(', ') || 'none'],
  ]);
  for (const side of ['left', 'right']) {
    const parts = controllerParts[side];
    const buttons = F[`${side}_buttons`][k];
    for (const [bit] of BUTTONS) {
      parts.chipOf[bit].classList.toggle('on', (buttons & bit) !== 0 && (bit !== 8 || buttons === 8));
    }
    const touches = F[`${side}_touches`][k];
    const x = F[`${side}_touch_x`][k], y = F[`${side}_touch_y`][k];
    const status = F[`${side}_status`][k];
    parts.details.replaceChildren(...[
      ['buttons', buttonWords(buttons)],
      ['touchpad', `${touches ? `touched (${touches})` : 'not touched'}, at x ${x.toFixed(3)}, y ${y.toFixed(3)}`],
      ['status', `${(status & 3) === 3 ? 'tracked' : 'not tracked'} (${status})`],
    ].map(([name, value]) => {
      const line = el('div');
      line.append(el('span', 'muted', `${name} `), value);
      return line;
    }));
    parts.dot.style.left = `${50 + 46 * x}%`;
    parts.dot.style.top = `${50 - 46 * y}%`;
    parts.dot.classList.toggle('touched', touches !== 0);
    parts.dot.classList.toggle('pressed', (buttons & 1) !== 0);
  }
  for (const device of DEVICES) {
    const level = F[`battery_${device}`][k];
    batteryParts[device].bars.forEach((bar, j) => bar.classList.toggle('on', level > j));
    batteryParts[device].value.textContent = String(level);
  }
  // The kit clock's estimate after this record: what the stamps of the poses come from.
  // Its figures mean nothing while it is not locked: they show "—" then.
  const ms = (nanos) => `${(nanos / 1e6).toFixed(3)} ms`;
  const locked = F.clock_locked[k] !== 0;
  const skew = F.clock_skew_ppm[k];
  const whenLocked = (text) => locked ? text : '—';
  rows(kitClockTable, [
    ['locked', locked ? 'yes: stamps are when the kit measured' : 'no: stamps are arrivals'],
    ['frame period', whenLocked(`${(F.clock_period_ns[k] / 1e6).toFixed(4)} ms`), true],
    ['skew', whenLocked(`${skew >= 0 ? '+' : ''}${skew.toFixed(1)} ppm: the kit's clock ` +
      `runs ${skew >= 0 ? 'fast' : 'slow'} by ${Math.abs(skew * 3.6).toFixed(1)} ms an hour against the stamps' clock`)],
    ['delay above the envelope, last 2 s',
      whenLocked(`median ${ms(F.clock_delay_p50_ns[k])}, p95 ${ms(F.clock_delay_p95_ns[k])}`)],
    ['relocks', String(F.clock_relocks[k]), true],
    ['frames held back in bursts', String(F.clock_held_back[k]), true],
  ]);
  const count = (o) => outcomeCounts[o][k];
  const s = session.intake;
  rows(intakeTable, [
    ['', 'so far / whole session'],
    ['received', `${k + 1} / ${s.received}`, true],
    ['decoded measured', `${count(0)} / ${s.decodedMeasured}`, true],
    ['decoded derived', `${count(1)} / ${s.decodedDerived}`, true],
    ['dropped array', `${count(2)} / ${s.droppedArray}`, true],
    ['dropped channel', `${count(3)} / ${s.droppedChannel}`, true],
    ['dropped marker', `${count(4)} / ${s.droppedMarker}`, true],
    ['dropped variant', `${count(5)} / ${s.droppedVariant}`, true],
    ['deferred', `${s.deferred}`, true],
  ]);
  updateSeries();
}

// ---- the timeline ----
const MARK_ROWS = [
  { kind: 'hold', details: ['left', 'right'], color: '#3b82f6', name: 'holds' },
  { kind: 'home', details: ['left', 'right'], color: '#eab308', name: 'home presses' },
  { kind: 'loss', details: ['hmd', 'left', 'right'], color: '#ef4444', name: 'tracking losses' },
  { kind: 'clock', details: ['unlocked', 'relock', 'held back'], color: '#14b8a6', name: 'kit clock unlocked, relocks, held-back frames' },
  { kind: 'drop', details: null, color: '#a855f7', name: 'dropped records' },
];
// One lane per row and device, each with its label; the time axis below them.
const LANES = MARK_ROWS.flatMap((row) => (row.details || [null]).map((detail) => ({
  row, detail,
  name: { hold: 'hold', home: 'home', loss: 'lost', clock: 'clock', drop: 'dropped' }[row.kind] +
    (detail ? ' ' + (detail === 'hmd' ? 'head' : detail) : ''),
})));
const AXIS_PX = 16;
const LANE_PX = 12;  // room for a lane's 10 px label
let ticksDrawn = [];

// A tick step of 1, 2 or 5 times a power of ten seconds, about every 80 pixels.
function tickStep(width) {
  const raw = duration / Math.max(1, width / 80);
  const power = Math.pow(10, Math.floor(Math.log10(raw || 1)));
  return [1, 2, 5, 10].map((m) => m * power).find((step) => step >= raw) || power;
}
const marksCanvas = document.getElementById('marks');
const scrub = document.getElementById('scrub');
const clock = document.getElementById('clock');
const playButton = document.getElementById('play');
const speedSelect = document.getElementById('speed');
scrub.max = String(duration);
marksCanvas.style.height = `${LANES.length * LANE_PX + AXIS_PX}px`;
// The legend: each kind of mark in its colour, and the count (live.js keeps it up to date).
document.getElementById('marks-legend').replaceChildren(...MARK_ROWS.flatMap((r) => {
  const swatch = el('span', 'swatch');
  swatch.style.background = r.color;
  return [swatch, el('span', 'legend-name', r.name)];
}), el('span', '', ' ('), el('span', '', String(session.marks.length)),
el('span', '', ' marks; time in seconds from the first record)'));
const marksCount = document.getElementById('marks-legend').children[MARK_ROWS.length * 2 + 1];
hook.setMarksCount = (n) => { marksCount.textContent = String(n); };
// The lanes' labels stand in a column of their own, left of the time axis, so that they cover
// no mark.
let gutter = 0;

function drawMarks() {
  const w = Math.max(1, marksCanvas.clientWidth), h = Math.max(1, marksCanvas.clientHeight);
  const ratio = window.devicePixelRatio || 1;
  marksCanvas.width = Math.round(w * ratio);
  marksCanvas.height = Math.round(h * ratio);
  const g = marksCanvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.fillStyle = '#0d1115';
  g.fillRect(0, 0, w, h);
  const laneHeight = (h - AXIS_PX) / LANES.length;
  g.font = '10px system-ui, sans-serif';
  gutter = Math.ceil(Math.max(...LANES.map((lane) => g.measureText(lane.name).width))) + 8;
  const span = Math.max(1, w - gutter - 4);
  const x = (t) => gutter + (duration > 0 ? (t / 1e6) / duration * span : 0);
  // The slider under the lanes spans the time axis only.
  scrub.style.marginLeft = `${gutter}px`;
  scrub.style.width = `${span}px`;
  LANES.forEach((lane, r) => {
    const top = r * laneHeight;
    if (r % 2 === 1) {
      g.fillStyle = '#12171c';
      g.fillRect(0, top, w, laneHeight);
    }
    g.fillStyle = lane.row.color;
    for (const [kind, detail, start, end] of session.marks) {
      if (kind !== lane.row.kind || (lane.detail !== null && detail !== lane.detail)) continue;
      g.fillRect(x(start), top + 1, Math.max(1.5, x(end) - x(start)), laneHeight - 2);
    }
    g.fillStyle = '#8a96a3';
    g.fillText(lane.name, 4, top + laneHeight - 2);
  });
  // Ticks in seconds from the first record.
  const step = tickStep(w);
  const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  ticksDrawn = [];
  g.fillStyle = '#8a96a3';
  for (let k = 0; k * step <= duration + 1e-9; ++k) {
    const t = k * step;
    const text = `${t.toFixed(decimals)} s`;
    const at = x(t * 1e6);
    g.fillRect(at, h - AXIS_PX, 1, 4);
    g.textAlign = at + g.measureText(text).width + 2 > w ? 'right' : 'left';
    if (at === gutter) g.fillRect(at, 0, 1, h - AXIS_PX);  // where the time axis starts
    g.fillText(text, at + (g.textAlign === 'right' ? -2 : 2), h - 3);
    ticksDrawn.push({ t, text });
  }
  g.textAlign = 'left';
  const cx = x(current * 1e6);
  g.fillStyle = '#ffffff';
  g.fillRect(cx - 0.5, 0, 1.5, h);
}

function timeAtPointer(event) {
  const box = marksCanvas.getBoundingClientRect();
  const span = Math.max(1, box.width - gutter - 4);
  return Math.max(0, Math.min(1, (event.clientX - box.left - gutter) / span)) * duration;
}
let scrubbing = false;
marksCanvas.addEventListener('pointerdown', (event) => {
  scrubbing = true;
  marksCanvas.setPointerCapture(event.pointerId);
  seek(timeAtPointer(event));
});
marksCanvas.addEventListener('pointermove', (event) => { if (scrubbing) seek(timeAtPointer(event)); });
marksCanvas.addEventListener('pointerup', () => { scrubbing = false; });
scrub.addEventListener('input', () => seek(Number(scrub.value)));

// ---- time ----
let current = 0;
let playing = false;
let lastTick = 0;
let drawPending = false;
let framesDrawn = 0;

function draw() {
  const shownAt = {};
  for (const [name, devices] of Object.entries(drawn)) {
    for (const [device, entry] of Object.entries(devices)) {
      const k = place(entry, current, name === 'truth');
      if (name === 'published') shownAt[device] = k;
    }
  }
  for (const device of DEVICES) {
    const entry = drawn.published[device];
    deviceLabels[device].visible = entry.at !== null;
    deviceLabels[device].position.copy(entry.object.position)
      .add(new THREE.Vector3(...(LABEL_OFFSET[device] || [0, 0.12, 0])));
    showTracking(device, shownAt[device]);
  }
  const head = drawn.published.hmd.object;
  if (follow.checked && head.visible) {
    view.target.set(head.position.x, head.position.y - FOLLOW_BELOW_HEAD_M, head.position.z);
  }
  grid.position.set(Math.round(view.target.x), 0, Math.round(view.target.z));
  placeCamera();
  renderer.render(scene, camera);
  framesDrawn++;
  const k = rowAt(frames, current);
  updatePanel(k, current);
  clock.textContent = `${current.toFixed(3)} s / ${duration.toFixed(3)} s`;
  if (Number(scrub.value) !== current) scrub.value = String(current);
  drawMarks();
}

function requestDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(tick);
}

function tick(now) {
  drawPending = false;
  if (playing) {
    const speed = Number(speedSelect.value);
    current = Math.min(duration, current + (lastTick ? (now - lastTick) / 1000 : 0) * speed);
    lastTick = now;
    if (current >= duration) setPlaying(false);
  }
  draw();
  if (playing) requestDraw();
}

function setPlaying(on) {
  // The live page says what Play means while it follows the newest record (live.js).
  if (hook.livePlay && hook.livePlay(on)) return;
  playing = on && duration > 0;
  if (playing && current >= duration) current = 0;
  lastTick = 0;
  playButton.textContent = playing ? 'Pause' : 'Play';
  if (playing) requestDraw();
}

function seek(t) {
  current = Math.max(0, Math.min(duration, Number(t)));
  draw();
}

playButton.addEventListener('click', () => setPlaying(!playing));
follow.addEventListener('change', () => requestDraw());
window.addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) return;
  if (event.code === 'Space') {
    event.preventDefault();
    setPlaying(!playing);
  }
});

Object.assign(hook, {
  duration,
  records: frames.rows,
  series: Object.keys(drawn),
  seek,
  play: () => setPlaying(true),
  pause: () => setPlaying(false),
  time: () => current,
  playing: () => playing,
  framesDrawn: () => framesDrawn,
  cameraDistance: () => view.distance,
  lanes: LANES.map((lane) => lane.name),
  laneHeight: () => (marksCanvas.clientHeight - AXIS_PX) / LANES.length,
  // How each device is drawn now: tracked or not, its published shape's colour, its label's
  // opacity.
  looks: () => Object.fromEntries(DEVICES.map((d) => [d, {
    tracked: trackedAt(d, rowAt(frames, current)),
    color: drawn.published[d].object.userData.material.color.getHex(),
    label: deviceLabels[d].material.opacity,
  }])),
  // The view as the page opened (the live page's, once its drawing before the first record is
  // done: that drawing follows a head at the origin).
  resetView: () => {
    view.target.set(...VIEW_TARGET);
    requestDraw();
  },
  // The time axis within the timeline, in CSS pixels from its left edge.
  timeAxis: () => ({ left: gutter, width: Math.max(1, marksCanvas.clientWidth - gutter - 4) }),
  ticks: () => ticksDrawn,
  setSeries,
  // The row shown now and where each drawn device stands in the scene, in metres.
  shown: () => {
    const out = { record: rowAt(frames, current), devices: {} };
    for (const [name, devices] of Object.entries(drawn)) {
      out.devices[name] = {};
      for (const [device, entry] of Object.entries(devices)) {
        entry.object.updateMatrixWorld(true);
        const p = new THREE.Vector3().setFromMatrixPosition(entry.object.matrixWorld);
        out.devices[name][device] = entry.object.visible ? [p.x, p.y, p.z] : null;
      }
    }
    return out;
  },
});

resize();
seek(0);
const tookMs = performance.now() - started;
hook.loadMs = performance.now();
hook.decodeAndBuildMs = tookMs;
statusLine.textContent = `${frames.rows} records over ${duration.toFixed(3)} s, ${session.replay} replay` +
  (truth ? ', with truth' : '') + `; ${session.marks.length} marks`;
hook.ready = true;
if (live) {
  live.start({ hook, tables, session, statusLine, rows, setDuration: (d) => {
    duration = d;
    scrub.max = String(d);
  } });
}
