'use strict';
// Helpers of the TWS simulator tests: start `kelvaro-sim tws` as a child process, talk
// to its control endpoint, and speak the TWS socket protocol over a raw TCP socket with
// framing code of the tests' own (none of the simulator's code is used to read frames).
const { spawn } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');

const SIM_BIN = path.join(__dirname, '..', '..', 'sim', 'bin', 'kelvaro-sim.js');
const MAX_DOUBLE = '1.7976931348623157E308';

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function runTws(args) {
  const proc = spawn(process.execPath, [SIM_BIN, 'tws', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { proc, stdout: '', stderr: '' };
  proc.stdout.on('data', (d) => (out.stdout += d));
  proc.stderr.on('data', (d) => (out.stderr += d));
  out.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  return out;
}

// Starts the simulator (with --control unless told otherwise) and waits for its lines.
// The child is killed by its PID when the test ends.
async function startTws(t, args = [], { control = true } = {}) {
  const run = runTws([...(control ? ['--control'] : []), ...args]);
  t.after(() => {
    if (run.proc.exitCode === null && run.proc.signalCode === null) process.kill(run.proc.pid, 'SIGKILL');
  });
  const lines = control ? 2 : 1;
  const deadline = Date.now() + 10000;
  while (run.stdout.split('\n').length <= lines) {
    if (run.proc.exitCode !== null) throw new Error(`simulator exited early: ${run.stderr}`);
    if (Date.now() > deadline) throw new Error('simulator did not print its lines');
    await delay(10);
  }
  const m = /^listening 127\.0\.0\.1:([0-9]+)\n(?:control 127\.0\.0\.1:([0-9]+)\n)?$/.exec(run.stdout);
  if (!m) throw new Error(`unexpected output: ${JSON.stringify(run.stdout)}`);
  const port = Number(m[1]);
  const controlPort = m[2] ? Number(m[2]) : null;
  return {
    ...run,
    port,
    controlPort,
    async control(command, expectStatus = 200) {
      const res = await fetch(`http://127.0.0.1:${controlPort}/__sim/control`, { method: 'POST', body: JSON.stringify(command) });
      const body = await res.json();
      if (res.status !== expectStatus) throw new Error(`control ${command.cmd}: ${res.status} ${body.error}`);
      return body;
    },
    async frames(connection) {
      const { entries } = await this.control({ cmd: 'record' });
      return entries.filter((e) => e.kind === 'frame' && (connection === undefined || e.connection === connection)).map((e) => e.fields);
    },
  };
}

// One frame: 4-byte big-endian length, then every field followed by a NUL byte.
function frame(fields) {
  const body = Buffer.from(fields.map((f) => `${f}\0`).join(''), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length);
  return Buffer.concat([head, body]);
}

function opening(range = 'v100..193') {
  const text = Buffer.from(range, 'latin1');
  const len = Buffer.alloc(4);
  len.writeUInt32BE(text.length);
  return Buffer.concat([Buffer.from('API\0', 'latin1'), len, text]);
}

// A raw API client. Incoming frames are split into field lists and queued; next()
// takes the next one matching a predicate (skipping others), all() lists what came.
class RawClient {
  constructor(port) {
    this.socket = net.connect(port, '127.0.0.1');
    this.buffer = Buffer.alloc(0);
    this.received = [];
    this.cursor = 0;
    this.waiters = [];
    this.closed = new Promise((resolve) => this.socket.on('close', resolve));
    this.isClosed = false;
    this.socket.on('close', () => {
      this.isClosed = true;
      this.wake();
    });
    this.socket.on('error', () => {});
    this.socket.on('data', (d) => {
      this.buffer = Buffer.concat([this.buffer, d]);
      while (this.buffer.length >= 4) {
        const len = this.buffer.readUInt32BE(0);
        if (this.buffer.length < 4 + len) break;
        const fields = this.buffer.subarray(4, 4 + len).toString('utf8').split('\0');
        if (fields.pop() !== '') throw new Error('frame does not end with NUL');
        this.received.push(fields);
        this.buffer = this.buffer.subarray(4 + len);
      }
      this.wake();
    });
    this.connected = new Promise((resolve) => this.socket.once('connect', resolve));
  }

  wake() {
    for (const w of this.waiters.splice(0)) w();
  }

  write(bytes) {
    this.socket.write(bytes);
  }

  send(fields) {
    this.socket.write(frame(fields));
  }

  // Next frame (after the last one taken) for which match(fields) holds; frames skipped
  // on the way stay readable through all().
  async next(match = () => true, timeoutMs = 3000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      while (this.cursor < this.received.length) {
        const f = this.received[this.cursor++];
        if (match(f)) return f;
      }
      if (this.isClosed) throw new Error('connection closed while waiting for a frame');
      const left = deadline - Date.now();
      if (left <= 0) throw new Error('no matching frame arrived');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  // Next frame with message id `id` (and, when given, first field after it equal to `key`).
  byId(id, key) {
    return this.next((f) => f[0] === String(id) && (key === undefined || f[1] === String(key) || f[2] === String(key)));
  }

  // Frames of the given ids taken until (and including) one for which end(fields) holds.
  async until(end, timeoutMs = 3000) {
    const list = [];
    for (;;) {
      const f = await this.next(() => true, timeoutMs);
      list.push(f);
      if (end(f)) return list;
    }
  }

  // Waits a little and answers the frames that arrived since the last taken one.
  async quiet(ms = 150) {
    await delay(ms);
    const rest = this.received.slice(this.cursor);
    this.cursor = this.received.length;
    return rest;
  }

  close() {
    this.socket.destroy();
  }
}

// Connects, does the handshake and startApi, and waits for nextValidId.
async function connectReady(port, { clientId = 2001, range = 'v100..193' } = {}) {
  const c = new RawClient(port);
  c.write(opening(range));
  c.version = Number((await c.next())[0]);
  c.send(['71', '2', String(clientId), '']);
  c.nextValidId = Number((await c.byId(9))[2]);
  // The last of the farm notices that follow startApi.
  await c.next((f) => f[0] === '4' && f[3] === '2158');
  return c;
}

// Requests as @stoqey/ib 1.6.10 sends them at server version 193
// ("|" for each NUL), as field lists.
function fields(text) {
  const list = text.split('|');
  list.pop();
  return list;
}
const PLACE_LMT_193 = '3|1001||AAPL|STK|||||SMART||USD|||||BUY|100|LMT|10.5||DAY||DU1234567||||1||||||||||||||||||||||||||||||||||||||||||||||||||||||0||||||||0|||||||||||||||||||||||||||||';
const PLACE_MKT_193 = '3|1002||AAPL|STK|||||SMART||USD|||||SELL|100|MKT|||GTC||DU1234567||||1||||||||||||||||||||||||||||||||||||||||||||||||||||||0||||||||0|||||||||||||||||||||||||||||';

// Market-data requests as @stoqey/ib 1.6.10 sends them (identical at every version from
// 176 to 193), written out by hand from the captured reference frames.
const MD_REQUESTS = {
  typeDelayed: '59|1|3|',
  typeDelayedFrozen: '59|1|4|',
  typeLive: '59|1|1|',
  mktData: '1|11|5001||AAPL|STK|||||SMART||USD|||0||0|0||',
  mktDataConId: '1|11|5002|265598|AAPL|STK|||||SMART|NASDAQ|USD|||0|233,236|0|0||',
  mktDataSnapshot: '1|11|5003||AAPL|STK|||||SMART||USD|||0||1|0||',
  mktDataCombo: '1|11|5005||SPY|BAG|||||SMART||USD|||2|28812380|1|BUY|SMART|28812381|2|SELL|CBOE|1|756733|0.5|450.25||0|0||',
  cancelMktData: '2|1|5001|',
  depthSmart: '10|5|6001||AAPL|STK|||||SMART||USD|||10|1||',
  depthVenue: '10|5|6002||AAPL|STK|||||ISLAND||USD|||5|0||',
  cancelDepthSmart: '11|1|6001|1|',
  cancelDepthVenue: '11|1|6002|0|',
  tbtLast: '97|7001||AAPL|STK|||||SMART||USD|||Last|0|0|',
  tbtAllLast: '97|7002||AAPL|STK|||||SMART||USD|||AllLast|0|0|',
  tbtBidAsk: '97|7003||AAPL|STK|||||SMART||USD|||BidAsk|0|1|',
  tbtMidPoint: '97|7004||AAPL|STK|||||SMART||USD|||MidPoint|0|0|',
  tbtLastHistory: '97|7005||AAPL|STK|||||SMART||USD|||Last|10|0|',
  cancelTbt: '98|7001|',
};

// A market-data request for another ticker id, symbol or currency: the reference frame
// with the id (the field after the version, or the first for tick-by-tick), symbol and
// currency replaced.
function mdRequest(name, { id, symbol, currency } = {}) {
  const f = fields(MD_REQUESTS[name]);
  const idAt = f[0] === '97' || f[0] === '98' ? 1 : 2;
  if (id !== undefined) f[idAt] = String(id);
  if (symbol !== undefined) f[idAt + 2] = symbol;
  if (currency !== undefined) f[idAt + 10] = currency;
  return f;
}

// Sends reqCurrentTime and answers every frame that came before its answer: since the
// simulator answers in order, these are all it sent for what came before.
async function settle(c) {
  c.send(['49', '1']);
  return (await c.until((f) => f[0] === '49')).slice(0, -1);
}

// A plain placeOrder at 193 with another id, symbol, side, quantity, type and price.
function placeOrderFields({ orderId, symbol = 'AAPL', action = 'BUY', quantity = 100, orderType = 'LMT', lmtPrice = '10.5', account = 'DU1234567', tif = 'DAY' }) {
  const f = fields(PLACE_LMT_193);
  f[1] = String(orderId);
  f[3] = symbol;
  f[16] = action;
  f[17] = String(quantity);
  f[18] = orderType;
  f[19] = orderType === 'MKT' ? '' : String(lmtPrice);
  f[21] = tif;
  f[23] = account;
  return f;
}

module.exports = {
  SIM_BIN, MAX_DOUBLE, delay, runTws, startTws, frame, opening, RawClient, connectReady, fields, PLACE_LMT_193, PLACE_MKT_193,
  placeOrderFields, MD_REQUESTS, mdRequest, settle,
};
