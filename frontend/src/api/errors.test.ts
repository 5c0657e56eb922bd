import { describe, expect, test } from "vitest";
import {
  CodedError,
  EMPTY_FAILURE_TEXT,
  JOB_RUNNING_MESSAGE,
  NETWORK_FAILURE_TEXT,
  cleanToastText,
  parseErrorText,
  readableErrorText,
  toCodedError,
  toastTextOf,
} from "./errors";

describe("back-end error texts", () => {
  test.each([
    ["[ERR_NOT_FOUND] 项目不存在", "ERR_NOT_FOUND", "项目不存在"],
    ["[ERR_INVALID_ARG]项目名称不能为空", "ERR_INVALID_ARG", "项目名称不能为空"],
    ["  [ERR_INTERNAL] service not ready: CompareService  ", "ERR_INTERNAL", "service not ready: CompareService"],
    ["[ERR_TIMEOUT]", "ERR_TIMEOUT", "ERR_TIMEOUT"],
    ["[ERR_TIMEOUT]   ", "ERR_TIMEOUT", "ERR_TIMEOUT"],
    ["[ERR_PARSE_FAILED] 第一行\n第二行", "ERR_PARSE_FAILED", "第一行\n第二行"],
    ["[ERR_JOB_RUNNING] project busy", "ERR_JOB_RUNNING", JOB_RUNNING_MESSAGE],
    ["[ERR_JOB_RUNNING]", "ERR_JOB_RUNNING", JOB_RUNNING_MESSAGE],
    // Not a code: the bracketed part is dropped, nothing is coded.
    ["[第 3 页] 无法读取", "", "无法读取"],
    ["[] 空括号", "", "空括号"],
    ["plain failure", "", "plain failure"],
    ["failure [ERR_X] inside", "", "failure [ERR_X] inside"],
    ["", "", ""],
  ])("%j", (text, code, message) => {
    expect(parseErrorText(text)).toEqual({ code, message });
  });

  test.each([
    [new Error("[ERR_NOT_FOUND] 无比对结果"), "ERR_NOT_FOUND", "无比对结果"],
    ["[ERR_CANCELLED] 已取消", "ERR_CANCELLED", "已取消"],
    [{ message: "[ERR_IO] disk full" }, "ERR_IO", "disk full"],
    [undefined, "", ""],
    [42, "", "42"],
  ])("whatever a call rejects with becomes a coded error: %j", (err, code, message) => {
    const coded = toCodedError(err);
    expect(coded).toBeInstanceOf(CodedError);
    expect([coded.code, coded.message]).toEqual([code, message]);
  });

  test("a coded error passes through unchanged", () => {
    const err = new CodedError("ERR_X", "[ERR_Y] kept");
    expect(toCodedError(err)).toBe(err);
  });
});

describe("toast cleaner", () => {
  test.each([
    // Transport failures and anything naming a place on the network.
    ["TypeError: Failed to fetch", NETWORK_FAILURE_TEXT],
    ["NetworkError when attempting to fetch resource.", NETWORK_FAILURE_TEXT],
    ["dial tcp: connect: connection refused", NETWORK_FAILURE_TEXT],
    ["Get \"https://example.invalid/api/version.json\": EOF", NETWORK_FAILURE_TEXT],
    ["检查更新失败 http://127.0.0.1:8080/x", NETWORK_FAILURE_TEXT],
    ["无法连接 10.0.0.12:443", NETWORK_FAILURE_TEXT],
    ["网络异常，请稍后", NETWORK_FAILURE_TEXT],
    ["无法连接服务器", NETWORK_FAILURE_TEXT],
    // Everything else keeps its words, without the debris.
    ["项目不存在", "项目不存在"],
    ["导入失败（）", "导入失败"],
    ["导入失败 ()  请重试", "导入失败 请重试"],
    ["解析失败 [  ]  【】 ", "解析失败"],
    ["文件 （ () ） 损坏", "文件 损坏"],
    ["版本 3.7.6 不受支持", "版本 3.7.6 不受支持"],
    ["", EMPTY_FAILURE_TEXT],
    ["   ", EMPTY_FAILURE_TEXT],
    ["（）", EMPTY_FAILURE_TEXT],
  ])("%j", (text, shown) => {
    expect(cleanToastText(text)).toBe(shown);
  });

  test("a rejected call shows its message without the code", () => {
    expect(toastTextOf(new Error("[ERR_NOT_FOUND] 项目不存在"))).toBe("项目不存在");
    expect(toastTextOf(new Error("[ERR_INTERNAL] "))).toBe("ERR_INTERNAL");
    expect(toastTextOf(new Error(""))).toBe(EMPTY_FAILURE_TEXT);
  });
});

describe("stored errors a user can read", () => {
  test.each([
    [
      "parse with docx-quenbar: [ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）: [ERR_FILE_ENCRYPTED] 文件已加密（设有打开密码），无法读取：请取消密码后重新导入",
      "文件已加密（设有打开密码），无法读取：请取消密码后重新导入",
    ],
    [
      "parse with doc-doc2txt: [ERR_PARSE_FAILED] 无法解析 DOC: [ERR_UNSUPPORTED_FORMAT] 不支持 Word 97 之前的版本（如 Word 6.0/95）：请在 Word 中另存为 DOCX 后重新导入",
      "不支持 Word 97 之前的版本（如 Word 6.0/95）：请在 Word 中另存为 DOCX 后重新导入",
    ],
    ["parse with pdf-folioscan: [ERR_PARSE_FAILED] PDF 未提取到文本（可能是扫描件）", "PDF 未提取到文本（可能是扫描件）"],
    ["parse with docx-quenbar: [ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）: xml: unexpected end", "xml: unexpected end"],
    ["[ERR_INVALID_ARG] 文件不存在: 投标书.docx", "文件不存在: 投标书.docx"],
    ["写入解析缓存失败（磁盘空间可能不足）：释放空间后重新导入该文件即可重新解析", "写入解析缓存失败（磁盘空间可能不足）：释放空间后重新导入该文件即可重新解析"],
    ["parse with pdf-folioscan: parse deadline exceeded", "parse deadline exceeded"],
    ["已取消", "已取消"],
    ["[ERR_PARSE_FAILED]", "ERR_PARSE_FAILED"],
    ["", ""],
  ])("%s", (stored, shown) => {
    expect(readableErrorText(stored)).toBe(shown);
  });
});

