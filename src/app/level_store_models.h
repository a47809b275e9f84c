// The level store's models drawn by the engine: at level load, one engine
// material per level material they use and one engine model per model that
// can be drawn from device buffers; freed with the level's engine resources.
#pragma once

#include <cstdint>
#include <string>

// Makes the engine materials and models of the level store's models. A
// level material takes the material file "<base>_<index>.mat" when the level
// has one (its type and values; the bank's texture is its DIFFUSEMAP unless
// the file names one), else a "Diffuse" material drawing the bank's texture
// as painted. Returns the models made.
int32_t CreateLevelStoreEngineModels(const std::string& p_sBase);

// The store models go to the engine in the frames that draw its render
// items (the level frame with its targets); installed once at start.
void InstallStoreEngineDrawing();
