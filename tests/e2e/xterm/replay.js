#!/usr/bin/env node
// replay.js COLS ROWS RECORDING CHECKS [CHECKS...]
//
// Replays the bytes the console wrote into the emulator that browser-hosted terminals embed,
// once with its default (Unicode 6) width tables and once with the Unicode 11 ones. CHECKS is
// a file of lines "OFFSET NAME CAPTURE": at that byte of the recording the screen must match
// the tmux capture in file CAPTURE (the same state in tmux), and every box tmux shows intact
// must keep its right edge in one column; and the console must own the colours of what it
// drew: no cell keeps the terminal's default background, and no character on a painted
// background keeps the terminal's default foreground (which a light terminal shows as black).
// The line "OFFSET exit -" checks that the terminal is
// back in the normal screen with a visible cursor. Prints one line per failing row; exits 1 on
// any failure.
'use strict';

const fs = require('fs');
const { Terminal } = require('@xterm/headless');
const { Unicode11Addon } = require('@xterm/addon-unicode11');

const TOP_RIGHT = new Set('┐╗╮┓');
const BOTTOM_RIGHT = new Set('┘╝╯┛');
const RIGHT_EDGE = new Set('│║┃┤╢╣┨┫');

function newTerminal(cols, rows, unicode) {
  const term = new Terminal({ cols, rows, scrollback: 0, allowProposedApi: true });
  if (unicode === '11') {
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = '11';
  }
  return term;
}

const write = (term, data) => new Promise((resolve) => term.write(data, resolve));

// The grid as cells: the characters a cell shows ('' for the right half of a wide one, ' '
// for an empty cell).
function grid(term) {
  const buffer = term.buffer.active;
  const rows = [];
  for (let y = 0; y < term.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    const row = [];
    for (let x = 0; x < term.cols; x++) {
      const cell = line.getCell(x);
      row.push(cell.getWidth() === 0 ? '' : cell.getChars() || ' ');
    }
    rows.push(row);
  }
  return rows;
}

// A row of xterm's cells as tmux's row reads: where tmux shows the right half of a wide
// grapheme, a terminal that draws the grapheme narrow leaves that column blank instead.
function asTmuxReads(row, tmuxRow) {
  return row.map((ch, x) => (tmuxRow[x] === '' && ch === ' ' ? '' : ch)).join('');
}

// Spinner frames and clock digits move between two looks at one state; they are not layout.
const normalise = (line) =>
  line.replace(/[\u2800-\u28ff]/g, '*').replace(/\d\d:\d\d:\d\d/g, 'hh:mm:ss').replace(/\s+$/, '');

// Right edges of the boxes whose top-right corner, edge and bottom-right corner share a column.
function intactBoxes(cells) {
  const boxes = [];
  cells.forEach((row, top) =>
    row.forEach((ch, x) => {
      if (!TOP_RIGHT.has(ch)) return;
      for (let y = top + 1; y < cells.length; y++) {
        const c = cells[y][x];
        if (BOTTOM_RIGHT.has(c)) return boxes.push({ x, top, bottom: y });
        if (!RIGHT_EDGE.has(c)) return;
      }
    }),
  );
  return boxes;
}

function edgeFaults(cells, boxes) {
  const faults = [];
  for (const { x, top, bottom } of boxes) {
    for (let y = top; y <= bottom; y++) {
      const want = y === top ? TOP_RIGHT : y === bottom ? BOTTOM_RIGHT : RIGHT_EDGE;
      if (want.has(cells[y][x])) continue;
      const near = [x - 2, x - 1, x + 1, x + 2].find((c) => want.has(cells[y][c]));
      faults.push(`row ${y}: right edge of the box at column ${x} ` +
        (near === undefined ? 'is missing' : `is at column ${near}`) + ` | ${cells[y].join('')}`);
    }
  }
  return faults;
}

// The tmux capture laid out on a Unicode 11 grid, on which tmux's widths and xterm's agree.
async function tmuxCells(cols, rows, capture) {
  const term = newTerminal(cols, rows, '11');
  const lines = capture.split('\n').slice(0, rows);
  await write(term, lines.map((l, y) => `\x1b[${y + 1};1H${l}`).join(''));
  const cells = grid(term);
  term.dispose();
  return { cells };
}

// Cells in the terminal's own colours, a few of each kind by position and the rest as a count.
function colourFaults(term) {
  const buffer = term.buffer.active;
  const holes = [];
  const defaultText = [];
  for (let y = 0; y < term.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    for (let x = 0; x < term.cols; x++) {
      const cell = line.getCell(x);
      const chars = cell.getChars();
      if (cell.isBgDefault()) holes.push(`${x},${y}`);
      else if (chars && chars !== ' ' && cell.isFgDefault()) defaultText.push(`${x},${y} '${chars}'`);
    }
  }
  const summary = (cells, what) =>
    cells.length === 0 ? [] : [`${cells.length} cells ${what}, first at ${cells.slice(0, 5).join('; ')}`];
  return summary(holes, "keep the terminal's default background")
    .concat(summary(defaultText, "show text in the terminal's default foreground on a painted background"));
}

async function checkScreen(term, capturePath) {
  const capture = await tmuxCells(term.cols, term.rows, fs.readFileSync(capturePath, 'utf8'));
  const faults = [];
  const shown = grid(term);
  shown.forEach((row, y) => {
    const want = capture.cells[y].join('');
    const line = asTmuxReads(row, capture.cells[y]);
    if (normalise(line) !== normalise(want)) faults.push(`row ${y} differs from tmux:\n  tmux : ${want}\n  xterm: ${line}`);
  });
  const boxes = intactBoxes(capture.cells);
  if (boxes.length === 0) faults.push('tmux shows no box to check the edges of');
  return faults.concat(edgeFaults(shown, boxes), colourFaults(term));
}

// DECRQM answers 1 for a set mode, 2 for a reset one.
async function privateMode(term, mode) {
  let answer = '';
  const listener = term.onData((d) => (answer += d));
  await write(term, `\x1b[?${mode}$p`);
  listener.dispose();
  const m = /\x1b\[\?\d+;(\d)\$y/.exec(answer);
  return m ? Number(m[1]) : 0;
}

async function checkExit(term) {
  const faults = [];
  if (term.buffer.active.type !== 'normal' || (await privateMode(term, 1049)) !== 2) faults.push('still in the alternate screen');
  if ((await privateMode(term, 25)) !== 1) faults.push('cursor still hidden');
  return faults;
}

async function replay(cols, rows, bytes, checks, unicode) {
  const term = newTerminal(cols, rows, unicode);
  let done = 0;
  let failed = false;
  for (const { offset, name, capture } of checks) {
    await write(term, bytes.subarray(done, offset));
    done = offset;
    const faults = name === 'exit' ? await checkExit(term) : await checkScreen(term, capture);
    for (const f of faults) console.log(`FAIL [unicode ${unicode}] ${name}: ${f}`);
    if (faults.length === 0) console.log(`ok   [unicode ${unicode}] ${name}`);
    failed ||= faults.length > 0;
  }
  term.dispose();
  return failed;
}

async function main() {
  const [cols, rows, recording, ...checkFiles] = process.argv.slice(2);
  const bytes = fs.readFileSync(recording);
  const checks = checkFiles.flatMap((f) =>
    fs.readFileSync(f, 'utf8').trim().split('\n').map((line) => {
      const [offset, name, capture] = line.split(' ');
      return { offset: Number(offset), name, capture };
    }),
  );
  let failed = false;
  for (const unicode of ['6', '11']) failed = (await replay(Number(cols), Number(rows), bytes, checks, unicode)) || failed;
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(2);
});
