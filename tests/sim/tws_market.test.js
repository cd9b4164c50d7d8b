'use strict';
// Market data of `kelvaro-sim tws`: top of book (live, delayed, snapshot), depth books,
// tick-by-tick, the refusals and limits, the control commands that drive the walk, the
// link notices' effect on subscriptions, and fills against the walk.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTws, connectReady, fields, MD_REQUESTS, mdRequest, settle, placeOrderFields, delay } = require('./tws_helpers');

const TEXT_354 = 'Requested market data is not subscribed.';
const TEXT_10167 = 'Requested market data is not subscribed. Displaying delayed market data.';
const DELAYED_IDS = new Set(['66', '67', '68', '69', '70', '71', '72', '73', '74', '75', '76', '88']);

const forId = (id) => (f) => ['1', '2', '46', '58', '57', '4', '12', '13'].includes(f[0]) ? f[2] === String(id) : f[0] === '81' || f[0] === '99' ? f[1] === String(id) : false;
// "msg:tickType" of a tick message, e.g. "1:4" for the last price.
const kind = (f) => `${f[0]}:${f[0] === '58' || f[0] === '81' || f[0] === '57' ? '' : f[3]}`;

// Top of book as a client keeps it from tickPrice / tickSize (delayed ids mapped).
const FIELD = { 1: 'bid', 2: 'ask', 4: 'last', 6: 'high', 7: 'low', 9: 'close', 14: 'open', 66: 'bid', 67: 'ask', 68: 'last' };
const SIZE = { 0: 'bidSize', 3: 'askSize', 5: 'lastSize', 8: 'volume', 69: 'bidSize', 70: 'askSize', 71: 'lastSize', 74: 'volume' };
function applyTicks(view, frames) {
  for (const f of frames) {
    if (f[0] === '1' && FIELD[f[3]]) view[FIELD[f[3]]] = Number(f[4]);
    if (f[0] === '2' && SIZE[f[3]]) view[SIZE[f[3]]] = Number(f[4]);
  }
  return view;
}

function sameTop(view, q, label) {
  for (const key of ['bid', 'ask', 'last', 'bidSize', 'askSize', 'lastSize', 'volume']) assert.equal(view[key], q[key], `${label}: ${key}`);
  assert.ok(view.bid < view.ask, `${label}: bid below ask`);
}

test('top of book: marketDataType 1, tickReqParams, every default tick, then each step\'s changes', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(MD_REQUESTS.mktData));
  const first = await settle(c);
  assert.deepEqual(first.slice(0, 2), [['58', '1', '5001', '1'], ['81', '5001', '0.01', '9c0001', '3']]);
  assert.deepEqual(first.slice(2).map(kind), ['1:1', '2:0', '1:2', '2:3', '1:4', '2:5', '2:8', '1:6', '1:7', '1:9', '1:14', '46:45']);
  assert.ok(first.every(forId(5001)));
  assert.deepEqual(first.filter((f) => f[0] === '1').map((f) => [f[1], f[6]]),
    [['6', '1'], ['6', '1'], ['6', '0'], ['6', '0'], ['6', '0'], ['6', '0'], ['6', '0']], 'version 6; bid and ask can auto-execute');
  const view = applyTicks({}, first);
  sameTop(view, await sim.control({ cmd: 'quote', symbol: 'AAPL' }), 'first answer');
  assert.ok(view.low <= view.bid && view.ask <= view.high);
  assert.ok(Math.abs(Number(first.at(-1)[4]) - Date.now() / 1000) < 120, 'last trade time in Unix seconds');

  // Steps one at a time: each sends what changed and the view follows the walk.
  let changes = 0;
  for (let i = 0; i < 8; i++) {
    const { quotes } = await sim.control({ cmd: 'tick' });
    const got = await settle(c);
    changes += got.length;
    assert.ok(got.every(forId(5001)));
    assert.ok(got.every((f) => ['1', '2', '46'].includes(f[0])));
    sameTop(applyTicks(view, got), quotes[0], `step ${i}`);
  }
  assert.ok(changes > 8, 'the steps sent changes');
  // Received frames are recorded as they came.
  assert.deepEqual((await sim.frames()).filter((f) => f[0] === '1'), [fields(MD_REQUESTS.mktData)]);
});

