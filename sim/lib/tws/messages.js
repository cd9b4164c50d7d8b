'use strict';
// Field lists of the messages the gateway sends, at a negotiated server version from
// 176 to 193. Fields that exist only in part of that range carry their version gate.
// Doubles are written as Java prints them ("0.0", "150.25"); unset doubles as the
// largest double's text and unset ints as 2147483647, as TWS does.
const MAX_DOUBLE = '1.7976931348623157E308';
const UNSET_INT = 2147483647;

const IN = {
  NEXT_VALID_ID: 9, MANAGED_ACCOUNTS: 15, ERROR: 4, CURRENT_TIME: 49, POSITION: 61, POSITION_END: 62,
  ORDER_STATUS: 3, OPEN_ORDER: 5, OPEN_ORDER_END: 53, EXEC_DETAILS: 11, EXEC_DETAILS_END: 55, COMMISSION_REPORT: 59,
  ACCOUNT_SUMMARY: 63, ACCOUNT_SUMMARY_END: 64, PNL: 94, SYMBOL_SAMPLES: 79, CONTRACT_DATA: 10, CONTRACT_DATA_END: 52,
  TICK_PRICE: 1, TICK_SIZE: 2, TICK_STRING: 46, MARKET_DATA_TYPE: 58, TICK_REQ_PARAMS: 81, TICK_SNAPSHOT_END: 57,
  MARKET_DEPTH: 12, MARKET_DEPTH_L2: 13, TICK_BY_TICK: 99,
};

// A double as Java's Double.toString writes it for the values the simulator uses.
function dbl(value) {
  if (value === null || value === undefined) return MAX_DOUBLE;
  return Number.isInteger(value) ? `${value}.0` : String(value);
}

// Keeps the fields whose gate (a predicate of the version) holds; entries are a value
// or [value, gate].
function gated(version, entries) {
  const out = [];
  for (const e of entries) {
    if (Array.isArray(e)) {
      if (e[1](version)) out.push(e[0]);
    } else out.push(e);
  }
  return out;
}
const from = (n) => (v) => v >= n;
const below = (n) => (v) => v < n;

const nextValidId = (orderId) => [IN.NEXT_VALID_ID, 1, orderId];
const managedAccounts = (codes) => [IN.MANAGED_ACCOUNTS, 1, codes.join(',')];
const error = (id, code, text, advancedJson = '') => [IN.ERROR, 2, id, code, text, advancedJson];
const currentTime = (seconds) => [IN.CURRENT_TIME, 1, seconds];

// Texts of the connection-wide notices (error messages with id -1): the link between
// TWS and IB's servers (1100-1102, IB's wording) and the data farms (broken / OK).
const NOTICE_TEXTS = {
  1100: 'Connectivity between IB and the TWS has been lost.',
  1101: 'Connectivity between IB and TWS has been restored- data lost.',
  1102: 'Connectivity between IB and TWS has been restored- data maintained.',
  2103: 'Market data farm connection is broken:usfarm',
  2104: 'Market data farm connection is OK:usfarm',
  2105: 'HMDS data farm connection is broken:ushmds',
  2106: 'HMDS data farm connection is OK:ushmds',
  2157: 'Sec-def data farm connection is broken:secdefnj',
  2158: 'Sec-def data farm connection is OK:secdefnj',
};
const notice = (code) => error(-1, code, NOTICE_TEXTS[code]);
const positionEnd = () => [IN.POSITION_END, 1];
const openOrderEnd = () => [IN.OPEN_ORDER_END, 1];
const execDetailsEnd = (reqId) => [IN.EXEC_DETAILS_END, 1, reqId];
const accountSummaryEnd = (reqId) => [IN.ACCOUNT_SUMMARY_END, 1, reqId];
const contractDataEnd = (reqId) => [IN.CONTRACT_DATA_END, 1, reqId];
const accountSummary = (reqId, account, tag, value, currency) => [IN.ACCOUNT_SUMMARY, 1, reqId, account, tag, value, currency];
const pnl = (reqId, daily, unrealized, realized) => [IN.PNL, reqId, dbl(daily), dbl(unrealized), dbl(realized)];

