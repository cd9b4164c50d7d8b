'use strict';
// Cross-check of `kelvaro-sim tws` with an independent TWS API client: the npm package
// @stoqey/ib 1.6.10 connects to the simulator, makes every request the terminal makes,
// and must decode every answer to the values the simulator means, with no decoding
// complaint ("unprocessed data", "underrun", unknown message). The run is repeated at
// several negotiated versions, which also checks the simulator's reading of the
// library's requests in each version's layout.
//
// The frames the library sends at 193 are compared with tws_stoqey_requests.json (format
// in that file's "format" key and in sim/README.md); set KELVARO_UPDATE_PEER_FIXTURE=1 to
// write the file anew from a run.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { EventLog } = require('./peer_event_log');
const { startTws } = require('../sim/tws_helpers');

const SIM_DIR = path.join(__dirname, '..', '..', 'sim');
const { IBApi, EventName } = require(path.join(SIM_DIR, 'node_modules', '@stoqey', 'ib'));
const FIXTURE = path.join(__dirname, 'tws_stoqey_requests.json');
const LIBRARY = '@stoqey/ib 1.6.10';

const TAGS = 'AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL';
const STOCK = (symbol) => ({ symbol, secType: 'STK', exchange: 'SMART', currency: 'USD' });

const REQUEST_NAMES = {
  71: 'startApi', 17: 'reqManagedAccts', 61: 'reqPositions', 64: 'cancelPositions', 16: 'reqAllOpenOrders',
  62: 'reqAccountSummary', 63: 'cancelAccountSummary', 92: 'reqPnL', 93: 'cancelPnL', 81: 'reqMatchingSymbols',
  9: 'reqContractDetails', 3: 'placeOrder', 4: 'cancelOrder', 8: 'reqIds', 49: 'reqCurrentTime',
};

const EVENTS = ['server', 'nextValidId', 'managedAccounts', 'position', 'positionEnd', 'openOrder', 'orderStatus', 'openOrderEnd',
  'accountSummary', 'accountSummaryEnd', 'pnl', 'symbolSamples', 'contractDetails', 'contractDetailsEnd', 'execDetails',
  'commissionReport', 'currentTime', 'error', 'info', 'disconnected'];

async function session(t, version) {
  const sim = await startTws(t, ['--server-version', String(version), '--manual-fills', '--pnl-ms', '0']);
  const ib = new IBApi({ host: '127.0.0.1', port: sim.port });
  const log = new EventLog(ib, EVENTS, EventName);
  t.after(() => ib.disconnect());
  ib.connect(2001);
  return { sim, ib, log };
}

