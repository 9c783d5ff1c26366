// The panel's payloads and cell list, without a browser: what the page sends must be what the
// nodes read (numbers as numbers, booleans as booleans), and what it hears must be told apart.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import * as P from '../../panel/payloads.js';
import * as C from '../../panel/cells.js';

test('RECORD start carries typed numbers, the six locks and the checked name', () => {
  const m = P.recordStart({name: 'glue1', code: 'G-1', ds: ' 0,05 ', dt: '0.5'}, {lx: true, lrz: 1});
  assert.deepEqual(m, {command: 'RECORD', params: {action: 'start',
    metadata: {name: 'glue1', code: 'G-1', ds: 0.05, dt: 0.5},
    lock: {lx: true, ly: false, lz: false, lrx: false, lry: false, lrz: true}}});
  // What the nodes read: JSON numbers and booleans, not strings.
  assert.equal(JSON.stringify(m.params.metadata), '{"name":"glue1","code":"G-1","ds":0.05,"dt":0.5}');
});

test('values the nodes would refuse are refused on the page', () => {
  const cases = [
    [{name: '', ds: '0.05', dt: '0.5'}, /type a name/],
    [{name: 'a/b', ds: '0.05', dt: '0.5'}, /cannot be a file name/],
    [{name: '..', ds: '0.05', dt: '0.5'}, /cannot be a file name/],
    [{name: ' p', ds: '0.05', dt: '0.5'}, /space/],
    [{name: 'p', ds: 'abc', dt: '0.5'}, /ds \(m\): "abc" is not a number/],
    [{name: 'p', ds: '', dt: '0.5'}, /is not a number/],
    [{name: 'p', ds: '0', dt: '0.5'}, /greater than 0/],
    [{name: 'p', ds: '0.05', dt: '1e999'}, /not a finite number/],
    [{name: 'p', ds: '0.05', dt: '0x10'}, /is not a number/],
  ];
  for (const [meta, re] of cases) {
    assert.throws(() => P.recordStart(meta, {}), (e) => e instanceof P.InputError && re.test(e.message), JSON.stringify(meta));
  }
  assert.throws(() => P.playStart('x/../y'), P.InputError);
  assert.throws(() => P.openPath('', true), P.InputError);
});

test('commands of the paths and following as the recorder and follower read them', () => {
  assert.deepEqual(P.openPath('p1', 1), {command: 'OPEN', params: {action: 'open', metadata: {name: 'p1', plot: true}}});
  assert.deepEqual(P.playStart('p1'), {command: 'PLAY', params: {action: 'start', metadata: {name: 'p1'}}});
  assert.deepEqual(P.playStart('p1', true).params.metadata, {name: 'p1', from_start: true});
  assert.deepEqual(P.realtimeStart({ly: true}).params.lock, {lx: false, ly: true, lz: false, lrx: false, lry: false, lrz: false});
  assert.deepEqual(P.quit(), {command: 'QUIT'});
});

test('a jog moves one axis by the step, without float noise, and keeps the rotations', () => {
  const base = {x: 0.1, y: 0.2, z: 0.3, rx: 0, ry: 1.5708, rz: 1.5708};
  const t = P.jogTarget(base, 'x', 1, 0.2);
  assert.deepEqual(t, {...base, x: 0.3});
  assert.equal(P.jogTarget(base, 'z', -1, 0.01).z, 0.29);
  const c = P.coordinate(t);
  assert.equal(JSON.stringify(c), '{"type":"cartesian","mode":"pos","value":{"x":0.3,"y":0.2,"z":0.3,"rx":0,"ry":1.5708,"rz":1.5708}}');
  assert.throws(() => P.coordinate({x: NaN, y: 0, z: 0}), P.InputError);
});

test('outputs go as one state payload: booleans, analog values whole and within 0..65535', () => {
  assert.deepEqual(P.statePayload({DO1: 1, DO2: false}, {AO1: 1200.4, AO2: -5, AO3: 70000, AO4: 'x'}),
    {digital: {DO1: true, DO2: false}, analog: {AO1: 1200, AO2: 0, AO3: 65535, AO4: 0}});
});

