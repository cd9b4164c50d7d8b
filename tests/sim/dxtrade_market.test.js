'use strict';
// Look-ups and market-data subscriptions of `kelvaro-sim dxtrade` over REST.
const test = require('node:test');
const assert = require('node:assert/strict');
const { delay, startSim, WebClient, nextMessages } = require('./helpers');

const QUIET = ['--tick-ms', '0', '--ping-ms', '0'];
const SEARCH = '/api/suggest/multiasset?text=%s&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE';

test('suggest: symbol and description hits, type filter, query values decoded', async (t) => {
  const sim = await startSim(t, QUIET);
  const web = new WebClient(sim);
  const names = async (target) => {
    const answer = await web.request('GET', target);
    assert.equal(answer.status, 200, target);
    return answer.json.root.suggests.map((s) => s.name);
  };
  const cases = [
    [SEARCH.replace('%s', 'AAPL'), ['AAPL']],
    [SEARCH.replace('%s', 'q'), ['QQQ']],
    [SEARCH.replace('%s', 's%26p'), ['SPY']], // "&" inside the value
    [SEARCH.replace('%s', 'tesla%2C+inc'), ['TSLA']], // "," escaped, "+" for the blank
    [SEARCH.replace('%s', 'corporation'), ['MSFT', 'NVDA']],
    ['/api/suggest/multiasset?text=q&instrumentTypes=STOCK&groupBy=NONE', []],
    [SEARCH.replace('%s', ''), []],
    [SEARCH.replace('%s', 'nothing-like-this'), []],
  ];
  for (const [target, expected] of cases) assert.deepEqual(await names(target), expected, target);

  const [hit] = (await web.request('GET', SEARCH.replace('%s', 'NVDA'))).json.root.suggests;
  assert.deepEqual(hit, { id: 3004, name: 'NVDA', description: 'NVIDIA Corporation', type: 'STOCK', exchange: 'NASDAQ', tickSize: 0.01 });
});

test('instrument info: the instrument record; unknown or missing symbols refused', async (t) => {
  const sim = await startSim(t, QUIET);
  const web = new WebClient(sim);
  const info = await web.request('GET', '/api/instruments/info?symbol=SPY&timezoneOffset=-300&withExDividends=true');
  assert.equal(info.status, 200);
  for (const key of ['id', 'symbol', 'description', 'type', 'currency', 'currencyPrecision', 'precision', 'pipsSize', 'quantityIncrement',
    'quantityPrecision', 'priceIncrement', 'lotSize', 'multiplier', 'open', 'tradingHours', 'additionalFields']) {
    assert.ok(key in info.json, key);
  }
  assert.deepEqual([info.json.id, info.json.symbol, info.json.type], [3005, 'SPY', 'ETF']);
  for (const v of Object.values(info.json.additionalFields)) assert.equal(typeof v, 'string');

  for (const [target, status] of [
    ['/api/instruments/info?symbol=ZZZZ&timezoneOffset=-300&withExDividends=true', 404],
    ['/api/instruments/info?symbol=spy', 404],
    ['/api/instruments/info?timezoneOffset=-300', 400],
  ]) {
    assert.equal((await web.request('GET', target)).status, status, target);
  }
});

test('subscriptions: quotes at once and on every tick, depth and time and sales on ticks, removal stops them', async (t) => {
  const sim = await startSim(t, QUIET);
  const web = new WebClient(sim);
  const push = web.push();
  await push.next();

  assert.equal((await web.request('PUT', '/api/instruments/subscribeInstrumentSymbols', { body: { instruments: ['AAPL', 'NEWCO'] } })).status, 200);
  const instruments = await nextMessages(push);
  assert.deepEqual(instruments.types, ['INSTRUMENTS']);
  assert.deepEqual(instruments.byType.INSTRUMENTS.body.map((i) => i.symbol), ['AAPL']);

  assert.equal((await web.request('PUT', '/api/marketdata', { body: { symbolsToAdd: ['AAPL', 'NEWCO'], symbolsToRemove: [] } })).status, 200);
  const snapshot = await nextMessages(push);
  assert.deepEqual(snapshot.types, ['QUOTE']);
  assert.deepEqual(snapshot.byType.QUOTE.body.map((q) => q.symbol), ['AAPL', 'NEWCO']);
  for (const q of snapshot.byType.QUOTE.body) assert.ok(q.bid < q.ask);

  const depth = (symbol) => [{ modelFilter: 'ORDER', symbol }, { modelFilter: 'COMPOSITE_REGIONAL', symbol }];
  await web.request('PUT', '/api/marketdepth', { body: { symbolsToAdd: depth('MSFT'), symbolsToRemove: [] } });
  await web.request('PUT', '/api/timeandsale', { body: { symbolsToAdd: ['TSLA'], symbolsToRemove: [] } });
  await sim.control({ cmd: 'tick' });
  const tick = await nextMessages(push);
  assert.deepEqual(tick.types.filter((x) => x !== 'TRADE'), ['QUOTE', 'LADDER', 'TIME_AND_SALE']);
  assert.deepEqual(tick.byType.QUOTE.body.map((q) => q.symbol), ['AAPL', 'NEWCO']);
  assert.deepEqual(tick.byType.LADDER.body.map((b) => [b.orderBookSymbol.symbol, b.orderBookSymbol.modelFilter]), [['MSFT', 'ORDER'], ['MSFT', 'COMPOSITE_REGIONAL']]);
  assert.deepEqual(tick.byType.TIME_AND_SALE.body.map((s) => s.symbol), ['TSLA']);

  await web.request('PUT', '/api/marketdata', { body: { symbolsToAdd: [], symbolsToRemove: ['AAPL', 'NEWCO'] } });
  await web.request('PUT', '/api/marketdepth', { body: { symbolsToAdd: [], symbolsToRemove: depth('MSFT') } });
  const last = await web.request('PUT', '/api/timeandsale', { body: { symbolsToAdd: [], symbolsToRemove: ['TSLA'] } });
  assert.deepEqual(last.json, { quotes: [], depth: [], timeAndSales: [] });
  assert.deepEqual((await sim.control({ cmd: 'tick' })).messages, []);
  await delay(50);
  assert.equal(push.pending(), 0);

  const refused = [
    ['/api/marketdata', '{"symbolsToAdd":"AAPL"}'],
    ['/api/marketdata', '{"symbolsToAdd":[""]}'],
    ['/api/marketdepth', '{"symbolsToAdd":["MSFT"]}'],
    ['/api/marketdepth', '{"symbolsToAdd":[{"modelFilter":"MBO","symbol":"MSFT"}]}'],
    ['/api/timeandsale', '{"symbolsToRemove":[1]}'],
    ['/api/instruments/subscribeInstrumentSymbols', '{"instruments":null}'],
    ['/api/timeandsale', 'nope'],
  ];
  for (const [target, body] of refused) assert.equal((await web.request('PUT', target, { body })).status, 400, `${target} ${body}`);
});
