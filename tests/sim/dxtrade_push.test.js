'use strict';
// The push connector of `kelvaro-sim dxtrade`: first frame, market data, pings, what
// the client sends, and the checks on the upgrade request.
const test = require('node:test');
const assert = require('node:assert/strict');
const { CONNECT_QUERY, UUID, delay, startSim, openPush, splitByLengths, envelopes, rawExchange, parseHttpResponse } = require('./helpers');

const METRIC_KEYS = [
  'availableFunds', 'openPl', 'equity', 'initialMargin', 'maintenanceMargin', 'netLiquidation',
  'cashWithoutLoan', 'stockBuyingPower', 'settledFunds', 'dayClosedPl', 'dayNetPl', 'dayOpenPl',
];

const isCents = (x) => typeof x === 'number' && Math.abs(x * 100 - Math.round(x * 100)) < 1e-6;

test('first frame: tracking id, then the eight starting messages with consistent contents', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const push = openPush(sim.port);
  const frame = await push.next();
  const parts = splitByLengths(frame);

  assert.match(parts[0], UUID);
  const messages = parts.slice(1).map((text) => JSON.parse(text));
  for (const m of messages) assert.deepEqual(Object.keys(m), ['type', 'accountId', 'body']);
  const byType = Object.fromEntries(messages.map((m) => [m.type, m]));
  assert.deepEqual(messages.map((m) => m.type), [
    'ACCOUNTS', 'ACCOUNT_METRICS', 'INSTRUMENTS', 'POSITIONS', 'ORDERS',
    'USER_SETTINGS', 'CMEG_DEFAULT_BROKERAGE_ROUTING', 'SHORT_LOCATE_DESTINATIONS',
  ]);

  const { currentAccount, availableAccounts } = byType.ACCOUNTS.body;
  assert.equal(availableAccounts.length, 2);
  assert.deepEqual(availableAccounts.map((a) => a.paperMoney).sort(), [false, true]);
  for (const a of availableAccounts) assert.equal(typeof a.id, 'number');
  assert.equal(currentAccount.paperMoney, true);
  assert.ok(availableAccounts.some((a) => a.id === currentAccount.id));
  const current = currentAccount.id;
  const currentText = String(current);

  assert.equal(byType.ACCOUNT_METRICS.accountId, current);
  for (const key of METRIC_KEYS) assert.equal(typeof byType.ACCOUNT_METRICS.body.allMetrics[key], 'number', key);

  // Positions and orders belong to the current account; their text fields carry the id as text.
  const instrumentIds = new Set(byType.INSTRUMENTS.body.map((i) => i.id));
  assert.equal(byType.POSITIONS.accountId, current);
  assert.ok(byType.POSITIONS.body.length > 0);
  for (const p of byType.POSITIONS.body) {
    assert.equal(p.accountId, currentText);
    assert.ok(instrumentIds.has(p.positionKey.instrumentId), 'position refers to a pushed instrument');
  }
  assert.equal(byType.ORDERS.accountId, current);
  assert.ok(byType.ORDERS.body.length > 0);
  for (const o of byType.ORDERS.body) {
    assert.equal(o.account, currentText);
    assert.equal(typeof o.orderChainId, 'number');
    assert.equal(typeof o.version, 'number');
    assert.equal(typeof o.finalStatus, 'boolean');
    assert.equal(o.finalStatus, o.status !== 'WORKING');
    assert.ok(Number.isSafeInteger(o.createdTime));
    const symbols = Object.keys(o.instruments);
    assert.equal(symbols.length, 1);
    assert.equal(o.legs[0].instrument, symbols[0]);
  }
  assert.ok(byType.ORDERS.body.some((o) => o.status === 'WORKING'));

  const settings = byType.USER_SETTINGS.body.settings;
  for (const v of Object.values(settings)) assert.equal(typeof v, 'string');
  assert.equal(settings[`DEFAULT_ORDER_ROUTE_${currentText} STOCK`], 'SMART');
  const routes = byType.CMEG_DEFAULT_BROKERAGE_ROUTING.body.defaultRoutes;
  assert.deepEqual(Object.keys(routes).sort(), availableAccounts.map((a) => String(a.id)).sort());
  for (const r of Object.values(routes)) assert.equal(typeof r.STOCK, 'string');
  const codes = byType.SHORT_LOCATE_DESTINATIONS.body.destinationCodes;
  assert.ok(codes.length > 0 && codes.every((c) => typeof c === 'string' && c !== ''));

  // A second connection gets a tracking id of its own; the record and the control
  // endpoint name the same ids.
  const second = openPush(sim.port);
  const secondId = splitByLengths(await second.next())[0];
  assert.notEqual(secondId, parts[0]);
  const { connections } = await sim.control({ cmd: 'connections' });
  assert.deepEqual(connections.map((c) => c.trackingId), [parts[0], secondId]);
  const opens = await sim.record((e) => e.kind === 'ws-open');
  assert.deepEqual(opens.map((e) => e.trackingId), [parts[0], secondId]);
});