test('what the cell sends is told apart from the panel\'s own payloads by "source"', () => {
  const tool = '{"source":"velantor_feedback","type":"cartesian","mode":"pos","value":{"x":0.6,"y":0,"z":0.4,"rx":0,"ry":1.5708,"rz":1.5708},"frame":"world","stamp":5.5}';
  const cases = [
    ['coordinates', tool, {kind: 'tool', frame: 'world', stamp: 5.5}],
    ['coordinates', '{"type":"cartesian","mode":"pos","value":{"x":1,"y":2,"z":3,"rx":0,"ry":0,"rz":0}}', {kind: 'own'}],
    ['coordinates', '{"source":"velantor_feedback","type":"joint","mode":"pos","value":{"J1":0}}', {kind: 'unknown'}],
    ['commands', '{"source":"velantor_feedback","event":{"node":"velantor_recorder","level":"WARN","text":"refused","stamp":1}}',
      {kind: 'event', node: 'velantor_recorder', level: 'WARN', text: 'refused'}],
    ['commands', '{"command":"PLAY","params":{"action":"stop"}}', {kind: 'own'}],
    ['state', '{"source":"velantor_feedback","status":{"recorder":{"mode":"idle"}}}', {kind: 'status'}],
    ['state', '{"source":"velantor_recorder","path":"glue1","point":12,"digital":{"DO1":true},"analog":{"AO1":1200}}',
      {kind: 'outputs', path: 'glue1', point: 12}],
    ['state', '{"digital":{"DO1":true}}', {kind: 'own'}],
    ['state', 'not json', {kind: 'unknown'}],
    ['state', '[1,2]', {kind: 'unknown'}],
    ['availability', 'online', {kind: 'availability', online: true}],
    ['availability', 'offline', {kind: 'availability', online: false}],
    ['availability', '', {kind: 'availability', online: null}],
  ];
  for (const [role, text, want] of cases) {
    const got = P.classify(role, text);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${role} ${text}: ${k}`);
  }
  assert.deepEqual(P.classify('coordinates', tool).pose, {x: 0.6, y: 0, z: 0.4, rx: 0, ry: 1.5708, rz: 1.5708});
});

test('the recorder\'s lines on a replay are read as its start, end or stop', () => {
  const cases = [
    ['Stop Play file: [glue1]', {replay: 'ended', path: 'glue1'}],
    ['Start Play file: [a b]', {replay: 'started', path: 'a b'}],
    ['Playback of [glue1] stopped after group 2 at point 4 of 9', {replay: 'stopped', path: 'glue1'}],
    ['Playback of [glue1] resuming at point 5 of 9', {replay: 'started', path: 'glue1'}],
    ['Real-time following is on, cannot play a file: send REALTIME/stop first', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(P.replayNews(text), want, text);
});

class Memory {
  constructor() { this.m = new Map(); }
  getItem(k) { return this.m.has(k) ? this.m.get(k) : null; }
  setItem(k, v) { this.m.set(k, String(v)); }
}

const goodCell = (over = {}) => ({
  id: 'cell2', name: 'cell 2', broker_url: 'wss://broker.example:8883',
  topics: {...C.shippedCell({topics: {mqtt_INcommands: 'c2/in/c', mqtt_INcoordinates: 'c2/in/x', mqtt_INstate: 'c2/in/s',
    mqtt_OUTcommands: 'c2/out/c', mqtt_OUTcoordinates: 'c2/out/x', mqtt_OUTstate: 'c2/out/s', mqtt_status_topic: ''}}).topics},
  digital: ['DO1'], analog: ['AO1'], ...over,
});

test('cells kept in the browser: bad entries left out, never a login', () => {
  const store = new Memory();
  const cells = [C.shippedCell({broker_url: 'ws://127.0.0.1:9001', topics: {}}), {...goodCell(), password: 'secret', username: 'op'}];
  C.saveCells(store, cells);
  const text = store.getItem('velantor-panel.cells');
  assert.ok(!/secret|username|password/.test(text), text);
  assert.deepEqual(C.loadCells(store).map((c) => c.id), ['cell2'], 'the shipped cell comes from the server, not from storage');

  store.setItem('velantor-panel.cells', JSON.stringify([goodCell(), goodCell({id: 'cell3', broker_url: 'http://x'}), 7, null]));
  assert.deepEqual(C.loadCells(store).map((c) => c.id), ['cell2']);
  store.setItem('velantor-panel.cells', '{not json');
  assert.deepEqual(C.loadCells(store), []);
});

test('a cell\'s address and topics are checked', () => {
  const cases = [
    [goodCell(), []],
    [goodCell({broker_url: 'tcp://127.0.0.1:1883'}), [/ws:\/\/ or wss:\/\//]],
    [goodCell({broker_url: 'wss://op:pw@broker:8883'}), [/must not hold a user/]],
    [goodCell({topics: {...goodCell().topics, mqtt_OUTstate: 'c2/#'}}), [/mqtt_OUTstate/]],
    [goodCell({topics: {...goodCell().topics, mqtt_INcommands: ''}}), [/mqtt_INcommands is empty/]],
    [goodCell({name: ' '}), [/needs a name/]],
  ];
  for (const [cell, want] of cases) {
    const errors = C.cellErrors(cell);
    assert.equal(errors.length, want.length, errors.join('; '));
    want.forEach((re, i) => assert.match(errors[i], re));
  }
  for (const [url, loop] of [['ws://127.0.0.1:9001', true], ['ws://localhost:9001', true], ['ws://[::1]:9001', true],
    ['ws://10.0.0.2:9001', false], ['ws://127.0.0.1.example.com:9001', false], ['wss://cell:8884', false]]) {
    assert.equal(C.isLoopbackUrl(url), loop, url);
  }
});
