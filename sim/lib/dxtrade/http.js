'use strict';
// Answers of the REST side and the way they are sent.
//
// Route handlers get a context {req, body, url, query, auth} and return an answer
// {status, headers, body} (or throw HttpError / InputError). dispatch() puts the checks
// every route shares in front of them (session, CSRF token; the redirect and HTML faults
// even before those) and the answer-side faults behind them (slow answers, a dropped
// connection).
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

// Where the redirect fault sends the client, and the small page that goes with it.
const LOGIN_LOCATION = '/login';
const REDIRECT_PAGE = `<!DOCTYPE html>\n<html><head><title>Redirect</title></head><body><a href="${LOGIN_LOCATION}">Sign in</a></body></html>\n`;

// Routes the redirect fault's "*" leaves alone: the login page and the login itself.
const REDIRECT_EXEMPT = new Set(['GET /', 'POST /api/auth/login']);

// Whether the redirect fault catches a request: a named path matches whatever the
// method; "*" matches every route of the REST side but the exempt ones (unknown paths,
// "/login" among them, still answer 404, so a client that follows does not loop).
function redirectApplies(sim, redirectOn, key, pathname) {
  if (redirectOn === null) return false;
  if (redirectOn === '*') return sim.routes.has(key) && !REDIRECT_EXEMPT.has(key);
  return redirectOn === pathname;
}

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

// Serves a request of the route table, or any request the redirect fault catches.
// Returns false when neither applies.
function dispatch(sim, req, res, body, url, publicRoutes) {
  const key = `${req.method} ${url.pathname}`;
  const f = sim.faults;
  let answer;
  if (redirectApplies(sim, f.redirectOn, key, url.pathname)) {
    // The redirect and HTML faults stand in front of the route (and of the session
    // check): the request is not carried out.
    answer = htmlAnswer(f.redirectOnStatus, REDIRECT_PAGE, { Location: LOGIN_LOCATION });
  } else {
    const handler = sim.routes.get(key);
    if (!handler) return false;
    answer =
      f.htmlOn === url.pathname
        ? htmlAnswer(f.htmlStatus, FAULT_PAGE)
        : runRoute(sim, key, handler, { sim, req, body, url, query: url.searchParams, auth: null }, publicRoutes);
  }
  if (answer.drop) {
    // The client gets no answer at all; whether the request was carried out is up to
    // the route (an order is, an account switch is not).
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
