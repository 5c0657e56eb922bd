#include "backend/domain/compare/left_out.h"

#include <set>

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

// A file's name less its extension, as the workbench groups one bid's files.
std::string BidName(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos && dot > 0) fileName = fileName.substr(0, dot);
  return text::AsciiLower(text::TrimSpace(fileName));
}

bool IsDocx(const document::Document& d) {
  const std::string name = text::AsciiLower(d.FileName);
  return text::AsciiLower(d.Format) == "docx" || name.ends_with(".docx");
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
                                                const std::string& tenderDocID,
                                                const std::vector<std::string>& selectedDocIDs) {
  const std::set<std::string> selected(selectedDocIDs.begin(), selectedDocIDs.end());
  std::set<std::string> docxNames;
  for (const auto& d : projectDocs)
    if (IsDocx(d)) docxNames.insert(BidName(d.FileName));
  std::vector<LeftOutDocument> out;
  for (const auto& d : projectDocs) {
    if (d.ID == tenderDocID) continue;
    if (d.Status != document::kStatusParsed) {
      out.push_back({d.ID, d.FileName, LeftOutReason(d)});
    } else if (!selected.empty() && !selected.contains(d.ID)) {
      const bool twin = !IsDocx(d) && docxNames.contains(BidName(d.FileName));
      out.push_back({d.ID, d.FileName, std::string(twin ? kLeftOutSameNameDocx : kLeftOutNotSelected)});
    }
  }
  return out;
}

std::string LeftOutDocumentText(const LeftOutDocument& d) { return "未参与比对：" + d.FileName + "：" + d.Reason; }

std::string FailedPairText(const FailedPair& p) {
  return "比对失败，已略过：" + p.DocAName + " ↔ " + p.DocBName + "：" + p.Error;
}

}  // namespace tendra::compare
