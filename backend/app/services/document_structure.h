// The structure view of a normalized document ("ds47"): its outline, its
// comparable paragraphs and how parse blocks map onto them. The document
// service and the reference library both build it.
#pragma once

#include <string>

#include "backend/app/wire/preview_text.h"
#include "backend/base/json.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

inline constexpr std::string_view kStructureVersion = "ds47";
// The structure record. Without a normalized document the outline source is
// "fallback" and both lists are empty. Sections and the block-to-segment map
// are filled on doc (a loaded copy) when it has none. Paragraphs whose text is
// only leftover word-processor markup are left out; the others keep their
// indexes.
Json buildDocumentStructure(const std::string& docId, const std::string& fileName, const std::string& format,
                            normalize::NormalizedDocument* doc);

}  // namespace tendra::app
