'use strict';
// Market data of the simulated gateway: the subscriptions of every connection
// (reqMktData, reqMktDepth, reqTickByTickData), the per-symbol walks behind them, and
// what each walk step or `quote` sends to them.
//
// A walk is made for a symbol when first needed and kept for the simulator's life. It
// steps every `mdMs` only while someone watches the symbol: a subscription of any kind,
// or a limit order waiting for a market fill. An idle simulator runs no timer.
//
// Permissions: the fixture NESN has none (every request gets 354). With the setting
// `noLiveData` a connection has no live subscription: reqMktData then falls back to
// delayed data (10167, marketDataType 3 or 4, the delayed tick ids) after the
// connection asked for type 3 or 4, else it gets 354; depth and tick-by-tick get 354.
// Delayed ticks carry the walk's current values (no lag), so that they can be compared.
const M = require('./messages');
const { SymbolWalk, bookOps } = require('./walk');
const { TICK_BY_TICK_TYPES } = require('./requests');

// Contracts without any market-data permission.
const NO_PERMISSION = new Set(['NESN']);
// Live tick id -> delayed tick id.
const DELAYED_TICK = { 0: 69, 1: 66, 2: 67, 3: 70, 4: 68, 5: 71, 6: 72, 7: 73, 8: 74, 9: 75, 14: 76, 45: 88 };
const MIN_TICK = 0.01;
const BBO_EXCHANGE = '9c0001';
const SNAPSHOT_PERMISSIONS = 3;
const CAN_AUTO_EXECUTE = 1;

const TEXT = {
  notSubscribed: 'Requested market data is not subscribed.',
  delayed: 'Requested market data is not subscribed. Displaying delayed market data.',
  noDefinition: 'No security definition has been found for the request',
  duplicate: "Error processing request.-'bO' : cause - Duplicate ticker id",
  notFound: (id) => `Can't find EId with tickerId:${id}`,
  depthLimit: (n) => `Max number (${n}) of market depth requests has been reached`,
  tickByTickLimit: 'Max number of tick-by-tick requests has been reached.',
  depthReset: 'Market depth data has been RESET. Please empty deep book contents before applying any new entries.',
};

// Burst timer turn; a connection whose socket holds more than BURST_BACKLOG unsent
// bytes is skipped for that turn (a client that does not read is not buried).
const BURST_TURN_MS = 10;
const BURST_BACKLOG = 8 * 1024 * 1024;

const nowSeconds = () => Math.floor(Date.now() / 1000);
const price = (cents) => (cents === null ? -1 : cents / 100);

class MarketDesk {
  constructor(server, { seed = 1, mdMs = 250, depthLimit = 3, tbtLimit = 3 } = {}) {
    this.server = server;
    this.seed = seed;
    this.mdMs = mdMs;
    this.depthLimit = depthLimit;
    this.tbtLimit = tbtLimit;
    this.walks = new Map(); // symbol -> SymbolWalk
    this.subscriptions = new Map(); // session id -> Map(tickerId -> subscription)
    this.timer = null;
    this.burst = null;
    this.stopped = false;
  }

  get state() {
    return this.server.state;
  }

  walkFor(contract) {
    let walk = this.walks.get(contract.symbol);
    if (!walk) {
      walk = new SymbolWalk(contract, this.seed, nowSeconds());
      this.walks.set(contract.symbol, walk);
    }
    return walk;
  }

  // The walk's last price of a contract, or null when it has no walk or no last.
  lastPrice(contract) {
    const walk = this.walks.get(contract.symbol);
    return walk && walk.last !== null ? walk.last / 100 : null;
  }

  // The contract a market-data request names: by conId when given, else by symbol,
  // narrowed by secType, currency and primary exchange; combos are not served.
  contractOf(c) {
    if (c.secType === 'BAG') return null;
    return this.state.findContracts(c)[0] ?? null;
  }

  subscriptionsOf(session) {
    let subs = this.subscriptions.get(session.id);
    if (!subs) {
      subs = new Map();
      this.subscriptions.set(session.id, subs);
    }
    return subs;
  }

  * all() {
    for (const subs of this.subscriptions.values()) yield* subs.values();
  }

