'use strict';
// The simulated DXtrade server: HTTP and the push WebSocket on one port.
//
// - "/client/connector" (and the redirect targets "/client/connector-redirect/<n>"):
//   WebSocket upgrade with the Atmosphere query the client sends; push connections.
// - the REST routes of `routes` ("METHOD /path" -> handler, see http.js): the login
//   (auth.js), account switch and settings (accounts.js), trading (trading.js with the
//   matching engine of matching.js), look-ups and subscriptions (market.js) and short
//   locates (locates.js);
// - "POST /__sim/control": test-only commands, served only when started with --control.
// Every request except the control endpoint's is recorded before it is answered (the
// login's password replaced).
const http = require('http');
const { WebSocketServer } = require('ws');
const { DxState } = require('./state');
const { QuoteEngine } = require('./quotes');
const { Recorder, headerPairs } = require('./recorder');
const { PushConnection } = require('./connector');
const { defaultFaults } = require('./faults');
const { handleControl } = require('./control');
const { dispatch } = require('./http');
const { LoginDesk, PUBLIC_ROUTES, redactLoginBody } = require('./auth');
const { accountRoutes } = require('./accounts');
const { Desk } = require('./matching');
const { tradingRoutes } = require('./trading');
const { marketRoutes } = require('./market');
const { Locates } = require('./locates');

const CONNECTOR_PATH = '/client/connector';
const REDIRECT_PATH = /^\/client\/connector-redirect\/[0-9]+$/;
const MAX_BODY_BYTES = 1024 * 1024;
const MAX_CLIENT_FRAME_BYTES = 1024 * 1024;

// Query parameters of the connect URL and the values the simulator insists on
// (null: any value). The client must ask for size-tracked frames over WebSocket,
// because that is the only framing this server speaks.
const ATMOSPHERE_QUERY = {
  'X-Atmosphere-tracking-id': null,
  'X-Atmosphere-Framework': null,
  'X-Atmosphere-Transport': 'websocket',
  'X-Atmosphere-TrackMessageSize': 'true',
  'Content-Type': null,
  'X-atmo-protocol': 'true',
};

function checkAtmosphereQuery(searchParams) {
  for (const [name, required] of Object.entries(ATMOSPHERE_QUERY)) {
    const value = searchParams.get(name);
    if (value === null) return `missing query parameter ${name}`;
    if (required !== null && value !== required) return `query parameter ${name} must be ${required}`;
  }
  return null;
}

const LOGIN_PATH = '/api/auth/login';

function sendJson(res, status, value, headers = {}) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=UTF-8', 'Content-Length': Buffer.byteLength(body), ...headers });
  res.end(body);
}

// Refuses an upgrade request on the raw socket (no WebSocket is created).
function refuseUpgrade(socket, status, reason, extraHeaders = []) {
  const body = `${reason}\n`;
  const lines = [
    `HTTP/1.1 ${status} ${http.STATUS_CODES[status] || 'Error'}`,
    ...extraHeaders,
    'Content-Type: text/plain; charset=UTF-8',
    `Content-Length: ${Buffer.byteLength(body)}`,
    'Connection: close',
    '',
    body,
  ];
  socket.end(lines.join('\r\n'));
}

class DxTradeSimulator {
  constructor({ seed = 1, pingMs = 5000, tickMs = 500, control = false, recordFile = null, faults = {}, credentials = null } = {}) {
    this.state = new DxState({ loginRequired: credentials !== null });
    this.engine = new QuoteEngine({ seed, basePrices: this.state.basePrices });
    this.state.markPrice = (symbol) => this.engine.mark(symbol);
    this.recorder = new Recorder({ file: recordFile, keep: control });
    this.faults = { ...defaultFaults(), ...faults };
    this.pingMs = pingMs;
    this.tickMs = tickMs;
    this.control = control;
    this.connections = new Map(); // id -> PushConnection
    this.connectionCounter = 0;
    this.redirectCounter = 0;
    this.pendingAnswers = new Set(); // timers of answers held back by the delay fault

    this.login = new LoginDesk(this, credentials);
    this.desk = new Desk(this);
    this.locates = new Locates(this);
    // Routes of the REST side: "METHOD /path" -> handler(context) returning an answer.
    this.routes = new Map([
      ...this.login.routes(),
      ...accountRoutes(),
      ...tradingRoutes(this),
      ...marketRoutes(this),
      ...this.locates.routes(),
    ]);

    this.wss = new WebSocketServer({ noServer: true, autoPong: false, perMessageDeflate: false, maxPayload: MAX_CLIENT_FRAME_BYTES });
    this.server = http.createServer((req, res) => this.onRequest(req, res));
    this.server.on('upgrade', (req, socket, head) => this.onUpgrade(req, socket, head));
    this.server.on('clientError', (err, socket) => {
      if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
    });
    this.state.on('push', (messages) => this.broadcast(messages));
    this.tickTimer = tickMs > 0 ? setInterval(() => this.tick(), tickMs) : null;
  }

