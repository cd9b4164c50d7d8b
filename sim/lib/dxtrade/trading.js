'use strict';
// Trading over REST: pre-check, order, cancel, close and the order history request.
//
// - POST /api/prospectiveMetrics/orders/single (order body): buying power before and
//   after the order. The precheckError fault answers 500.
// - POST /api/orders/single (order body): places the order (matching.js). With the
//   dropOrderAnswer fault the order is carried out and the connection cut before the
//   answer.
// - DELETE /api/orders/cancel?accountId=&orderChainId=
// - POST /api/positions/close {"positionKey": {"accountId"?, "positionCode", "symbol"},
//   "requestId"}: closes the whole position at the market.
// - POST /api/orders/historyToOrders?from=&to= (epoch ms): the current account's earlier
//   orders created in that range join its order list, which is pushed as ORDERS.
//
// A request that arrives again with the same requestId and the same body within
// REPEAT_WINDOW_MS is not carried out again: it gets the first answer. (A client
// whose connection died may have re-sent it; the request id alone is not unique,
// since its number part has only 9000 values.)
const { HttpError, jsonAnswer, parseJsonBody } = require('./http');

const REPEAT_WINDOW_MS = 60 * 1000;

class RepeatGuard {
  constructor() {
    this.answers = new Map(); // requestId + "\n" + body -> {answer, at}
  }

  recall(key, now = Date.now()) {
    for (const [k, v] of this.answers) {
      if (now - v.at <= REPEAT_WINDOW_MS) break; // insertion order: the rest is newer
      this.answers.delete(k);
    }
    return this.answers.get(key)?.answer;
  }

  remember(key, answer, now = Date.now()) {
    this.answers.set(key, { answer, at: now });
  }
}

function object(value, what) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, `${what} must be an object`);
  return value;
}

function nonEmptyString(value, what) {
  if (typeof value !== 'string' || value === '') throw new HttpError(400, `${what} must be a non-empty string`);
  return value;
}

function integerParam(query, name) {
  const text = query.get(name);
  if (text === null || !/^-?[0-9]{1,16}$/.test(text) || !Number.isSafeInteger(Number(text))) {
    throw new HttpError(400, `${name} must be a whole number of epoch milliseconds`);
  }
  return Number(text);
}

function tradingRoutes(sim) {
  const desk = sim.desk;
  const guard = new RepeatGuard();

  // Carries out a request once per requestId and body; re-sends get the first answer.
  const once = (ctx, requestId, run) => {
    const key = `${requestId}\n${ctx.body}`;
    let answer = guard.recall(key);
    if (!answer) {
      answer = jsonAnswer(200, run());
      guard.remember(key, answer);
    }
    if (sim.faults.dropOrderAnswer > 0 && ctx.url.pathname === '/api/orders/single') {
      sim.faults.dropOrderAnswer -= 1;
      return { ...answer, drop: true };
    }
    return answer;
  };

  return [
    [
      'POST /api/prospectiveMetrics/orders/single',
      (ctx) => {
        if (sim.faults.precheckError) throw new HttpError(500, 'pre-check is not available');
        return jsonAnswer(200, desk.precheck(desk.readOrder(parseJsonBody(ctx.body))));
      },
    ],
    [
      'POST /api/orders/single',
      (ctx) => {
        const request = desk.readOrder(parseJsonBody(ctx.body));
        return once(ctx, request.requestId, () => desk.place(request));
      },
    ],
    [
      'DELETE /api/orders/cancel',
      (ctx) => {
        const accountId = ctx.query.get('accountId') ?? '';
        const chainId = nonEmptyString(ctx.query.get('orderChainId'), 'orderChainId');
        return jsonAnswer(200, desk.cancel(accountId, chainId));
      },
    ],
    [
      'POST /api/positions/close',
      (ctx) => {
        const value = object(parseJsonBody(ctx.body), 'the body');
        const key = object(value.positionKey, 'positionKey');
        if (key.accountId !== undefined) nonEmptyString(key.accountId, 'positionKey.accountId');
        nonEmptyString(key.positionCode, 'positionKey.positionCode');
        nonEmptyString(key.symbol, 'positionKey.symbol');
        const requestId = nonEmptyString(value.requestId, 'requestId');
        return once(ctx, requestId, () => desk.closePosition(key, requestId));
      },
    ],
    [
      'POST /api/orders/historyToOrders',
      (ctx) => {
        const from = integerParam(ctx.query, 'from');
        const to = integerParam(ctx.query, 'to');
        if (from > to) throw new HttpError(400, 'from must not be after to');
        sim.state.loadOrderHistory(sim.state.currentAccountId, from, to);
        return jsonAnswer(200, { status: 'OK' });
      },
    ],
  ];
}

module.exports = { tradingRoutes, RepeatGuard, REPEAT_WINDOW_MS };
