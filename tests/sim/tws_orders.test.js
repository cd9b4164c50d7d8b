'use strict';
// Order life cycle of `kelvaro-sim tws`: place, submit, fill (executions, commissions,
// positions), cancel with notice 202, and the refusals.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTws, connectReady, MAX_DOUBLE, fields, PLACE_LMT_193, PLACE_MKT_193, placeOrderFields } = require('./tws_helpers');

const isStatus = (id, status) => (f) => f[0] === '3' && f[1] === String(id) && f[2] === status;

test('limit order: PreSubmitted, Submitted, then Filled at its limit with execution and commission', async (t) => {
  const sim = await startTws(t, ['--fill-ms', '100']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['61', '1']);
  await c.byId(62);
  c.send(fields(PLACE_LMT_193));
  const seen = await c.until((f) => f[0] === '59');
  const kinds = seen.filter((f) => f[0] !== '61').map((f) => (f[0] === '5' ? `open ${f[85]}` : f[0] === '3' ? `status ${f[2]}` : f[0]));
  assert.deepEqual(kinds, ['open PreSubmitted', 'status PreSubmitted', 'open Submitted', 'status Submitted', 'status Filled', 'open Filled', '11', '59']);
  const filled = seen.find(isStatus(1001, 'Filled'));
  assert.deepEqual(filled.slice(0, 6), ['3', '1001', 'Filled', '100', '0', '10.5']);
  assert.equal(filled[9], '2001', 'client id of the order');
  assert.ok(BigInt(filled[6]) > 2n ** 31n, 'permId beyond 32 bits');
  const exec = seen.find((f) => f[0] === '11');
  assert.deepEqual([exec[1], exec[2], exec[4], exec[16], exec[18], exec[19], exec[20], exec[24], exec[25]],
    ['-1', '1001', 'AAPL', 'DU1234567', 'BOT', '100', '10.5', '100', '10.5']);
  const commission = seen.at(-1);
  assert.deepEqual(commission, ['59', '1', exec[14], '1.0', 'USD', MAX_DOUBLE, MAX_DOUBLE, '0'], 'an opening fill realizes nothing');
  // The position subscription hears of the new position: 200 shares at the mean cost.
  const pos = await c.byId(61);
  assert.deepEqual(pos.slice(2, 5).concat(pos.slice(14)), ['DU1234567', '265598', 'AAPL', '200', '80.375']);
});

test('market order fills at once at the contract price; closing fills report realized profit', async (t) => {
  const sim = await startTws(t);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(PLACE_MKT_193)); // SELL 100 AAPL against the 100 @ 150.25 held
  const filled = await c.next(isStatus(1002, 'Filled'));
  assert.equal(filled[5], '151.02');
  const commission = await c.byId(59);
  // (151.02 - 150.25) * 100 - 1.0 commission
  assert.equal(commission[5], '76.0');
  const { positions } = await sim.control({ cmd: 'positions' });
  assert.equal(positions.some((p) => p.account === 'DU1234567' && p.symbol === 'AAPL'), false, 'a flat position disappears');
});

