// The page around the wasm viewer: the console, the samples, the file picker and drop, the
// share link (?mesh=URL&keys=SCRIPT[&check=1], with &shade=, &crease= and &background= as
// ifsview's options) and the key card; SDL draws the frames onto the canvas.
'use strict';

const canvas = document.getElementById('screen');
const consoleBox = document.getElementById('console');
const params = new URLSearchParams(location.search);

// English beside the viewer's own console lines (matched by their start).
const TRANSLATIONS = [
  [/^Zadej soubor s objektem \*\.ifs:$/, 'Enter the file with the object, *.ifs:'],
  [/^error: soubor nelze otevrit \(existuje\?\)$/, 'error: the file cannot be opened (does it exist?)'],
  [/^Tohle neni IFS soubor$/, 'This is not an IFS file'],
  [/^error: soubor konci predcasne, chybi data$/, 'error: the file ends early, data are missing'],
  [/^error: chyba pri cteni souboru$/, 'error: error while reading the file'],
  [/^error: retezec v souboru je delsi nez 100 bajtu$/, 'error: a string in the file is longer than 100 bytes'],
  [/^error: jmeno modelu \((\d+) bajtu\) je delsi nez zbytek souboru$/, 'error: the model name ($1 bytes) is longer than the rest of the file'],
  [/^error: pocet vrcholu (\d+) se do souboru nevejde$/, 'error: the vertex count $1 does not fit in the file'],
  [/^error: pocet trojuhelniku (\d+) se do souboru nevejde$/, 'error: the triangle count $1 does not fit in the file'],
  [/^error: trojuhelnik (\d+) odkazuje na neexistujici vrchol (-?\d+)$/, 'error: triangle $1 refers to vertex $2, which does not exist'],
  [/^error: nedostatek pameti$/, 'error: not enough memory'],
  [/^Jmeno modelu: (.*)$/, 'Model name: $1'],
  [/^verze: (.*)$/, 'version: $1'],
  [/^Nacitam: (\d+) vrcholu!$/, 'Loading: $1 vertices!'],
  [/^nacitam: (\d+) trojuhelniku!$/, 'loading: $1 triangles!'],
];

let typedName = null;  // the name fed to the prompt, shown after it as if typed

function consoleLine(text) {
  // The prompt's last part waits for the name on its line, as on a terminal.
  if (typedName !== null && text.startsWith('data\\')) {
    const rest = text.slice(5);
    text = 'data\\' + typedName;
    typedName = null;
    consoleLine(text);
    if (rest) consoleLine(rest);
    return;
  }
  const line = document.createElement('div');
  line.textContent = text;
  for (const [czech, english] of TRANSLATIONS) {
    if (czech.test(text)) {
      const en = document.createElement('span');
      en.className = 'en';
      en.textContent = '    (' + text.replace(czech, english) + ')';
      line.appendChild(en);
      break;
    }
  }
  consoleBox.appendChild(line);
  consoleBox.scrollTop = consoleBox.scrollHeight;
}

// The key card over the canvas, as the window draws it (F1 or H).
const card = document.getElementById('keycard');
let cardTimer = null;

function fillKeyCard() {
  const text = Module.ccall('ifsview_key_card', 'string', [], []);
  card.textContent = '';
  for (const line of text.split('\n')) {
    if (!line && card.lastChild && card.lastChild.className === 'gap') continue;
    const row = document.createElement('div');
    const [keys, action] = line.split('\t');
    if (action === undefined) {
      row.className = line ? 'heading' : 'gap';
      row.textContent = line || '\u00a0';
    } else {
      const k = document.createElement('span');
      k.className = 'keys';
      k.textContent = keys;
      row.appendChild(k);
      row.appendChild(document.createTextNode(action));
    }
    card.appendChild(row);
  }
}

function ifsviewToggleKeyCard() {
  if (card.hidden) {
    fillKeyCard();
    card.hidden = false;
    cardTimer = setInterval(fillKeyCard, 500);  // the frames/s line
  } else {
    card.hidden = true;
    clearInterval(cardTimer);
  }
}

function ifsviewStopped() {
  consoleLine('(Esc: the loop has ended; pick a file to start again)');
}

function toHex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