async function connectAndLoad({ sim, ib, log }, version) {
  assert.equal((await log.take('server'))[0], version);
  assert.equal((await log.take('nextValidId'))[0], 1001);

  ib.reqManagedAccts();
  assert.equal((await log.take('managedAccounts'))[0], 'DU1234567,U7654321');

  ib.reqPositions();
  const positions = await log.between('position', 'positionEnd');
  assert.deepEqual(positions.map(([account, c, qty, cost]) => [account, c.conId, c.symbol, c.secType, c.currency, c.tradingClass, qty, cost]), [
    ['DU1234567', 265598, 'AAPL', 'STK', 'USD', 'NMS', 100, 150.25],
    ['DU1234567', 272093, 'MSFT', 'STK', 'USD', 'NMS', -20, 410.5],
    ['U7654321', 756733, 'SPY', 'STK', 'USD', 'SPY', 10, 500],
  ]);
  ib.cancelPositions();

  ib.reqAllOpenOrders();
  const start = log.cursor;
  await log.take('openOrderEnd');
  const seen = log.entries.slice(start, log.cursor);
  const opens = seen.filter((e) => e.name === 'openOrder').map((e) => e.args);
  assert.deepEqual(opens.map(([id, c, o, s]) => [id, c.conId, c.symbol, o.action, o.totalQuantity, o.orderType, o.lmtPrice, o.tif,
    o.account, o.clientId, String(o.permId), s.status, s.commission]), [
    [11, 272093, 'MSFT', 'BUY', 50, 'LMT', 300.5, 'GTC', 'DU1234567', 0, '1234567890123', 'Submitted', undefined],
    [12, 265598, 'AAPL', 'SELL', 10, 'LMT', 250, 'DAY', 'U7654321', 0, '1234567890124', 'PreSubmitted', undefined],
  ]);
  const statuses = seen.filter((e) => e.name === 'orderStatus').map((e) => e.args.slice(0, 5));
  assert.deepEqual(statuses, [[11, 'Submitted', 0, 50, 0], [12, 'PreSubmitted', 0, 10, 0]]);

  ib.reqAccountSummary(11, 'All', TAGS);
  const rows = await log.between('accountSummary', 'accountSummaryEnd');
  const value = (account, tag, currency) => rows.find((r) => r[1] === account && r[2] === tag && r[4] === currency)?.[3];
  assert.equal(value('DU1234567', 'NetLiquidation', 'USD'), '1025000.5');
  assert.equal(value('DU1234567', 'AccountType', ''), 'INDIVIDUAL');
  assert.equal(value('DU1234567', 'UnrealizedPnL', 'BASE'), '41.0');
  assert.equal(value('U7654321', 'AvailableFunds', 'USD'), '23843.0');
  assert.ok(rows.every((r) => r[0] === 11));
  ib.cancelAccountSummary(11);

  ib.reqPnL(12, 'DU1234567', '');
  assert.deepEqual(await log.take('pnl'), [12, 41, 41, 0]);
  ib.cancelPnL(12);

  ib.reqMatchingSymbols(14, 'AAPL');
  const [reqId, samples] = await log.take('symbolSamples');
  assert.equal(reqId, 14);
  assert.deepEqual(samples, [{
    contract: { conId: 265598, symbol: 'AAPL', secType: 'STK', primaryExch: 'NASDAQ', currency: 'USD', description: 'APPLE INC', issuerId: '' },
    derivativeSecTypes: ['CFD', 'OPT', 'IOPT', 'WAR'],
  }]);

  ib.reqContractDetails(13, STOCK('AAPL'));
  const [, aapl] = await log.take('contractDetails', (id) => id === 13);
  await log.take('contractDetailsEnd', (id) => id === 13);
  assert.deepEqual([aapl.contract.conId, aapl.contract.symbol, aapl.contract.currency, aapl.minTick, aapl.longName, aapl.timeZoneId, aapl.stockType],
    [265598, 'AAPL', 'USD', 0.01, 'APPLE INC', 'US/Eastern', 'COMMON']);
  assert.match(aapl.tradingHours, /^20250115:0400-20250115:2000;/);
  ib.reqContractDetails(15, { symbol: 'NESN', secType: 'STK', exchange: 'SMART' });
  ib.reqContractDetails(16, { symbol: 'VFIAX', secType: 'FUND' });
  ib.reqContractDetails(17, STOCK('NOPE'));
  const [, nesn] = await log.take('contractDetails', (id) => id === 15);
  assert.equal(nesn.longName, 'NESTL\u00c9 SA-REG', 'the \\u escape is decoded');
  if (version >= 186) assert.deepEqual(nesn.ineligibilityReasonList, [{ id: 'R1', description: 'not available for US residents' }]);
  const [, fund] = await log.take('contractDetails', (id) => id === 16);
  if (version >= 179) assert.equal(fund.fundName, 'Vanguard 500 Index Admiral');
  const [err] = await log.take('error', (_, code, id) => id === 17);
  assert.match(err.message, /No security definition/);
}

