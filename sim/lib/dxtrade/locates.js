'use strict';
// Short locates: borrowing shares before a short sale.
//
// - POST /api/shortlocate/issue?accountId=&symbol=&quantity= opens a request
//   (PRICE_INQUIRED); locateQuoteMs later the offer follows (LOCATE_OFFER_RECEIVED with
//   offerQuantity, offerPrice per share, totalPrice and the instant it expires), which
//   lapses locateExpiryMs after that (EXPIRED).
// - POST /api/shortlocate/accept?accountId=&shortLocateOrderId= takes an offer
//   (LOCATE_OFFER_ACCEPTED, then LOCATE_FILLED locateQuoteMs later).
// - POST /api/shortlocate/decline?accountId=&locateId= turns a request or offer down.
// Each step is pushed as SHORT_LOCATE_ORDER with the whole order record. A declined
// request is pushed as SHORT_LOCATE_UPDATE with status "DECLINED", because the order
// record has no state for it.
//
// Refusals take the form chosen by the locateErrorForm fault: "failed" / "error": 200
// with {"status": "FAILED" | "ERROR", "message"}; "http": the 4xx status with
// {"error": reason phrase, "message"}; "http-error": the 4xx status with
// {"error": text, "message": ""}. Every answer, refusals included, renews the session
// cookies. The locateReject fault refuses every issue request with its text.
const http = require('http');
const { jsonAnswer, sessionCookies } = require('./http');
const { round2 } = require('./records');

const MAX_LOCATE_QUANTITY = 1000000;

class LocateRefusal extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const refuse = (status, message) => {
  throw new LocateRefusal(status, message);
};

// Borrow fee per share, 0.01 to 0.05, fixed per symbol.
function feePerShare(symbol) {
  let h = 0;
  for (let i = 0; i < symbol.length; i++) h = (h * 31 + symbol.charCodeAt(i)) >>> 0;
  return (1 + (h % 5)) / 100;
}

class Locates {
  constructor(sim) {
    this.sim = sim;
    this.state = sim.state;
    this.counter = 7000;
    this.timers = new Set();
  }