  list(sessions) {
    const out = [];
    for (const s of sessions) {
      for (const sub of this.subscriptions.get(s.id)?.values() ?? []) {
        out.push({
          connection: s.id, tickerId: sub.tickerId, kind: sub.kind, symbol: sub.symbol, exchange: sub.exchange,
          isSmartDepth: sub.kind === 'depth' ? sub.isSmartDepth : null, tickType: sub.kind === 'tickByTick' ? sub.tickType : null,
          marketDataType: sub.kind === 'mktData' ? sub.marketDataType : null,
        });
      }
    }
    return out;
  }

  // Symbols whose walk steps: those of subscriptions and of orders waiting for a fill.
  activeSymbols() {
    const symbols = new Set();
    for (const sub of this.all()) symbols.add(sub.symbol);
    for (const symbol of this.server.orders.watchedSymbols()) symbols.add(symbol);
    return symbols;
  }

  // Runs the step timer while there is something to step, and only then.
  refreshTimer() {
    const wanted = !this.stopped && this.mdMs > 0 && this.activeSymbols().size > 0;
    if (wanted && !this.timer) this.timer = setInterval(() => this.stepAll(), this.mdMs);
    else if (!wanted && this.timer) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }

  stepAll() {
    for (const symbol of this.activeSymbols()) this.step(symbol);
  }

  // One step of a symbol's walk, sent to its subscriptions; then waiting orders of
  // the symbol are matched against the new quote.
  step(symbol) {
    const walk = this.walkFor(this.state.contractBySymbol(symbol));
    this.publish(walk, walk.step(nowSeconds()));
    return walk;
  }

  // Sets a symbol's values (see SymbolWalk.setQuote) and sends what changed at once.
  quote(contract, values) {
    const walk = this.walkFor(contract);
    this.publish(walk, walk.setQuote(values, nowSeconds()));
    return walk;
  }

  publish(walk, changes) {
    const time = nowSeconds();
    for (const sub of this.all()) {
      if (sub.symbol !== walk.symbol || sub.session.linkLost) continue;
      let frames;
      if (sub.kind === 'mktData') frames = topChanges(sub, walk, changes);
      else if (sub.kind === 'depth') frames = depthChanges(sub, changes.book);
      else frames = tickByTickChanges(sub, walk, changes, time);
      if (frames.length) sub.session.sendAll(frames);
    }
    this.server.orders.onMarket(walk);
  }

  setMarketDataType(session, type) {
    if (type >= 1 && type <= 4) session.marketDataType = type;
  }

  // The checks every subscribing request passes: a ticker id not active on this
  // connection (322), a known contract (200), a contract with a permission (354).
  // Answers the contract, or null after sending the error.
  admit(session, r) {
    const id = r.tickerId;
    if (this.subscriptionsOf(session).has(id)) return this.refuse(session, id, 322, TEXT.duplicate);
    const contract = this.contractOf(r.contract);
    if (!contract) return this.refuse(session, id, 200, TEXT.noDefinition);
    if (NO_PERMISSION.has(contract.symbol)) return this.refuse(session, id, 354, TEXT.notSubscribed);
    return contract;
  }

  refuse(session, id, code, text) {
    session.send(M.error(id, code, text));
    return null;
  }

  add(session, sub) {
    this.subscriptionsOf(session).set(sub.tickerId, sub);
    this.refreshTimer();
  }

  count(session, kind) {
    let n = 0;
    for (const sub of this.subscriptionsOf(session).values()) if (sub.kind === kind) n += 1;
    return n;
  }

