// The settings an analysis works with: a project's own settings merged with the
// global defaults of the settings file, and the exclusion-reference helpers that
// go with it (references made from texts, merging without duplicates, the
// de-duplication key, filling in missing text hashes). Pure functions.
#pragma once

#include <string>
#include <vector>

#include "backend/domain/project/project.h"
#include "backend/domain/settings/settings.h"

namespace tendra::app {

// The project's settings with the user's defaults merged in; the inputs stay as
// they are. Of two references with one key the first survives, in the order:
// references made from texts (global texts first), global default references,
// the project's references.
project::ProjectSettings mergeSettingsForAnalysis(const project::ProjectSettings& p,
                                                  const settings::UserSettings& u);

// One "manual" reference per distinct non-blank text (by text hash), in order,
// with a preview of at most 80 runes ("…" appended when cut).
std::vector<project::ExclusionRef> textsToExclusionRefs(const std::vector<std::string>& texts);

// a then b without repeated keys, first wins, hashes filled in. An empty a
// gives b as it is; an empty b gives a with hashes filled in and nothing dropped.
std::vector<project::ExclusionRef> mergeExclusionRefLists(const std::vector<project::ExclusionRef>& a,
                                                          const std::vector<project::ExclusionRef>& b);

// The de-duplication key: "ref:<paragraph id>", a template key
// "tpl:whole:<doc>" or "tpl:sec:<doc>:<section>", "seg:<source>:<hash>", and for
// any other reference "seg:<source>:<doc>:<paragraph index>:<block id>:<sentence
// index or ->", so that different passages keep apart.
std::string exclusionRefKey(const project::ExclusionRef& r);

// A copy where every reference with an empty hash and a non-blank text has the
// text's hash.
std::vector<project::ExclusionRef> enrichExclusionRefs(const std::vector<project::ExclusionRef>& refs);

}  // namespace tendra::app
