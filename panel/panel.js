// The operator panel: speaks MQTT over WebSocket to the cell's broker, sends the cell's commands,
// targets and outputs, and shows what the cell sends back (availability, status, tool position,
// events, replayed outputs).

import {connect} from './vendor/mqtt.esm.js';
import * as P from './payloads.js';
import * as C from './cells.js';
import {drawPlane, viewBounds} from './view.js';

const $ = (id) => document.getElementById(id);

// A status older than this is shown as stale: the cell sends one at least once a second.
const STATUS_STALE_MS = 3000;
// Grace after the page itself started a recording or following, before the status confirms it.
const START_GRACE_MS = 3000;
// A taught point counts as passed when the tool came this close (metres).
const REACHED_M = 0.002;
const MAX_EVENTS = 300;
const MAX_TRACE = 20000;

const S = {
  config: null,
  cells: [],
  cell: null,
  client: null,
  connected: false,
  brokerNote: '',
  availability: null,
  status: null,
  statusAt: 0,
  recorderMode: undefined,
  tool: null,
  trace: [],
  lastTarget: null,
  startedAt: 0,
  pageMode: 'idle', // what the page last started: idle, recording, realtime (used while no status comes)
  recordingName: '',
  taught: new Map(),
  showPath: '',
  replay: {state: 'none', path: '', point: 0, points: 0, text: ''},
  digital: {},
  analog: {},
  events: [],
  warnings: 0,
  password: '', // memory only: never written to any storage
};

// ---- events -----------------------------------------------------------------------------

const shortNode = (n) => String(n).replace(/^\/?velantor_/, '');

// Lines carry the time they reached the page, so that the cell's lines and the page's own sort
// alike whatever the two clocks say.
function addEvent({node, level, text}) {
  // A line that repeats the newest one (a node saying the same thing once a second while it
  // waits) updates that line's time and count instead of pushing the others out of the list.
  const last = S.events[0];
  if (last && last.node === node && last.level === level && last.text === text && last.li) {
    last.at = new Date();
    last.repeats += 1;
    last.li.querySelector('time').textContent = last.at.toTimeString().slice(0, 8);
    last.li.querySelector('.what').textContent = `${text} (×${last.repeats})`;
    last.li.dataset.repeats = String(last.repeats);
    return;
  }
  const ev = {node, level, text, at: new Date(), repeats: 1, li: null};
  S.events.unshift(ev);
  if (S.events.length > MAX_EVENTS) S.events.length = MAX_EVENTS;
  const li = document.createElement('li');
  li.className = `ev level-${level}`;
  li.dataset.level = level;
  li.dataset.node = node;
  const time = document.createElement('time');
  time.textContent = ev.at.toTimeString().slice(0, 8);
  const who = document.createElement('span');
  who.className = 'who';
  who.textContent = `${shortNode(node)} ${level === 'SENT' ? '→' : level}`;
  const what = document.createElement('span');
  what.className = 'what';
  what.textContent = text;
  li.append(time, who, what);
  ev.li = li;
  const list = $('events');
  list.prepend(li);
  while (list.children.length > MAX_EVENTS) list.lastChild.remove();
  if (['WARN', 'ERROR', 'FATAL'].includes(level)) {
    S.warnings += 1;
    $('events-count').textContent = `${S.warnings} ${S.warnings === 1 ? 'warning or error' : 'warnings or errors'}`;
  }
}

// A line of the page itself: what it sent, or why it did not send.
const note = (level, text) => addEvent({node: 'panel', level, text});

// ---- connection -------------------------------------------------------------------------

function statusFresh() {
  return S.status !== null && Date.now() - S.statusAt < STATUS_STALE_MS;
}

function reachability() {
  if (!S.connected) return ['unreachable', 'Cell: unreachable (no broker connection)'];
  if (S.availability === false) return ['unreachable', 'Cell: offline (its relay is not connected to the broker)'];
  if (S.availability === true) return ['reachable', 'Cell: online'];
  if (statusFresh()) return ['reachable', 'Cell: its status arrives'];
  if (!S.cell.topics.mqtt_status_topic) return ['unknown', 'Cell: unknown (no availability topic set)'];
  return ['unknown', 'Cell: unknown (no availability message yet)'];
}

function setState(id, state, text) {
  const e = $(id);
  e.dataset.state = state;
  e.textContent = text;
}

