'use strict';
// Shared helpers of the simulator tests: start `kelvaro-sim dxtrade` as a child
// process on a free loopback port, talk to its control endpoint, open push
// connections, and take frames apart without the simulator's own code.
const { spawn } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');

const SIM_DIR = path.join(__dirname, '..', '..', 'sim');
const SIM_BIN = path.join(SIM_DIR, 'bin', 'kelvaro-sim.js');
const WebSocket = require(path.join(SIM_DIR, 'node_modules', 'ws'));

// The query of the client's connect URL, written out as the client sends it.
const CONNECT_QUERY =
  'X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket' +
  '&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true' +
  '&sessionState=dx-new&guest-mode=false';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Runs the simulator with the given arguments and collects its output until it exits.
// The simulator's credential variables are taken only from `env`, never inherited.
function runSim(args, env = {}) {
  const childEnv = { ...process.env, ...env };
  for (const name of ['KELVARO_SIM_USER', 'KELVARO_SIM_PASSWORD']) if (!(name in env)) delete childEnv[name];
  const proc = spawn(process.execPath, [SIM_BIN, ...args], { stdio: ['ignore', 'pipe', 'pipe'], env: childEnv });
  const out = { proc, stdout: '', stderr: '' };
  proc.stdout.on('data', (d) => (out.stdout += d));
  proc.stderr.on('data', (d) => (out.stderr += d));
  out.exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  return out;
}

// Starts `kelvaro-sim dxtrade --control ...args` and waits for its listening line.
// The child is killed (by its PID) when the test ends, whatever happened.
async function startSim(t, args = [], { control = true, env = {} } = {}) {
  const run = runSim(['dxtrade', ...(control ? ['--control'] : []), ...args], env);
  t.after(() => {
    if (run.proc.exitCode === null && run.proc.signalCode === null) process.kill(run.proc.pid, 'SIGKILL');
  });
  const deadline = Date.now() + 10000;
  while (!run.stdout.includes('\n')) {
    if (run.proc.exitCode !== null) throw new Error(`simulator exited early: ${run.stderr}`);
    if (Date.now() > deadline) throw new Error('simulator did not print its listening line');
    await delay(10);
  }
  const match = /^listening 127\.0\.0\.1:([0-9]+)\n$/.exec(run.stdout);
  if (!match) throw new Error(`unexpected first output: ${JSON.stringify(run.stdout)}`);
  const port = Number(match[1]);
  return {
    ...run,
    port,
    base: `http://127.0.0.1:${port}`,
    async control(command) {
      const res = await fetch(`http://127.0.0.1:${port}/__sim/control`, { method: 'POST', body: JSON.stringify(command) });
      const body = await res.json();
      if (res.status !== 200) throw new Error(`control ${command.cmd}: ${res.status} ${body.error}`);
      return body;
    },
    async record(filter = () => true) {
      return (await this.control({ cmd: 'record' })).entries.filter(filter);
    },
    // Polls the record until an entry matches.
    async waitForRecord(filter, timeoutMs = 3000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const found = await this.record(filter);
        if (found.length) return found;
        if (Date.now() > deadline) throw new Error('expected record entry did not appear');
        await delay(20);
      }
    },
    async stop(signal = 'SIGTERM') {
      process.kill(run.proc.pid, signal);
      return run.exited;
    },
  };
}

// A REST client that keeps cookies and the CSRF token the way the DXtrade client does:
// every Set-Cookie of every answer is merged (name -> value), the Cookie header is
// built from them, and X-CSRF-Token carries the login page's token.
class WebClient {
  constructor(sim) {
    this.sim = sim;
    this.cookies = new Map();
    this.csrf = '';
  }

  cookieHeader() {
    return [...this.cookies].map(([name, value]) => `${name}=${value}`).join('; ');
  }

  // Sends one request; `body` is sent as JSON text unless it is a string already.
  async request(method, path, { body, csrf = true, headers = {} } = {}) {
    const res = await fetch(this.sim.base + path, {
      method,
      headers: {
        'Content-Type': 'application/json; charset=UTF-8',
        ...(csrf ? { 'X-CSRF-Token': this.csrf } : {}),
        Cookie: this.cookieHeader(),
        ...headers,
      },
      body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    });
    const setCookies = res.headers.getSetCookie();
    for (const c of setCookies) {
      const first = c.split(';')[0];
      const eq = first.indexOf('=');
      this.cookies.set(first.slice(0, eq).trim(), first.slice(eq + 1).trim());
    }
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
    return { status: res.status, type: res.headers.get('content-type'), text, json, setCookies };
  }

