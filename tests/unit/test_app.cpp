// The application steps: the console set-up (prompt, the word read, the path built, the
// starting scene), the keyboard bindings and the draining of SDL's event queue.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/globals.h"
#include "io/ifs/ifs_writer.h"
#include "support/cameras.h"

namespace {

// Expected byte for byte. The prompt ends without a line break, so whatever the program prints
// next follows it directly, and the tests split the output at its length.
const std::string PROMPT = "Zadej soubor s objektem *.ifs:\ndata\\";
const std::string CANNOT_OPEN = "error: soubor nelze otevrit (existuje?)\n";

// A stream holding the given text, as standard input would.
FILE* streamOf(const std::string& text) {
    FILE* file = std::tmpfile();
    if (!file) return nullptr;
    std::fwrite(text.data(), 1, text.size(), file);
    // Writing leaves the position at the end, so without this the reader would find no input.
    std::rewind(file);
    return file;
}

// The name is what tells a test which file was loaded. The half in the third vertex shows the
// scale on a second axis: at 100 it becomes (100, 0, 50).
IfsModel triangleNamed(const std::string& name) {
    return IfsModel{name, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0.5f}}, {{0, 1, 2}}};
}

// Runs in a fresh temporary working directory holding data/, with an empty mesh and the
// camera and light in their all-zero state; everything is put back afterwards.
class SceneSetupTest : public testing::Test {
protected:
    void SetUp() override {
        savedCamera_ = *g_camera;
        savedLight_ = *g_light;
        *g_camera = Camera();
        *g_light = OrbitLight();
        // The mesh is emptied rather than saved, so a test must not count on one loaded earlier.
        g_mesh->release();
        g_mesh->scale = 1.0;

        std::string pattern =
            (std::filesystem::temp_directory_path() / "ifsview-app-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // buffer, and pattern holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(folder_ / "data" / "sub");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the process does not stay in a directory that
        // is gone.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
        g_mesh->release();
        g_mesh->scale = 1.0;
        *g_camera = savedCamera_;
        *g_light = savedLight_;
    }

    static void writeMesh(const std::string& relativePath, const std::string& modelName) {
        ASSERT_TRUE(writeIfsFile(relativePath, triangleNamed(modelName))) << relativePath;
    }

    // setupScene on the given standard input; its console output and result.
    static std::string runSetup(const std::string& input, int& result) {
        FILE* in = streamOf(input);
        if (!in) {
            ADD_FAILURE() << "no temporary file";
            result = 0;
            return "";
        }
        testing::internal::CaptureStdout();
        result = setupScene(in);
        std::string output = testing::internal::GetCapturedStdout();
        std::fclose(in);
        return output;
    }

private:
    Camera savedCamera_;
    OrbitLight savedLight_;
    std::filesystem::path folder_, previous_;
};

TEST_F(SceneSetupTest, NameTypedBuildsThePathBelowData) {
    // Three lengths around the limit, each file with its own model name: a cut one character early
    // or late would load a neighbour and show the wrong name.
    const std::string a106(106, 'a'), a107(107, 'a'), a108(108, 'a');
    writeMesh("data/cube.ifs", "cube");
    writeMesh("data/my", "my");
    writeMesh("data/sub/inner.ifs", "inner");
    // Only the name cut at its 107th character may be found.
    writeMesh("data/" + a106, "cut at 106");
    writeMesh("data/" + a107, "cut at 107");
    writeMesh("data/" + a108, "cut at 108");

    struct Case {
        const char* what;
        std::string input;
        const char* loaded;  // the model name of the file read; null when none is
    };
    // A null loaded means that both the result -1 and the error text are expected. The single dot
    // names data itself, which exists but is a folder, and must fail like a missing file.
    const Case cases[] = {
        {"a name and Enter", "cube.ifs\n", "cube"},
        {"blank lines and blanks first", "\n\n  \t cube.ifs\n", "cube"},
        {"input ending right after the name", "cube.ifs", "cube"},
        {"only the first word", "my model.ifs\n", "my"},
        {"backslashes name folders", "sub\\inner.ifs\n", "inner"},
        {"a 200-character word", std::string(200, 'a') + "\n", "cut at 107"},
        {"a name that names no file", "missing.ifs\n", nullptr},
        {"the folder itself", ".\n", nullptr},
        {"end of input before a word", "", nullptr},
        {"only white space", " \n\t\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a name left by the case before could pass for this one's, or break the null
        // check after a failed load.
        g_mesh->release();
        int result = 0;
        const std::string output = runSetup(c.input, result);
        ASSERT_GE(output.size(), PROMPT.size());
        EXPECT_EQ(output.substr(0, PROMPT.size()), PROMPT);
        if (c.loaded) {
            EXPECT_EQ(result, 0);
            ASSERT_NE(g_mesh->name, nullptr);
            EXPECT_STREQ(g_mesh->name, c.loaded);
            // The counts 3 and 1 are those of triangleNamed. Comparing the whole rest of the
            // output also shows that nothing else was printed.
            EXPECT_EQ(output.substr(PROMPT.size()),
                      std::string("IFS\nverze: 1.0\nJmeno modelu: ") + c.loaded +
                          "\nNacitam: 3 vrcholu!\nnacitam: 1 trojuhelniku!\n");
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(output, PROMPT + CANNOT_OPEN);
            EXPECT_EQ(g_mesh->name, nullptr);
        }
    }
}

// Shared by the tests of a successful and a failed load. The fixture starts camera and light from
// all zeros, so the non-zero values here must come from the set-up.
void expectStartingCameraAndLight() {
    EXPECT_TRUE(sameVector(g_camera->position, {0, 0, -500}));
    EXPECT_TRUE(sameVector(g_camera->forward, {0, 0, 1}));
    EXPECT_TRUE(sameVector(g_camera->up, {0, 1, 0}));
    EXPECT_TRUE(sameVector(g_light->centre, {0, 300, 0}));
    EXPECT_EQ(g_light->radius, 400.0);
    EXPECT_EQ(g_light->step, 0.1);
    EXPECT_EQ(g_light->angle, 0.0);
}

TEST_F(SceneSetupTest, StartingSceneAfterALoad) {
    writeMesh("data/cube.ifs", "cube");
    // Starts at the value that would fail, so a result never written cannot pass.
    int result = -1;
    runSetup("cube.ifs\n", result);
    ASSERT_EQ(result, 0);
    expectStartingCameraAndLight();
    EXPECT_EQ(g_mesh->scale, 100.0);
    ASSERT_EQ(g_mesh->vertexCount, 3u);
    EXPECT_TRUE(sameVector(g_mesh->worldVertices[2], {100, 0, 50}));

    // The light's first step.
    advanceScene();
    // The angle is expected to move from 0 to 0.1 before the position is worked out: x is about
    // 398.0 and z about 39.9, while y stays at the centre's 300. The camera must not move.
    EXPECT_EQ(g_light->angle, 0.1);
    EXPECT_EQ(g_light->position.x, 400 * std::cos(0.1));
    EXPECT_EQ(g_light->position.y, 300.0);
    EXPECT_EQ(g_light->position.z, 400 * std::sin(0.1));
    EXPECT_TRUE(sameVector(g_camera->position, {0, 0, -500}));
}

TEST_F(SceneSetupTest, CameraAndLightArePlacedEvenWhenTheLoadFails) {
    int result = 0;
    runSetup("missing.ifs\n", result);
    EXPECT_EQ(result, -1);
    expectStartingCameraAndLight();
    // The scale is still SetUp's 1.0, where a successful load makes it 100.
    EXPECT_EQ(g_mesh->scale, 1.0);
}

// ---------------------------------------------------------------------------------------

class KeysTest : public testing::Test {
protected:
    void SetUp() override {
        savedCamera_ = *g_camera;
        // g_keys is global and outlives a test, so it is cleared before and after; a key left at 1
        // could move the camera in the next test.
        std::memset(g_keys, 0, sizeof g_keys);
    }
    void TearDown() override {
        std::memset(g_keys, 0, sizeof g_keys);
        *g_camera = savedCamera_;
    }

    // The starting camera, turned a little so that its axes are all oblique.
    static Camera obliqueCamera() {
        // The same calls in the same order rebuild the same camera, so tests make a fresh copy for
        // the expected value instead of keeping one.
        Camera camera;
        camera.setPosition(0, 0, -500);
        camera.setForward(0, 0, 1);
        camera.setUp(0, 1, 0);
        camera.yaw(0.3);
        camera.pitch(0.2);
        camera.roll(0.1);
        return camera;
    }

private:
    Camera savedCamera_;
};

struct Binding {
    SDLKey key;
    std::function<void(Camera&)> apply;
};

// The key table in its order of application.
const std::vector<Binding>& bindings() {
    // Order matters: turns about different axes do not commute, so swapping two rows can change
    // the result when several keys are held. Opposite keys carry the same amount with the sign
    // reversed.
    static const std::vector<Binding> table = {
        {SDLK_w, [](Camera& c) { c.moveForward(5.0); }},
        {SDLK_s, [](Camera& c) { c.moveForward(-5.0); }},
        {SDLK_a, [](Camera& c) { c.moveSideways(-5.0); }},
        {SDLK_d, [](Camera& c) { c.moveSideways(5.0); }},
        {SDLK_q, [](Camera& c) { c.moveUp(5.0); }},
        {SDLK_e, [](Camera& c) { c.moveUp(-5.0); }},
        {SDLK_UP, [](Camera& c) { c.pitch(0.05); }},
        {SDLK_DOWN, [](Camera& c) { c.pitch(-0.05); }},
        {SDLK_LEFT, [](Camera& c) { c.yaw(0.05); }},
        {SDLK_RIGHT, [](Camera& c) { c.yaw(-0.05); }},
        {SDLK_z, [](Camera& c) { c.roll(0.05); }},
        {SDLK_c, [](Camera& c) { c.roll(-0.05); }},
    };
    return table;
}

TEST_F(KeysTest, NoKeyHeldLeavesTheCamera) {
    *g_camera = obliqueCamera();
    applyKeys();
    EXPECT_TRUE(sameCamera(*g_camera, obliqueCamera()));
}

TEST_F(KeysTest, EachKeyAppliesItsOperation) {
    for (const Binding& binding : bindings()) {
        SCOPED_TRACE(SDL_GetKeyName(binding.key));
        *g_camera = obliqueCamera();
        g_keys[binding.key] = 1;
        applyKeys();
        g_keys[binding.key] = 0;
        Camera expected = obliqueCamera();
        binding.apply(expected);
        EXPECT_TRUE(sameCamera(*g_camera, expected));
        // Guards against a binding that changes nothing, for which the comparison above would pass
        // even if applyKeys ignored the key.
        EXPECT_FALSE(sameCamera(*g_camera, obliqueCamera()));
    }
}

TEST_F(KeysTest, AllKeysHeldApplyInTableOrder) {
    Camera expected = obliqueCamera();
    for (const Binding& binding : bindings()) {
        g_keys[binding.key] = 1;
        binding.apply(expected);
    }
    *g_camera = obliqueCamera();
    applyKeys();
    EXPECT_TRUE(sameCamera(*g_camera, expected));
}

TEST_F(KeysTest, UpAndLeftPitchBeforeTheyYaw) {
    Camera pitchFirst = obliqueCamera(), yawFirst = obliqueCamera();
    pitchFirst.pitch(0.05);
    pitchFirst.yaw(0.05);
    yawFirst.yaw(0.05);
    yawFirst.pitch(0.05);
    // If both orders gave the same camera, the last check would prove nothing about the order.
    ASSERT_FALSE(sameCamera(pitchFirst, yawFirst));

    g_keys[SDLK_UP] = 1;
    g_keys[SDLK_LEFT] = 1;
    *g_camera = obliqueCamera();
    applyKeys();
    EXPECT_TRUE(sameCamera(*g_camera, pitchFirst));
}

TEST_F(KeysTest, WHeldForTenFramesFromTheStart) {
    placeCameraAndLight();
    g_keys[SDLK_w] = 1;
    for (int i = 0; i < 10; ++i) applyKeys();
    // Ten steps of 5 along forward (0, 0, 1) bring z from -500 to -450.
    EXPECT_TRUE(sameVector(g_camera->position, {0, 0, -450}));
}

TEST_F(KeysTest, KeysOutsideTheTableDoNothing) {
    // 'W' is code 87, while the letter keys use lowercase codes such as SDLK_w, so the capital is
    // a different entry. SDLK_LAST - 1 is the highest code tried in g_keys.
    const int others[] = {SDLK_ESCAPE, SDLK_x, SDLK_SPACE, SDLK_LSHIFT, SDLK_KP8,
                          'W', SDLK_LAST - 1};
    for (int key : others) {
        SCOPED_TRACE(key);
        *g_camera = obliqueCamera();
        g_keys[key] = 1;
        applyKeys();
        g_keys[key] = 0;
        EXPECT_TRUE(sameCamera(*g_camera, obliqueCamera()));
    }
    EXPECT_EQ(isKeyDown(-1), 0);
    EXPECT_EQ(isKeyDown(SDLK_LAST), 0);
}

// ---------------------------------------------------------------------------------------

class EventsTest : public testing::Test {
protected:
    void SetUp() override {
        // Must be set before SDL starts its video, as the driver is chosen then; the dummy one
        // needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_Event stray;
        // Starting video can queue events of its own, and these would mix with the ones a test
        // pushes.
        while (SDL_PollEvent(&stray)) {
        }
        std::memset(g_keys, 0, sizeof g_keys);
    }
    void TearDown() override {
        std::memset(g_keys, 0, sizeof g_keys);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

SDL_Event keyEvent(Uint8 type, int key) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDLKey>(key);
    return event;
}

SDL_Event plainEvent(Uint8 type) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    return event;
}

TEST_F(EventsTest, DrainTakesEveryPendingEvent) {
    struct Case {
        const char* what;
        std::vector<SDL_Event> events;
        bool quit;
        std::vector<int> held;  // keys whose entry is 1 afterwards; every other is 0
    };
    // Events apply in queue order, so the last one for a key decides its entry. A request to quit
    // must not end the drain: keys queued behind Escape or the window's closing are still
    // recorded, and Escape gets its own entry too.
    const Case cases[] = {
        {"nothing pending", {}, false, {}},
        {"a key pressed", {keyEvent(SDL_KEYDOWN, SDLK_w)}, false, {SDLK_w}},
        {"pressed and released in one drain",
         {keyEvent(SDL_KEYDOWN, SDLK_w), keyEvent(SDL_KEYUP, SDLK_w)}, false, {}},
        {"released, then pressed again",
         {keyEvent(SDL_KEYUP, SDLK_w), keyEvent(SDL_KEYDOWN, SDLK_w)}, false, {SDLK_w}},
        {"Escape, and keys behind it still recorded",
         {keyEvent(SDL_KEYDOWN, SDLK_ESCAPE), keyEvent(SDL_KEYDOWN, SDLK_a),
          keyEvent(SDL_KEYDOWN, SDLK_UP)},
         true, {SDLK_ESCAPE, SDLK_a, SDLK_UP}},
        {"Escape released", {keyEvent(SDL_KEYUP, SDLK_ESCAPE)}, false, {}},
        {"the window closed", {plainEvent(SDL_QUIT), keyEvent(SDL_KEYDOWN, SDLK_d)}, true,
         {SDLK_d}},
        {"other events ignored", {plainEvent(SDL_MOUSEMOTION), plainEvent(SDL_ACTIVEEVENT)}, false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keys held in the case before would otherwise remain and show up in this one's list.
        std::memset(g_keys, 0, sizeof g_keys);
        for (SDL_Event event : c.events) ASSERT_EQ(SDL_PushEvent(&event), 0);
        EXPECT_EQ(drainEvents(), c.quit);
        std::vector<int> held;
        // Collects codes in ascending order, so a case must list its held keys that way: Escape
        // 27, a 97, Up 273.
        for (int key = 0; key < SDLK_LAST; ++key)
            if (g_keys[key]) held.push_back(key);
        EXPECT_EQ(held, c.held);
        SDL_Event left;
        EXPECT_EQ(SDL_PollEvent(&left), 0) << "the queue is not empty";
    }
}

TEST_F(EventsTest, HeldKeyStaysDownUntilItsRelease) {
    SDL_Event down = keyEvent(SDL_KEYDOWN, SDLK_s);
    SDL_PushEvent(&down);
    EXPECT_FALSE(drainEvents());
    // With no new events the entry must stay 1: it is a state kept until the release, not a sign
    // that a press has just come in.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(drainEvents());
        EXPECT_EQ(g_keys[SDLK_s], 1);
    }
    SDL_Event up = keyEvent(SDL_KEYUP, SDLK_s);
    SDL_PushEvent(&up);
    EXPECT_FALSE(drainEvents());
    EXPECT_EQ(g_keys[SDLK_s], 0);
}

}  // namespace