function showConnection() {
  if (S.connected) setState('broker-state', 'connected', `Broker: connected (${S.cell.broker_url})`);
  else setState('broker-state', S.client ? 'connecting' : 'disconnected', `Broker: ${S.brokerNote || 'not connected'}`);
  const [state, text] = reachability();
  setState('cell-state', state, text);
  $('connect-btn').textContent = S.client ? 'Disconnect' : 'Connect';
}

function disconnect() {
  if (S.client) {
    S.client.end(true);
    S.client = null;
  }
  S.connected = false;
  S.availability = null;
  S.brokerNote = 'not connected';
  showConnection();
}

function connectCell() {
  disconnect();
  const cell = S.cell;
  const errors = C.cellErrors(cell);
  if (errors.length) {
    S.brokerNote = `not connected: ${errors[0]}`;
    showConnection();
    return;
  }
  const user = sessionStorage.getItem('velantor-panel.user') ?? '';
  if (S.password && !cell.broker_url.startsWith('wss://') && !C.isLoopbackUrl(cell.broker_url)) {
    S.brokerNote = 'not connected: a password is sent only over wss:// (TLS) or to a broker on this machine';
    note('WARN', `Not connected to ${cell.broker_url}: ${S.brokerNote.slice(15)}`);
    showConnection();
    return;
  }
  const options = {
    clientId: `velantor-panel-${Math.random().toString(16).slice(2, 10)}`,
    clean: true,
    keepalive: 5,
    connectTimeout: 4000,
    reconnectPeriod: 1000,
    // A command typed while the broker is away is not sent later by surprise: the buttons refuse
    // while there is no connection, and nothing is queued.
    queueQoSZero: false,
    // The page subscribes anew on every connection itself (its topics may have changed).
    resubscribe: false,
  };
  if (user) options.username = user;
  if (S.password) options.password = S.password;
  S.brokerNote = `connecting to ${cell.broker_url}`;
  let client;
  try {
    client = connect(cell.broker_url, options);
  } catch (e) {
    S.brokerNote = `not connected: ${e.message}`;
    showConnection();
    return;
  }
  S.client = client;
  const subs = [
    [cell.topics.mqtt_OUTcommands, 'commands'],
    [cell.topics.mqtt_OUTcoordinates, 'coordinates'],
    [cell.topics.mqtt_OUTstate, 'state'],
    [cell.topics.mqtt_status_topic, 'availability'],
  ].filter(([t]) => t);
  client.on('connect', () => {
    if (S.client !== client) return;
    S.connected = true;
    S.brokerNote = '';
    S.availability = null;
    client.subscribe(subs.map(([t]) => t), {qos: 1}, (err) => {
      if (err) note('ERROR', `Subscribing to the cell's topics failed: ${err.message}`);
    });
    note('INFO', `Connected to the broker at ${cell.broker_url} (cell "${cell.name}")`);
    showConnection();
  });
  client.on('close', () => {
    if (S.client !== client) return;
    if (S.connected) note('WARN', `Connection to the broker at ${cell.broker_url} lost; trying again every second`);
    S.connected = false;
    S.availability = null;
    if (!S.brokerNote.startsWith('refused')) S.brokerNote = `no connection to ${cell.broker_url}; trying again`;
    showConnection();
  });
  client.on('error', (err) => {
    if (S.client !== client) return;
    // 4 and 5 (MQTT 3.1.1) and 134, 135 (MQTT 5): the login is wrong or missing. Trying again
    // with the same login would not help.
    if ([4, 5, 134, 135].includes(err.code)) {
      S.brokerNote = `refused: the broker wants a valid login (${err.message}); type it under "Cells and login"`;
      note('ERROR', `Broker at ${cell.broker_url} refused the login: ${err.message}`);
      client.end(true);
      S.client = null;
    } else {
      S.brokerNote = `error: ${err.message}`;
    }
    showConnection();
  });
  client.on('message', (topic, payload) => {
    if (S.client !== client) return;
    const text = new TextDecoder().decode(payload);
    for (const [t, role] of subs) if (t === topic) onMessage(role, text);
  });
  showConnection();
}

// ---- what the cell sends ----------------------------------------------------------------

