#include "backend/domain/event/publisher.h"
