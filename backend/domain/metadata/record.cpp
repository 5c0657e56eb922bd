#include "backend/domain/metadata/record.h"
