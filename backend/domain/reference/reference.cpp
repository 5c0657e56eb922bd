#include "backend/domain/reference/reference.h"
