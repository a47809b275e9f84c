#pragma once

// The fixed product title (there is no registry to read it from): the window
// title and class name.
constexpr const char* kProductTitle = "Qelbrin";
// Name of the single-instance guard.
constexpr const char* kSingleInstanceName = "ZUN_GAME_FLUVORIX";
// The version every program prints for "--version".
constexpr const char* kProductVersion = "0.1.0";
