// ifsrender: draws a mesh with the viewer's scene and loop into an offscreen surface and
// writes the final frame (and optionally its depth buffer) to files.
#include <cstdio>

#include "app/headless.h"

int main(int argc, char* argv[]) {
    // Line-buffered even into a pipe, as in the viewer, so that the reader's lines and
    // the errors on standard error keep their order.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return runIfsrender(argc, argv);
}
