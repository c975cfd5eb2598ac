// Where the camera looks from: a direction in the model's own axes as authoring tools
// show it (x to the right, y up, z out of the screen towards the viewer of the front
// view). The viewer's world has z the other way (an IFS file's coordinates, and what
// the import makes of a foreign file), so the world direction is (x, y, -z).
#pragma once

#include <string>

#include "scene/camera.h"
#include "scene/mesh.h"

// How far from the mesh's centre the camera is placed, the starting camera's distance.
constexpr double VIEW_DISTANCE = 500.0;

struct ViewDirection {
    double x = 0.0, y = 0.0, z = 1.0;  // in the model's axes; never all zero
};

// "front" (0,0,1), "iso" (1,1,1), "top" (0,1,0), or "x,y,z" with three decimal numbers
// that are not all zero. Returns "" on success, or the reason the text was refused.
std::string parseViewDirection(const std::string& text, ViewDirection& direction);

// The camera VIEW_DISTANCE from the centre of the mesh's box along the direction,
// looking at the centre, with up the world's vertical made perpendicular to the view (or,
// looking straight down or up, the world's +z, so that the model's front is at the
// bottom). A centred mesh seen from the front gets exactly the starting camera. Returns
// "" on success, or the reason (a mesh without a finite vertex).
std::string placeViewCamera(const Mesh& mesh, const ViewDirection& direction, Camera& camera);
