// What the structure steps of normalisation (TOC lines, headings and sections,
// display roles, comparison segments, the tender filter, table row views) take
// from the rest of the package: the document model, the cleaners and the
// sentence splitter.
#pragma once

#include "backend/domain/engine/clean.h"
#include "backend/domain/engine/offset_map.h"
#include "backend/domain/normalize/cleaner.h"
#include "backend/domain/normalize/model.h"
