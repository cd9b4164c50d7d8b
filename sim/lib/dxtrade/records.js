'use strict';
// Order and position records in the form DXtrade pushes them, shared by the starting
// data and the matching engine, plus the small changes an order goes through (fill,
// cancel, reject). Every change raises the order's "version"; "orderChainId" stays.
//
// Orders carry "instruments" (keyed by symbol) and a signed "quantity" but neither
// "instrument" nor "side", "timeInForce" but not "tif", epoch-millisecond times, and the
// text "NaN" for an average price that is not known yet.

const USER_LOGIN = 'sim-trader';
const WORKING = 'WORKING';

// Statuses after which an order never changes again.
const FINAL_STATUSES = new Set(['COMPLETED', 'CANCELED', 'REJECTED', 'EXPIRED']);

// Money and prices leave the simulator rounded, so sums of binary fractions do not
// show up as 187.20000000000002.
const round2 = (x) => Math.round(x * 100) / 100;
const round4 = (x) => Math.round(x * 10000) / 10000;

// The per-order "instruments" object: the instrument the order trades, keyed by symbol.
function orderInstruments(instrument) {
  return { [instrument.symbol]: { id: instrument.id, symbol: instrument.symbol, type: instrument.type, currency: instrument.currency } };
}

// o: {account, id, code, version, actionCode, type, symbol, instrument, effect, status,
//     quantity (signed), filled, limit?, stop?, average?, tif, created, modified, lastFill?}
function orderRecord(o) {
  const remaining = Math.abs(o.quantity) - o.filled;
  const leg = {
    instrument: o.symbol,
    positionEffect: o.effect,
    ...(o.limit !== undefined ? { price: o.limit } : {}),
    legRatio: 1,
    quantity: o.quantity,
    filledQuantity: o.filled,
    remainingQuantity: remaining,
    averagePrice: o.average ?? 'NaN',
  };
  return {
    account: String(o.account),
    orderId: o.id,
    orderCode: o.code,
    version: o.version,
    clientOrderId: o.code,
    actionCode: o.actionCode,
    legCount: 1,
    type: o.type,
    status: o.status,
    finalStatus: FINAL_STATUSES.has(o.status),
    legs: [leg],
    orderChainId: o.id,
    quantity: o.quantity,
    ...(o.limit !== undefined ? { limitPrice: o.limit } : {}),
    ...(o.stop !== undefined ? { stopPrice: o.stop } : {}),
    averagePrice: o.average ?? 'NaN',
    filledQuantity: o.filled,
    remainingQuantity: remaining,
    timeInForce: o.tif,
    instruments: orderInstruments(o.instrument),
    createdTime: o.created,
    modifiedTime: o.modified,
    ...(o.lastFill ? { lastFillTime: o.lastFill } : {}),
  };
}

function orderSymbol(order) {
  return order.legs[0].instrument;
}

function isWorking(order) {
  return order.status === WORKING;
}

function touch(order, now) {
  order.version += 1;
  order.modifiedTime = now;
}

// Fills the whole remaining quantity at one price.
function fillOrder(order, price, now) {
  const filled = Math.abs(order.quantity);
  for (const target of [order, order.legs[0]]) {
    target.filledQuantity = filled;
    target.remainingQuantity = 0;
    target.averagePrice = price;
  }
  order.status = 'COMPLETED';
  order.finalStatus = true;
  order.lastFillTime = now;
  touch(order, now);
}

function cancelOrder(order, now) {
  order.status = 'CANCELED';
  order.actionCode = 'CANCEL';
  order.finalStatus = true;
  touch(order, now);
}

function rejectOrder(order, reason, now) {
  order.status = 'REJECTED';
  order.finalStatus = true;
  order.rejectReason = reason;
  touch(order, now);
}

// p: {uid, account, instrumentId, symbol?, quantity (signed), price (average), time, modified?}
function positionRecord(p) {
  return {
    uid: p.uid,
    accountId: String(p.account),
    positionKey: { instrumentId: p.instrumentId, positionCode: p.uid },
    quantity: p.quantity,
    cost: round2(p.quantity * p.price),
    costBasis: p.price,
    openCost: round2(p.quantity * p.price),
    marginRate: 0.25,
    time: p.time,
    modifiedTime: p.modified ?? p.time,
    userLogin: USER_LOGIN,
    takeProfit: null,
    stopLoss: null,
    ...(p.symbol ? { symbol: p.symbol } : {}),
  };
}

// Sets a position's quantity and average price, keeping its identity.
function updatePosition(position, quantity, price, now) {
  position.quantity = quantity;
  position.costBasis = price;
  position.cost = round2(quantity * price);
  position.openCost = round2(quantity * price);
  position.modifiedTime = now;
}

module.exports = {
  USER_LOGIN,
  WORKING,
  FINAL_STATUSES,
  round2,
  round4,
  orderRecord,
  orderSymbol,
  isWorking,
  fillOrder,
  cancelOrder,
  rejectOrder,
  positionRecord,
  updatePosition,
};