test('manual fills switched on at run time: the limit order waits until the control command fills it', async (t) => {
  const sim = await startTws(t, ['--fill-ms', '50']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  assert.deepEqual(await sim.control({ cmd: 'fills', manual: true }), { ok: true, manual: true, fillMs: 50 });
  c.send(fields(PLACE_LMT_193));
  await c.next(isStatus(1001, 'Submitted'));
  assert.deepEqual((await c.quiet(200)).filter((f) => f[0] === '3'), []);
  await sim.control({ cmd: 'fill', orderId: 1001, price: 10.25 });
  assert.equal((await c.next(isStatus(1001, 'Filled')))[5], '10.25');
  const again = await sim.control({ cmd: 'fill', orderId: 1001 }, 400);
  assert.match(again.error, /is Filled/);
});

test('cancel: PendingCancel, Cancelled and notice 202; cancelling again or an unknown id gives an error', async (t) => {
  const sim = await startTws(t, ['--manual-fills']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(PLACE_LMT_193));
  await c.next(isStatus(1001, 'Submitted'));
  c.send(['4', '1001', '', '', '2147483647']);
  const seen = await c.until((f) => f[0] === '4');
  assert.deepEqual(seen.map((f) => (f[0] === '5' ? `open ${f[85]}` : f[0] === '3' ? `status ${f[2]}` : f.join('|'))),
    ['status PendingCancel', 'open Cancelled', 'status Cancelled', '4|2|1001|202|Order Canceled - reason:|']);
  assert.deepEqual(seen[2].slice(3, 5), ['0', '0'], 'nothing filled, nothing remaining');
  const cases = [
    [['4', '1001', '', '', ''], '10148', /cannot be cancelled, state: Cancelled/],
    [['4', '4242', '', '', '2147483647'], '10147', /4242 that needs to be cancelled is not found/],
  ];
  for (const [request, code, text] of cases) {
    c.send(request);
    const err = await c.byId(4, request[1]);
    assert.equal(err[3], code);
    assert.match(err[4], text);
  }
  // A cancelled order fills no more.
  assert.match((await sim.control({ cmd: 'fill', orderId: 1001 }, 400)).error, /Cancelled/);
});

test('cancelOrder below 192 carries a version field', async (t) => {
  const sim = await startTws(t, ['--manual-fills', '--server-version', '190']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  const place = fields(PLACE_LMT_193);
  place.pop(); // manualOrderIndicator exists from 192 on
  c.send(place);
  await c.next(isStatus(1001, 'Submitted'));
  c.send(['4', '1', '1001', '']);
  assert.equal((await c.byId(4, 1001))[3], '202');
});

test('refused orders get their error and change nothing', async (t) => {
  const sim = await startTws(t, ['--manual-fills']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  const cases = [
    [{ orderId: 11 }, '103', /Duplicate order id/],
    [{ orderId: 1101, account: 'DU0000000' }, '201', /account code DU0000000 is not managed/],
    [{ orderId: 1102, action: 'HOLD' }, '201', /Invalid action/],
    [{ orderId: 1103, quantity: 0 }, '201', /quantity must be positive/],
    [{ orderId: 1104, orderType: 'STP' }, '201', /STP is not supported/],
    [{ orderId: 1105, lmtPrice: '' }, '201', /needs a limit price/],
    [{ orderId: 1106, lmtPrice: '10.555' }, '110', /minimum price variation/],
    [{ orderId: 1107, symbol: 'NOPE' }, '200', /No security definition/],
  ];
  for (const [order, code, text] of cases) {
    c.send(placeOrderFields(order));
    const err = await c.byId(4, order.orderId);
    assert.equal(err[3], code, JSON.stringify(order));
    assert.match(err[4], text);
  }
  assert.deepEqual((await c.quiet(100)).filter((f) => f[0] === '3' || f[0] === '5'), []);
  const { orders } = await sim.control({ cmd: 'orders' });
  assert.deepEqual(orders.map((o) => o.orderId).sort(), [11, 12]);
});

test('order messages reach the sessions of the order\'s client id, not other clients', async (t) => {
  const sim = await startTws(t, ['--manual-fills']);
  const mine = await connectReady(sim.port, { clientId: 2001 });
  const other = await connectReady(sim.port, { clientId: 2002 });
  t.after(() => {
    mine.close();
    other.close();
  });
  mine.send(placeOrderFields({ orderId: 1001 }));
  await mine.next(isStatus(1001, 'Submitted'));
  await sim.control({ cmd: 'fill', orderId: 1001 });
  await mine.byId(59);
  assert.deepEqual((await other.quiet(100)).filter((f) => ['3', '5', '11', '59'].includes(f[0])), []);
  // The other client still sees it in a snapshot of all open orders... once it works.
  mine.send(placeOrderFields({ orderId: 1002, symbol: 'MSFT', lmtPrice: '400' }));
  await mine.next(isStatus(1002, 'Submitted'));
  other.send(['16', '1']);
  const snapshot = await other.until((f) => f[0] === '53');
  assert.deepEqual(snapshot.filter((f) => f[0] === '3').map((f) => f[1]), ['11', '12', '1002']);
});