  after(ms, fn) {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      fn();
    }, ms);
    this.timers.add(timer);
  }

  close() {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }

  push(locate) {
    this.state.push({ type: 'SHORT_LOCATE_ORDER', accountId: this.state.wireAccountId(locate.accountId), body: [locate] });
  }

  account(query) {
    const id = query.get('accountId');
    if (id === null || id === '') refuse(400, 'accountId is required');
    const account = this.state.account(id);
    if (!account) refuse(400, `unknown account ${JSON.stringify(id)}`);
    return account;
  }

  find(query, param, account) {
    const text = query.get(param);
    if (text === null || !/^[0-9]{1,15}$/.test(text)) refuse(400, `${param} must be a short-locate order id`);
    const locate = this.state.shortLocates.get(Number(text));
    if (!locate || locate.accountId !== String(account.id)) refuse(404, `no short locate ${text} in account ${account.id}`);
    return locate;
  }

  issue(query) {
    const account = this.account(query);
    const symbol = query.get('symbol');
    if (symbol === null || symbol === '') refuse(400, 'symbol is required');
    if (!this.state.instruments.has(symbol)) refuse(400, `unknown symbol ${JSON.stringify(symbol)}`);
    const quantityText = query.get('quantity') ?? '';
    const quantity = Number(quantityText);
    if (!/^[0-9]{1,7}$/.test(quantityText) || quantity < 1 || quantity > MAX_LOCATE_QUANTITY) {
      refuse(400, `quantity must be a whole number from 1 to ${MAX_LOCATE_QUANTITY}`);
    }
    if (this.sim.faults.locateReject !== null) refuse(422, this.sim.faults.locateReject);

    this.counter += 1;
    const locate = {
      orderId: this.counter,
      accountId: String(account.id),
      accountCode: account.accountCode,
      createdTime: Date.now(),
      state: 'PRICE_INQUIRED',
      symbol,
      requestedQuantity: quantity,
      offerQuantity: 0,
      filledQuantity: 0,
      offerPrice: 0,
      fillPrice: 0,
      totalPrice: 0,
      provider: this.state.shortLocateDestinations[0] ?? '',
      expiresIn: 0,
      rejectReason: null,
    };
    this.state.shortLocates.set(locate.orderId, locate);
    this.push(locate);
    const { locateQuoteMs, locateExpiryMs } = this.sim.faults;
    this.after(locateQuoteMs, () => {
      if (locate.state !== 'PRICE_INQUIRED') return;
      locate.state = 'LOCATE_OFFER_RECEIVED';
      locate.offerQuantity = quantity;
      locate.offerPrice = feePerShare(symbol);
      locate.totalPrice = round2(quantity * locate.offerPrice);
      locate.expiresIn = Date.now() + locateExpiryMs;
      this.push(locate);
      this.after(locateExpiryMs, () => this.expire(locate));
    });
    return locate;
  }

  expire(locate) {
    if (locate.state !== 'LOCATE_OFFER_RECEIVED') return;
    locate.state = 'EXPIRED';
    this.push(locate);
  }

  accept(query) {
    const locate = this.find(query, 'shortLocateOrderId', this.account(query));
    if (locate.state === 'LOCATE_OFFER_RECEIVED' && Date.now() >= locate.expiresIn) this.expire(locate);
    if (locate.state !== 'LOCATE_OFFER_RECEIVED') refuse(409, `short locate ${locate.orderId} has no open offer (${locate.state})`);
    locate.state = 'LOCATE_OFFER_ACCEPTED';
    this.push(locate);
    this.after(this.sim.faults.locateQuoteMs, () => {
      locate.state = 'LOCATE_FILLED';
      locate.filledQuantity = locate.offerQuantity;
      locate.fillPrice = locate.offerPrice;
      this.push(locate);
    });
    return locate;
  }

  decline(query) {
    const locate = this.find(query, 'locateId', this.account(query));
    if (locate.state !== 'PRICE_INQUIRED' && locate.state !== 'LOCATE_OFFER_RECEIVED') {
      refuse(409, `short locate ${locate.orderId} cannot be declined (${locate.state})`);
    }
    locate.state = 'DECLINED';
    this.state.push({
      type: 'SHORT_LOCATE_UPDATE',
      accountId: this.state.wireAccountId(locate.accountId),
      body: {
        id: String(locate.orderId),
        symbol: locate.symbol,
        requestedQuantity: locate.requestedQuantity,
        destination: locate.provider,
        status: 'DECLINED',
        createdTime: locate.createdTime,
        message: 'Declined by user',
      },
    });
    return locate;
  }

  refusalAnswer(status, message, cookies) {
    switch (this.sim.faults.locateErrorForm) {
      case 'error':
        return jsonAnswer(200, { status: 'ERROR', message }, cookies);
      case 'http':
        return jsonAnswer(status, { error: http.STATUS_CODES[status], message }, cookies);
      case 'http-error':
        return jsonAnswer(status, { error: message, message: '' }, cookies);
      default:
        return jsonAnswer(200, { status: 'FAILED', message }, cookies);
    }
  }

  routes() {
    const route = (step, messageText) => (ctx) => {
      const cookies = { 'Set-Cookie': sessionCookies(ctx.auth.sessionId) };
      try {
        const locate = step(ctx.query);
        return jsonAnswer(200, { status: locate.state, orderId: locate.orderId, message: messageText }, cookies);
      } catch (err) {
        if (!(err instanceof LocateRefusal)) throw err;
        return this.refusalAnswer(err.status, err.message, cookies);
      }
    };
    return [
      ['POST /api/shortlocate/issue', route((q) => this.issue(q), 'Short locate requested')],
      ['POST /api/shortlocate/accept', route((q) => this.accept(q), 'Short locate offer accepted')],
      ['POST /api/shortlocate/decline', route((q) => this.decline(q), 'Short locate declined')],
    ];
  }
}

module.exports = { Locates, feePerShare };
