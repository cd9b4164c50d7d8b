'use strict';
// Market data of `kelvaro-sim tws` cross-checked with the independent TWS API client
// @stoqey/ib 1.6.10: the library sends the market-data requests the terminal sends
// (the simulator records them; they must read without error 320 and equal both the
// checked-in frames and the hand-copied reference frames), and it decodes every kind of
// market-data message the simulator sends (top of book live and delayed, snapshot end,
// SMART and venue depth, all four tick-by-tick kinds) to the values the control
// endpoint reports, with no decoding complaint ("unprocessed data", "Underrun",
// "No parser"), which would mean a layout mismatch.
//
// Where the library reads differently from IB's reference reader it is expected here
// as the library does it: tickReqParams' minTick read as an integer (0.01 -> 0), the
// tickPrice attribute mask as one canAutoExecute flag, no size tick derived from a bid
// price, tick-by-tick time as text.
//
// The frames sent at 193 are kept in tws_stoqey_market_requests.json (the format of
// tws_stoqey_requests.json); KELVARO_UPDATE_PEER_FIXTURE=1 writes the file anew.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { EventLog } = require('./peer_event_log');
const { startTws, fields, MD_REQUESTS } = require('../sim/tws_helpers');

const SIM_DIR = path.join(__dirname, '..', '..', 'sim');
const { IBApi, EventName, isNonFatalError } = require(path.join(SIM_DIR, 'node_modules', '@stoqey', 'ib'));
const FIXTURE = path.join(__dirname, 'tws_stoqey_market_requests.json');
const LIBRARY = '@stoqey/ib 1.6.10';

const REQUEST_NAMES = {
  71: 'startApi', 59: 'reqMarketDataType', 1: 'reqMktData', 2: 'cancelMktData', 10: 'reqMktDepth', 11: 'cancelMktDepth',
  97: 'reqTickByTickData', 98: 'cancelTickByTickData', 49: 'reqCurrentTime',
};
const EVENTS = ['server', 'nextValidId', 'currentTime', 'error', 'info', 'tickPrice', 'tickSize', 'tickString', 'tickGeneric',
  'marketDataType', 'tickReqParams', 'tickSnapshotEnd', 'updateMktDepth', 'updateMktDepthL2', 'tickByTickAllLast',
  'tickByTickBidAsk', 'tickByTickMidPoint'];

const AAPL = { symbol: 'AAPL', secType: 'STK', exchange: 'SMART', currency: 'USD' };
// As the terminal asks for quotes: the conId and primary exchange from contract details.
const AAPL_KNOWN = { ...AAPL, conId: 265598, primaryExch: 'NASDAQ' };

async function session(t, version) {
  const sim = await startTws(t, ['--server-version', String(version), '--md-ms', '0']);
  const ib = new IBApi({ host: '127.0.0.1', port: sim.port });
  const log = new EventLog(ib, EVENTS, EventName);
  t.after(() => ib.disconnect());
  ib.connect(2001);
  assert.equal((await log.take('server'))[0], version);
  await log.take('nextValidId');
  return { sim, ib, log };
}

// "name tickerId tickType" of each event, for comparing sequences.
const brief = (e) => `${e.name} ${e.args[0]}${['tickPrice', 'tickSize', 'tickString'].includes(e.name) ? ` ${e.args[1]}` : ''}`;

// The requests the terminal sends, in order; answers the frames the simulator recorded.
async function sendRequests({ sim, ib, log }) {
  ib.reqMarketDataType(3);
  ib.reqMktData(5002, AAPL_KNOWN, '', false, false);
  ib.cancelMktData(5002);
  ib.reqMktDepth(6001, AAPL, 10, true);
  ib.cancelMktDepth(6001, true);
  ib.reqTickByTickData(7002, AAPL, 'AllLast', 0, false);
  ib.cancelTickByTickData(7002);
  const answers = await log.settle(ib);
  assert.deepEqual(answers.filter((e) => e.name === 'error'), [], 'every request read and served');
  const { entries } = await sim.control({ cmd: 'record' });
  return entries.filter((e) => e.kind === 'frame' && e.fields[0] !== '49').map((e) => e.fields);
}