  reqMktData(session, r) {
    const contract = this.admit(session, r);
    if (!contract) return;
    const id = r.tickerId;
    let type = 1;
    if (this.server.faults.noLiveData) {
      if (session.marketDataType !== 3 && session.marketDataType !== 4) {
        this.refuse(session, id, 354, TEXT.notSubscribed);
        return;
      }
      type = session.marketDataType;
      session.send(M.error(id, 10167, TEXT.delayed));
    }
    const sub = {
      session, tickerId: id, kind: 'mktData', symbol: contract.symbol, exchange: r.contract.exchange, marketDataType: type,
    };
    const frames = [M.marketDataType(id, type)];
    if (type === 1) frames.push(M.tickReqParams(id, MIN_TICK, BBO_EXCHANGE, SNAPSHOT_PERMISSIONS));
    frames.push(...topOfBook(sub, this.walkFor(contract)));
    // A snapshot (also a regulatory one) ends at once with tickSnapshotEnd and is not kept.
    if (r.snapshot || r.regulatorySnapshot) frames.push(M.tickSnapshotEnd(id));
    session.sendAll(frames);
    if (!r.snapshot && !r.regulatorySnapshot) this.add(session, sub);
  }

  reqMktDepth(session, r) {
    const contract = this.admit(session, r);
    if (!contract) return;
    const id = r.tickerId;
    if (this.server.faults.noLiveData) return void this.refuse(session, id, 354, TEXT.notSubscribed);
    if (this.count(session, 'depth') >= this.depthLimit) return void this.refuse(session, id, 309, TEXT.depthLimit(this.depthLimit));
    const sub = {
      session, tickerId: id, kind: 'depth', symbol: contract.symbol, exchange: r.contract.exchange, isSmartDepth: r.isSmartDepth,
      rows: Math.max(1, Math.min(r.numRows, 10)),
    };
    session.sendAll(bookInserts(sub, this.walkFor(contract).book));
    this.add(session, sub);
  }

  reqTickByTick(session, r) {
    const contract = this.admit(session, r);
    if (!contract) return;
    const id = r.tickerId;
    if (this.server.faults.noLiveData) return void this.refuse(session, id, 354, TEXT.notSubscribed);
    if (this.count(session, 'tickByTick') >= this.tbtLimit) return void this.refuse(session, id, 10190, TEXT.tickByTickLimit);
    const sub = {
      session, tickerId: id, kind: 'tickByTick', symbol: contract.symbol, exchange: r.contract.exchange, tickType: r.tickType,
      ignoreSize: r.ignoreSize,
    };
    // BidAsk and MidPoint start with the current quote; trades wait for the next print.
    const walk = this.walkFor(contract);
    const frames = tickByTickChanges(sub, walk, { bidPrice: true, askPrice: true, trade: null }, nowSeconds());
    if (frames.length) session.sendAll(frames);
    this.add(session, sub);
  }

  // A cancel of any of the three kinds: only an active subscription of that kind on
  // this connection; anything else gets 300.
  cancel(session, tickerId, kind) {
    const subs = this.subscriptionsOf(session);
    const sub = subs.get(tickerId);
    if (!sub || sub.kind !== kind) {
      session.send(M.error(tickerId, 300, TEXT.notFound(tickerId)));
      return;
    }
    subs.delete(tickerId);
    this.refreshTimer();
  }

  // Forgets every subscription of a connection (closed, or told 1101): nothing is sent.
  dropSession(session) {
    if (!this.subscriptions.delete(session.id)) return;
    this.refreshTimer();
  }

  // After 1102 on a connection whose link was lost: the current top of book again, and
  // every depth book reset (317) and sent anew, since the changes meanwhile were held back.
  resume(session) {
    for (const sub of this.subscriptionsOf(session).values()) {
      const walk = this.walks.get(sub.symbol);
      if (sub.kind === 'mktData') session.sendAll(topOfBook(sub, walk));
      else if (sub.kind === 'depth') this.resetDepth(sub);
    }
  }

  depthSubscriptions(sessions, tickerId) {
    const out = [];
    for (const s of sessions) {
      for (const sub of this.subscriptions.get(s.id)?.values() ?? []) {
        if (sub.kind === 'depth' && (tickerId === undefined || sub.tickerId === tickerId)) out.push(sub);
      }
    }
    return out;
  }

  resetDepth(sub) {
    sub.session.sendAll([M.error(sub.tickerId, 317, TEXT.depthReset), ...bookInserts(sub, this.walks.get(sub.symbol).book)]);
  }

