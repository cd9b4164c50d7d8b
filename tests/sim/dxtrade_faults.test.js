'use strict';
// Fault switches of the push connector, from the command line and the control endpoint.
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { WebSocket, CONNECT_QUERY, UUID, delay, startSim, openPush, splitByLengths, envelopes } = require('./helpers');

test('close after N ms: close frame without code, or a cut connection', async (t) => {
  for (const c of [
    { mode: 'frame', code: 1005 },
    { mode: 'drop', code: 1006 },
  ]) {
    const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0', '--close-after-ms', '150', '--close-mode', c.mode]);
    const opened = Date.now();
    const push = openPush(sim.port);
    await push.next();
    const closed = await push.closed;
    assert.equal(closed.code, c.code, c.mode);
    assert.ok(Date.now() - opened >= 140, 'not before the time given');
    await sim.waitForRecord((e) => e.kind === 'ws-close');
    await sim.stop();
  }
});

test('the control endpoint closes open connections and sets faults for new ones', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const push = openPush(sim.port);
  await push.next();
  assert.deepEqual(await sim.control({ cmd: 'close', mode: 'drop' }), { ok: true, closed: 1 });
  assert.equal((await push.closed).code, 1006);

  const { faults } = await sim.control({ cmd: 'faults', set: { closeAfterMs: 50 } });
  assert.equal(faults.closeAfterMs, 50);
  const next = openPush(sim.port);
  await next.next();
  assert.equal((await next.closed).code, 1005);
});

// Applies the client's decoding rules (split at "|", skip digit runs, one tracking id,
// envelopes need a "type" string) and returns what it would take from a frame.
function decodable(frame) {
  const found = [];
  for (const part of frame.split('|')) {
    if (part === '' || /^[0-9]+$/.test(part)) continue;
    if (/^[0-9a-fA-F-]{36}$/.test(part)) {
      found.push('tracking id');
      continue;
    }
    try {
      const v = JSON.parse(part);
      if (v && typeof v === 'object' && !Array.isArray(v) && typeof v.type === 'string') found.push(v.type);
    } catch {
      // not JSON: skipped by the client
    }
  }
  return found;
}

test('garbage frame: nothing in it decodes, and the connection goes on', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0', '--garbage-after-ms', '20']);
  const push = openPush(sim.port);
  await push.next();
  const garbage = await push.next();
  assert.ok(garbage.split('|').length > 4, 'several parts');
  assert.deepEqual(decodable(garbage), []);

  await sim.control({ cmd: 'garbage' });
  assert.equal(await push.next(), garbage);
  await sim.control({ cmd: 'push', messages: [{ type: 'QUOTE', accountId: null, body: [] }] });
  assert.deepEqual(envelopes(await push.next()).map((m) => m.type), ['QUOTE']);
});

test('oversized frame: exactly the size asked for, one length-prefixed envelope', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0', '--oversize-after-ms', '10']);
  const push = openPush(sim.port);
  await push.next();
  const big = await push.next(10000);
  assert.equal(Buffer.byteLength(big), 20 * 1024 * 1024);
  const [env] = envelopes(big);
  assert.equal(env.type, 'SIM_PADDING');

  // Sizes where the length prefix gains a digit, and one too small for an envelope.
  for (const bytes of [1000, 10002, 10003, 10]) {
    await sim.control({ cmd: 'oversize', bytes });
    const frame = await push.next();
    assert.equal(Buffer.byteLength(frame), bytes);
    if (bytes > 100) assert.equal(envelopes(frame).length, 1);
  }
});

// Reads WebSocket frames (unmasked, server side) from a byte buffer.
function readFrames(buf) {
  const frames = [];
  let pos = 0;
  while (pos + 2 <= buf.length) {
    const opcode = buf[pos] & 0x0f;
    const fin = (buf[pos] & 0x80) !== 0;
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
    frames.push({ fin, opcode, payload: buf.subarray(pos + head, pos + head + len) });
    pos += head + len;
  }
  return { frames, rest: buf.length - pos };
}

