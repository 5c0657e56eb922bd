// The normalized-cache version key of a set of Options, and the deep copy of
// Options that a compare job runs with.
//
// VersionKey names everything that changes a normalized document: the rule
// versions (fixed parts), the flags, every exclusion list in order, the tender
// document and the tender content. Options that can give different documents
// give different keys: user texts are written with "%" as "%25" and "|" as
// "%7C", and a whitelist text, which has no tag, with ":" as "%3A" as well, so
// no text can pose as a separator or as a tagged part. Texts without these
// characters appear as they are. FocusKeywords and DocLabel do not enter the key.
//
// Both functions are pure; they only read the options (and the filter, which is
// read-only once built), so any number of threads may call them at once.
#pragma once

#include <string>

#include "backend/domain/normalize/model.h"

namespace tendra::normalize {

inline constexpr std::string_view kVersionKeyPrefix = "v17|grune:v1|nid:v3|";

// "v17|grune:v1|nid:v3|sec95|bt:toc-v1|compare:v2" for default options.
std::string VersionKey(const Options& options);

// A copy sharing nothing mutable with options: its own lists, and a new tender
// filter (own seeds, the same content key and window index) when options
// has one. The lists are values, so a list that is empty in options is empty in
// the copy.
Options Snapshot(const Options& options);

// The tender part of the key: "tenderEx:v7:" with the filter's content key, or
// with the hash of TenderParagraphs when there is no filter; "" with neither.
std::string tenderExclusionVersionPart(const Options& options);

}  // namespace tendra::normalize