test('the walk steps by itself every --md-ms while subscribed; a cancelled subscription gets nothing more', async (t) => {
  const sim = await startTws(t, ['--md-ms', '20']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(MD_REQUESTS.mktData));
  await c.byId(46, 5001);
  // Changes come without any command.
  for (let n = 0; n < 3; n++) await c.next((f) => f[0] === '1' && f[2] === '5001', 2000);
  c.send(['2', '2', '5001']); // version 2, as IB's own clients write it
  await settle(c);
  assert.deepEqual((await c.quiet(150)).filter(forId(5001)), []);
  assert.deepEqual((await sim.control({ cmd: 'marketData' })).subscriptions, []);
  assert.deepEqual((await sim.control({ cmd: 'tick' })).quotes, [], 'nothing is watched, so nothing steps');
  // A snapshot: the same first answer, then tickSnapshotEnd, and it is not kept.
  c.send(fields(MD_REQUESTS.mktDataSnapshot));
  const snap = await settle(c);
  assert.deepEqual(snap.map(kind), ['58:', '81:', '1:1', '2:0', '1:2', '2:3', '1:4', '2:5', '2:8', '1:6', '1:7', '1:9', '1:14', '46:45', '57:']);
  assert.deepEqual(snap.at(-1), ['57', '1', '5003']);
  assert.deepEqual((await c.quiet(100)).filter(forId(5003)), []);
  assert.deepEqual((await sim.control({ cmd: 'marketData' })).subscriptions, []);
});

test('without live data: delayed ticks after reqMarketDataType 3 or 4, else 354; depth gets 354', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0']);
  const set = await sim.control({ cmd: 'faults', set: { noLiveData: true } });
  assert.equal(set.faults.noLiveData, true);
  assert.equal(set.faults.marketFills, false);
  const cases = [
    { type: MD_REQUESTS.typeDelayed, expect: '3' },
    { type: MD_REQUESTS.typeDelayedFrozen, expect: '4' },
    { type: null, expect: null },
    { type: MD_REQUESTS.typeLive, expect: null },
  ];
  for (const [i, { type, expect }] of cases.entries()) {
    const c = await connectReady(sim.port, { clientId: 10 + i });
    if (type) c.send(fields(type));
    c.send(fields(MD_REQUESTS.mktDataConId));
    const got = await settle(c);
    if (expect === null) {
      assert.deepEqual(got, [['4', '2', '5002', '354', TEXT_354, '']], `type ${type}`);
    } else {
      assert.deepEqual(got.slice(0, 2), [['4', '2', '5002', '10167', TEXT_10167, ''], ['58', '1', '5002', expect]]);
      const ticks = got.slice(2);
      assert.deepEqual(ticks.map(kind), ['1:66', '2:69', '1:67', '2:70', '1:68', '2:71', '2:74', '1:72', '1:73', '1:75', '1:76', '46:88']);
      assert.ok(ticks.filter((f) => f[0] === '1').every((f) => f[6] === '0'));
      const view = applyTicks({}, ticks);
      sameTop(view, await sim.control({ cmd: 'quote', symbol: 'AAPL' }), `delayed ${expect}`);
      // Changes keep to the delayed ids.
      const q = await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: view.bid - 0.01, last: view.bid - 0.01, lastSize: 100 });
      const moved = await settle(c);
      assert.ok(moved.length >= 4 && moved.every((f) => DELAYED_IDS.has(f[3])), JSON.stringify(moved));
      sameTop(applyTicks(view, moved), q, 'delayed change');
      assert.equal((await sim.control({ cmd: 'marketData', connection: 1 + i })).subscriptions[0].marketDataType, Number(expect));
      // Depth has no delayed form.
      c.send(mdRequest('depthSmart'));
      assert.deepEqual(await settle(c), [['4', '2', '6001', '354', TEXT_354, '']]);
    }
    c.close();
  }
  // With live data (the default) type 3 changes nothing: live ticks, marketDataType 1.
  await sim.control({ cmd: 'faults', set: { noLiveData: false } });
  const live = await connectReady(sim.port, { clientId: 20 });
  t.after(() => live.close());
  live.send(fields(MD_REQUESTS.typeDelayed));
  live.send(fields(MD_REQUESTS.mktDataConId));
  const got = await settle(live);
  assert.deepEqual(got.slice(0, 3).map(kind), ['58:', '81:', '1:1']);
  assert.deepEqual(got[0], ['58', '1', '5002', '1']);
});

