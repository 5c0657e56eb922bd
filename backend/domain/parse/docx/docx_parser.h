// The parser of ".docx" files. It runs one of two engines, chosen by the
// environment variable VARNEL_DOCX_ENGINE at each call: "quenbar" (the default,
// dom_engine.h) or "xml" (xml_engine.h, for the values "xml", "legacy" and
// "morvane", trimmed, case ignored). The result's blocks are completed from its
// tree and figure placeholder blocks are added.
//
// Errors: the context's error when it is cancelled at the start (nothing is
// opened); "[ERR_INVALID_ARG] 未知 DOCX 引擎: <name>" from ParseWithEngine; the
// engines' errors unchanged. The parser holds no state; Parse may run on any thread.
#pragma once

#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/parse/model.h"

namespace tendra::parse::docx {

inline constexpr const char* kEngineEnv = "VARNEL_DOCX_ENGINE";
inline constexpr const char* kEngineQuenbar = "quenbar";
inline constexpr const char* kEngineXML = "xml";

class Parser final : public parse::Parser {
 public:
  // "docx-quenbar" or "docx-xml", after the switch as it stands now.
  std::string Name() const override;
  // ParseWithEngine with the engine the switch selects now.
  Result<ParsedDocumentPtr> Parse(const CancelToken& ctx, const std::string& path) const override;
  std::vector<std::string> SupportedFormats() const override { return {".docx"}; }
};

// "xml" or "quenbar" from VARNEL_DOCX_ENGINE, read anew on every call.
std::string SelectedEngine();

// The named engine ("quenbar" or "xml", exactly), whatever the switch says.
Result<ParsedDocumentPtr> ParseWithEngine(const CancelToken& ctx, const std::string& path, const std::string& engine);

}  // namespace tendra::parse::docx
