'use strict';
// The simulated DXtrade server's state: the login's accounts and what belongs to each
// of them (cash, positions, orders, order history, short locates), the instruments,
// the user's settings and routes, the market-data subscriptions and the HTTP sessions.
// Every change that DXtrade would push is emitted as a 'push' event carrying a list of
// messages ({type, accountId, body}); the server sends them as one frame on every open
// push connection.
//
// Who changes what:
// - auth.js: the login creates a session with createSession(); with credentials
//   configured (loginRequired) or once a session exists, authorize() (called by
//   http.js and the push upgrade) demands its cookie; the account switch (accounts.js)
//   calls switchAccount(), which changes currentAccountId and pushes ACCOUNT_SWITCHED,
//   then the new account's metrics, positions, orders and short locates;
// - matching.js keeps orders per account in `orders`, positions in `positions`, moves
//   cash and realized profit and loss, and pushes ordersMessage()/positionsMessage()/
//   metricsMessage(); the metrics are computed from cash, positions and markPrice();
// - market.js changes the subscriptions (subscribeQuotes() and friends);
// - locates.js keeps the short-locate orders in `shortLocates` (id -> wire record).
const { EventEmitter } = require('events');
const crypto = require('crypto');
const { initialData } = require('./fixtures');
const { round2 } = require('./records');

const SESSION_COOKIE = 'JSESSIONID';

// Input that the state refuses (bad symbol list, settings that are not texts).
class InputError extends Error {}

// Parses a Cookie request header into a name -> value map (first value of a name wins).
function parseCookieHeader(header) {
  const cookies = new Map();
  if (typeof header !== 'string') return cookies;
  for (const piece of header.split(';')) {
    const eq = piece.indexOf('=');
    if (eq < 0) continue;
    const name = piece.slice(0, eq).trim();
    if (name && !cookies.has(name)) cookies.set(name, piece.slice(eq + 1).trim());
  }
  return cookies;
}

function symbolList(symbols, label) {
  if (!Array.isArray(symbols) || symbols.some((s) => typeof s !== 'string' || s === '')) {
    throw new InputError(`${label} must be a list of non-empty symbol strings`);
  }
  return symbols;
}

class DxState extends EventEmitter {
  constructor({ now = Date.now(), loginRequired = false } = {}) {
    super();
    const data = initialData(now);
    this.accounts = data.accounts;
    this.currentAccountId = data.currentAccountId; // text
    this.positions = data.positions; // account id text -> list of positions
    this.orders = data.orders; // account id text -> list of orders (today's)
    this.orderHistory = data.orderHistory; // account id text -> finished orders of earlier days
    this.instruments = data.instruments; // symbol -> instrument record
    // key -> value text; no prototype, so any key the client saves is kept as data.
    this.userSettings = Object.assign(Object.create(null), data.userSettings);
    this.defaultRoutes = data.defaultRoutes; // account id text -> {type: route}
    this.shortLocateDestinations = data.shortLocateDestinations;
    this.shortLocates = new Map(); // short-locate order id -> SHORT_LOCATE_ORDER wire record
    this.basePrices = data.basePrices; // symbol -> base price of the quote walk
    this.subscriptions = { quotes: new Set(), depth: new Set(), timeAndSales: new Set() };
    // Valuation of positions; the server replaces it by the quote engine's mid price.
    this.markPrice = (symbol) => this.basePrices.get(symbol) ?? 0;
    // Cash balance and realized profit and loss of the day per account. The cash is
    // what is left of the starting equity after paying for the starting positions.
    this.cash = new Map();
    this.dayClosedPl = new Map();
    for (const [id, equity] of data.startingEquity) {
      const invested = (this.positions.get(id) ?? []).reduce((sum, p) => sum + p.quantity * p.costBasis, 0);
      this.cash.set(id, round2(equity - invested));
      this.dayClosedPl.set(id, 0);
    }
    // With credentials configured every request needs a session from the start;
    // without, requests pass until the first login (tests of the push side).
    this.loginRequired = loginRequired;
    this.sessions = new Map(); // session cookie value -> {user, csrfToken, createdAt}
    // Session cookie handed out by /api/users/settings while nobody has logged in.
    this.anonymousSessionId = crypto.randomBytes(16).toString('hex');
    this.orderIdCounter = 5400;
    this.positionCounter = 1732000100;
  }

  // --- accounts -------------------------------------------------------------------

  account(id) {
    return this.accounts.find((a) => String(a.id) === String(id));
  }

