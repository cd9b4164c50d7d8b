'use strict';
// Trading on `kelvaro-sim dxtrade`: pre-check, orders and their fills on quote changes,
// rejections, cancel, close, a dropped answer and the order history.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { delay, startSim, WebClient, nextMessages } = require('./helpers');

const PAPER = '10245671';
const QUIET = ['--tick-ms', '0', '--ping-ms', '0'];
const INSTRUMENT_IDS = { AAPL: 3001, MSFT: 3002, TSLA: 3003, NVDA: 3004, SPY: 3005, QQQ: 3006 };

// An order body as the client writes it (members in ascending key order).
function orderBody({ symbol = 'NVDA', side = 'BUY', quantity = 10, type = 'LIMIT', limit, stop, tif = 'DAY', requestId } = {}) {
  return {
    accountId: PAPER,
    additionalParameters: { DXBRO_ROUTING: 'SMART' },
    legs: [{ instrumentId: INSTRUMENT_IDS[symbol], positionEffect: 'OPENING', ratioQuantity: 1, symbol }],
    ...(limit !== undefined ? { limitPrice: limit } : {}),
    orderSide: side,
    orderType: type,
    quantity: side === 'SELL' ? -Math.abs(quantity) : Math.abs(quantity),
    requestId: requestId ?? `gwt-uid-${1000 + crypto.randomInt(9000)}-${crypto.randomUUID()}`,
    ...(stop !== undefined ? { stopPrice: stop } : {}),
    timeInForce: tif,
  };
}

// A simulator without login, a push connection past its first frame, and helpers.
async function trading(t, args = []) {
  const sim = await startSim(t, [...QUIET, ...args]);
  const web = new WebClient(sim);
  const push = web.push();
  await push.next();
  return {
    sim,
    web,
    push,
    place: (fields) => web.request('POST', '/api/orders/single', { body: orderBody(fields) }),
    quote: (symbol, bid, ask) => sim.control({ cmd: 'quote', symbol, bid, ask }),
    account: () => sim.control({ cmd: 'account' }),
    order: async (id) => (await sim.control({ cmd: 'account' })).orders.find((o) => o.orderId === id),
  };
}

test('limit orders: resting, filled at the touch, positions and metrics pushed after each change', async (t) => {
  const s = await trading(t);
  const before = (await s.account()).metrics;
  await s.quote('NVDA', 121.0, 121.02);

  const placed = await s.place({ limit: 120.5 });
  assert.equal(placed.status, 200);
  assert.equal(placed.json.status, 'WORKING');
  const id = placed.json.orderId;
  const created = await nextMessages(s.push);
  assert.deepEqual(created.types, ['ORDERS']);
  assert.equal(created.list[0].accountId, Number(PAPER));
  const order = created.byType.ORDERS.body.find((o) => o.orderId === id);
  assert.deepEqual(
    [order.account, order.orderChainId, order.version, order.status, order.finalStatus, order.quantity, order.limitPrice, order.averagePrice, order.timeInForce],
    [PAPER, id, 1, 'WORKING', false, 10, 120.5, 'NaN', 'DAY'],
  );
  assert.deepEqual(Object.keys(order.instruments), ['NVDA']);
  assert.equal(order.legs[0].instrument, 'NVDA');
  assert.ok(!('side' in order) && !('instrument' in order) && !('tif' in order), 'DXtrade leaves these to the client');
  assert.ok(created.byType.ORDERS.body.some((o) => o.orderId === 5304), 'the whole list of the account');

  // One cent above the limit: nothing happens.
  await s.quote('NVDA', 120.49, 120.51);
  await delay(50);
  assert.equal(s.push.pending(), 0);
  assert.equal((await s.order(id)).status, 'WORKING');

  await s.quote('NVDA', 120.48, 120.5);
  const fill = await nextMessages(s.push);
  assert.deepEqual(fill.types, ['ORDERS', 'POSITIONS', 'ACCOUNT_METRICS']);
  const filled = fill.byType.ORDERS.body.find((o) => o.orderId === id);
  assert.deepEqual(
    [filled.version, filled.status, filled.finalStatus, filled.averagePrice, filled.filledQuantity, filled.remainingQuantity, filled.orderChainId],
    [2, 'COMPLETED', true, 120.5, 10, 0, id],
  );
  assert.ok(Number.isSafeInteger(filled.lastFillTime));
  const position = fill.byType.POSITIONS.body.find((p) => p.symbol === 'NVDA');
  assert.deepEqual([position.quantity, position.costBasis, position.accountId, position.positionKey.instrumentId], [10, 120.5, PAPER, 3004]);
  const metrics = fill.byType.ACCOUNT_METRICS.body.allMetrics;
  assert.equal(metrics.cashWithoutLoan, before.cashWithoutLoan - 1205);

  // Selling it again at a higher bid closes the position and books the profit.
  const sell = await s.place({ side: 'SELL', limit: 121 });
  await nextMessages(s.push);
  await s.quote('NVDA', 121.0, 121.02);
  const closed = await nextMessages(s.push);
  assert.equal(closed.byType.ORDERS.body.find((o) => o.orderId === sell.json.orderId).averagePrice, 121);
  assert.ok(!closed.byType.POSITIONS.body.some((p) => p.symbol === 'NVDA'), 'a flat position disappears');
  const after = closed.byType.ACCOUNT_METRICS.body.allMetrics;
  assert.equal(after.dayClosedPl, before.dayClosedPl + 5);
  assert.equal(after.cashWithoutLoan, before.cashWithoutLoan + 5);
});

