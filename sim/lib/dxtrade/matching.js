'use strict';
// The matching engine: checks and places orders, fills them against the quote engine's
// bid and ask, and keeps positions, cash and realized profit and loss.
//
// - MARKET orders fill at once: buys at the ask, sells at the bid.
// - LIMIT buys fill when the ask has come down to the limit, sells when the bid has come
//   up to it, at that ask or bid (never worse than the limit); checked when the order
//   arrives and on every quote change of its symbol.
// - STOP_MARKET buys trigger when the ask reaches the stop, sells when the bid falls to
//   it, and then fill like market orders; STOP_LIMIT orders trigger the same way and
//   then work as limit orders.
// - Orders fill completely, at one price.
// Every change pushes the account's ORDERS, and after a fill its POSITIONS and
// ACCOUNT_METRICS; rejected orders are pushed as REJECTED orders followed by a MESSAGE
// of category TRADE_LOG naming the reason.
const { HttpError } = require('./http');
const {
  WORKING, round2, round4, orderRecord, orderSymbol, isWorking, fillOrder, cancelOrder, positionRecord, updatePosition,
} = require('./records');

const ORDER_TYPES = new Set(['MARKET', 'LIMIT', 'STOP_MARKET', 'STOP_LIMIT']);
const WITH_LIMIT = new Set(['LIMIT', 'STOP_LIMIT']);
const WITH_STOP = new Set(['STOP_MARKET', 'STOP_LIMIT']);
// Prices come as binary fractions of whole cents; a limit is reached within this much.
const EPS = 1e-9;

function bad(message) {
  throw new HttpError(400, message);
}

function positivePrice(value, name) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) bad(`${name} must be a positive number`);
  return value;
}

const onCentGrid = (price) => Math.abs(price * 100 - Math.round(price * 100)) < 1e-6;

class Desk {
  constructor(sim) {
    this.sim = sim;
    this.state = sim.state;
    this.engine = sim.engine;
    this.triggered = new Set(); // ids of stop-limit orders whose stop has been reached
  }

  // --- the order body -------------------------------------------------------------

  // Reads an order body (pre-check and order); a body that is not a valid order
  // answers 400. Returns the order request in the simulator's terms.
  readOrder(value) {
    if (!value || typeof value !== 'object' || Array.isArray(value)) bad('the body must be an order object');
    const account = typeof value.accountId === 'string' ? this.state.account(value.accountId) : undefined;
    if (!account) bad(`unknown account ${JSON.stringify(value.accountId ?? null)}`);
    if (!Array.isArray(value.legs) || value.legs.length !== 1 || !value.legs[0] || typeof value.legs[0] !== 'object') {
      bad('legs must hold exactly one leg object');
    }
    const leg = value.legs[0];
    if (typeof leg.symbol !== 'string' || leg.symbol === '') bad('the leg needs a symbol');
    const instrument = this.state.instruments.get(leg.symbol);
    if (!instrument) bad(`unknown instrument ${JSON.stringify(leg.symbol)}`);
    if (leg.instrumentId !== undefined && leg.instrumentId !== instrument.id) {
      bad(`instrumentId ${JSON.stringify(leg.instrumentId)} is not the id of ${leg.symbol} (${instrument.id})`);
    }
    if (leg.positionEffect !== undefined && typeof leg.positionEffect !== 'string') bad('positionEffect must be a string');
    if (leg.ratioQuantity !== undefined && leg.ratioQuantity !== 1) bad('ratioQuantity must be 1');
    if (!ORDER_TYPES.has(value.orderType)) bad(`orderType must be one of ${[...ORDER_TYPES].join(', ')}`);
    if (value.orderSide !== 'BUY' && value.orderSide !== 'SELL') bad('orderSide must be BUY or SELL');
    const q = value.quantity;
    if (typeof q !== 'number' || !Number.isFinite(q) || q === 0) bad('quantity must be a number other than zero');
    if ((q < 0) !== (value.orderSide === 'SELL')) bad('the sign of quantity must match orderSide (negative for SELL)');
    if (WITH_LIMIT.has(value.orderType)) positivePrice(value.limitPrice, 'limitPrice');
    else if (value.limitPrice !== undefined) bad(`limitPrice is not taken for ${value.orderType} orders`);
    if (WITH_STOP.has(value.orderType)) positivePrice(value.stopPrice, 'stopPrice');
    else if (value.stopPrice !== undefined) bad(`stopPrice is not taken for ${value.orderType} orders`);
    if (typeof value.timeInForce !== 'string' || value.timeInForce === '') bad('timeInForce must be a non-empty string');
    if (typeof value.requestId !== 'string' || value.requestId === '') bad('requestId must be a non-empty string');
    const extra = value.additionalParameters;
    if (extra !== undefined && (!extra || typeof extra !== 'object' || Array.isArray(extra))) bad('additionalParameters must be an object');
    return {
      accountId: String(account.id),
      instrument,
      symbol: leg.symbol,
      effect: leg.positionEffect ?? 'OPENING',
      type: value.orderType,
      quantity: q,
      limit: value.limitPrice,
      stop: value.stopPrice,
      tif: value.timeInForce,
      requestId: value.requestId,
    };
  }