  currentAccount() {
    return this.account(this.currentAccountId) ?? null;
  }

  // The account id as it goes into the envelope's "accountId": the JSON number DXtrade uses.
  wireAccountId(id) {
    const account = this.account(id);
    return account ? account.id : id;
  }

  nextOrderId() {
    this.orderIdCounter += 1;
    return this.orderIdCounter;
  }

  nextPositionUid() {
    this.positionCounter += 1;
    return String(this.positionCounter);
  }

  instrumentById(id) {
    for (const inst of this.instruments.values()) if (String(inst.id) === String(id)) return inst;
    return undefined;
  }

  // The symbol of a position: its own, else that of its instrument.
  positionSymbol(position) {
    return position.symbol ?? this.instrumentById(position.positionKey.instrumentId)?.symbol;
  }

  // Balances of an account from its cash, its positions valued at markPrice() and the
  // realized profit and loss of the day. Buying power is four times the funds left
  // after the initial margin of 25 % of the gross position value.
  computeMetrics(id) {
    id = String(id);
    const cash = this.cash.get(id) ?? 0;
    const dayClosed = this.dayClosedPl.get(id) ?? 0;
    let marketValue = 0;
    let grossValue = 0;
    let openPl = 0;
    for (const p of this.positions.get(id) ?? []) {
      const mark = this.markPrice(this.positionSymbol(p));
      marketValue += p.quantity * mark;
      grossValue += Math.abs(p.quantity) * mark;
      openPl += p.quantity * (mark - p.costBasis);
    }
    const equity = cash + marketValue;
    const margin = grossValue * 0.25;
    const available = equity - margin;
    return {
      availableFunds: round2(available),
      openPl: round2(openPl),
      equity: round2(equity),
      initialMargin: round2(margin),
      maintenanceMargin: round2(margin * 0.8),
      netLiquidation: round2(equity),
      cashWithoutLoan: round2(cash),
      stockBuyingPower: round2(Math.max(0, available) * 4),
      settledFunds: round2(cash),
      dayClosedPl: round2(dayClosed),
      dayNetPl: round2(dayClosed + openPl),
      dayOpenPl: round2(openPl),
      // DXtrade sends more figures than the client reads.
      marginCallLevel: 0.25,
    };
  }

  // --- push messages --------------------------------------------------------------

  accountsMessage() {
    return {
      type: 'ACCOUNTS',
      accountId: null,
      body: { currentAccount: this.currentAccount(), availableAccounts: this.accounts },
    };
  }

  metricsMessage(id = this.currentAccountId) {
    return { type: 'ACCOUNT_METRICS', accountId: this.wireAccountId(id), body: { allMetrics: this.computeMetrics(id) } };
  }

  positionsMessage(id = this.currentAccountId) {
    return { type: 'POSITIONS', accountId: this.wireAccountId(id), body: this.positions.get(String(id)) ?? [] };
  }

  ordersMessage(id = this.currentAccountId) {
    return { type: 'ORDERS', accountId: this.wireAccountId(id), body: this.orders.get(String(id)) ?? [] };
  }

  instrumentsMessage() {
    return { type: 'INSTRUMENTS', accountId: null, body: [...this.instruments.values()] };
  }

  userSettingsMessage() {
    return { type: 'USER_SETTINGS', accountId: null, body: { settings: this.userSettings } };
  }

  defaultRoutesMessage() {
    return { type: 'CMEG_DEFAULT_BROKERAGE_ROUTING', accountId: null, body: { defaultRoutes: this.defaultRoutes } };
  }

  shortLocateDestinationsMessage() {
    return { type: 'SHORT_LOCATE_DESTINATIONS', accountId: null, body: { destinationCodes: this.shortLocateDestinations } };
  }

  // The account's short-locate orders that still mean something to the client (a
  // declined one has no state of its own in this message; it was pushed as an update).
  shortLocateOrdersMessage(id = this.currentAccountId) {
    const body = [...this.shortLocates.values()].filter((l) => l.accountId === String(id) && l.state !== 'DECLINED');
    return { type: 'SHORT_LOCATE_ORDER', accountId: this.wireAccountId(id), body };
  }

