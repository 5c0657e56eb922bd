#include "backend/domain/compare/left_out.h"

#include "backend/base/text.h"
#include "backend/domain/compare/span_merge.h"

namespace tendra::compare {

namespace {

// The user's part of an error text: what follows its last "[ERR_…]" code
// (lower layers put their English prefixes before it, and a parser's own code
// sits under the code of the step that wrapped it), else the whole text.
std::string_view UserPart(std::string_view text) {
  if (const size_t code = text.rfind("[ERR_"); code != std::string_view::npos) {
    const size_t close = text.find(']', code);
    text = close == std::string_view::npos ? std::string_view() : text.substr(close + 1);
  }
  return text::TrimSpace(text);
}

}  // namespace

std::string LeftOutReason(const document::Document& doc) {
  if (doc.Status != document::kStatusFailed) return "尚未解析完成";
  const std::string_view reason = UserPart(doc.ErrorMsg);
  return reason.empty() ? std::string("解析失败") : PreviewText(reason, kLeftOutReasonRunes);
}

Result<std::vector<document::Document>> ParsedDocumentsOf(const std::vector<document::Document>& projectDocs) {
  std::vector<document::Document> parsed;
  for (const auto& d : projectDocs)
    if (d.Status == document::kStatusParsed) parsed.push_back(d);
  if (parsed.size() < 2) return Fail(std::string(kErrNeedTwoParsed));
  return parsed;
}

std::vector<LeftOutDocument> LeftOutDocumentsOf(const std::vector<document::Document>& projectDocs,
                                                const std::string& tenderDocID) {
  std::vector<LeftOutDocument> out;
  for (const auto& d : projectDocs) {
    if (d.Status == document::kStatusParsed || d.ID == tenderDocID) continue;
    out.push_back({d.ID, d.FileName, LeftOutReason(d)});
  }
  return out;
}

std::string LeftOutDocumentText(const LeftOutDocument& d) { return "未参与比对：" + d.FileName + "：" + d.Reason; }

std::string FailedPairText(const FailedPair& p) {
  return "比对失败，已略过：" + p.DocAName + " ↔ " + p.DocBName + "：" + p.Error;
}

}  // namespace tendra::compare
