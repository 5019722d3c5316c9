// Decoding of the data nodeloom-export embeds in the page (see
// export/viewer_page.h): a JSON object of labels and small values, and one
// base64 block of little-endian numbers that becomes typed arrays under the
// keys the JSON's "arrays" entries name. The number lists are typed arrays
// rather than JSON lists, since a page of a million edges spent seconds
// parsing text and held each number as a JavaScript value.
//
// Node.js scripts (tests, benchmarks) import this file too, with the page's
// two element texts from pageDataTexts.

const kTypes = { Uint32: Uint32Array, Float32: Float32Array, Float64: Float64Array };
// How the block may hold an array more narrowly than the page's type.
const kStored = { ...kTypes, Uint8: Uint8Array, Uint16: Uint16Array, Int8: Int8Array, Int16: Int16Array, Int32: Int32Array };

// The base64 alphabet's values, by character code; 255 for other characters.
const kDigitValue = (() => {
  const table = new Uint8Array(256).fill(255);
  const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (let i = 0; i < digits.length; ++i) table[digits.charCodeAt(i)] = i;
  return table;
})();

// Decodes base64 `text` (padded, no line breaks) into bytes. The browser's
// own decoder where it has one; else a table loop over the characters,
// which does not build the intermediate binary string atob would.
export function decodeBase64(text) {
  if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
  let length = text.length;
  while (length > 0 && text.charCodeAt(length - 1) === 61) --length;  // "="
  const bytes = new Uint8Array(Math.floor((length * 3) / 4));
  const digit = (i) => {
    const value = kDigitValue[text.charCodeAt(i) & 255];
    if (value === 255 || text.charCodeAt(i) > 255) throw new Error(`the page's numbers hold a bad character at ${i}`);
    return value;
  };
  let out = 0;
  let i = 0;
  for (; i + 4 <= length; i += 4) {
    const quad = (digit(i) << 18) | (digit(i + 1) << 12) | (digit(i + 2) << 6) | digit(i + 3);
    bytes[out++] = quad >> 16;
    bytes[out++] = (quad >> 8) & 255;
    bytes[out++] = quad & 255;
  }
  if (length - i >= 2) {
    const quad = (digit(i) << 18) | (digit(i + 1) << 12) | (length - i === 3 ? digit(i + 2) << 6 : 0);
    bytes[out++] = quad >> 16;
    if (length - i === 3) bytes[out++] = (quad >> 8) & 255;
  }
  return bytes;
}

// The page's `data` object from the text of #nodeloom-data (JSON) and that of
// #nodeloom-arrays (base64). A typed array held as the page's type is a view
// of the decoded block; one held narrower is a copy, widened.
export function decodePageData(jsonText, base64Text) {
  const data = JSON.parse(jsonText);
  const bytes = decodeBase64(base64Text.trim());
  // Typed arrays read in the machine's byte order, little-endian wherever a
  // browser runs; a big-endian one would misread every number.
  if (new Uint8Array(new Uint32Array([1]).buffer)[0] !== 1) throw new Error("the page's numbers need a little-endian machine");
  for (const { key, type, stored = type, scale, offset, length } of data.arrays) {
    const Type = kTypes[type];
    const Stored = kStored[stored];
    if (!Type || !Stored) throw new Error(`the page's data has an array ${key} of unknown type ${type} or ${stored}`);
    if (offset % 8 !== 0 || offset + length * Stored.BYTES_PER_ELEMENT > bytes.length) {
      throw new Error(`the page's data has its array ${key} outside its numbers`);
    }
    const held = new Stored(bytes.buffer, bytes.byteOffset + offset, length);
    if (Stored === Type) {
      data[key] = held;
    } else if (scale) {
      // n / scale is the double nearest the decimal, as the export checked.
      const values = new Type(length);
      for (let i = 0; i < length; ++i) values[i] = held[i] / scale;
      data[key] = values;
    } else {
      data[key] = new Type(held);
    }
  }
  delete data.arrays;
  return data;
}

// The two element texts of a page's HTML (for Node.js scripts).
export function pageDataTexts(html) {
  const json = /<script type="application\/json" id="nodeloom-data">([\s\S]*?)<\/script>/.exec(html);
  const arrays = /<script type="application\/octet-stream" id="nodeloom-arrays">([\s\S]*?)<\/script>/.exec(html);
  if (!json || !arrays) throw new Error("the page holds no nodeloom data");
  return [json[1], arrays[1]];
}
