'use strict';
// The simulated TWS / IB Gateway: a TCP server speaking the TWS API socket protocol, one
// Session per connection, the shared GatewayState, OrderDesk and MarketDesk, the
// record, and the optional control endpoint on a second port.
const net = require('net');
const { Recorder } = require('../dxtrade/recorder');
const { GatewayState, gatewayTime } = require('./state');
const { OrderDesk } = require('./orders');
const { MarketDesk } = require('./market');
const { Session } = require('./session');
const { defaultFaults } = require('./faults');
const { controlServer } = require('./control');

class TwsSimulator {
  constructor({
    serverVersion = 193, fillMs = 500, manualFills = false, pnlMs = 1000, control = false, recordFile = null, faults = {},
    seed = 1, mdMs = 250, depthLimit = 3, tbtLimit = 3,
  } = {}) {
    this.serverVersion = serverVersion;
    this.pnlMs = pnlMs;
    this.faults = { ...defaultFaults(), ...faults };
    this.recorder = new Recorder({ file: recordFile, keep: control });
    this.state = new GatewayState();
    this.orders = new OrderDesk(this, { fillMs, manualFills });
    this.market = new MarketDesk(this, { seed, mdMs, depthLimit, tbtLimit });
    // Positions are valued at the walk's last price once a symbol has a walk.
    this.state.priceOf = (contract) => this.market.lastPrice(contract) ?? contract.price;
    this.sessions = new Map();
    this.nextSessionId = 1;
    this.sockets = new Set();
    this.restartUntil = 0; // epoch ms until which new connections are refused (control command `restart`)
    this.server = net.createServer((socket) => this.onConnection(socket));
    this.control = control ? controlServer(this) : null;
  }

  connectionTime() {
    return gatewayTime(new Date());
  }

  onConnection(socket) {
    if (this.faults.refuseConnections || Date.now() < this.restartUntil) {
      socket.on('error', () => {});
      socket.resetAndDestroy();
      return;
    }
    this.sockets.add(socket);
    socket.on('close', () => this.sockets.delete(socket));
    socket.setNoDelay(true);
    const id = this.nextSessionId++;
    this.recorder.add({ kind: 'open', connection: id, remotePort: socket.remotePort });
    this.sessions.set(id, new Session(this, socket, id));
  }

  // A restart as TWS / IB Gateway does it every night: every connection is reset now and
  // new ones are reset at once for `seconds`; positions, orders and the id counters stay.
  // Answers the ids of the cut connections.
  restart(seconds) {
    this.restartUntil = Date.now() + seconds * 1000;
    const cut = [...this.sessions.values()];
    for (const s of cut) s.end('drop');
    return cut.map((s) => s.id);
  }

  // Resolves to {address, port} of the API port, and sets controlAddress when the
  // control endpoint is served (on the same host, any free port).
  async listen(host, port) {
    const address = await listenOn(this.server, host, port);
    if (this.control) this.controlAddress = await listenOn(this.control, host, 0);
    return address;
  }

  async close() {
    this.orders.stop();
    this.market.stop();
    for (const s of this.sessions.values()) s.stopTimers();
    for (const socket of this.sockets) socket.destroy();
    await Promise.all([closeServer(this.server), this.control ? closeServer(this.control) : null]);
    this.recorder.close();
  }
}

function listenOn(server, host, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server.address());
    });
  });
}

function closeServer(server) {
  return new Promise((resolve) => {
    if (!server.listening) return resolve();
    server.closeAllConnections?.();
    server.close(() => resolve());
    return undefined;
  });
}

module.exports = { TwsSimulator };
