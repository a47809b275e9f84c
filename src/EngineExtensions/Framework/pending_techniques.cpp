#include "EngineExtensions/Framework/pending_techniques.h"

