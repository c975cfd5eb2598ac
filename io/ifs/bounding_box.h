// An axis-aligned box, as the importer and the inspector measure models.
#pragma once

#include "scene/vector_math.h"

struct BoundingBox {
    Vector3 min{0.0, 0.0, 0.0};
    Vector3 max{0.0, 0.0, 0.0};
};
