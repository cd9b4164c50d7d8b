'use strict';
// Look-ups and market-data subscriptions over REST.
//
// - GET /api/suggest/multiasset?text=&instrumentTypes=...&groupBy=NONE:
//   {"root": {"suggests": [{id, name, description, type, exchange, tickSize}]}} for the
//   instruments whose symbol starts with the text or whose description contains it
//   (case ignored), limited to the instrument types asked for.
// - GET /api/instruments/info?symbol=&timezoneOffset=&withExDividends=: the instrument
//   record; 404 for a symbol the simulator does not know.
// - PUT /api/instruments/subscribeInstrumentSymbols {"instruments": [...]}: pushes
//   INSTRUMENTS with the known ones.
// - PUT /api/marketdata {"symbolsToAdd", "symbolsToRemove"}: quote subscriptions; the
//   symbols added get their current QUOTE at once, then one on every tick.
// - PUT /api/marketdepth with {"modelFilter", "symbol"} entries: LADDER on every tick.
// - PUT /api/timeandsale {"symbolsToAdd", "symbolsToRemove"}: TIME_AND_SALE on every tick.
// Query values are decoded the standard way (percent escapes, "+" as a blank).
const { HttpError, jsonAnswer, parseJsonBody } = require('./http');

const MAX_SUGGESTS = 20;
const MODEL_FILTERS = new Set(['ORDER', 'COMPOSITE_REGIONAL']);

function bodyObject(ctx) {
  const value = parseJsonBody(ctx.body);
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'the body must be an object');
  return value;
}

function symbolList(value, name) {
  if (!Array.isArray(value) || value.some((s) => typeof s !== 'string' || s === '')) {
    throw new HttpError(400, `${name} must be a list of non-empty symbol strings`);
  }
  return value;
}

// The symbols of depth entries, each once, in order.
function depthSymbols(value, name) {
  if (!Array.isArray(value)) throw new HttpError(400, `${name} must be a list of {"modelFilter", "symbol"} entries`);
  const symbols = [];
  for (const e of value) {
    if (!e || typeof e !== 'object' || typeof e.symbol !== 'string' || e.symbol === '' || !MODEL_FILTERS.has(e.modelFilter)) {
      throw new HttpError(400, `${name}: every entry needs a symbol and a modelFilter of ORDER or COMPOSITE_REGIONAL`);
    }
    if (!symbols.includes(e.symbol)) symbols.push(e.symbol);
  }
  return symbols;
}

function suggestion(inst) {
  return {
    id: inst.id,
    name: inst.symbol,
    description: inst.description,
    type: inst.type,
    exchange: inst.additionalFields.exchange,
    tickSize: inst.priceIncrement,
  };
}

function suggest(ctx) {
  const text = (ctx.query.get('text') ?? '').trim().toUpperCase();
  const types = ctx.query.getAll('instrumentTypes');
  const ranked = [];
  if (text !== '') {
    for (const inst of ctx.sim.state.instruments.values()) {
      if (types.length && !types.includes(inst.type)) continue;
      const symbol = inst.symbol.toUpperCase();
      let rank;
      if (symbol === text) rank = 0;
      else if (symbol.startsWith(text)) rank = 1;
      else if (inst.description.toUpperCase().includes(text)) rank = 2;
      else continue;
      ranked.push([rank, inst]);
    }
  }
  ranked.sort((a, b) => a[0] - b[0] || a[1].symbol.localeCompare(b[1].symbol));
  return jsonAnswer(200, { root: { suggests: ranked.slice(0, MAX_SUGGESTS).map(([, inst]) => suggestion(inst)) } });
}

function instrumentInfo(ctx) {
  const symbol = ctx.query.get('symbol');
  if (symbol === null || symbol === '') throw new HttpError(400, 'symbol is required');
  const inst = ctx.sim.state.instruments.get(symbol);
  if (!inst) throw new HttpError(404, `unknown instrument ${JSON.stringify(symbol)}`);
  return jsonAnswer(200, { ...inst, ...(ctx.query.get('withExDividends') === 'true' ? { exDividends: [] } : {}) });
}

function subscriptionsAnswer(state) {
  const s = state.subscriptions;
  return jsonAnswer(200, { quotes: [...s.quotes], depth: [...s.depth], timeAndSales: [...s.timeAndSales] });
}

function marketRoutes(sim) {
  const { state, engine } = sim;
  return [
    ['GET /api/suggest/multiasset', suggest],
    ['GET /api/instruments/info', instrumentInfo],
    [
      'PUT /api/instruments/subscribeInstrumentSymbols',
      (ctx) => {
        const symbols = symbolList(bodyObject(ctx).instruments, 'instruments');
        const known = symbols.filter((s) => state.instruments.has(s)).map((s) => state.instruments.get(s));
        if (known.length) state.push({ type: 'INSTRUMENTS', accountId: null, body: known });
        return jsonAnswer(200, { instruments: known.map((i) => i.symbol) });
      },
    ],
    [
      'PUT /api/marketdata',
      (ctx) => {
        const value = bodyObject(ctx);
        const add = symbolList(value.symbolsToAdd ?? [], 'symbolsToAdd');
        const remove = symbolList(value.symbolsToRemove ?? [], 'symbolsToRemove');
        state.unsubscribeQuotes(remove);
        const added = add.filter((s) => !state.subscriptions.quotes.has(s));
        state.subscribeQuotes(add);
        if (added.length) state.push({ type: 'QUOTE', accountId: null, body: added.map((s) => engine.quoteEntry(s)) });
        return subscriptionsAnswer(state);
      },
    ],
    [
      'PUT /api/marketdepth',
      (ctx) => {
        const value = bodyObject(ctx);
        state.subscribeDepth(depthSymbols(value.symbolsToAdd ?? [], 'symbolsToAdd'), depthSymbols(value.symbolsToRemove ?? [], 'symbolsToRemove'));
        return subscriptionsAnswer(state);
      },
    ],
    [
      'PUT /api/timeandsale',
      (ctx) => {
        const value = bodyObject(ctx);
        state.subscribeTimeAndSale(symbolList(value.symbolsToAdd ?? [], 'symbolsToAdd'), symbolList(value.symbolsToRemove ?? [], 'symbolsToRemove'));
        return subscriptionsAnswer(state);
      },
    ],
  ];
}

module.exports = { marketRoutes };
