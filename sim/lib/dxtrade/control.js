'use strict';
// Test-only control endpoint (POST /__sim/control, served only with --control). The
// body is one JSON object {"cmd": ..., ...}; the answer is {"ok": true, ...} or, for a
// command that cannot be carried out, 400 with {"ok": false, "error": text}.
// Commands that act on push connections take an optional "connection" (its id);
// without it they act on every open push connection.
const { checkFaultPatch } = require('./faults');
const { UsageError } = require('../common/args');
const { InputError } = require('./state');
const { frameMessages } = require('./atmosphere');
const { orderRecord, round2 } = require('./records');

class ControlError extends Error {}

function targets(sim, command) {
  if (command.connection === undefined) return [...sim.connections.values()];
  const c = sim.connections.get(command.connection);
  if (!c) throw new ControlError(`no open push connection ${JSON.stringify(command.connection)}`);
  return [c];
}

// The text of a frame to send: "raw" as it stands, or "messages" framed.
function frameText(command) {
  if (typeof command.raw === 'string') return command.raw;
  if (Array.isArray(command.messages)) {
    for (const m of command.messages) {
      if (!m || typeof m.type !== 'string') throw new ControlError('every message needs a "type" string');
    }
    return frameMessages(command.messages);
  }
  throw new ControlError('give "raw" (frame text) or "messages" (list of {type, accountId, body})');
}

function intField(command, name, fallback, min) {
  const value = command[name] ?? fallback;
  if (!Number.isSafeInteger(value) || value < min) throw new ControlError(`"${name}" must be a whole number >= ${min}`);
  return value;
}