function onMessage(role, text) {
  const m = P.classify(role, text);
  switch (m.kind) {
    case 'availability':
      S.availability = m.online;
      showConnection();
      break;
    case 'tool':
      onTool(m.pose);
      break;
    case 'event':
      onEvent(m);
      break;
    case 'status':
      S.status = m.status;
      S.statusAt = Date.now();
      onStatus();
      break;
    case 'outputs':
      showReplayedOutputs(m);
      break;
    default:
      break; // the panel's own payloads, or texts of other programs
  }
}

const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);

// The least distance from p to the segment a-b: the tool's position comes ten times a second,
// and between two samples it may pass a point it is never seen on.
function segmentDist(p, a, b) {
  const d = [b.x - a.x, b.y - a.y, b.z - a.z];
  const len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const t = len2 > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * d[0] + (p.y - a.y) * d[1] + (p.z - a.z) * d[2]) / len2)) : 0;
  return dist(p, {x: a.x + t * d[0], y: a.y + t * d[1], z: a.z + t * d[2]});
}

function onTool(pose) {
  S.lastTool = S.tool;
  S.tool = pose;
  const last = S.trace[S.trace.length - 1];
  if (!last || dist(last, pose) > 0.001) {
    S.trace.push({x: pose.x, y: pose.y, z: pose.z});
    if (S.trace.length > MAX_TRACE) S.trace.splice(0, S.trace.length - MAX_TRACE);
  }
  // The taught points are passed in their order: a point counts once the tool came within
  // REACHED_M of it after every point before it (the tool may stand on the last point when the
  // replay starts).
  const pts = S.taught.get(S.showPath);
  if (pts && ['requested', 'playing', 'ended'].includes(S.replay.state) && S.replay.path === S.showPath) {
    const from = S.lastTool ?? pose;
    // Between two samples the tool may turn a corner at a point: the straight line between them
    // then passes up to half their distance from it, which is allowed for (up to 5 mm).
    const tol = REACHED_M + Math.min(0.5 * dist(from, pose), 0.005);
    let next = pts.findIndex((p) => !p.reached);
    while (next >= 0 && next < pts.length && segmentDist(pts[next], from, pose) <= tol) pts[next++].reached = true;
  }
  const f = (v) => v.toFixed(4);
  $('tool-readout').textContent = `Tool: x ${f(pose.x)} y ${f(pose.y)} z ${f(pose.z)} m`;
  $('tool-readout').dataset.x = pose.x;
  $('tool-readout').dataset.y = pose.y;
  $('tool-readout').dataset.z = pose.z;
  scheduleDraw();
}

function onEvent(m) {
  addEvent(m);
  const saved = /^Recording of \[(.*)\] saved: (\d+) points?$/.exec(m.text);
  if (saved) $('record-info').textContent = `Saved [${saved[1]}]: ${saved[2]} points`;
  const news = P.replayNews(m.text);
  if (news) {
    if (news.replay === 'started') startReplay(news.path, !/resuming/.test(m.text));
    else setReplay(news.replay, news.path);
  } else if (m.level === 'ERROR' && shortNode(m.node) === 'recorder' &&
             ['requested', 'playing'].includes(S.replay.state)) {
    setReplay('failed', S.replay.path, m.text);
  } else if (m.level === 'WARN' && shortNode(m.node) === 'recorder' && S.replay.state === 'requested' &&
             /cannot play|Nothing to play|cannot be opened/.test(m.text)) {
    setReplay('refused', S.replay.path, m.text);
  }
}

