// The live view: the cell seen from above (x-y) and from the side (x-z), drawn as SVG.
// Shows the robot's base at the origin, the taught points of the path on show (green once the
// tool has passed them), the path the tool has traced, the last target sent and the tool.

const NS = 'http://www.w3.org/2000/svg';
const W = 400;
const H = 300;
const PAD = 28;

function el(name, attrs, parent) {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  if (parent) parent.appendChild(e);
  return e;
}

// The window of the world both views show: every point, the tool, the target and the base,
// with a margin; x is shared, so the two views line up.
export function viewBounds(points) {
  let xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
  for (const p of points) {
    xmin = Math.min(xmin, p.x); xmax = Math.max(xmax, p.x);
    ymin = Math.min(ymin, p.y); ymax = Math.max(ymax, p.y);
    zmin = Math.min(zmin, p.z); zmax = Math.max(zmax, p.z);
  }
  const m = 0.1;
  return {xmin: xmin - m, xmax: xmax + m, ymin: ymin - m, ymax: ymax + m, zmin: zmin - m, zmax: zmax + m};
}

// The scale of one plane: equal metres per pixel on both axes, centred.
function plane(b, h, v) {
  const hmin = b[`${h}min`], hmax = b[`${h}max`], vmin = b[`${v}min`], vmax = b[`${v}max`];
  const s = Math.min((W - 2 * PAD) / (hmax - hmin), (H - 2 * PAD) / (vmax - vmin));
  const ox = (W - s * (hmax - hmin)) / 2;
  const oy = (H - s * (vmax - vmin)) / 2;
  return {
    px: (p) => ox + s * (p[h] - hmin),
    py: (p) => H - oy - s * (p[v] - vmin),
    s, hmin, hmax, vmin, vmax, h, v,
  };
}

function grid(svg, pl) {
  const g = el('g', {class: 'grid'}, svg);
  const step = pl.s * 0.1 < 14 ? 0.5 : 0.1;
  for (let a = Math.ceil(pl.hmin / step) * step; a <= pl.hmax + 1e-9; a += step) {
    const x = pl.px({[pl.h]: a, [pl.v]: 0});
    el('line', {x1: x, y1: 0, x2: x, y2: H, class: Math.abs(a) < 1e-9 ? 'axis' : ''}, g);
    el('text', {x: x + 2, y: H - 4, class: 'tick'}, g).textContent = a.toFixed(1);
  }
  for (let a = Math.ceil(pl.vmin / step) * step; a <= pl.vmax + 1e-9; a += step) {
    const y = pl.py({[pl.h]: 0, [pl.v]: a});
    el('line', {x1: 0, y1: y, x2: W, y2: y, class: Math.abs(a) < 1e-9 ? 'axis' : ''}, g);
    el('text', {x: 2, y: y - 2, class: 'tick'}, g).textContent = a.toFixed(1);
  }
  el('text', {x: W - 4, y: 14, class: 'label', 'text-anchor': 'end'}, g).textContent =
    `${pl.h.toUpperCase()}-${pl.v.toUpperCase()} (m)`;
}

// data: {taught: [{x,y,z,reached}], trace: [{x,y,z}], tool: {x,y,z}|null, target: {x,y,z}|null}
export function drawPlane(svg, h, v, data, bounds) {
  while (svg.firstChild) svg.removeChild(svg.firstChild);
  svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  const pl = plane(bounds, h, v);
  grid(svg, pl);
  const base = {x: 0, y: 0, z: 0};
  el('rect', {x: pl.px(base) - 7, y: pl.py(base) - 7, width: 14, height: 14, class: 'base'}, svg);
  if (data.trace.length > 1) {
    el('polyline', {points: data.trace.map((p) => `${pl.px(p).toFixed(1)},${pl.py(p).toFixed(1)}`).join(' '), class: 'trace'}, svg);
  }
  if (data.taught.length > 1) {
    el('polyline', {points: data.taught.map((p) => `${pl.px(p).toFixed(1)},${pl.py(p).toFixed(1)}`).join(' '), class: 'taught-line'}, svg);
  }
  data.taught.forEach((p, i) => {
    const c = el('circle', {cx: pl.px(p), cy: pl.py(p), r: 5, class: p.reached ? 'taught reached' : 'taught'}, svg);
    el('title', {}, c).textContent = `point ${i + 1}: ${p.x.toFixed(3)} ${p.y.toFixed(3)} ${p.z.toFixed(3)}`;
    if (data.taught.length <= 40 && h === 'x' && v === 'y') {
      el('text', {x: pl.px(p) + 6, y: pl.py(p) - 6, class: 'num'}, svg).textContent = String(i + 1);
    }
  });
  if (data.target) {
    const x = pl.px(data.target), y = pl.py(data.target);
    el('path', {d: `M${x - 7},${y} L${x + 7},${y} M${x},${y - 7} L${x},${y + 7}`, class: 'target'}, svg);
  }
  if (data.tool) {
    el('circle', {cx: pl.px(data.tool), cy: pl.py(data.tool), r: 8, class: 'tool'}, svg);
  }
}
