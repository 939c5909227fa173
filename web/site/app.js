// The page: files and folders in, one row each, the work in a worker, one
// file at a time, a download link for each and a zip of them all.
(() => {
  const worker = new Worker('worker.js');
  const rows = document.getElementById('rows');
  const all = document.getElementById('all');
  const verify = document.getElementById('verify');
  const NAMES = /\.(stp|step|p21|stpz|gz)$/i;
  // Half of what a 32-bit WebAssembly memory holds: past that a file and
  // its table cannot fit.
  const LARGEST = 1.5 * 1024 * 1024 * 1024;
  const queue = [];
  const jobs = new Map();
  const results = new Map();  // name -> output bytes, for the zip
  let busy = false;
  let next = 0;

  function cell(row, label, text, className) {
    const td = document.createElement('td');
    if (label) td.dataset.label = label;
    if (className) td.className = className;
    td.textContent = text || '';
    row.appendChild(td);
    return td;
  }

  function addRow(name, size) {
    const row = document.createElement('tr');
    row.dataset.state = 'working';
    const cells = {
      name: cell(row, '', name, 'name'),
      bytes: cell(row, 'Bytes', size.toLocaleString('en')),
      instances: cell(row, 'Instances', ''),
      saved: cell(row, 'Saved', ''),
      state: cell(row, 'State', '', 'state'),
      download: cell(row, 'Download', ''),
    };
    const bar = document.createElement('progress');
    bar.max = 1;
    bar.value = 0;
    cells.state.appendChild(bar);
    const messages = document.createElement('div');
    messages.className = 'messages';
    cells.state.appendChild(messages);
    rows.appendChild(row);
    return { row, cells, bar, messages };
  }

  function fail(job, error, messages) {
    job.row.dataset.state = 'failed';
    job.bar.remove();
    job.cells.state.prepend(document.createTextNode('failed: ' + error));
    job.messages.textContent = messages || '';
  }

  function finish(job, data) {
    const [inBytes, outBytes, inInstances, outInstances] = data.counts;
    const saved = inBytes > 0 ? ((inBytes - outBytes) * 100 / inBytes).toFixed(1) : '0.0';
    job.cells.bytes.textContent = `${inBytes.toLocaleString('en')} → ${outBytes.toLocaleString('en')}` +
      (data.compressed ? ` (${job.size.toLocaleString('en')} → ${data.output.length.toLocaleString('en')} on disk)` : '');
    job.cells.instances.textContent = `${inInstances.toLocaleString('en')} → ${outInstances.toLocaleString('en')}`;
    job.cells.saved.textContent = saved + '%';
    job.bar.remove();
    job.cells.state.prepend(document.createTextNode(data.verified ? 'done, verified' : 'done'));
    job.messages.textContent = data.messages;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([data.output], { type: 'application/octet-stream' }));
    link.download = job.name;
    link.textContent = 'download';
    job.cells.download.appendChild(link);
    results.set(job.path, data.output);
    job.row.dataset.state = 'done';
    if (results.size > 1) showZip();
  }

  function showZip() {
    const files = {};
    for (const [path, bytes] of results) files[path] = [bytes, { level: 0 }];
    if (all.href.startsWith('blob:')) URL.revokeObjectURL(all.href);
    all.href = URL.createObjectURL(new Blob([fflate.zipSync(files)], { type: 'application/zip' }));
    all.style.display = 'inline-block';
  }

  function pump() {
    if (busy || queue.length === 0) return;
    busy = true;
    const job = queue.shift();
    job.file.arrayBuffer().then(
      (bytes) => worker.postMessage({ id: job.id, bytes, verify: verify.checked }, [bytes]),
      (error) => { fail(job, String(error)); busy = false; pump(); });
  }

  worker.onmessage = ({ data }) => {
    const job = jobs.get(data.id);
    if (!data.done) {
      job.bar.value = data.progress;
      return;
    }
    if (data.ok) finish(job, data); else fail(job, data.error, data.messages);
    jobs.delete(data.id);
    busy = false;
    pump();
  };

  function add(file, path) {
    if (!NAMES.test(file.name)) return;
    const job = { id: next++, file, name: file.name, path: path || file.name, size: file.size };
    Object.assign(job, addRow(job.path, file.size));
    if (file.size > LARGEST) {
      fail(job, 'too large for this browser\'s memory: shrink it with the command line tool instead ' +
        '(p21dedup -i FILE -o SMALLER, see below)');
      return;
    }
    jobs.set(job.id, job);
    queue.push(job);
    pump();
  }

  function addEntry(entry, prefix) {
    if (entry.isFile) {
      entry.file((file) => add(file, prefix + file.name));
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      const readSome = () => reader.readEntries((entries) => {
        for (const child of entries) addEntry(child, prefix + entry.name + '/');
        if (entries.length > 0) readSome();
      });
      readSome();
    }
  }

  for (const id of ['files', 'folder']) {
    document.getElementById(id).addEventListener('change', (event) => {
      for (const file of event.target.files) add(file, file.webkitRelativePath || file.name);
      event.target.value = '';
    });
  }
  const drop = document.getElementById('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    for (const item of event.dataTransfer.items) {
      const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
      if (entry) addEntry(entry, ''); else if (item.getAsFile()) add(item.getAsFile());
    }
  });
})();
