'use strict';
// Reads the requests the gateway understands from a frame's fields, at the negotiated
// server version. A request whose fields do not fit its layout raises RequestError;
// the session answers it with error 320 and carries nothing out.
const OUT = {
  PLACE_ORDER: 3, CANCEL_ORDER: 4, REQ_OPEN_ORDERS: 5, REQ_EXECUTIONS: 7, REQ_IDS: 8, REQ_CONTRACT_DATA: 9, REQ_ALL_OPEN_ORDERS: 16,
  REQ_MANAGED_ACCTS: 17, REQ_CURRENT_TIME: 49, REQ_POSITIONS: 61, REQ_ACCOUNT_SUMMARY: 62, CANCEL_ACCOUNT_SUMMARY: 63,
  CANCEL_POSITIONS: 64, START_API: 71, REQ_MATCHING_SYMBOLS: 81, REQ_PNL: 92, CANCEL_PNL: 93,
  REQ_MKT_DATA: 1, CANCEL_MKT_DATA: 2, REQ_MKT_DEPTH: 10, CANCEL_MKT_DEPTH: 11, REQ_MARKET_DATA_TYPE: 59,
  REQ_TICK_BY_TICK_DATA: 97, CANCEL_TICK_BY_TICK_DATA: 98,
};

// The tick-by-tick kinds a reqTickByTickData may name (case matters) and their number
// in the tickByTick message.
const TICK_BY_TICK_TYPES = { Last: 1, AllLast: 2, BidAsk: 3, MidPoint: 4 };

class RequestError extends Error {}

// Walks a field list front to back; every read checks that the field exists.
class Cursor {
  constructor(fields, name) {
    this.fields = fields;
    this.pos = 1;
    this.name = name;
  }

  str() {
    if (this.pos >= this.fields.length) throw new RequestError(`${this.name}: too few fields (${this.fields.length})`);
    return this.fields[this.pos++];
  }

  int() {
    const text = this.str();
    if (text === '') return null;
    if (!/^-?[0-9]+$/.test(text)) throw new RequestError(`${this.name}: field ${this.pos - 1} is not an integer: "${text}"`);
    return Number(text);
  }

  // A ticker or request id: an integer that must be there.
  id() {
    const value = this.int();
    if (value === null) throw new RequestError(`${this.name}: field ${this.pos - 1} (the id) is empty`);
    return value;
  }

  // A flag: empty or 0 is false, 1 is true.
  bool() {
    const value = this.int();
    if (value !== null && value !== 0 && value !== 1) throw new RequestError(`${this.name}: field ${this.pos - 1} is not 0 or 1: "${value}"`);
    return value === 1;
  }

  num() {
    const text = this.str();
    if (text === '') return null;
    const n = Number(text);
    if (!Number.isFinite(n) || !/^[-+0-9.eE]+$/.test(text)) throw new RequestError(`${this.name}: field ${this.pos - 1} is not a number: "${text}"`);
    return n;
  }

  skip(n) {
    for (let i = 0; i < n; i++) this.str();
  }

  // The request must end exactly here: extra fields mean the writer used another layout.
  end() {
    if (this.pos !== this.fields.length) {
      throw new RequestError(`${this.name}: ${this.fields.length - this.pos} field(s) left over after field ${this.pos - 1}`);
    }
  }
}

function simple(fields, name, count) {
  const c = new Cursor(fields, name);
  const values = [];
  for (let i = 0; i < count; i++) values.push(c.str());
  c.end();
  return values;
}

// Conditions of placeOrder (same layout as in openOrder).
function skipConditions(c) {
  const count = c.int() ?? 0;
  for (let i = 0; i < count; i++) {
    const type = c.int();
    c.str(); // conjunction
    if (type === 5) c.skip(3);
    else if ([1, 3, 4, 6, 7].includes(type)) {
      c.skip(2);
      if ([1, 6, 7].includes(type)) c.skip(2);
      if (type === 1) c.skip(1);
    } else throw new RequestError(`placeOrder: unknown condition type ${type}`);
  }
  if (count > 0) c.skip(2);
}

