'use strict';
// One API client connection: the opening handshake, startApi, and the answers to every
// request the simulator reads. Messages that concern orders of this client id (status
// changes, fills) reach it through the server, which knows every session; market-data
// requests go to the server's MarketDesk, which keeps this connection's subscriptions.
//
// A silent session (the fault `silent`, or the control command `silence` for this one
// connection) writes nothing at all but keeps the socket open and keeps reading and
// recording frames; requests that arrive meanwhile are not carried out, so they stay
// unanswered once the silence ends.
const M = require('./messages');
const F = require('./fixtures');
const { FrameReader, WireError, encodeFrame, parseVersionRange } = require('./wire');
const { OUT, READERS, RequestError } = require('./requests');

// The version answered by the --unsupported-version fault: just below the range that
// the client side accepts.
const UNSUPPORTED_VERSION = 175;

class Session {
  constructor(server, socket, id) {
    this.server = server;
    this.socket = socket;
    this.id = id;
    this.reader = new FrameReader();
    this.version = null;
    this.clientId = null;
    this.ready = false;
    this.framesReceived = 0;
    this.positionsSubscribed = false;
    this.pnlSubscriptions = new Map(); // reqId -> {account, timer}
    this.closed = false;
    this.silenced = false; // this connection's own silence switch (control command `silence`)
    this.marketDataType = 1; // the last reqMarketDataType of this connection
    this.linkLost = false; // between the control commands link "lost" and a restore: market data held back
    socket.on('data', (chunk) => this.onData(chunk));
    socket.on('close', () => this.onClose());
    socket.on('error', () => {}); // a reset by the client ends the session through 'close'
  }

  get faults() {
    return this.server.faults;
  }

  get silent() {
    return this.faults.silent || this.silenced;
  }

  // Writes one message; answers whether it went out (not on a closed or silent session).
  send(fields) {
    if (this.closed || this.socket.destroyed || this.silent) return false;
    this.socket.write(encodeFrame(fields));
    return true;
  }

  // Writes several messages at once (one socket write); answers whether they went out.
  sendAll(list) {
    if (this.closed || this.socket.destroyed || this.silent) return false;
    this.socket.write(Buffer.concat(list.map(encodeFrame)));
    return true;
  }

  // Cuts the connection: with a reset ("drop") or after what was written ("close").
  end(mode = 'close') {
    if (this.closed) return;
    // Nothing more is read or sent on this connection, even from bytes already received.
    this.closed = true;
    if (mode === 'drop') this.socket.resetAndDestroy();
    else this.socket.end();
    this.stopTimers();
  }

  stopTimers() {
    for (const sub of this.pnlSubscriptions.values()) clearInterval(sub.timer);
    this.pnlSubscriptions.clear();
    this.server.market.dropSession(this);
  }

  onClose() {
    this.closed = true;
    this.stopTimers();
    this.server.recorder.add({ kind: 'close', connection: this.id });
    this.server.sessions.delete(this.id);
  }

  onData(chunk) {
    this.reader.push(chunk);
    try {
      for (let item = this.reader.next(); item && !this.closed; item = this.reader.next()) this.onItem(item);
    } catch (err) {
      if (!(err instanceof WireError)) throw err;
      this.server.recorder.add({ kind: 'protocol-error', connection: this.id, error: err.message });
      this.end('drop');
    }
  }

  onItem(item) {
    if (item.kind === 'handshake') {
      this.server.recorder.add({ kind: 'handshake', connection: this.id, text: item.text });
      this.onHandshake(item.text);
      return;
    }
    this.server.recorder.add({ kind: 'frame', connection: this.id, fields: item.fields });
    this.framesReceived += 1;
    if (this.faults.dropAfterFrames > 0 && this.framesReceived >= this.faults.dropAfterFrames) {
      this.end('drop');
      return;
    }
    this.onFrame(item.fields);
  }