function onStatus() {
  const st = S.status;
  const nodes = st.nodes && typeof st.nodes === 'object' ? st.nodes : {};
  const box = $('nodes');
  box.replaceChildren(...Object.entries(nodes).map(([n, up]) => {
    const s = document.createElement('span');
    s.className = `chip ${up ? 'up' : 'down'}`;
    s.dataset.node = n;
    s.textContent = `${shortNode(n)} ${up ? 'up' : 'down'}`;
    return s;
  }));
  const arm = st.arm?.known;
  $('arm-state').textContent = arm === true ? 'arm: state known' : arm === false ? 'arm: state unknown' : '';
  const r = st.recorder ?? {};
  // The recorder takes outputs only while recording or in real-time mode: once it is in one of
  // them, the outputs shown here go again, so that its points carry them.
  const previous = S.recorderMode;
  if (r.mode !== previous && (r.mode === 'recording' || r.mode === 'realtime')) sendOutputs();
  S.recorderMode = r.mode;
  let rec = `recorder: ${r.mode ?? 'unknown'}`;
  if (r.mode === 'recording') rec += ` [${r.path}]${r.points ? ` ${r.points} points` : ''}`;
  if (r.mode === 'playing') rec += ` [${r.path}] point ${r.point ?? '?'} of ${r.points ?? '?'}`;
  $('recorder-state').textContent = rec;
  $('recorder-state').dataset.mode = r.mode ?? 'unknown';
  $('recorder-state').dataset.points = String(r.points ?? '');
  const fo = st.follower?.following;
  $('follower-state').textContent = `follower: ${fo === true ? 'following' : fo === false ? 'not following' : 'unknown'}`;
  $('follower-state').dataset.following = String(fo);

  if (r.mode === 'recording') {
    if (r.path && r.path !== S.recordingName) beginTaught(r.path);
    const taught = S.taught.get(r.path)?.length ?? 0;
    $('record-info').textContent = `Recording [${r.path}]: ${taught} point${taught === 1 ? '' : 's'} taught from this page`;
  } else if (previous === 'recording' && $('record-info').textContent.startsWith('Recording')) {
    $('record-info').textContent = `Recording of [${S.recordingName}] ended`;
  }
  if (r.mode !== 'recording' && S.pageMode === 'recording' && Date.now() - S.startedAt > START_GRACE_MS) {
    S.recordingName = '';
    S.pageMode = r.mode === 'realtime' ? 'realtime' : 'idle';
  }
  // The status and the recorder's lines come on topics of their own, in either order: a replay
  // whose end line has come is not taken up again by a status sent before that end.
  if (r.mode === 'playing') {
    if (previous !== 'playing' && (S.replay.state !== 'playing' || S.replay.path !== r.path)) {
      startReplay(r.path, S.replay.path !== r.path);
    }
    if (S.replay.state === 'playing' && S.replay.path === r.path) {
      S.replay.point = r.point ?? 0;
      S.replay.points = r.points ?? 0;
      showReplay();
    }
  }
  showConnection();
}

function showReplayedOutputs(m) {
  const parts = [
    ...Object.entries(m.digital).map(([k, v]) => `${k} ${v ? 'on' : 'off'}`),
    ...Object.entries(m.analog).map(([k, v]) => `${k} ${v}`),
  ];
  $('replayed-outputs').textContent = `Replayed [${m.path}] point ${m.point ?? '?'}: ${parts.join(', ') || 'no outputs'}`;
}

// ---- replay -------------------------------------------------------------------------------

// A replay resumed part way keeps the points its first part passed.
function startReplay(path, fromStart = true) {
  S.replay = {state: 'playing', path, point: 0, points: 0, text: ''};
  showPath(path);
  if (fromStart) for (const p of S.taught.get(path) ?? []) p.reached = false;
  showReplay();
}

function setReplay(state, path, text = '') {
  S.replay = {...S.replay, state, path, text};
  showReplay();
}

function showReplay() {
  replayText();
  scheduleDraw();
}

// The replay's line, with the taught points passed so far (also after each tool position).
function replayText() {
  const r = S.replay;
  const e = $('replay-state');
  e.dataset.state = r.state;
  e.dataset.path = r.path;
  const reached = (S.taught.get(r.path) ?? []).filter((p) => p.reached).length;
  const known = S.taught.get(r.path)?.length;
  const passed = known ? `; ${reached} of ${known} taught points passed` : '';
  const texts = {
    none: 'No replay yet',
    requested: `PLAY [${r.path}] sent, waiting for the recorder`,
    playing: `Playing [${r.path}]${r.points ? `: point ${r.point} of ${r.points}` : ''}${passed}`,
    ended: `Replay of [${r.path}] ended${passed}`,
    stopped: `Replay of [${r.path}] stopped part way (PLAY start goes on, PLAY from the start begins again)`,
    failed: `Replay of [${r.path}] failed: ${r.text}`,
    refused: `PLAY [${r.path}] refused: ${r.text}`,
  };
  e.textContent = texts[r.state] ?? r.state;
}

// ---- the live view ------------------------------------------------------------------------

let drawPending = false;
function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  setTimeout(() => {
    drawPending = false;
    draw();
  }, 100);
}

function showPath(name) {
  S.showPath = name;
  const pts = S.taught.get(name);
  $('view-info').textContent = pts ? `Taught points of [${name}]: ${pts.length}` :
    name ? `The points of [${name}] were not taught on this page in this session: the view shows the tool only` : '';
}

