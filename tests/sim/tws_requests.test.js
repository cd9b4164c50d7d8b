'use strict';
// Answers of `kelvaro-sim tws` to every request it serves, field by field at 193, and
// the layouts that change with the negotiated version.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTws, connectReady, fields, PLACE_LMT_193 } = require('./tws_helpers');

const TAGS = 'AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL';

test('positions: every account\'s positions, then positionEnd; none after cancelPositions', async (t) => {
  const sim = await startTws(t, ['--manual-fills']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['61', '1']);
  const list = await c.until((f) => f[0] === '62');
  assert.deepEqual(list, [
    ['61', '3', 'DU1234567', '265598', 'AAPL', 'STK', '', '0.0', '', '', 'NASDAQ', 'USD', 'AAPL', 'NMS', '100', '150.25'],
    ['61', '3', 'DU1234567', '272093', 'MSFT', 'STK', '', '0.0', '', '', 'NASDAQ', 'USD', 'MSFT', 'NMS', '-20', '410.5'],
    ['61', '3', 'U7654321', '756733', 'SPY', 'STK', '', '0.0', '', '', 'ARCA', 'USD', 'SPY', 'SPY', '10', '500.0'],
    ['62', '1'],
  ]);
  c.send(['64', '1']);
  c.send(['3', ...fields(PLACE_LMT_193).slice(1)]);
  await c.next((f) => f[0] === '3' && f[2] === 'Submitted');
  await sim.control({ cmd: 'fill', orderId: 1001 });
  await c.next((f) => f[0] === '59');
  assert.equal((await c.quiet(100)).filter((f) => f[0] === '61').length, 0);
});

test('all open orders: openOrder and orderStatus per working order, then openOrderEnd', async (t) => {
  const sim = await startTws(t);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['16', '1']);
  const list = await c.until((f) => f[0] === '53');
  assert.deepEqual(list.map((f) => f.slice(0, 3)), [['5', '11', '272093'], ['3', '11', 'Submitted'], ['5', '12', '265598'], ['3', '12', 'PreSubmitted'], ['53', '1']]);
  const open = list[0];
  assert.equal(open.length, 133);
  assert.deepEqual([open[3], open[13], open[14], open[15], open[16], open[18], open[20], open[24], open[25], open[85]],
    ['MSFT', 'BUY', '50', 'LMT', '300.5', 'GTC', 'DU1234567', '0', '1234567890123', 'Submitted']);
  assert.deepEqual(list[1], ['3', '11', 'Submitted', '0', '50', '0.0', '1234567890123', '0', '0.0', '0', '', '0.0']);
});

test('account summary: the requested tags of both accounts, ledger rows, then the end', async (t) => {
  const sim = await startTws(t);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['62', '1', '11', 'All', TAGS]);
  const rows = await c.until((f) => f[0] === '64');
  assert.deepEqual(rows.at(-1), ['64', '1', '11']);
  const byKey = new Map(rows.slice(0, -1).map((f) => {
    assert.deepEqual(f.slice(0, 3), ['63', '1', '11']);
    return [`${f[3]} ${f[4]} ${f[6]}`, f[5]];
  }));
  const cases = [
    ['DU1234567 AccountType ', 'INDIVIDUAL'],
    ['DU1234567 NetLiquidation USD', '1025000.5'],
    ['DU1234567 EquityWithLoanValue USD', '1024500.0'],
    ['DU1234567 DayTradesRemaining ', '-1'],
    ['DU1234567 UnrealizedPnL BASE', '41.0'],
    ['DU1234567 RealizedPnL USD', '0.0'],
    ['U7654321 NetLiquidation USD', '25124.0'],
    ['U7654321 BuyingPower USD', '80000.0'],
  ];
  for (const [key, value] of cases) assert.equal(byKey.get(key), value, key);
  assert.equal(byKey.has('U7654321 SMA USD'), false, 'tags without a value are not reported');
  // Only asked tags come back.
  c.send(['62', '1', '12', 'All', 'NetLiquidation']);
  const only = await c.until((f) => f[0] === '64');
  assert.deepEqual(only.map((f) => (f[0] === '64' ? f : f.slice(3, 5))), [['DU1234567', 'NetLiquidation'], ['U7654321', 'NetLiquidation'], ['64', '1', '12']]);
});

test('PnL: at once, repeatedly, stopped by cancelPnL; an unknown account gets error 321', async (t) => {
  const sim = await startTws(t, ['--pnl-ms', '50']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['92', '12', 'DU1234567', '']);
  // AAPL 100 @ 150.25 at 151.02, MSFT -20 @ 410.5 at 412.3: 77 - 36 = 41.
  assert.deepEqual(await c.byId(94), ['94', '12', '41.0', '41.0', '0.0']);
  assert.deepEqual(await c.byId(94), ['94', '12', '41.0', '41.0', '0.0']);
  c.send(['93', '12']);
  await c.quiet(60);
  assert.deepEqual((await c.quiet(150)).filter((f) => f[0] === '94'), []);
  c.send(['92', '13', 'DU0000000', '']);
  const err = await c.byId(4, 13);
  assert.equal(err[3], '321');
});

// The symbols of a symbolSamples message, read entry by entry.
function sampleSymbols(f) {
  const out = [];
  let i = 3;
  for (let n = Number(f[2]); n > 0; n--) {
    out.push(f[i + 1]);
    i += 6 + Number(f[i + 5]) + 2;
  }
  assert.equal(i, f.length, 'entries fill the message exactly');
  return out;
}

