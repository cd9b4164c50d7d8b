'use strict';
// Answers of the REST side and the way they are sent.
//
// Route handlers get a context {req, body, url, query, auth} and return an answer
// {status, headers, body} (or throw HttpError / InputError). dispatch() puts the checks
// every route shares in front of them (session, CSRF token) and the answer-side faults
// behind them (HTML instead of JSON, slow answers, a dropped connection).
const http = require('http');
const crypto = require('crypto');
const { InputError, SESSION_COOKIE } = require('./state');

// Methods that change something; they must carry the session's CSRF token.
const UNSAFE_METHODS = new Set(['POST', 'PUT', 'DELETE', 'PATCH']);

// A request the simulator refuses, answered as JSON {"error", "message"}.
class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function jsonAnswer(status, value, headers = {}) {
  return { status, headers: { 'Content-Type': 'application/json; charset=UTF-8', ...headers }, body: JSON.stringify(value) };
}

function htmlAnswer(status, text, headers = {}) {
  return { status, headers: { 'Content-Type': 'text/html; charset=UTF-8', ...headers }, body: text };
}

function errorAnswer(status, message) {
  return jsonAnswer(status, { error: http.STATUS_CODES[status] ?? 'Error', message });
}

function parseJsonBody(body) {
  try {
    return JSON.parse(body);
  } catch (err) {
    throw new HttpError(400, `the body is not JSON: ${err.message}`);
  }
}

// The session cookie again plus a last-activity cookie, as DXtrade renews them.
function sessionCookies(sessionId) {
  return [`${SESSION_COOKIE}=${sessionId}; Path=/; HttpOnly; SameSite=Lax`, `DXT_LAST_ACTIVITY=${Date.now()}; Path=/; Max-Age=1800`];
}

// What the HTML fault answers: a page such as a proxy or an expired session shows.
const FAULT_PAGE = '<!DOCTYPE html>\n<html><head><title>Session expired</title></head><body><p>Please sign in again.</p></body></html>\n';

function csrfMatches(sent, expected) {
  if (typeof sent !== 'string') return false;
  const a = crypto.createHash('sha256').update(sent).digest();
  const b = crypto.createHash('sha256').update(expected).digest();
  return crypto.timingSafeEqual(a, b);
}

function runRoute(sim, key, handler, ctx, publicRoutes) {
  try {
    if (!publicRoutes.has(key)) {
      const auth = sim.state.authorize(ctx.req.headers.cookie);
      if (!auth.ok) return errorAnswer(401, 'no valid session: log in first');
      if (auth.session && UNSAFE_METHODS.has(ctx.req.method) && !csrfMatches(ctx.req.headers['x-csrf-token'], auth.session.csrfToken)) {
        return errorAnswer(403, 'missing or wrong CSRF token');
      }
      ctx.auth = auth;
    }
    return handler(ctx);
  } catch (err) {
    if (err instanceof HttpError) return errorAnswer(err.status, err.message);
    if (err instanceof InputError) return errorAnswer(400, err.message);
    process.stderr.write(`kelvaro-sim: ${key} failed: ${err.stack}\n`);
    return errorAnswer(500, 'internal error');
  }
}

function writeAnswer(res, answer) {
  if (res.destroyed) return;
  res.writeHead(answer.status, { ...answer.headers, 'Content-Length': Buffer.byteLength(answer.body) });
  res.end(answer.body);
}

// Serves a request of the route table. Returns false when no route matches.
function dispatch(sim, req, res, body, url, publicRoutes) {
  const key = `${req.method} ${url.pathname}`;
  const handler = sim.routes.get(key);
  if (!handler) return false;
  const f = sim.faults;
  // The HTML fault stands in front of the route: the request is not carried out.
  const answer =
    f.htmlOn === url.pathname
      ? htmlAnswer(f.htmlStatus, FAULT_PAGE)
      : runRoute(sim, key, handler, { sim, req, body, url, query: url.searchParams, auth: null }, publicRoutes);
  if (answer.drop) {
    // The request has been carried out; the client gets no answer at all.
    req.socket.destroy();
    return true;
  }
  if (f.delayMs > 0 && (f.delayPath === null || f.delayPath === url.pathname)) {
    const timer = setTimeout(() => {
      sim.pendingAnswers.delete(timer);
      writeAnswer(res, answer);
    }, f.delayMs);
    sim.pendingAnswers.add(timer);
  } else {
    writeAnswer(res, answer);
  }
  return true;
}

module.exports = { HttpError, jsonAnswer, htmlAnswer, errorAnswer, parseJsonBody, sessionCookies, dispatch };
