// Cuts texts on code points, never between the two halves of a surrogate pair.

const isLowHalf = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

// The end of `text`, at most `count` UTF-16 units of it.
export function keepEnd(text, count) {
  if (text.length <= count) return text;
  const end = text.slice(-count);
  return isLowHalf(end.charCodeAt(0)) ? end.slice(1) : end;
}

// [head, rest]: head is the longest start of `text` of at most `bytes` UTF-8 bytes.
export function cutAt(text, bytes) {
  const encoded = Buffer.from(text);
  if (encoded.length <= bytes) return [text, ""];
  let end = bytes;
  while (end > 0 && (encoded[end] & 0xc0) === 0x80) end -= 1;
  const head = encoded.toString("utf8", 0, end);
  return [head, text.slice(head.length)];
}