  // What a new push connection receives first, in this order. The instruments come
  // before the positions so that the client can name positions that carry only an
  // instrument id. The account's short locates follow when it has any.
  initialMessages() {
    const locates = this.shortLocateOrdersMessage();
    return [
      this.accountsMessage(),
      this.metricsMessage(),
      this.instrumentsMessage(),
      this.positionsMessage(),
      this.ordersMessage(),
      this.userSettingsMessage(),
      this.defaultRoutesMessage(),
      this.shortLocateDestinationsMessage(),
      ...(locates.body.length ? [locates] : []),
    ];
  }

  // The account switch: ACCOUNT_SWITCHED (its body names the account as text), then
  // the new account's balances and lists, which replace the client's.
  switchAccount(id) {
    const account = this.account(id);
    if (!account) throw new InputError(`unknown account ${JSON.stringify(String(id))}`);
    this.currentAccountId = String(account.id);
    const locates = this.shortLocateOrdersMessage();
    this.push(
      { type: 'ACCOUNT_SWITCHED', accountId: account.id, body: { accountId: String(account.id) } },
      this.metricsMessage(),
      this.positionsMessage(),
      this.ordersMessage(),
      ...(locates.body.length ? [locates] : []),
    );
  }

  // Moves the account's history orders created in [from, to] into its order list (in
  // creation order) and pushes the list. From then on they belong to the list that
  // every ORDERS message carries, so a later change does not make them vanish again.
  loadOrderHistory(id, from, to) {
    id = String(id);
    const list = this.orders.get(id) ?? [];
    const known = new Set(list.map((o) => o.orderId));
    for (const o of this.orderHistory.get(id) ?? []) {
      if (o.createdTime >= from && o.createdTime <= to && !known.has(o.orderId)) list.push(o);
    }
    list.sort((a, b) => a.createdTime - b.createdTime);
    this.orders.set(id, list);
    this.push(this.ordersMessage(id));
  }

  push(...messages) {
    if (messages.length > 0) this.emit('push', messages);
  }

  // --- user settings --------------------------------------------------------------

  // Merges settings (the client's SAVE_USER_SETTINGS, later the REST PUT) and pushes
  // the complete map back, as DXtrade does.
  saveUserSettings(settings) {
    if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) {
      throw new InputError('settings must be an object');
    }
    for (const [key, value] of Object.entries(settings)) {
      if (typeof value !== 'string') throw new InputError(`setting "${key}" must be a string`);
    }
    for (const [key, value] of Object.entries(settings)) this.userSettings[key] = value;
    this.push(this.userSettingsMessage());
  }

  // --- market-data subscriptions --------------------------------------------------

  subscribeQuotes(symbols) {
    for (const s of symbolList(symbols, 'quote symbols')) this.subscriptions.quotes.add(s);
  }

  unsubscribeQuotes(symbols) {
    for (const s of symbolList(symbols, 'quote symbols')) this.subscriptions.quotes.delete(s);
  }

  subscribeDepth(add = [], remove = []) {
    for (const s of symbolList(remove, 'depth symbols to remove')) this.subscriptions.depth.delete(s);
    for (const s of symbolList(add, 'depth symbols to add')) this.subscriptions.depth.add(s);
  }

  subscribeTimeAndSale(add = [], remove = []) {
    for (const s of symbolList(remove, 'time-and-sales symbols to remove')) this.subscriptions.timeAndSales.delete(s);
    for (const s of symbolList(add, 'time-and-sales symbols to add')) this.subscriptions.timeAndSales.add(s);
  }

  // --- HTTP sessions --------------------------------------------------------------

  // A logged-in session. The CSRF token is the one the login page handed out, so the
  // client can keep using it after the login.
  createSession(user, csrfToken = crypto.randomBytes(16).toString('hex')) {
    const id = crypto.randomBytes(16).toString('hex');
    this.sessions.set(id, { user, csrfToken, createdAt: Date.now() });
    return { id, csrfToken };
  }

  // Decides whether a request with this Cookie header belongs to a session. Without
  // credentials configured and before the first login there are no sessions and every
  // request passes (with the anonymous session id, so answers can still set the
  // session cookie, and without a session record, so no CSRF token is asked for).
  authorize(cookieHeader) {
    if (!this.loginRequired && this.sessions.size === 0) return { ok: true, sessionId: this.anonymousSessionId, session: null };
    const id = parseCookieHeader(cookieHeader).get(SESSION_COOKIE);
    if (id !== undefined && this.sessions.has(id)) return { ok: true, sessionId: id, session: this.sessions.get(id) };
    return { ok: false };
  }
}

module.exports = { DxState, InputError, SESSION_COOKIE, parseCookieHeader };
