'use strict';
// Account switch and user settings over REST.
//
// - POST /api/accounts/switch?accountId=<id>: makes the account current and pushes
//   ACCOUNT_SWITCHED and the account's lists (DxState.switchAccount). An unknown
//   account answers 400; with the switchForbidden fault every switch answers 403 and
//   nothing changes; with the switchDrop fault the connection is cut without an answer
//   and nothing changes.
// - GET /api/users/settings: the push stream's session refresh; answers the settings
//   and renews the session cookies.
// - PUT /api/users/settings {"settings": {key: text}}: merges like the push side's
//   SAVE_USER_SETTINGS (the login's fallback when that frame cannot be sent) and pushes
//   the whole map back as USER_SETTINGS.
const { HttpError, jsonAnswer, parseJsonBody, sessionCookies } = require('./http');

function switchAccount(ctx) {
  if (ctx.sim.faults.switchDrop) return { drop: true };
  if (ctx.sim.faults.switchForbidden) throw new HttpError(403, 'account switch is not allowed for this user');
  const id = ctx.query.get('accountId');
  if (id === null || id === '') throw new HttpError(400, 'accountId is required');
  if (!ctx.sim.state.account(id)) throw new HttpError(400, `unknown account ${JSON.stringify(id)}`);
  ctx.sim.state.switchAccount(id);
  return jsonAnswer(200, { accountId: ctx.sim.state.currentAccountId }, { 'Set-Cookie': sessionCookies(ctx.auth.sessionId) });
}

function getSettings(ctx) {
  return jsonAnswer(200, { settings: ctx.sim.state.userSettings }, { 'Set-Cookie': sessionCookies(ctx.auth.sessionId) });
}

function putSettings(ctx) {
  const value = parseJsonBody(ctx.body);
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'the body must be {"settings": {...}}');
  // saveUserSettings checks the map itself (InputError -> 400) and pushes it.
  ctx.sim.state.saveUserSettings(value.settings);
  return jsonAnswer(200, { settings: ctx.sim.state.userSettings });
}

function accountRoutes() {
  return [
    ['POST /api/accounts/switch', switchAccount],
    ['GET /api/users/settings', getSettings],
    ['PUT /api/users/settings', putSettings],
  ];
}

module.exports = { accountRoutes };