  // The answer is the highest version both sides speak; a client whose range does not
  // reach the simulator's lowest version (176) is closed without an answer.
  onHandshake(text) {
    // A handshake that arrives during silence is never answered; the connection stays
    // without a version and its frames are only recorded.
    if (this.silent) return;
    const range = parseVersionRange(text);
    if (!range || range.max < 176 || range.min > this.server.serverVersion) {
      this.end('drop');
      return;
    }
    const version = this.faults.unsupportedVersion ? UNSUPPORTED_VERSION : Math.min(range.max, this.server.serverVersion);
    this.version = version;
    this.send([version, this.server.connectionTime()]);
    if (this.faults.closeAfterHandshake) this.end('close');
  }

  onFrame(fields) {
    if (this.version === null || this.version === UNSUPPORTED_VERSION) return; // the client is expected to give up
    if (this.silent) return;
    const msgId = Number(fields[0]);
    const reader = READERS[msgId];
    if (!reader) return; // requests the simulator does not serve are recorded and left unanswered
    let request;
    try {
      request = reader(fields, this.version);
    } catch (err) {
      if (!(err instanceof RequestError)) throw err;
      this.send(M.error(-1, 320, `Error reading request. ${err.message}`));
      return;
    }
    if (msgId === OUT.START_API) {
      this.startApi(request);
      return;
    }
    // Nothing but startApi may come first; TWS drops such requests.
    if (!this.ready) return;
    this.handle(msgId, request);
  }

  startApi({ clientId }) {
    if (this.ready) return;
    const inUse = [...this.server.sessions.values()].some((s) => s !== this && !s.closed && s.ready && s.clientId === clientId);
    if (this.faults.duplicateClientId || inUse) {
      this.send(M.error(-1, 326, `Unable to connect as the client id is already in use. Retry with a unique client id.`));
      this.end('close');
      return;
    }
    this.clientId = clientId;
    this.ready = true;
    const state = this.server.state;
    this.send(M.managedAccounts(state.accounts));
    this.send(M.nextValidId(state.nextOrderId));
    for (const code of [2104, 2106, 2158]) this.send(M.notice(code));
  }

