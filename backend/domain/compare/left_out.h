// What takes part in an analysis, and what it leaves out, said in words: the
// documents it compares at all (the parsed ones), the documents it was to compare
// that never reached it (a parse that failed, ran past its time limit or has
// not ended) and the pairs whose matching failed. The job keeps both lists in
// its configuration; the risk overview and the project report show them.
//
// Pure functions over plain records; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/document/document.h"

namespace tendra::compare {

inline constexpr std::string_view kErrNeedTwoParsed = "[ERR_INVALID_ARG] 至少需要 2 份已解析文档";

// The project's "parsed" documents in project order, the only ones an analysis
// compares; fewer than two is kErrNeedTwoParsed (a start refuses, and so does
// the run, which lists them again).
Result<std::vector<document::Document>> ParsedDocumentsOf(const std::vector<document::Document>& projectDocs);

// Reasons are cut to this many runes ("…" appended): a parser's error can be long.
inline constexpr size_t kLeftOutReasonRunes = 200;

// Why a document that is not "parsed" takes no part: the text of its failure
// from after its "[ERR_…]" code, where it has one ("解析失败" when nothing is
// left), or "尚未解析完成" while its parse is pending or running.
std::string LeftOutReason(const document::Document& doc);

// Why a parsed bid outside the selection takes no part: kLeftOutSameNameDocx
// when the project holds a DOCX of the same name (a PDF saved beside it is the
// same bid, so only the DOCX is compared), else kLeftOutNotSelected.
inline constexpr std::string_view kLeftOutSameNameDocx = "同名 DOCX 优先";
inline constexpr std::string_view kLeftOutNotSelected = "未勾选";

// The project's documents, less the tender document, that take no part, in
// project order: those not "parsed" (a bid that did not parse cannot be
// chosen, yet it did not take part, and the analysis says so), and, when the
// selection is not empty, the parsed ones outside it.
std::vector<LeftOutDocument> LeftOutDocumentsOf(const std::vector<document::Document>& projectDocs,
                                                const std::string& tenderDocID,
                                                const std::vector<std::string>& selectedDocIDs = {});

// "未参与比对：<file>：<reason>".
std::string LeftOutDocumentText(const LeftOutDocument& d);
// "比对失败，已略过：<A> ↔ <B>：<error>".
std::string FailedPairText(const FailedPair& p);

}  // namespace tendra::compare
