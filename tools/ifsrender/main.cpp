// ifsrender: draws a mesh with the viewer's scene and loop into an offscreen surface and
// writes the final frame (and optionally its depth buffer).
#include "tools/ifsrender/render_command.h"

int main(int argc, char* argv[]) {
    return runIfsrender(argc, argv);
}