test('refusals: unknown symbol 200, NESN 354, a ticker id in use 322, unknown cancels 300, malformed frames 320', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(MD_REQUESTS.mktData));
  await settle(c);
  const combo = fields(MD_REQUESTS.mktDataCombo);
  const cases = [
    [mdRequest('mktData', { id: 5007, symbol: 'NOPE' }), [5007, '200', 'No security definition has been found for the request']],
    [combo, [5005, '200', 'No security definition has been found for the request']],
    [mdRequest('mktData', { id: 5008, symbol: 'NESN', currency: 'CHF' }), [5008, '354', TEXT_354]],
    [mdRequest('depthSmart', { id: 6008, symbol: 'NESN', currency: '' }), [6008, '354', TEXT_354]],
    [mdRequest('tbtLast', { id: 7008, symbol: 'NESN', currency: 'CHF' }), [7008, '354', TEXT_354]],
    // NESN trades in CHF: asked for in USD it is not found.
    [mdRequest('mktData', { id: 5009, symbol: 'NESN' }), [5009, '200', 'No security definition has been found for the request']],
    [mdRequest('mktData'), [5001, '322', "Error processing request.-'bO' : cause - Duplicate ticker id"]],
    [mdRequest('depthSmart', { id: 5001 }), [5001, '322', "Error processing request.-'bO' : cause - Duplicate ticker id"]],
    [mdRequest('tbtAllLast', { id: 5001 }), [5001, '322', "Error processing request.-'bO' : cause - Duplicate ticker id"]],
    [mdRequest('cancelMktData', { id: 9001 }), [9001, '300', "Can't find EId with tickerId:9001"]],
    [mdRequest('cancelDepthSmart', { id: 9002 }), [9002, '300', "Can't find EId with tickerId:9002"]],
    [mdRequest('cancelTbt', { id: 9003 }), [9003, '300', "Can't find EId with tickerId:9003"]],
    [mdRequest('cancelDepthSmart', { id: 5001 }), [5001, '300', "Can't find EId with tickerId:5001"]],
    [combo.filter((_, i) => i !== 20), [-1, '320', /reqMktData/]],
    [mdRequest('tbtLast').map((f) => (f === 'Last' ? 'last' : f)), [-1, '320', /tick type "last"/]],
    [['2', '3', '5001'], [-1, '320', /cancelMktData: version 3/]],
    [['1', '11', '', '', 'AAPL', 'STK', '', '', '', '', 'SMART', '', 'USD', '', '', '0', '', '0', '0', ''], [-1, '320', /the id\) is empty/]],
  ];
  for (const [request, [id, code, text]] of cases) {
    c.send(request);
    const got = await settle(c);
    assert.equal(got.length, 1, `${request.join('|')}: ${JSON.stringify(got)}`);
    assert.deepEqual(got[0].slice(0, 4), ['4', '2', String(id), code], request.join('|'));
    if (typeof text === 'string') assert.equal(got[0][4], text);
    else assert.match(got[0][4], text);
  }
  // The subscription that was asked for again is still there and still served.
  const { subscriptions } = await sim.control({ cmd: 'marketData' });
  assert.deepEqual(subscriptions.map((s) => [s.tickerId, s.kind, s.symbol]), [[5001, 'mktData', 'AAPL']]);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150, ask: 150.5 });
  assert.deepEqual((await settle(c)).map(kind), ['1:1', '2:0', '1:2', '2:3']);
});

// One side of a depth book kept as a client does: insert shifts rows down, update
// replaces, delete shifts up.
class Book {
  constructor() {
    this.sides = { 0: [], 1: [] };
    this.ops = [];
  }