async function trade({ sim, ib, log }) {
  ib.placeOrder(1001, STOCK('AAPL'), { action: 'BUY', totalQuantity: 100, orderType: 'LMT', lmtPrice: 10.5, tif: 'DAY', account: 'DU1234567', transmit: true });
  await log.take('orderStatus', (id, status) => id === 1001 && status === 'PreSubmitted');
  await log.take('orderStatus', (id, status) => id === 1001 && status === 'Submitted');
  await sim.control({ cmd: 'fill', orderId: 1001 });
  const filled = await log.take('orderStatus', (id, status) => id === 1001 && status === 'Filled');
  assert.deepEqual(filled.slice(0, 5), [1001, 'Filled', 100, 0, 10.5]);
  const [execReqId, execContract, execution] = await log.take('execDetails');
  assert.equal(execReqId, -1);
  assert.equal(execContract.symbol, 'AAPL');
  assert.deepEqual([execution.orderId, execution.acctNumber, execution.side, execution.shares, execution.price, execution.cumQty, execution.avgPrice],
    [1001, 'DU1234567', 'BOT', 100, 10.5, 100, 10.5]);
  const [report] = await log.take('commissionReport');
  assert.deepEqual([report.execId, report.commission, report.currency, report.realizedPNL], [execution.execId, 1, 'USD', undefined]);

  ib.placeOrder(1002, STOCK('AAPL'), { action: 'SELL', totalQuantity: 100, orderType: 'MKT', tif: 'GTC', account: 'DU1234567', transmit: true });
  const sold = await log.take('orderStatus', (id, status) => id === 1002 && status === 'Filled');
  assert.equal(sold[4], 151.02);
  const [closing] = await log.take('commissionReport');
  // 200 shares at 80.375 now; 100 sold at 151.02, less 1.0 commission.
  assert.equal(closing.realizedPNL, 7063.5);

  ib.placeOrder(1003, STOCK('MSFT'), { action: 'BUY', totalQuantity: 5, orderType: 'LMT', lmtPrice: 400, tif: 'IOC', account: 'DU1234567', transmit: true });
  await log.take('orderStatus', (id, status) => id === 1003 && status === 'Submitted');
  ib.cancelOrder(1003);
  await log.take('orderStatus', (id, status) => id === 1003 && status === 'Cancelled');
  const [notice, code, id] = await log.take('error', (_, c, i) => i === 1003);
  assert.deepEqual([code, id], [202, 1003]);
  assert.match(notice.message, /Order Canceled/);

  ib.reqIds();
  assert.equal((await log.take('nextValidId'))[0], 1004);
  ib.reqCurrentTime();
  const [time] = await log.take('currentTime');
  assert.ok(Math.abs(time - Date.now() / 1000) < 60);
}

for (const version of [193, 188, 176]) {
  test(`@stoqey/ib decodes every answer at server version ${version}`, async (t) => {
    const s = await session(t, version);
    await connectAndLoad(s, version);
    await trade(s);
    assert.deepEqual(s.log.decodingErrors(), []);
    const frames = (await s.sim.control({ cmd: 'record' })).entries.filter((e) => e.kind === 'frame');
    // Every request was read under this version's layout: no error 320 went out.
    const refused = s.log.entries.filter((e) => e.name === 'error' && e.args[1] === 320);
    assert.deepEqual(refused, []);
    if (version === 193) checkFixture(frames);
  });
}

function checkFixture(frames) {
  const requests = frames.map((e) => ({ request: REQUEST_NAMES[e.fields[0]] ?? `id ${e.fields[0]}`, fields: e.fields }));
  const fixture = {
    format: 'Frames sent by the client library, in sending order, as received by the simulator at the serverVersion below with '
      + 'clientId: each entry names the request and lists its fields (message id first) as texts, one per NUL-terminated field '
      + 'of the frame; the 4-byte length prefix is left out.',
    library: LIBRARY,
    serverVersion: 193,
    clientId: 2001,
    requests,
  };
  if (process.env.KELVARO_UPDATE_PEER_FIXTURE === '1') {
    fs.writeFileSync(FIXTURE, `${JSON.stringify(fixture, null, 1)}\n`);
    return;
  }
  const stored = JSON.parse(fs.readFileSync(FIXTURE, 'utf8'));
  assert.deepEqual(stored, fixture);
}