test('order types: when each fills and at which price', async (t) => {
  const s = await trading(t);
  // [name, order, quotes set one after another, index of the quote it fills on (null: never), price]
  const cases = [
    ['market buy at the ask', { type: 'MARKET' }, [], 0, 121.02],
    ['market sell at the bid', { type: 'MARKET', side: 'SELL' }, [], 0, 121.0],
    ['marketable limit buy at the better ask', { limit: 122 }, [], 0, 121.02],
    ['limit sell above the bid keeps working', { side: 'SELL', limit: 121.5 }, [[121.4, 121.45]], null],
    ['limit sell when the bid comes up', { side: 'SELL', limit: 121.5 }, [[121.4, 121.45], [121.55, 121.6]], 2, 121.55],
    ['stop buy below its stop waits', { type: 'STOP_MARKET', stop: 122 }, [[121.9, 121.99]], null],
    ['stop buy fills once the ask reaches the stop', { type: 'STOP_MARKET', stop: 122 }, [[121.9, 121.99], [121.98, 122.01]], 2, 122.01],
    ['stop sell fills once the bid falls to the stop', { type: 'STOP_MARKET', side: 'SELL', stop: 120 }, [[119.99, 120.02]], 1, 119.99],
    // Triggered above its limit, then filled below the stop: the trigger is remembered.
    ['stop-limit buy after its trigger', { type: 'STOP_LIMIT', stop: 122, limit: 122.1 }, [[122.15, 122.2], [121.88, 121.9]], 2, 121.9],
    ['stop-limit buy never triggered', { type: 'STOP_LIMIT', stop: 122, limit: 122.1 }, [[121.88, 121.9]], null],
  ];
  for (const [name, fields, quotes, fillsOn, price] of cases) {
    await s.quote('NVDA', 121.0, 121.02);
    const { orderId } = (await s.place(fields)).json;
    let filledOn = (await s.order(orderId)).status === 'COMPLETED' ? 0 : null;
    for (let i = 0; i < quotes.length && filledOn === null; i++) {
      await s.quote('NVDA', ...quotes[i]);
      if ((await s.order(orderId)).status === 'COMPLETED') filledOn = i + 1;
    }
    assert.equal(filledOn, fillsOn, name);
    const order = await s.order(orderId);
    if (fillsOn !== null) assert.equal(order.averagePrice, price, name);
    else await s.web.request('DELETE', `/api/orders/cancel?accountId=${PAPER}&orderChainId=${orderId}`);
  }
});

