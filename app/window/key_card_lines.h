// What the key card (F1 or H) says: the keys and the mouse, then the model and the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Mesh;

struct KeyCardLine {
    std::string left;   // keys, or a heading
    std::string right;  // what they do; "" for a heading
};

// The mesh's box in world units, "W x H x D" ("empty" for a mesh without a finite vertex).
std::string meshBoxText(const Mesh& mesh);

// Every line of the card: the controls (viewer_controls.h), then the model's name as the
// caption shows it, its triangles and box, the frame's size and, once counted, its frames
// a second.
std::vector<KeyCardLine> keyCardLines(const Mesh& mesh, int width, int height,
                                      std::optional<uint32_t> framesPerSecond);
