// The reading workers: starts them over the core's module and sends them
// the page's messages (protocol.js); owns what waits to be sent, the
// requests that wait for their answers, and the count of workers ready.
import { toWorker } from './protocol.js';

/** @typedef {import('./protocol.js').ToWorker} ToWorker */
/** @typedef {import('./protocol.js').FromWorker} FromWorker */
/** @typedef {import('./protocol.js').Answers} Answers */
/** @typedef {import('./protocol.js').Requests} Requests */

// The browser hands a File to a worker for the first time slowly (half a
// millisecond each, on this thread): 10,000 files in one message would
// keep the page still for seconds before the first row. So files go in
// parts of FILES_A_PART, a part a task, the workers in turn; an export
// waits behind the files given before it, and Clear drops what was not
// sent yet (an export among it too: Clear gives it up). Any other message
// goes at once.
const FILES_A_PART = 64;

/**
 * The handlers of the messages that come unasked, by their kind.
 * @typedef {{
 *   ready: (k: number) => void,
 *   rows: (message: import('./protocol.js').RowsAnswer, k: number) => void,
 *   fault: (message: string) => void,
 * }} Handlers
 */

export class Pool {
  /**
   * Starts `count` workers on the script `source`, each given the module
   * of `wasm` once it is compiled.
   * @param {string} source
   * @param {Uint8Array} wasm
   * @param {number} count
   * @param {Handlers} handlers
   */
  constructor(source, wasm, count, handlers) {
    this.size = count;
    this.handlers = handlers;
    /** @type {Array<ToWorker[]>} */
    this.outboxes = [];   // by worker: the messages waiting, in order
    /** @type {Worker[]} */
    this.workers = [];
    this.turn = 0;        // the worker whose message goes next
    this.pumping = false;
    this.serials = 0;     // counts the requests made
    /** @type {Map<number, (answer: any) => void>} */
    this.waiting = new Map();
    this.pump = new MessageChannel();
    this.pump.port1.onmessage = () => this.sendOne();
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const module = WebAssembly.compile(/** @type {Uint8Array<ArrayBuffer>} */ (wasm));
    module.catch((error) => handlers.fault(`this browser could not load the WebAssembly module (${error.message})`));
    for (let k = 0; k < count; k++) {
      const worker = new Worker(url);
      module.then((m) => toWorker(worker, { kind: 'start', module: m }), () => {});
      worker.onmessage = (/** @type {MessageEvent<FromWorker>} */ { data }) => this.take(data, k);
      worker.onerror = (event) => handlers.fault(event.message);
      this.workers.push(worker);
      this.outboxes.push([]);
    }
    URL.revokeObjectURL(url);
  }

  /** @param {FromWorker} data @param {number} k */
  take(data, k) {
    switch (data.kind) {
      case 'ready':
        this.handlers.ready(k);
        break;
      case 'rows':
        this.handlers.rows(data, k);
        break;
      case 'fault':
        this.handlers.fault(data.message);
        break;
      default: {
        const resolve = this.waiting.get(data.serial);
        this.waiting.delete(data.serial);
        resolve?.(data);
      }
    }
  }

  sendOne() {
    this.pumping = false;
    const boxes = this.outboxes;
    for (let n = 0; n < boxes.length; n++) {
      const k = (this.turn + n) % boxes.length;
      if (boxes[k].length === 0) continue;
      toWorker(this.workers[k], boxes[k].shift());
      this.turn = (k + 1) % boxes.length;
      break;
    }
    if (boxes.some((box) => box.length > 0)) this.pumpSoon();
  }

  pumpSoon() {
    if (this.pumping) return;
    this.pumping = true;
    this.pump.port2.postMessage(null);
  }

  /**
   * Sends `message` to worker `k`: files in parts, an export behind them.
   * @param {number} k
   * @param {ToWorker} message
   */
  send(k, message) {
    const box = this.outboxes[k];
    if (message.kind === 'files') {
      for (let i = 0; i < message.files.length; i += FILES_A_PART) {
        box.push({ ...message, files: message.files.slice(i, i + FILES_A_PART) });
      }
    } else if (message.kind === 'export' && box.length > 0) {
      box.push(message);
    } else {
      toWorker(this.workers[k], message);
      return;
    }
    this.pumpSoon();
  }

  /**
   * Asks worker `k` and gives its answer; null when Clear dropped the
   * request before it was sent.
   * @template {keyof Answers} K
   * @param {number} k
   * @param {Omit<Requests[K], 'serial' | 'kind'> & { kind: K }} request
   * @returns {Promise<Answers[K] | null>}
   */
  request(k, request) {
    const serial = ++this.serials;
    return new Promise((resolve) => {
      this.waiting.set(serial, resolve);
      this.send(k, /** @type {ToWorker} */ (/** @type {unknown} */ ({ ...request, serial })));
    });
  }

  // Every worker forgets its files; what was not sent yet is dropped, and
  // a request among it answered with null.
  clear() {
    for (const [k, box] of this.outboxes.entries()) {
      for (const message of box.splice(0)) {
        if (!('serial' in message)) continue;
        this.waiting.get(message.serial)?.(null);
        this.waiting.delete(message.serial);
      }
      toWorker(this.workers[k], { kind: 'clear' });
    }
  }
}
