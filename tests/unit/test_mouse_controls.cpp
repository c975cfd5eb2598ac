// The viewer's controls beyond the twelve keys: the drag's turn and tip, the wheel,
// Home and the key list, driven through the events SDL would deliver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/fit_view.h"
#include "app/globals.h"
#include "app/orbit.h"
#include "app/pan.h"
#include "app/viewer_controls.h"
#include "support/cameras.h"

namespace {

double distance(const Vector3& a, const Vector3& b) {
    return length(Vector3{a.x - b.x, a.y - b.y, a.z - b.z});
}

// The view's elevation in degrees.
double elevation(const Camera& camera) {
    return std::asin(camera.forward.y / length(camera.forward)) * (180.0 / std::numbers::pi);
}

const Vector3 CENTRE{30.0, -20.0, 40.0};

struct DragRow {
    int dx, dy;
    double elevation;  // of the view afterwards, degrees
};

// Horizontal drags turn about the vertical: height, distance and view elevation stay.
// Vertical drags tip, stopping short of straight down or up however far they go.
TEST(MouseOrbit, DragTurnsAndTipsShortOfThePoles) {
    const Camera start = startingCamera();
    const MouseDrag drag{CENTRE, start};
    const DragRow rows[] = {
        {0, 0, 0.0},          {40, 0, 0.0},       {-700, 0, 0.0},    {0, 20, -10.0},
        {0, -30, 15.0},       {0, 5000, -89.0},   {0, -5000, 89.0},  {123, 178, -89.0},
        {-3, -179, 89.0},
    };
    for (const DragRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dx << "," << row.dy);
        Camera camera;
        placeDraggedCamera(drag, row.dx, row.dy, camera);
        EXPECT_NEAR(elevation(camera), row.elevation, 1e-9);
        EXPECT_NEAR(distance(camera.position, CENTRE), distance(start.position, CENTRE), 1e-9);
        EXPECT_NEAR(length(camera.forward), 1.0, 1e-15);
        EXPECT_NEAR(dot(camera.forward, camera.up), 0.0, 1e-15);
        EXPECT_GT(camera.up.y, 0.0) << "turned over the pole";
        if (row.dy == 0) {
            EXPECT_EQ(camera.position.y, start.position.y);
        }
        if (row.dx == 0 && row.dy == 0) {
            EXPECT_TRUE(sameCamera(camera, start));
        }
    }
    // The model follows the pointer: dragging right takes the camera to its left, and
    // dragging down raises it.
    Camera right, down;
    placeDraggedCamera(drag, 20, 0, right);
    placeDraggedCamera(drag, 0, 20, down);
    EXPECT_LT(right.position.x, start.position.x);
    EXPECT_GT(down.position.y, start.position.y);
}

// A view already steeper than the limit may tip back, never further.
TEST(MouseOrbit, ViewBeyondTheLimitOnlyTipsBack) {
    Camera steep = startingCamera();
    steep.pitch(1.0);  // nearly straight down
    ASSERT_LT(elevation(steep), -89.0);
    EXPECT_EQ(limitedTipDegrees(steep, 10.0), 0.0);
    EXPECT_EQ(limitedTipDegrees(steep, -10.0), -10.0);
}

// The wheel never reaches or passes the centre and stops at its far limit; a camera at
// a limit can always come back.
TEST(MouseOrbit, WheelStaysOnItsSideOfTheCentre) {
    Camera camera = startingCamera();
    const Vector3 before{camera.position.x - CENTRE.x, camera.position.y - CENTRE.y,
                         camera.position.z - CENTRE.z};
    for (int i = 0; i < 500; ++i) wheelCamera(CENTRE, true, camera);
    const double nearest = distance(camera.position, CENTRE);
    EXPECT_GE(nearest, WHEEL_NEAREST);
    EXPECT_LT(nearest, WHEEL_NEAREST / WHEEL_FACTOR);
    const Vector3 after{camera.position.x - CENTRE.x, camera.position.y - CENTRE.y,
                        camera.position.z - CENTRE.z};
    EXPECT_NEAR(dot(before, after), length(before) * length(after), 1e-9 * length(before));
    const Camera near = camera;
    wheelCamera(CENTRE, false, camera);
    EXPECT_GT(distance(camera.position, CENTRE), nearest);
    EXPECT_TRUE(sameVector(camera.forward, near.forward) && sameVector(camera.up, near.up));
    for (int i = 0; i < 500; ++i) wheelCamera(CENTRE, false, camera);
    EXPECT_LE(distance(camera.position, CENTRE), WHEEL_FURTHEST);
    EXPECT_GT(distance(camera.position, CENTRE), WHEEL_FURTHEST * WHEEL_FACTOR);
}