// placeOrder: every field in order, including the optional groups, so that a frame of
// the wrong length for this version is refused rather than misread.
function placeOrder(fields, version) {
  const c = new Cursor(fields, 'placeOrder');
  const order = { orderId: c.int() };
  const conId = c.int();
  const symbol = c.str();
  const secType = c.str();
  c.skip(4); // lastTradeDateOrContractMonth, strike, right, multiplier
  const exchange = c.str();
  const primaryExchange = c.str();
  const currency = c.str();
  c.skip(4); // localSymbol, tradingClass, secIdType, secId
  order.contract = { conId, symbol, secType, exchange, primaryExchange, currency };
  order.action = c.str();
  order.quantity = c.num();
  order.orderType = c.str();
  order.lmtPrice = c.num();
  order.auxPrice = c.num();
  order.tif = c.str();
  c.skip(1); // ocaGroup
  order.account = c.str();
  c.skip(2); // openClose, origin
  c.skip(1); // orderRef
  order.transmit = c.str();
  c.skip(7); // parentId .. hidden
  if (secType === 'BAG') {
    const legs = c.int() ?? 0;
    c.skip(legs * 8);
    c.skip(c.int() ?? 0);
    c.skip((c.int() ?? 0) * 2);
  }
  c.skip(7); // sharesAllocation .. faPercentage
  if (version < 177) c.skip(1); // faProfile
  c.skip(22); // modelCode .. volatilityType
  const dnOrderType = c.str();
  c.skip(1);
  if (dnOrderType !== '') c.skip(8);
  c.skip(6); // continuousUpdate .. scaleSubsLevelSize
  const scaleIncrement = c.num();
  if (scaleIncrement !== null && scaleIncrement > 0) c.skip(7);
  c.skip(3); // scaleTable, activeStartTime, activeStopTime
  if (c.str() !== '') c.skip(1); // hedgeType, hedgeParam
  c.skip(4); // optOutSmartRouting, clearingAccount, clearingIntent, notHeld
  if (c.int() === 1) c.skip(3); // delta-neutral contract
  if (c.str() !== '') c.skip((c.int() ?? 0) * 2); // algo params
  c.skip(6); // algoId .. randomizePrice
  if (order.orderType === 'PEG BENCH') c.skip(5);
  skipConditions(c);
  c.skip(24); // adjustedOrderType .. manualOrderTime
  if (exchange === 'IBKRATS') c.skip(1);
  if (order.orderType === 'PEG BEST') {
    c.skip(1);
    if (c.str() === 'Infinity') c.skip(2);
  } else if (order.orderType === 'PEG MID') c.skip(2);
  if (version >= 183) c.skip(1);
  if (version >= 184) c.skip(1);
  if (version >= 187 && version <= 189) c.skip(2);
  if (version >= 189) c.skip(1);
  if (version >= 192) c.skip(1);
  c.end();
  return order;
}

function cancelOrder(fields, version) {
  const c = new Cursor(fields, 'cancelOrder');
  if (version < 192) c.skip(1); // version
  const orderId = c.int();
  c.skip(1); // manualOrderCancelTime
  if (version >= 187 && version <= 189) c.skip(3);
  if (version >= 192) c.skip(2); // extOperator, manualOrderIndicator
  c.end();
  return { orderId };
}

function reqContractDetails(fields) {
  const c = new Cursor(fields, 'reqContractDetails');
  c.skip(1); // version
  const reqId = c.int();
  const conId = c.int();
  const symbol = c.str();
  const secType = c.str();
  c.skip(5); // lastTradeDateOrContractMonth, strike, right, multiplier, exchange
  const primaryExchange = c.str();
  const currency = c.str();
  c.skip(6); // localSymbol, tradingClass, includeExpired, secIdType, secId, issuerId
  c.end();
  return { reqId, conId, symbol, secType, primaryExchange, currency };
}

// The contract block of the market-data requests: 12 fields from conId to tradingClass.
function marketContract(c) {
  return {
    conId: c.int(), symbol: c.str(), secType: c.str(), lastTradeDateOrContractMonth: c.str(), strike: c.num(), right: c.str(),
    multiplier: c.str(), exchange: c.str(), primaryExchange: c.str(), currency: c.str(), localSymbol: c.str(), tradingClass: c.str(),
  };
}

// reqMktData: the combo legs exist only for secType BAG, the delta-neutral contract only
// when its flag is set; a frame that does not fit is refused as a whole.
function reqMktData(fields) {
  const c = new Cursor(fields, 'reqMktData');
  c.skip(1); // version
  const tickerId = c.id();
  const contract = marketContract(c);
  if (contract.secType === 'BAG') {
    const legs = c.int() ?? 0;
    for (let i = 0; i < legs; i++) {
      c.int(); // conId
      c.int(); // ratio
      c.skip(2); // action, exchange
    }
  }
  if (c.bool()) {
    c.int(); // conId
    c.num(); // delta
    c.num(); // price
  }
  const genericTickList = c.str();
  const snapshot = c.bool();
  const regulatorySnapshot = c.bool();
  c.skip(1); // mktDataOptions
  c.end();
  return { tickerId, contract, genericTickList, snapshot, regulatorySnapshot };
}

// cancelMktData: IB's own clients write version 2, others 1; both are read.
function cancelMktData(fields) {
  const c = new Cursor(fields, 'cancelMktData');
  const version = c.int();
  if (version !== 1 && version !== 2) throw new RequestError(`cancelMktData: version ${version} is not 1 or 2`);
  const tickerId = c.id();
  c.end();
  return { tickerId };
}

function reqMktDepth(fields) {
  const c = new Cursor(fields, 'reqMktDepth');
  c.skip(1); // version
  const tickerId = c.id();
  const contract = marketContract(c);
  const numRows = c.int() ?? 0;
  const isSmartDepth = c.bool();
  c.skip(1); // mktDepthOptions
  c.end();
  return { tickerId, contract, numRows, isSmartDepth };
}

