'use strict';
// Logging in to the simulated DXtrade server.
//
// - The simulator's own credentials come from --user / --password-file or the
//   environment (KELVARO_SIM_USER / KELVARO_SIM_PASSWORD). There is no built-in
//   password: without credentials every login is refused. Only digests of the two
//   texts are kept, and they are compared in constant time.
// - GET of the base URL is the login page: an HTML page whose <meta name="csrf"
//   content="..."> carries the CSRF token, and a JSESSIONID cookie naming the login
//   page's pre-session that holds the token.
// - POST /api/auth/login with {"password", "username"} answers
//   {"loginInfoTO": {"successful": true|false, ...}}. A successful login creates the
//   session under a new id (the pre-session id is not reused, so a cookie planted
//   before the login is worth nothing afterwards); the session keeps the login page's
//   CSRF token, which the client sends as X-CSRF-Token from then on.
const crypto = require('crypto');
const fs = require('fs');
const { UsageError } = require('../common/args');
const { SESSION_COOKIE, parseCookieHeader } = require('./state');
const { HttpError, jsonAnswer, htmlAnswer, parseJsonBody, sessionCookies } = require('./http');

// Login pages opened but not (yet) logged in from; the oldest are forgotten first.
const MAX_PENDING_LOGINS = 1000;

const digest = (text) => crypto.createHash('sha256').update(text, 'utf8').digest();

class Credentials {
  constructor(user, password) {
    this.user = digest(user);
    this.password = digest(password);
  }

  check(user, password) {
    const userOk = crypto.timingSafeEqual(digest(user), this.user);
    const passwordOk = crypto.timingSafeEqual(digest(password), this.password);
    return userOk && passwordOk;
  }
}

// The credentials from the command line (user, password file) or, for whatever the
// command line leaves out, the environment. Returns null when neither names a user nor
// a password; throws UsageError when only one of the two is given or the password is
// empty or unreadable. The password text is never part of an error message.
function loadCredentials({ user, passwordFile }, env = process.env) {
  const name = user ?? (env.KELVARO_SIM_USER || undefined);
  let password;
  if (passwordFile !== undefined) {
    let text;
    try {
      text = fs.readFileSync(passwordFile, 'utf8');
    } catch (err) {
      throw new UsageError(`cannot read the password file ${passwordFile}: ${err.code ?? err.message}`);
    }
    // One line end, as editors and `echo` leave it, is not part of the password.
    password = text.replace(/\r?\n$/, '');
    if (password === '') throw new UsageError(`the password file ${passwordFile} is empty`);
  } else if (env.KELVARO_SIM_PASSWORD !== undefined && env.KELVARO_SIM_PASSWORD !== '') {
    password = env.KELVARO_SIM_PASSWORD;
  }
  if (name === undefined && password === undefined) return null;
  if (name === undefined) throw new UsageError('a password is given but no user: use --user NAME or KELVARO_SIM_USER');
  if (password === undefined) throw new UsageError('a user is given but no password: use --password-file FILE or KELVARO_SIM_PASSWORD');
  return new Credentials(name, password);
}

function loginPage(csrfToken) {
  return [
    '<!DOCTYPE html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    `<meta name="csrf" content="${csrfToken}">`,
    '<title>DXtrade (kelvaro-sim)</title>',
    '</head>',
    '<body><div id="root">Sign in to continue.</div></body>',
    '</html>',
    '',
  ].join('\n');
}

class LoginDesk {
  constructor(sim, credentials) {
    this.sim = sim;
    this.credentials = credentials;
    this.pending = new Map(); // pre-session id -> CSRF token
  }

  openLoginPage() {
    const id = crypto.randomBytes(16).toString('hex');
    const csrfToken = crypto.randomBytes(16).toString('hex');
    this.pending.set(id, csrfToken);
    if (this.pending.size > MAX_PENDING_LOGINS) this.pending.delete(this.pending.keys().next().value);
    return { id, csrfToken };
  }

  // The answer when the login does not succeed: 200 with "successful": false, as the
  // client reads it.
  refused(message) {
    return jsonAnswer(200, { loginInfoTO: { successful: false, message } });
  }

  login(ctx) {
    const value = parseJsonBody(ctx.body);
    if (!value || typeof value !== 'object' || typeof value.username !== 'string' || typeof value.password !== 'string') {
      throw new HttpError(400, 'the body must be {"password": text, "username": text}');
    }
    if (this.credentials === null) return this.refused('logins are not enabled: start the simulator with --user and --password-file');
    if (this.sim.faults.loginRefused) return this.refused('login refused');
    if (!this.credentials.check(value.username, value.password)) return this.refused('Invalid username or password');

    const preId = parseCookieHeader(ctx.req.headers.cookie).get(SESSION_COOKIE);
    const csrfToken = preId !== undefined ? this.pending.get(preId) : undefined;
    if (csrfToken !== undefined) this.pending.delete(preId);
    const session = this.sim.state.createSession(value.username, csrfToken);
    return jsonAnswer(200, { loginInfoTO: { successful: true, userLogin: value.username, message: null } }, {
      'Set-Cookie': sessionCookies(session.id),
    });
  }

  routes() {
    return [
      [
        'GET /',
        () => {
          const { id, csrfToken } = this.openLoginPage();
          return htmlAnswer(200, loginPage(csrfToken), { 'Set-Cookie': [`${SESSION_COOKIE}=${id}; Path=/; HttpOnly; SameSite=Lax`] });
        },
      ],
      ['POST /api/auth/login', (ctx) => this.login(ctx)],
    ];
  }
}

// Routes that need no session (the way in).
const PUBLIC_ROUTES = new Set(['GET /', 'POST /api/auth/login']);

// The login body as it goes into the record: the password's value replaced, so the
// record file never holds it. Keys, their order and everything else stay as received.
function redactLoginBody(body) {
  return body
    .replace(/("password"\s*:\s*)"(?:[^"\\]|\\.)*"/g, '$1"<redacted>"')
    .replace(/(^|&)password=[^&]*/g, '$1password=<redacted>');
}

module.exports = { Credentials, LoginDesk, PUBLIC_ROUTES, loadCredentials, redactLoginBody };