  apply(f) {
    const smart = f[0] === '13';
    const [position, operation, side, price, size] = smart ? [f[3], f[5], f[6], f[7], f[8]] : [f[3], f[4], f[5], f[6], f[7]];
    const rows = this.sides[side];
    const row = { price: Number(price), size: Number(size), venue: smart ? f[4] : null };
    const at = Number(position);
    this.ops.push({ operation: Number(operation), at, side: Number(side) });
    if (operation === '0') rows.splice(at, 0, row);
    else if (operation === '1') rows[at] = row;
    else if (operation === '2') rows.splice(at, 1);
    else throw new Error(`operation ${operation}`);
  }

  // Bids strictly descending, asks strictly ascending, `levels` rows each side, bid below ask.
  check(levels, label) {
    const bids = this.sides[1].map((r) => r.price);
    const asks = this.sides[0].map((r) => r.price);
    assert.equal(bids.length, levels, `${label}: bid rows`);
    assert.equal(asks.length, levels, `${label}: ask rows`);
    for (let i = 1; i < levels; i++) {
      assert.ok(bids[i] < bids[i - 1], `${label}: bids descending ${bids}`);
      assert.ok(asks[i] > asks[i - 1], `${label}: asks ascending ${asks}`);
    }
    assert.ok(bids[0] < asks[0], `${label}: bid below ask`);
  }
}

test('depth: the book as inserts from row 0, then updates, deletes and inserts that keep it consistent; depthReset; cancel', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(MD_REQUESTS.depthSmart));
  c.send(fields(MD_REQUESTS.depthVenue));
  const first = await settle(c);
  const smartRows = first.filter(forId(6001));
  const venueRows = first.filter(forId(6002));
  assert.equal(smartRows.length, 20);
  assert.equal(venueRows.length, 10);
  assert.ok(smartRows.every((f) => f[0] === '13' && f[1] === '1' && f[5] === '0' && f[9] === '1' && ['NSDQ', 'ARCA', 'BATS', 'EDGX', 'IEX'].includes(f[4])));
  assert.ok(venueRows.every((f) => f[0] === '12' && f.length === 8 && f[4] === '0'));
  assert.deepEqual(smartRows.filter((f) => f[6] === '1').map((f) => f[3]), ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9'], 'inserts from position 0');
  const smart = new Book();
  const venue = new Book();
  for (const f of smartRows) smart.apply(f);
  for (const f of venueRows) venue.apply(f);
  smart.check(10, 'first');
  venue.check(5, 'first');
  let q = await sim.control({ cmd: 'quote', symbol: 'AAPL' });
  assert.deepEqual([smart.sides[1][0].price, smart.sides[1][0].size, smart.sides[0][0].price, smart.sides[0][0].size], [q.bid, q.bidSize, q.ask, q.askSize]);

  for (let i = 0; i < 30; i++) {
    [q] = (await sim.control({ cmd: 'tick', symbol: 'AAPL' })).quotes;
    for (const f of await settle(c)) (f[2] === '6001' ? smart : venue).apply(f);
    smart.check(10, `step ${i}`);
    venue.check(5, `step ${i}`);
    assert.deepEqual([smart.sides[1][0].price, smart.sides[1][0].size, smart.sides[0][0].price, smart.sides[0][0].size],
      [q.bid, q.bidSize, q.ask, q.askSize], `row 0 is the quote after step ${i}`);
    assert.deepEqual(venue.sides[1].map((r) => r.price), smart.sides[1].slice(0, 5).map((r) => r.price), 'the venue book is the top of the same book');
  }
  const ops = smart.ops.slice(20);
  assert.ok(ops.filter((o) => o.operation === 1).length > 30, 'updates');
  assert.ok(ops.some((o, i) => o.operation === 2 && ops[i + 1]?.operation === 0 && ops[i + 1].at === o.at), 'a delete followed by an insert');

  // Reset: 317 for the one book, then all its rows again; the other book hears nothing.
  const before = JSON.stringify(smart.sides);
  assert.deepEqual(await sim.control({ cmd: 'depthReset', tickerId: 6001 }), { ok: true, reset: [{ connection: 1, tickerId: 6001 }] });
  const reset = await settle(c);
  assert.deepEqual(reset[0], ['4', '2', '6001', '317', 'Market depth data has been RESET. Please empty deep book contents before applying any new entries.', '']);
  assert.equal(reset.length, 21);
  const again = new Book();
  for (const f of reset.slice(1)) again.apply(f);
  assert.equal(JSON.stringify(again.sides), before);
  assert.match((await sim.control({ cmd: 'depthReset', tickerId: 6003 }, 400)).error, /no depth subscription 6003/);

  // A cleared bid empties that side of both books row by row; a new bid fills it again.
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: null });
  const cleared = await settle(c);
  for (const f of cleared) (f[2] === '6001' ? again : venue).apply(f);
  assert.deepEqual([again.sides[1], venue.sides[1], again.sides[0].length, venue.sides[0].length], [[], [], 10, 5]);
  assert.ok(cleared.every((f) => (f[0] === '13' ? f[5] : f[4]) === '2'), 'only deletes');
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: q.ask - 0.05 });
  for (const f of await settle(c)) (f[2] === '6001' ? again : venue).apply(f);
  again.check(10, 'bid again');
  venue.check(5, 'bid again');

  c.send(fields(MD_REQUESTS.cancelDepthSmart));
  c.send(fields(MD_REQUESTS.cancelDepthVenue));
  await settle(c);
  await sim.control({ cmd: 'tick', symbol: 'AAPL', steps: 3 });
  assert.deepEqual(await settle(c), []);
});

