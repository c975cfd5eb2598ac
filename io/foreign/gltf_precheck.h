// The glTF layout check (gltf_layout.h) in the import's child, on the files as assimp will
// reach them, before assimp trusts their offsets and lengths.
#pragma once

#include <string>

#include "io/foreign/child/confined_io_system.h"

// True for a sound glTF file and for a file of another format; false, with the reason
// ("broken glTF layout: ..."), otherwise. A companion the parent refused is no finding here:
// the parent reports it.
bool gltfLayoutSound(ConfinedIOSystem& io, const std::string& path, std::string& error);
