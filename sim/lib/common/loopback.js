'use strict';
// The simulators only ever listen on loopback: they accept orders without real
// authentication and must not be reachable from other machines.
const net = require('net');

// Returns the address to listen on for a --host value, or null when the value is not
// a loopback address. "localhost" is taken as 127.0.0.1 without asking the resolver.
function loopbackAddress(host) {
  if (host === 'localhost') return '127.0.0.1';
  if (net.isIPv4(host)) return host.split('.')[0] === '127' ? host : null;
  if (net.isIPv6(host)) {
    // The URL parser writes IPv6 addresses in their shortest form ("0:0:0:0:0:0:0:1" -> "::1").
    const canonical = new URL(`http://[${host}]/`).hostname;
    return canonical === '[::1]' ? '::1' : null;
  }
  return null;
}

// "host:port" as printed on the listening line; IPv6 addresses in brackets.
function hostPort(address, port) {
  return net.isIPv6(address) ? `[${address}]:${port}` : `${address}:${port}`;
}

module.exports = { loopbackAddress, hostPort };
