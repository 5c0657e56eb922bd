#include "backend/domain/document/document.h"
