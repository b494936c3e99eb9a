// The messages between the page and its reading workers: what each side
// may send, as types that tsc checks in both (web/tsconfig.json and
// web/tsconfig.worker.json), and the two functions that send them, so that
// no message leaves either side unchecked.
//
// A request that is answered names itself by a serial the page gives it;
// the answer carries the same serial. Rows and faults come unasked.

/**
 * A file handed to a worker to read: the page's id of it, the name it is
 * read under (a folder's path inside the folder chosen), the clear it
 * belongs to, and whether every entry of an archive is read.
 * @typedef {{ id: number, file: File, name: string, generation: number, allFiles: boolean }} FileJob
 */

/**
 * The page's messages to a worker.
 * @typedef {{ kind: 'start', module: WebAssembly.Module }} StartMessage
 * @typedef {{ kind: 'files', files: FileJob[] }} FilesMessage
 * @typedef {{ kind: 'export', serial: number, format: ExportFormat, header: boolean }} ExportMessage
 * @typedef {{ kind: 'extract', serial: number, file: File, name: string, entry: string | Uint8Array, limit: number }} ExtractMessage
 * @typedef {{ kind: 'order', serial: number, paths: string[], allFiles: boolean }} OrderMessage
 * @typedef {{ kind: 'report', serial: number, index: number }} ReportMessage
 * @typedef {{ kind: 'meanings', serial: number, keys: string[] }} MeaningsMessage
 * @typedef {{ kind: 'clear' }} ClearMessage
 * @typedef {StartMessage | FilesMessage | ExportMessage | ExtractMessage | OrderMessage |
 *   ReportMessage | MeaningsMessage | ClearMessage} ToWorker
 */

/**
 * @typedef {'jsonl' | 'csv'} ExportFormat
 */

/**
 * What the field table says of a key: its meaning and its unit, null for
 * none.
 * @typedef {{ meaning: string | null, unit: string | null }} Meaning
 */

/**
 * A label of a report: where it stands in the report's text (UTF-16
 * offsets, as a string is indexed) and the key whose value it labels.
 * @typedef {{ start: number, end: number, key: string }} ReportLabel
 */

/**
 * A row the module kept: its index in the worker's rows (each worker
 * counts its own from 0), its JSON line, whether the file was read (its
 * status is the library's "ok") and whether it holds a record, and for a
 * record the report's text of its calculation time.
 * @typedef {{ id: number, generation: number, index: number, json: string, read: boolean,
 *   record: boolean, time: string }} KeptRow
 */

/**
 * The end of a file's rows: whether it was an archive.
 * @typedef {{ id: number, generation: number, done: true, archive: boolean }} FileDone
 */

/**
 * A worker's messages to the page.
 * @typedef {{ kind: 'ready' }} ReadyAnswer
 * @typedef {{ kind: 'rows', rows: Array<KeptRow | FileDone> }} RowsAnswer
 * @typedef {{ kind: 'report', serial: number, text: string | null, labels: ReportLabel[],
 *   meanings: Record<string, Meaning> }} ReportAnswer
 * @typedef {{ kind: 'export', serial: number, cancelled?: boolean, failed?: boolean,
 *   header?: Uint8Array<ArrayBuffer> | null, bytes?: Uint8Array<ArrayBuffer>, ends?: Uint32Array<ArrayBuffer> }} ExportAnswer
 * @typedef {{ kind: 'extracted', serial: number, bytes: Uint8Array<ArrayBuffer> | null, large: boolean }} ExtractAnswer
 * @typedef {{ kind: 'order', serial: number, order: number[] }} OrderAnswer
 * @typedef {{ kind: 'meanings', serial: number, meanings: Record<string, Meaning> }} MeaningsAnswer
 * @typedef {{ kind: 'fault', message: string }} FaultAnswer
 * @typedef {ReadyAnswer | RowsAnswer | ReportAnswer | ExportAnswer | ExtractAnswer | OrderAnswer |
 *   MeaningsAnswer | FaultAnswer} FromWorker
 */

/**
 * The requests that are answered, by their kind.
 * @typedef {{ export: ExportMessage, extract: ExtractMessage, order: OrderMessage,
 *   report: ReportMessage, meanings: MeaningsMessage }} Requests
 */

/**
 * The answers to the requests, by the request's kind.
 * @typedef {{ export: ExportAnswer, extract: ExtractAnswer, order: OrderAnswer,
 *   report: ReportAnswer, meanings: MeaningsAnswer }} Answers
 */

/**
 * Sends `message` to a worker, the buffers of `transfer` moved with it.
 * @param {{ postMessage(message: ToWorker, transfer?: Transferable[]): void }} worker
 * @param {ToWorker} message
 * @param {Transferable[]} [transfer]
 */
export function toWorker(worker, message, transfer = []) {
  worker.postMessage(message, transfer);
}

/**
 * Sends `message` from a worker to the page, the buffers of `transfer`
 * moved with it.
 * @param {{ postMessage(message: FromWorker, transfer?: Transferable[]): void }} scope
 * @param {FromWorker} message
 * @param {Transferable[]} [transfer]
 */
export function toPage(scope, message, transfer = []) {
  scope.postMessage(message, transfer);
}