  // A flood of tickPrice / tickSize messages for benchmarks: `rate` per second to every
  // mktData subscription (of `symbol`, or all) for `seconds`, sent in batches every
  // 10 ms. The walk does not move; when the burst ends each subscription that got
  // ticks gets the walk's bid and ask again.
  startBurst({ rate, seconds, symbol }) {
    this.stopBurst();
    const burst = { rate, seconds, symbol: symbol ?? null, sent: 0, due: 0, seq: 0, started: Date.now(), running: true, reached: new Set() };
    burst.timer = setInterval(() => this.burstTurn(burst), BURST_TURN_MS);
    this.burst = burst;
  }

  burstTurn(burst) {
    const elapsed = Math.min(Date.now() - burst.started, burst.seconds * 1000);
    const target = Math.floor((burst.rate * elapsed) / 1000);
    const count = target - burst.due;
    burst.due = target;
    if (count > 0) {
      for (const sub of this.all()) {
        if (sub.kind !== 'mktData' || (burst.symbol && sub.symbol !== burst.symbol) || sub.session.linkLost) continue;
        if (sub.session.socket.writableLength > BURST_BACKLOG) continue;
        const frames = burstFrames(sub, this.walks.get(sub.symbol), burst.seq, count);
        if (sub.session.sendAll(frames)) {
          burst.sent += count;
          burst.reached.add(sub);
        }
      }
      burst.seq += count;
    }
    if (elapsed >= burst.seconds * 1000) this.stopBurst();
  }

  stopBurst() {
    const burst = this.burst;
    if (!burst || !burst.running) return;
    clearInterval(burst.timer);
    burst.running = false;
    for (const sub of burst.reached) {
      const walk = this.walks.get(sub.symbol);
      if (this.subscriptions.get(sub.session.id)?.get(sub.tickerId) === sub) {
        sub.session.sendAll(topChanges(sub, walk, { bidPrice: true, askPrice: true, trade: null }));
      }
    }
    burst.reached.clear();
  }

  burstStatus() {
    const b = this.burst;
    return b ? { running: b.running, sent: b.sent, rate: b.rate, seconds: b.seconds, symbol: b.symbol } : { running: false, sent: 0 };
  }

  stop() {
    this.stopped = true;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (this.burst) {
      clearInterval(this.burst.timer);
      this.burst.running = false;
    }
  }
}

// The tick id a subscription uses for a live id: the delayed twin for delayed data.
function tickId(sub, id) {
  return sub.marketDataType === 1 ? id : DELAYED_TICK[id];
}

function bidAskPrice(sub, type, cents, size) {
  const live = sub.marketDataType === 1 && cents !== null;
  return M.tickPrice(sub.tickerId, tickId(sub, type), price(cents), cents === null ? 0 : size, live ? CAN_AUTO_EXECUTE : 0);
}

// Every default tick of a subscription's first answer, in TWS's order.
function topOfBook(sub, w) {
  const id = sub.tickerId;
  const t = (n) => tickId(sub, n);
  return [
    bidAskPrice(sub, 1, w.bid, w.bidSize), M.tickSize(id, t(0), w.bid === null ? 0 : w.bidSize),
    bidAskPrice(sub, 2, w.ask, w.askSize), M.tickSize(id, t(3), w.ask === null ? 0 : w.askSize),
    M.tickPrice(id, t(4), price(w.last), w.last === null ? 0 : w.lastSize, 0), M.tickSize(id, t(5), w.lastSize),
    M.tickSize(id, t(8), w.volume),
    M.tickPrice(id, t(6), price(w.high), 0, 0), M.tickPrice(id, t(7), price(w.low), 0, 0),
    M.tickPrice(id, t(9), price(w.close), 0, 0), M.tickPrice(id, t(14), price(w.open), 0, 0),
    M.tickString(id, t(45), String(w.lastTime)),
  ];
}

