'use strict';
// WebSocket test peer built on the independent `ws` package, on a loopback
// port chosen at start ("port N" on stdout). Paths:
//   /redirect/N[?to=HOST]  answers N redirects before upgrading (the last to HOST)
//   /refuse                answers 403 to the upgrade
//   anything else          upgrades, sends the upgrade request as JSON, then
//                          acts on text commands (see `act`; "size:N" answers
//                          a text message of N bytes)
// When a client's close frame arrives it prints "closed CODE" on stdout.
// Optional arguments: certificate and key files to serve wss.
const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');
const { WebSocketServer } = require(path.join(process.env.KELVARO_SIM_DIR, 'node_modules', 'ws'));

const [certFile, keyFile] = process.argv.slice(2);
const server = certFile
  ? https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) })
  : http.createServer();
const wss = new WebSocketServer({ noServer: true });

function redirect(socket, url) {
  const left = Number(url.pathname.split('/')[2]);
  if (left <= 0) return false;
  const to = url.searchParams.get('to');
  const scheme = certFile ? 'wss' : 'ws';
  const query = to ? `?to=${to}` : '';
  const location = left === 1 && to
    ? `${scheme}://${to}:${server.address().port}/redirect/0`
    : `/redirect/${left - 1}${query}`;
  socket.end(`HTTP/1.1 302 Found\r\nLocation: ${location}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
  return true;
}

function act(ws, text) {
  const [command, ...rest] = text.split(':');
  const argument = rest.join(':');
  switch (command) {
    case 'ping': ws.ping(argument); break;
    case 'pong': ws.pong(argument); break;
    case 'binary': ws.send(Buffer.from(argument), { binary: true }); break;
    case 'close': ws.close(1000, argument); break;
    case 'drop': ws.terminate(); break;
    case 'size': ws.send('x'.repeat(Number(argument))); break;
    default: ws.send(`echo:${text}`);
  }
}

server.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, 'http://peer');
  if (url.pathname.startsWith('/redirect/') && redirect(socket, url)) return;
  if (url.pathname === '/refuse') {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    ws.send(JSON.stringify({ url: req.url, headers: req.rawHeaders }));
    ws.on('message', (data, isBinary) => act(ws, isBinary ? 'binary-in' : data.toString()));
    ws.on('pong', (data) => ws.send(`got-pong:${data}`));
    ws.on('close', (code) => console.log(`closed ${code}`));
  });
});

server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
