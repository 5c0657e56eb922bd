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
});
