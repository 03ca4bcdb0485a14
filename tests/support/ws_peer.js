// A WebSocket server on Node's `ws` library, for the client's network tests.
// It serves plain WebSockets on descriptor 3 and TLS on descriptor 4 (sockets the
// test made and handed over), and reports on standard output, one line each:
//   upgrade <path> <offered extensions or ->
//   closed <path> <close code the client sent, 1006 when none arrived>
//   error <path> <message>
//   flood <path> <whole when every byte was sent, cut when the client ended it first>
// What a connection does is chosen by the request path:
//   /echo             answers each text message with "echo:" and the message
//   /big?bytes=N      sends one text message of N bytes as a single frame
//   /reserved-bits    sends a text frame with a reserved bit set
//   /bad-utf8         sends a text frame that is not valid UTF-8
//   /close?code=C     closes with code C
//   /flood?bytes=N[&every=MS]
//                     announces a text frame of 1 GiB and sends N bytes of it
//                     whatever the client sends or closes, as fast as the socket
//                     takes them or 1 KiB each MS milliseconds; then ends the
//                     connection
//   /await-end?first=close|big
//                     closes with code 1000 (close), or announces a text frame of
//                     1 GiB (big), then reads until the client ends its side of the
//                     connection, and only then ends its own; reports
//                     ended <path> <close when the client's close frame came first, else none>
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');

// Answers the upgrade on the raw socket, for a connection whose frames are written
// by hand: the library would answer the client's close frame and end the
// connection itself. The client's end does not end ours (a TLS socket would
// otherwise).
function acceptRaw(request, socket, path) {
  const accept = crypto
    .createHash('sha1')
    .update(request.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
    .digest('base64');
  console.log(`upgrade ${path} ${request.headers['sec-websocket-extensions'] || '-'}`);
  socket.on('error', () => {});
  socket.allowHalfOpen = true;
  socket.write(
    'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
      `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
  );
}

// The header of a text frame of 1 GiB, far past any client's cap.
function hugeFrameHeader() {
  const header = Buffer.alloc(10);
  header[0] = 0x81;
  header[1] = 127;
  header.writeBigUInt64BE(1n << 30n, 2);
  return header;
}

function flood(request, socket, url) {
  const path = url.pathname;
  const total = Number(url.searchParams.get('bytes'));
  const every = Number(url.searchParams.get('every') || 0);
  acceptRaw(request, socket, path);
  let whole = false;
  socket.on('close', () => console.log(`flood ${path} ${whole ? 'whole' : 'cut'}`));
  // The client's close frame and end are read and let go.
  socket.on('end', () => {});
  socket.resume();
  socket.write(hugeFrameHeader());
  let sent = 0;
  const next = () => {
    if (socket.destroyed) return;
    if (sent >= total) {
      socket.end(() => (whole = true));
      return;
    }
    const size = Math.min(every ? 1024 : 65536, total - sent);
    sent += size;
    if (every) {
      socket.write(Buffer.alloc(size, 0x61));
      setTimeout(next, every);
    } else if (socket.write(Buffer.alloc(size, 0x61))) {
      setImmediate(next);
    } else {
      socket.once('drain', next);
    }
  };
  next();
}

// A peer that ends its side only once the client has ended its own.
function awaitEnd(request, socket, url) {
  const path = url.pathname;
  acceptRaw(request, socket, path);
  let first = null;
  socket.on('data', (data) => {
    if (first === null && data.length > 0) first = data[0];
  });
  socket.on('end', () => {
    // The client's frames are masked; its close frame's first byte is 0x88.
    console.log(`ended ${path} ${first === 0x88 ? 'close' : 'none'}`);
    socket.end();
  });
  if (url.searchParams.get('first') === 'close') socket.write(Buffer.from([0x88, 0x02, 0x03, 0xe8]));
  else socket.write(Buffer.concat([hugeFrameHeader(), Buffer.alloc(1024, 0x61)]));
}

function serve(server) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 * 1024 });
  server.on('upgrade', (request, socket, head) => {
    const url = new URL(request.url, 'http://peer');
    if (url.pathname === '/flood') flood(request, socket, url);
    else if (url.pathname === '/await-end') awaitEnd(request, socket, url);
    else wss.handleUpgrade(request, socket, head, (ws) => wss.emit('connection', ws, request));
  });
  wss.on('connection', (ws, request) => {
    const url = new URL(request.url, 'http://peer');
    const path = url.pathname;
    console.log(`upgrade ${path} ${request.headers['sec-websocket-extensions'] || '-'}`);
    ws.on('error', (error) => console.log(`error ${path} ${error.code || error.message}`));
    ws.on('close', (code) => console.log(`closed ${path} ${code}`));
    if (path === '/echo') {
      ws.on('message', (data, isBinary) => ws.send('echo:' + data.toString(), { binary: isBinary }));
    } else if (path === '/big') {
      ws.send('a'.repeat(Number(url.searchParams.get('bytes'))));
    } else if (path === '/reserved-bits') {
      ws._socket.write(Buffer.from([0xc1, 0x01, 0x78]));
    } else if (path === '/bad-utf8') {
      ws._socket.write(Buffer.from([0x81, 0x02, 0xc3, 0x28]));
    } else if (path === '/close') {
      ws.close(Number(url.searchParams.get('code')));
    }
  });
}

const plain = http.createServer();
const tls = https.createServer({
  cert: fs.readFileSync(process.env.WS_PEER_CERT),
  key: fs.readFileSync(process.env.WS_PEER_KEY),
});
serve(plain);
serve(tls);
plain.listen({ fd: 3 });
tls.listen({ fd: 4 });
process.on('SIGTERM', () => process.exit(0));
