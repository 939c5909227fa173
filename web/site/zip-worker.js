// Makes the page's zip off its thread: every done file under its own entry
// name, deflated at level 6 (as gzip -6), with fflate from npm.
importScripts('vendor/fflate/fflate.js');

self.onmessage = async ({ data }) => {
  try {
    const files = {};
    for (const { name, blob } of data) files[name] = [new Uint8Array(await blob.arrayBuffer()), { level: 6 }];
    const zip = fflate.zipSync(files);
    postMessage({ ok: true, zip: new Blob([zip], { type: 'application/zip' }) });
  } catch (failure) {
    postMessage({ ok: false, error: String(failure) });
  }
};
