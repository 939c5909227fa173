// Reads a model into triangles with occt-import-js (OCCT's STEP reader, from
// npm, built to WebAssembly), off the page's thread: the view's meshes and
// their sizes.
importScripts('vendor/occt-import-js/occt-import-js.js', 'vendor/fflate/fflate.js', 'gzip.js');

let reader = null;

// A compressed model read as the page's worker reads it (padding after it,
// several members); a ZIP .stpZ, which the library took, by its one entry.
async function plain(blob) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) return Object.values(fflate.unzipSync(bytes))[0];
  if (bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
  return new Uint8Array(await new Blob(p21dedupGzip.gunzip(bytes, (text) => new Error(text))).arrayBuffer());
}

self.onmessage = async ({ data }) => {
  try {
    reader = reader || occtimportjs({ locateFile: (name) => 'vendor/occt-import-js/' + name });
    const occt = await reader;
    const result = occt.ReadStepFile(await plain(data.blob), null);
    if (!result.success) throw new Error('the model could not be read into shapes');
    const meshes = result.meshes.map((mesh) => ({
      position: new Float32Array(mesh.attributes.position.array),
      normal: mesh.attributes.normal ? new Float32Array(mesh.attributes.normal.array) : null,
      index: new Uint32Array(mesh.index.array),
      color: mesh.color || null,
    }));
    const transfer = meshes.flatMap((m) => [m.position.buffer, m.index.buffer, ...(m.normal ? [m.normal.buffer] : [])]);
    postMessage({ ok: true, meshes }, transfer);
  } catch (failure) {
    postMessage({ ok: false, error: String(failure && failure.message || failure) });
  }
};