test('orders fill on quote ticks without anybody watching the symbol', async (t) => {
  const s = await trading(t, ['--seed', '11']);
  await s.quote('QQQ', 442.6, 442.62);
  // A buy limit just under the ask: some tick of the walk brings the ask down to it.
  const { orderId } = (await s.place({ symbol: 'QQQ', limit: 442.55 })).json;
  let status = 'WORKING';
  for (let i = 0; i < 200 && status === 'WORKING'; i++) {
    await s.sim.control({ cmd: 'tick' });
    status = (await s.order(orderId)).status;
  }
  assert.equal(status, 'COMPLETED');
  assert.ok((await s.order(orderId)).averagePrice <= 442.55);
});

test('rejected orders: REJECTED in ORDERS, then a TRADE_LOG MESSAGE with the reason', async (t) => {
  const s = await trading(t, ['--max-order-quantity', '500']);
  const cases = [
    [{ quantity: 501, limit: 120 }, /501 exceeds the maximum of 500/],
    [{ quantity: 2.5, limit: 120 }, /whole number/],
    [{ limit: 120.005 }, /tick size/],
  ];
  for (const [fields, reason] of cases) {
    const body = orderBody(fields);
    const answer = await s.web.request('POST', '/api/orders/single', { body });
    assert.equal(answer.status, 200, 'a rejection is an answer, not an HTTP error');
    assert.equal(answer.json.status, 'REJECTED');
    const { types, byType } = await nextMessages(s.push);
    assert.deepEqual(types, ['ORDERS', 'MESSAGE']);
    const order = byType.ORDERS.body.find((o) => o.orderId === answer.json.orderId);
    assert.equal(order.status, 'REJECTED');
    assert.equal(order.finalStatus, true);
    const [message] = byType.MESSAGE.body;
    assert.equal(message.messageCategory, 'TRADE_LOG');
    assert.equal(message.parametersTO.orderStatus, 'REJECTED');
    assert.match(message.parametersTO.rejectReason, reason);
    assert.equal(message.parametersTO.symbol, 'NVDA');
    assert.equal(message.parametersTO.orderKey, String(order.orderId));
    assert.equal(message.parametersTO.orderCode, body.requestId);
    assert.equal(order.orderCode, body.requestId);
  }
  assert.ok(!(await s.account()).positions.some((p) => p.symbol === 'NVDA'), 'nothing was filled');
});

test('malformed orders and pre-checks answer 400 and change nothing', async (t) => {
  const s = await trading(t);
  const count = async () => (await s.account()).orders.length;
  const before = await count();
  const bodies = [
    ['not JSON', '{"accountId":'],
    ['unknown account', { ...orderBody({ limit: 120 }), accountId: '99' }],
    ['no account', { ...orderBody({ limit: 120 }), accountId: '' }],
    ['sell with a positive quantity', { ...orderBody({ side: 'SELL', limit: 120 }), quantity: 10 }],
    ['side in lower case', { ...orderBody({ side: 'SELL', limit: 120 }), orderSide: 'sell' }],
    ['zero quantity', { ...orderBody({ limit: 120 }), quantity: 0 }],
    ['limit order without a limit', orderBody({})],
    ['market order with a limit', orderBody({ type: 'MARKET', limit: 120 })],
    ['stop order without a stop', orderBody({ type: 'STOP_MARKET' })],
    ['unknown type', orderBody({ type: 'TRAILING', limit: 120 })],
    ['unknown symbol', { ...orderBody({ limit: 120 }), legs: [{ positionEffect: 'OPENING', ratioQuantity: 1, symbol: 'ZZZZ' }] }],
    ['instrument id of another symbol', { ...orderBody({ limit: 120 }), legs: [{ instrumentId: 3001, positionEffect: 'OPENING', ratioQuantity: 1, symbol: 'NVDA' }] }],
    ['two legs', { ...orderBody({ limit: 120 }), legs: [orderBody().legs[0], orderBody().legs[0]] }],
    ['no request id', { ...orderBody({ limit: 120 }), requestId: '' }],
  ];
  for (const [name, body] of bodies) {
    for (const target of ['/api/orders/single', '/api/prospectiveMetrics/orders/single']) {
      const answer = await s.web.request('POST', target, { body });
      assert.equal(answer.status, 400, `${name} (${target})`);
      assert.equal(typeof answer.json.message, 'string');
    }
  }
  assert.equal(await count(), before);
  await delay(50);
  assert.equal(s.push.pending(), 0);
});