// The shared flight is done, and the view goes on live: with check=1, the SHA-256 of its
// last frame's RGB bytes and depth cells.
async function ifsviewFlightDone() {
  consoleLine('flight done: median drawing time ' + Module._ifsview_median_draw_ms().toFixed(3) +
              ' ms, mean ' + Module._ifsview_mean_draw_ms().toFixed(3) + ' ms');
  document.getElementById('flight').textContent = 'done';
  if (params.get('check') !== '1') return;
  const rgbAt = Module._ifsview_frame_rgb();
  const rgb = Module.HEAPU8.slice(rgbAt, rgbAt + 640 * 480 * 3);
  const depthAt = Module._ifsview_depth_cells();
  const depth = Module.HEAPU8.slice(depthAt, depthAt + 640 * 480 * 4);
  const rgbHash = toHex(await crypto.subtle.digest('SHA-256', rgb));
  const depthHash = toHex(await crypto.subtle.digest('SHA-256', depth));
  document.getElementById('frame-sha256').textContent = 'rgb=' + rgbHash + ' depth=' + depthHash;
}

function foreignMessage(name) {
  consoleLine(name + ': not an IFS file. The browser reads IFS files only; convert it first, ' +
              'e.g. ifsconvert ' + name + ' ' + name.replace(/\.[^.]*$/, '') + '.ifs');
}

// The look of the link (?shade=smooth&crease=DEGREES&background=%23rrggbb), as ifsview's
// options give it; false when a value is refused.
function applyLook() {
  const look = ['shade', 'crease', 'background'].map((name) => params.get(name) || '');
  return Module.ccall('ifsview_look', 'number', ['string', 'string', 'string'], look) === 0;
}

// The file into data/ of the in-memory file system, then opened as if its name were typed.
function openFile(name, bytes, script) {
  if (!/\.ifs$/i.test(name)) return foreignMessage(name);
  if (!applyLook()) return;
  const safe = name.replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 100);
  try { FS.mkdir('/data'); } catch (e) { /* already there */ }
  FS.writeFile('/data/' + safe, bytes);
  typedName = safe;
  canvas.focus();
  if (script === undefined) {
    Module.ccall('ifsview_open', 'number', ['string'], [safe]);
    document.getElementById('flight').textContent = '';
  } else {
    const batch = params.get('check') === '1' ? 100 : 1;
    Module.ccall('ifsview_fly', 'number', ['string', 'string', 'number'], [safe, script, batch]);
  }
}

function openPicked(file) {
  if (!file) return;
  file.arrayBuffer().then((buffer) => openFile(file.name, new Uint8Array(buffer)));
}

// A mesh from a URL (relative to the page), opened live or flown with a script.
function openUrl(mesh, script) {
  const name = mesh.split('/').pop().split('?')[0] || 'mesh.ifs';
  return fetch(new URL(mesh, location.href)).then((response) => {
    if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
    return response.arrayBuffer();
  }).then((buffer) => openFile(name, new Uint8Array(buffer), script))
    .catch((error) => consoleLine(mesh + ': ' + error.message));
}

for (const button of document.querySelectorAll('#samples button')) {
  button.addEventListener('click', () => {
    if (runtimeReady) openUrl(button.dataset.mesh);
  });
}

// The wheel zooms (SDL takes it once the first mesh is open) and never scrolls the page; a
// right drag pans, so the canvas has no context menu.
canvas.addEventListener('wheel', (event) => event.preventDefault(), {passive: false});
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

document.getElementById('picker').addEventListener('change', (event) => {
  openPicked(event.target.files[0]);
  event.target.value = '';
});
const drop = document.getElementById('drop');
for (const target of [drop, canvas]) {
  target.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  target.addEventListener('dragleave', () => drop.classList.remove('over'));
  target.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    openPicked(event.dataTransfer.files[0]);
  });
}

let runtimeReady = false;

// Called once the runtime is up: a shared view starts at once.
function ifsviewReady() {
  runtimeReady = true;
  for (const button of document.querySelectorAll('#samples button')) button.disabled = false;
  const mesh = params.get('mesh');
  if (mesh) openUrl(mesh, params.get('keys') || '');
}

var Module = {
  canvas: canvas,
  print: consoleLine,
  printErr: consoleLine,
  // The prompt is answered by the page, never by window.prompt.
  stdin: () => null,
  // The frame is drawn whole each time: the surface's lock need not read the canvas back.
  screenIsReadOnly: true,
};
