'use strict';
// reqExecutions of `kelvaro-sim tws` and what it reports after a lost connection: the
// executions of orders that filled (in full or in part) while nobody was connected,
// filtered as asked, and the control commands that fill part of an order or cancel it
// at the gateway's side.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTws, connectReady, fields, placeOrderFields } = require('./tws_helpers');

const isStatus = (id, status) => (f) => f[0] === '3' && f[1] === String(id) && f[2] === status;
const FILTER_NONE = ['', '', '', '', '', '', ''];

// Asks for the executions and answers every frame up to execDetailsEnd of `reqId`.
async function executions(c, reqId, filter = FILTER_NONE) {
  c.send(['7', '3', String(reqId), ...filter]);
  return c.until((f) => f[0] === '55' && f[2] === String(reqId));
}

// Two limit orders of client 2001 on a simulator with manual fills, then the connection cut.
async function twoOrdersThenDrop(t) {
  const sim = await startTws(t, ['--manual-fills']);
  const c = await connectReady(sim.port);
  c.send(placeOrderFields({ orderId: 1001, quantity: 100, lmtPrice: '10.5' }));
  c.send(placeOrderFields({ orderId: 1002, symbol: 'MSFT', action: 'SELL', quantity: 10, lmtPrice: '400.5' }));
  await c.next(isStatus(1002, 'Submitted'));
  await sim.control({ cmd: 'drop' });
  c.close();
  return sim;
}

test('executions during an outage are listed after the reconnect, each with its commission, then the end', async (t) => {
  const sim = await twoOrdersThenDrop(t);
  await sim.control({ cmd: 'fill', orderId: 1001, quantity: 40, price: 10.4 });
  await sim.control({ cmd: 'fill', orderId: 1001, price: 10.5 });
  await sim.control({ cmd: 'fill', orderId: 1002, quantity: 4 });
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  const answer = await executions(c, 31);
  const execs = answer.filter((f) => f[0] === '11');
  // reqId, orderId, symbol, side, shares, price, cumQty, avgPrice
  assert.deepEqual(execs.map((f) => [f[1], f[2], f[4], f[18], f[19], f[20], f[24], f[25]]), [
    ['31', '1001', 'AAPL', 'BOT', '40', '10.4', '40', '10.4'],
    ['31', '1001', 'AAPL', 'BOT', '60', '10.5', '100', '10.46'],
    ['31', '1002', 'MSFT', 'SLD', '4', '400.5', '4', '400.5'],
  ]);
  assert.deepEqual(answer.map((f) => f[0]), ['11', '59', '11', '59', '11', '59', '55']);
  assert.deepEqual(answer.filter((f) => f[0] === '59').map((f) => f[2]), execs.map((f) => f[14]), 'commissions follow their executions');
  assert.deepEqual(answer.at(-1), ['55', '1', '31']);
  // The part-filled order is still open, with its fill; the filled one is not.
  c.send(['16', '1']);
  const open = (await c.until((f) => f[0] === '53')).filter((f) => f[0] === '3');
  assert.deepEqual(open.map((f) => f.slice(1, 5)), [['11', 'Submitted', '0', '50'], ['12', 'PreSubmitted', '0', '10'], ['1002', 'Submitted', '4', '6']]);
});

test('the filter narrows the executions by client id, account, symbol and side', async (t) => {
  const sim = await twoOrdersThenDrop(t);
  await sim.control({ cmd: 'fill', orderId: 1001 });
  await sim.control({ cmd: 'fill', orderId: 1002 });
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  const cases = [
    [['2001', '', '', '', '', '', ''], ['1001', '1002']],
    [['0', '', '', '', '', '', ''], ['1001', '1002']],
    [['2002', '', '', '', '', '', ''], []],
    [['', 'U7654321', '', '', '', '', ''], []],
    [['', 'DU1234567', '', 'MSFT', 'STK', '', ''], ['1002']],
    [['', '', '20250115-09:30:00', '', '', '', 'BUY'], ['1001']],
  ];
  let reqId = 40;
  for (const [filter, orders] of cases) {
    reqId += 1;
    const execs = (await executions(c, reqId, filter)).filter((f) => f[0] === '11');
    assert.deepEqual(execs.map((f) => f[2]), orders, JSON.stringify(filter));
  }
});

test('a cancel at the gateway while nobody listens ends the order; a connected client hears it', async (t) => {
  const sim = await twoOrdersThenDrop(t);
  await sim.control({ cmd: 'cancel', orderId: 1001 });
  assert.match((await sim.control({ cmd: 'cancel', orderId: 1001 }, 400)).error, /is Cancelled/);
  assert.match((await sim.control({ cmd: 'cancel', orderId: 999 }, 400)).error, /no order 999/);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['16', '1']);
  const open = (await c.until((f) => f[0] === '53')).filter((f) => f[0] === '5').map((f) => f[1]);
  assert.deepEqual(open, ['11', '12', '1002']);
  assert.deepEqual((await executions(c, 50)).map((f) => f[0]), ['55'], 'a cancel executes nothing');
  await sim.control({ cmd: 'cancel', orderId: 1002 });
  await c.next(isStatus(1002, 'Cancelled'));
  const notice = await c.next((f) => f[0] === '4');
  assert.deepEqual(notice.slice(2, 4), ['1002', '202']);
});

test('a part fill beyond what remains is refused; a reqExecutions of another version is answered with 320', async (t) => {
  const sim = await twoOrdersThenDrop(t);
  assert.match((await sim.control({ cmd: 'fill', orderId: 1002, quantity: 11 }, 400)).error, /at most the remaining 10/);
  assert.match((await sim.control({ cmd: 'fill', orderId: 1002, quantity: 0 }, 400)).error, /above 0/);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['7', '2', '60', ...FILTER_NONE]);
  const refused = await c.next((f) => f[0] === '4');
  assert.deepEqual(refused.slice(2, 4), ['-1', '320']);
  c.send(['7', '3', '61', ...FILTER_NONE, 'extra']);
  assert.deepEqual((await c.next((f) => f[0] === '4')).slice(2, 4), ['-1', '320']);
});
