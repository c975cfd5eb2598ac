// The look's options as both programs parse them: each value accepted or refused with its
// line, and the one rule between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shared/look_options.h"
#include "app/window/viewer_options.h"
#include "tools/ifsrender/render_command.h"

namespace {

// One command line with the outcome both programs must give. The same row feeds the viewer's test
// and ifsrender's, so a value taken by one and refused by the other fails. expected is compared
// only for accepted rows, so refused rows leave it out.
struct LookCase {
    std::vector<std::string> args;
    std::string error;  // "" when accepted
    LookOptions expected{};
};

// Starts from the default LookOptions, so a row names just the fields it changes, and a parser
// that also disturbs another compared field fails against that field's default.
LookOptions with(void (*change)(LookOptions&)) {
    LookOptions look;
    change(look);
    return look;
}

// Ranges are tested on both sides of their ends: --point-size takes 1 and 64 and refuses 0 and 65.
// Spelling counts as well as value, so 0002 and +2 are refused although both would read as 2. In
// the last row the raw escape byte must come back as the visible text \x1b, so that an error line
// cannot drive the terminal.
const LookCase CASES[] = {
    {{"--color", "grey"}, "", with([](LookOptions& o) { o.colour = ColourMode::Grey; })},
    {{"--color", "auto"}, ""},
    {{"--color", "gray"}, "bad --color 'gray' (auto or grey)"},
    {{"--shade", "smooth"}, "", with([](LookOptions& o) { o.shade = ShadeMode::Smooth; })},
    {{"--shade", "Smooth"}, "bad --shade 'Smooth' (flat or smooth)"},
    {{"--shade", "smooth", "--crease", "0"}, "",
     with([](LookOptions& o) { o.shade = ShadeMode::Smooth, o.creaseDegrees = 0, o.creaseGiven = true; })},
    {{"--shade", "smooth", "--crease", "180"}, "",
     with([](LookOptions& o) { o.shade = ShadeMode::Smooth, o.creaseDegrees = 180, o.creaseGiven = true; })},
    {{"--shade", "smooth", "--crease", "37.5"}, "",
     with([](LookOptions& o) { o.shade = ShadeMode::Smooth, o.creaseDegrees = 37.5, o.creaseGiven = true; })},
    {{"--shade", "smooth", "--crease", "180.5"}, "bad --crease '180.5' (degrees from 0 to 180)"},
    {{"--shade", "smooth", "--crease", "-1"}, "bad --crease '-1' (degrees from 0 to 180)"},
    {{"--shade", "smooth", "--crease", "nan"}, "bad --crease 'nan' (degrees from 0 to 180)"},
    {{"--shade", "smooth", "--crease", " 30"}, "bad --crease ' 30' (degrees from 0 to 180)"},
    {{"--shade", "smooth", "--crease", "30x"}, "bad --crease '30x' (degrees from 0 to 180)"},
    {{"--crease", "30"}, "--crease sets which edges smooth shading keeps; it needs --shade smooth"},
    {{"--point-size", "1"}, "", with([](LookOptions& o) { o.pointSize = 1; })},
    {{"--point-size", "64"}, "", with([](LookOptions& o) { o.pointSize = 64; })},
    {{"--point-size", "65"}, "bad --point-size '65' (pixels from 1 to 64)"},
    {{"--point-size", "0"}, "bad --point-size '0' (pixels from 1 to 64)"},
    {{"--point-size", "0002"}, "bad --point-size '0002' (pixels from 1 to 64)"},
    {{"--point-size", "+2"}, "bad --point-size '+2' (pixels from 1 to 64)"},
    {{"--background", "#1a2B3c"}, "", with([](LookOptions& o) { o.background = 0x1A2B3C; })},
    {{"--background", "white"}, "", with([](LookOptions& o) { o.background = 0xFFFFFF; })},
    {{"--background", "black"}, "", with([](LookOptions& o) { o.background = 0x000000; })},
    {{"--background", "lightgray"}, "", with([](LookOptions& o) { o.background = 0xC0C0C0; })},
    {{"--background", "#1a2b3"},
     "bad --background '#1a2b3' (#rrggbb, or black, white, grey, gray, darkgrey, darkgray, "
     "lightgrey, lightgray)"},
    {{"--background", "#1a2b3g"},
     "bad --background '#1a2b3g' (#rrggbb, or black, white, grey, gray, darkgrey, darkgray, "
     "lightgrey, lightgray)"},
    {{"--background", "\x1b[2J"},
     "bad --background '\\x1b[2J' (#rrggbb, or black, white, grey, gray, darkgrey, darkgray, "
     "lightgrey, lightgray)"},
};

class LookOptionsTest : public testing::TestWithParam<LookCase> {};

TEST_P(LookOptionsTest, ViewerParsesThem) {
    const LookCase& c = GetParam();
    std::vector<std::string> words{"ifsview"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so the loop takes references and words must not
    // grow or change after this.
    for (std::string& word : words) argv.push_back(word.data());
    // As in main, a null pointer ends the array but is not counted: the call below passes
    // words.size(), not argv.size().
    argv.push_back(nullptr);
    ViewerOptions options;
    EXPECT_EQ(parseViewerOptions(static_cast<int>(words.size()), argv.data(), options), c.error);
    if (!c.error.empty()) return;
    const LookOptions& look = options.look;
    EXPECT_EQ(look.colour, c.expected.colour);
    EXPECT_EQ(look.shade, c.expected.shade);
    EXPECT_EQ(look.creaseDegrees, c.expected.creaseDegrees);
    EXPECT_EQ(look.pointSize, c.expected.pointSize);
    // The background is optional, so black, 0x000000, differs from none given, which is what the
    // rows without --background expect.
    EXPECT_EQ(look.background, c.expected.background);
}

// ifsrender takes the same values and refuses the same ones, its --background also
// transparent (so its line names it too).
TEST_P(LookOptionsTest, IfsrenderParsesThem) {
    const LookCase& c = GetParam();
    // Unlike the viewer's words these hold no program name. The model and --out come first so that
    // the look options alone decide the outcome.
    std::vector<std::string> args{"m.ifs", "--out", "f.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string error = c.error;
    const std::string names = "lightgrey, lightgray)";
    // rfind with position 0 matches only at the start of the line. The last 21 characters, the
    // length of names, are then swapped for the longer ending, so the table holds one wording for
    // both programs.
    if (error.rfind("bad --background", 0) == 0) error.replace(error.size() - names.size(), names.size(), "lightgrey, lightgray, or transparent)");
    RenderOptions options;
    EXPECT_EQ(parseCommandLine(args, options), error);
    if (!error.empty()) return;
    EXPECT_EQ(options.look.colour, c.expected.colour);
    EXPECT_EQ(options.look.shade, c.expected.shade);
    EXPECT_EQ(options.look.creaseDegrees, c.expected.creaseDegrees);
    EXPECT_EQ(options.look.pointSize, c.expected.pointSize);
    EXPECT_EQ(options.look.background, c.expected.background);
    // No row asks for transparent, so an ordinary colour must leave the flag unset.
    EXPECT_FALSE(options.transparent);
}

// transparent is a background of ifsrender's pictures alone: the window has no alpha.
TEST(LookOptions, TransparentIsForPicturesAlone) {
    RenderOptions render;
    ASSERT_EQ(parseCommandLine({"m.ifs", "--out", "f.png", "--background", "transparent"}, render), "");
    EXPECT_TRUE(render.transparent);
    // Transparency is carried by its own flag, and no colour is stored beside it.
    EXPECT_FALSE(render.look.background.has_value());
    std::vector<std::string> words{"ifsview", "--background", "transparent"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ViewerOptions viewer;
    // The viewer knows the word and answers with a line of its own instead of the usual bad
    // --background one.
    EXPECT_EQ(parseViewerOptions(static_cast<int>(words.size()), argv.data(), viewer),
              "--background transparent is for ifsrender's pictures; the window's background is a colour "
              "(#rrggbb, or black, white, grey, gray, darkgrey, darkgray, lightgrey, lightgray)");
}

INSTANTIATE_TEST_SUITE_P(Table, LookOptionsTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<LookCase>& info) {
                             // gtest wants unique names of letters, digits and underscores, which
                             // the values themselves, such as #1a2B3c, would not give.
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
