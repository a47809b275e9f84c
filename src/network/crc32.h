#pragma once

// The checksum lives with the platform services; the network layer keeps its name.
#include "platform/crc32.h"