test('pre-check: buying power before and after, nothing placed; 500 with the fault', async (t) => {
  const s = await trading(t);
  // Mark price equal to the limit: the buy costs a quarter of its value in margin,
  // i.e. its full value in buying power.
  await s.quote('NVDA', 120.49, 120.51);
  const { metrics, orders } = await s.account();
  const answer = await s.web.request('POST', '/api/prospectiveMetrics/orders/single', { body: orderBody({ limit: 120.5 }) });
  assert.equal(answer.status, 200);
  assert.equal(answer.json.estimatedBPEffect, -1205);
  assert.equal(answer.json.resultingBP, Math.round((metrics.stockBuyingPower - 1205) * 100) / 100);
  assert.equal(answer.json.metrics.potentialDayTrader, false);
  assert.equal((await s.account()).orders.length, orders.length);

  await s.sim.control({ cmd: 'faults', set: { precheckError: true } });
  assert.equal((await s.web.request('POST', '/api/prospectiveMetrics/orders/single', { body: orderBody({ limit: 120.5 }) })).status, 500);
  assert.equal((await s.place({ limit: 120.5 })).status, 200, 'orders still go through');
});

test('cancel: a working order is cancelled once and then never fills', async (t) => {
  const s = await trading(t);
  await s.quote('NVDA', 121.0, 121.02);
  const { orderId } = (await s.place({ limit: 120 })).json;
  await s.push.next();

  const cancel = (account, chain) => s.web.request('DELETE', `/api/orders/cancel?accountId=${account}&orderChainId=${chain}`);
  const answer = await cancel(PAPER, orderId);
  assert.equal(answer.status, 200);
  const { types, byType } = await nextMessages(s.push);
  assert.deepEqual(types, ['ORDERS']);
  const order = byType.ORDERS.body.find((o) => o.orderId === orderId);
  assert.deepEqual([order.status, order.finalStatus, order.version, order.actionCode, order.orderChainId], ['CANCELED', true, 2, 'CANCEL', orderId]);

  const refused = [
    [PAPER, orderId, 409],
    [PAPER, 999999, 404],
    ['10245672', orderId, 404],
    ['99', orderId, 400],
    [PAPER, '', 400],
  ];
  for (const [account, chain, status] of refused) assert.equal((await cancel(account, chain)).status, status, `${account}/${chain}`);
  await s.quote('NVDA', 119.9, 119.95);
  assert.equal((await s.order(orderId)).status, 'CANCELED');
});

