'use strict';
// The starting data of the simulated gateway: a paper (DU) and a live (U) account,
// the contracts it knows, positions, orders working since before the session (placed
// in TWS, client id 0), account-summary values and prices.
const ACCOUNTS = ['DU1234567', 'U7654321'];

const STOCK_ORDER_TYPES = 'ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,LMT,MKT,STP';
const US_HOURS = {
  timeZoneId: 'US/Eastern',
  tradingHours: '20250115:0400-20250115:2000;20250116:0400-20250116:2000;20250118:CLOSED',
  liquidHours: '20250115:0930-20250115:1600;20250116:0930-20250116:1600;20250118:CLOSED',
};

function stock(fields) {
  return {
    secType: 'STK', currency: 'USD', multiplier: '', minTick: 0.01, orderTypes: STOCK_ORDER_TYPES,
    validExchanges: 'SMART,AMEX,NYSE,CBOE,ISLAND,ARCA', derivativeSecTypes: ['CFD', 'OPT', 'IOPT', 'WAR'],
    stockType: 'COMMON', marketRuleIds: '26,26,26,26,26,26', ineligibilityReasons: [], fund: null,
    localSymbol: fields.symbol, ...US_HOURS, ...fields,
  };
}

// Prices are the last trade; market orders fill there.
const CONTRACTS = [
  stock({ conId: 265598, symbol: 'AAPL', tradingClass: 'NMS', primaryExchange: 'NASDAQ', longName: 'APPLE INC',
    industry: 'Technology', category: 'Computers', subcategory: 'Computers', secIds: [['ISIN', 'US0378331005']], price: 151.02 }),
  stock({ conId: 272093, symbol: 'MSFT', tradingClass: 'NMS', primaryExchange: 'NASDAQ', longName: 'MICROSOFT CORP',
    industry: 'Technology', category: 'Software', subcategory: 'Applications Software', secIds: [['ISIN', 'US5949181045']], price: 412.3 }),
  stock({ conId: 756733, symbol: 'SPY', tradingClass: 'SPY', primaryExchange: 'ARCA', longName: 'SPDR S&P 500 ETF TRUST',
    industry: 'Funds', category: 'Equity Fund', subcategory: 'Growth&Income-Large Cap', secIds: [['ISIN', 'US78462F1030']],
    stockType: 'ETF', price: 512.4 }),
  // A non-ASCII long name: goes out as a \uXXXX escape.
  stock({ conId: 3205570, symbol: 'NESN', currency: 'CHF', tradingClass: 'NESN', primaryExchange: 'EBS',
    longName: 'NESTL\u00c9 SA-REG', industry: 'Consumer, Non-cyclical', category: 'Food', subcategory: 'Food-Misc/Diversified',
    secIds: [['ISIN', 'CH0038863350']], derivativeSecTypes: ['OPT'], timeZoneId: 'MET', price: 86.12,
    ineligibilityReasons: [['R1', 'not available for US residents']] }),
  {
    conId: 5125490, symbol: 'VFIAX', secType: 'FUND', currency: 'USD', multiplier: '', minTick: 0.01, orderTypes: 'MKT',
    validExchanges: 'FUNDSERV', derivativeSecTypes: [], stockType: '', marketRuleIds: '26', localSymbol: 'VFIAX',
    tradingClass: 'VFIAX', primaryExchange: 'FUNDSERV', longName: 'VANGUARD 500 INDEX FUND ADMIRAL', industry: '',
    category: '', subcategory: '', secIds: [['ISIN', 'US9229087104']], ineligibilityReasons: [], price: 470.5, ...US_HOURS,
    fund: {
      fundName: 'Vanguard 500 Index Admiral', fundFamily: 'Vanguard', fundType: '001', fundFrontLoad: '0', fundBackLoad: '0',
      fundBackLoadTimeInterval: '', fundManagementFee: '0.04', fundClosed: 0, fundClosedForNewInvestors: 0,
      fundClosedForNewMoney: 0, fundNotifyAmount: '', fundMinimumInitialPurchase: '3000', fundSubsequentMinimumPurchase: '1',
      fundBlueSkyStates: '', fundBlueSkyTerritories: '', fundDistributionPolicyIndicator: 'N', fundAssetType: '003',
    },
  },
];

// [account, symbol, quantity, average cost]
const POSITIONS = [
  ['DU1234567', 'AAPL', 100, 150.25],
  ['DU1234567', 'MSFT', -20, 410.5],
  ['U7654321', 'SPY', 10, 500.0],
];

// Orders that were working before the session started.
const OPEN_ORDERS = [
  { orderId: 11, clientId: 0, permId: '1234567890123', account: 'DU1234567', symbol: 'MSFT', action: 'BUY', quantity: 50,
    orderType: 'LMT', lmtPrice: 300.5, tif: 'GTC', status: 'Submitted' },
  { orderId: 12, clientId: 0, permId: '1234567890124', account: 'U7654321', symbol: 'AAPL', action: 'SELL', quantity: 10,
    orderType: 'LMT', lmtPrice: 250, tif: 'DAY', status: 'PreSubmitted' },
];

// Account-summary values by account; tags not listed here are not reported.
const SUMMARY = {
  DU1234567: { AccountType: 'INDIVIDUAL', NetLiquidation: '1025000.5', TotalCashValue: '1002317.25', SettledCash: '1002317.25',
    AccruedCash: '12.4', BuyingPower: '4000000.0', EquityWithLoanValue: '1024500.0', PreviousEquityWithLoanValue: '1020000.0',
    GrossPositionValue: '23349.0', RegTEquity: '1024500.0', RegTMargin: '11674.5', SMA: '1000000.0', InitMarginReq: '5837.25',
    MaintMarginReq: '5306.6', AvailableFunds: '1018662.75', ExcessLiquidity: '1019193.4', Cushion: '0.9943',
    FullInitMarginReq: '5837.25', FullMaintMarginReq: '5306.6', FullAvailableFunds: '1018662.75',
    FullExcessLiquidity: '1019193.4', LookAheadNextChange: '0', LookAheadInitMarginReq: '5837.25',
    LookAheadMaintMarginReq: '5306.6', LookAheadAvailableFunds: '1018662.75', LookAheadExcessLiquidity: '1019193.4',
    HighestSeverity: '0', DayTradesRemaining: '-1', Leverage: '0.02' },
  U7654321: { AccountType: 'INDIVIDUAL', NetLiquidation: '25124.0', TotalCashValue: '20000.0', BuyingPower: '80000.0',
    EquityWithLoanValue: '25124.0', InitMarginReq: '1281.0', MaintMarginReq: '1164.5', AvailableFunds: '23843.0',
    DayTradesRemaining: '3' },
};
// Tags whose value is no amount of money and therefore carries no currency.
const NO_CURRENCY = new Set(['AccountType', 'Cushion', 'DayTradesRemaining', 'Leverage', 'HighestSeverity', 'LookAheadNextChange']);

// The first order id handed out by nextValidId.
const FIRST_ORDER_ID = 1001;
// Daily P&L reported on top of the unrealized P&L of the positions.
const DAILY_PNL_EXTRA = 0;

module.exports = { ACCOUNTS, CONTRACTS, POSITIONS, OPEN_ORDERS, SUMMARY, NO_CURRENCY, FIRST_ORDER_ID, DAILY_PNL_EXTRA };