test('split first frame: one text frame in pieces with pauses, nothing written in between', async (t) => {
  const pause = 250;
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '40', '--split-first-frame', '--split-pieces', '3', '--split-pause-ms', String(pause)]);
  const socket = net.connect(sim.port, '127.0.0.1');
  t.after(() => socket.destroy());
  const arrivals = [];
  let header = null;
  let pending = Buffer.alloc(0);
  socket.on('data', (d) => {
    if (header === null) {
      pending = Buffer.concat([pending, d]);
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) return;
      header = pending.subarray(0, end).toString();
      d = pending.subarray(end + 4);
      if (d.length === 0) return;
    }
    arrivals.push({ at: Date.now(), bytes: d });
  });
  socket.write(
    `GET /client/connector?${CONNECT_QUERY} HTTP/1.1\r\nHost: 127.0.0.1:${sim.port}\r\nConnection: Upgrade\r\n` +
      'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n',
  );
  await delay(2 * pause + 300);
  assert.match(header, /^HTTP\/1\.1 101 /);

  // The first piece is the frame's first byte alone; each later piece comes a pause later.
  assert.equal(arrivals[0].bytes.length, 1);
  assert.equal(arrivals[0].bytes[0], 0x81);
  const all = Buffer.concat(arrivals.map((a) => a.bytes));
  const { frames, rest } = readFrames(all);
  assert.equal(rest, 0);
  const payloadLength = frames[0].payload.length;
  const firstFrameBytes = payloadLength + (payloadLength < 126 ? 2 : payloadLength < 0x10000 ? 4 : 10);
  let firstEnd = 0;
  for (let total = arrivals[0].bytes.length; total < firstFrameBytes; total += arrivals[firstEnd].bytes.length) firstEnd += 1;
  const gaps = [];
  for (let i = 1; i <= firstEnd; i++) gaps.push(arrivals[i].at - arrivals[i - 1].at);
  assert.ok(gaps.filter((g) => g >= pause - 30).length >= 2, `two pauses between the pieces: ${gaps}`);

  // The frame is the whole first frame; the pings held back during the pauses follow it.
  assert.equal(frames[0].opcode, 1);
  assert.ok(frames[0].fin);
  const parts = splitByLengths(frames[0].payload.toString('utf8'));
  assert.match(parts[0], UUID);
  assert.equal(parts.length, 9);
  assert.ok(frames.length > 1);
  for (const f of frames.slice(1)) assert.equal(f.opcode, 0x9);
});

test('split on demand: frames around the payload-length boundaries arrive intact', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const push = openPush(sim.port);
  await push.next();
  for (const size of [0, 1, 125, 126, 65535, 65536, 200000]) {
    const raw = 'y'.repeat(size);
    await sim.control({ cmd: 'split', raw, pieces: 4, pauseMs: 5 });
    assert.equal(await push.next(), raw, `payload of ${size} bytes`);
  }
  const { entries } = await sim.control({ cmd: 'record' });
  assert.ok(!entries.some((e) => e.kind === 'ws-close'));
});

test('redirected upgrade: N redirects with Location to another path, then accepted', async (t) => {
  for (const status of [302, 307]) {
    const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0', '--redirect-upgrade', '2', '--redirect-status', String(status)]);
    const statuses = [];
    const push = openPush(sim.port, { options: { followRedirects: true, maxRedirects: 3 } });
    push.ws.on('redirect', (url) => statuses.push(url));
    const first = await push.next();
    assert.match(splitByLengths(first)[0], UUID);
    assert.deepEqual(statuses, [1, 2].map((n) => `ws://127.0.0.1:${sim.port}/client/connector-redirect/${n}?${CONNECT_QUERY}`));
    const upgrades = await sim.record((e) => e.kind === 'http' && e.upgrade);
    assert.deepEqual(upgrades.map((e) => e.path), [
      `/client/connector?${CONNECT_QUERY}`,
      `/client/connector-redirect/1?${CONNECT_QUERY}`,
      `/client/connector-redirect/2?${CONNECT_QUERY}`,
    ]);
    // The raw answer carries the status asked for.
    await sim.control({ cmd: 'faults', set: { redirectUpgrade: 1 } });
    const probe = new WebSocket(`ws://127.0.0.1:${sim.port}/client/connector?${CONNECT_QUERY}`);
    const res = await new Promise((resolve) => probe.on('unexpected-response', (req, r) => resolve(r)));
    assert.equal(res.statusCode, status);
    assert.equal(res.headers.location, `/client/connector-redirect/3?${CONNECT_QUERY}`);
    probe.on('error', () => {});
    probe.terminate();
    await sim.stop();
  }
});

test('more redirects than the client follows make the connect fail', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0', '--redirect-upgrade', '4']);
  const push = openPush(sim.port, { options: { followRedirects: true, maxRedirects: 3 } });
  await assert.rejects(push.opened, /Maximum redirects exceeded/);
  assert.equal((await sim.control({ cmd: 'faults' })).faults.redirectUpgrade, 0);
});