SDL_Event button(Uint8 type, Uint8 which, int x, int y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.button.type = type;
    event.button.button = which;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = static_cast<Uint16>(x);
    event.button.y = static_cast<Uint16>(y);
    return event;
}

SDL_Event motion(Uint8 buttons, int x, int y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_MOUSEMOTION;
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.state = buttons;
    event.motion.x = static_cast<Uint16>(x);
    event.motion.y = static_cast<Uint16>(y);
    return event;
}

// A mesh whose box centre is (100, 50, 0) once scaled, and the starting camera.
class ControlsTest : public testing::Test {
protected:
    void SetUp() override {
        savedCamera_ = *g_camera;
        g_mesh->release();
        ASSERT_TRUE(g_mesh->allocateVertices(2));
        g_mesh->setVertex(0, 0.0, 0.0, -1.0);
        g_mesh->setVertex(1, 2.0, 1.0, 1.0);
        g_mesh->setScale(100.0);
        *g_camera = startingCamera();
        ASSERT_TRUE(meshCentre(*g_mesh, centre_));
    }
    void TearDown() override {
        controlKeyPressed(SDLK_HOME);  // ends any drag
        takeControlRequests();
        g_mesh->release();
        g_mesh->scale = 1.0;
        *g_camera = savedCamera_;
    }
    Vector3 centre_;

private:
    Camera savedCamera_;
};

// The camera after a drag depends on the press and where the button came up, not on the
// motion events between; the wheel during the drag moves the press with it.
TEST_F(ControlsTest, LeftDragAndWheelPlaceTheCameraFromThePress) {
    const Camera start = *g_camera;
    mouseEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100));
    EXPECT_TRUE(sameCamera(*g_camera, start)) << "a press alone moved the camera";
    mouseEvent(motion(SDL_BUTTON_LMASK, 170, 60));
    mouseEvent(motion(SDL_BUTTON_LMASK, 90, 140));
    mouseEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 90, 140));
    mouseEvent(motion(SDL_BUTTON_LMASK, 130, 125));
    mouseEvent(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 140, 130));
    MouseDrag drag{centre_, start};
    wheelCamera(centre_, true, drag.start);
    Camera expected;
    placeDraggedCamera(drag, 40, 30, expected);
    EXPECT_TRUE(sameCamera(*g_camera, expected));

    // Once up, motion does nothing; the wheel moves the dragged camera on its own.
    mouseEvent(motion(0, 10, 10));
    mouseEvent(motion(SDL_BUTTON_LMASK, 20, 20));  // a press this window never saw
    EXPECT_TRUE(sameCamera(*g_camera, expected));
    mouseEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN, 10, 10));
    wheelCamera(centre_, false, expected);
    EXPECT_TRUE(sameCamera(*g_camera, expected));
}

TEST_F(ControlsTest, OtherButtonsAndPlainMotionDoNothing) {
    const Camera start = *g_camera;
    const Uint8 others[] = {6, 7};
    for (Uint8 which : others) {
        SCOPED_TRACE(static_cast<int>(which));
        mouseEvent(button(SDL_MOUSEBUTTONDOWN, which, 100, 100));
        mouseEvent(motion(SDL_BUTTON(which), 200, 180));
        mouseEvent(button(SDL_MOUSEBUTTONUP, which, 200, 180));
        EXPECT_TRUE(sameCamera(*g_camera, start));
    }
    mouseEvent(motion(0, 300, 300));
    EXPECT_TRUE(sameCamera(*g_camera, start));
}

