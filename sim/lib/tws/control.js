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
  // Fills a working order now, at "price" or its limit (market orders: the contract price).
  fill(sim, c) {
    const order = sim.state.orders.get(c.orderId);
    if (!order) throw new ControlError(`no order ${JSON.stringify(c.orderId)}`);
    if (c.price !== undefined && (typeof c.price !== 'number' || !(c.price > 0))) throw new ControlError('"price" must be a positive number');
    if (!sim.orders.fill(order, c.price ?? undefined)) throw new ControlError(`order ${c.orderId} is ${order.status}`);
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
  // "restored" 1102 (id -1). Only the notice: requests are answered as before.
  link(sim, c) {
    const code = Object.hasOwn(LINK_STATES, c.state) ? LINK_STATES[c.state] : undefined;
    if (code === undefined) throw new ControlError(`"state" must be one of ${Object.keys(LINK_STATES).join(', ')}`);
    if (c.text !== undefined && typeof c.text !== 'string') throw new ControlError('"text" must be a string');
    return { code, sent: sendError(sim, c, -1, code, c.text ?? M.NOTICE_TEXTS[code]) };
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
