// The analysis pipeline over the program's store, as the compare service and its
// tests build it: the wiring itself lives beside the store (storage), where the
// domain tests and the tools reach it too.
#pragma once

#include "backend/infra/storage/pipeline_wiring.h"

namespace tendra::app {

using storage::StorePipelineDeps;

}  // namespace tendra::app