// The right and middle buttons, and the left one with Shift held at its press, pan from
// the press camera: the camera is the pan's for where the button came up, whatever motion
// came between; a second button during the drag changes nothing.
TEST_F(ControlsTest, PanDragsPlaceTheCameraFromThePress) {
    struct Row {
        const char* what;
        Uint8 which;
        int held;  // a key held at the press, or 0
    };
    const Row rows[] = {
        {"right", SDL_BUTTON_RIGHT, 0},
        {"middle", SDL_BUTTON_MIDDLE, 0},
        {"shift + left", SDL_BUTTON_LEFT, SDLK_LSHIFT},
        {"right shift + left", SDL_BUTTON_LEFT, SDLK_RSHIFT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        *g_camera = startingCamera();
        const Camera start = *g_camera;
        if (row.held) g_keys[row.held] = 1;
        mouseEvent(button(SDL_MOUSEBUTTONDOWN, row.which, 300, 200));
        if (row.held) g_keys[row.held] = 0;  // Shift counts at the press only
        mouseEvent(motion(SDL_BUTTON(row.which), 350, 120));
        mouseEvent(button(SDL_MOUSEBUTTONDOWN, row.which == SDL_BUTTON_LEFT ? SDL_BUTTON_RIGHT
                                                                           : SDL_BUTTON_LEFT,
                          350, 120));
        mouseEvent(motion(SDL_BUTTON(row.which), 280, 260));
        mouseEvent(button(SDL_MOUSEBUTTONUP, row.which, 260, 245));
        Camera expected;
        placePannedCamera({centre_, start}, -40, 45, SCREEN_HEIGHT, expected);
        EXPECT_FALSE(sameCamera(expected, start));
        EXPECT_TRUE(sameCamera(*g_camera, expected));
        mouseEvent(motion(SDL_BUTTON(row.which), 10, 10));  // up: nothing follows
        EXPECT_TRUE(sameCamera(*g_camera, expected));
    }
}

// F moves the camera as fitCamera does for the frame and ends a drag; pressed again it
// stays put.
TEST_F(ControlsTest, FFitsTheModelAndEndsADrag) {
    g_camera->yaw(0.3);
    Camera expected = *g_camera;
    ASSERT_TRUE(fitCamera(*g_mesh, SCREEN_WIDTH, SCREEN_HEIGHT, expected));
    mouseEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10));
    controlKeyPressed(SDLK_f);
    EXPECT_TRUE(sameCamera(*g_camera, expected));
    mouseEvent(motion(SDL_BUTTON_RMASK, 150, 80));  // the drag ended with F
    EXPECT_TRUE(sameCamera(*g_camera, expected));
    controlKeyPressed(SDLK_f);
    EXPECT_TRUE(sameCamera(*g_camera, expected));
}

// Home puts the camera back exactly, after keys, drags and the wheel, and ends a drag;
// the light is not touched. F1 and H ask for the key card, F12 and P for a screenshot,
// each press counted, and print nothing.
TEST_F(ControlsTest, HomeResetsTheCameraAndTheCardAndScreenshotKeysAreRequests) {
    const Camera start = *g_camera;
    const OrbitLight light = *g_light;
    g_camera->moveForward(35.0);
    g_camera->yaw(0.4);
    mouseEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10));
    mouseEvent(motion(SDL_BUTTON_LMASK, 90, 50));
    mouseEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 90, 50));
    ASSERT_FALSE(sameCamera(*g_camera, start));
    controlKeyPressed(SDLK_HOME);
    EXPECT_TRUE(sameCamera(*g_camera, start));
    mouseEvent(motion(SDL_BUTTON_LMASK, 150, 80));  // the drag ended with Home
    EXPECT_TRUE(sameCamera(*g_camera, start));
    EXPECT_EQ(std::memcmp(&light, g_light, sizeof light), 0);

    takeControlRequests();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    struct Row {
        std::vector<int> keys;
        int toggles, screenshots;
    };
    const Row rows[] = {
        {{SDLK_F1}, 1, 0},          {{SDLK_h, SDLK_F1}, 2, 0}, {{SDLK_F12}, 0, 1},
        {{SDLK_p, SDLK_p, SDLK_h}, 1, 2}, {{SDLK_w, SDLK_F2, SDLK_o}, 0, 0}, {{}, 0, 0},
    };
    for (const Row& row : rows) {
        for (int key : row.keys) controlKeyPressed(key);
        const ControlRequests asked = takeControlRequests();
        EXPECT_EQ(asked.keyCardToggles, row.toggles);
        EXPECT_EQ(asked.screenshots, row.screenshots);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sameCamera(*g_camera, start));
}

// The list printed where the card cannot be drawn names every key and button the card
// does, one line each.
TEST(KeyList, NamesEveryControlOnALine) {
    const std::string text = keyListText();
    for (const ControlHelp& help : controlHelp()) {
        SCOPED_TRACE(help.keys);
        const size_t at = text.find(std::string("  ") + help.keys + " ");
        ASSERT_NE(at, std::string::npos);
        const size_t end = text.find('\n', at);
        EXPECT_NE(text.substr(at, end - at).find(help.action), std::string::npos);
    }
    for (const char* key : {"F12", "Home", "F1", "right drag", "wheel"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

}  // namespace
