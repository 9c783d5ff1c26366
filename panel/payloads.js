// The JSON texts the panel sends to the cell and the reading of what the cell sends back.
// Pure functions: no DOM, no network, so that they run in node's test runner as in the browser.

export const LOCK_KEYS = ['lx', 'ly', 'lz', 'lrx', 'lry', 'lrz'];
export const AXES = ['x', 'y', 'z'];

// A value typed on the page that cannot be sent; its message is shown to the operator.
export class InputError extends Error {}

// A number typed in a form field. Form fields give text: "0.05" must travel as 0.05, never as
// the string "0.05", which the nodes refuse.
export function parseNumber(text, what, {positive = false, min = -Infinity, max = Infinity} = {}) {
  const s = String(text ?? '').trim().replace(',', '.');
  if (s === '' || !/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(s)) {
    throw new InputError(`${what}: "${text ?? ''}" is not a number`);
  }
  const v = Number(s);
  if (!Number.isFinite(v)) throw new InputError(`${what}: "${text}" is not a finite number`);
  if (positive && !(v > 0)) throw new InputError(`${what} must be greater than 0, not ${v}`);
  if (v < min || v > max) throw new InputError(`${what} must lie between ${min} and ${max}, not ${v}`);
  return v;
}

// A path name becomes a file name in the cell's path folders: the recorder refuses "/", empty
// names, "." and ".."; the page says so before anything is sent.
export function checkPathName(name) {
  const n = String(name ?? '');
  if (n.trim() === '') throw new InputError('Path name: type a name');
  if (n !== n.trim()) throw new InputError(`Path name "${n}" starts or ends with a space`);
  if (n.includes('/') || n.includes('\\') || n === '.' || n === '..' || /[\u0000-\u001f]/.test(n)) {
    throw new InputError(`Path name "${n}" cannot be a file name (no "/", "\\", "." or "..")`);
  }
  return n;
}

export function lockObject(locks = {}) {
  const out = {};
  for (const k of LOCK_KEYS) out[k] = Boolean(locks[k]);
  return out;
}

export function recordStart({name, code, ds, dt}, locks) {
  return {
    command: 'RECORD',
    params: {
      action: 'start',
      metadata: {
        name: checkPathName(name),
        code: String(code ?? ''),
        ds: parseNumber(ds, 'ds (m)', {positive: true}),
        dt: parseNumber(dt, 'dt (s)', {positive: true}),
      },
      lock: lockObject(locks),
    },
  };
}

export const recordStop = () => ({command: 'RECORD', params: {action: 'stop'}});

export function openPath(name, plot) {
  return {command: 'OPEN', params: {action: 'open', metadata: {name: checkPathName(name), plot: Boolean(plot)}}};
}

export const closePath = () => ({command: 'OPEN', params: {action: 'close'}});

export function playStart(name, fromStart = false) {
  const metadata = {name: checkPathName(name)};
  if (fromStart) metadata.from_start = true;
  return {command: 'PLAY', params: {action: 'start', metadata}};
}

export const playStop = () => ({command: 'PLAY', params: {action: 'stop'}});

export const realtimeStart = (locks) => ({command: 'REALTIME', params: {action: 'start', lock: lockObject(locks)}});

export const realtimeStop = () => ({command: 'REALTIME', params: {action: 'stop'}});

export const quit = () => ({command: 'QUIT'});

// Metres and radians, kept to the micrometre so that 0.1 + 0.2 travels as 0.3.
const round6 = (v) => Math.round(v * 1e6) / 1e6;

// A cartesian position target. pose: x, y, z in metres, rx, ry, rz in radians (missing ones 0).
export function coordinate(pose) {
  const value = {};
  for (const k of ['x', 'y', 'z', 'rx', 'ry', 'rz']) {
    const v = Number(pose[k] ?? 0);
    if (!Number.isFinite(v)) throw new InputError(`${k}: ${pose[k]} is not a finite number`);
    value[k] = round6(v);
  }
  return {type: 'cartesian', mode: 'pos', value};
}

// One step of the jog: the base moved by sign * step metres along axis.
export function jogTarget(base, axis, sign, stepM) {
  if (!AXES.includes(axis)) throw new InputError(`Unknown axis ${axis}`);
  const t = {...base};
  t[axis] = round6(Number(base[axis]) + sign * stepM);
  return t;
}