test('market data: subscribed symbols only, prices in cents, books ordered around the quote', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const push = openPush(sim.port);
  await push.next();
  await sim.control({ cmd: 'subscribe', quotes: ['AAPL', 'NEWCO'], depth: ['MSFT'], timeAndSales: ['TSLA'] });

  const volumes = new Map();
  let trades = 0;
  let sales = 0;
  for (let i = 0; i < 15; i++) {
    await sim.control({ cmd: 'tick' });
    const ms = envelopes(await push.next());
    const quote = ms.find((m) => m.type === 'QUOTE');
    assert.deepEqual(quote.body.map((q) => q.symbol), ['AAPL', 'NEWCO']);
    for (const q of quote.body) {
      assert.ok(isCents(q.bid) && isCents(q.ask) && q.bid > 0 && q.bid < q.ask, JSON.stringify(q));
      assert.ok(Number.isSafeInteger(q.date));
    }
    for (const tr of ms.find((m) => m.type === 'TRADE')?.body ?? []) {
      trades += 1;
      assert.ok(['AAPL', 'NEWCO'].includes(tr.symbol));
      assert.ok(isCents(tr.last) && Number.isSafeInteger(tr.volume) && Number.isSafeInteger(tr.quantity));
      assert.ok(tr.volume > (volumes.get(tr.symbol) ?? 0), 'day volume grows');
      volumes.set(tr.symbol, tr.volume);
    }
    const books = ms.find((m) => m.type === 'LADDER').body;
    assert.deepEqual(books.map((b) => b.orderBookSymbol), [
      { symbol: 'MSFT', modelFilter: 'ORDER' },
      { symbol: 'MSFT', modelFilter: 'COMPOSITE_REGIONAL' },
    ]);
    const { bids, asks } = books[0];
    assert.equal(bids.length, 5);
    assert.equal(asks.length, 5);
    assert.ok(bids[0].price < asks[0].price);
    for (let k = 1; k < 5; k++) {
      assert.ok(bids[k].price < bids[k - 1].price && asks[k].price > asks[k - 1].price);
    }
    for (const level of [...bids, ...asks]) {
      assert.ok(Number.isSafeInteger(level.size) && level.size > 0);
      assert.equal(level.marketMakerTOs.reduce((sum, m) => sum + m.size, 0), level.size);
      for (const m of level.marketMakerTOs) assert.ok(typeof m.exchangeCode === 'string' && m.size > 0);
    }
    const tas = ms.find((m) => m.type === 'TIME_AND_SALE').body;
    assert.deepEqual(tas.map((s) => s.symbol), ['TSLA']);
    for (const e of tas[0].list) {
      sales += 1;
      assert.ok(Number.isSafeInteger(e.time) && typeof e.price === 'number' && typeof e.size === 'number');
    }
  }
  assert.ok(trades > 0 && sales > 0, 'some ticks carry trades and sales');

  await sim.control({ cmd: 'unsubscribe', quotes: ['AAPL'], depth: ['MSFT'], timeAndSales: ['TSLA'] });
  await sim.control({ cmd: 'tick' });
  const after = envelopes(await push.next());
  assert.deepEqual([...new Set(after.map((m) => m.type))].filter((x) => x !== 'TRADE'), ['QUOTE']);
  assert.deepEqual(after[0].body.map((q) => q.symbol), ['NEWCO']);
});

test('quote walk: the same seed repeats the prices, another seed does not', async (t) => {
  async function prices(seed) {
    const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0', '--seed', String(seed)]);
    const push = openPush(sim.port);
    await push.next();
    await sim.control({ cmd: 'subscribe', quotes: ['SPY', 'XYZ'] });
    const out = [];
    for (let i = 0; i < 5; i++) {
      const { messages } = await sim.control({ cmd: 'tick' });
      out.push(messages[0].body.map((q) => [q.bid, q.ask]));
    }
    push.close();
    await sim.stop();
    return out;
  }
  const a = await prices(7);
  assert.deepEqual(await prices(7), a);
  assert.notDeepEqual(await prices(8), a);
});

test('ticks run on their own and reach every open connection', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '30', '--ping-ms', '0']);
  const one = openPush(sim.port);
  const two = openPush(sim.port);
  await one.next();
  await two.next();
  await sim.control({ cmd: 'subscribe', quotes: ['QQQ'] });
  for (const push of [one, two]) {
    const m = envelopes(await push.next(1000));
    assert.equal(m[0].type, 'QUOTE');
    assert.equal(m[0].body[0].symbol, 'QQQ');
  }
});

