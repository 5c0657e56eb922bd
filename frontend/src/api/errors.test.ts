import { describe, expect, test } from "vitest";
import {
  CodedError,
  EMPTY_FAILURE_TEXT,
  JOB_RUNNING_MESSAGE,
  NETWORK_FAILURE_TEXT,
  cleanToastText,
  parseErrorText,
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
