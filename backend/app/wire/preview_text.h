// The preview of a paragraph wherever one is shown (the structure view, the
// reference library, the workspace manifests): one length for the whole app.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "backend/domain/compare/span_merge.h"

namespace tendra::app {

// Runes of a paragraph's preview.
inline constexpr size_t kParagraphPreviewRunes = 120;

// The first limit runes of text followed by "…" when it is longer, else text.
inline std::string CutPreview(std::string_view text, size_t limit) { return compare::PreviewText(text, limit); }

}  // namespace tendra::app
