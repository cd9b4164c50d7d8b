'use strict';
// Test-only control endpoint (with --control): an HTTP server on its own loopback port,
// announced as the second line "control <host>:<port>". POST /__sim/control with one
// JSON object {"cmd": ..., ...}; answers {"ok": true, ...} or 400 {"ok": false, "error"}.
const http = require('http');
const { UsageError } = require('../common/args');
const { checkFaultPatch } = require('./faults');
const M = require('./messages');

class ControlError extends Error {}

const MAX_BODY = 1024 * 1024;

function sessionsOf(sim, c) {
  const all = [...sim.sessions.values()];
  if (c.connection === undefined) return all;
  const s = sim.sessions.get(c.connection);
  if (!s) throw new ControlError(`no open connection ${JSON.stringify(c.connection)}`);
  return [s];
}

// Sends an error message to the ready connections `c` picks; answers how many got it
// (silent ones do not).
function sendError(sim, c, id, code, text) {
  let sent = 0;
  for (const s of sessionsOf(sim, c)) if (s.ready && s.send(M.error(id, code, text))) sent += 1;
  return sent;
}

const LINK_STATES = { lost: 1100, 'restored-data-lost': 1101, restored: 1102 };
const MAX_RESTART_SECONDS = 86400;
const MAX_STEPS = 10000;
const MAX_BURST_RATE = 1000000;
const MAX_BURST_SECONDS = 600;

function contractNamed(sim, symbol) {
  if (typeof symbol !== 'string') throw new ControlError('"symbol" must be a string');
  const contract = sim.state.contractBySymbol(symbol);
  if (!contract) throw new ControlError(`no contract ${JSON.stringify(symbol)}`);
  return contract;
}

// A price of the `quote` command: null (clears the side) or a positive number on the
// 0.01 tick.
function quotePrice(c, key) {
  const v = c[key];
  if (v === null) return null;
  if (typeof v !== 'number' || !(v > 0) || Math.abs(Math.round(v * 100) - v * 100) > 1e-6) {
    throw new ControlError(`"${key}" must be null or a positive price on the 0.01 tick`);
  }
  return v;
}

function quoteSize(c, key) {
  const v = c[key];
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) throw new ControlError(`"${key}" must be a number >= 0`);
  return v;
}

function orderView(o) {
  const { contract, ...rest } = o;
  return { ...rest, conId: contract.conId };
}