function position(account, contract, quantity, avgCost) {
  return [IN.POSITION, 3, account, contract.conId, contract.symbol, contract.secType, '', '0.0', '', '',
    contract.primaryExchange, contract.currency, contract.localSymbol, contract.tradingClass, String(quantity), dbl(avgCost)];
}

// order: {orderId, clientId, permId, account, action, quantity, orderType, lmtPrice,
// tif, status, filled, avgFillPrice, lastFillPrice}; contract as in fixtures.
function orderStatus(order) {
  const remaining = order.status === 'Cancelled' ? 0 : order.quantity - order.filled;
  return [IN.ORDER_STATUS, order.orderId, order.status, String(order.filled), String(remaining), dbl(order.avgFillPrice ?? 0),
    String(order.permId), 0, dbl(order.lastFillPrice ?? 0), order.clientId, '', '0.0'];
}

// openOrder of a plain order (no combo legs, algo, conditions or other optional groups).
function openOrder(version, order, contract) {
  const max = MAX_DOUBLE;
  return gated(version, [
    IN.OPEN_ORDER, order.orderId, contract.conId, contract.symbol, contract.secType, '', '0.0', '', '',
    'SMART', contract.currency, contract.localSymbol, contract.tradingClass,
    order.action, String(order.quantity), order.orderType,
    order.lmtPrice === null ? '' : dbl(order.lmtPrice), '0.0', order.tif, '', order.account, '', 0, '',
    order.clientId, String(order.permId), 0, 0, '0.0', '',
    '', '', '', '', ['', below(177)], '', '', '', '', '', 0, '', -1, 0,
    '', '', '', '', '', UNSET_INT, 0, 0, 0, '', 3, 0, 0, '', 0, 0, '', 0, '', '',
    0, 0, '', '', '', '', '', 0, 0, 0, '', '', '', '', 0, '', 'IB', 0, 0, '',
    0, 0, order.status, max, max, max, max, max, max, max, max, max, max, max, max, '', '',
    0, 0, 0, 'None', max, max, max, max, max, max, 0, '', '', '', max, 1, 0, 0, 0,
    UNSET_INT, UNSET_INT, 0, UNSET_INT, UNSET_INT, max, max, max,
    ['', from(183)], [0, from(184)], ['', from(185)], [0, from(189)], ['', from(193)], [UNSET_INT, from(193)],
  ]);
}

// fill: {execId, time, shares, price, cumQty, avgPrice, side}
function execDetails(version, reqId, order, contract, fill) {
  return gated(version, [
    IN.EXEC_DETAILS, reqId, order.orderId, contract.conId, contract.symbol, contract.secType, '', '0.0', '', '',
    contract.primaryExchange, contract.currency, contract.localSymbol, contract.tradingClass,
    fill.execId, fill.time, order.account, contract.primaryExchange, fill.side, String(fill.shares), dbl(fill.price),
    String(order.permId), order.clientId, 0, String(fill.cumQty), dbl(fill.avgPrice), '', '', '', '', 2,
    [0, from(178)],
  ]);
}

const commissionReport = (execId, commission, realized) =>
  [IN.COMMISSION_REPORT, 1, execId, dbl(commission), 'USD', dbl(realized), MAX_DOUBLE, 0];

function symbolSamples(reqId, contracts) {
  const fields = [IN.SYMBOL_SAMPLES, reqId, contracts.length];
  for (const c of contracts) {
    fields.push(c.conId, c.symbol, c.secType, c.primaryExchange, c.currency, c.derivativeSecTypes.length, ...c.derivativeSecTypes);
    // description and issuerId exist in the whole version range the simulator speaks.
    fields.push(c.longName, '');
  }
  return fields;
}

const FUND_FIELDS = ['fundName', 'fundFamily', 'fundType', 'fundFrontLoad', 'fundBackLoad', 'fundBackLoadTimeInterval',
  'fundManagementFee', 'fundClosed', 'fundClosedForNewInvestors', 'fundClosedForNewMoney', 'fundNotifyAmount',
  'fundMinimumInitialPurchase', 'fundSubsequentMinimumPurchase', 'fundBlueSkyStates', 'fundBlueSkyTerritories',
  'fundDistributionPolicyIndicator', 'fundAssetType'];

