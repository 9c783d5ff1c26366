// The simulated cell with its operator panel, for the browser tests and the panel's screenshot:
// a mosquitto broker on free loopback ports (MQTT and WebSocket), the cell's launch file on a
// ROS master of its own, the panel's server, and Debian's Chromium driven by puppeteer-core.
// Every process started here is stopped by stop(), whatever state it is in.

import {spawn, execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(ROOT, 'panel', 'package.json'));

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const {port} = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Waits until check() gives a true value, at most timeoutMs; the value is returned.
export async function until(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`not within ${timeoutMs} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({host: '127.0.0.1', port});
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

// A child in a process group of its own, so that stopping it stops what it started too.
function start(cmd, args, {env = process.env, log, cwd = ROOT} = {}) {
  const out = log ? fs.openSync(log, 'a') : 'ignore';
  const child = spawn(cmd, args, {cwd, env, detached: true, stdio: ['ignore', out, out]});
  if (log) fs.closeSync(out);
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({code, signal})));
  return child;
}

async function stopChild(child, signal = 'SIGTERM', graceMs = 10000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const group = (sig) => { try { process.kill(-child.pid, sig); } catch (e) { /* gone */ } };
  group(signal);
  const t = setTimeout(() => group('SIGKILL'), graceMs);
  await child.exited;
  clearTimeout(t);
  group('SIGKILL'); // what the leader left behind
}

export class Broker {
  constructor(dir) {
    this.dir = dir;
    this.conf = path.join(dir, 'mosquitto.conf');
    this.log = path.join(dir, 'mosquitto.log');
  }

  async start() {
    if (!this.tcpPort) {
      this.tcpPort = await freePort();
      this.wsPort = await freePort();
      fs.writeFileSync(this.conf, [
        `listener ${this.tcpPort} 127.0.0.1`,
        `listener ${this.wsPort} 127.0.0.1`,
        'protocol websockets',
        'allow_anonymous true',
        'persistence false',
        'set_tcp_nodelay true',
        '',
      ].join('\n'));
    }
    this.proc = start('mosquitto', ['-c', this.conf], {log: this.log});
    await until(async () => (await portOpen(this.tcpPort)) && (await portOpen(this.wsPort)), 10000,
      `mosquitto listening on ${this.tcpPort} and ${this.wsPort} (see ${this.log})`);
  }

  async stop() {
    await stopChild(this.proc);
    this.proc = null;
  }

  get wsUrl() { return `ws://127.0.0.1:${this.wsPort}`; }
}

export class Cell {
  constructor(dir, broker, build) {
    this.dir = dir;
    this.broker = broker;
    this.build = build;
    this.log = path.join(dir, 'cell.log');
    this.metaDir = path.join(dir, 'meta') + '/';
    this.dataDir = path.join(dir, 'data') + '/';
  }

  async start() {
    fs.mkdirSync(this.metaDir, {recursive: true});
    fs.mkdirSync(this.dataDir, {recursive: true});
    fs.copyFileSync(path.join(ROOT, 'paths/meta/meta_template.json'), path.join(this.metaDir, 'meta_template.json'));
    fs.copyFileSync(path.join(ROOT, 'paths/data/data_template.csv'), path.join(this.dataDir, 'data_template.csv'));
    const rosPort = await freePort();
    const env = {
      ...process.env,
      ROS_MASTER_URI: `http://localhost:${rosPort}`,
      ROS_HOSTNAME: 'localhost',
      ROS_HOME: path.join(this.dir, 'ros_home'),
      ROSCONSOLE_STDOUT_LINE_BUFFERED: '1',
    };
    delete env.ROS_IP;
    const setup = path.join(this.build, 'devel', 'setup.bash');
    if (!fs.existsSync(setup)) throw new Error(`no ${setup}: build first`);
    this.proc = start('bash', ['-c', 'set +u; source "$1"; shift; exec roslaunch "$@"', 'cell', setup,
      '-p', String(rosPort), 'velantor_ros', 'sim_demo.launch', `mqtt_host:=tcp://127.0.0.1:${this.broker.tcpPort}`,
      `meta_dir:=${this.metaDir}`, `data_dir:=${this.dataDir}`], {env, log: this.log});
    this.env = env;
  }

