// The cells the panel can talk to: one set of broker address and MQTT topics each. The cell of
// the shipped configuration comes from the server; cells the operator adds are kept in the
// browser (localStorage). Never a user name or a password: those live for the browser session
// only (see panel.js).

export const TOPIC_KEYS = [
  'mqtt_INcommands', 'mqtt_INcoordinates', 'mqtt_INstate',
  'mqtt_OUTcommands', 'mqtt_OUTcoordinates', 'mqtt_OUTstate', 'mqtt_status_topic',
];
export const TOPIC_LABELS = {
  mqtt_INcommands: 'commands to the cell',
  mqtt_INcoordinates: 'targets to the cell',
  mqtt_INstate: 'outputs to the cell',
  mqtt_OUTcommands: 'events from the cell',
  mqtt_OUTcoordinates: 'tool position from the cell',
  mqtt_OUTstate: 'status from the cell',
  mqtt_status_topic: 'availability (retained online/offline)',
};
export const DEFAULT_DIGITAL = ['DO1', 'DO2', 'DO3', 'DO4'];
export const DEFAULT_ANALOG = ['AO1', 'AO2'];
export const SHIPPED_ID = 'shipped';
const CELLS_KEY = 'velantor-panel.cells';
const SELECTED_KEY = 'velantor-panel.selected';

// The cell of the configuration the server read.
export function shippedCell(config) {
  const topics = {};
  for (const k of TOPIC_KEYS) topics[k] = String(config?.topics?.[k] ?? '');
  return {
    id: SHIPPED_ID,
    name: config?.cell_name || 'shipped configuration',
    broker_url: String(config?.broker_url ?? ''),
    topics,
    digital: [...DEFAULT_DIGITAL],
    analog: [...DEFAULT_ANALOG],
  };
}

// Names of outputs typed as "DO1, DO2": unique, no empty ones.
export function parseChannels(text) {
  const out = [];
  for (const s of String(text).split(/[\s,;]+/)) if (s && !out.includes(s)) out.push(s);
  return out;
}

const topicOk = (t) => typeof t === 'string' && !/[#+\u0000]/.test(t);

// What is wrong with a cell, as sentences (none: it can be used).
export function cellErrors(cell) {
  const errors = [];
  if (!cell || typeof cell !== 'object') return ['not a cell'];
  if (!String(cell.name ?? '').trim()) errors.push('the cell needs a name');
  const url = String(cell.broker_url ?? '');
  if (!/^wss?:\/\/[^\s/]+/.test(url)) errors.push(`broker address "${url}" must start with ws:// or wss://`);
  if (/^wss?:\/\/[^/]*@/.test(url)) errors.push('the broker address must not hold a user or password: type them under Login');
  for (const k of TOPIC_KEYS) {
    const t = cell.topics?.[k];
    if (!topicOk(t)) errors.push(`topic ${k} must be a text without "#" or "+"`);
    else if (t === '' && k !== 'mqtt_status_topic') errors.push(`topic ${k} is empty`);
  }
  for (const k of ['digital', 'analog']) {
    if (!Array.isArray(cell[k]) || cell[k].some((n) => typeof n !== 'string' || n === '')) {
      errors.push(`${k} outputs must be a list of names`);
    }
  }
  return errors;
}

// The operator's cells from storage; entries that are not valid cells are left out (a storage
// written by another version of the page, or edited by hand, must not stop the panel).
export function loadCells(storage) {
  let list = [];
  try {
    list = JSON.parse(storage.getItem(CELLS_KEY) ?? '[]');
  } catch (e) {
    list = [];
  }
  if (!Array.isArray(list)) return [];
  return list.filter((c) => c && typeof c.id === 'string' && c.id !== SHIPPED_ID && cellErrors(c).length === 0);
}

export function saveCells(storage, cells) {
  const own = cells.filter((c) => c.id !== SHIPPED_ID).map((c) => ({
    id: c.id, name: c.name, broker_url: c.broker_url, topics: {...c.topics}, digital: [...c.digital], analog: [...c.analog],
  }));
  storage.setItem(CELLS_KEY, JSON.stringify(own));
}

export const loadSelected = (storage) => storage.getItem(SELECTED_KEY) ?? SHIPPED_ID;
export const saveSelected = (storage, id) => storage.setItem(SELECTED_KEY, id);

export function newCellId(cells) {
  let n = cells.length + 1;
  while (cells.some((c) => c.id === `cell${n}`)) n += 1;
  return `cell${n}`;
}

// Whether the broker address is on this machine: a password may travel over plain ws:// only
// there.
export function isLoopbackUrl(url) {
  const m = /^wss?:\/\/(\[[^\]]+\]|[^:/]+)/.exec(String(url));
  if (!m) return false;
  const host = m[1].toLowerCase();
  return host === 'localhost' || host === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(host);
}
