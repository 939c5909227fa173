// The model before and after, side by side in one canvas under one camera,
// each read into triangles in a worker; loaded on the first view only.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const $ = (id) => document.getElementById(id);
let renderer = null;
let controls = null;
let camera = null;
let scenes = [];

function read(blob) {
  return new Promise((resolve, reject) => {
    const worker = new Worker('view-worker.js');
    worker.onmessage = ({ data }) => {
      worker.terminate();
      if (data.ok) resolve(data.meshes); else reject(new Error(data.error));
    };
    worker.postMessage({ blob });
  });
}

// What the two readings are compared by: triangles and the bounding box.
export function measure(meshes) {
  const box = new THREE.Box3();
  let triangles = 0;
  for (const mesh of meshes) {
    triangles += mesh.index.length / 3;
    box.union(new THREE.Box3().setFromArray(mesh.position));
  }
  return { triangles, box };
}

export function compare(before, after) {
  const size = before.box.getSize(new THREE.Vector3()).length() || 1;
  const boxDiff = Math.max(before.box.min.distanceTo(after.box.min), before.box.max.distanceTo(after.box.max));
  const sameBox = boxDiff <= size * 1e-6;
  const sameTriangles = before.triangles === after.triangles;
  const fmt = (v) => `(${v.x.toFixed(3)}, ${v.y.toFixed(3)}, ${v.z.toFixed(3)})`;
  const boxText = (m) => `${fmt(m.box.min)} to ${fmt(m.box.max)}`;
  if (sameBox && sameTriangles) {
    return { match: true, text: `They match: ${before.triangles.toLocaleString('en')} triangles each, ` +
      `the same bounding box, ${boxText(before)}.` };
  }
  const parts = [];
  if (!sameTriangles) parts.push(`triangles ${before.triangles.toLocaleString('en')} before, ${after.triangles.toLocaleString('en')} after`);
  if (!sameBox) parts.push(`bounding box ${boxText(before)} before, ${boxText(after)} after`);
  return { match: false, text: `They differ: ${parts.join('; ')}.` };
}

function sceneOf(meshes) {
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0xf3f5f8);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x667085, 2.2));
  const light = new THREE.DirectionalLight(0xffffff, 1.5);
  light.position.set(1, 2, 3);
  scene.add(light);
  for (const mesh of meshes) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(mesh.position, 3));
    if (mesh.normal) geometry.setAttribute('normal', new THREE.BufferAttribute(mesh.normal, 3));
    else geometry.computeVertexNormals();
    geometry.setIndex(new THREE.BufferAttribute(mesh.index, 1));
    const color = mesh.color ? new THREE.Color(mesh.color[0], mesh.color[1], mesh.color[2]) : new THREE.Color(0x9aa4b2);
    scene.add(new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({ color, side: THREE.DoubleSide })));
  }
  return scene;
}

function draw() {
  if (!renderer) return;
  const canvas = renderer.domElement;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (canvas.width !== Math.floor(width * devicePixelRatio)) renderer.setSize(width, height, false);
  camera.aspect = width / 2 / height;
  camera.updateProjectionMatrix();
  renderer.setScissorTest(true);
  scenes.forEach((scene, side) => {
    renderer.setViewport(side * width / 2, 0, width / 2, height);
    renderer.setScissor(side * width / 2, 0, width / 2, height);
    renderer.render(scene, camera);
  });
}

// Opens the view of `before` and `after` (Blobs of two models).
export async function openView(before, after, name) {
  const section = $('viewer');
  section.hidden = false;
  $('view-before').textContent = `Before: ${name}`;
  $('view-after').textContent = 'After';
  $('view-verdict').textContent = 'Reading both models…';
  delete $('view-verdict').dataset.match;
  section.scrollIntoView({ block: 'nearest' });
  if (!renderer) {
    renderer = new THREE.WebGLRenderer({ canvas: $('view-canvas'), antialias: true, preserveDrawingBuffer: true });
    renderer.setPixelRatio(devicePixelRatio);
    camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1e6);
    controls = new OrbitControls(camera, renderer.domElement);
    controls.addEventListener('change', draw);
    new ResizeObserver(draw).observe(renderer.domElement);
    $('view-close').addEventListener('click', () => { section.hidden = true; });
  }
  const [a, b] = await Promise.all([read(before), read(after)]);
  const measured = [measure(a), measure(b)];
  scenes = [sceneOf(a), sceneOf(b)];
  $('view-before').textContent = `Before: ${measured[0].triangles.toLocaleString('en')} triangles`;
  $('view-after').textContent = `After: ${measured[1].triangles.toLocaleString('en')} triangles`;
  const verdict = compare(measured[0], measured[1]);
  $('view-verdict').textContent = verdict.text;
  $('view-verdict').dataset.match = String(verdict.match);
  // One camera for both, framing the first model.
  const box = measured[0].box;
  const centre = box.getCenter(new THREE.Vector3());
  const radius = box.getSize(new THREE.Vector3()).length() / 2 || 1;
  camera.position.copy(centre).add(new THREE.Vector3(1, -1.4, 1).normalize().multiplyScalar(radius * 3));
  camera.up.set(0, 0, 1);
  camera.near = radius / 100;
  camera.far = radius * 100;
  controls.target.copy(centre);
  controls.update();
  draw();
  return verdict;
}
