// A prompt handed to a program as one command-line argument. Linux takes at most
// 128 KiB in one argument, its closing zero byte included: a longer prompt is refused
// here with a sentence, before the system would refuse the whole start.
const MAX_ARGUMENT_BYTES = 128 * 1024 - 1;

export function promptArgument(providerName, prompt) {
  const bytes = Buffer.byteLength(prompt, "utf8");
  if (bytes > MAX_ARGUMENT_BYTES) {
    throw new Error(
      `Il prompt è troppo lungo per ${providerName}: al massimo ${MAX_ARGUMENT_BYTES} byte, questo ne ha ${bytes}.`,
    );
  }
  return prompt;
}
