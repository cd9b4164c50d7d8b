'use strict';
// The simulated DXtrade server's state: the login's accounts and what belongs to each
// of them, the instruments, the user's settings and routes, the market-data
// subscriptions and the HTTP sessions. Every change that DXtrade would push is emitted
// as a 'push' event carrying a list of messages ({type, accountId, body}); the server
// frames them and sends them on every open push connection.
//
// Where the REST side plugs in:
// - login creates a session with createSession(); from then on authorize() demands
//   its cookie (until the first login every request is let through);
// - the account switch changes currentAccountId and pushes ACCOUNT_SWITCHED, then
//   metricsMessage(), positionsMessage() and ordersMessage() of the new account;
// - order entry and the matching engine keep orders per account in `orders` and
//   positions in `positions`, take ids from nextOrderId(), read prices from the quote
//   engine (QuoteEngine.quote) and push ordersMessage()/positionsMessage();
// - market-data subscriptions call subscribeQuotes()/subscribeDepth()/subscribeTimeAndSale();
// - short locates keep their requests in `shortLocates` (id -> request record).
const { EventEmitter } = require('events');
const crypto = require('crypto');
const { initialData } = require('./fixtures');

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
  constructor({ now = Date.now() } = {}) {
    super();
    const data = initialData(now);
    this.accounts = data.accounts;
    this.currentAccountId = data.currentAccountId; // text
    this.metrics = data.metrics; // account id text -> allMetrics object
    this.positions = data.positions; // account id text -> list of positions
    this.orders = data.orders; // account id text -> list of orders
    this.instruments = data.instruments; // symbol -> instrument record
    // key -> value text; no prototype, so any key the client saves is kept as data.
    this.userSettings = Object.assign(Object.create(null), data.userSettings);
    this.defaultRoutes = data.defaultRoutes; // account id text -> {type: route}
    this.shortLocateDestinations = data.shortLocateDestinations;
    this.shortLocates = new Map();
    this.basePrices = data.basePrices; // symbol -> base price of the quote walk
    this.subscriptions = { quotes: new Set(), depth: new Set(), timeAndSales: new Set() };
    this.sessions = new Map(); // session cookie value -> {user, csrfToken, createdAt}
    // Session cookie handed out by /api/users/settings while nobody has logged in.
    this.anonymousSessionId = crypto.randomBytes(16).toString('hex');
    this.orderIdCounter = 5400;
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

  // --- push messages --------------------------------------------------------------

  accountsMessage() {
    return {
      type: 'ACCOUNTS',
      accountId: null,
      body: { currentAccount: this.currentAccount(), availableAccounts: this.accounts },
    };
  }

  metricsMessage(id = this.currentAccountId) {
    return { type: 'ACCOUNT_METRICS', accountId: this.wireAccountId(id), body: { allMetrics: this.metrics.get(String(id)) ?? {} } };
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

  // What a new push connection receives first, in this order. The instruments come
  // before the positions so that the client can name positions that carry only an
  // instrument id.
  initialMessages() {
    return [
      this.accountsMessage(),
      this.metricsMessage(),
      this.instrumentsMessage(),
      this.positionsMessage(),
      this.ordersMessage(),
      this.userSettingsMessage(),
      this.defaultRoutesMessage(),
      this.shortLocateDestinationsMessage(),
    ];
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

  createSession(user) {
    const id = crypto.randomBytes(16).toString('hex');
    const csrfToken = crypto.randomBytes(16).toString('hex');
    this.sessions.set(id, { user, csrfToken, createdAt: Date.now() });
    return { id, csrfToken };
  }

  // Decides whether a request with this Cookie header belongs to a session. Until the
  // first login has happened there are no sessions and every request passes (with the
  // anonymous session id, so answers can still set the session cookie).
  authorize(cookieHeader) {
    if (this.sessions.size === 0) return { ok: true, sessionId: this.anonymousSessionId };
    const id = parseCookieHeader(cookieHeader).get(SESSION_COOKIE);
    if (id !== undefined && this.sessions.has(id)) return { ok: true, sessionId: id };
    return { ok: false };
  }
}

module.exports = { DxState, InputError, SESSION_COOKIE, parseCookieHeader };
