// The system's Chromium, headless, through playwright-core: shared by the
// browser tests and the web benchmark.
import {createRequire} from 'node:module';

// Installed beside this file from package-lock.json (tools/test: npm ci).
let chromium;
try {
  ({chromium} = createRequire(import.meta.url)('playwright-core'));
} catch (e) {
  throw new Error('playwright-core is not installed in tests/web (tools/test installs it with npm ci)', {cause: e});
}

// The flags that keep the browser to itself: no network of its own, no
// updates, no sync, no first-run pages.
export const chromiumFlags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A browser with a fresh profile in profileDir (which must not exist yet or
// be empty); resolves to its one context.
export function launch(executablePath, profileDir) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath,
    headless: true,
    args: chromiumFlags,
    viewport: {width: 800, height: 600},
  });
}
