#!/usr/bin/env node
// Serves the pages of a web build to this machine only:
//   tools/webserve.mjs DIR [PORT [PAGE]]
// listens on 127.0.0.1 (PORT, or any free port when it is 0 or not given),
// prints the address (of PAGE, when given) and serves the files of DIR until
// interrupted. The address alone lists DIR's pages. Used by tools/demo --web
// and by the browser tests.
import {createServer} from 'node:http';
import {readFile, readdir} from 'node:fs/promises';
import {extname, join, resolve, sep} from 'node:path';
import {pathToFileURL} from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.gif': 'image/gif',
  '.css': 'text/css; charset=utf-8',
};

function escapeHtml(s) {
  return s.replace(/[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
}

async function index(dir) {
  const pages = (await readdir(dir)).filter((f) => f.endsWith('.html')).sort();
  const items = pages.map((p) => `<li><a href="${encodeURI(p)}">${escapeHtml(p.slice(0, -5))}</a></li>`);
  return `<!DOCTYPE html><meta charset="utf-8"><title>vexa programs</title><ul>${items.join('')}</ul>\n`;
}

// Starts serving root on 127.0.0.1; resolves to {server, url} once listening.
export function serve(root, port = 0) {
  const base = resolve(root);
  const server = createServer(async (req, res) => {
    const send = (status, type, body) => {
      res.writeHead(status, {'Content-Type': type, 'Cache-Control': 'no-store'});
      res.end(req.method === 'HEAD' ? undefined : body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD')
      return send(405, 'text/plain', 'method not allowed\n');
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      return send(400, 'text/plain', 'bad request\n');
    }
    if (path === '/')
      return send(200, types['.html'], await index(base));
    const file = resolve(join(base, path));
    if (!file.startsWith(base + sep))
      return send(404, 'text/plain', 'not found\n');
    try {
      send(200, types[extname(file)] || 'application/octet-stream', await readFile(file));
    } catch {
      send(404, 'text/plain', 'not found\n');
    }
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => ok({server, url: `http://127.0.0.1:${server.address().port}/`}));
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  const [dir, port, page] = process.argv.slice(2);
  if (!dir || (port && !/^\d+$/.test(port))) {
    console.error('usage: tools/webserve.mjs DIR [PORT [PAGE]]');
    process.exit(2);
  }
  const {url} = await serve(dir, Number(port || 0));
  if (page)
    console.log(`open ${url}${encodeURI(page)} (all the programs: ${url})`);
  else
    console.log(url);
}