// The outputs as one state payload; every message replaces the cell's whole set of outputs.
// digital: name -> boolean, analog: name -> number (reduced to 0..65535 whole numbers).
export function statePayload(digital, analog) {
  const d = {};
  const a = {};
  for (const [k, v] of Object.entries(digital)) d[k] = Boolean(v);
  for (const [k, v] of Object.entries(analog)) a[k] = Math.min(65535, Math.max(0, Math.round(Number(v) || 0)));
  return {digital: d, analog: a};
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// What a message on one of the panel's topics is. role: 'commands', 'coordinates' or 'state'
// (the OUT topics), 'availability'. Texts the cell composes carry "source"; the panel's own
// payloads never do, so a panel whose topics echo its own messages leaves them aside.
//   {kind: 'availability', online: bool|null, text}
//   {kind: 'tool', pose: {x,y,z,rx,ry,rz}, frame, stamp}
//   {kind: 'event', node, level, text, stamp}
//   {kind: 'status', status}
//   {kind: 'outputs', path, point, digital, analog}
//   {kind: 'own'}         a payload without "source" (the panel's kind)
//   {kind: 'unknown', reason}
export function classify(role, text) {
  if (role === 'availability') {
    const t = String(text).trim();
    return {kind: 'availability', online: t === 'online' ? true : t === 'offline' ? false : null, text: t};
  }
  let m;
  try {
    m = JSON.parse(text);
  } catch (e) {
    return {kind: 'unknown', reason: 'not JSON'};
  }
  if (!isObject(m)) return {kind: 'unknown', reason: 'not a JSON object'};
  if (!('source' in m)) return {kind: 'own'};
  const source = String(m.source);
  if (role === 'coordinates') {
    const v = m.value;
    if (m.type === 'cartesian' && m.mode === 'pos' && isObject(v) && isNum(v.x) && isNum(v.y) && isNum(v.z)) {
      const pose = {x: v.x, y: v.y, z: v.z, rx: isNum(v.rx) ? v.rx : 0, ry: isNum(v.ry) ? v.ry : 0, rz: isNum(v.rz) ? v.rz : 0};
      return {kind: 'tool', source, pose, frame: typeof m.frame === 'string' ? m.frame : '', stamp: isNum(m.stamp) ? m.stamp : null};
    }
    return {kind: 'unknown', reason: 'coordinate without a cartesian position'};
  }
  if (role === 'commands') {
    const e = m.event;
    if (isObject(e) && typeof e.text === 'string') {
      return {
        kind: 'event',
        source,
        node: typeof e.node === 'string' ? e.node : source,
        level: ['INFO', 'WARN', 'ERROR', 'FATAL', 'DEBUG'].includes(e.level) ? e.level : 'INFO',
        text: e.text,
        stamp: isNum(e.stamp) ? e.stamp : null,
      };
    }
    return {kind: 'unknown', reason: 'command topic message without an event'};
  }
  if (role === 'state') {
    if (isObject(m.status)) return {kind: 'status', source, status: m.status};
    if (isObject(m.digital) || isObject(m.analog)) {
      return {
        kind: 'outputs',
        source,
        path: typeof m.path === 'string' ? m.path : '',
        point: isNum(m.point) ? m.point : null,
        digital: isObject(m.digital) ? m.digital : {},
        analog: isObject(m.analog) ? m.analog : {},
      };
    }
    return {kind: 'unknown', reason: 'state message without status or outputs'};
  }
  return {kind: 'unknown', reason: `no topic role ${role}`};
}

// What a refusal or an end of a replay in an event line says about the replay of a path.
//   {replay: 'ended'|'stopped'|'started', path}
export function replayNews(text) {
  let m = /^Stop Play file: \[(.*)\]/.exec(text);
  if (m) return {replay: 'ended', path: m[1]};
  m = /^Playback of \[(.*?)\] stopped/.exec(text);
  if (m) return {replay: 'stopped', path: m[1]};
  m = /^Start Play file: \[(.*)\]/.exec(text);
  if (m) return {replay: 'started', path: m[1]};
  m = /^Playback of \[(.*?)\] resuming/.exec(text);
  if (m) return {replay: 'started', path: m[1]};
  return null;
}
