'use strict';
// What the simulated gateway holds across connections: contracts, positions, orders,
// realized profit and the id counters. The trading rules (fills, position and profit
// bookkeeping) live here; the sessions turn the results into messages.
const F = require('./fixtures');

const FINAL = new Set(['Filled', 'Cancelled', 'ApiCancelled', 'Inactive']);

function round(value, places = 6) {
  const f = 10 ** places;
  return Math.round(value * f) / f;
}

class GatewayState {
  constructor() {
    this.accounts = [...F.ACCOUNTS];
    this.contracts = F.CONTRACTS.map((c) => ({ ...c }));
    this.positions = new Map(); // "account|conId" -> {account, contract, quantity, avgCost}
    for (const [account, symbol, quantity, avgCost] of F.POSITIONS) {
      const contract = this.contractBySymbol(symbol);
      this.positions.set(`${account}|${contract.conId}`, { account, contract, quantity, avgCost });
    }
    this.realized = new Map(this.accounts.map((a) => [a, 0]));
    this.orders = new Map(); // orderId -> order
    for (const o of F.OPEN_ORDERS) {
      this.orders.set(o.orderId, { ...o, contract: this.contractBySymbol(o.symbol), filled: 0, avgFillPrice: 0, lastFillPrice: 0 });
    }
    this.nextOrderId = F.FIRST_ORDER_ID;
    // Permanent ids above 2^31 on purpose: they are 64-bit on the wire.
    this.nextPermId = 1234567890200n;
    this.execCount = 0;
    // Every execution of the run, oldest first: {order, fill} (fill as fill() answers it).
    this.executions = [];
    // The price positions are valued at; the server points it at the market's walk.
    this.priceOf = (contract) => contract.price;
  }

  contractBySymbol(symbol) {
    return this.contracts.find((c) => c.symbol === symbol) ?? null;
  }

  // Contracts for a details request: by contract id when one is given, else by symbol,
  // narrowed by security type, currency and primary exchange where the request names them.
  findContracts({ conId, symbol, secType, currency, primaryExchange }) {
    if (conId) return this.contracts.filter((c) => c.conId === conId);
    return this.contracts.filter((c) => c.symbol === symbol.toUpperCase()
      && (!secType || c.secType === secType) && (!currency || c.currency === currency)
      && (!primaryExchange || c.primaryExchange === primaryExchange));
  }

  // Symbol search: symbols starting with the pattern first, then long names containing
  // it; case ignored; at most 16 answers.
  matchSymbols(pattern) {
    const p = pattern.trim().toUpperCase();
    if (p === '') return [];
    const bySymbol = this.contracts.filter((c) => c.symbol.startsWith(p));
    const byName = this.contracts.filter((c) => !bySymbol.includes(c) && c.longName.toUpperCase().includes(p));
    return [...bySymbol, ...byName].slice(0, 16);
  }

  positionList() {
    return [...this.positions.values()];
  }

  workingOrders() {
    return [...this.orders.values()].filter((o) => !FINAL.has(o.status));
  }

  isFinal(order) {
    return FINAL.has(order.status);
  }

  takeOrderIdsFrom(orderId) {
    if (orderId >= this.nextOrderId) this.nextOrderId = orderId + 1;
  }

  addOrder(request, contract, clientId) {
    const order = {
      orderId: request.orderId, clientId, permId: String(this.nextPermId++), account: request.account, symbol: contract.symbol,
      contract, action: request.action, quantity: request.quantity, orderType: request.orderType,
      lmtPrice: request.orderType === 'LMT' ? request.lmtPrice : null, tif: request.tif || 'DAY', status: 'PreSubmitted',
      filled: 0, avgFillPrice: 0, lastFillPrice: 0,
    };
    this.orders.set(order.orderId, order);
    this.takeOrderIdsFrom(order.orderId);
    return order;
  }

