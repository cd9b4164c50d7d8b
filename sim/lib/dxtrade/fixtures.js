'use strict';
// Starting data of the simulated DXtrade login: one paper and one live account, their
// balances, positions and orders, the instruments they refer to and the user's
// broker-side settings. Every call builds fresh objects, so a state can change its copy.
//
// Wire forms follow what DXtrade sends:
// - account ids are JSON numbers in ACCOUNTS ("id") and in the push envelope
//   ("accountId"); record fields typed as text (order "account", position "accountId")
//   and map keys (routes, setting keys) carry the same id as decimal text;
// - order and chain ids are JSON numbers;
// - orders carry "instruments" (keyed by symbol) and a signed "quantity" but neither
//   "instrument" nor "side", "timeInForce" but not "tif", and "createdTime" /
//   "modifiedTime" / "lastFillTime" in epoch milliseconds instead of ISO texts; an
//   average price that is not known yet is the text "NaN".

const PAPER_ID = 10245671;
const LIVE_ID = 10245672;
const USER_LOGIN = 'sim-trader';

// symbol, instrument id, description, type, exchange, base price for the quote walk.
const INSTRUMENTS = [
  ['AAPL', 3001, 'Apple Inc.', 'STOCK', 'NASDAQ', 189.5],
  ['MSFT', 3002, 'Microsoft Corporation', 'STOCK', 'NASDAQ', 412.3],
  ['TSLA', 3003, 'Tesla, Inc.', 'STOCK', 'NASDAQ', 248.75],
  ['NVDA', 3004, 'NVIDIA Corporation', 'STOCK', 'NASDAQ', 121.4],
  ['SPY', 3005, 'SPDR S&P 500 ETF Trust', 'ETF', 'NYSE ARCA', 521.1],
  ['QQQ', 3006, 'Invesco QQQ Trust', 'ETF', 'NASDAQ', 442.6],
];

function instrumentRecord([symbol, id, description, type, exchange]) {
  return {
    id,
    symbol,
    description,
    type,
    subtype: null,
    currency: 'USD',
    currencyPrecision: 2,
    precision: 2,
    pipsSize: 0.01,
    quantityIncrement: 1,
    quantityPrecision: 0,
    priceIncrement: 0.01,
    lotSize: 1,
    multiplier: 1,
    open: true,
    tradingHours: 'America/New_York 09:30-16:00',
    additionalFields: { exchange, shortable: 'true' },
  };
}

function instrumentsBySymbol() {
  const map = new Map();
  for (const def of INSTRUMENTS) map.set(def[0], instrumentRecord(def));
  return map;
}

function basePrices() {
  return new Map(INSTRUMENTS.map((def) => [def[0], def[5]]));
}

// The per-order "instruments" object: the instrument the order trades, keyed by symbol.
function orderInstruments(instruments, symbol) {
  const inst = instruments.get(symbol);
  return { [symbol]: { id: inst.id, symbol, type: inst.type, currency: inst.currency } };
}

function order(instruments, o) {
  const remaining = Math.abs(o.quantity) - o.filled;
  return {
    account: String(o.account),
    orderId: o.id,
    orderCode: o.code,
    version: o.version,
    clientOrderId: o.code,
    actionCode: o.actionCode,
    legCount: 1,
    type: 'LIMIT',
    status: o.status,
    finalStatus: o.status !== 'WORKING',
    legs: [
      {
        instrument: o.symbol,
        positionEffect: o.effect,
        price: o.limit,
        legRatio: 1,
        quantity: o.quantity,
        filledQuantity: o.filled,
        remainingQuantity: remaining,
        averagePrice: o.average ?? 'NaN',
      },
    ],
    orderChainId: o.id,
    quantity: o.quantity,
    limitPrice: o.limit,
    averagePrice: o.average ?? 'NaN',
    filledQuantity: o.filled,
    remainingQuantity: remaining,
    timeInForce: 'DAY',
    instruments: orderInstruments(instruments, o.symbol),
    createdTime: o.created,
    modifiedTime: o.modified,
    ...(o.lastFill ? { lastFillTime: o.lastFill } : {}),
  };
}

function position(p) {
  return {
    uid: p.uid,
    accountId: String(p.account),
    positionKey: { instrumentId: p.instrumentId, positionCode: p.uid },
    quantity: p.quantity,
    cost: p.quantity * p.price,
    costBasis: p.price,
    openCost: p.quantity * p.price,
    marginRate: 0.25,
    time: p.time,
    modifiedTime: p.time,
    userLogin: USER_LOGIN,
    takeProfit: null,
    stopLoss: null,
    ...(p.symbol ? { symbol: p.symbol } : {}),
  };
}