// The frames against the reference frames captured from the library (13.10 of the
// protocol notes), with the ticker ids and generic ticks of this run. IB's own client
// writes conId 0 where the library leaves it empty and cancelMktData version 2.
function checkReference(frames) {
  const ref = (name, patch = {}) => {
    const f = fields(MD_REQUESTS[name]);
    for (const [i, v] of Object.entries(patch)) f[i] = v;
    return f;
  };
  assert.deepEqual(frames.slice(1), [
    ref('typeDelayed'),
    ref('mktDataConId', { 16: '' }),
    ref('cancelMktData', { 2: '5002' }),
    ref('depthSmart'),
    ref('cancelDepthSmart'),
    ref('tbtAllLast'),
    ref('cancelTbt', { 1: '7002' }),
  ]);
  assert.deepEqual(frames[0], ['71', '2', '2001', '']);
}

function checkFixture(frames, version) {
  const fixture = {
    format: 'Frames sent by the client library, in sending order, as received by the simulator at the serverVersion below with '
      + 'clientId: each entry names the request and lists its fields (message id first) as texts, one per NUL-terminated field '
      + 'of the frame; the 4-byte length prefix is left out.',
    library: LIBRARY,
    serverVersion: 193,
    clientId: 2001,
    requests: frames.map((f) => ({ request: REQUEST_NAMES[f[0]] ?? `id ${f[0]}`, fields: f })),
  };
  if (version === 193 && process.env.KELVARO_UPDATE_PEER_FIXTURE === '1') {
    fs.writeFileSync(FIXTURE, `${JSON.stringify(fixture, null, 1)}\n`);
    return;
  }
  // The layouts have no version gate: every version sends the frames kept for 193.
  assert.deepEqual(JSON.parse(fs.readFileSync(FIXTURE, 'utf8')), fixture);
}

// Live top of book: the first answer as the library reports it, then ticks set by `quote`.
async function liveQuotes({ sim, ib, log }) {
  ib.reqMktData(5101, AAPL_KNOWN, '', false, false);
  const first = await log.settle(ib);
  assert.deepEqual(first.map(brief), [
    'marketDataType 5101', 'tickReqParams 5101',
    'tickPrice 5101 1', 'tickSize 5101 0', // the bid's size comes from the tickSize message only
    'tickPrice 5101 2', 'tickSize 5101 3', 'tickSize 5101 3',
    'tickPrice 5101 4', 'tickSize 5101 5', 'tickSize 5101 5',
    'tickSize 5101 8', 'tickPrice 5101 6', 'tickPrice 5101 7', 'tickPrice 5101 9', 'tickPrice 5101 14', 'tickString 5101 45',
  ]);
  assert.deepEqual(first[0].args, [5101, 1]);
  assert.deepEqual(first[1].args, [5101, 0, '9c0001', 3], 'minTick 0.01 read as an integer');
  const q = await sim.control({ cmd: 'quote', symbol: 'AAPL' });
  const value = (name, type) => first.find((e) => e.name === name && e.args[1] === type).args[2];
  assert.deepEqual([value('tickPrice', 1), value('tickSize', 0), value('tickPrice', 2), value('tickSize', 3), value('tickPrice', 4),
    value('tickSize', 5), value('tickSize', 8), value('tickPrice', 6), value('tickPrice', 7), value('tickPrice', 9), value('tickPrice', 14),
    value('tickString', 45)], [q.bid, q.bidSize, q.ask, q.askSize, q.last, q.lastSize, q.volume, q.high, q.low, q.close, q.open, String(q.lastTime)]);
  assert.deepEqual(first.filter((e) => e.name === 'tickPrice').map((e) => e.args[3]), [true, true, false, false, false, false, false],
    'canAutoExecute on bid and ask only');

  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150.25, ask: 150.26, bidSize: 300, askSize: 200 });
  const traded = await sim.control({ cmd: 'quote', symbol: 'AAPL', last: 150.25, lastSize: 0.5 });
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: null });
  const changes = (await log.settle(ib)).filter((e) => e.args[0] === 5101 && e.args[1] !== 6 && e.args[1] !== 7);
  assert.deepEqual(changes.map((e) => [e.name, ...e.args.slice(1)]), [
    ['tickPrice', 1, 150.25, true], ['tickSize', 0, 300],
    ['tickPrice', 2, 150.26, true], ['tickSize', 3, 200], ['tickSize', 3, 200],
    ['tickPrice', 4, 150.25, false], ['tickSize', 5, 0.5], ['tickSize', 5, 0.5], ['tickSize', 8, traded.volume],
    ['tickString', 45, String(traded.lastTime)],
    ['tickPrice', 1, -1, false], ['tickSize', 0, 0],
  ]);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150.24 });
  ib.cancelMktData(5101);

  ib.reqMktData(5103, AAPL, '', true, false);
  const snapshot = (await log.settle(ib)).filter((e) => e.args[0] === 5103);
  assert.deepEqual(snapshot.map(brief).slice(0, 3), ['marketDataType 5103', 'tickReqParams 5103', 'tickPrice 5103 1']);
  assert.deepEqual(snapshot.at(-1), { name: 'tickSnapshotEnd', args: [5103] });
}

