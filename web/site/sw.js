// Keeps the page's own files, so that once visited it starts with no
// network. The build writes each file's name and a version made from their
// bytes below: a new build is a new cache, and the old one goes.
const VERSION = 'p21dedup-@SITE_VERSION@';
const FILES = [@SITE_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(VERSION).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('p21dedup-') && name !== VERSION)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The cache first; what it lacks (the 3D view's files, the Node package) is
// fetched and kept once asked for. Only this origin's requests are taken.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== location.origin) return;
  event.respondWith(caches.open(VERSION).then(async (cache) => {
    const key = url.pathname.endsWith('/') ? new URL('index.html', url).href : event.request;
    const kept = await cache.match(key, { ignoreSearch: true });
    if (kept) return kept;
    const response = await fetch(event.request);
    if (response.ok) cache.put(key, response.clone());
    return response;
  }));
});
