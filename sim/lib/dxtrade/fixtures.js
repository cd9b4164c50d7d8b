'use strict';
// Starting data of the simulated DXtrade login: one paper and one live account, their
// balances, positions, today's orders and the order history of earlier days, the
// instruments they refer to and the user's broker-side settings. Every call builds
// fresh objects, so a state can change its copy.
//
// Wire forms follow what DXtrade sends: account ids are JSON numbers in ACCOUNTS ("id")
// and in the push envelope ("accountId"); record fields typed as text (order "account",
// position "accountId") and map keys (routes, setting keys) carry the same id as
// decimal text; order and chain ids are numbers. The order and position records
// themselves are built in records.js.
const { USER_LOGIN, orderRecord, positionRecord } = require('./records');

const PAPER_ID = 10245671;
const LIVE_ID = 10245672;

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

// Fixture orders are limit orders for a day; the rest of the record comes from records.js.
function order(instruments, o) {
  return orderRecord({ type: 'LIMIT', tif: 'DAY', ...o, instrument: instruments.get(o.symbol) });
}

function initialData(now) {
  const instruments = instrumentsBySymbol();
  const min = 60 * 1000;
  const day = 24 * 60 * min;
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
    // Equity at cost price; the cash balance follows from it and the positions, and
    // the metrics are computed from cash, positions and the latest quotes.
    startingEquity: new Map([
      [paper, 100000],
      [live, 25000],
    ]),
    positions: new Map([
      [
        paper,
        [
          // No "symbol": the client fills it from the instrument list by instrument id.
          positionRecord({ uid: '1732000001', account: PAPER_ID, instrumentId: 3001, quantity: 100, price: 187.2, time: now - 90 * min }),
          positionRecord({ uid: '1732000002', account: PAPER_ID, instrumentId: 3003, quantity: -50, price: 248.4, time: now - 60 * min, symbol: 'TSLA' }),
        ],
      ],
      [live, [positionRecord({ uid: '1732000003', account: LIVE_ID, instrumentId: 3002, quantity: 20, price: 412.3, time: now - 30 * min, symbol: 'MSFT' })]],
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
    // Finished orders of earlier days, sent only when the client asks for the history.
    orderHistory: new Map([
      [
        paper,
        [
          order(instruments, { account: PAPER_ID, id: 5101, code: 'gwt-uid-2210-sim-0101', version: 2, actionCode: 'NEW', symbol: 'NVDA', effect: 'OPENING', status: 'COMPLETED', quantity: 40, filled: 40, limit: 120.5, average: 120.45, created: now - 2 * day, modified: now - 2 * day + min, lastFill: now - 2 * day + min }),
          order(instruments, { account: PAPER_ID, id: 5102, code: 'gwt-uid-3307-sim-0102', version: 2, actionCode: 'NEW', symbol: 'NVDA', effect: 'CLOSING', status: 'COMPLETED', quantity: -40, filled: 40, limit: 122, average: 122, created: now - day - 60 * min, modified: now - day, lastFill: now - day }),
          order(instruments, { account: PAPER_ID, id: 5103, code: 'gwt-uid-4409-sim-0103', version: 2, actionCode: 'CANCEL', symbol: 'SPY', effect: 'OPENING', status: 'CANCELED', quantity: 10, filled: 0, limit: 515, created: now - day - 30 * min, modified: now - day - 20 * min }),
        ],
      ],
      [live, [order(instruments, { account: LIVE_ID, id: 5104, code: 'gwt-uid-5512-sim-0104', version: 2, actionCode: 'NEW', symbol: 'MSFT', effect: 'OPENING', status: 'COMPLETED', quantity: 20, filled: 20, limit: 412.5, average: 412.3, created: now - day - 10 * min, modified: now - day, lastFill: now - day })]],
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