  // Fills `quantity` (default: the whole remaining quantity) at price; the order is
  // Filled once nothing remains. Books the position and realized profit and keeps the
  // execution. Answers the fill {execId, time, shares, price, cumQty, avgPrice, side,
  // commission, realized (null when the fill closed nothing)}.
  fill(order, price, quantity = order.quantity - order.filled) {
    const shares = quantity;
    const signed = order.action === 'BUY' ? shares : -shares;
    const realized = this.book(order.account, order.contract, signed, price);
    order.avgFillPrice = round((order.avgFillPrice * order.filled + price * shares) / (order.filled + shares));
    order.filled = round(order.filled + shares);
    order.lastFillPrice = price;
    if (order.filled >= order.quantity) order.status = 'Filled';
    this.execCount += 1;
    const commission = round(Math.max(1, shares * 0.005), 4);
    const fill = {
      execId: `0000e0d5.${(0x6789abcd + this.execCount).toString(16)}.01.01`, time: gatewayTime(new Date()), shares, price,
      cumQty: order.filled, avgPrice: order.avgFillPrice, side: order.action === 'BUY' ? 'BOT' : 'SLD', commission,
      realized: realized === null ? null : round(realized - commission, 4),
    };
    this.executions.push({ order, fill });
    return fill;
  }

  // The executions a reqExecutions filter selects: client id (null: any), account,
  // symbol, security type, exchange and side (BUY / SELL) where given; `time` is not
  // applied (every execution of the run counts as today's).
  executionsFor(filter) {
    return this.executions.filter(({ order, fill }) => (filter.clientId === null || order.clientId === filter.clientId)
      && (filter.acctCode === '' || order.account === filter.acctCode)
      && (filter.symbol === '' || order.contract.symbol === filter.symbol)
      && (filter.secType === '' || order.contract.secType === filter.secType)
      && (filter.exchange === '' || order.contract.primaryExchange === filter.exchange || filter.exchange === 'SMART')
      && (filter.side === '' || (filter.side === 'BUY') === (fill.side === 'BOT')));
  }

  // One position per account and contract: fills in its direction move the average
  // cost, fills against it realize profit, a flat position disappears, one that flips
  // starts at the fill price. Answers the realized profit, or null when nothing closed.
  book(account, contract, signed, price) {
    const key = `${account}|${contract.conId}`;
    const pos = this.positions.get(key) ?? { account, contract, quantity: 0, avgCost: 0 };
    let realized = null;
    if (pos.quantity === 0 || Math.sign(pos.quantity) === Math.sign(signed)) {
      pos.avgCost = round((pos.avgCost * Math.abs(pos.quantity) + price * Math.abs(signed)) / Math.abs(pos.quantity + signed));
      pos.quantity += signed;
    } else {
      const closed = Math.min(Math.abs(pos.quantity), Math.abs(signed));
      realized = round((price - pos.avgCost) * closed * Math.sign(pos.quantity), 4);
      this.realized.set(account, round(this.realized.get(account) + realized, 4));
      pos.quantity += signed;
      if (Math.sign(pos.quantity) === Math.sign(signed)) pos.avgCost = price;
    }
    pos.quantity = round(pos.quantity);
    if (pos.quantity === 0) {
      this.positions.delete(key);
      pos.avgCost = 0;
    } else this.positions.set(key, pos);
    this.lastBooked = pos;
    return realized;
  }

  // {daily, unrealized, realized} of an account at the contracts' prices.
  pnl(account) {
    let unrealized = 0;
    for (const p of this.positions.values()) if (p.account === account) unrealized += (this.priceOf(p.contract) - p.avgCost) * p.quantity;
    const realized = this.realized.get(account) ?? 0;
    return { daily: round(unrealized + realized, 2), unrealized: round(unrealized, 2), realized: round(realized, 2) };
  }
}

// "yyyymmdd hh:mm:ss US/Eastern"-like stamp as TWS writes execution times (in UTC here).
function gatewayTime(date) {
  const p = (n) => String(n).padStart(2, '0');
  return `${date.getUTCFullYear()}${p(date.getUTCMonth() + 1)}${p(date.getUTCDate())} ${p(date.getUTCHours())}:${p(date.getUTCMinutes())}:${p(date.getUTCSeconds())} UTC`;
}

module.exports = { GatewayState, gatewayTime, FINAL };