function cancelMktDepth(fields) {
  const c = new Cursor(fields, 'cancelMktDepth');
  c.skip(1); // version
  const tickerId = c.id();
  const isSmartDepth = c.bool();
  c.end();
  return { tickerId, isSmartDepth };
}

function reqTickByTickData(fields) {
  const c = new Cursor(fields, 'reqTickByTickData');
  const tickerId = c.id();
  const contract = marketContract(c);
  const tickType = c.str();
  if (!Object.hasOwn(TICK_BY_TICK_TYPES, tickType)) {
    throw new RequestError(`reqTickByTickData: tick type "${tickType}" is not one of ${Object.keys(TICK_BY_TICK_TYPES).join(', ')}`);
  }
  const numberOfTicks = c.int() ?? 0;
  const ignoreSize = c.bool();
  c.end();
  return { tickerId, contract, tickType, numberOfTicks, ignoreSize };
}

// reqExecutions (version 3 at 176..193): the request id, then the execution filter.
// An empty client id reads as null (no filter), as does 0.
function reqExecutions(fields) {
  const c = new Cursor(fields, 'reqExecutions');
  const version = c.int();
  if (version !== 3) throw new RequestError(`reqExecutions: version ${version} is not 3`);
  const reqId = c.id();
  const clientId = c.int();
  const filter = {
    clientId: clientId === 0 ? null : clientId, acctCode: c.str(), time: c.str(), symbol: c.str(), secType: c.str(),
    exchange: c.str(), side: c.str(),
  };
  c.end();
  return { reqId, filter };
}

// Every request the gateway reads: id -> (fields, version) -> parsed value.
const READERS = {
  [OUT.START_API]: (f) => {
    const [, clientId] = simple(f, 'startApi', 3);
    if (!/^-?[0-9]+$/.test(clientId)) throw new RequestError(`startApi: client id "${clientId}" is not an integer`);
    return { clientId: Number(clientId) };
  },
  [OUT.REQ_IDS]: (f) => (simple(f, 'reqIds', 2), {}),
  [OUT.REQ_MANAGED_ACCTS]: (f) => (simple(f, 'reqManagedAccts', 1), {}),
  [OUT.REQ_POSITIONS]: (f) => (simple(f, 'reqPositions', 1), {}),
  [OUT.CANCEL_POSITIONS]: (f) => (simple(f, 'cancelPositions', 1), {}),
  [OUT.REQ_ALL_OPEN_ORDERS]: (f) => (simple(f, 'reqAllOpenOrders', 1), {}),
  [OUT.REQ_OPEN_ORDERS]: (f) => (simple(f, 'reqOpenOrders', 1), {}),
  [OUT.REQ_CURRENT_TIME]: (f) => (simple(f, 'reqCurrentTime', 1), {}),
  [OUT.REQ_ACCOUNT_SUMMARY]: (f) => {
    const [, reqId, group, tags] = simple(f, 'reqAccountSummary', 4);
    return { reqId: Number(reqId), group, tags: tags.split(',').filter((t) => t !== '') };
  },
  [OUT.CANCEL_ACCOUNT_SUMMARY]: (f) => ({ reqId: Number(simple(f, 'cancelAccountSummary', 2)[1]) }),
  [OUT.REQ_PNL]: (f) => {
    const [reqId, account, modelCode] = simple(f, 'reqPnL', 3);
    return { reqId: Number(reqId), account, modelCode };
  },
  [OUT.CANCEL_PNL]: (f) => ({ reqId: Number(simple(f, 'cancelPnL', 1)[0]) }),
  [OUT.REQ_MATCHING_SYMBOLS]: (f) => {
    const [reqId, pattern] = simple(f, 'reqMatchingSymbols', 2);
    return { reqId: Number(reqId), pattern };
  },
  [OUT.REQ_CONTRACT_DATA]: reqContractDetails,
  [OUT.PLACE_ORDER]: placeOrder,
  [OUT.CANCEL_ORDER]: cancelOrder,
  [OUT.REQ_EXECUTIONS]: reqExecutions,
  [OUT.REQ_MARKET_DATA_TYPE]: (f) => {
    const c = new Cursor(f, 'reqMarketDataType');
    c.skip(1); // version
    const marketDataType = c.id();
    c.end();
    return { marketDataType };
  },
  [OUT.REQ_MKT_DATA]: reqMktData,
  [OUT.CANCEL_MKT_DATA]: cancelMktData,
  [OUT.REQ_MKT_DEPTH]: reqMktDepth,
  [OUT.CANCEL_MKT_DEPTH]: cancelMktDepth,
  [OUT.REQ_TICK_BY_TICK_DATA]: reqTickByTickData,
  [OUT.CANCEL_TICK_BY_TICK_DATA]: (f) => {
    const c = new Cursor(f, 'cancelTickByTickData');
    const tickerId = c.id();
    c.end();
    return { tickerId };
  },
};

module.exports = { OUT, READERS, RequestError, TICK_BY_TICK_TYPES, placeOrder, cancelOrder };
