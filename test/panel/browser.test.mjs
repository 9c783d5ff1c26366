// The operator panel in Debian's Chromium against the simulated cell: its real broker (MQTT and
// WebSocket listeners on free loopback ports), relay, recorder, follower, feedback node and the
// simulated arm. Everything is done by pressing the page's controls; the cases run in order on
// one cell, as an operator's session would.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as H from '../support/panel_cell.mjs';

let all;
let page;
let failed = false;

const PATH = 'panel5';
// Go to the first point, then four jogs of 20 mm: +X, +X, +Y (a key), +Y.
const POINTS = [[0.55, 0, 0.4], [0.57, 0, 0.4], [0.59, 0, 0.4], [0.59, 0.02, 0.4], [0.59, 0.04, 0.4]];

const byId = (id) => `#${id}`;

async function typeInto(id, text) {
  await page.click(byId(id), {clickCount: 3});
  await page.keyboard.press('Backspace');
  await page.type(byId(id), text);
}

const state = (id, want, ms, what) => H.waitPage(page, ([i, w]) => document.getElementById(i)?.dataset.state === w,
  [id, want], ms, what ?? `#${id} ${want}`);

const toolAt = ([x, y, z], tolM, ms) => H.waitPage(page, ([p, tol]) => {
  const d = document.getElementById('tool-readout').dataset;
  return d.x !== undefined && Math.hypot(d.x - p[0], d.y - p[1], d.z - p[2]) <= tol;
}, [[x, y, z], tolM], ms, `the tool within ${tolM * 1000} mm of ${x} ${y} ${z}`);

const following = (want) => H.waitPage(page, (w) => document.getElementById('follower-state').dataset.following === w,
  String(want), 15000, `the follower ${want ? '' : 'not '}following`);

const recorderMode = (mode) => H.waitPage(page, (m) => document.getElementById('recorder-state').dataset.mode === m,
  mode, 15000, `the recorder ${mode}`);

// The newest event line of the page that matches, counted from a mark (the count of lines then).
const eventCount = () => page.evaluate(() => document.querySelectorAll('#events li').length);
const eventSince = (mark, level, re, ms) => H.waitPage(page, ([m, l, src]) => {
  const items = [...document.querySelectorAll('#events li')];
  const fresh = items.slice(0, items.length - m);
  return fresh.some((li) => (!l || li.dataset.level === l) && new RegExp(src).test(li.textContent));
}, [mark, level, re.source], ms, `an event ${level ?? ''} /${re.source}/`);

function readPair(name) {
  const meta = JSON.parse(fs.readFileSync(path.join(all.cell.metaDir, `${name}.meta`), 'utf8'));
  const lines = fs.readFileSync(path.join(all.cell.dataDir, `${name}.data`), 'utf8').trim().split(/\r?\n/);
  const head = lines[0].split(',');
  const rows = lines.slice(1).map((l) => Object.fromEntries(l.split(',').map((v, i) => [head[i], v])));
  return {meta, head, rows};
}

before(async () => {
  all = await H.startAll();
  page = await H.openPanel(all);
  await state('cell-state', 'reachable', 30000, 'the cell reachable');
  await H.waitPage(page, () => document.getElementById('tool-readout').dataset.x !== undefined, null, 30000,
    'the tool position from the cell');
}, {timeout: 200000});

after(async () => {
  if (failed && all) {
    console.log(`--- cell log (${all.cell.log}), last lines:\n${all.cell.tail(60)}`);
  }
  await all?.stop();
  if (!failed && all) fs.rmSync(all.dir, {recursive: true, force: true});
});

const step = (name, fn, timeout) => test(name, {timeout}, async () => {
  try {
    await fn();
  } catch (e) {
    failed = true;
    throw e;
  }
});

