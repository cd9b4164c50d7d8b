'use strict';
// Fault switches of the simulated gateway. Each is a command-line option and a key of
// the control command `faults`; changes apply to connections from then on (and to
// frames still to come on open connections).
//
// silent: nothing is written to any connection (handshake answers, request answers,
// order and pnl pushes, notices); frames are still read and recorded, not carried out.
// rejectOrders: a placeOrder that would be accepted is answered with this error code
// instead (0 = off); rejectOrdersCount N > 0 limits that to the next N such orders, after
// which rejectOrders turns itself off; rejectThenInactive adds an orderStatus "Inactive".
// Two market-data settings live here too, so that tests can switch them at run time:
// noLiveData: connections have no live market-data subscription (delayed data after
// reqMarketDataType 3 or 4, else error 354); marketFills: limit orders placed from now
// on fill when the symbol's walk crosses them, market orders at the ask / bid.
const { fromJson, UsageError } = require('../common/args');

const FAULTS = {
  'refuse-connections': { key: 'refuseConnections', type: 'bool', default: false },
  'close-after-handshake': { key: 'closeAfterHandshake', type: 'bool', default: false },
  'duplicate-client-id': { key: 'duplicateClientId', type: 'bool', default: false },
  'drop-after-frames': { key: 'dropAfterFrames', type: 'int', default: 0 },
  'unsupported-version': { key: 'unsupportedVersion', type: 'bool', default: false },
  silent: { key: 'silent', type: 'bool', default: false },
  'reject-orders': { key: 'rejectOrders', type: 'int', max: 99999, default: 0 },
  'reject-orders-count': { key: 'rejectOrdersCount', type: 'int', default: 0 },
  'reject-then-inactive': { key: 'rejectThenInactive', type: 'bool', default: false },
  'no-live-data': { key: 'noLiveData', type: 'bool', default: false },
  'market-fills': { key: 'marketFills', type: 'bool', default: false },
};

function faultOptions() {
  return FAULTS;
}

function defaultFaults() {
  return Object.fromEntries(Object.values(FAULTS).map((o) => [o.key, o.default]));
}

// Checks a {key: value} patch from the control endpoint; throws UsageError.
function checkFaultPatch(patch) {
  if (!patch || typeof patch !== 'object' || Array.isArray(patch)) throw new UsageError('"set" must be an object of fault keys');
  const byKey = Object.fromEntries(Object.values(FAULTS).map((o) => [o.key, o]));
  const out = {};
  for (const [key, value] of Object.entries(patch)) {
    const option = byKey[key];
    if (!option) throw new UsageError(`unknown fault "${key}"`);
    out[key] = fromJson(value, option, `"${key}"`);
  }
  return out;
}

module.exports = { faultOptions, defaultFaults, checkFaultPatch };