test('matching symbols: symbol prefix first, then long names, with derivative types and description', async (t) => {
  const sim = await startTws(t);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['81', '14', 'aapl']);
  assert.deepEqual(await c.byId(79), ['79', '14', '1', '265598', 'AAPL', 'STK', 'NASDAQ', 'USD', '4', 'CFD', 'OPT', 'IOPT', 'WAR', 'APPLE INC', '']);
  c.send(['81', '15', 'n']);
  assert.deepEqual(sampleSymbols(await c.byId(79)), ['NESN', 'AAPL', 'VFIAX'], 'symbol matches before long-name matches');
  c.send(['81', '16', 'ZZZZ']);
  assert.deepEqual(await c.byId(79), ['79', '16', '0']);
});

test('contract details: the stock\'s data and the end; escaped long name; unknown symbol gives error 200', async (t) => {
  const sim = await startTws(t);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['9', '8', '13', '', 'AAPL', 'STK', '', '', '', '', 'SMART', '', 'USD', '', '', '', '', '', '']);
  const data = await c.byId(10);
  assert.deepEqual(data.slice(0, 22), ['10', '13', 'AAPL', 'STK', '', '', '0.0', '', 'SMART', 'USD', 'AAPL', 'NMS', 'NMS', '265598', '0.01', '',
    'ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,LMT,MKT,STP', 'SMART,AMEX,NYSE,CBOE,ISLAND,ARCA', '1', '0', 'APPLE INC', 'NASDAQ']);
  assert.equal(data[26], 'US/Eastern');
  assert.match(data[27], /^[0-9]{8}:[0-9]{4}-[0-9]{8}:[0-9]{4};/);
  assert.deepEqual(data.slice(31, 34), ['1', 'ISIN', 'US0378331005']);
  assert.deepEqual(data.slice(-2), ['100', '0'], 'no ineligibility reasons');
  assert.deepEqual(await c.byId(52), ['52', '1', '13']);
  c.send(['9', '8', '14', '', 'NESN', 'STK', '', '', '', '', 'SMART', '', '', '', '', '', '', '', '']);
  const nesn = await c.byId(10);
  assert.equal(nesn[20], 'NESTL\\u00c9 SA-REG');
  assert.deepEqual(nesn.slice(-3), ['1', 'R1', 'not available for US residents']);
  c.send(['9', '8', '15', '', 'NOPE', 'STK', '', '', '', '', 'SMART', '', 'USD', '', '', '', '', '', '']);
  assert.deepEqual(await c.byId(4, 15), ['4', '2', '15', '200', 'No security definition has been found for the request', '']);
});

test('reqIds answers the next order id, which moves past placed orders', async (t) => {
  const sim = await startTws(t, ['--manual-fills']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(['8', '1', '1']);
  assert.deepEqual(await c.byId(9), ['9', '1', '1001']);
  const order = fields(PLACE_LMT_193);
  order[1] = '1005';
  c.send(order);
  await c.byId(3);
  c.send(['8', '1', '1']);
  assert.deepEqual(await c.byId(9), ['9', '1', '1006']);
});

// Field counts by version, from the layouts' version gates.
function openOrderCount(v) {
  return 133 - (v < 193 ? 2 : 0) - (v < 189 ? 1 : 0) - (v < 185 ? 1 : 0) - (v < 184 ? 1 : 0) - (v < 183 ? 1 : 0) + (v < 177 ? 1 : 0);
}

test('version gates of openOrder, execDetails and contractData', async (t) => {
  const cases = [176, 177, 178, 181, 182, 183, 184, 185, 186, 188, 189, 192, 193];
  for (const version of cases) {
    const sim = await startTws(t, ['--server-version', String(version), '--fill-ms', '0']);
    const c = await connectReady(sim.port);
    const place = fields(PLACE_LMT_193);
    // The same plain order in this version's layout.
    if (version < 192) place.pop();
    if (version < 189) place.pop();
    if (version >= 187 && version <= 189) place.splice(place.length - (version >= 189 ? 1 : 0), 0, '', '2147483647');
    if (version < 184) place.pop();
    if (version < 183) place.pop();
    if (version < 177) place.splice(42, 0, '');
    c.send(place);
    const open = await c.byId(5);
    assert.equal(open.length, openOrderCount(version), `openOrder at ${version}`);
    assert.equal(open[85 + (version < 177 ? 1 : 0)], 'PreSubmitted', `status position at ${version}`);
    const exec = await c.byId(11);
    assert.equal(exec.length, version >= 178 ? 32 : 31, `execDetails at ${version}`);
    c.send(['9', '8', '1', '', 'VFIAX', 'FUND', '', '', '', '', 'SMART', '', 'USD', '', '', '', '', '', '']);
    const fund = await c.byId(10);
    const expected = 42 + (version >= 182 ? 1 : 0) + (version >= 179 ? 17 : 0) + (version >= 186 ? 1 : 0);
    assert.equal(fund.length, expected, `contractData (fund) at ${version}`);
    assert.equal(fund[4 + (version >= 182 ? 2 : 1)], '0.0', `strike position at ${version}`);
    c.close();
    process.kill(sim.proc.pid, 'SIGTERM');
    await sim.exited;
  }
});

test('the same placeOrder frame is refused with 320 under a version whose layout it does not fit', async (t) => {
  const sim = await startTws(t, ['--server-version', '185']);
  const c = await connectReady(sim.port);
  t.after(() => c.close());
  c.send(fields(PLACE_LMT_193));
  const err = await c.byId(4, -1);
  assert.equal(err[3], '320');
  assert.match(err[4], /placeOrder: 2 field\(s\) left over/);
  const { orders } = await sim.control({ cmd: 'orders' });
  assert.equal(orders.some((o) => o.orderId === 1001), false);
});
