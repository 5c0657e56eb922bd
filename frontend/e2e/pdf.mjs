// Writes small PDF bids for the browser tests: A4 pages of single-line
// paragraphs and, when asked, one JPEG picture per page. Text is drawn in a
// Type 0 font over UTF-16 codes with an identity ToUnicode map and no embedded
// program (every glyph one em wide), which text extractors read back as the
// Chinese it was written from. Streams are not compressed; the cross-reference
// table is exact.
import { writeFileSync } from "node:fs";

const hex4 = (v) => v.toString(16).toUpperCase().padStart(4, "0");

function utf16Hex(text) {
  let out = "";
  for (let i = 0; i < text.length; i++) out += hex4(text.charCodeAt(i));
  return out;
}

// The identity map from 2-byte codes to UTF-16, one range per high byte
// (a range may only vary in its last byte).
function toUnicodeCMap() {
  let s =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n" +
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n" +
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n" +
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (let start = 0; start < 256; start += 100) {
    const end = Math.min(256, start + 100);
    s += `${end - start} beginbfrange\n`;
    for (let hi = start; hi < end; hi++) s += `<${hex4(hi << 8)}> <${hex4((hi << 8) | 0xff)}> <${hex4(hi << 8)}>\n`;
    s += "endbfrange\n";
  }
  return s + "endcmap\nCMapName currentdict /CIDResource defineresource pop\nend\nend\n";
}

// JPEG frame size from the first start-of-frame marker.
function jpegSize(bytes) {
  for (let i = 2; i + 9 < bytes.length; ) {
    if (bytes[i] !== 0xff) throw new Error("not a JPEG stream");
    const marker = bytes[i + 1];
    const len = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + len;
  }
  throw new Error("JPEG without a frame header");
}

// pages: [{ lines: [text or [cell text, …], …], image?: <JPEG bytes> }]; info: {Title: "…", …} as text.
export function writePdf(path, pages, info = {}) {
  const chunks = [];
  let size = 0;
  const offsets = [];
  const put = (data) => {
    const b = typeof data === "string" ? Buffer.from(data, "latin1") : data;
    chunks.push(b);
    size += b.length;
  };
  let next = 0;
  const reserve = () => ++next;
  const object = (num, body) => {
    offsets[num] = size;
    put(`${num} 0 obj\n`);
    put(body);
    put("\nendobj\n");
  };
  const stream = (num, dict, data) => {
    const b = typeof data === "string" ? Buffer.from(data, "latin1") : data;
    offsets[num] = size;
    put(`${num} 0 obj\n<< /Length ${b.length}${dict} >>\nstream\n`);
    put(b);
    put("\nendstream\nendobj\n");
  };

  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  const catalog = reserve();
  const tree = reserve();
  const font = reserve();
  const cidFont = reserve();
  const cmap = reserve();
  const nums = pages.map(() => ({ page: reserve(), content: reserve(), image: 0 }));
  pages.forEach((p, i) => p.image && (nums[i].image = reserve()));
  const infoNum = reserve();

  object(catalog, `<< /Type /Catalog /Pages ${tree} 0 R >>`);
  const kids = nums.map((n) => `${n.page} 0 R`).join(" ");
  object(tree, `<< /Type /Pages /Kids [${kids}] /Count ${pages.length} /MediaBox [0 0 595.276 841.89] >>`);
  object(font, `<< /Type /Font /Subtype /Type0 /BaseFont /TestUnicode /Encoding /Identity-H /DescendantFonts [${cidFont} 0 R] /ToUnicode ${cmap} 0 R >>`);
  object(
    cidFont,
    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestUnicode /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>" +
      " /DW 1000 /W [32 [500]] /CIDToGIDMap /Identity >>",
  );
  stream(cmap, "", toUnicodeCMap());

  pages.forEach((p, i) => {
    const n = nums[i];
    let content = "";
    let y = 780;
    for (const line of p.lines) {
      // A list of texts is one table row: its cells on one baseline, 160 points apart.
      const cells = Array.isArray(line) ? line : [line];
      cells.forEach((cell, k) => (content += `BT /F1 12 Tf 1 0 0 1 ${60 + k * 160} ${y} Tm <${utf16Hex(cell)}> Tj ET\n`));
      y -= 24;
    }
    let xobject = "";
    if (p.image) {
      const { width, height } = jpegSize(p.image);
      content += `q 160 0 0 120 60 ${y - 130} cm /Im0 Do Q\n`;
      xobject = ` /XObject << /Im0 ${n.image} 0 R >>`;
      stream(n.image, ` /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode`, p.image);
    }
    object(n.page, `<< /Type /Page /Parent ${tree} 0 R /Contents ${n.content} 0 R /Resources << /Font << /F1 ${font} 0 R >>${xobject} >> >>`);
    stream(n.content, "", content);
  });
  const entries = Object.entries(info)
    .map(([k, v]) => ` /${k} <FEFF${utf16Hex(v)}>`)
    .join("");
  object(infoNum, `<<${entries} >>`);

  const xref = size;
  let table = `xref\n0 ${next + 1}\n0000000000 65535 f \n`;
  for (let i = 1; i <= next; i++) table += `${String(offsets[i]).padStart(10, "0")} 00000 n \n`;
  put(table);
  put(`trailer\n<< /Size ${next + 1} /Root ${catalog} 0 R /Info ${infoNum} 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  writeFileSync(path, Buffer.concat(chunks));
}