test('limits: depth beyond --depth-limit gets 309, tick-by-tick beyond --tbt-limit 10190; a cancel frees a place', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0', '--depth-limit', '2', '--tbt-limit', '1']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(MD_REQUESTS.mktData)); // top of book does not count
  c.send(mdRequest('depthSmart', { id: 6001 }));
  c.send(mdRequest('depthVenue', { id: 6002, symbol: 'MSFT' }));
  c.send(mdRequest('tbtAllLast', { id: 7001 }));
  await settle(c);
  c.send(mdRequest('depthSmart', { id: 6003, symbol: 'SPY' }));
  c.send(mdRequest('tbtBidAsk', { id: 7002 }));
  assert.deepEqual(await settle(c), [
    ['4', '2', '6003', '309', 'Max number (2) of market depth requests has been reached', ''],
    ['4', '2', '7002', '10190', 'Max number of tick-by-tick requests has been reached.', ''],
  ]);
  // Another connection has its own count.
  const other = await connectReady(sim.port, { clientId: 7 });
  t.after(() => other.close());
  other.send(mdRequest('depthSmart', { id: 6003 }));
  assert.equal((await settle(other)).length, 20);
  c.send(mdRequest('cancelDepthSmart', { id: 6001 }));
  c.send(mdRequest('cancelTbt', { id: 7001 }));
  c.send(mdRequest('depthSmart', { id: 6004 }));
  c.send(mdRequest('tbtBidAsk', { id: 7002 }));
  const got = await settle(c);
  assert.deepEqual([got.filter(forId(6004)).length, got.filter(forId(7002)).map((f) => f[2])], [20, ['3']]);
  const { subscriptions } = await sim.control({ cmd: 'marketData', connection: 1 });
  assert.deepEqual(subscriptions.map((s) => [s.tickerId, s.kind, s.symbol, s.exchange, s.isSmartDepth, s.tickType, s.marketDataType]), [
    [5001, 'mktData', 'AAPL', 'SMART', null, null, 1],
    [6002, 'depth', 'MSFT', 'ISLAND', false, null, null],
    [6004, 'depth', 'AAPL', 'SMART', true, null, null],
    [7002, 'tickByTick', 'AAPL', 'SMART', null, 'BidAsk', null],
  ]);
});