function contractData(version, reqId, c) {
  const fields = gated(version, [
    IN.CONTRACT_DATA, reqId, c.symbol, c.secType, '', ['', from(182)], '0.0', '', 'SMART', c.currency, c.localSymbol,
    c.tradingClass, c.tradingClass, c.conId, dbl(c.minTick), c.multiplier, c.orderTypes, c.validExchanges, 1, 0,
    c.longName, c.primaryExchange, '', c.industry, c.category, c.subcategory, c.timeZoneId, c.tradingHours, c.liquidHours,
    '', '', c.secIds.length, ...c.secIds.flat(), 1, '', '', c.marketRuleIds, '', c.stockType, '0.0001', '0.0001', '100',
  ]);
  if (c.secType === 'FUND' && version >= 179) for (const name of FUND_FIELDS) fields.push(c.fund[name]);
  if (version >= 186) fields.push(c.ineligibilityReasons.length, ...c.ineligibilityReasons.flat());
  return fields;
}

// Market data. The tick messages carry version 6, marketDataType and the depth rows
// version 1; tickReqParams and tickByTick have no version field. Sizes are decimal text.
const tickPrice = (tickerId, tickType, price, size, attrMask) => [IN.TICK_PRICE, 6, tickerId, tickType, dbl(price), String(size), attrMask];
const tickSize = (tickerId, tickType, size) => [IN.TICK_SIZE, 6, tickerId, tickType, String(size)];
const tickString = (tickerId, tickType, value) => [IN.TICK_STRING, 6, tickerId, tickType, value];
const marketDataType = (tickerId, type) => [IN.MARKET_DATA_TYPE, 1, tickerId, type];
// minTick is a double on the wire ("0.01"); bboExchange names the exchange map of the
// SMART components.
const tickReqParams = (tickerId, minTick, bboExchange, snapshotPermissions) => [IN.TICK_REQ_PARAMS, tickerId, dbl(minTick), bboExchange, snapshotPermissions];
const tickSnapshotEnd = (tickerId) => [IN.TICK_SNAPSHOT_END, 1, tickerId];
// side: 0 ask, 1 bid; operation: 0 insert, 1 update, 2 delete.
const mktDepth = (tickerId, position, operation, side, price, size) => [IN.MARKET_DEPTH, 1, tickerId, position, operation, side, dbl(price), String(size)];
const mktDepthL2 = (tickerId, position, marketMaker, operation, side, price, size, isSmartDepth) =>
  [IN.MARKET_DEPTH_L2, 1, tickerId, position, marketMaker, operation, side, dbl(price), String(size), isSmartDepth ? 1 : 0];
// tickType 1 Last / 2 AllLast; time in Unix seconds.
const tickByTickTrade = (reqId, tickType, time, price, size, attrMask, exchange, specialConditions) =>
  [IN.TICK_BY_TICK, reqId, tickType, time, dbl(price), String(size), attrMask, exchange, specialConditions];
const tickByTickBidAsk = (reqId, time, bid, ask, bidSize, askSize, attrMask) =>
  [IN.TICK_BY_TICK, reqId, 3, time, dbl(bid), dbl(ask), String(bidSize), String(askSize), attrMask];
const tickByTickMidPoint = (reqId, time, mid) => [IN.TICK_BY_TICK, reqId, 4, time, dbl(mid)];

module.exports = {
  tickPrice, tickSize, tickString, marketDataType, tickReqParams, tickSnapshotEnd, mktDepth, mktDepthL2,
  tickByTickTrade, tickByTickBidAsk, tickByTickMidPoint,
  MAX_DOUBLE, UNSET_INT, IN, dbl, nextValidId, managedAccounts, error, NOTICE_TEXTS, notice, currentTime, position, positionEnd,
  orderStatus, openOrder, openOrderEnd, execDetails, execDetailsEnd, commissionReport, accountSummary, accountSummaryEnd, pnl,
  symbolSamples, contractData, contractDataEnd, FUND_FIELDS,
};