// SMART depth (updateMktDepthL2 with the venue) and venue depth (updateMktDepth): the
// book kept from the library's events is ordered and its row 0 is the walk's quote.
async function depth({ sim, ib, log }) {
  ib.reqMktDepth(6101, AAPL, 10, true);
  ib.reqMktDepth(6102, { ...AAPL, exchange: 'ISLAND' }, 5, false);
  const books = { 6101: { 0: [], 1: [] }, 6102: { 0: [], 1: [] } };
  const apply = (events) => {
    for (const { name, args } of events) {
      if (name !== 'updateMktDepthL2' && name !== 'updateMktDepth') continue;
      const [id, position, ...rest] = args;
      const [operation, side, price, size] = name === 'updateMktDepthL2' ? rest.slice(1, 5) : rest;
      const rows = books[id][side];
      if (operation === 0) rows.splice(position, 0, { price, size });
      else if (operation === 1) rows[position] = { price, size };
      else rows.splice(position, 1);
    }
  };
  const first = await log.settle(ib);
  const l2 = first.filter((e) => e.name === 'updateMktDepthL2');
  assert.equal(l2.length, 20);
  assert.ok(l2.every(({ args }) => args[0] === 6101 && ['NSDQ', 'ARCA', 'BATS', 'EDGX', 'IEX'].includes(args[2]) && args[3] === 0 && args[7] === true));
  assert.equal(first.filter((e) => e.name === 'updateMktDepth' && e.args[0] === 6102).length, 10);
  apply(first);
  for (let step = 0; step < 10; step++) {
    const [q] = (await sim.control({ cmd: 'tick', symbol: 'AAPL' })).quotes;
    apply(await log.settle(ib));
    for (const [id, rows] of [[6101, 10], [6102, 5]]) {
      const bids = books[id][1];
      const asks = books[id][0];
      assert.deepEqual([bids.length, asks.length], [rows, rows]);
      assert.deepEqual([bids[0].price, bids[0].size, asks[0].price, asks[0].size], [q.bid, q.bidSize, q.ask, q.askSize]);
      for (let i = 1; i < rows; i++) assert.ok(bids[i].price < bids[i - 1].price && asks[i].price > asks[i - 1].price);
    }
  }
  ib.cancelMktDepth(6101, true);
  ib.cancelMktDepth(6102, false);
}