function draw() {
  const taught = S.taught.get(S.showPath) ?? [];
  const data = {taught, trace: S.trace, tool: S.tool, target: S.lastTarget};
  const all = [...taught, ...S.trace.slice(-2000)];
  if (S.tool) all.push(S.tool);
  if (S.lastTarget) all.push(S.lastTarget);
  const b = viewBounds(all);
  drawPlane($('view-top'), 'x', 'y', data, b);
  drawPlane($('view-side'), 'x', 'z', data, b);
  $('view-top').dataset.reached = String(taught.filter((p) => p.reached).length);
  $('view-top').dataset.taught = String(taught.length);
  if (S.replay.state !== 'none') replayText();
}

// ---- sending ------------------------------------------------------------------------------

const ROLE_TOPIC = {commands: 'mqtt_INcommands', coordinates: 'mqtt_INcoordinates', state: 'mqtt_INstate'};

function send(role, payload, what) {
  if (!S.client || !S.connected) {
    note('WARN', `${what} not sent: no connection to the broker`);
    return false;
  }
  if (S.availability === false) {
    note('WARN', `${what} not sent: the cell is offline (its relay is not connected to the broker)`);
    return false;
  }
  S.client.publish(S.cell.topics[ROLE_TOPIC[role]], JSON.stringify(payload), {qos: 1});
  return true;
}

function sendCommand(payload, what) {
  const ok = send('commands', payload, what);
  if (ok) note('SENT', what);
  return ok;
}

// Runs a button's action; a value typed wrong is said, nothing is sent.
function guarded(fn) {
  return () => {
    try {
      fn();
    } catch (e) {
      if (e instanceof P.InputError) note('WARN', e.message);
      else throw e;
    }
  };
}

function locks() {
  const l = {};
  for (const k of P.LOCK_KEYS) l[k] = $(`lock-${k}`).checked;
  return l;
}

function sendOutputs() {
  const payload = P.statePayload(S.digital, S.analog);
  if (!send('state', payload, 'Outputs')) return false;
  const parts = [...Object.entries(payload.digital).map(([k, v]) => `${k} ${v ? 'on' : 'off'}`),
    ...Object.entries(payload.analog).map(([k, v]) => `${k} ${v}`)];
  note('SENT', `Outputs: ${parts.join(', ') || 'none'}`);
  return true;
}

function beginTaught(name) {
  S.recordingName = name;
  S.taught.set(name, []);
  showPath(name);
  updateKnownPaths();
  scheduleDraw();
}

function recordStart() {
  const payload = P.recordStart({name: $('path-name').value, code: $('path-code').value, ds: $('path-ds').value,
    dt: $('path-dt').value}, locks());
  const name = payload.params.metadata.name;
  if (!sendCommand(payload, `RECORD start [${name}]`)) return;
  S.pageMode = 'recording';
  S.startedAt = Date.now();
  S.lastTarget = null;
  beginTaught(name);
  $('play-name').value = name;
  // The points carry the outputs shown here: the recorder takes outputs only while recording,
  // so they go again once it has started (and once more when the status says so).
  setTimeout(sendOutputs, 300);
}

function recordStop() {
  if (!sendCommand(P.recordStop(), 'RECORD stop')) return;
  S.pageMode = S.pageMode === 'recording' ? 'idle' : S.pageMode;
}

function realtimeStart() {
  if (!sendCommand(P.realtimeStart(locks()), 'REALTIME start')) return;
  S.pageMode = 'realtime';
  S.startedAt = Date.now();
  S.lastTarget = null;
  setTimeout(sendOutputs, 300);
}

function realtimeStop() {
  if (sendCommand(P.realtimeStop(), 'REALTIME stop')) S.pageMode = 'idle';
}

function play(fromStart) {
  const name = P.checkPathName($('play-name').value);
  if (!sendCommand(P.playStart(name, fromStart), `PLAY start [${name}]${fromStart ? ' from the start' : ''}`)) return;
  // A path stopped part way resumes where it stopped, unless it is played from the start.
  const resumes = !fromStart && S.replay.state === 'stopped' && S.replay.path === name;
  S.replay = {state: 'requested', path: name, point: 0, points: 0, text: ''};
  if (!resumes) for (const p of S.taught.get(name) ?? []) p.reached = false;
  showPath(name);
  showReplay();
}

