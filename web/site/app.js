// The page: files and folders in, one row each (sorted by path), the work
// in a worker one file after another, a download link for each, a totals
// row, and a zip of them all made off this thread once every file is done.
(() => {
  const $ = (id) => document.getElementById(id);
  if (location.protocol === 'file:') {
    // Browsers run no worker and no WebAssembly from a file: said at once.
    $('served').hidden = false;
    for (const id of ['files', 'folder', 'verify']) $(id).disabled = true;
    return;
  }
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});

  // The names in place takes (step-names.js), their ASCII letters in any case, as the tool matches them.
  const asciiLower = (name) => name.replace(/[A-Z]+/g, (letters) => letters.toLowerCase());
  const isStepName = (name) => p21dedupStepFileEndings.some((ending) => asciiLower(name).endsWith(ending));
  const rows = $('rows');
  const status = $('status');
  const jobs = [];        // every row's job, sorted by path
  const byId = new Map();
  const queue = [];       // jobs waiting for the worker
  const entries = new Set();  // the zip's entry names taken
  let inFlight = 0;       // jobs sent to the worker and not yet back
  let next = 0;
  let zipUrl = null;
  let worker = null;

  const byPath = new Intl.Collator('en').compare;
  const number = (n) => n.toLocaleString('en');
  const share = (before, after) => (before > 0 ? ((before - after) * 100 / before).toFixed(1) : '0.0') + '%';
  const say = (text) => { status.textContent = text; };

  function cell(row, label, className) {
    const td = document.createElement('td');
    if (label) td.dataset.label = label;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  // A name of its own in the zip: a second file at the same path gets a
  // number before its extension.
  function entryName(path) {
    let name = path;
    for (let n = 2; entries.has(name); ++n) name = path.replace(/(\.[^./]*)?$/, (ext) => ` (${n})${ext}`);
    entries.add(name);
    return name;
  }

  function addRow(job) {
    const row = document.createElement('tr');
    const cells = {
      name: cell(row, '', 'name'), bytes: cell(row, 'Bytes'), instances: cell(row, 'Instances'),
      saved: cell(row, 'Saved'), state: cell(row, 'State', 'state'), download: cell(row, 'Download'),
    };
    cells.name.textContent = job.path;
    cells.bytes.textContent = number(job.size);
    job.row = row;
    job.cells = cells;
    // Sorted by path: the place found by halves, the rows already there kept.
    let low = 0;
    let high = jobs.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (byPath(jobs[middle].path, job.path) <= 0) low = middle + 1; else high = middle;
    }
    rows.insertBefore(row, jobs[low] ? jobs[low].row : null);
    jobs.splice(low, 0, job);
  }

  function setState(job, state, text) {
    job.state = state;
    job.row.dataset.state = state;
    job.cells.state.textContent = text;
  }

  // The bar moves with the work: each stage has its share of the bar, and
  // within it the time the stage is expected to take, from the bytes and
  // the speed of the stages before.
  const SHARES = { reading: [0, 0.1], merging: [0.1, 0.7], checking: [0.7, 0.95], compressing: [0.95, 1] };
  const speed = { merging: 30e6, checking: 60e6 };  // bytes a second, learnt as files finish
  function stage(job, name, at) {
    if (job.stageName && job.stageStart !== undefined && speed[job.stageName]) {
      const seconds = (at - job.stageStart) / 1000;
      if (seconds > 0.05) speed[job.stageName] = job.size / seconds;
    }
    job.stageName = name;
    job.stageStart = at;
    job.stageStartLocal = performance.now();
    if (!job.bar) {
      job.bar = document.createElement('progress');
      job.bar.max = 1;
      job.label = document.createElement('span');
    }
    job.cells.state.replaceChildren(job.label, job.bar);
    job.state = 'working';
    job.row.dataset.state = 'working';
    job.label.textContent = 'working: ' + name;
    job.bar.value = SHARES[name][0];
  }
  setInterval(() => {
    for (const job of jobs) {
      if (job.state !== 'working' || !job.bar) continue;
      const [from, to] = SHARES[job.stageName];
      const expected = job.size / (speed[job.stageName] || 100e6);
      const elapsed = (performance.now() - job.stageStartLocal) / 1000;
      // Nears the stage's end and never reaches it before the stage does.
      job.bar.value = from + (to - from) * (1 - Math.exp(-elapsed / Math.max(expected, 0.01)));
    }
  }, 200);

  // Started with the page, so that its module is ready, and warmed up,
  // while the user picks the files.
  getWorker();

  function fail(job, error, messages, state = 'failed') {
    setState(job, state, (state === 'skipped' ? 'skipped: ' : 'failed: ') + error);
    if (messages) {
      const box = document.createElement('div');
      box.className = 'messages';
      box.textContent = messages;
      job.cells.state.appendChild(box);
    }
  }

  function finish(job, data) {
    const [inBytes, outBytes, inInstances, outInstances] = data.counts;
    job.output = new Blob([data.output], { type: 'application/octet-stream' });
    job.outputSize = data.output.length;
    job.cells.bytes.textContent = `${number(job.size)} → ${number(job.outputSize)}` +
      (data.compressed ? ` (${number(inBytes)} → ${number(outBytes)} inflated)` : '');
    job.cells.instances.textContent = `${number(inInstances)} → ${number(outInstances)}`;
    job.cells.saved.textContent = share(job.size, job.outputSize);
    setState(job, 'done', data.verified ? 'done, verified' : 'done');
    if (data.messages) {
      const box = document.createElement('div');
      box.className = 'messages';
      box.textContent = data.messages;
      job.cells.state.appendChild(box);
    }
    job.entry = entryName(job.path);
    if (job.entry !== job.path) {
      const note = document.createElement('div');
      note.className = 'note';
      note.textContent = `another file has this path: in the zip as ${job.entry}`;
      job.cells.state.appendChild(note);
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(job.output);
    link.download = job.name;
    link.textContent = job.name;
    job.cells.download.replaceChildren(link, ' ');
    const view = document.createElement('button');
    view.className = 'quiet view';
    view.textContent = 'view';
    view.setAttribute('aria-label', `view ${job.path} before and after in 3D`);
    view.addEventListener('click', () => openView(job));
    job.cells.download.appendChild(view);
    // The worker's own time for it, beside the page's: what a folder's run is measured against.
    job.row.dataset.seconds = data.seconds;
    job.row.dataset.finishedAt = performance.now();
    job.row.dataset.outputSize = job.outputSize;
  }

  // The 3D view's code (three, occt-import-js) is loaded on the first view.
  let viewer = null;
  function openView(job) {
    viewer = viewer || import('./view.js');
    viewer.then((v) => v.openView(job.file, job.output, job.path))
      .catch((error) => { $('viewer').hidden = false; $('view-verdict').textContent = 'no view: ' + error; });
  }

  function getWorker() {
    if (worker) return worker;
    worker = new Worker('worker.js');
    worker.onmessage = ({ data }) => {
      const job = byId.get(data.id);
      if (!data.done) {
        if (job) stage(job, data.stage, data.at);
        return;
      }
      --inFlight;
      aheadBytes -= sent.get(data.id) || 0;
      sent.delete(data.id);
      if (job) {
        if (data.ok) finish(job, data); else fail(job, data.error, data.messages);
        say(`${job.path}: ${job.state === 'done' ? 'done, ' + share(job.size, job.outputSize) + ' saved' : job.state}`);
      }
      pump();
      update();
    };
    return worker;
  }

  // Files handed to the worker ahead of its work, up to a bound in bytes:
  // it reads the next while it works on one, and never waits for this
  // thread to send another.
  const AHEAD = 256 * 1024 * 1024;
  let aheadBytes = 0;
  const sent = new Map();  // id -> bytes, of the files in the worker's hands
  function pump() {
    while (queue.length > 0 && (inFlight === 0 || aheadBytes + queue[0].size <= AHEAD)) {
      const job = queue.shift();
      ++inFlight;
      aheadBytes += job.size;
      sent.set(job.id, job.size);
      getWorker().postMessage({ id: job.id, file: job.file, verify: $('verify').checked });
    }
  }

  // Totals, the zip's button, the clear button and the status: after every change.
  function update() {
    const done = jobs.filter((j) => j.state === 'done');
    const open = jobs.filter((j) => j.state === 'queued' || j.state === 'working').length;
    const failed = jobs.filter((j) => j.state === 'failed').length;
    const skipped = jobs.filter((j) => j.state === 'skipped').length;
    $('clear').hidden = jobs.length === 0;
    $('rows').parentElement.tFoot.hidden = jobs.length === 0;
    const before = done.reduce((sum, j) => sum + j.size, 0);
    const after = done.reduce((sum, j) => sum + j.outputSize, 0);
    $('total-files').textContent = `${number(jobs.length)} files: ${number(done.length)} done` +
      (open ? `, ${number(open)} to go` : '') + (failed ? `, ${number(failed)} failed` : '') +
      (skipped ? `, ${number(skipped)} skipped` : '');
    $('total-bytes').textContent = `${number(before)} → ${number(after)}`;
    $('total-saved').textContent = share(before, after);
    const zipReady = open === 0 && done.length > 1;
    $('zip').hidden = !zipReady || zipUrl !== null;
    $('zip').textContent = `Make a zip of the ${number(done.length)} done files`;
    if (!zipReady) dropZip();
    $('zip-note').textContent = open > 0 && done.length > 0 ? 'The zip is offered once every file is done.' :
      zipReady && (failed || skipped) ? 'Failed and skipped files are not in the zip.' : '';
    if (jobs.length > 0 && open === 0 && !update.said) {
      say(`all ${number(jobs.length)} files finished: ${number(done.length)} done, ${share(before, after)} saved`);
      update.said = true;
    }
    if (open > 0) update.said = false;
  }

  function dropZip() {
    if (zipUrl) URL.revokeObjectURL(zipUrl);
    zipUrl = null;
    $('all').hidden = true;
  }

  // Deflated at level 6 in a worker of its own; the files go as Blobs, so
  // nothing is copied on this thread.
  $('zip').addEventListener('click', () => {
    const done = jobs.filter((j) => j.state === 'done');
    $('zip').disabled = true;
    $('zip').textContent = 'Making the zip…';
    const zipper = new Worker('zip-worker.js');
    zipper.onmessage = ({ data }) => {
      zipper.terminate();
      $('zip').disabled = false;
      if (!data.ok) {
        $('zip-note').textContent = 'no zip: ' + data.error;
        return;
      }
      zipUrl = URL.createObjectURL(data.zip);
      $('all').href = zipUrl;
      $('all').textContent = `Download the zip (${number(done.length)} files, ${number(data.zip.size)} bytes)`;
      $('all').hidden = false;
      $('zip').hidden = true;
      say('the zip is ready');
      $('all').focus();
    };
    zipper.postMessage(done.map((j) => ({ name: j.entry, blob: j.output })));
  });

  $('clear').addEventListener('click', () => {
    queue.length = 0;
    // The files the worker has and has not begun are dropped there too.
    getWorker().postMessage({ drop: jobs.filter((j) => j.state === 'queued' && sent.has(j.id)).map((j) => j.id) });
    for (const job of jobs) {
      if (job.state === 'working') continue;
      const link = job.row.querySelector('a[download]');
      if (link) URL.revokeObjectURL(link.href);
      job.row.remove();
      byId.delete(job.id);
    }
    jobs.splice(0, jobs.length, ...jobs.filter((j) => j.state === 'working'));
    entries.clear();
    dropZip();
    $('viewer').hidden = true;
    say('the list is cleared');
    update();
  });

  function add(file, path) {
    const job = { id: next++, file, name: file.name, path: path || file.name, size: file.size };
    addRow(job);
    byId.set(job.id, job);
    if (!isStepName(file.name)) {
      fail(job, `not a STEP file name (${p21dedupStepFileEndings.join(', ')})`, '', 'skipped');
    } else if (!p21dedupLimits.fits(file.size, $('verify').checked)) {
      fail(job, p21dedupLimits.TOO_LARGE);
    } else {
      setState(job, 'queued', 'queued');
      queue.push(job);
    }
  }

  // Added ten at a time, each batch a task of its own, so that a
  // folder of hundreds of files never holds this thread for long.
  async function addAll(files) {
    files.sort((a, b) => byPath(a[1], b[1]));
    for (let at = 0; at < files.length; at += 10) {
      if (at > 0) await new Promise((resolve) => setTimeout(resolve));
      for (const [file, path] of files.slice(at, at + 10)) add(file, path);
      // Taken in the order shown.
      queue.sort((a, b) => byPath(a.path, b.path));
      pump();
      update();
    }
    say(`${number(files.length)} files added`);
  }

  // A dropped folder's files, found through its entries, then added at once.
  function collect(entry, found) {
    if (entry.isFile) {
      return new Promise((resolve) => entry.file((file) => { found.push([file, entry.fullPath.replace(/^\//, '')]); resolve(); },
        () => resolve()));
    }
    if (!entry.isDirectory) return Promise.resolve();
    const reader = entry.createReader();
    return new Promise((resolve) => {
      const children = [];
      const readSome = () => reader.readEntries((some) => {
        if (some.length === 0) Promise.all(children.map((child) => collect(child, found))).then(resolve);
        else { children.push(...some); readSome(); }
      }, () => resolve());
      readSome();
    });
  }

  for (const id of ['files', 'folder']) {
    $(id).addEventListener('change', (event) => {
      addAll([...event.target.files].map((file) => [file, file.webkitRelativePath || file.name]));
      event.target.value = '';
    });
  }
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const found = [];
    const waits = [];
    for (const item of event.dataTransfer.items) {
      const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
      if (entry) waits.push(collect(entry, found));
      else if (item.getAsFile()) found.push([item.getAsFile(), item.getAsFile().name]);
    }
    Promise.all(waits).then(() => addAll(found));
  });
})();
