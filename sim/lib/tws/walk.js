'use strict';
// The quote of one symbol as a seeded random walk: bid, ask and last around the
// contract's price on a 0.01 tick (spread 1 to 3 ticks), their sizes, the day's volume,
// high, low, open and previous close, and a ten-level book per side whose row 0 is the
// bid / ask. Prices are kept in whole cents so that every price sent is an exact
// two-decimal value and the bid always stays below the ask.
//
// Each symbol draws from its own generator, seeded from the simulator's seed and the
// symbol, so one symbol's prices do not depend on which other symbols are watched: the
// same seed and the same steps give the same prices.
const { seededRandom } = require('../dxtrade/quotes');

const DEPTH_LEVELS = 10;
// Venues named in the marketMaker field of SMART depth rows.
const DEPTH_VENUES = ['NSDQ', 'ARCA', 'BATS', 'EDGX', 'IEX'];
// Exchanges of the trade prints (tick-by-tick Last / AllLast).
const TRADE_VENUES = ['ISLAND', 'ARCA', 'BATS', 'NYSE', 'IEX'];
// Rows that lie further than this from the new best price are not kept when the book
// moves; fresh rows take their place.
const KEEP_SPAN = 30;

function symbolHash(symbol) {
  let h = 0x811c9dc5;
  for (let i = 0; i < symbol.length; i++) {
    h ^= symbol.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h;
}

const dollars = (cents) => (cents === null ? null : cents / 100);
const sameRow = (a, b) => a.price === b.price && a.size === b.size && a.venue === b.venue;

class SymbolWalk {
  constructor(contract, seed, nowSec) {
    this.symbol = contract.symbol;
    this.random = seededRandom((seed ^ symbolHash(contract.symbol)) >>> 0);
    const price = Math.round(contract.price * 100);
    this.center = price;
    const spread = this.int(1, 3);
    this.bid = price - Math.floor(spread / 2);
    this.ask = this.bid + spread;
    this.last = price;
    this.bidSize = this.lot();
    this.askSize = this.lot();
    this.lastSize = this.lot();
    this.volume = 100 * this.int(2000, 20000);
    const swing = Math.max(2, Math.round(price * 0.004));
    this.open = price + this.int(-swing, swing);
    this.close = price + this.int(-swing, swing);
    this.high = Math.max(this.open, this.ask) + this.int(0, swing);
    this.low = Math.min(this.open, this.bid) - this.int(0, swing);
    this.lastTime = nowSec - this.int(1, 30);
    this.book = { bids: [], asks: [] };
    this.book.bids = this.rebuildSide('bids', false);
    this.book.asks = this.rebuildSide('asks', false);
  }

  int(lo, hi) {
    return lo + Math.floor(this.random() * (hi - lo + 1));
  }

  gaussian() {
    const u = 1 - this.random();
    const v = this.random();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
  }

  // A size in round lots of 100; now and then with an odd lot on top.
  lot() {
    const size = 100 * this.int(1, 20);
    return this.random() < 0.1 ? size + this.int(1, 99) : size;
  }

  venue() {
    return DEPTH_VENUES[this.int(0, DEPTH_VENUES.length - 1)];
  }

  // One side of the book for the current bid (side "bids") or ask ("asks"): row 0 is the
  // best price with its size; rows of the old book that still lie beyond it stay (bids
  // descending, asks ascending), new rows fill up to ten levels 1 or 2 ticks apart.
  // `shuffle` also changes the size of a row or two further down, as a step does.
  rebuildSide(side, shuffle) {
    const top = side === 'bids' ? this.bid : this.ask;
    if (top === null) return [];
    const dir = side === 'bids' ? -1 : 1;
    const old = this.book[side];
    const size = side === 'bids' ? this.bidSize : this.askSize;
    const venue = old.length > 0 && old[0].price === top ? old[0].venue : this.venue();
    const rows = [{ price: top, size, venue }];
    for (const r of old) {
      if (rows.length >= DEPTH_LEVELS) break;
      const away = (r.price - top) * dir;
      if (away > 0 && away <= KEEP_SPAN) rows.push(r);
    }
    while (rows.length < DEPTH_LEVELS) {
      rows.push({ price: rows.at(-1).price + dir * this.int(1, 2), size: this.lot(), venue: this.venue() });
    }
    if (shuffle) {
      for (let n = this.int(1, 2); n > 0; n--) {
        const i = this.int(1, DEPTH_LEVELS - 1);
        rows[i] = { ...rows[i], size: this.lot() };
      }
    }
    return rows;
  }

  // Rebuilds both sides; answers {bids, asks}, each {old, now, churn}: churn is a row
  // that goes out as a delete followed by an insert (null: none).
  moveBook(shuffle) {
    const out = {};
    for (const side of ['bids', 'asks']) {
      const old = this.book[side];
      const now = this.rebuildSide(side, shuffle);
      let churn = null;
      if (shuffle && this.random() < 0.15) churn = this.int(1, DEPTH_LEVELS - 1);
      this.book[side] = now;
      out[side] = { old, now, churn };
    }
    return out;
  }

  recordTrade(price, size, time) {
    this.last = price;
    this.lastSize = size;
    this.volume += size;
    this.lastTime = time;
    return { price: dollars(price), size, time, venue: TRADE_VENUES[this.int(0, TRADE_VENUES.length - 1)] };
  }

  // What moved since `before`, a snapshot taken by mark().
  changes(before, trade, book) {
    if (this.last !== null && trade) {
      this.high = Math.max(this.high, this.last);
      this.low = Math.min(this.low, this.last);
    }
    return {
      bidPrice: this.bid !== before.bid, bidSize: this.bidSize !== before.bidSize,
      askPrice: this.ask !== before.ask, askSize: this.askSize !== before.askSize,
      trade, lastCleared: before.last !== null && this.last === null, high: this.high !== before.high, low: this.low !== before.low, book,
    };
  }

  mark() {
    return { bid: this.bid, ask: this.ask, last: this.last, bidSize: this.bidSize, askSize: this.askSize, high: this.high, low: this.low };
  }

  // One step of the walk: the center moves most of the time (about 2 basis points), the
  // spread is drawn anew, sizes change, and about every second step a trade prints at
  // the bid or the ask. A side cleared by setQuote stays cleared.
  step(nowSec) {
    const before = this.mark();
    if (this.random() < 0.7) {
      const sigma = Math.max(1, this.center * 0.0002);
      this.center = Math.max(100, this.center + Math.round(this.gaussian() * sigma));
    }
    const spread = this.int(1, 3);
    const bid = this.center - Math.floor(spread / 2);
    if (this.bid !== null) this.bid = bid;
    if (this.ask !== null) this.ask = bid + spread;
    if (this.bid !== before.bid || this.random() < 0.5) this.bidSize = this.lot();
    if (this.ask !== before.ask || this.random() < 0.5) this.askSize = this.lot();
    let trade = null;
    if (this.random() < 0.5 && (this.bid !== null || this.ask !== null)) {
      const atBid = this.ask === null || (this.bid !== null && this.random() < 0.5);
      trade = this.recordTrade(atBid ? this.bid : this.ask, this.lot(), nowSec);
    }
    return this.changes(before, trade, this.moveBook(true));
  }

  // Sets values now (prices in dollars on the 0.01 tick, null clears bid or ask; sizes
  // as given). A `last` is a trade print of `lastSize` (default the last size). The
  // caller checks that the bid stays below the ask.
  setQuote(values, nowSec) {
    const before = this.mark();
    const cents = (v) => (v === null ? null : Math.round(v * 100));
    if (values.bid !== undefined) this.bid = cents(values.bid);
    if (values.ask !== undefined) this.ask = cents(values.ask);
    if (values.bidSize !== undefined) this.bidSize = values.bidSize;
    if (values.askSize !== undefined) this.askSize = values.askSize;
    if (this.bid !== null && this.ask !== null) this.center = Math.round((this.bid + this.ask) / 2);
    else if (this.bid !== null || this.ask !== null) this.center = this.bid ?? this.ask;
    let trade = null;
    if (values.last !== undefined && values.last !== null) {
      trade = this.recordTrade(cents(values.last), values.lastSize ?? this.lastSize, nowSec);
    } else {
      if (values.last === null) this.last = null;
      if (values.lastSize !== undefined) this.lastSize = values.lastSize;
    }
    return this.changes(before, trade, this.moveBook(false));
  }

  // The current values in dollars (null: no price on that side).
  values() {
    return {
      symbol: this.symbol, bid: dollars(this.bid), ask: dollars(this.ask), last: dollars(this.last), bidSize: this.bidSize,
      askSize: this.askSize, lastSize: this.lastSize, volume: this.volume, high: dollars(this.high), low: dollars(this.low),
      open: dollars(this.open), close: dollars(this.close), lastTime: this.lastTime,
    };
  }
}

// The operations that turn a client's book side `old` into `now`, both cut to `rows`
// rows: the churned row as a delete and an insert at the same position, then updates
// of the rows that differ, inserts of rows the client lacks, deletes of rows beyond the
// new end (from the bottom up). Each: {operation (0 insert, 1 update, 2 delete),
// position, row}.
function bookOps(old, now, rows, churn = null) {
  const cur = old.slice(0, rows);
  const target = now.slice(0, rows);
  const ops = [];
  if (churn !== null && churn < cur.length && churn < target.length) {
    ops.push({ operation: 2, position: churn, row: cur[churn] });
    cur.splice(churn, 1);
    ops.push({ operation: 0, position: churn, row: target[churn] });
    cur.splice(churn, 0, target[churn]);
  }
  const common = Math.min(cur.length, target.length);
  for (let i = 0; i < common; i++) if (!sameRow(cur[i], target[i])) ops.push({ operation: 1, position: i, row: target[i] });
  for (let i = cur.length; i < target.length; i++) ops.push({ operation: 0, position: i, row: target[i] });
  for (let i = cur.length - 1; i >= target.length; i--) ops.push({ operation: 2, position: i, row: cur[i] });
  return ops;
}

module.exports = { SymbolWalk, bookOps, DEPTH_LEVELS, DEPTH_VENUES, TRADE_VENUES };
