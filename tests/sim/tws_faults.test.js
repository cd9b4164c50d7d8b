'use strict';
// Fault switches, the record and the control endpoint of `kelvaro-sim tws`.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startTws, RawClient, opening, frame, connectReady, delay, placeOrderFields } = require('./tws_helpers');

// Runs the client's side of a connection as far as it gets; answers what arrived.
async function attempt(port) {
  const c = new RawClient(port);
  c.write(opening());
  await delay(100);
  if (!c.isClosed) c.send(['71', '2', '2001', '']);
  await Promise.race([c.closed, delay(500)]);
  const result = { received: c.received, closed: c.isClosed };
  c.close();
  return result;
}

test('connection faults from the command line', async (t) => {
  const cases = [
    ['--refuse-connections', []],
    ['--close-after-handshake', [['193']]],
    ['--duplicate-client-id', [['193'], ['4', '2', '-1', '326', 'Unable to connect as the client id is already in use. Retry with a unique client id.', '']]],
  ];
  for (const [flag, expected] of cases) {
    const sim = await startTws(t, [flag], { control: false });
    const { received, closed } = await attempt(sim.port);
    assert.equal(closed, true, flag);
    assert.deepEqual(received.map((f) => (f.length === 2 ? [f[0]] : f)), expected, flag);
  }
});

test('faults switched on and off through the control endpoint', async (t) => {
  const sim = await startTws(t);
  await sim.control({ cmd: 'faults', set: { refuseConnections: true } });
  assert.deepEqual(await attempt(sim.port), { received: [], closed: true });
  const { faults } = await sim.control({ cmd: 'faults', set: { refuseConnections: false } });
  assert.equal(faults.refuseConnections, false);
  const ok = await attempt(sim.port);
  assert.equal(ok.closed, false);
  assert.deepEqual(ok.received[1], ['15', '1', 'DU1234567,U7654321']);
  const bad = await sim.control({ cmd: 'faults', set: { dropAfterFrames: -1 } }, 400);
  assert.match(bad.error, /dropAfterFrames/);
  assert.match((await sim.control({ cmd: 'faults', set: { nonsense: true } }, 400)).error, /unknown fault "nonsense"/);
});

test('a second connection with a client id in use gets 326 and is closed; the first stays', async (t) => {
  const sim = await startTws(t);
  const first = await connectReady(sim.port, { clientId: 5 });
  t.after(() => first.close());
  const second = new RawClient(sim.port);
  second.write(opening());
  await second.next();
  second.send(['71', '2', '5', '']);
  assert.equal((await second.byId(4))[3], '326');
  await second.closed;
  first.send(['17', '1']);
  assert.equal((await first.byId(15))[2], 'DU1234567,U7654321');
});

test('drops mid-session: after N frames, and on the control command', async (t) => {
  const sim = await startTws(t, ['--drop-after-frames', '3']);
  const c = await connectReady(sim.port); // frame 1: startApi
  c.send(['17', '1']); // frame 2 is answered
  await c.byId(15);
  // Frame 3 is not answered, nor is frame 4 that arrives in the same write.
  c.write(Buffer.concat([frame(['61', '1']), frame(placeOrderFields({ orderId: 1001 }))]));
  await c.closed;
  assert.equal(c.received.some((f) => f[0] === '62' || f[0] === '3'), false);
  assert.equal((await sim.control({ cmd: 'orders' })).orders.some((o) => o.orderId === 1001), false);

  await sim.control({ cmd: 'faults', set: { dropAfterFrames: 0 } });
  const a = await connectReady(sim.port, { clientId: 1 });
  const b = await connectReady(sim.port, { clientId: 2 });
  const { connections } = await sim.control({ cmd: 'connections' });
  const idOfA = connections.find((x) => x.clientId === 1).id;
  assert.deepEqual((await sim.control({ cmd: 'drop', connection: idOfA })).dropped, [idOfA]);
  await a.closed;
  b.send(['17', '1']);
  await b.byId(15);
  await sim.control({ cmd: 'drop' });
  await b.closed;
  assert.match((await sim.control({ cmd: 'drop', connection: 999 }, 400)).error, /no open connection 999/);
});

test('record: every handshake and frame as JSON lines in a 0600 file and through the control endpoint', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tws-record-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'record.jsonl');
  const sim = await startTws(t, ['--record', file]);
  const c = await connectReady(sim.port, { clientId: 77 });
  c.send(['81', '14', 'AAPL']);
  await c.byId(79);
  c.close();
  await delay(100);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  const lines = fs.readFileSync(file, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(lines.map((e) => [e.seq, e.kind, e.text ?? e.fields ?? null]), [
    [1, 'open', null],
    [2, 'handshake', 'v100..193'],
    [3, 'frame', ['71', '2', '77', '']],
    [4, 'frame', ['81', '14', 'AAPL']],
    [5, 'close', null],
  ]);
  for (const e of lines) {
    assert.equal(e.connection, 1);
    assert.ok(Number.isInteger(e.time) && Math.abs(e.time - Date.now()) < 60000);
  }
  const { entries } = await sim.control({ cmd: 'record', since: 3 });
  assert.deepEqual(entries, lines.slice(3));
  await sim.control({ cmd: 'clearRecord' });
  assert.deepEqual((await sim.control({ cmd: 'record' })).entries, []);
});

test('control endpoint: notices reach ready sessions; bad commands answer 400', async (t) => {
  const sim = await startTws(t);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  assert.equal((await sim.control({ cmd: 'notice', code: 1100, text: 'Connectivity between IB and Trader Workstation has been lost.' })).sent, 1);
  assert.deepEqual(await c.byId(4), ['4', '2', '-1', '1100', 'Connectivity between IB and Trader Workstation has been lost.', '']);
  const cases = [
    [{ cmd: 'nope' }, /unknown command "nope"/],
    [{ cmd: 'fill', orderId: 999 }, /no order 999/],
    [{ cmd: 'fills', fillMs: -1 }, /"fillMs"/],
    [{ cmd: 'notice', code: 'x', text: '' }, /"code"/],
  ];
  for (const [command, message] of cases) assert.match((await sim.control(command, 400)).error, message);
  const res = await fetch(`http://127.0.0.1:${sim.controlPort}/elsewhere`);
  assert.equal(res.status, 404);
});
