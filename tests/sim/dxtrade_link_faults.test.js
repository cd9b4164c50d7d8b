'use strict';
// Faults of `kelvaro-sim dxtrade` that a client's link-health handling must survive: a
// push connection that falls silent with its TCP connection open, push connections
// closed or reset, REST requests redirected to the login as an expired session is, and
// an account switch whose connection is cut before the answer.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const net = require('node:net');
const { CONNECT_QUERY, UUID, delay, startSim, openPush, splitByLengths, WebClient } = require('./helpers');

const USER = 'trader-7';
const PASSWORD = 'link-health';
const CREDENTIALS = { KELVARO_SIM_USER: USER, KELVARO_SIM_PASSWORD: PASSWORD };
const QUIET = ['--tick-ms', '0', '--ping-ms', '0'];
const PAPER = '10245671';
const LIVE = '10245672';

// Everything a push client receives (text frames, pings, pongs), with arrival times.
function watch(push) {
  const events = [];
  push.ws.on('message', (data) => events.push({ kind: 'frame', at: Date.now(), data: data.toString('utf8') }));
  push.ws.on('ping', (data) => events.push({ kind: 'ping', at: Date.now(), data: data.toString('utf8') }));
  push.ws.on('pong', (data) => events.push({ kind: 'pong', at: Date.now(), data: data.toString('utf8') }));
  return events;
}