  // Why an order that is well formed is still refused, or null.
  rejectionReason(request) {
    const max = this.sim.faults.maxOrderQuantity;
    if (Math.abs(request.quantity) > max) return `Order quantity ${Math.abs(request.quantity)} exceeds the maximum of ${max}`;
    if (!Number.isInteger(request.quantity)) return 'Quantity must be a whole number of shares';
    for (const price of [request.limit, request.stop]) {
      if (price !== undefined && !onCentGrid(price)) return `Price ${price} is not a multiple of the tick size 0.01`;
    }
    return null;
  }

  // --- pre-check ------------------------------------------------------------------

  // Buying power before and after the order, filled at its limit price (market and stop
  // orders at the current ask or bid).
  precheck(request) {
    const before = this.state.computeMetrics(request.accountId);
    const q = this.engine.quote(request.symbol);
    const price = request.limit ?? (request.quantity > 0 ? q.ask : q.bid);
    const after = this.buyingPowerAfter(request.accountId, request.symbol, request.quantity, price);
    return {
      resultingBP: after,
      estimatedBPEffect: round2(after - before.stockBuyingPower),
      metrics: { potentialDayTrader: before.equity < 25000, equity: before.equity, stockBuyingPower: before.stockBuyingPower },
    };
  }

  buyingPowerAfter(accountId, symbol, dq, price) {
    let cash = (this.state.cash.get(accountId) ?? 0) - dq * price;
    let marketValue = 0;
    let gross = 0;
    let seen = false;
    for (const p of this.state.positions.get(accountId) ?? []) {
      const s = this.state.positionSymbol(p);
      const q = p.quantity + (s === symbol ? dq : 0);
      seen ||= s === symbol;
      const mark = this.state.markPrice(s);
      marketValue += q * mark;
      gross += Math.abs(q) * mark;
    }
    if (!seen) {
      marketValue += dq * this.state.markPrice(symbol);
      gross += Math.abs(dq) * this.state.markPrice(symbol);
    }
    return round2(Math.max(0, cash + marketValue - 0.25 * gross) * 4);
  }

  // --- orders ---------------------------------------------------------------------

  ordersOf(accountId) {
    let list = this.state.orders.get(accountId);
    if (!list) this.state.orders.set(accountId, (list = []));
    return list;
  }

  // Places an order; answers {orderId, orderChainId, requestId, status[, rejectReason]}.
  place(request) {
    const now = Date.now();
    const id = this.state.nextOrderId();
    const order = orderRecord({
      account: request.accountId, id, code: request.requestId, version: 1, actionCode: 'NEW', type: request.type,
      symbol: request.symbol, instrument: request.instrument, effect: request.effect, status: WORKING,
      quantity: request.quantity, filled: 0, limit: request.limit, stop: request.stop, tif: request.tif,
      created: now, modified: now,
    });
    this.ordersOf(request.accountId).push(order);
    const reason = this.rejectionReason(request);
    if (reason !== null) {
      order.status = 'REJECTED';
      order.finalStatus = true;
      order.rejectReason = reason;
      this.state.push(this.state.ordersMessage(request.accountId), this.rejectionMessage(order, reason, now));
      return { orderId: id, orderChainId: id, requestId: request.requestId, status: order.status, rejectReason: reason };
    }
    this.state.push(this.state.ordersMessage(request.accountId));
    const price = this.fillPrice(order, this.engine.quote(request.symbol));
    if (price !== null) {
      this.execute(order, price, Date.now());
      this.pushAccount(request.accountId);
    }
    return { orderId: id, orderChainId: id, requestId: request.requestId, status: order.status };
  }

  rejectionMessage(order, reason, now) {
    const body = [
      {
        messageCategory: 'TRADE_LOG',
        messageType: 'ORDER_REJECTED',
        accountId: order.account,
        timestamp: now,
        parametersTO: {
          orderStatus: 'REJECTED',
          rejectReason: reason,
          symbol: orderSymbol(order),
          orderKey: String(order.orderId),
          orderCode: order.orderCode,
          quantity: order.quantity,
        },
      },
    ];
    return { type: 'MESSAGE', accountId: this.state.wireAccountId(order.account), body };
  }

  // The price the order fills at with this quote, or null. Reaching a stop-limit
  // order's stop is remembered, as it stays a limit order from then on.
  fillPrice(order, { bid, ask }) {
    const buy = order.quantity > 0;
    const price = buy ? ask : bid;
    const stopReached = () => (buy ? ask >= order.stopPrice - EPS : bid <= order.stopPrice + EPS);
    const limitReached = () => (buy ? ask <= order.limitPrice + EPS : bid >= order.limitPrice - EPS);
    switch (order.type) {
      case 'MARKET':
        return price;
      case 'LIMIT':
        return limitReached() ? price : null;
      case 'STOP_MARKET':
        return stopReached() ? price : null;
      case 'STOP_LIMIT':
        if (!this.triggered.has(order.orderId)) {
          if (!stopReached()) return null;
          this.triggered.add(order.orderId);
        }
        return limitReached() ? price : null;
      default:
        return null;
    }
  }