test('tick-by-tick: one print per trade for Last and AllLast, BidAsk and MidPoint on quote changes', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0', '--tbt-limit', '5']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150.24, ask: 150.26, bidSize: 300, askSize: 200 });
  for (const name of ['tbtLast', 'tbtAllLast', 'tbtBidAsk', 'tbtMidPoint', 'tbtLastHistory']) c.send(fields(MD_REQUESTS[name]));
  const start = await settle(c);
  // BidAsk and MidPoint start with the current quote; trades wait for the next print
  // (numberOfTicks 10 sends no history).
  assert.deepEqual(start.map((f) => [f[1], ...f.slice(4)]), [['7003', '150.24', '150.26', '300', '200', '0'], ['7004', '150.25']]);

  await sim.control({ cmd: 'quote', symbol: 'AAPL', last: 150.25, lastSize: 100 });
  const print = await settle(c);
  const time = print[0][3];
  assert.ok(Math.abs(Number(time) - Date.now() / 1000) < 120);
  assert.deepEqual(print.map((f) => [...f.slice(0, 3), ...f.slice(4, 7), f[8]]), [
    ['99', '7001', '1', '150.25', '100', '0', ''], ['99', '7002', '2', '150.25', '100', '0', ''], ['99', '7005', '1', '150.25', '100', '0', ''],
  ]);
  assert.ok(print.every((f) => f.length === 9 && f[7] !== ''), 'an exchange on every print');
  // A size alone: BidAsk with ignoreSize and MidPoint stay quiet.
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bidSize: 900 });
  assert.deepEqual(await settle(c), []);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', ask: 150.3 });
  assert.deepEqual((await settle(c)).map((f) => [f[1], ...f.slice(4)]), [['7003', '150.24', '150.3', '900', '200', '0'], ['7004', '150.27']]);

  // Over walk steps: the AllLast prints are the trades a top-of-book subscription sees.
  c.send(fields(MD_REQUESTS.mktData));
  await settle(c);
  await sim.control({ cmd: 'tick', symbol: 'AAPL', steps: 20 });
  const got = await settle(c);
  const trades = got.filter((f) => f[0] === '1' && f[3] === '4').map((f) => [f[4], f[5]]);
  assert.ok(trades.length > 3);
  assert.deepEqual(got.filter((f) => f[1] === '7002').map((f) => [f[4], f[5]]), trades);
  assert.deepEqual(got.filter((f) => f[1] === '7001').map((f) => [f[4], f[5]]), trades);
});

test('quote: exact ticks for set values, a cleared side as -1, refusals; the same seed gives the same walk', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(MD_REQUESTS.mktData));
  await settle(c);
  const q = await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150.25, ask: 150.26, bidSize: 300, askSize: 200 });
  assert.deepEqual([q.symbol, q.bid, q.ask, q.bidSize, q.askSize], ['AAPL', 150.25, 150.26, 300, 200]);
  assert.deepEqual(await settle(c), [['1', '6', '5001', '1', '150.25', '300', '1'], ['2', '6', '5001', '0', '300'],
    ['1', '6', '5001', '2', '150.26', '200', '1'], ['2', '6', '5001', '3', '200']]);
  const traded = await sim.control({ cmd: 'quote', symbol: 'AAPL', last: 150.25, lastSize: 100 });
  assert.equal(traded.volume, q.volume + 100);
  const print = await settle(c);
  assert.deepEqual(print.slice(0, 4), [['1', '6', '5001', '4', '150.25', '100', '0'], ['2', '6', '5001', '5', '100'],
    ['2', '6', '5001', '8', String(traded.volume)], ['46', '6', '5001', '45', String(traded.lastTime)]]);
  // A new high or low follows the print.
  const extremes = [];
  if (traded.high !== q.high) extremes.push(['1', '6', '5001', '6', '150.25', '0', '0']);
  if (traded.low !== q.low) extremes.push(['1', '6', '5001', '7', '150.25', '0', '0']);
  assert.deepEqual(print.slice(4), extremes);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: null });
  assert.deepEqual(await settle(c), [['1', '6', '5001', '1', '-1.0', '0', '0'], ['2', '6', '5001', '0', '0']]);
  const back = await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150.2 });
  assert.equal(back.bid, 150.2);
  assert.deepEqual((await settle(c))[0], ['1', '6', '5001', '1', '150.2', '300', '1']);
  const refused = [
    [{ bid: 150.3 }, /bid \(150.3\) must be below the ask \(150.26\)/],
    [{ ask: 150.255 }, /"ask" must be null or a positive price on the 0.01 tick/],
    [{ last: -1 }, /"last"/],
    [{ bidSize: 'x' }, /"bidSize"/],
    [{ symbol: 'NOPE' }, /no contract "NOPE"/],
  ];
  for (const [fieldsOf, error] of refused) assert.match((await sim.control({ cmd: 'quote', symbol: 'AAPL', ...fieldsOf }, 400)).error, error);

  // The walk is the seed's: two simulators with one seed step alike, another seed not.
  const walk = async (seed) => {
    const s = await startTws(t, ['--md-ms', '0', '--seed', String(seed)]);
    const { quotes } = await s.control({ cmd: 'tick', symbol: 'MSFT', steps: 25 });
    const { lastTime, ...rest } = quotes[0];
    return rest;
  };
  const [a, b, other] = await Promise.all([walk(7), walk(7), walk(8)]);
  assert.deepEqual(a, b);
  assert.notDeepEqual(a, other);
  assert.ok(Math.abs(a.last - 412.3) < 5, 'around the fixture price');
});

