import { describe, expect, it } from "vitest";
import { compareMetadata } from "./metadata";

describe("metadata comparison", () => {
  it("lists no key that the overview leaves out of its shared-field count", () => {
    const picture = [
      { key: "embedded_image_sha256", value: "ab12", source: "embedded-image" },
      { key: "embedded_image_phash", value: "ff00", source: "embedded-image" },
      { key: "embedded_image_count", value: "1", source: "embedded-image" },
      { key: "embedded_image_extra", value: "x", source: "embedded-image" },
      { key: "format_source", value: "docx" },
      { key: "author", value: "张三" },
    ];
    const rows = compareMetadata(picture, picture, []);
    const shared = rows.filter((r) => r.status === "相同").map((r) => r.key);
    expect(shared).toEqual(["author"]);
    expect(rows.some((r) => r.key.startsWith("embedded_image_") || r.key === "format_source")).toBe(false);
  });

  it("shows values the writing program filled in as equal, but not as a risk", () => {
    const a = [
      { key: "author", value: "Administrator", programDefault: true },
      { key: "last_modified_by", value: "张三" },
      { key: "template_source", value: "Normal.dotm", programDefault: true },
      { key: "title", value: "Normal.dotm" },
    ];
    const b = [
      { key: "author", value: "administrator", programDefault: true },
      { key: "last_modified_by", value: "张三" },
      { key: "template_source", value: "投标模板.dotx" },
      { key: "title", value: "Normal.dotm" },
    ];
    const rows = Object.fromEntries(compareMetadata(a, b, []).map((r) => [r.key, [r.status, r.programDefault]]));
    expect(rows).toMatchObject({
      author: ["相同", true],
      last_modified_by: ["相同", false],
      template_source: ["不同", false],
      title: ["相同", false],
      company: ["无", false],
    });
  });
});