// Whether targets go anywhere now: the recorder takes them while recording or in real-time
// mode, the follower while following.
function jogAllowed() {
  if (Date.now() - S.startedAt < START_GRACE_MS) return true;
  const mode = statusFresh() ? S.status.recorder?.mode ?? 'unknown' : 'unknown';
  const following = statusFresh() ? S.status.follower?.following ?? null : null;
  if (mode === 'recording' || mode === 'realtime' || following === true) return true;
  // Neither node's mode known (no status, or none seen since the feedback node started): the
  // page goes by what it started itself.
  if (mode === 'unknown' && following === null) return S.pageMode !== 'idle';
  return false;
}

function sendTarget(target, what) {
  if (!jogAllowed()) {
    note('WARN', `${what} not sent: the cell is neither recording nor following (press RECORD start or REALTIME start)`);
    return;
  }
  const payload = P.coordinate(target);
  if (!send('coordinates', payload, what)) return;
  S.lastTarget = {...payload.value};
  const v = payload.value;
  $('jog-info').textContent = `Last target: x ${v.x.toFixed(4)} y ${v.y.toFixed(4)} z ${v.z.toFixed(4)} m`;
  const recording = statusFresh() && Date.now() - S.startedAt >= START_GRACE_MS ?
    S.status.recorder?.mode === 'recording' : S.pageMode === 'recording';
  if (recording && S.recordingName) {
    const pts = S.taught.get(S.recordingName);
    const min = Number(S.config?.min_nonzero_move ?? 0);
    if (pts.length === 0 || dist(pts[pts.length - 1], v) > min) pts.push({x: v.x, y: v.y, z: v.z, reached: false});
    showPath(S.recordingName);
  }
  scheduleDraw();
}

function jog(axis, sign) {
  const base = S.lastTarget ?? S.tool;
  if (!base) {
    note('WARN', 'Jog: no position known yet (no tool position from the cell): type a target under "Go to x y z"');
    return;
  }
  const step = Number($('jog-step').value);
  sendTarget(P.jogTarget(base, axis, sign, step), `Jog ${sign > 0 ? '+' : '−'}${axis.toUpperCase()}`);
}

function gotoTarget() {
  const base = S.lastTarget ?? S.tool ?? {rx: 0, ry: 0, rz: 0};
  const t = {
    ...base,
    x: P.parseNumber($('goto-x').value, 'x (m)'),
    y: P.parseNumber($('goto-y').value, 'y (m)'),
    z: P.parseNumber($('goto-z').value, 'z (m)'),
  };
  sendTarget(t, `Go to ${t.x} ${t.y} ${t.z}`);
}

// ---- outputs ------------------------------------------------------------------------------

function buildOutputs() {
  const dig = $('digital-outputs');
  const ana = $('analog-outputs');
  dig.replaceChildren();
  ana.replaceChildren();
  const keepD = S.digital, keepA = S.analog;
  S.digital = {};
  S.analog = {};
  for (const name of S.cell.digital) {
    S.digital[name] = Boolean(keepD[name]);
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'toggle';
    b.id = `do-${name}`;
    b.dataset.channel = name;
    const show = () => {
      b.setAttribute('aria-pressed', String(S.digital[name]));
      b.textContent = `${name} ${S.digital[name] ? 'on' : 'off'}`;
    };
    show();
    b.addEventListener('click', () => {
      S.digital[name] = !S.digital[name];
      show();
      sendOutputs();
    });
    dig.append(b);
  }
  for (const name of S.cell.analog) {
    S.analog[name] = Number(keepA[name] ?? 0);
    const row = document.createElement('label');
    row.className = 'slider';
    const title = document.createElement('span');
    title.textContent = name;
    const range = document.createElement('input');
    Object.assign(range, {type: 'range', min: 0, max: 65535, step: 1, value: S.analog[name], id: `ao-${name}`});
    const num = document.createElement('input');
    Object.assign(num, {type: 'number', min: 0, max: 65535, step: 1, value: S.analog[name], id: `ao-${name}-value`});
    num.setAttribute('aria-label', `${name} value`);
    range.addEventListener('input', () => { num.value = range.value; });
    const commit = (v) => {
      const n = Math.min(65535, Math.max(0, Math.round(Number(v) || 0)));
      S.analog[name] = n;
      range.value = n;
      num.value = n;
      sendOutputs();
    };
    range.addEventListener('change', () => commit(range.value));
    num.addEventListener('change', () => commit(num.value));
    row.append(title, range, num);
    ana.append(row);
  }
}

