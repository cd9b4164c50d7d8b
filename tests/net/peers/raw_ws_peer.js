'use strict';
// WebSocket peer on raw sockets, for the cases that need exact bytes, on a
// loopback port chosen at start ("port N" on stdout). Paths:
//   /capture  upgrades, then sends the upgrade request exactly as received
//   /split    upgrades, then sends one text frame in three writes 600 ms
//             apart, then a second frame "next"
//   /eof      upgrades, sends "bye", then ends the TCP connection without a close frame
//   /silent   never answers the upgrade
const crypto = require('crypto');
const net = require('net');

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function textFrame(text) {
  const payload = Buffer.from(text);
  const header = payload.length < 126
    ? Buffer.from([0x81, payload.length])
    : Buffer.from([0x81, 126, payload.length >> 8, payload.length & 0xff]);
  return Buffer.concat([header, payload]);
}

function accept(key) {
  return crypto.createHash('sha1').update(key + GUID).digest('base64');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function serve(socket, head) {
  const text = head.toString('latin1');
  const target = text.split(' ')[1];
  if (target === '/silent') return;
  const key = /\r\nSec-WebSocket-Key: *([^\r]*)\r\n/i.exec(text)[1];
  socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
               `Sec-WebSocket-Accept: ${accept(key)}\r\n\r\n`);
  if (target === '/capture') socket.write(textFrame(text));
  if (target === '/eof') {
    socket.write(textFrame('bye'));
    socket.end();
  }
  if (target === '/split') {
    const frame = textFrame('intact after a pause');
    socket.write(frame.subarray(0, 3));
    await sleep(600);
    socket.write(frame.subarray(3, 10));
    await sleep(600);
    socket.write(frame.subarray(10));
    socket.write(textFrame('next'));
  }
}

const server = net.createServer((socket) => {
  let received = Buffer.alloc(0);
  const onData = (chunk) => {
    received = Buffer.concat([received, chunk]);
    const end = received.indexOf('\r\n\r\n');
    if (end < 0) return;
    socket.off('data', onData);
    serve(socket, received.subarray(0, end + 4));
  };
  socket.on('data', onData);
  socket.on('error', () => {});
});

server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
