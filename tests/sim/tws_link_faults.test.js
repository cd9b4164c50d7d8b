'use strict';
// Link-health faults of `kelvaro-sim tws`: a silent gateway, a restart, forced order
// rejections, connection-state notices, how connections are cut, and currentTime.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTws, RawClient, opening, connectReady, delay, placeOrderFields } = require('./tws_helpers');

const REJECTION = 'Order rejected - reason:The simulator rejects orders (fault rejectOrders)';

// How the peer ended the connection: 'reset' (RST, ECONNRESET), 'fin' (an orderly end
// of stream) or 'open' when it is still open after timeoutMs. Listen before the
// connection can end.
function endingOf(c, timeoutMs = 3000) {
  return new Promise((resolve) => {
    let kind = null;
    const timer = setTimeout(() => resolve('open'), timeoutMs);
    c.socket.on('error', (err) => (kind ??= err.code === 'ECONNRESET' ? 'reset' : err.code));
    c.socket.on('end', () => (kind ??= 'fin'));
    c.socket.on('close', () => {
      clearTimeout(timer);
      resolve(kind);
    });
  });
}

async function connectionIdOf(sim, clientId) {
  const { connections } = await sim.control({ cmd: 'connections' });
  return connections.find((x) => x.clientId === clientId).id;
}

test('currentTime: message id 49, version 1, epoch seconds, at the lowest and highest version', async (t) => {
  for (const version of [176, 193]) {
    const sim = await startTws(t, ['--server-version', String(version)], { control: false });
    const c = await connectReady(sim.port);
    t.after(() => c.close());
    assert.equal(c.version, version);
    const before = Math.floor(Date.now() / 1000);
    c.send(['49', '1']);
    const answer = await c.byId(49);
    const after = Math.ceil(Date.now() / 1000);
    assert.equal(answer.length, 3, `${version}: ${JSON.stringify(answer)}`);
    assert.deepEqual(answer.slice(0, 2), ['49', '1']);
    assert.match(answer[2], /^[0-9]+$/);
    assert.ok(Number(answer[2]) >= before && Number(answer[2]) <= after, `${answer[2]} not within [${before}, ${after}]`);
  }
});

test('silence on one connection: nothing is written, frames are recorded, answers resume for new requests', async (t) => {
  const sim = await startTws(t, ['--pnl-ms', '100', '--manual-fills']);
  const a = await connectReady(sim.port, { clientId: 1 });
  const b = await connectReady(sim.port, { clientId: 2 });
  t.after(() => a.close());
  t.after(() => b.close());
  a.send(placeOrderFields({ orderId: a.nextValidId }));
  await a.next((f) => f[0] === '3' && f[2] === 'Submitted');
  a.send(['92', '12', 'DU1234567', '']);
  await a.byId(94);
  const idOfA = await connectionIdOf(sim, 1);

  const on = await sim.control({ cmd: 'silence', on: true, connection: idOfA });
  assert.deepEqual(on, { ok: true, faults: { silent: false }, silent: [idOfA] });
  await a.quiet(0);
  a.send(['49', '1']);
  a.send(placeOrderFields({ orderId: a.nextValidId + 1 }));
  b.send(['49', '1']);
  await sim.control({ cmd: 'fill', orderId: a.nextValidId });
  assert.equal((await sim.control({ cmd: 'link', state: 'lost' })).sent, 1); // b only
  assert.deepEqual(await a.quiet(1000), [], 'no currentTime, pnl tick, order push or notice while silent');
  assert.equal(a.isClosed, false);
  assert.equal((await b.byId(49)).length, 3);
  const recorded = await sim.frames(idOfA);
  assert.deepEqual(recorded.slice(-2).map((f) => f.slice(0, 2)), [['49', '1'], ['3', String(a.nextValidId + 1)]]);
  assert.equal((await sim.control({ cmd: 'orders' })).orders.some((o) => o.orderId === a.nextValidId + 1), false,
    'a placeOrder during the silence is not carried out');

  await sim.control({ cmd: 'silence', on: false, connection: idOfA });
  a.send(['49', '1']);
  await a.byId(49);
  await a.byId(94); // the P&L subscription made before the silence ticks again
  const rest = await a.quiet(300);
  assert.equal(rest.filter((f) => f[0] === '49').length, 0, 'the currentTime asked during the silence stays unanswered');
  assert.equal(rest.some((f) => f[0] === '3' || f[0] === '11'), false, 'the fill during the silence is not sent afterwards');
});

