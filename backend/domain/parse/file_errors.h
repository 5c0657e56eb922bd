// The texts a user reads when a bid file cannot be read at all, shared by the
// parsers. Each begins with its code and says what to do; a parser puts it
// under its own failure text, so the page can show it alone (the text after
// the last code).
#pragma once

#include <string_view>

namespace tendra::parse {

inline constexpr std::string_view kErrFileEncrypted =
    "[ERR_FILE_ENCRYPTED] 文件已加密（设有打开密码），无法读取：请取消密码后重新导入";
inline constexpr std::string_view kErrWordTooOld =
    "[ERR_UNSUPPORTED_FORMAT] 不支持 Word 97 之前的版本（如 Word 6.0/95）：请在 Word 中另存为 DOCX 后重新导入";
inline constexpr std::string_view kErrDocxIsBinaryWord =
    "[ERR_UNSUPPORTED_FORMAT] 该文件实为 Word 97-2003 文档（.doc）：请改用 .doc 扩展名，或在 Word 中另存为 DOCX 后重新导入";
inline constexpr std::string_view kErrDocxTooLarge =
    "[ERR_TOO_LARGE] 文件内容过大（解压后超出读取上限），无法读取";
inline constexpr std::string_view kErrDocxCorrupt = "[ERR_FILE_CORRUPT] 文件已损坏，或不是有效的 DOCX 文件";

}  // namespace tendra::parse