// ---- cells and login ----------------------------------------------------------------------

function updateKnownPaths() {
  $('known-paths').replaceChildren(...[...S.taught.keys()].map((n) => {
    const o = document.createElement('option');
    o.value = n;
    return o;
  }));
}

function fillCellSelect() {
  const sel = $('cell-select');
  sel.replaceChildren(...S.cells.map((c) => {
    const o = document.createElement('option');
    o.value = c.id;
    o.textContent = c.name;
    return o;
  }));
  sel.value = S.cell.id;
}

function selectCell(id) {
  S.cell = S.cells.find((c) => c.id === id) ?? S.cells[0];
  C.saveSelected(localStorage, S.cell.id);
  fillCellSelect();
  buildOutputs();
  S.status = null;
  S.tool = null;
  S.trace = [];
  S.lastTarget = null;
  connectCell();
  scheduleDraw();
}

function fillSettings() {
  const c = S.cell;
  $('cell-name').value = c.name;
  $('cell-broker').value = c.broker_url;
  const box = $('cell-topics');
  box.replaceChildren(...C.TOPIC_KEYS.map((k) => {
    const l = document.createElement('label');
    l.textContent = `${k} (${C.TOPIC_LABELS[k]}) `;
    const i = document.createElement('input');
    i.id = `topic-${k}`;
    i.autocomplete = 'off';
    i.value = c.topics[k];
    l.append(i);
    return l;
  }));
  $('cell-digital').value = c.digital.join(', ');
  $('cell-analog').value = c.analog.join(', ');
  $('cell-delete').disabled = c.id === C.SHIPPED_ID;
  $('cell-save').textContent = c.id === C.SHIPPED_ID ? 'Save (as a new cell: the shipped one stays)' : 'Save';
  $('cell-errors').hidden = true;
  $('login-user').value = sessionStorage.getItem('velantor-panel.user') ?? '';
  // A password typed before is not shown again, not even masked: it stays in memory only.
  $('login-password').value = '';
  $('login-password').placeholder = S.password ? 'kept for this session (type to replace)' : '';
}

function cellFromForm(id) {
  const topics = {};
  for (const k of C.TOPIC_KEYS) topics[k] = $(`topic-${k}`).value.trim();
  return {
    id,
    name: $('cell-name').value.trim(),
    broker_url: $('cell-broker').value.trim(),
    topics,
    digital: C.parseChannels($('cell-digital').value),
    analog: C.parseChannels($('cell-analog').value),
  };
}

function saveCell(asNew) {
  const id = asNew || S.cell.id === C.SHIPPED_ID ? C.newCellId(S.cells) : S.cell.id;
  const cell = cellFromForm(id);
  if (asNew && cell.name === S.cell.name) cell.name = `${cell.name} (copy)`;
  const errors = C.cellErrors(cell);
  if (errors.length) {
    $('cell-errors').textContent = errors.join('; ');
    $('cell-errors').hidden = false;
    return;
  }
  const at = S.cells.findIndex((c) => c.id === id);
  if (at >= 0) S.cells[at] = cell;
  else S.cells.push(cell);
  C.saveCells(localStorage, S.cells);
  selectCell(id);
  fillSettings();
  note('INFO', `Cell "${cell.name}" saved in this browser`);
}

function deleteCell() {
  if (S.cell.id === C.SHIPPED_ID) return;
  const name = S.cell.name;
  S.cells = S.cells.filter((c) => c.id !== S.cell.id);
  C.saveCells(localStorage, S.cells);
  selectCell(C.SHIPPED_ID);
  fillSettings();
  note('INFO', `Cell "${name}" deleted from this browser`);
}

function takeLogin() {
  const user = $('login-user').value;
  if (user) sessionStorage.setItem('velantor-panel.user', user);
  else sessionStorage.removeItem('velantor-panel.user');
  if ($('login-password').value) S.password = $('login-password').value;
  $('login-password').value = '';
}

function forgetLogin() {
  sessionStorage.removeItem('velantor-panel.user');
  S.password = '';
  fillSettings();
  note('INFO', 'Login forgotten; connect again to use none');
}

// ---- wiring -------------------------------------------------------------------------------

