// The panel against a broker that wants a login: refused without one, connected with the user
// and password typed on the page, which are never kept in localStorage or the address; a cell
// saved on the page is there again after a reload. Broker, server and Chromium only.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as H from '../support/panel_cell.mjs';

const PASSWORD = 'pw-Velantor-7';
let dir;
let broker;
let server;
let browser;
let page;

class LoginBroker extends H.Broker {
  async start() {
    if (!this.tcpPort) {
      await super.start();
      await super.stop();
      const passwd = path.join(this.dir, 'passwd');
      fs.writeFileSync(passwd, '');
      execFileSync('mosquitto_passwd', ['-b', passwd, 'operator', PASSWORD]);
      // Started as root, mosquitto reads the file as its own user.
      fs.chmodSync(this.dir, 0o755);
      fs.chmodSync(passwd, 0o644);
      fs.writeFileSync(this.conf, fs.readFileSync(this.conf, 'utf8')
        .replace('allow_anonymous true', `allow_anonymous false\npassword_file ${passwd}`));
    }
    return super.start();
  }
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velantor-login-'));
  broker = new LoginBroker(dir);
  await broker.start();
  server = new H.PanelServer(dir, broker.wsUrl);
  await server.start();
  browser = await H.launchBrowser(dir);
  page = await browser.newPage();
  page.errors = [];
  await page.goto(server.url);
}, {timeout: 60000});

after(async () => {
  await browser?.close();
  await server?.stop();
  await broker?.stop();
  fs.rmSync(dir, {recursive: true, force: true});
});

const brokerText = (re, ms, what) => H.waitPage(page, (src) => new RegExp(src).test(document.getElementById('broker-state').textContent),
  re.source, ms, what);

async function typeInto(sel, text) {
  await page.click(sel, {clickCount: 3});
  await page.keyboard.press('Backspace');
  if (text) await page.type(sel, text);
}

test('without a login the broker refuses and the page says so; with one typed on the page it connects', async () => {
  await brokerText(/refused: the broker wants a valid login/, 10000, 'the refusal shown');
  await page.click('#settings-btn');
  await typeInto('#login-user', 'operator');
  await typeInto('#login-password', PASSWORD);
  await page.click('#settings-connect');
  await H.waitPage(page, () => document.getElementById('broker-state').dataset.state === 'connected', null, 10000, 'connected');
  const kept = await page.evaluate(() => ({
    local: JSON.stringify({...localStorage}),
    session: JSON.stringify({...sessionStorage}),
    url: location.href,
    field: document.getElementById('login-password').value,
  }));
  for (const [where, text] of Object.entries(kept)) assert.ok(!text.includes(PASSWORD), `the password is in ${where}: ${text}`);
  assert.match(kept.session, /operator/);
});

test('a password is not sent over plain ws:// to another machine', async () => {
  await page.click('#settings-btn');
  await typeInto('#cell-broker', 'ws://cell-broker.invalid:9001');
  await typeInto('#login-user', 'operator');
  await typeInto('#login-password', PASSWORD);
  await page.click('#cell-save-new');
  await page.click('#settings-connect');
  await brokerText(/a password is sent only over wss:\/\//, 5000, 'the refusal to send the password');
});

test('a cell saved on the page is offered again after a reload, the password is not', async () => {
  await page.click('#settings-btn');
  await typeInto('#cell-name', 'cell B');
  await typeInto('#cell-broker', broker.wsUrl);
  await typeInto('#topic-mqtt_INcommands', 'cellB/panel/commands');
  await page.click('#cell-save');
  await page.click('#settings-connect');
  await page.reload();
  const shown = await page.evaluate(() => ({
    options: [...document.querySelectorAll('#cell-select option')].map((o) => o.textContent),
    selected: document.getElementById('cell-select').selectedOptions[0]?.textContent,
  }));
  assert.deepEqual(shown.options, ['shipped configuration', 'cell B']);
  assert.equal(shown.selected, 'cell B');
  await page.click('#settings-btn');
  assert.equal(await page.$eval('#topic-mqtt_INcommands', (e) => e.value), 'cellB/panel/commands');
  assert.equal(await page.$eval('#login-password', (e) => e.value), '');
  // The user name is kept for the tab's session, the password was not: the broker refuses.
  assert.equal(await page.$eval('#login-user', (e) => e.value), 'operator');
  await brokerText(/refused: the broker wants a valid login/, 10000, 'refused after the reload');
});
