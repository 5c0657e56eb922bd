// How back-end error texts reach the page: a text "[CODE] message" becomes a
// CodedError with that code, and everything shown as a toast passes through
// cleanToastText first, so no address or raw transport failure reaches the user.

export const JOB_RUNNING = "ERR_JOB_RUNNING";
export const JOB_RUNNING_MESSAGE = "该项目已有分析在进行中。正在打开进度页，可查看进度或停止后重试。";
export const INVALID_PROJECT_LINK = "无效的项目链接，请从项目列表进入";
export const NETWORK_FAILURE_TEXT = "无法访问服务器，请检查网络后重试";
export const EMPTY_FAILURE_TEXT = "操作失败，请稍后重试";

export class CodedError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = "CodedError";
    this.code = code;
  }
}

const CODED = /^\[([A-Za-z][A-Za-z0-9_]*)\]\s*([^]*)$/;
const LEADING_BRACKETS = /^\s*\[[^\]]*\]\s*/;

// The record of one back-end error text: code "" when the text carries none.
export function parseErrorText(text: string): { code: string; message: string } {
  const m = CODED.exec(text.trim());
  if (m) {
    const code = m[1]!;
    if (code === JOB_RUNNING) return { code, message: JOB_RUNNING_MESSAGE };
    const rest = m[2]!.trim();
    return { code, message: rest === "" ? code : rest };
  }
  return { code: "", message: text.replace(LEADING_BRACKETS, "").trim() };
}

function textOf(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  return err == null ? "" : String(err);
}

// Turns whatever a call rejected with into a CodedError (one that already is one passes as it is).
export function toCodedError(err: unknown): CodedError {
  if (err instanceof CodedError) return err;
  const { code, message } = parseErrorText(textOf(err));
  return new CodedError(code, message);
}

export function isJobRunning(err: unknown): boolean {
  return toCodedError(err).code === JOB_RUNNING;
}

const NETWORK_WORDS =
  /failed to fetch|network\s*error|networkerror|network is unreachable|net::err_|load failed|econnrefused|econnreset|etimedout|enotfound|ehostunreach|enetunreach|connection (?:refused|reset|timed out)|no such host|dial tcp|server (?:is )?unreachable|unreachable server|网络(?:错误|异常|故障|不可用|连接失败|超时|中断)|无法(?:连接|访问)(?:到)?服务器|服务器(?:不可达|无响应|连接失败|不可用)/i;
const URL_TEXT = /\b(?:https?|wss?|ftp|file):\/\/[^\s"'<>）)]*/gi;
const IPV4_TEXT = /\b(?:\d{1,3}\.){3}\d{1,3}(?::\d{1,5})?\b/g;
const EMPTY_BRACKETS = /\(\s*\)|（\s*）|\[\s*\]|【\s*】|「\s*」|<\s*>/g;

// test() of a global pattern keeps state between calls; a fresh copy does not.
function holds(pattern: RegExp, text: string): boolean {
  return new RegExp(pattern.source, "i").test(text);
}

// The text a toast shows for an error text.
export function cleanToastText(text: string): string {
  const raw = text ?? "";
  if (NETWORK_WORDS.test(raw) || holds(URL_TEXT, raw) || holds(IPV4_TEXT, raw)) return NETWORK_FAILURE_TEXT;
  let out = raw.replace(URL_TEXT, "").replace(IPV4_TEXT, "");
  // Removing one pair can leave its surroundings empty in turn ("（ () ）").
  for (let prev = ""; prev !== out; ) {
    prev = out;
    out = out.replace(EMPTY_BRACKETS, "");
  }
  out = out.replace(/[ \t\u3000]{2,}/g, " ").trim();
  return out === "" ? EMPTY_FAILURE_TEXT : out;
}

// The toast text of whatever a call rejected with.
export function toastTextOf(err: unknown): string {
  return cleanToastText(toCodedError(err).message);
}

const ANY_CODE = /\[ERR_[A-Z0-9_]+\]/g;
// Lower-case English wrappers the back end puts before a cause ("parse with
// pdf-folioscan: ", "hash file a.docx: "), and the DOCX engine's own wrapper,
// which names an engine the user never chose.
const ENGLISH_WRAPPERS = /^(?:[a-z][a-z0-9 ._-]*: )+/;
const ENGINE_WRAPPERS = /^brindle 解析失败（已禁止静默回退 XML）[:：]\s*/;

// The part of a stored error (a document's or a job's) that a user can read: the
// text after its last code, without the wrappers around it. The stored text
// stays as it is (the page keeps it in a tooltip).
export function readableErrorText(text: string | null | undefined): string {
  let out = (text ?? "").trim();
  let last: RegExpMatchArray | undefined;
  for (const m of out.matchAll(ANY_CODE)) last = m;
  if (last && last.index !== undefined) out = out.slice(last.index + last[0].length).trim();
  else out = out.replace(ENGLISH_WRAPPERS, "");
  out = out.replace(ENGINE_WRAPPERS, "").trim();
  if (out === "" && last) return last[0].slice(1, -1);
  return out;
}