// What a walk change sends to a top-of-book subscription: a new price with its size
// (tickPrice, then tickSize), a size alone as tickSize; a trade as last price, last
// size, volume and the last trade time; a new high or low.
function topChanges(sub, w, ch) {
  const id = sub.tickerId;
  const t = (n) => tickId(sub, n);
  const frames = [];
  if (ch.bidPrice) frames.push(bidAskPrice(sub, 1, w.bid, w.bidSize));
  if (ch.bidPrice || ch.bidSize) frames.push(M.tickSize(id, t(0), w.bid === null ? 0 : w.bidSize));
  if (ch.askPrice) frames.push(bidAskPrice(sub, 2, w.ask, w.askSize));
  if (ch.askPrice || ch.askSize) frames.push(M.tickSize(id, t(3), w.ask === null ? 0 : w.askSize));
  if (ch.trade) {
    frames.push(M.tickPrice(id, t(4), ch.trade.price, ch.trade.size, 0), M.tickSize(id, t(5), ch.trade.size),
      M.tickSize(id, t(8), w.volume), M.tickString(id, t(45), String(ch.trade.time)));
  } else if (ch.lastCleared) frames.push(M.tickPrice(id, t(4), -1, 0, 0));
  if (ch.high) frames.push(M.tickPrice(id, t(6), price(w.high), 0, 0));
  if (ch.low) frames.push(M.tickPrice(id, t(7), price(w.low), 0, 0));
  return frames;
}

function depthRow(sub, position, operation, side, row) {
  const size = operation === 2 ? 0 : row.size;
  if (sub.isSmartDepth) return M.mktDepthL2(sub.tickerId, position, row.venue, operation, side, row.price / 100, size, true);
  return M.mktDepth(sub.tickerId, position, operation, side, row.price / 100, size);
}

// The whole book as inserts from position 0, bid and ask row by row.
function bookInserts(sub, book) {
  const frames = [];
  for (let i = 0; i < sub.rows; i++) {
    if (i < book.bids.length) frames.push(depthRow(sub, i, 0, 1, book.bids[i]));
    if (i < book.asks.length) frames.push(depthRow(sub, i, 0, 0, book.asks[i]));
  }
  return frames;
}

function depthChanges(sub, book) {
  const frames = [];
  for (const [name, side] of [['bids', 1], ['asks', 0]]) {
    const b = book[name];
    for (const op of bookOps(b.old, b.now, sub.rows, b.churn)) frames.push(depthRow(sub, op.position, op.operation, side, op.row));
  }
  return frames;
}

// Last / AllLast: one print per trade. BidAsk: every change of a bid or ask (with
// ignoreSize only of a price). MidPoint: every change of the middle. Nothing while a
// side is cleared.
function tickByTickChanges(sub, w, ch, time) {
  const type = TICK_BY_TICK_TYPES[sub.tickType];
  if (type <= 2) return ch.trade ? [M.tickByTickTrade(sub.tickerId, type, ch.trade.time, ch.trade.price, ch.trade.size, 0, ch.trade.venue, '')] : [];
  if (w.bid === null || w.ask === null) return [];
  const prices = ch.bidPrice || ch.askPrice;
  if (type === 3) {
    if (!prices && (sub.ignoreSize || !(ch.bidSize || ch.askSize))) return [];
    return [M.tickByTickBidAsk(sub.tickerId, time, w.bid / 100, w.ask / 100, w.bidSize, w.askSize, 0)];
  }
  return prices ? [M.tickByTickMidPoint(sub.tickerId, time, (w.bid + w.ask) / 200)] : [];
}

// `count` burst messages from number `seq` on: bid price, bid size, ask price, ask
// size in turn, the prices swinging up to 10 cents around the walk's bid and ask.
function burstFrames(sub, w, seq, count) {
  const frames = [];
  const bid = w.bid ?? w.center;
  for (let n = seq; n < seq + count; n++) {
    const swing = (Math.floor(n / 4) % 21) - 10;
    const size = 100 * (1 + (n % 7));
    switch (n % 4) {
      case 0: frames.push(bidAskPrice(sub, 1, bid + swing, size)); break;
      case 1: frames.push(M.tickSize(sub.tickerId, tickId(sub, 0), size)); break;
      case 2: frames.push(bidAskPrice(sub, 2, bid + swing + 1, size)); break;
      default: frames.push(M.tickSize(sub.tickerId, tickId(sub, 3), size));
    }
  }
  return frames;
}

module.exports = { MarketDesk, NO_PERMISSION, DELAYED_TICK, TEXT };