async function tickByTick({ sim, ib, log }) {
  ib.reqTickByTickData(7101, AAPL, 'AllLast', 0, false);
  ib.reqTickByTickData(7102, AAPL, 'BidAsk', 0, false);
  ib.reqTickByTickData(7103, AAPL, 'MidPoint', 0, false);
  await log.settle(ib);
  await sim.control({ cmd: 'quote', symbol: 'AAPL', bid: 150.1, ask: 150.12, bidSize: 100, askSize: 400 });
  const traded = await sim.control({ cmd: 'quote', symbol: 'AAPL', last: 150.11, lastSize: 250 });
  const got = await log.settle(ib);
  assert.deepEqual(got.map((e) => [e.name, ...e.args]), [
    ['tickByTickBidAsk', 7102, got[0].args[1], 150.1, 150.12, 100, 400, { bidPastLow: false, askPastHigh: false }],
    ['tickByTickMidPoint', 7103, got[1].args[1], 150.11],
    ['tickByTickAllLast', 7101, 2, String(traded.lastTime), 150.11, 250, { pastLimit: false, unreported: false }, got[2].args[6], ''],
  ]);
  assert.equal(typeof got[0].args[1], 'string', 'time passed on as text');
  assert.ok(Math.abs(Number(got[0].args[1]) - Date.now() / 1000) < 120);
  assert.match(got[2].args[6], /^[A-Z]+$/);
  for (const id of [7101, 7102, 7103]) ib.cancelTickByTickData(id);
}

// Delayed data: 10167 is a notice the library counts as non-fatal, then marketDataType
// 3 and the delayed tick ids with the walk's values.
async function delayed({ sim, ib, log }) {
  await sim.control({ cmd: 'faults', set: { noLiveData: true } });
  ib.reqMktData(5102, AAPL_KNOWN, '', false, false);
  const got = await log.settle(ib);
  const [err, code, id] = got[0].args;
  assert.deepEqual([got[0].name, code, id, err.message], ['error', 10167, 5102, 'Requested market data is not subscribed. Displaying delayed market data.']);
  assert.equal(isNonFatalError(code, err), true);
  assert.deepEqual(got.slice(1).map(brief), [
    'marketDataType 5102', 'tickPrice 5102 66', 'tickSize 5102 69', 'tickSize 5102 69', 'tickPrice 5102 67', 'tickSize 5102 70',
    'tickSize 5102 70', 'tickPrice 5102 68', 'tickSize 5102 71', 'tickSize 5102 71', 'tickSize 5102 74', 'tickPrice 5102 72',
    'tickPrice 5102 73', 'tickPrice 5102 75', 'tickPrice 5102 76', 'tickString 5102 88',
  ]);
  assert.deepEqual(got[1].args, [5102, 3]);
  const q = await sim.control({ cmd: 'quote', symbol: 'AAPL' });
  const value = (name, type) => got.find((e) => e.name === name && e.args[1] === type).args[2];
  assert.deepEqual([value('tickPrice', 66), value('tickPrice', 67), value('tickPrice', 68), value('tickSize', 74), value('tickString', 88)],
    [q.bid, q.ask, q.last, q.volume, String(q.lastTime)]);
  // Without a permission at all, nothing but 354.
  ib.reqMktData(5104, { ...AAPL, symbol: 'NESN', currency: 'CHF' }, '', false, false);
  const refused = await log.settle(ib);
  assert.deepEqual(refused.map((e) => [e.name, e.args[1], e.args[2], e.args[0].message]), [['error', 354, 5104, 'Requested market data is not subscribed.']]);
  assert.equal(isNonFatalError(354, refused[0].args[0]), false);
}

for (const version of [193, 176]) {
  test(`@stoqey/ib sends the market-data requests and decodes every market-data message at server version ${version}`, async (t) => {
    const s = await session(t, version);
    const frames = await sendRequests(s);
    checkReference(frames);
    checkFixture(frames, version);
    await liveQuotes(s);
    await depth(s);
    await tickByTick(s);
    await delayed(s);
    await s.log.settle(s.ib);
    assert.deepEqual(s.log.decodingErrors(), []);
    assert.deepEqual(s.log.entries.filter((e) => e.name === 'error' && ![10167, 354].includes(e.args[1])).map((e) => e.args[0].message), []);
  });
}