test('pings carry a numbered payload and the pongs are recorded', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '60']);
  const push = openPush(sim.port);
  const pings = [];
  push.ws.on('ping', (data) => pings.push(data.toString()));
  await push.next();
  const pongs = await sim.waitForRecord((e) => e.kind === 'ws' && e.opcode === 'pong' && e.data === 'ping-2');
  assert.equal(pongs[0].connection, 1);
  assert.deepEqual(pings.slice(0, 2), ['ping-1', 'ping-2']);
});

test('keep-alive "X" is recorded and not answered', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const push = openPush(sim.port);
  await push.next();
  push.ws.send('X');
  const [entry] = await sim.waitForRecord((e) => e.kind === 'ws' && e.opcode === 'text');
  assert.equal(entry.data, 'X');
  assert.equal(entry.connection, 1);
  await delay(150);
  assert.equal(push.pending(), 0);
});

test('SAVE_USER_SETTINGS from the client is merged and the whole map pushed back', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const push = openPush(sim.port);
  const first = splitByLengths(await push.next()).slice(1).map((x) => JSON.parse(x));
  const before = first.find((m) => m.type === 'USER_SETTINGS').body.settings;
  const key = 'DEFAULT_ORDER_ROUTE_10245672 STOCK';

  // Malformed bodies change nothing and send nothing.
  for (const bad of [
    { body: { settings: { [key]: 42 } }, type: 'SAVE_USER_SETTINGS' },
    { body: { settings: ['x'] }, type: 'SAVE_USER_SETTINGS' },
    { body: null, type: 'SAVE_USER_SETTINGS' },
  ]) {
    push.ws.send(JSON.stringify(bad));
  }
  // The client's frame, byte for byte as it writes it.
  push.ws.send(`{"body":{"settings":{"${key}":"ARCA"}},"type":"SAVE_USER_SETTINGS"}`);
  const [reply] = envelopes(await push.next());
  assert.equal(reply.type, 'USER_SETTINGS');
  assert.deepEqual(reply.body.settings, { ...before, [key]: 'ARCA' });
  assert.equal(push.pending(), 0);
});

test('upgrade requests: headers recorded in received order; bad path or query refused', async (t) => {
  const sim = await startSim(t, ['--tick-ms', '0', '--ping-ms', '0']);
  const headers = [
    ['Host', `127.0.0.1:${sim.port}`],
    ['Cookie', 'JSESSIONID=abc; other=1'],
    ['Origin', `http://127.0.0.1:${sim.port}`],
    ['Connection', 'Upgrade'],
    ['Upgrade', 'websocket'],
    ['Sec-WebSocket-Version', '13'],
    ['Sec-WebSocket-Key', 'dGhlIHNhbXBsZSBub25jZQ=='],
  ];
  const request = (target) => `GET ${target} HTTP/1.1\r\n${headers.map(([n, v]) => `${n}: ${v}\r\n`).join('')}\r\n`;
  const without = (name) => CONNECT_QUERY.split('&').filter((p) => !p.startsWith(`${name}=`)).join('&');

  const cases = [
    { target: `/client/connector?${CONNECT_QUERY}`, status: 101 },
    { target: `/client/other?${CONNECT_QUERY}`, status: 404 },
    { target: '/client/connector', status: 400 },
    { target: `/client/connector?${without('X-Atmosphere-TrackMessageSize')}`, status: 400, text: 'X-Atmosphere-TrackMessageSize' },
    { target: `/client/connector?${CONNECT_QUERY.replace('Transport=websocket', 'Transport=long-polling')}`, status: 400, text: 'X-Atmosphere-Transport' },
    { target: `/client/connector?${without('X-Atmosphere-tracking-id')}`, status: 400, text: 'X-Atmosphere-tracking-id' },
  ];
  for (const c of cases) {
    const answer = await rawExchange(sim.port, request(c.target), c.status === 101 ? 300 : 3000);
    const res = parseHttpResponse(answer);
    assert.equal(res.status, c.status, c.target);
    if (c.status === 101) {
      assert.deepEqual(res.headers.find(([n]) => n === 'sec-websocket-accept'), ['sec-websocket-accept', 's3pPLMBiTxaQ9kYGzzhZRbK+xOo=']);
    }
    if (c.text) assert.match(res.body, new RegExp(c.text));
  }

  const recorded = await sim.record((e) => e.kind === 'http');
  assert.deepEqual(recorded.map((e) => [e.upgrade, e.method, e.path]), cases.map((c) => [true, 'GET', c.target]));
  for (const e of recorded) assert.deepEqual(e.headers, headers);
});