const COMMANDS = {
  subscribe(sim, c) {
    if (c.quotes) sim.state.subscribeQuotes(c.quotes);
    if (c.depth) sim.state.subscribeDepth(c.depth, []);
    if (c.timeAndSales) sim.state.subscribeTimeAndSale(c.timeAndSales, []);
    return { subscriptions: subscriptions(sim) };
  },
  unsubscribe(sim, c) {
    if (c.quotes) sim.state.unsubscribeQuotes(c.quotes);
    if (c.depth) sim.state.subscribeDepth([], c.depth);
    if (c.timeAndSales) sim.state.subscribeTimeAndSale([], c.timeAndSales);
    return { subscriptions: subscriptions(sim) };
  },
  tick(sim) {
    return { messages: sim.tick() };
  },
  // Puts a symbol's quote at bid/ask, sends it to quote subscribers and fills the
  // orders it reaches.
  quote(sim, c) {
    if (typeof c.symbol !== 'string' || c.symbol === '') throw new ControlError('"symbol" must be a non-empty string');
    for (const name of ['bid', 'ask']) {
      if (typeof c[name] !== 'number' || !Number.isFinite(c[name]) || c[name] < 0.01) throw new ControlError(`"${name}" must be a price of at least 0.01`);
    }
    if (Math.round(c.bid * 100) >= Math.round(c.ask * 100)) throw new ControlError('"bid" must be below "ask" by at least a cent');
    return { quote: sim.setQuote(c.symbol, c.bid, c.ask) };
  },
  // What the simulator holds for an account (default: the current one).
  account(sim, c) {
    const account = sim.state.account(c.account ?? sim.state.currentAccountId);
    if (!account) throw new ControlError(`no account ${JSON.stringify(c.account)}`);
    const id = String(account.id);
    return {
      account: id,
      current: id === sim.state.currentAccountId,
      orders: sim.state.orders.get(id) ?? [],
      positions: sim.state.positions.get(id) ?? [],
      metrics: sim.state.computeMetrics(id),
      shortLocates: [...sim.state.shortLocates.values()].filter((l) => l.accountId === id),
    };
  },
  push(sim, c) {
    const text = frameText(c);
    const list = targets(sim, c);
    for (const conn of list) conn.sendText(text);
    return { sent: list.length };
  },
  split(sim, c) {
    const text = frameText(c);
    const pieces = intField(c, 'pieces', sim.faults.splitPieces, 2);
    const pauseMs = intField(c, 'pauseMs', sim.faults.splitPauseMs, 0);
    const list = targets(sim, c);
    for (const conn of list) conn.sendSplit(text, pieces, pauseMs);
    return { sent: list.length };
  },
  garbage(sim, c) {
    const list = targets(sim, c);
    for (const conn of list) conn.sendGarbage();
    return { sent: list.length };
  },
  oversize(sim, c) {
    const bytes = intField(c, 'bytes', sim.faults.oversizeBytes, 1);
    const list = targets(sim, c);
    for (const conn of list) conn.sendOversized(bytes);
    return { sent: list.length };
  },
  ping(sim, c) {
    const list = targets(sim, c);
    for (const conn of list) conn.ping();
    return { sent: list.length };
  },
  close(sim, c) {
    const mode = c.mode ?? 'frame';
    if (!['frame', 'drop', 'reset'].includes(mode)) throw new ControlError('"mode" must be "frame", "drop" or "reset"');
    const list = targets(sim, c);
    for (const conn of list) conn.close(mode);
    return { closed: list.length };
  },
  faults(sim, c) {
    if (c.set !== undefined) {
      if (!c.set || typeof c.set !== 'object' || Array.isArray(c.set)) throw new ControlError('"set" must be an object');
      const patch = checkFaultPatch(c.set);
      Object.assign(sim.faults, patch);
      // Unlike the other push faults, silence also reaches the connections open now.
      if (patch.pushSilent !== undefined) {
        for (const conn of sim.connections.values()) conn.setSilent(patch.pushSilent);
      }
    }
    return { faults: sim.faults };
  },
  // Silences or wakes push connections: without "connection" every open one and, via
  // the pushSilent switch, the ones opened later; with it only that one.
  silence(sim, c) {
    if (typeof c.on !== 'boolean') throw new ControlError('"on" must be true or false');
    const list = targets(sim, c);
    if (c.connection === undefined) sim.faults.pushSilent = c.on;
    for (const conn of list) conn.setSilent(c.on);
    return { silent: list.length, pushSilent: sim.faults.pushSilent };
  },
  connections(sim) {
    return { connections: [...sim.connections.values()].map((x) => ({ id: x.id, trackingId: x.trackingId, path: x.path, silent: x.silent })) };
  },
  record(sim, c) {
    return { entries: sim.recorder.list(intField(c, 'since', 0, 0)) };
  },
  clearRecord(sim) {
    sim.recorder.clear();
    return {};
  },
  // Adds `count` finished limit orders (filled and cancelled in turn, over the known
  // symbols, one second apart and ending now) to the current account's order list and
  // pushes the list: a large session for the memory harness.
  bulkOrders(sim, c) {
    const count = intField(c, 'count', 0, 1);
    if (count > 100000) throw new ControlError('"count" must be at most 100000');
    const id = sim.state.currentAccountId;
    const symbols = [...sim.state.instruments.keys()];
    const list = sim.state.orders.get(id) ?? [];
    const now = Date.now();
    for (let i = 0; i < count; i++) {
      const symbol = symbols[i % symbols.length];
      const filled = i % 2 === 0;
      const quantity = (i % 4 < 2 ? 1 : -1) * (100 + (i % 7) * 10);
      const limit = round2((sim.state.basePrices.get(symbol) ?? 100) + (i % 11) / 10);
      const orderId = sim.state.nextOrderId();
      const created = now - (count - i) * 1000;
      list.push(orderRecord({
        account: id, id: orderId, code: `gwt-uid-${orderId}-bulk`, version: 2, actionCode: filled ? 'NEW' : 'CANCEL',
        type: 'LIMIT', tif: 'DAY', symbol, effect: 'OPENING', status: filled ? 'COMPLETED' : 'CANCELED', quantity,
        filled: filled ? Math.abs(quantity) : 0, limit, ...(filled ? { average: limit, lastFill: created } : {}),
        created, modified: created, instrument: sim.state.instruments.get(symbol),
      }));
    }
    sim.state.orders.set(id, list);
    sim.state.push(sim.state.ordersMessage(id));
    return { account: id, orders: list.length };
  },
};

function subscriptions(sim) {
  const s = sim.state.subscriptions;
  return { quotes: [...s.quotes], depth: [...s.depth], timeAndSales: [...s.timeAndSales] };
}

function reply(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=UTF-8', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function handleControl(sim, body, res) {
  let command;
  try {
    command = JSON.parse(body);
  } catch (err) {
    return reply(res, 400, { ok: false, error: `body is not JSON: ${err.message}` });
  }
  if (!command || typeof command !== 'object' || typeof command.cmd !== 'string') {
    return reply(res, 400, { ok: false, error: 'body must be an object with a "cmd" string' });
  }
  const run = Object.hasOwn(COMMANDS, command.cmd) ? COMMANDS[command.cmd] : null;
  if (!run) return reply(res, 400, { ok: false, error: `unknown command "${command.cmd}"` });
  try {
    return reply(res, 200, { ok: true, ...run(sim, command) });
  } catch (err) {
    // Bad arguments (checked here, by the fault table or by the state) are the
    // caller's fault; anything else is a simulator bug.
    if (err instanceof ControlError || err instanceof UsageError || err instanceof InputError) {
      return reply(res, 400, { ok: false, error: err.message });
    }
    process.stderr.write(`kelvaro-sim: control command "${command.cmd}" failed: ${err.stack}\n`);
    return reply(res, 500, { ok: false, error: err.message });
  }
}

module.exports = { handleControl };
