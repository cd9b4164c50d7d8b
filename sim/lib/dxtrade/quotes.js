'use strict';
// Market data of the simulator: a seeded random walk of the mid price per symbol, from
// which every tick derives the QUOTE, TRADE, LADDER and TIME_AND_SALE bodies for the
// subscribed symbols. Prices are kept in whole cents so that every price sent is an
// exact two-decimal value and the bid always stays below the ask.

const EXCHANGES = ['NSDQ', 'ARCA', 'EDGX', 'BATS', 'NYSE'];
const LADDER_LEVELS = 5;

// mulberry32: small, fast, good enough for a price walk, and reproducible from a seed.
function seededRandom(seed) {
  let a = seed >>> 0;
  return function next() {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Base price of a symbol the simulator has no instrument for: 20.00 to 499.99,
// derived from the symbol text (FNV-1a) so it is the same on every run.
function derivedBasePrice(symbol) {
  let h = 0x811c9dc5;
  for (let i = 0; i < symbol.length; i++) {
    h ^= symbol.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return 20 + (h % 48000) / 100;
}

const cents = (c) => c / 100;

class QuoteEngine {
  constructor({ seed = 1, basePrices = new Map() } = {}) {
    this.random = seededRandom(seed);
    this.basePrices = basePrices;
    this.books = new Map(); // symbol -> {mid, bid, ask, last, volume} (prices in cents)
  }

  gaussian() {
    const u = 1 - this.random();
    const v = this.random();
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
  }

  int(lo, hi) {
    return lo + Math.floor(this.random() * (hi - lo + 1));
  }

  book(symbol) {
    let b = this.books.get(symbol);
    if (!b) {
      const base = this.basePrices.get(symbol) ?? derivedBasePrice(symbol);
      const mid = Math.round(base * 100);
      b = { mid, bid: mid - 1, ask: mid + 1, last: mid, volume: this.int(200000, 2000000) };
      this.books.set(symbol, b);
    }
    return b;
  }

  // Moves one symbol's price one step: about 5 basis points per tick, at least a cent.
  step(symbol) {
    const b = this.book(symbol);
    const sigma = Math.max(1, b.mid * 0.0005);
    b.mid = Math.max(100, b.mid + Math.round(this.gaussian() * sigma));
    b.bid = b.mid - this.int(1, 2);
    b.ask = b.mid + this.int(1, 2);
    return b;
  }

  // The latest prices of a symbol (in dollars), for order matching.
  quote(symbol) {
    const b = this.book(symbol);
    return { bid: cents(b.bid), ask: cents(b.ask), last: cents(b.last) };
  }

  // Mid price (in dollars) for valuing positions. A symbol without a book yet is valued
  // at its base price; no book is created, so valuing never moves the random sequence.
  mark(symbol) {
    const b = this.books.get(symbol);
    if (b) return cents(b.bid + b.ask) / 2;
    return this.basePrices.get(symbol) ?? derivedBasePrice(symbol);
  }

  // Puts a symbol's book at the given prices (dollars, bid below ask); the walk goes on
  // from their middle.
  setQuote(symbol, bid, ask) {
    const b = this.book(symbol);
    b.bid = Math.round(bid * 100);
    b.ask = Math.round(ask * 100);
    b.mid = Math.round((b.bid + b.ask) / 2);
    return this.quote(symbol);
  }

  // A QUOTE entry with the book as it stands (no step).
  quoteEntry(symbol, now = Date.now()) {
    const b = this.book(symbol);
    return { symbol, bid: cents(b.bid), ask: cents(b.ask), markPrice: cents(b.bid + b.ask) / 2, date: now };
  }

  // One tick for the given subscriptions ({quotes, depth, timeAndSales}: sets of
  // symbols). The symbols in `alsoStep` (those of working orders) move as well but are
  // not sent. Returns the push messages to send, in the order QUOTE, TRADE, LADDER,
  // TIME_AND_SALE, leaving out the ones with nothing to say.
  tick(subscriptions, now = Date.now(), alsoStep = []) {
    const symbols = new Set([...subscriptions.quotes, ...subscriptions.depth, ...subscriptions.timeAndSales, ...alsoStep]);
    for (const s of symbols) this.step(s);

    const quotes = [];
    const trades = [];
    for (const symbol of subscriptions.quotes) {
      const b = this.book(symbol);
      quotes.push(this.quoteEntry(symbol, now));
      if (this.random() < 0.6) trades.push(this.trade(symbol, b, now));
    }
    const ladders = [];
    for (const symbol of subscriptions.depth) ladders.push(...this.ladders(symbol, this.book(symbol)));
    const sales = [];
    for (const symbol of subscriptions.timeAndSales) sales.push(this.timeAndSales(symbol, this.book(symbol), now));

    const messages = [];
    if (quotes.length) messages.push({ type: 'QUOTE', accountId: null, body: quotes });
    if (trades.length) messages.push({ type: 'TRADE', accountId: null, body: trades });
    if (ladders.length) messages.push({ type: 'LADDER', accountId: null, body: ladders });
    if (sales.length) messages.push({ type: 'TIME_AND_SALE', accountId: null, body: sales });
    return messages;
  }

  trade(symbol, b, now) {
    const size = 100 * this.int(1, 5);
    const price = this.random() < 0.5 ? b.bid : b.ask;
    const direction = Math.sign(price - b.last);
    b.last = price;
    b.volume += size;
    return { symbol, last: cents(price), volume: b.volume, quantity: size, time: now, lastDirection: direction };
  }

  // One level: a size in round lots, split over one to three exchanges with at least
  // one lot each.
  level(price) {
    const lots = this.int(1, 20);
    const count = Math.min(this.int(1, 3), lots);
    const parts = new Array(count).fill(1);
    for (let i = count; i < lots; i++) parts[this.int(0, count - 1)] += 1;
    const first = this.int(0, EXCHANGES.length - 1);
    const marketMakerTOs = parts.map((p, i) => ({ exchangeCode: EXCHANGES[(first + i) % EXCHANGES.length], size: 100 * p }));
    return { price: cents(price), size: 100 * lots, marketMakerTOs };
  }

  // The "ORDER" book (five levels each side), plus the "COMPOSITE_REGIONAL" book that
  // DXtrade sends beside it (best price per exchange).
  ladders(symbol, b) {
    const bids = [];
    const asks = [];
    for (let i = 0; i < LADDER_LEVELS; i++) {
      bids.push(this.level(b.bid - i));
      asks.push(this.level(b.ask + i));
    }
    const regional = EXCHANGES.slice(0, 3).map((exchangeCode) => ({ exchangeCode, size: 100 * this.int(1, 10) }));
    return [
      { orderBookSymbol: { symbol, modelFilter: 'ORDER' }, bids, asks },
      {
        orderBookSymbol: { symbol, modelFilter: 'COMPOSITE_REGIONAL' },
        bids: regional.map((r) => ({ price: cents(b.bid), size: r.size, marketMakerTOs: [r] })),
        asks: regional.map((r) => ({ price: cents(b.ask), size: r.size, marketMakerTOs: [r] })),
      },
    ];
  }

  timeAndSales(symbol, b, now) {
    const list = [];
    const count = this.int(0, 2);
    for (let i = 0; i < count; i++) {
      list.push({
        time: now,
        exchangeCode: EXCHANGES[this.int(0, EXCHANGES.length - 1)],
        price: cents(this.int(b.bid, b.ask)),
        size: 100 * this.int(1, 5),
        type: 'TRADE',
      });
    }
    return { symbol, list };
  }
}

module.exports = { QuoteEngine, seededRandom, derivedBasePrice };
