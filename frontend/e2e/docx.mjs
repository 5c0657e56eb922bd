// Writes small DOCX bids for the browser tests: a ZIP package with the parts a
// word processor needs, paragraphs given as text, chapter headings as outline
// level 1, and, when asked, tables ({ table: [[cell text, …], …] }) and JPEG
// pictures ({ image: <bytes> }) in their own paragraphs, a font size on every
// run and the core properties (author, last editor).
import { writeFileSync } from "node:fs";
import { crc32, deflateRawSync } from "node:zlib";

const escapeXml = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const WP_NS = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main";
const PIC_NS = "http://schemas.openxmlformats.org/drawingml/2006/picture";

// A run's font size in half-points when the document declares one.
let runSize = 0;

const textParagraph = (text, heading) =>
  `<w:p>${heading ? '<w:pPr><w:outlineLvl w:val="0"/></w:pPr>' : ""}<w:r>${runSize > 0 ? `<w:rPr><w:sz w:val="${runSize}"/></w:rPr>` : ""}<w:t xml:space="preserve">${escapeXml(text)}</w:t></w:r></w:p>`;

function tableXml(rows) {
  const cols = Math.max(...rows.map((r) => r.length));
  const grid = Array.from({ length: cols }, () => '<w:gridCol w:w="2400"/>').join("");
  const body = rows
    .map((r) => `<w:tr>${r.map((cell) => `<w:tc><w:tcPr><w:tcW w:w="2400" w:type="dxa"/></w:tcPr>${textParagraph(cell)}</w:tc>`).join("")}</w:tr>`)
    .join("");
  return `<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid>${grid}</w:tblGrid>${body}</w:tbl>`;
}

// An inline picture of 4 cm × 3 cm over the media part of relationship rel.
function pictureXml(rel, id) {
  const ext = 'cx="1440000" cy="1080000"';
  return (
    `<w:p><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent ${ext}/>` +
    `<wp:docPr id="${id}" name="图片 ${id}"/><a:graphic xmlns:a="${A_NS}"><a:graphicData uri="${PIC_NS}">` +
    `<pic:pic xmlns:pic="${PIC_NS}"><pic:nvPicPr><pic:cNvPr id="${id}" name="image${id}.jpeg"/><pic:cNvPicPr/></pic:nvPicPr>` +
    `<pic:blipFill><a:blip r:embed="${rel}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
    `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext ${ext}/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>` +
    "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
  );
}

function documentXml(paragraphs, images) {
  const body = paragraphs
    .map((p) => {
      if (p.table) return tableXml(p.table);
      if (p.image) {
        images.push(p.image);
        return pictureXml(`rIdImg${images.length}`, images.length);
      }
      return textParagraph(p.text, p.heading);
    })
    .join("");
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    `<w:document xmlns:w="${W_NS}" xmlns:r="${R_NS}" xmlns:wp="${WP_NS}">` +
    `<w:body>${body}</w:body></w:document>`
  );
}

function documentRels(images) {
  const rels = images
    .map((_, i) => `<Relationship Id="rIdImg${i + 1}" Type="${R_NS}/image" Target="media/image${i + 1}.jpeg"/>`)
    .join("");
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}</Relationships>`
  );
}

const CONTENT_TYPES =
  '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
  '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Default Extension="jpeg" ContentType="image/jpeg"/>' +
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
  "</Types>";

const RELS =
  '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>' +
  "</Relationships>";

// A ZIP archive of deflated entries, each text (UTF-8) or bytes.
function zip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const nameBytes = Buffer.from(name, "utf8");
    const data = typeof text === "string" ? Buffer.from(text, "utf8") : Buffer.from(text);
    const packed = deflateRawSync(data);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names in UTF-8
    local.writeUInt16LE(8, 8); // deflate
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    locals.push(local, nameBytes, packed);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + packed.length;
  }
  const centralSize = centrals.reduce((n, b) => n + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(centralSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...centrals, end]);
}

// The core properties part: who wrote the file and who saved it last.
function coreXml({ creator = "", lastModifiedBy = "" }) {
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/">' +
    `<dc:creator>${escapeXml(creator)}</dc:creator><cp:lastModifiedBy>${escapeXml(lastModifiedBy)}</cp:lastModifiedBy></cp:coreProperties>`
  );
}

// options: { sizePt: every run's font size, core: { creator, lastModifiedBy } }.
export function writeDocx(path, paragraphs, options = {}) {
  const images = [];
  runSize = Math.round((options.sizePt ?? 0) * 2);
  const document = documentXml(paragraphs, images);
  runSize = 0;
  const entries = [
    ["[Content_Types].xml", CONTENT_TYPES],
    ["_rels/.rels", RELS],
    ["word/document.xml", document],
  ];
  if (options.core) entries.push(["docProps/core.xml", coreXml(options.core)]);
  if (images.length > 0) {
    entries.push(["word/_rels/document.xml.rels", documentRels(images)]);
    images.forEach((bytes, i) => entries.push([`word/media/image${i + 1}.jpeg`, bytes]));
  }
  writeFileSync(path, zip(entries));
}

// A bid of a road tender by one bidder: chapters shared by every bidder of the
// tender and one paragraph of the bidder's own.
export function bidParagraphs(bidder, own) {
  return [
    { text: `${bidder}投标文件`, heading: true },
    { text: "第一章 施工组织设计", heading: true },
    { text: "本工程采用分段流水作业方式组织施工，先行完成路基土方开挖与回填，再进行水泥稳定碎石基层摊铺，最后铺筑沥青混凝土面层。" },
    { text: "施工期间设置专职安全员三名，每日开工前进行安全技术交底，并在施工区域两端设置警示标志与夜间照明设施。" },
    { text: "第二章 质量保证措施", heading: true },
    { text: "建立以项目经理为第一责任人的质量管理体系，实行工序三检制度，上道工序未经验收合格不得进入下道工序施工。" },
    { text: own },
  ];
}
