#!/usr/bin/env node
// Serves the pages of a web build to this machine only:
//   tools/webserve.mjs [--reload] DIR [PORT [PAGE]]
// listens on 127.0.0.1 (PORT, or any free port when it is 0 or not given),
// prints the address (of PAGE, when given) and serves the files of DIR until
// interrupted. The address alone lists DIR's pages. Used by tools/demo --web,
// tools/run --web and by the browser tests.
//
// --reload: a page served reloads itself once DIR's files change (a rebuild
// renamed a new page into place). The server puts a small script at the end
// of each page it serves that asks /.vexa-version, the newest change time of
// DIR's files, four times a second, and reloads when it is no longer the one
// the page was served with. Nothing changes in DIR itself.
import {createServer} from 'node:http';
import {readFile, readdir, stat} from 'node:fs/promises';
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

// The newest change time of dir's files, as a word.
async function version(dir) {
  let newest = 0n;
  for (const f of await readdir(dir)) {
    try {
      const t = (await stat(join(dir, f), {bigint: true})).mtimeNs;
      if (t > newest)
        newest = t;
    } catch {
      // gone between the listing and the look: the next file decides
    }
  }
  return String(newest);
}

// The script a page reloads itself by, given the version it was served at.
function reloader(at) {
  return `<script>(() => {
  const at = ${JSON.stringify(at)};
  const ask = () => fetch('/.vexa-version', {cache: 'no-store'}).then((r) => r.ok ? r.text() : at, () => at)
    .then((v) => v === at ? setTimeout(ask, 250) : location.reload());
  setTimeout(ask, 250);
})();</script>\n`;
}

// A page with the reloader before its closing body tag (the last one: the
// page's own script comes before it), or at its end.
function withReloader(page, at) {
  const html = page.toString('utf8');
  const end = html.lastIndexOf('</body>');
  return end < 0 ? html + reloader(at) : html.slice(0, end) + reloader(at) + html.slice(end);
}

// Starts serving root on 127.0.0.1; resolves to {server, url} once listening.
// With reload, the pages reload themselves after a change of root's files.
export function serve(root, port = 0, {reload = false} = {}) {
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
    if (reload && path === '/.vexa-version')
      return send(200, 'text/plain', await version(base));
    const file = resolve(join(base, path));
    if (!file.startsWith(base + sep))
      return send(404, 'text/plain', 'not found\n');
    try {
      const at = reload ? await version(base) : '';
      const body = await readFile(file);
      if (reload && extname(file) === '.html')
        return send(200, types['.html'], withReloader(body, at));
      send(200, types[extname(file)] || 'application/octet-stream', body);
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
  const args = process.argv.slice(2);
  const reload = args[0] === '--reload';
  const [dir, port, page] = reload ? args.slice(1) : args;
  if (!dir || (port && !/^\d+$/.test(port))) {
    console.error('usage: tools/webserve.mjs [--reload] DIR [PORT [PAGE]]');
    process.exit(2);
  }
  const {url} = await serve(dir, Number(port || 0), {reload});
  if (page)
    console.log(`open ${url}${encodeURI(page)} (all the programs: ${url})`);
  else
    console.log(url);
}