function wire() {
  $('cell-select').addEventListener('change', (e) => selectCell(e.target.value));
  $('connect-btn').addEventListener('click', () => (S.client ? disconnect() : connectCell()));
  $('settings-btn').addEventListener('click', () => {
    fillSettings();
    $('settings-dialog').showModal();
  });
  $('cell-save').addEventListener('click', () => saveCell(false));
  $('cell-save-new').addEventListener('click', () => saveCell(true));
  $('cell-delete').addEventListener('click', deleteCell);
  $('login-forget').addEventListener('click', forgetLogin);
  $('settings-connect').addEventListener('click', () => {
    takeLogin();
    $('settings-dialog').close();
    connectCell();
  });
  $('settings-dialog').addEventListener('close', () => { $('login-password').value = ''; });

  $('record-start').addEventListener('click', guarded(recordStart));
  $('record-stop').addEventListener('click', guarded(recordStop));
  $('realtime-start').addEventListener('click', guarded(realtimeStart));
  $('realtime-stop').addEventListener('click', guarded(realtimeStop));
  $('open-btn').addEventListener('click', guarded(() => {
    const name = P.checkPathName($('play-name').value);
    if (sendCommand(P.openPath(name, $('open-plot').checked), `OPEN [${name}]${$('open-plot').checked ? ' with plot' : ''}`)) {
      showPath(name);
      scheduleDraw();
    }
  }));
  $('close-btn').addEventListener('click', guarded(() => sendCommand(P.closePath(), 'OPEN close')));
  $('play-start').addEventListener('click', guarded(() => play(false)));
  $('play-from-start').addEventListener('click', guarded(() => play(true)));
  $('play-stop').addEventListener('click', guarded(() => sendCommand(P.playStop(), 'PLAY stop')));
  $('quit-btn').addEventListener('click', () => $('quit-dialog').showModal());
  $('quit-dialog').addEventListener('close', () => {
    if ($('quit-dialog').returnValue === 'quit') sendCommand(P.quit(), 'QUIT');
  });

  for (const b of document.querySelectorAll('button.jog')) {
    b.addEventListener('click', guarded(() => jog(b.dataset.axis, Number(b.dataset.sign))));
  }
  $('goto-btn').addEventListener('click', guarded(gotoTarget));
  $('goto-fill').addEventListener('click', () => {
    const p = S.tool ?? S.lastTarget;
    if (!p) {
      note('WARN', 'No tool position from the cell yet');
      return;
    }
    $('goto-x').value = p.x.toFixed(4);
    $('goto-y').value = p.y.toFixed(4);
    $('goto-z').value = p.z.toFixed(4);
  });
  $('clear-trace').addEventListener('click', () => {
    S.trace = [];
    scheduleDraw();
  });

  const keys = {ArrowRight: ['x', 1], ArrowLeft: ['x', -1], ArrowUp: ['y', 1], ArrowDown: ['y', -1],
    PageUp: ['z', 1], PageDown: ['z', -1]};
  document.addEventListener('keydown', (e) => {
    if (!$('jog-keys').checked || !(e.key in keys) || e.altKey || e.ctrlKey || e.metaKey) return;
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement) return;
    if (document.querySelector('dialog[open]')) return;
    e.preventDefault();
    // One step per press: a key held down does not stream targets at the keyboard's repeat rate.
    if (e.repeat) return;
    const [axis, sign] = keys[e.key];
    guarded(() => jog(axis, sign))();
  });

  setInterval(() => {
    const age = S.status ? Math.round((Date.now() - S.statusAt) / 1000) : null;
    if (age === null) setState('status-age', 'none', 'Status: none yet');
    else if (Date.now() - S.statusAt < STATUS_STALE_MS) setState('status-age', 'fresh', 'Status: current');
    else setState('status-age', 'stale', `Status: none for ${age} s (is velantor_feedback running?)`);
    showConnection();
  }, 500);
}

async function start() {
  wire();
  try {
    const r = await fetch('config.json', {cache: 'no-store'});
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    S.config = await r.json();
  } catch (e) {
    $('page-error').textContent = `The panel's configuration (config.json) could not be read: ${e.message}. ` +
      'Cells saved in this browser still work.';
    $('page-error').hidden = false;
    S.config = {};
  }
  S.cells = [C.shippedCell(S.config), ...C.loadCells(localStorage)];
  selectCell(C.loadSelected(localStorage));
  showReplay();
}

start();