  // The login page, then the login; answers the login's answer.
  async login(username, password) {
    const page = await this.request('GET', '/', { csrf: false });
    this.csrf = /name="csrf" content="([^"]*)"/.exec(page.text)?.[1] ?? '';
    return this.request('POST', '/api/auth/login', { body: { password, username }, csrf: false });
  }

  // A push connection with this client's cookies.
  push() {
    return openPush(this.sim.port, { options: { headers: { Cookie: this.cookieHeader() } } });
  }
}

// The messages of the next frame, by type (the first message of each type).
async function nextMessages(push, timeoutMs) {
  const list = envelopes(await push.next(timeoutMs));
  return { list, types: list.map((m) => m.type), byType: Object.fromEntries([...list].reverse().map((m) => [m.type, m])) };
}

// A push client: every text frame lands in a queue that next() takes from.
function openPush(port, { path: urlPath = '/client/connector', query = CONNECT_QUERY, options = {} } = {}) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}${urlPath}?${query}`, { maxPayload: 64 * 1024 * 1024, ...options });
  const frames = [];
  const waiters = [];
  ws.on('message', (data, isBinary) => {
    const text = isBinary ? data : data.toString('utf8');
    const waiter = waiters.shift();
    if (waiter) waiter(text);
    else frames.push(text);
  });
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
  const opened = new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  return {
    ws,
    opened,
    closed,
    next(timeoutMs = 3000) {
      if (frames.length) return Promise.resolve(frames.shift());
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(done), 1);
          reject(new Error('no frame arrived'));
        }, timeoutMs);
        const done = (text) => {
          clearTimeout(timer);
          resolve(text);
        };
        waiters.push(done);
      });
    },
    pending() {
      return frames.length;
    },
    close() {
      ws.terminate();
    },
  };
}

// Splits an Atmosphere frame by its length prefixes ("len|text|len|text..."), failing
// when a length does not match the text that follows it.
function splitByLengths(frame) {
  const parts = [];
  let pos = 0;
  while (pos < frame.length) {
    const bar = frame.indexOf('|', pos);
    if (bar < 0 || !/^[0-9]+$/.test(frame.slice(pos, bar))) throw new Error(`no length prefix at ${pos}`);
    const len = Number(frame.slice(pos, bar));
    const text = frame.slice(bar + 1, bar + 1 + len);
    if (text.length !== len) throw new Error(`frame ends inside a message of length ${len}`);
    parts.push(text);
    pos = bar + 1 + len;
    if (pos < frame.length) {
      if (frame[pos] !== '|') throw new Error(`length ${len} at ${bar - String(len).length} does not end at a "|"`);
      pos += 1;
    }
  }
  return parts;
}

// The envelopes of a frame of messages (no tracking id), checked for the envelope keys.
function envelopes(frame) {
  return splitByLengths(frame).map((text) => {
    const e = JSON.parse(text);
    if (JSON.stringify(Object.keys(e)) !== '["type","accountId","body"]') throw new Error(`not an envelope: ${text.slice(0, 80)}`);
    return e;
  });
}

// Sends raw bytes on a fresh TCP connection and returns everything received until the
// server closes it (or timeoutMs passes).
function rawExchange(port, text, timeoutMs = 3000) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      resolve(Buffer.concat(chunks).toString('utf8'));
    }, timeoutMs);
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(Buffer.concat(chunks).toString('utf8'));
    });
    socket.write(text);
  });
}

// Parses an HTTP/1.1 response text into status, header pairs and body.
function parseHttpResponse(text) {
  const end = text.indexOf('\r\n\r\n');
  const [statusLine, ...lines] = text.slice(0, end).split('\r\n');
  const headers = lines.map((l) => {
    const colon = l.indexOf(':');
    return [l.slice(0, colon).toLowerCase(), l.slice(colon + 1).trim()];
  });
  return { status: Number(statusLine.split(' ')[1]), headers, body: text.slice(end + 4) };
}

module.exports = {
  SIM_BIN,
  WebSocket,
  CONNECT_QUERY,
  UUID,
  delay,
  runSim,
  startSim,
  openPush,
  splitByLengths,
  envelopes,
  rawExchange,
  parseHttpResponse,
  WebClient,
  nextMessages,
};
