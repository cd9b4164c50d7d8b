'use strict';
// Order life cycle: placeOrder -> PreSubmitted -> Submitted -> Filled, cancelOrder ->
// PendingCancel -> Cancelled with notice 202 (the control command `cancel` does the
// same at the gateway's side; `fill` with a quantity fills part of an order). Market orders fill at the contract's
// price once submitted (the walk's last price once the symbol has a walk); limit orders
// fill at their limit after `fillMs` (or only on the control command `fill` when fills
// are manual). Status messages go to every session of the order's client id, and to
// the session that asked for a change.
//
// With the setting `marketFills` the market decides instead: a limit order placed then
// waits for its symbol's walk (which steps while such an order waits) and fills after a
// step or `quote` once the ask is at or below a BUY limit (at the ask) or the bid at or
// above a SELL limit (at the bid); a market order fills at the ask (BUY) or bid (SELL).
//
// The fault `rejectOrders` turns an order that would be accepted into a rejection: the
// error with the order id, and with `rejectThenInactive` an orderStatus "Inactive"
// after it (the order is then kept as a final, Inactive order: its id is used up and a
// cancel gets 10148). Without it nothing is kept, as for the other refusals.
const M = require('./messages');

const SUBMIT_DELAY_MS = 20;
const TICK = 0.01;
const FORCED_REJECTION = 'Order rejected - reason:The simulator rejects orders (fault rejectOrders)';

class OrderDesk {
  constructor(server, { fillMs = 500, manualFills = false } = {}) {
    this.server = server;
    this.fillMs = fillMs;
    this.manualFills = manualFills;
    this.timers = new Map(); // orderId -> timer of its next step
    this.watched = new Map(); // orderId -> limit order waiting for a market fill
  }

  get state() {
    return this.server.state;
  }

  // Sessions that hear about an order: those of its client id, plus `extra`.
  audience(order, extra) {
    const list = [...this.server.sessions.values()].filter((s) => s.ready && s.clientId === order.clientId);
    if (extra && !list.includes(extra)) list.push(extra);
    return list;
  }

  announce(order, extra) {
    for (const s of this.audience(order, extra)) {
      s.send(M.openOrder(s.version, order, order.contract));
      s.send(M.orderStatus(order));
    }
  }

  // Checks a placeOrder request; answers the refusal [code, text] or null.
  refusal(session, r) {
    const state = this.state;
    if (!Number.isSafeInteger(r.orderId) || r.orderId <= 0) return [321, `Error validating request.-'bO' : cause - Invalid order id ${r.orderId}`];
    if (state.orders.has(r.orderId)) return [103, 'Duplicate order id'];
    if (!state.accounts.includes(r.account)) return [201, `Order rejected - reason:The account code ${r.account} is not managed`];
    if (r.action !== 'BUY' && r.action !== 'SELL') return [201, `Order rejected - reason:Invalid action ${r.action}`];
    if (r.quantity === null || !(r.quantity > 0)) return [201, 'Order rejected - reason:Order quantity must be positive'];
    if (r.orderType !== 'LMT' && r.orderType !== 'MKT') return [201, `Order rejected - reason:Order type ${r.orderType} is not supported by the simulator`];
    if (r.orderType === 'LMT' && (r.lmtPrice === null || !(r.lmtPrice > 0))) return [201, 'Order rejected - reason:A limit order needs a limit price'];
    if (r.orderType === 'LMT' && Math.abs(Math.round(r.lmtPrice / TICK) * TICK - r.lmtPrice) > 1e-9) {
      return [110, 'The price does not conform to the minimum price variation for this contract.'];
    }
    if (r.transmit !== '1') return [201, 'Order rejected - reason:Orders that are not transmitted are not supported by the simulator'];
    return null;
  }

  contractOf(r) {
    const found = this.state.findContracts({
      conId: r.contract.conId, symbol: r.contract.symbol, secType: r.contract.secType, currency: r.contract.currency,
      primaryExchange: r.contract.primaryExchange,
    });
    return found[0] ?? null;
  }

  place(session, r) {
    const refusal = this.refusal(session, r);
    if (refusal) {
      session.send(M.error(r.orderId ?? -1, refusal[0], refusal[1]));
      return;
    }
    const contract = this.contractOf(r);
    if (!contract) {
      session.send(M.error(r.orderId, 200, 'No security definition has been found for the request'));
      return;
    }
    if (this.server.faults.rejectOrders > 0) {
      this.reject(session, r, contract);
      return;
    }
    const order = this.state.addOrder(r, contract, session.clientId);
    this.announce(order, session);
    this.schedule(order, SUBMIT_DELAY_MS, () => this.submit(order));
  }