test('link: lost holds ticks back, restored sends the book again, restored-data-lost drops every subscription', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  for (const name of ['mktData', 'depthSmart', 'tbtAllLast']) c.send(fields(MD_REQUESTS[name]));
  await settle(c);
  await sim.control({ cmd: 'link', state: 'lost' });
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 149.5, ask: 149.52, last: 149.51 });
  assert.deepEqual((await settle(c)).map((f) => f.slice(0, 4)), [['4', '2', '-1', '1100']]);
  await sim.control({ cmd: 'link', state: 'restored' });
  const resumed = await settle(c);
  assert.deepEqual(resumed[0].slice(0, 4), ['4', '2', '-1', '1102']);
  assert.deepEqual(applyTicks({}, resumed.filter(forId(5001))).bid, 149.5, 'the top of book again');
  const depth = resumed.filter(forId(6001));
  assert.deepEqual(depth[0].slice(0, 4), ['4', '2', '6001', '317']);
  assert.deepEqual([depth.length, depth[1].slice(3, 8)], [21, ['0', depth[1][4], '0', '1', '149.5']]);

  await sim.control({ cmd: 'link', state: 'restored-data-lost' });
  assert.deepEqual((await settle(c)).map((f) => f.slice(0, 4)), [['4', '2', '-1', '1101']]);
  assert.deepEqual((await sim.control({ cmd: 'marketData' })).subscriptions, []);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 149.4, last: 149.45 });
  assert.deepEqual(await settle(c), []);
  for (const name of ['cancelMktData', 'cancelDepthSmart']) c.send(fields(MD_REQUESTS[name]));
  c.send(mdRequest('cancelTbt', { id: 7002 }));
  assert.deepEqual((await settle(c)).map((f) => f.slice(2, 4)), [['5001', '300'], ['6001', '300'], ['7002', '300']]);
  // The old ids are free again.
  c.send(fields(MD_REQUESTS.mktData));
  assert.deepEqual((await settle(c))[0], ['58', '1', '5001', '1']);
});

const isStatus = (id, status) => (f) => f[0] === '3' && f[1] === String(id) && f[2] === status;

