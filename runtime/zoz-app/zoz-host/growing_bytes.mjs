// Bytes put one piece after another into one buffer that grows as they come: each
// piece is copied once, to where it stays.
const FIRST_SIZE = 16 * 1024;
// A text up to this long gets room for its longest UTF-8 form without being measured.
const SHORT_TEXT = 4096;

export class GrowingBytes {
  #buffer;
  #size = 0;

  constructor(size = FIRST_SIZE) {
    this.#buffer = Buffer.allocUnsafe(Math.max(size, FIRST_SIZE));
  }

  get size() {
    return this.#size;
  }

  // A text, as UTF-8, or bytes as they are.
  add(piece) {
    if (typeof piece === "string") this.#addText(piece);
    else this.#addBytes(piece);
  }

  addByte(byte) {
    this.#makeRoom(1);
    this.#buffer[this.#size++] = byte;
  }

  bytes() {
    return this.#buffer.subarray(0, this.#size);
  }

  #addText(text) {
    this.#makeRoom(text.length <= SHORT_TEXT ? text.length * 3 : Buffer.byteLength(text));
    this.#size += this.#buffer.write(text, this.#size);
  }

  #addBytes(bytes) {
    this.#makeRoom(bytes.length);
    this.#buffer.set(bytes, this.#size);
    this.#size += bytes.length;
  }

  #makeRoom(more) {
    if (this.#size + more <= this.#buffer.length) return;
    const grown = Buffer.allocUnsafe(Math.max(2 * this.#buffer.length, this.#size + more));
    this.#buffer.copy(grown, 0, 0, this.#size);
    this.#buffer = grown;
  }
}