test('close position: the whole position at the market, profit booked; refused keys', async (t) => {
  const s = await trading(t);
  await s.quote('AAPL', 190.0, 190.02);
  const { metrics } = await s.account();
  const close = (key) => s.web.request('POST', '/api/positions/close', { body: { positionKey: key, requestId: `gwt-uid-4242-${crypto.randomUUID()}` } });

  // The position carries no symbol of its own; it is known by its instrument.
  const answer = await close({ accountId: PAPER, positionCode: '1732000001', symbol: 'AAPL' });
  assert.equal(answer.status, 200);
  assert.equal(answer.json.status, 'COMPLETED');
  await s.push.next(); // the order as placed
  const { byType } = await nextMessages(s.push);
  const order = byType.ORDERS.body.find((o) => o.orderId === answer.json.orderId);
  assert.deepEqual([order.type, order.quantity, order.averagePrice, order.legs[0].positionEffect], ['MARKET', -100, 190, 'CLOSING']);
  assert.ok(!byType.POSITIONS.body.some((p) => p.uid === '1732000001'));
  assert.equal(byType.ACCOUNT_METRICS.body.allMetrics.dayClosedPl, metrics.dayClosedPl + 280); // 100 x (190 - 187.20)

  const refused = [
    [{ accountId: PAPER, positionCode: '1732000001', symbol: 'AAPL' }, 404], // already closed
    [{ accountId: PAPER, positionCode: '1732000002', symbol: 'AAPL' }, 400], // that one is TSLA
    [{ accountId: PAPER, positionCode: '1732000003', symbol: 'MSFT' }, 404], // another account's
    [{ accountId: PAPER, symbol: 'TSLA' }, 400],
  ];
  for (const [key, status] of refused) assert.equal((await close(key)).status, status, JSON.stringify(key));

  // Without an account the current one is meant.
  assert.equal((await close({ positionCode: '1732000002', symbol: 'TSLA' })).status, 200);
  assert.deepEqual((await s.account()).positions, []);
});

test('an answer lost with its connection: the order exists once, a re-send gets the first answer', async (t) => {
  const s = await trading(t);
  await s.quote('NVDA', 121.0, 121.02);
  const before = (await s.account()).orders.length;
  await s.sim.control({ cmd: 'faults', set: { dropOrderAnswer: 1 } });
  const body = JSON.stringify(orderBody({ limit: 120 }));
  await assert.rejects(s.web.request('POST', '/api/orders/single', { body }), 'no answer at all');
  const { list } = await nextMessages(s.push);
  assert.equal(list[0].type, 'ORDERS', 'the order was carried out');
  const { orders } = await s.account();
  assert.equal(orders.length, before + 1);

  const again = await s.web.request('POST', '/api/orders/single', { body });
  assert.equal(again.status, 200);
  assert.equal(again.json.orderId, orders.at(-1).orderId);
  assert.equal((await s.account()).orders.length, before + 1, 'not carried out twice');
  const posts = await s.sim.record((e) => e.kind === 'http' && e.path === '/api/orders/single');
  assert.equal(posts.length, 2, 'both requests are on record');

  // The request number repeats now and then: the same id with another body is a new order.
  const other = await s.web.request('POST', '/api/orders/single', { body: { ...JSON.parse(body), limitPrice: 119 } });
  assert.notEqual(other.json.orderId, again.json.orderId);
  assert.equal((await s.account()).orders.length, before + 2);
});

test('order history: the range\'s earlier orders join the pushed list and stay in it', async (t) => {
  const s = await trading(t);
  const now = Date.now();
  const day = 24 * 3600 * 1000;
  const answer = await s.web.request('POST', `/api/orders/historyToOrders?from=${now - 3 * day}&to=${now - 36 * 3600 * 1000}`);
  assert.equal(answer.status, 200);
  const { types, byType } = await nextMessages(s.push);
  assert.deepEqual(types, ['ORDERS']);
  const ids = byType.ORDERS.body.map((o) => o.orderId);
  assert.ok(ids.includes(5101), 'two days ago: in range');
  assert.ok(!ids.includes(5102) && !ids.includes(5103), 'yesterday: out of range');
  assert.ok(ids.includes(5304), 'today\'s orders stay');
  const times = byType.ORDERS.body.map((o) => o.createdTime);
  assert.deepEqual(times, [...times].sort((a, b) => a - b));

  for (const query of ['from=1&to=0', 'from=x&to=1', 'to=1', `from=${now}&to=1e3`]) {
    assert.equal((await s.web.request('POST', `/api/orders/historyToOrders?${query}`)).status, 400, query);
  }
  await s.place({ type: 'MARKET' });
  const later = await nextMessages(s.push);
  assert.ok(later.byType.ORDERS.body.some((o) => o.orderId === 5101), 'still listed after a later change');
});