  listen(host, port) {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => {
        this.server.off('error', reject);
        resolve(this.server.address());
      });
    });
  }

  broadcast(messages) {
    for (const c of this.connections.values()) c.sendMessages(messages);
  }

  // One step of the quote walk for the subscribed symbols, sent as one frame, and for
  // the symbols of working orders; then the orders those prices reach are filled.
  tick() {
    const working = this.desk.workingSymbols();
    if (this.connections.size === 0 && working.size === 0) return [];
    const messages = this.engine.tick(this.state.subscriptions, Date.now(), working);
    if (messages.length) this.broadcast(messages);
    const s = this.state.subscriptions;
    this.desk.match(new Set([...s.quotes, ...s.depth, ...s.timeAndSales, ...working]));
    return messages;
  }

  // Sets a quote (control command): sent to quote subscribers, then matched.
  setQuote(symbol, bid, ask) {
    const quote = this.engine.setQuote(symbol, bid, ask);
    if (this.state.subscriptions.quotes.has(symbol)) this.broadcast([{ type: 'QUOTE', accountId: null, body: [this.engine.quoteEntry(symbol)] }]);
    this.desk.match(new Set([symbol]));
    return quote;
  }

  recordRequest(req, body, upgrade) {
    this.recorder.add({
      kind: 'http',
      upgrade,
      method: req.method,
      path: req.url,
      httpVersion: req.httpVersion,
      headers: headerPairs(req.rawHeaders),
      body: !upgrade && new URL(req.url, 'http://sim.invalid').pathname === LOGIN_PATH ? redactLoginBody(body) : body,
    });
  }

  // --- plain HTTP ------------------------------------------------------------------

  onRequest(req, res) {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        tooLarge = true;
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (tooLarge) {
        sendJson(res, 413, { error: `request body over ${MAX_BODY_BYTES} bytes` }, { Connection: 'close' });
        return;
      }
      const body = Buffer.concat(chunks).toString('utf8');
      const url = new URL(req.url, 'http://sim.invalid');
      if (url.pathname === '/__sim/control' && this.control) {
        if (req.method !== 'POST') return sendJson(res, 405, { ok: false, error: 'use POST' }, { Allow: 'POST' });
        return handleControl(this, body, res);
      }
      this.recordRequest(req, body, false);
      if (dispatch(this, req, res, body, url, PUBLIC_ROUTES)) return;
      if (url.pathname === CONNECTOR_PATH) return sendJson(res, 426, { error: 'WebSocket upgrade required' }, { Upgrade: 'websocket' });
      sendJson(res, 404, { error: `no route for ${req.method} ${url.pathname}` });
    });
  }

  // --- push connector --------------------------------------------------------------

  onUpgrade(req, socket, head) {
    socket.on('error', () => {});
    this.recordRequest(req, '', true);
    const url = new URL(req.url, 'http://sim.invalid');
    if (url.pathname !== CONNECTOR_PATH && !REDIRECT_PATH.test(url.pathname)) {
      return refuseUpgrade(socket, 404, `no push connector at ${url.pathname}`);
    }
    const problem = checkAtmosphereQuery(url.searchParams);
    if (problem) return refuseUpgrade(socket, 400, problem);
    if (!this.state.authorize(req.headers.cookie).ok) return refuseUpgrade(socket, 401, 'Unauthorized');
    if (this.faults.redirectUpgrade > 0) {
      this.faults.redirectUpgrade -= 1;
      this.redirectCounter += 1;
      const location = `/client/connector-redirect/${this.redirectCounter}${url.search}`;
      return refuseUpgrade(socket, this.faults.redirectStatus, `redirected to ${location}`, [`Location: ${location}`]);
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      this.connectionCounter += 1;
      const connection = new PushConnection({
        id: this.connectionCounter,
        ws,
        socket,
        path: req.url,
        state: this.state,
        recorder: this.recorder,
        faults: { ...this.faults },
        pingMs: this.pingMs,
      });
      connection.onClosed = (c) => this.connections.delete(c.id);
      this.connections.set(connection.id, connection);
      connection.start();
    });
  }

  // --- shutdown --------------------------------------------------------------------

  // Sends a going-away close frame on every push connection, stops listening and
  // resolves once everything is closed (connections still open after graceMs are cut).
  close(graceMs = 300) {
    if (this.tickTimer) clearInterval(this.tickTimer);
    this.tickTimer = null;
    this.locates.close();
    for (const timer of this.pendingAnswers) clearTimeout(timer);
    this.pendingAnswers.clear();
    for (const c of this.connections.values()) {
      if (c.ws.readyState === c.ws.OPEN) c.ws.close(1001, 'server shutting down');
    }
    return new Promise((resolve) => {
      let finished = false;
      const finish = () => {
        if (finished) return;
        finished = true;
        clearTimeout(timer);
        for (const c of this.connections.values()) c.ws.terminate();
        this.server.closeAllConnections();
        this.recorder.close();
        resolve();
      };
      const timer = setTimeout(finish, graceMs);
      this.server.close(finish);
      this.server.closeIdleConnections();
    });
  }
}

module.exports = { DxTradeSimulator, ATMOSPHERE_QUERY, CONNECTOR_PATH };