test('market fills: limits fill when the walk crosses them, at the ask / bid; market orders at the ask', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0', '--market-fills']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150, ask: 150.02 });
  const id = c.nextValidId;
  c.send(placeOrderFields({ orderId: id, lmtPrice: '150.05' }));
  c.send(placeOrderFields({ orderId: id + 1, lmtPrice: '149.9' }));
  c.send(placeOrderFields({ orderId: id + 2, action: 'SELL', lmtPrice: '150.1', quantity: 10 }));
  await c.next(isStatus(id + 2, 'Submitted'));
  // Marketable, but it fills on the next step of the market, not at once.
  assert.deepEqual((await settle(c)).filter((f) => f[0] === '3' && f[2] === 'Filled'), []);
  await sim.control({ cmd: 'quote', symbol: 'AAPL' });
  const filled = (await settle(c)).filter((f) => f[0] === '3' && f[2] === 'Filled');
  assert.deepEqual(filled.map((f) => [f[1], f[5]]), [[String(id), '150.02']], 'the buy at or above the ask, at the ask');
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 149.88, ask: 149.9 });
  assert.deepEqual((await settle(c)).filter((f) => f[0] === '3' && f[2] === 'Filled').map((f) => [f[1], f[5]]), [[String(id + 1), '149.9']]);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', ask: 150.2, bid: 150.12 });
  assert.deepEqual((await settle(c)).filter((f) => f[0] === '3' && f[2] === 'Filled').map((f) => [f[1], f[5]]), [[String(id + 2), '150.12']]);
  c.send(placeOrderFields({ orderId: id + 3, orderType: 'MKT' }));
  assert.equal((await c.next(isStatus(id + 3, 'Filled')))[5], '150.2');
  c.send(placeOrderFields({ orderId: id + 4, orderType: 'MKT', action: 'SELL' }));
  assert.equal((await c.next(isStatus(id + 4, 'Filled')))[5], '150.12');
  // Orders working before the session are left alone.
  const { orders } = await sim.control({ cmd: 'orders' });
  assert.deepEqual(orders.filter((o) => o.orderId < 1000).map((o) => o.status), ['Submitted', 'PreSubmitted']);

  // Switched off at run time: limit orders fill after --fill-ms at their limit again.
  await sim.control({ cmd: 'faults', set: { marketFills: false } });
  await sim.control({ cmd: 'fills', fillMs: 10 });
  c.send(placeOrderFields({ orderId: id + 5, lmtPrice: '100' }));
  assert.equal((await c.next(isStatus(id + 5, 'Filled')))[5], '100.0');
});

test('with a walk, market orders and P&L use its last price; without one the fixture price', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0', '--pnl-ms', '0']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  // AAPL 100 @ 150.25 at 151.02, MSFT -20 @ 410.5 at 412.3: 77 - 36 = 41.
  c.send(['92', '1', 'DU1234567', '']);
  assert.deepEqual(await c.byId(94), ['94', '1', '41.0', '41.0', '0.0']);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 151.24, ask: 151.26, last: 151.25 });
  c.send(['92', '2', 'DU1234567', '']);
  assert.deepEqual(await c.byId(94, 2), ['94', '2', '64.0', '64.0', '0.0']);
  c.send(placeOrderFields({ orderId: c.nextValidId, orderType: 'MKT', quantity: 10 }));
  assert.equal((await c.next(isStatus(c.nextValidId, 'Filled')))[5], '151.25');
});

test('burst: tickPrice and tickSize at the asked rate to the symbol\'s subscriptions, then the quote again', async (t) => {
  const sim = await startTws(t, ['--md-ms', '0']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(MD_REQUESTS.mktData));
  c.send(mdRequest('mktData', { id: 5002, symbol: 'MSFT' }));
  await settle(c);
  const started = Date.now();
  assert.deepEqual(await sim.control({ cmd: 'burst', rate: 4000, seconds: 0.4, symbol: 'AAPL' }), { ok: true, started: true });
  assert.equal((await sim.control({ cmd: 'burstStatus' })).running, true);
  let status;
  do {
    await delay(50);
    status = await sim.control({ cmd: 'burstStatus' });
  } while (status.running && Date.now() - started < 5000);
  assert.deepEqual(status, { ok: true, running: false, sent: 1600, rate: 4000, seconds: 0.4, symbol: 'AAPL' });
  const got = await settle(c);
  assert.deepEqual(got.filter(forId(5002)), [], 'another symbol hears nothing');
  assert.equal(got.length, 1600 + 4);
  assert.ok(new Set(got.filter((f) => f[0] === '1' && f[3] === '1').map((f) => f[4])).size > 10, 'prices change');
  const q = await sim.control({ cmd: 'quote', symbol: 'AAPL' });
  sameTop({ ...applyTicks({}, got), last: q.last, lastSize: q.lastSize, volume: q.volume }, q, 'after the burst');
  for (const bad of [{ rate: 0, seconds: 1 }, { rate: 10, seconds: 0 }, { rate: 10, seconds: 1, symbol: 'NOPE' }]) {
    await sim.control({ cmd: 'burst', ...bad }, 400);
  }
});