function metrics(m) {
  return {
    availableFunds: m.cash - m.margin,
    openPl: m.openPl,
    equity: m.cash + m.openPl,
    initialMargin: m.margin,
    maintenanceMargin: m.margin * 0.8,
    netLiquidation: m.cash + m.openPl,
    cashWithoutLoan: m.cash,
    stockBuyingPower: (m.cash - m.margin) * 4,
    settledFunds: m.cash,
    dayClosedPl: m.dayClosed,
    dayNetPl: m.dayClosed + m.openPl,
    dayOpenPl: m.openPl,
    // DXtrade sends more figures than the client reads.
    marginCallLevel: 0.25,
  };
}

function initialData(now) {
  const instruments = instrumentsBySymbol();
  const min = 60 * 1000;
  const accounts = [
    {
      id: PAPER_ID,
      accountCode: 'SIMPAPER01',
      paperMoney: true,
      cashType: 'MARGIN',
      tradeAssetTypes: ['STOCK', 'ETF'],
      currency: 'USD',
    },
    {
      id: LIVE_ID,
      accountCode: 'SIMLIVE01',
      paperMoney: false,
      cashType: 'MARGIN',
      tradeAssetTypes: ['STOCK', 'ETF'],
      currency: 'USD',
    },
  ];
  const paper = String(PAPER_ID);
  const live = String(LIVE_ID);
  return {
    accounts,
    currentAccountId: paper,
    metrics: new Map([
      [paper, metrics({ cash: 100000, margin: 7788, openPl: 0, dayClosed: 0 })],
      [live, metrics({ cash: 25000, margin: 2061.5, openPl: 0, dayClosed: 0 })],
    ]),
    positions: new Map([
      [
        paper,
        [
          // No "symbol": the client fills it from the instrument list by instrument id.
          position({ uid: '1732000001', account: PAPER_ID, instrumentId: 3001, quantity: 100, price: 187.2, time: now - 90 * min }),
          position({ uid: '1732000002', account: PAPER_ID, instrumentId: 3003, quantity: -50, price: 248.4, time: now - 60 * min, symbol: 'TSLA' }),
        ],
      ],
      [live, [position({ uid: '1732000003', account: LIVE_ID, instrumentId: 3002, quantity: 20, price: 412.3, time: now - 30 * min, symbol: 'MSFT' })]],
    ]),
    orders: new Map([
      [
        paper,
        [
          order(instruments, { account: PAPER_ID, id: 5301, code: 'gwt-uid-4821-sim-0001', version: 3, actionCode: 'NEW', symbol: 'AAPL', effect: 'OPENING', status: 'COMPLETED', quantity: 100, filled: 100, limit: 187.25, average: 187.2, created: now - 91 * min, modified: now - 90 * min, lastFill: now - 90 * min }),
          order(instruments, { account: PAPER_ID, id: 5302, code: 'gwt-uid-5113-sim-0002', version: 2, actionCode: 'NEW', symbol: 'TSLA', effect: 'OPENING', status: 'COMPLETED', quantity: -50, filled: 50, limit: 248.4, average: 248.4, created: now - 61 * min, modified: now - 60 * min, lastFill: now - 60 * min }),
          order(instruments, { account: PAPER_ID, id: 5303, code: 'gwt-uid-6020-sim-0003', version: 2, actionCode: 'CANCEL', symbol: 'TSLA', effect: 'OPENING', status: 'CANCELED', quantity: -25, filled: 0, limit: 260, created: now - 45 * min, modified: now - 40 * min }),
          order(instruments, { account: PAPER_ID, id: 5304, code: 'gwt-uid-7342-sim-0004', version: 1, actionCode: 'NEW', symbol: 'AAPL', effect: 'OPENING', status: 'WORKING', quantity: 100, filled: 0, limit: 185, created: now - 20 * min, modified: now - 20 * min }),
        ],
      ],
      [live, []],
    ]),
    instruments,
    userSettings: {
      [`DEFAULT_ORDER_ROUTE_${paper} STOCK`]: 'SMART',
      CHART_THEME: 'dark',
      ORDER_CONFIRMATION: 'false',
    },
    defaultRoutes: {
      [paper]: { STOCK: 'SMART', ETF: 'SMART' },
      [live]: { STOCK: 'ARCA' },
    },
    shortLocateDestinations: ['LOCATE1', 'LOCATE2'],
    basePrices: basePrices(),
  };
}

module.exports = { PAPER_ID, LIVE_ID, USER_LOGIN, initialData };