  // The forced rejection; counts down `rejectOrdersCount` and switches the fault off
  // when the count runs out.
  reject(session, r, contract) {
    const faults = this.server.faults;
    const code = faults.rejectOrders;
    if (faults.rejectOrdersCount > 0) {
      faults.rejectOrdersCount -= 1;
      if (faults.rejectOrdersCount === 0) faults.rejectOrders = 0;
    }
    session.send(M.error(r.orderId, code, FORCED_REJECTION));
    if (!faults.rejectThenInactive) return;
    const order = this.state.addOrder(r, contract, session.clientId);
    order.status = 'Inactive';
    for (const s of this.audience(order, session)) s.send(M.orderStatus(order));
  }

  submit(order) {
    order.status = 'Submitted';
    this.announce(order);
    if (order.orderType === 'MKT') this.fill(order, this.marketPrice(order));
    else if (this.server.faults.marketFills) {
      this.watched.set(order.orderId, order);
      this.server.market.walkFor(order.contract);
      this.server.market.refreshTimer();
    } else if (!this.manualFills) this.schedule(order, this.fillMs, () => this.fill(order, order.lmtPrice));
  }

  // The price a market order fills at: with market fills the ask (BUY) or the bid
  // (SELL) where there is one; else the walk's last price, or the contract's price
  // while the symbol has no walk.
  marketPrice(order) {
    const market = this.server.market;
    if (this.server.faults.marketFills) {
      const walk = market.walkFor(order.contract);
      const side = order.action === 'BUY' ? walk.ask : walk.bid;
      if (side !== null) return side / 100;
    }
    return market.lastPrice(order.contract) ?? order.contract.price;
  }

  watchedSymbols() {
    return new Set([...this.watched.values()].map((o) => o.contract.symbol));
  }

  // After a step or quote of a walk: fills the waiting orders of its symbol that the
  // quote now crosses.
  onMarket(walk) {
    for (const order of [...this.watched.values()]) {
      if (order.contract.symbol !== walk.symbol) continue;
      const limit = Math.round(order.lmtPrice * 100);
      if (order.action === 'BUY' && walk.ask !== null && walk.ask <= limit) this.fill(order, walk.ask / 100);
      else if (order.action === 'SELL' && walk.bid !== null && walk.bid >= limit) this.fill(order, walk.bid / 100);
    }
  }

  unwatch(orderId) {
    if (this.watched.delete(orderId)) this.server.market.refreshTimer();
  }

  schedule(order, ms, step) {
    this.timers.set(order.orderId, setTimeout(() => {
      this.timers.delete(order.orderId);
      step();
    }, ms));
  }

  clearTimer(orderId) {
    clearTimeout(this.timers.get(orderId));
    this.timers.delete(orderId);
  }

  // Fills a working order at price (default: its limit, or the market price for market
  // orders): `quantity` of it (default: all that remains; the order stays working until
  // nothing remains). Answers false when the order is not working.
  fill(order, price = order.lmtPrice ?? this.marketPrice(order), quantity = order.quantity - order.filled) {
    if (this.state.isFinal(order)) return false;
    const fill = this.state.fill(order, price, quantity);
    if (this.state.isFinal(order)) {
      this.clearTimer(order.orderId);
      this.unwatch(order.orderId);
    }
    const booked = this.state.lastBooked;
    for (const s of this.audience(order)) {
      s.send(M.orderStatus(order));
      s.send(M.openOrder(s.version, order, order.contract));
      s.send(M.execDetails(s.version, -1, order, order.contract, fill));
      s.send(M.commissionReport(fill.execId, fill.commission, fill.realized));
    }
    for (const s of this.server.sessions.values()) {
      if (s.ready && s.positionsSubscribed) s.send(M.position(booked.account, booked.contract, booked.quantity, booked.avgCost));
    }
    return true;
  }

  cancel(session, orderId) {
    const order = orderId === null ? undefined : this.state.orders.get(orderId);
    if (!order) {
      session.send(M.error(orderId ?? -1, 10147, `OrderId ${orderId} that needs to be cancelled is not found.`));
      return;
    }
    if (this.state.isFinal(order)) {
      session.send(M.error(orderId, 10148, `OrderId ${orderId} that needs to be cancelled cannot be cancelled, state: ${order.status}.`));
      return;
    }
    this.cancelWorking(order, session);
  }

  // Cancels a working order: asked by `session`, or (session null) at the gateway itself,
  // as TWS's own window or the end of the day does; the order's client id hears it.
  cancelWorking(order, session = null) {
    const orderId = order.orderId;
    this.clearTimer(orderId);
    this.unwatch(orderId);
    order.status = 'PendingCancel';
    for (const s of this.audience(order, session)) s.send(M.orderStatus(order));
    order.status = 'Cancelled';
    this.announce(order, session);
    for (const s of this.audience(order, session)) s.send(M.error(orderId, 202, 'Order Canceled - reason:'));
  }

  stop() {
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
  }
}

module.exports = { OrderDesk, SUBMIT_DELAY_MS, FORCED_REJECTION };