async function waitFor(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms`);
    await delay(10);
  }
}

test('silence: no frame, no ping and no pong while on, TCP kept open; everything resumes when off', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '50', '--ping-ms', '100']);
  await sim.control({ cmd: 'subscribe', quotes: ['AAPL'] });
  const push = openPush(sim.port);
  const events = watch(push);
  await push.opened;
  await waitFor(() => events.some((e) => e.kind === 'ping') && events.filter((e) => e.kind === 'frame').length >= 3, 2000, 'ticks and pings before the silence');

  await sim.control({ cmd: 'faults', set: { pushSilent: true } });
  await delay(100); // whatever was on the wire before arrives
  const silentFrom = Date.now();
  push.ws.ping('probe-1');
  // A connection opened during the silence is accepted but hears nothing either.
  const late = openPush(sim.port);
  const lateEvents = watch(late);
  await late.opened;
  await delay(1500);

  assert.deepEqual(events.filter((e) => e.at >= silentFrom), [], 'nothing at all on the silent connection');
  assert.deepEqual(lateEvents, [], 'nothing on the connection opened during the silence');
  assert.equal(push.ws.readyState, push.ws.OPEN);
  const { connections } = await sim.control({ cmd: 'connections' });
  assert.deepEqual(connections.map((c) => c.silent), [true, true]);
  const entries = await sim.record();
  assert.ok(!entries.some((e) => e.kind === 'ws-close'), 'the connections stay open');
  assert.ok(!entries.some((e) => e.kind === 'ws' && e.opcode === 'ping'), 'the client ping is left unread');

  await sim.control({ cmd: 'faults', set: { pushSilent: false } });
  await waitFor(() => events.some((e) => e.kind === 'pong' && e.data === 'probe-1'), 1000, 'the pong for the probe');
  await waitFor(() => events.some((e) => e.kind === 'ping' && e.at > silentFrom), 1000, 'a server ping after the silence');
  assert.match(splitByLengths(await late.next(1000))[0], UUID, 'the late connection gets its first frame');
  await sim.waitForRecord((e) => e.kind === 'ws' && e.opcode === 'ping' && e.data === 'probe-1');
});

test('silence from the command line, and per connection through the silence command', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '100', '--push-silent']);
  const a = openPush(sim.port);
  await a.opened;
  const b = openPush(sim.port);
  await b.opened;
  await assert.rejects(a.next(400), /no frame arrived/);
  const [idA, idB] = (await sim.control({ cmd: 'connections' })).connections.map((c) => c.id);

  // Waking one connection leaves the other and the switch for new ones as they are.
  assert.deepEqual(await sim.control({ cmd: 'silence', on: false, connection: idA }), { ok: true, silent: 1, pushSilent: true });
  assert.match(splitByLengths(await a.next(1000))[0], UUID);
  await assert.rejects(b.next(300), /no frame arrived/);

  // Without a connection: every open one and the connections opened later.
  assert.deepEqual(await sim.control({ cmd: 'silence', on: false }), { ok: true, silent: 2, pushSilent: false });
  assert.match(splitByLengths(await b.next(1000))[0], UUID);
  const c = openPush(sim.port);
  assert.match(splitByLengths(await c.next(1000))[0], UUID);

  await sim.control({ cmd: 'silence', on: true, connection: idB });
  const bEvents = watch(b);
  const aEvents = watch(a);
  await delay(350);
  assert.deepEqual(bEvents, []);
  assert.ok(aEvents.some((e) => e.kind === 'ping'), 'the other connection keeps pinging');

  for (const bad of [{ on: 'yes' }, { on: true, connection: 99 }]) {
    const res = await fetch(`${sim.base}/__sim/control`, { method: 'POST', body: JSON.stringify({ cmd: 'silence', ...bad }) });
    assert.equal(res.status, 400, JSON.stringify(bad));
  }
});

// A push connection over a raw socket, so that a reset can be told from an orderly end:
// collects the frame bytes after the upgrade answer and how the socket ended.
function rawPush(port) {
  const socket = net.connect(port, '127.0.0.1');
  const conn = { socket, header: null, bytes: Buffer.alloc(0), ended: false, error: null, closed: false };
  let pending = Buffer.alloc(0);
  socket.on('data', (d) => {
    if (conn.header === null) {
      pending = Buffer.concat([pending, d]);
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      conn.header = pending.subarray(0, end).toString();
      d = pending.subarray(end + 4);
    }
    conn.bytes = Buffer.concat([conn.bytes, d]);
  });
  socket.on('end', () => (conn.ended = true));
  socket.on('error', (err) => (conn.error = err.code));
  socket.on('close', () => (conn.closed = true));
  socket.write(
    `GET /client/connector?${CONNECT_QUERY} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: Upgrade\r\n` +
      'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n',
  );
  return conn;
}

// Opcodes of the complete server frames in a byte buffer.
function opcodes(buf) {
  const found = [];
  let pos = 0;
  while (pos + 2 <= buf.length) {
    let len = buf[pos + 1] & 0x7f;
    let head = 2;
    if (len === 126) {
      len = buf.readUInt16BE(pos + 2);
      head = 4;
    } else if (len === 127) {
      len = Number(buf.readBigUInt64BE(pos + 2));
      head = 10;
    }
    if (pos + head + len > buf.length) break;
    found.push(buf[pos] & 0x0f);
    pos += head + len;
  }
  return found;
}

test('push close modes: close frame, orderly end without one, reset without one', async (t) => {
  const cases = [
    { mode: 'frame', closeFrame: true, error: null },
    { mode: 'drop', closeFrame: false, error: null, ended: true },
    { mode: 'reset', closeFrame: false, error: 'ECONNRESET' },
    { mode: 'reset', closeFrame: false, error: 'ECONNRESET', args: ['--close-after-ms', '200', '--close-mode', 'reset'] },
  ];
  for (const c of cases) {
    const label = `${c.mode}${c.args ? ' from the command line' : ''}`;
    const sim = await startSim(t, [...QUIET, ...(c.args ?? [])]);
    const conn = rawPush(sim.port);
    t.after(() => conn.socket.destroy());
    await waitFor(() => opcodes(conn.bytes).length >= 1, 2000, 'the first frame');
    assert.match(conn.header, /^HTTP\/1\.1 101 /);
    if (!c.args) assert.deepEqual(await sim.control({ cmd: 'close', mode: c.mode }), { ok: true, closed: 1 });

    if (c.closeFrame) {
      await waitFor(() => opcodes(conn.bytes).includes(0x8), 1000, 'the close frame');
    } else {
      await waitFor(() => conn.closed, 1500, `the ${c.mode} of the socket`);
      assert.equal(conn.error, c.error, label);
      assert.equal(conn.ended, c.ended ?? false, `${label}: orderly end`);
    }
    assert.deepEqual(opcodes(conn.bytes).slice(1), c.closeFrame ? [0x8] : [], `${label}: frames after the first`);
    if (!c.closeFrame) {
      const [closed] = await sim.waitForRecord((e) => e.kind === 'ws-close');
      assert.equal(closed.code, 1006, `${label}: recorded as ended without a close frame`);
    }
    conn.socket.destroy();
    await sim.stop();
  }
});

test('close mode and redirect faults refuse values outside their sets', async (t) => {
  const sim = await startSim(t, QUIET);
  const cases = [
    { cmd: 'close', mode: 'slam' },
    { cmd: 'faults', set: { closeMode: 'rst' } },
    { cmd: 'faults', set: { redirectOn: 'api/orders/single' } },
    { cmd: 'faults', set: { redirectOn: '**' } },
    { cmd: 'faults', set: { redirectOnStatus: 200 } },
    { cmd: 'faults', set: { pushSilent: 1 } },
    { cmd: 'faults', set: { switchDrop: 'true' } },
  ];
  for (const command of cases) {
    const res = await fetch(`${sim.base}/__sim/control`, { method: 'POST', body: JSON.stringify(command) });
    assert.equal(res.status, 400, JSON.stringify(command));
  }
  const { faults } = await sim.control({ cmd: 'faults' });
  assert.deepEqual([faults.closeMode, faults.redirectOn, faults.redirectOnStatus, faults.pushSilent, faults.switchDrop], ['frame', null, 302, false, false]);
});

// --- REST ------------------------------------------------------------------------

// One request with the client's cookies and CSRF token; redirects are not followed.
async function send(web, method, path, body) {
  const res = await fetch(web.sim.base + path, {
    method,
    redirect: 'manual',
    headers: { 'Content-Type': 'application/json; charset=UTF-8', 'X-CSRF-Token': web.csrf, Cookie: web.cookieHeader() },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, location: res.headers.get('location'), type: res.headers.get('content-type'), text: await res.text() };
}

function orderBody() {
  return {
    accountId: PAPER,
    legs: [{ instrumentId: 3004, positionEffect: 'OPENING', ratioQuantity: 1, symbol: 'NVDA' }],
    limitPrice: 100,
    orderSide: 'BUY',
    orderType: 'LIMIT',
    quantity: 10,
    requestId: `gwt-uid-${1000 + crypto.randomInt(9000)}-${crypto.randomUUID()}`,
    timeInForce: 'DAY',
  };
}

// The REST requests the client makes, each of which would change something or answer
// JSON if it were carried out.
const REQUESTS = [
  { method: 'POST', path: '/api/orders/single', body: orderBody },
  { method: 'POST', path: '/api/prospectiveMetrics/orders/single', body: orderBody },
  { method: 'DELETE', path: `/api/orders/cancel?accountId=${PAPER}&orderChainId=5304` },
  { method: 'POST', path: '/api/positions/close', body: () => ({ positionKey: { accountId: PAPER, positionCode: '1732000001', symbol: 'AAPL' }, requestId: 'gwt-uid-4242-close' }) },
  { method: 'POST', path: `/api/accounts/switch?accountId=${LIVE}` },
  { method: 'POST', path: `/api/shortlocate/issue?accountId=${PAPER}&symbol=TSLA&quantity=100` },
  { method: 'POST', path: `/api/shortlocate/accept?accountId=${PAPER}&shortLocateOrderId=1` },
  { method: 'GET', path: '/api/users/settings' },
  { method: 'PUT', path: '/api/users/settings', body: () => ({ settings: { SIM_PROBE: 'set' } }) },
];

// What the simulator holds, read through the control endpoint (never redirected).
async function holdings(sim) {
  return [await sim.control({ cmd: 'account', account: PAPER }), await sim.control({ cmd: 'account', account: LIVE })];
}

function assertRedirect(answer, status, label) {
  assert.equal(answer.status, status, label);
  assert.equal(answer.location, '/login', label);
  assert.match(answer.type, /^text\/html/, label);
  assert.ok(answer.text.length < 512, `${label}: a small page`);
}

async function loggedIn(t, args) {
  const sim = await startSim(t, [...QUIET, ...args], { env: CREDENTIALS });
  const web = new WebClient(sim);
  const login = await web.login(USER, PASSWORD);
  assert.equal(login.json.loginInfoTO.successful, true);
  return { sim, web };
}

test('redirect on a named path: that request is answered 302 to /login and not carried out', async (t) => {
  const { sim, web } = await loggedIn(t, []);
  const before = await holdings(sim);

  for (const r of REQUESTS) {
    const label = `${r.method} ${r.path}`;
    const pathname = r.path.split('?')[0];
    await sim.control({ cmd: 'faults', set: { redirectOn: pathname } });
    await sim.control({ cmd: 'clearRecord' });
    assertRedirect(await send(web, r.method, r.path, r.body?.()), 302, label);
    const received = await sim.record((e) => e.kind === 'http');
    assert.deepEqual(received.map((e) => `${e.method} ${e.path}`), [label], `${label}: recorded as received`);
  }
  // Another path is served meanwhile.
  await sim.control({ cmd: 'faults', set: { redirectOn: '/api/orders/single' } });
  assert.equal((await send(web, 'POST', '/api/prospectiveMetrics/orders/single', orderBody())).status, 200);

  await sim.control({ cmd: 'faults', set: { redirectOn: null } });
  assert.deepEqual(await holdings(sim), before, 'no order, cancel, close, switch or locate happened');
  assert.equal((await send(web, 'GET', '/api/users/settings')).text.includes('SIM_PROBE'), false, 'settings unchanged');

  // With the fault off the same order is placed.
  assert.equal((await send(web, 'POST', '/api/orders/single', orderBody())).status, 200);
  const [paper] = await holdings(sim);
  assert.equal(paper.orders.length, before[0].orders.length + 1);
});

test('redirect on "*": every route but the login page and the login, with the status asked for', async (t) => {
  const { sim, web } = await loggedIn(t, ['--redirect-on', '*', '--redirect-on-status', '307']);
  assert.notEqual(web.csrf, '', 'the login page is served');
  const before = await holdings(sim);
  for (const r of REQUESTS) {
    assertRedirect(await send(web, r.method, r.path, r.body?.()), 307, `${r.method} ${r.path}`);
  }
  // Unknown paths, the redirect target among them, still answer 404.
  assert.equal((await send(web, 'GET', '/login')).status, 404);
  assert.deepEqual(await holdings(sim), before);
  const received = await sim.record((e) => e.kind === 'http' && !e.upgrade);
  for (const r of REQUESTS) assert.ok(received.some((e) => e.method === r.method && e.path === r.path), `${r.method} ${r.path} recorded`);
});

test('switch drop: the connection is cut without an answer and the account stays', async (t) => {
  const sim = await startSim(t, [...QUIET, '--switch-drop']);
  const push = openPush(sim.port);
  await push.next();
  const url = `${sim.base}/api/accounts/switch?accountId=${LIVE}`;

  const started = Date.now();
  await assert.rejects(fetch(url, { method: 'POST' }), (err) => err instanceof TypeError && err.cause?.code === 'UND_ERR_SOCKET');
  assert.ok(Date.now() - started < 1000, 'cut at once, not timed out');
  const [paper, live] = await holdings(sim);
  assert.deepEqual([paper.current, live.current], [true, false]);
  await assert.rejects(push.next(300), /no frame arrived/, 'no ACCOUNT_SWITCHED pushed');
  assert.equal((await sim.record((e) => e.kind === 'http' && e.path === `/api/accounts/switch?accountId=${LIVE}`)).length, 1);

  // Off again: the same request switches.
  await sim.control({ cmd: 'faults', set: { switchDrop: false } });
  const res = await fetch(url, { method: 'POST' });
  assert.equal(res.status, 200);
  assert.deepEqual(await res.json(), { accountId: LIVE });
  assert.equal((await sim.control({ cmd: 'account', account: LIVE })).current, true);
});
