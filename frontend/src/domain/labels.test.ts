import { describe, expect, test } from "vitest";
import { compareMetadata } from "../workspace/metadata";
import { metadataFlagLabel, metadataKeyLabel, metadataValueText } from "./labels";

// No stored key or code reaches the page: every one the back end writes has its name.
describe("metadata names", () => {
  test.each([
    ["producer", "生成程序"],
    ["creator", "创建程序"],
    ["embedded_image_count", "嵌入图片数"],
    ["embedded_image_sha256", "嵌入图片摘要"],
    ["author", "作者"],
    ["x:custom", "其他属性"],
  ])("key %s is %s", (key, label) => expect(metadataKeyLabel(key)).toBe(label));

  test.each([
    ["same_author", "作者相同"],
    ["same_last_modified_by", "最后修改者相同"],
    ["close_modify_time", "修改时间接近"],
    ["same_template", "其他元数据标记"],
  ])("flag %s is %s", (code, label) => expect(metadataFlagLabel(code)).toBe(label));

  const digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  test.each([
    [digest, "9f86d081…"],
    [`${digest}|00ff00ff00ff00ff`, "9f86d081…"],
    ["  张三 ", "张三"],
    ["2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"],
  ])("value %s shows as %s", (value, shown) => expect(metadataValueText(value)).toBe(shown));

  test("the panel judges full values and shows short ones", () => {
    const other = `${digest.slice(0, 8)}${"0".repeat(56)}`;
    const [row] = compareMetadata([{ key: "creation_id", value: digest }], [{ key: "creation_id", value: other }], []).filter((r) => r.key === "creation_id");
    expect(row).toMatchObject({ label: "创建标识码", valueA: "9f86d081…", valueB: "9f86d081…", status: "不同" });
  });
});
