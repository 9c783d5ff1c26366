// scripts/screenshot-panel: the panel during a replay of a square taught on the page.
import * as H from '../../test/support/panel_cell.mjs';

const out = process.argv[2];
// A square of side 0.2 m at z 0.4 m, a point every 0.05 m, closed.
const corners = [[0.5, -0.1], [0.7, -0.1], [0.7, 0.1], [0.5, 0.1]];
const points = [];
for (let s = 0; s < 4; s += 1) {
  const [ax, ay] = corners[s];
  const [bx, by] = corners[(s + 1) % 4];
  for (let k = 0; k < 4; k += 1) points.push([ax + (bx - ax) * k / 4, ay + (by - ay) * k / 4, 0.4]);
}
points.push([0.5, -0.1, 0.4]);

const all = await H.startAll();
let status = 0;
try {
  const page = await H.openPanel(all);
  const set = async (id, v) => {
    await page.click(`#${id}`, {clickCount: 3});
    await page.keyboard.press('Backspace');
    await page.type(`#${id}`, v);
  };
  const wait = (fn, arg, ms, what) => H.waitPage(page, fn, arg, ms, what);
  await wait(() => document.getElementById('cell-state').dataset.state === 'reachable', null, 30000, 'the cell reachable');
  await wait(() => document.getElementById('tool-readout').dataset.x !== undefined, null, 30000, 'the tool position');
  await set('path-name', 'square');
  await set('path-code', 'SQ-200');
  await page.click('#realtime-start');
  await wait(() => document.getElementById('follower-state').dataset.following === 'true', null, 15000, 'following');
  const goTo = async ([x, y, z]) => {
    await set('goto-x', x.toFixed(3));
    await set('goto-y', y.toFixed(3));
    await set('goto-z', z.toFixed(3));
    await page.click('#goto-btn');
    await wait(([px, py, pz]) => {
      const d = document.getElementById('tool-readout').dataset;
      return Math.hypot(d.x - px, d.y - py, d.z - pz) < 0.001;
    }, [x, y, z], 20000, `the tool at ${x} ${y} ${z}`);
  };
  // Away from the first point, so that every taught target moves the arm and is waited for.
  await goTo([points[0][0] - 0.02, points[0][1], points[0][2]]);
  await page.click('#record-start');
  await wait(() => document.getElementById('recorder-state').dataset.mode === 'recording', null, 15000, 'recording');
  for (let i = 0; i < points.length; i += 1) {
    if (i === 4) await page.click('#do-DO1');
    if (i === 8) await set('ao-AO1-value', '2400').then(() => page.keyboard.press('Tab'));
    await goTo(points[i]);
  }
  await page.click('#record-stop');
  await page.click('#realtime-stop');
  await wait(() => document.getElementById('follower-state').dataset.following === 'false', null, 15000, 'not following');
  await page.click('#clear-trace');
  await page.click('#play-start');
  await wait((n) => Number(document.getElementById('view-top').dataset.reached) >= n, Math.ceil(points.length / 2), 120000,
    'half of the points passed');
  await page.screenshot({path: out, fullPage: true});
  console.log(`screenshot-panel: ${out}`);
} catch (e) {
  console.error(`screenshot-panel: ${e.message}\n--- cell log:\n${all.cell.tail(30)}`);
  status = 1;
} finally {
  await all.stop();
}
process.exit(status);