  text() {
    try {
      return fs.readFileSync(this.log, 'utf8').replace(/\x1b\[[0-9;]*m/g, '');
    } catch (e) {
      return '';
    }
  }

  // The cell is ready once the relay listens on the broker and both motion nodes have their
  // robot model.
  async ready(timeoutMs = 120000) {
    await until(() => {
      if (this.proc.exitCode !== null) throw new Error(`the cell ended early:\n${this.tail()}`);
      const t = this.text();
      return /Subscribed to MQTT topics/.test(t) && (t.match(/IK calc in Frame/g) ?? []).length >= 2;
    }, timeoutMs, `the cell ready (see ${this.log})`);
  }

  tail(n = 40) {
    return this.text().split('\n').slice(-n).join('\n');
  }

  async stop() {
    await stopChild(this.proc, 'SIGINT', 15000);
  }
}

export class PanelServer {
  constructor(dir, brokerUrl) {
    this.dir = dir;
    this.brokerUrl = brokerUrl;
    this.log = path.join(dir, 'panel.log');
  }

  async start() {
    this.proc = start(path.join(ROOT, 'scripts', 'panel'), ['--port', '0', '--broker', this.brokerUrl], {log: this.log});
    this.url = await until(() => {
      const m = /panel: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(fs.existsSync(this.log) ? fs.readFileSync(this.log, 'utf8') : '');
      if (!m && this.proc.exitCode !== null) throw new Error(`the panel server ended: ${fs.readFileSync(this.log, 'utf8')}`);
      return m && m[1];
    }, 10000, 'the panel server printing its address');
  }

  async stop() {
    await stopChild(this.proc);
  }
}

// Chromium as the machine has it: a setting (VELANTOR_CHROMIUM) or the first of the usual
// names on PATH.
export function findChromium() {
  if (process.env.VELANTOR_CHROMIUM) return process.env.VELANTOR_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], {encoding: 'utf8'}).trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no Chromium found on PATH (chromium, chromium-browser, google-chrome) and VELANTOR_CHROMIUM ' +
    'is not set: run scripts/install-deps');
}

export async function launchBrowser(dir, {width = 1280, height = 1000} = {}) {
  const puppeteer = require('puppeteer-core');
  const userDataDir = fs.mkdtempSync(path.join(dir, 'chromium-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', `--window-size=${width},${height}`];
  // Chromium's sandbox cannot start as root; as any other user it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: findChromium(), headless: true, userDataDir, args,
    defaultViewport: {width, height}});
}

// Everything at once, in a temporary folder (kept, with its logs, when keep is set).
export async function startAll({build = process.env.VELANTOR_BUILD_DIR ?? path.join(ROOT, 'build')} = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velantor-panel-'));
  const all = {dir};
  all.stop = async () => {
    await all.browser?.close().catch(() => {});
    await all.server?.stop();
    await all.cell?.stop();
    await all.broker?.stop();
  };
  try {
    all.broker = new Broker(dir);
    await all.broker.start();
    all.cell = new Cell(dir, all.broker, build);
    await all.cell.start();
    all.server = new PanelServer(dir, all.broker.wsUrl);
    await all.server.start();
    all.browser = await launchBrowser(dir);
    await all.cell.ready();
  } catch (e) {
    await all.stop();
    throw e;
  }
  return all;
}

// The panel's page, opened; its console errors are kept for the report of a failure.
export async function openPanel(all) {
  const page = await all.browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  await page.goto(all.server.url, {waitUntil: 'load'});
  return page;
}

// Waits for a condition of the page's DOM; on a timeout the error tells what the page showed.
export async function waitPage(page, fn, arg, timeoutMs, what) {
  try {
    return await page.waitForFunction(fn, {timeout: timeoutMs, polling: 50}, arg);
  } catch (e) {
    const shown = await page.evaluate(() => ({
      broker: document.getElementById('broker-state')?.textContent,
      cell: document.getElementById('cell-state')?.textContent,
      recorder: document.getElementById('recorder-state')?.textContent,
      replay: document.getElementById('replay-state')?.textContent,
      tool: document.getElementById('tool-readout')?.textContent,
      events: [...document.querySelectorAll('#events li')].slice(0, 15).map((li) => li.textContent),
    })).catch(() => ({}));
    throw new Error(`not within ${timeoutMs} ms: ${what}\npage: ${JSON.stringify(shown, null, 1)}\n` +
      `page errors: ${page.errors.join('\n') || 'none'}`);
  }
}