  execute(order, price, now) {
    fillOrder(order, price, now);
    this.triggered.delete(order.orderId);
    this.applyFill(order.account, orderSymbol(order), order.quantity, price, now);
  }

  // Books a fill of dq shares (signed) at price: cash, the position of the symbol and
  // the realized profit and loss of the part that reduced the position.
  applyFill(accountId, symbol, dq, price, now) {
    this.state.cash.set(accountId, round2((this.state.cash.get(accountId) ?? 0) - dq * price));
    let list = this.state.positions.get(accountId);
    if (!list) this.state.positions.set(accountId, (list = []));
    const index = list.findIndex((p) => this.state.positionSymbol(p) === symbol);
    if (index < 0) {
      const instrument = this.state.instruments.get(symbol);
      list.push(positionRecord({ uid: this.state.nextPositionUid(), account: accountId, instrumentId: instrument.id, symbol, quantity: dq, price, time: now }));
      return;
    }
    const position = list[index];
    const q0 = position.quantity;
    const average = position.costBasis;
    const q1 = q0 + dq;
    let newAverage;
    if (Math.sign(q0) === Math.sign(dq)) {
      newAverage = round4((q0 * average + dq * price) / q1);
    } else {
      const closed = Math.min(Math.abs(q0), Math.abs(dq));
      const realized = closed * (price - average) * Math.sign(q0);
      this.state.dayClosedPl.set(accountId, round2((this.state.dayClosedPl.get(accountId) ?? 0) + realized));
      newAverage = Math.abs(dq) > Math.abs(q0) ? price : average;
    }
    if (q1 === 0) list.splice(index, 1);
    else updatePosition(position, q1, newAverage, now);
  }

  pushAccount(accountId) {
    this.state.push(this.state.ordersMessage(accountId), this.state.positionsMessage(accountId), this.state.metricsMessage(accountId));
  }

  // Symbols of all working orders: they move on every tick even when nobody watches them.
  workingSymbols() {
    const symbols = new Set();
    for (const list of this.state.orders.values()) for (const o of list) if (isWorking(o)) symbols.add(orderSymbol(o));
    return symbols;
  }

  // Fills what the latest quotes of these symbols allow, account by account.
  match(symbols) {
    const now = Date.now();
    for (const [accountId, list] of this.state.orders) {
      let changed = false;
      for (const order of list) {
        if (!isWorking(order) || !symbols.has(orderSymbol(order))) continue;
        const price = this.fillPrice(order, this.engine.quote(orderSymbol(order)));
        if (price === null) continue;
        this.execute(order, price, now);
        changed = true;
      }
      if (changed) this.pushAccount(accountId);
    }
  }

  // --- cancel and close -----------------------------------------------------------

  cancel(accountId, chainId) {
    if (!this.state.account(accountId)) bad(`unknown account ${JSON.stringify(accountId)}`);
    const order = (this.state.orders.get(String(accountId)) ?? []).find((o) => String(o.orderChainId) === chainId);
    if (!order) throw new HttpError(404, `no order with orderChainId ${JSON.stringify(chainId)} in account ${accountId}`);
    if (!isWorking(order)) throw new HttpError(409, `order ${chainId} is already ${order.status}`);
    cancelOrder(order, Date.now());
    this.triggered.delete(order.orderId);
    this.state.push(this.state.ordersMessage(order.account));
    return { orderChainId: order.orderChainId, status: order.status };
  }

  // Closes a whole position with a market order. key: {accountId?, positionCode, symbol}.
  closePosition(key, requestId) {
    const accountId = key.accountId ?? this.state.currentAccountId;
    if (!this.state.account(accountId)) bad(`unknown account ${JSON.stringify(accountId)}`);
    const position = (this.state.positions.get(String(accountId)) ?? []).find(
      (p) => p.uid === key.positionCode || String(p.positionKey.positionCode) === key.positionCode,
    );
    if (!position) throw new HttpError(404, `no position ${JSON.stringify(key.positionCode)} in account ${accountId}`);
    const symbol = this.state.positionSymbol(position);
    if (symbol !== key.symbol) bad(`position ${key.positionCode} is in ${symbol}, not ${key.symbol}`);
    return this.place({
      accountId: String(accountId),
      instrument: this.state.instruments.get(symbol),
      symbol,
      effect: 'CLOSING',
      type: 'MARKET',
      quantity: -position.quantity,
      limit: undefined,
      stop: undefined,
      tif: 'DAY',
      requestId,
    });
  }
}

module.exports = { Desk };