test('silent gateway from the command line and through faults / silence without a connection', async (t) => {
  const sim = await startTws(t, ['--silent']);
  // A handshake during the silence is never answered; the connection stays open.
  const mute = new RawClient(sim.port);
  t.after(() => mute.close());
  mute.write(opening());
  mute.send(['71', '2', '7', '']);
  assert.deepEqual(await mute.quiet(800), []);
  assert.equal(mute.isClosed, false);
  const { entries } = await sim.control({ cmd: 'record' });
  assert.deepEqual(entries.map((e) => e.kind), ['open', 'handshake', 'frame']);

  await sim.control({ cmd: 'faults', set: { silent: false } });
  mute.send(['71', '2', '7', '']);
  mute.send(['49', '1']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  assert.deepEqual(await mute.quiet(200), [], 'a connection whose handshake was dropped stays unanswered');

  // silence without "connection" is the fault for every connection, new ones too.
  const on = await sim.control({ cmd: 'silence', on: true });
  assert.equal(on.faults.silent, true);
  assert.equal((await sim.control({ cmd: 'faults' })).faults.silent, true);
  c.send(['49', '1']);
  assert.deepEqual(await c.quiet(600), []);
  await sim.control({ cmd: 'silence', on: false });
  c.send(['17', '1']);
  assert.deepEqual(await c.until((f) => f[0] === '15'), [['15', '1', 'DU1234567,U7654321']]);
  for (const bad of [{ cmd: 'silence' }, { cmd: 'silence', on: 1 }, { cmd: 'silence', on: true, connection: 999 }]) {
    await sim.control(bad, 400);
  }
});

test('restart: connections reset, new ones refused for the window, then accepted with the state kept', async (t) => {
  const sim = await startTws(t, ['--manual-fills']);
  const c = await connectReady(sim.port);
  const ending = endingOf(c);
  const orderId = c.nextValidId;
  c.send(placeOrderFields({ orderId, quantity: 7 }));
  await c.next((f) => f[0] === '3' && f[2] === 'Submitted');

  const started = Date.now();
  const { dropped, until } = await sim.control({ cmd: 'restart', seconds: 1 });
  assert.equal(dropped.length, 1);
  assert.ok(until >= started + 1000 && until <= Date.now() + 1000);
  assert.equal(await ending, 'reset');

  const refused = new RawClient(sim.port);
  const refusedEnding = endingOf(refused);
  refused.write(opening());
  assert.equal(await refusedEnding, 'reset');
  assert.deepEqual(refused.received, []);

  await delay(until - Date.now() + 50);
  const again = await connectReady(sim.port);
  t.after(() => again.close());
  assert.equal(again.nextValidId, orderId + 1);
  again.send(['16', '1']);
  const open = await again.until((f) => f[0] === '53');
  const status = open.find((f) => f[0] === '3' && f[1] === String(orderId));
  assert.deepEqual(status.slice(0, 5), ['3', String(orderId), 'Submitted', '0', '7']);
  assert.deepEqual((await sim.control({ cmd: 'positions' })).positions.map((p) => [p.symbol, p.quantity]), [['AAPL', 100], ['MSFT', -20], ['SPY', 10]]);

  for (const seconds of [-1, '1', undefined, 86401]) {
    assert.match((await sim.control({ cmd: 'restart', seconds }, 400)).error, /"seconds"/);
  }
});

test('drop: mode "drop" resets the connection, mode "close" ends it with a FIN', async (t) => {
  const sim = await startTws(t);
  for (const [mode, expected] of [['close', 'fin'], [undefined, 'reset'], ['drop', 'reset']]) {
    const c = await connectReady(sim.port, { clientId: 3 });
    const ending = endingOf(c);
    const connection = await connectionIdOf(sim, 3);
    await sim.control({ cmd: 'drop', connection, ...(mode ? { mode } : {}) });
    assert.equal(await ending, expected, `mode ${mode}`);
  }
});

// Order state as the control endpoint shows it; undefined when not kept.
async function orderOf(sim, orderId) {
  return (await sim.control({ cmd: 'orders' })).orders.find((o) => o.orderId === orderId);
}

test('forced rejection: error with the order id, with and without orderStatus Inactive', async (t) => {
  const cases = [
    { args: ['--reject-orders', '201'], code: '201', inactive: false },
    { args: ['--reject-orders', '203', '--reject-then-inactive'], code: '203', inactive: true },
  ];
  for (const { args, code, inactive } of cases) {
    const sim = await startTws(t, args);
    const c = await connectReady(sim.port);
    t.after(() => c.close());
    const id = c.nextValidId;
    c.send(placeOrderFields({ orderId: id, quantity: 30 }));
    const got = await c.until((f) => f[0] === '4');
    assert.deepEqual(got, [['4', '2', String(id), code, REJECTION, '']]);
    const rest = await c.quiet(200);
    const kept = await orderOf(sim, id);
    if (inactive) {
      assert.equal(kept.status, 'Inactive');
      assert.deepEqual(rest, [['3', String(id), 'Inactive', '0', '30', '0.0', kept.permId, '0', '0.0', '2001', '', '0.0']]);
      // The id is used up and the order is final.
      c.send(['4', String(id), '', '', '']);
      assert.match((await c.byId(4, id))[4], /cannot be cancelled, state: Inactive/);
      c.send(['8', '1', '1']);
      assert.deepEqual(await c.byId(9), ['9', '1', String(id + 1)]);
    } else {
      assert.deepEqual(rest, []);
      assert.equal(kept, undefined);
    }
    // Every order while the fault is set; nothing ever works.
    c.send(placeOrderFields({ orderId: id + 1, orderType: 'MKT' }));
    assert.deepEqual((await c.byId(4, id + 1)).slice(2, 5), [String(id + 1), code, REJECTION]);
    assert.deepEqual((await c.quiet(100)).map((f) => f.slice(0, 3)), inactive ? [['3', String(id + 1), 'Inactive']] : []);
    c.send(['16', '1']);
    assert.deepEqual((await c.until((f) => f[0] === '53')).filter((f) => f[0] === '3').map((f) => f[1]), ['11', '12']);
  }
});

test('forced rejection counted down; ordinary refusals keep their own answer and use up no count', async (t) => {
  const sim = await startTws(t, ['--manual-fills']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  await sim.control({ cmd: 'faults', set: { rejectOrders: 201, rejectOrdersCount: 1 } });
  // A price off the tick is refused with 110 as always.
  c.send(placeOrderFields({ orderId: 1001, lmtPrice: '10.555' }));
  assert.deepEqual((await c.byId(4, 1001)).slice(3, 5), ['110', 'The price does not conform to the minimum price variation for this contract.']);
  c.send(placeOrderFields({ orderId: 1002 }));
  assert.deepEqual(await c.byId(4, 1002), ['4', '2', '1002', '201', REJECTION, '']);
  const { faults } = await sim.control({ cmd: 'faults' });
  assert.deepEqual([faults.rejectOrders, faults.rejectOrdersCount], [0, 0]);
  c.send(placeOrderFields({ orderId: 1003 }));
  assert.deepEqual((await c.byId(3, 1003)).slice(0, 3), ['3', '1003', 'PreSubmitted']);
  assert.match((await sim.control({ cmd: 'faults', set: { rejectOrders: -1 } }, 400)).error, /rejectOrders/);
});

test('link and notice: connection-state and farm notices as error messages with id -1', async (t) => {
  for (const version of [176, 193]) {
    const sim = await startTws(t, ['--server-version', String(version)]);
    const c = await connectReady(sim.port, { range: `v100..${version}` });
    t.after(() => c.close());
    const links = [
      ['lost', '1100', 'Connectivity between IB and the TWS has been lost.'],
      ['restored-data-lost', '1101', 'Connectivity between IB and TWS has been restored- data lost.'],
      ['restored', '1102', 'Connectivity between IB and TWS has been restored- data maintained.'],
    ];
    for (const [state, code, text] of links) {
      assert.deepEqual(await sim.control({ cmd: 'link', state }), { ok: true, code: Number(code), sent: 1 });
      assert.deepEqual(await c.next(), ['4', '2', '-1', code, text, ''], `${version} ${state}`);
      if (state === 'lost') {
        c.send(['49', '1']); // TWS itself still answers
        assert.equal((await c.next()).slice(0, 2).join(), '49,1');
      }
    }
    const farms = [
      [2103, 'Market data farm connection is broken:usfarm'],
      [2105, 'HMDS data farm connection is broken:ushmds'],
      [2157, 'Sec-def data farm connection is broken:secdefnj'],
      [2104, 'Market data farm connection is OK:usfarm'],
      [2106, 'HMDS data farm connection is OK:ushmds'],
      [2158, 'Sec-def data farm connection is OK:secdefnj'],
    ];
    for (const [code, text] of farms) {
      await sim.control({ cmd: 'notice', code });
      assert.deepEqual(await c.next(), ['4', '2', '-1', String(code), text, '']);
    }
  }
});

test('link and notice: own texts, one connection, bad fields', async (t) => {
  const sim = await startTws(t);
  const a = await connectReady(sim.port, { clientId: 1 });
  const b = await connectReady(sim.port, { clientId: 2 });
  t.after(() => a.close());
  t.after(() => b.close());
  const connection = await connectionIdOf(sim, 2);
  assert.equal((await sim.control({ cmd: 'link', state: 'lost', text: 'Verbindung verloren', connection })).sent, 1);
  assert.deepEqual(await b.next(), ['4', '2', '-1', '1100', 'Verbindung verloren', '']);
  await sim.control({ cmd: 'notice', code: 399, id: 1001, text: 'Warning é' });
  for (const c of [a, b]) assert.deepEqual(await c.next(), ['4', '2', '1001', '399', 'Warning \\u00e9', '']);
  assert.deepEqual(await a.quiet(100), []);
  const bad = [
    [{ cmd: 'link', state: 'down' }, /"state" must be one of lost, restored-data-lost, restored/],
    [{ cmd: 'link' }, /"state"/],
    [{ cmd: 'link', state: 'lost', text: 5 }, /"text"/],
    [{ cmd: 'notice', code: 4242 }, /"text"/],
    [{ cmd: 'notice', code: 1100, id: '-1' }, /"id"/],
  ];
  for (const [command, message] of bad) assert.match((await sim.control(command, 400)).error, message);
});