step('five points taught with the page\'s controls are saved with the outputs set on the page', async () => {
  await typeInto('path-name', PATH);
  await typeInto('path-code', 'P-5');
  await typeInto('path-ds', '0.05');
  await typeInto('path-dt', '0.5');
  await page.click('#do-DO1');
  await typeInto('ao-AO1-value', '1200');
  await page.keyboard.press('Tab');
  await page.select('#jog-step', '0.02');

  // The arm follows the targets while they are taught, so each is where the operator sees it.
  await page.click('#realtime-start');
  await following(true);
  // The arm starts 20 mm away from the first point, so that every target taught moves it: the
  // recorder takes the latest target once per cycle, and a target not waited for could arrive
  // in the cycle of the next one.
  const away = [POINTS[0][0] - 0.02, POINTS[0][1], POINTS[0][2]];
  await typeInto('goto-x', String(away[0]));
  await typeInto('goto-y', String(away[1]));
  await typeInto('goto-z', String(away[2]));
  await page.click('#goto-btn');
  await toolAt(away, 0.001, 20000);
  await typeInto('goto-x', String(POINTS[0][0]));

  let mark = await eventCount();
  await page.click('#record-start');
  await recorderMode('recording');
  // The page sends its outputs again once the recorder records: they are what the points carry.
  await eventSince(mark, 'SENT', /Outputs: DO1 on, DO2 off, DO3 off, DO4 off, AO1 1200, AO2 0/, 5000);

  const press = [
    () => page.click('#goto-btn'),
    () => page.click('button.jog[data-axis="x"][data-sign="1"]'),
    () => page.click('button.jog[data-axis="x"][data-sign="1"]'),
    async () => {
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press('ArrowUp');
    },
    () => page.click('button.jog[data-axis="y"][data-sign="1"]'),
  ];
  for (let i = 0; i < POINTS.length; i += 1) {
    await press[i]();
    // The arm is there before the next target goes: each target is taken in a recorder cycle of
    // its own.
    await toolAt(POINTS[i], 0.001, 20000);
  }

  mark = await eventCount();
  await page.click('#record-stop');
  await eventSince(mark, 'INFO', /Recording of \[panel5\] saved: 5 points/, 10000);
  await recorderMode('realtime');
  await page.click('#realtime-stop');
  await following(false);

  const {meta, head, rows} = readPair(PATH);
  assert.deepEqual({name: meta.name, code: meta.code, ds: meta.ds, dt: meta.dt, n_point: meta.n_point},
    {name: PATH, code: 'P-5', ds: 0.05, dt: 0.5, n_point: 5});
  assert.deepEqual(head.slice(9), ['DO1', 'DO2', 'DO3', 'DO4', 'AO1', 'AO2']);
  assert.equal(rows.length, 5);
  rows.forEach((r, i) => {
    const [x, y, z] = POINTS[i];
    assert.ok(Math.abs(r.X - x) < 1e-5 && Math.abs(r.Y - y) < 1e-5 && Math.abs(r.Z - z) < 1e-5,
      `point ${i + 1}: ${r.X} ${r.Y} ${r.Z}, taught ${x} ${y} ${z}`);
    assert.deepEqual([r.DO1, r.DO2, r.DO3, r.DO4, r.AO1, r.AO2].map(Number), [1, 0, 0, 0, 1200, 0], `outputs of point ${i + 1}`);
  });
}, 120000);

step('OPEN and PLAY: the tool passes every taught point, reaches the last and the page shows the replay ended', async () => {
  await typeInto('play-name', PATH);
  const mark = await eventCount();
  await page.click('#open-btn');
  await eventSince(mark, 'INFO', /Path \[panel5\] loaded: 5 points/, 10000);
  await page.click('#play-start');
  await state('replay-state', 'ended', 120000, 'the replay ended');
  await toolAt(POINTS[4], 0.002, 5000);
  // The live view marks each taught point once the tool's path came within 2 mm of it, in order.
  await H.waitPage(page, () => document.getElementById('view-top').dataset.reached === '5', null, 5000,
    'every taught point passed in the live view');
  assert.equal(await page.$eval('#view-top', (e) => e.dataset.taught), '5');
  await H.waitPage(page, () => /Replay of \[panel5\] ended; 5 of 5 taught points passed/
    .test(document.getElementById('replay-state').textContent), null, 2000, 'the replay line');
}, 150000);

step('PLAY while following is refused, and the refusal is in the event list; QUIT waits for a confirmation', async () => {
  await page.click('#realtime-start');
  await following(true);
  let mark = await eventCount();
  await page.click('#play-start');
  await eventSince(mark, 'WARN', /Real-time following is on, cannot play a file/, 10000);
  await state('replay-state', 'refused', 5000);
  // Following without a target, the follower says so once a second: one line with its count,
  // not a line a second pushing the refusal out of the list.
  await H.waitPage(page, () => [...document.querySelectorAll('#events li')]
    .some((li) => /No jog info to publish \(×[2-9]/.test(li.textContent)), null, 5000, 'the repeated line counted');
  const jogLines = await page.evaluate((m) => {
    const items = [...document.querySelectorAll('#events li')];
    return items.slice(0, items.length - m).filter((li) => /No jog info to publish/.test(li.textContent)).length;
  }, mark);
  // Once before the refusal at most, and once, counted, after it.
  assert.ok(jogLines <= 2, `the repeated line listed ${jogLines} times since PLAY was pressed`);
  await page.click('#realtime-stop');
  await following(false);

  mark = await eventCount();
  await page.click('#quit-btn');
  assert.ok(await page.$eval('#quit-dialog', (d) => d.open), 'QUIT opens its confirmation');
  await page.click('#quit-cancel');
  const quitSent = await page.evaluate((m) => {
    const items = [...document.querySelectorAll('#events li')];
    return items.slice(0, items.length - m).some((li) => li.dataset.level === 'SENT' && /QUIT/.test(li.textContent));
  }, mark);
  assert.equal(quitSent, false, 'QUIT sent without its confirmation');
}, 60000);

step('the broker stopped: the cell is shown unreachable within 2 s, and reachable again after it returns', async () => {
  await state('cell-state', 'reachable', 5000);
  await all.broker.stop();
  const t0 = Date.now();
  await state('cell-state', 'unreachable', 2000, 'the cell shown unreachable within 2 s of the broker stopping');
  console.log(`unreachable shown ${Date.now() - t0} ms after the broker stopped`);
  await all.broker.start();
  await state('cell-state', 'reachable', 30000, 'the cell reachable again');
  await state('broker-state', 'connected', 1000);
  // The relay says so itself once it is back on the broker: its retained availability.
  await H.waitPage(page, () => document.getElementById('cell-state').textContent === 'Cell: online', null, 30000,
    'the cell online again');
}, 60000);