const COMMANDS = {
  record(sim, c) {
    const since = c.since ?? 0;
    if (!Number.isSafeInteger(since) || since < 0) throw new ControlError('"since" must be a whole number >= 0');
    return { entries: sim.recorder.list(since) };
  },
  clearRecord(sim) {
    sim.recorder.clear();
    return {};
  },
  connections(sim) {
    return {
      connections: [...sim.sessions.values()].map((s) => ({ id: s.id, clientId: s.clientId, version: s.version, ready: s.ready, silent: s.silent })),
    };
  },
  // Cuts connections now: "drop" (default, a reset) or "close" (an orderly close).
  drop(sim, c) {
    const mode = c.mode ?? 'drop';
    if (mode !== 'drop' && mode !== 'close') throw new ControlError('"mode" must be "drop" or "close"');
    const list = sessionsOf(sim, c);
    for (const s of list) s.end(mode);
    return { dropped: list.map((s) => s.id) };
  },
  // Fill settings: "manual" true = limit orders wait for `fill`; "fillMs" = delay of
  // automatic limit fills.
  fills(sim, c) {
    if (c.manual !== undefined) {
      if (typeof c.manual !== 'boolean') throw new ControlError('"manual" must be true or false');
      sim.orders.manualFills = c.manual;
    }
    if (c.fillMs !== undefined) {
      if (!Number.isSafeInteger(c.fillMs) || c.fillMs < 0) throw new ControlError('"fillMs" must be a whole number >= 0');
      sim.orders.fillMs = c.fillMs;
    }
    return { manual: sim.orders.manualFills, fillMs: sim.orders.fillMs };
  },
  // Fills a working order now, at "price" or its limit (market orders: the contract
  // price): "quantity" of it, or all that remains.
  fill(sim, c) {
    const order = sim.state.orders.get(c.orderId);
    if (!order) throw new ControlError(`no order ${JSON.stringify(c.orderId)}`);
    if (c.price !== undefined && (typeof c.price !== 'number' || !(c.price > 0))) throw new ControlError('"price" must be a positive number');
    if (sim.state.isFinal(order)) throw new ControlError(`order ${c.orderId} is ${order.status}`);
    const remaining = order.quantity - order.filled;
    if (c.quantity !== undefined && (typeof c.quantity !== 'number' || !(c.quantity > 0) || c.quantity > remaining)) {
      throw new ControlError(`"quantity" must be a number above 0, at most the remaining ${remaining}`);
    }
    sim.orders.fill(order, c.price ?? undefined, c.quantity ?? remaining);
    return { order: orderView(order) };
  },
  // Cancels a working order at the gateway's side (as TWS's own window would); the
  // connections of its client id hear it. 400 for an unknown or final order.
  cancel(sim, c) {
    const order = sim.state.orders.get(c.orderId);
    if (!order) throw new ControlError(`no order ${JSON.stringify(c.orderId)}`);
    if (sim.state.isFinal(order)) throw new ControlError(`order ${c.orderId} is ${order.status}`);
    sim.orders.cancelWorking(order);
    return { order: orderView(order) };
  },
  orders(sim) {
    return { orders: [...sim.state.orders.values()].map(orderView) };
  },
  positions(sim) {
    return { positions: sim.state.positionList().map((p) => ({ account: p.account, symbol: p.contract.symbol, quantity: p.quantity, avgCost: p.avgCost })) };
  },
  // Sends one pnl message on every open P&L subscription now.
  pnl(sim) {
    let sent = 0;
    for (const s of sim.sessions.values()) {
      for (const [reqId, sub] of s.pnlSubscriptions) if (s.sendPnl(reqId, sub)) sent += 1;
    }
    return { sent };
  },
  // Sends an error message (a notice such as 1100) to connections now. "text" may be
  // left out for the connection and farm notices the simulator knows the text of.
  notice(sim, c) {
    if (!Number.isSafeInteger(c.code)) throw new ControlError('"code" must be a whole number');
    const text = c.text ?? M.NOTICE_TEXTS[c.code];
    if (typeof text !== 'string') throw new ControlError('"text" must be a string');
    const id = c.id ?? -1;
    if (!Number.isSafeInteger(id)) throw new ControlError('"id" must be a whole number');
    return { sent: sendError(sim, c, id, c.code, text) };
  },
  // The TWS <-> IB link notice for a state: "lost" 1100, "restored-data-lost" 1101,
  // "restored" 1102 (id -1). Requests are answered as before. Market data follows the
  // state on the connections told: "lost" holds it back, "restored" lets it flow again
  // (top of book sent anew, depth books reset), "restored-data-lost" drops every
  // market-data subscription as TWS does.
  link(sim, c) {
    const code = Object.hasOwn(LINK_STATES, c.state) ? LINK_STATES[c.state] : undefined;
    if (code === undefined) throw new ControlError(`"state" must be one of ${Object.keys(LINK_STATES).join(', ')}`);
    if (c.text !== undefined && typeof c.text !== 'string') throw new ControlError('"text" must be a string');
    const sent = sendError(sim, c, -1, code, c.text ?? M.NOTICE_TEXTS[code]);
    for (const s of sessionsOf(sim, c)) {
      if (!s.ready) continue;
      const wasLost = s.linkLost;
      s.linkLost = c.state === 'lost';
      if (c.state === 'restored-data-lost') sim.market.dropSession(s);
      else if (c.state === 'restored' && wasLost) sim.market.resume(s);
    }
    return { code, sent };
  },
  // The active market-data subscriptions (of one connection with "connection").
  marketData(sim, c) {
    return { subscriptions: sim.market.list(sessionsOf(sim, c)) };
  },
  // Sets a symbol's quote now and sends what changed to its subscriptions; answers
  // the symbol's values.
  quote(sim, c) {
    const contract = contractNamed(sim, c.symbol);
    const values = {};
    for (const key of ['bid', 'ask', 'last']) if (c[key] !== undefined) values[key] = quotePrice(c, key);
    for (const key of ['bidSize', 'askSize', 'lastSize']) if (c[key] !== undefined) values[key] = quoteSize(c, key);
    const walk = sim.market.walkFor(contract);
    // Bid and ask as they will be, in cents (null: cleared).
    const after = (key) => (values[key] === undefined ? walk[key] : values[key] === null ? null : Math.round(values[key] * 100));
    const bid = after('bid');
    const ask = after('ask');
    if (bid !== null && ask !== null && !(bid < ask)) throw new ControlError(`the bid (${bid / 100}) must be below the ask (${ask / 100})`);
    return sim.market.quote(contract, values).values();
  },
  // Advances the walk of "symbol" (else of every watched symbol) by "steps" (default 1).
  tick(sim, c) {
    const steps = c.steps ?? 1;
    if (!Number.isSafeInteger(steps) || steps < 1 || steps > MAX_STEPS) throw new ControlError(`"steps" must be a whole number from 1 to ${MAX_STEPS}`);
    if (c.symbol !== undefined) {
      const contract = contractNamed(sim, c.symbol);
      let walk;
      for (let i = 0; i < steps; i++) walk = sim.market.step(contract.symbol);
      return { quotes: [walk.values()] };
    }
    for (let i = 0; i < steps; i++) sim.market.stepAll();
    return { quotes: [...sim.market.activeSymbols()].map((symbol) => sim.market.walks.get(symbol).values()) };
  },
  // Error 317 and the whole book again as inserts, for one depth subscription
  // ("tickerId") or all (of "connection").
  depthReset(sim, c) {
    if (c.tickerId !== undefined && !Number.isSafeInteger(c.tickerId)) throw new ControlError('"tickerId" must be a whole number');
    const subs = sim.market.depthSubscriptions(sessionsOf(sim, c), c.tickerId);
    if (c.tickerId !== undefined && subs.length === 0) throw new ControlError(`no depth subscription ${c.tickerId}`);
    for (const sub of subs) sim.market.resetDepth(sub);
    return { reset: subs.map((sub) => ({ connection: sub.session.id, tickerId: sub.tickerId })) };
  },
  // A flood of top-of-book ticks for benchmarks; see MarketDesk.startBurst.
  burst(sim, c) {
    if (typeof c.rate !== 'number' || !(c.rate > 0 && c.rate <= MAX_BURST_RATE)) throw new ControlError(`"rate" must be a number above 0, at most ${MAX_BURST_RATE}`);
    if (typeof c.seconds !== 'number' || !(c.seconds > 0 && c.seconds <= MAX_BURST_SECONDS)) {
      throw new ControlError(`"seconds" must be a number above 0, at most ${MAX_BURST_SECONDS}`);
    }
    if (c.symbol !== undefined) contractNamed(sim, c.symbol);
    sim.market.startBurst({ rate: c.rate, seconds: c.seconds, symbol: c.symbol });
    return { started: true };
  },
  burstStatus(sim) {
    return sim.market.burstStatus();
  },
  // Silence on one connection ("connection") or, without it, the fault `silent` for all
  // connections, present and future (switching it off also ends every connection's own
  // silence).
  silence(sim, c) {
    if (typeof c.on !== 'boolean') throw new ControlError('"on" must be true or false');
    if (c.connection !== undefined) {
      for (const s of sessionsOf(sim, c)) s.silenced = c.on;
    } else {
      sim.faults.silent = c.on;
      for (const s of sim.sessions.values()) s.silenced = false;
    }
    return { faults: { silent: sim.faults.silent }, silent: [...sim.sessions.values()].filter((s) => s.silent).map((s) => s.id) };
  },
  // Resets every connection now and refuses new ones for "seconds"; the state stays.
  restart(sim, c) {
    const seconds = c.seconds;
    if (typeof seconds !== 'number' || !(seconds >= 0 && seconds <= MAX_RESTART_SECONDS)) {
      throw new ControlError(`"seconds" must be a number from 0 to ${MAX_RESTART_SECONDS}`);
    }
    const dropped = sim.restart(seconds);
    return { dropped, until: sim.restartUntil };
  },
  faults(sim, c) {
    if (c.set !== undefined) {
      let patch;
      try {
        patch = checkFaultPatch(c.set);
      } catch (err) {
        if (err instanceof UsageError) throw new ControlError(err.message);
        throw err;
      }
      Object.assign(sim.faults, patch);
    }
    return { faults: { ...sim.faults } };
  },
};

function answer(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function controlServer(sim) {
  return http.createServer((req, res) => {
    if (req.method !== 'POST' || req.url !== '/__sim/control') {
      answer(res, 404, { ok: false, error: 'only POST /__sim/control is served' });
      return;
    }
    const chunks = [];
    let size = 0;
    req.on('data', (d) => {
      size += d.length;
      if (size > MAX_BODY) {
        answer(res, 413, { ok: false, error: 'body over 1 MiB' });
        req.destroy();
      } else chunks.push(d);
    });
    req.on('end', () => {
      if (res.headersSent) return;
      let command;
      try {
        command = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        answer(res, 400, { ok: false, error: 'body is not JSON' });
        return;
      }
      const run = command && typeof command === 'object' && Object.hasOwn(COMMANDS, command.cmd) ? COMMANDS[command.cmd] : null;
      if (!run) {
        answer(res, 400, { ok: false, error: `unknown command ${JSON.stringify(command?.cmd)}` });
        return;
      }
      try {
        answer(res, 200, { ok: true, ...run(sim, command) });
      } catch (err) {
        if (!(err instanceof ControlError)) throw err;
        answer(res, 400, { ok: false, error: err.message });
      }
    });
  });
}

module.exports = { controlServer };