  handle(msgId, r) {
    const state = this.server.state;
    switch (msgId) {
      case OUT.REQ_IDS:
        return this.send(M.nextValidId(state.nextOrderId));
      case OUT.REQ_MANAGED_ACCTS:
        return this.send(M.managedAccounts(state.accounts));
      case OUT.REQ_CURRENT_TIME:
        return this.send(M.currentTime(Math.floor(Date.now() / 1000)));
      case OUT.REQ_POSITIONS:
        this.positionsSubscribed = true;
        for (const p of state.positionList()) this.send(M.position(p.account, p.contract, p.quantity, p.avgCost));
        return this.send(M.positionEnd());
      case OUT.CANCEL_POSITIONS:
        this.positionsSubscribed = false;
        return undefined;
      case OUT.REQ_ALL_OPEN_ORDERS:
      case OUT.REQ_OPEN_ORDERS:
        for (const o of state.workingOrders()) {
          if (msgId === OUT.REQ_OPEN_ORDERS && o.clientId !== this.clientId) continue;
          this.send(M.openOrder(this.version, o, o.contract));
          this.send(M.orderStatus(o));
        }
        return this.send(M.openOrderEnd());
      case OUT.REQ_EXECUTIONS:
        // Each execution with its commission report, as TWS answers; then the end.
        for (const { order, fill } of state.executionsFor(r.filter)) {
          this.send(M.execDetails(this.version, r.reqId, order, order.contract, fill));
          this.send(M.commissionReport(fill.execId, fill.commission, fill.realized));
        }
        return this.send(M.execDetailsEnd(r.reqId));
      case OUT.REQ_ACCOUNT_SUMMARY:
        return this.accountSummary(r);
      case OUT.CANCEL_ACCOUNT_SUMMARY:
        return undefined;
      case OUT.REQ_PNL:
        return this.startPnl(r);
      case OUT.CANCEL_PNL: {
        const sub = this.pnlSubscriptions.get(r.reqId);
        if (sub) clearInterval(sub.timer);
        this.pnlSubscriptions.delete(r.reqId);
        return undefined;
      }
      case OUT.REQ_MATCHING_SYMBOLS:
        return this.send(M.symbolSamples(r.reqId, state.matchSymbols(r.pattern)));
      case OUT.REQ_CONTRACT_DATA: {
        const found = state.findContracts(r);
        if (found.length === 0) return this.send(M.error(r.reqId, 200, 'No security definition has been found for the request'));
        for (const c of found) this.send(M.contractData(this.version, r.reqId, c));
        return this.send(M.contractDataEnd(r.reqId));
      }
      case OUT.PLACE_ORDER:
        return this.server.orders.place(this, r);
      case OUT.CANCEL_ORDER:
        return this.server.orders.cancel(this, r.orderId);
      case OUT.REQ_MARKET_DATA_TYPE:
        return this.server.market.setMarketDataType(this, r.marketDataType);
      case OUT.REQ_MKT_DATA:
        return this.server.market.reqMktData(this, r);
      case OUT.CANCEL_MKT_DATA:
        return this.server.market.cancel(this, r.tickerId, 'mktData');
      case OUT.REQ_MKT_DEPTH:
        return this.server.market.reqMktDepth(this, r);
      case OUT.CANCEL_MKT_DEPTH:
        return this.server.market.cancel(this, r.tickerId, 'depth');
      case OUT.REQ_TICK_BY_TICK_DATA:
        return this.server.market.reqTickByTick(this, r);
      case OUT.CANCEL_TICK_BY_TICK_DATA:
        return this.server.market.cancel(this, r.tickerId, 'tickByTick');
      default:
        return undefined;
    }
  }

  // Rows for every account (group "All" and any group name alike), for the tags the
  // simulator has values for; "$LEDGER" tags add cash and P&L rows per currency.
  accountSummary({ reqId, tags }) {
    const state = this.server.state;
    for (const account of state.accounts) {
      const values = F.SUMMARY[account] ?? {};
      for (const tag of tags) {
        if (Object.hasOwn(values, tag)) this.send(M.accountSummary(reqId, account, tag, values[tag], F.NO_CURRENCY.has(tag) ? '' : 'USD'));
      }
      if (tags.some((t) => t.startsWith('$LEDGER'))) {
        const pnl = state.pnl(account);
        for (const currency of ['BASE', 'USD']) {
          this.send(M.accountSummary(reqId, account, 'TotalCashBalance', values.TotalCashValue ?? '0.0', currency));
          this.send(M.accountSummary(reqId, account, 'UnrealizedPnL', M.dbl(pnl.unrealized), currency));
          this.send(M.accountSummary(reqId, account, 'RealizedPnL', M.dbl(pnl.realized), currency));
        }
      }
    }
    this.send(M.accountSummaryEnd(reqId));
  }

  startPnl({ reqId, account }) {
    if (!this.server.state.accounts.includes(account)) {
      this.send(M.error(reqId, 321, `Error validating request.-'bN' : cause - Account ${account} is not managed`));
      return;
    }
    const old = this.pnlSubscriptions.get(reqId);
    if (old) clearInterval(old.timer);
    const sub = { account, timer: null };
    if (this.server.pnlMs > 0) sub.timer = setInterval(() => this.sendPnl(reqId, sub), this.server.pnlMs);
    this.pnlSubscriptions.set(reqId, sub);
    this.sendPnl(reqId, sub);
  }

  sendPnl(reqId, sub) {
    const p = this.server.state.pnl(sub.account);
    return this.send(M.pnl(reqId, p.daily, p.unrealized, p.realized));
  }
}

module.exports = { Session, UNSUPPORTED_VERSION };
