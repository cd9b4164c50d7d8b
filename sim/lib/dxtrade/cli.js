'use strict';
// `kelvaro-sim dxtrade [options]`: starts the simulated DXtrade server on loopback,
// prints "listening <host>:<port>" once it accepts connections, and serves until
// SIGTERM or SIGINT. The login's credentials come from --user / --password-file or
// KELVARO_SIM_USER / KELVARO_SIM_PASSWORD; without them every login is refused.
const { parseArgs, UsageError } = require('../common/args');
const { loopbackAddress, hostPort } = require('../common/loopback');
const { faultOptions } = require('./faults');
const { DxTradeSimulator } = require('./server');
const { loadCredentials } = require('./auth');

const OPTIONS = {
  port: { key: 'port', type: 'int', max: 65535 },
  host: { key: 'host', type: 'string' },
  record: { key: 'record', type: 'string' },
  seed: { key: 'seed', type: 'int', max: 0xffffffff },
  'ping-ms': { key: 'pingMs', type: 'int' },
  'tick-ms': { key: 'tickMs', type: 'int' },
  control: { key: 'control', type: 'bool' },
  user: { key: 'user', type: 'string' },
  'password-file': { key: 'passwordFile', type: 'string' },
  help: { key: 'help', type: 'bool' },
  ...faultOptions(),
};

const USAGE = `usage: kelvaro-sim dxtrade [options]
  --port N              port to listen on (default 0: any free port)
  --host ADDR           loopback address to listen on (default 127.0.0.1)
  --record FILE         append every received request and push frame to FILE (JSON lines)
  --seed N              seed of the quote random walk (default 1)
  --ping-ms N           WebSocket ping interval on push connections, 0 = none (default 5000)
  --tick-ms N           quote tick interval, 0 = only on the control command (default 500)
  --control             serve the test control endpoint POST /__sim/control
  --user NAME           user name of the login (or KELVARO_SIM_USER)
  --password-file FILE  file holding the login's password (or KELVARO_SIM_PASSWORD);
                        without a user and a password every login is refused
fault switches of the push connection:
  --close-after-ms N    close each push connection N ms after it opened
  --close-mode M        frame (close frame, default), drop (close the TCP connection
                        without a close frame) or reset (reset it: RST)
  --garbage-after-ms N  send an undecodable frame N ms after the first frame
  --oversize-after-ms N send one oversized text frame N ms after the first frame
  --oversize-bytes N    size of that frame (default 20971520)
  --split-first-frame   write the first frame in pieces with pauses in between
  --split-pieces N      number of pieces (default 3)
  --split-pause-ms N    pause between pieces (default 1000)
  --redirect-upgrade N  answer the first N upgrade requests with a redirect
  --redirect-status N   status of those redirects: 301, 302, 303, 307 (default) or 308
  --push-silent         push connections send nothing, read nothing, answer no ping
fault switches and settings of the REST side:
  --login-refused       answer every login with "successful": false
  --html-on PATH        answer requests to PATH with an HTML page, not carried out
  --html-status N       status of that page (default 200)
  --redirect-on PATH    answer requests to PATH with a redirect to /login, not carried
                        out; "*" = every route but GET / and POST /api/auth/login
  --redirect-on-status N  status of that redirect: 301, 302 (default), 303, 307 or 308
  --switch-forbidden    answer the account switch with 403
  --switch-drop         cut the account switch's connection unanswered, not carried out
  --precheck-error      answer the order pre-check with 500
  --delay-ms N          hold every answer back N ms (only those to --delay-path if given)
  --delay-path PATH     path whose answers are held back
  --drop-order-answer N carry out the next N orders, then cut the connection unanswered
  --max-order-quantity N  reject orders for more shares (default 100000)
  --locate-error-form F failed (default), error, http or http-error
  --locate-reject TEXT  refuse every short-locate request with TEXT
  --locate-quote-ms N   time until a short-locate offer (and a fill) arrives (default 300)
  --locate-expiry-ms N  how long a short-locate offer stays open (default 60000)
`;

async function main(argv) {
  let options;
  try {
    options = parseArgs(argv, OPTIONS);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`kelvaro-sim dxtrade: ${err.message}\n${USAGE}`);
    return 2;
  }
  if (options.help) {
    process.stdout.write(USAGE);
    return 0;
  }
  const requested = options.host ?? '127.0.0.1';
  const host = loopbackAddress(requested);
  if (host === null) {
    process.stderr.write(`kelvaro-sim dxtrade: refusing to listen on "${requested}": only loopback addresses (127.0.0.0/8, ::1, localhost) are allowed\n`);
    return 2;
  }

  let credentials;
  try {
    credentials = loadCredentials({ user: options.user, passwordFile: options.passwordFile });
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`kelvaro-sim dxtrade: ${err.message}\n`);
    return 2;
  }

  const faults = {};
  for (const option of Object.values(faultOptions())) {
    if (options[option.key] !== undefined) faults[option.key] = options[option.key];
  }

  // Signals are taken from here on, so that one arriving while the server starts
  // still ends the process cleanly.
  let stopRequested = false;
  let requestStop;
  const stopSignal = new Promise((resolve) => (requestStop = resolve));
  const onSignal = () => {
    stopRequested = true;
    requestStop();
  };
  process.on('SIGTERM', onSignal);
  process.on('SIGINT', onSignal);

  let sim;
  try {
    sim = new DxTradeSimulator({
      seed: options.seed ?? 1,
      pingMs: options.pingMs ?? 5000,
      tickMs: options.tickMs ?? 500,
      control: options.control ?? false,
      recordFile: options.record ?? null,
      faults,
      credentials,
    });
  } catch (err) {
    process.stderr.write(`kelvaro-sim dxtrade: ${err.message}\n`);
    return 1;
  }
  const port = options.port ?? 0;
  let address;
  try {
    address = await sim.listen(host, port);
  } catch (err) {
    process.stderr.write(`kelvaro-sim dxtrade: cannot listen on ${hostPort(host, port)}: ${err.message}\n`);
    await sim.close(0);
    return 1;
  }
  if (!stopRequested) process.stdout.write(`listening ${hostPort(address.address, address.port)}\n`);
  await stopSignal;
  await sim.close();
  return 0;
}

module.exports = { main };
