// instance_paths.h: what the tests that start the programs need to find them and the instance they
// make. kBinDir needs VANTRELL_BIN_DIR, which such a test program is built with.
#pragma once
#include <string>

#include "common/registry_layout.h"

#ifdef VANTRELL_BIN_DIR
inline const std::string kBinDir = VANTRELL_BIN_DIR;
#endif
inline const std::string kRoot = RegistryLayout::kRoot;
