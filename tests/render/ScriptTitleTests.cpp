// Titles in the scripts podcasts are written in, as the medium widget sets them: each
// drawn in a real face, right-to-left ones running right to left and cut at their
// logical end.

#include "RenderFixtures.h"

#include <gmock/gmock.h>

#include <pango/pango.h>

#include <string>
#include <vector>

namespace {

using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const Font titleFont = Font::system(15, Font::Weight::bold);

TextMeasureRequest titleRequest(std::string text, std::optional<int> lineLimit, double maxWidth) {
    return {std::move(text), titleFont, lineLimit, TextAlignment::leading, maxWidth};
}

struct Title {
    const char* script;
    std::string text;
    bool rightToLeft = false;
};

const std::vector<Title> titles = {
    {"Arabic", "بودكاست التاريخ: الحلقة الثالثة عن المدن القديمة", true},
    {"Hebrew", "הפודקאסט של הבוקר: פרק שלישי על ערים עתיקות", true},
    {"Persian", "پادکست فارسی: قسمت سوم گفتگو درباره شهرهای کهن", true},
    {"Devanagari", "हिंदी पॉडकास्ट: पुराने शहरों पर तीसरा एपिसोड"},
    {"Bengali", "বাংলা পডকাস্ট: পুরনো শহর নিয়ে তৃতীয় পর্ব"},
    {"Tamil", "தமிழ் வலையொலி: பழைய நகரங்கள் மூன்றாம் பகுதி"},
    {"Thai", "พอดแคสต์ภาษาไทย ตอนที่สามเรื่องเมืองเก่า"},
    {"Korean", "한국어 팟캐스트: 오래된 도시 세 번째 에피소드"},
    {"Greek", "Ελληνικό podcast: τρίτο επεισόδιο για παλιές πόλεις"},
    {"Cyrillic", "Подкаст об истории: третий выпуск о старых городах"},
    {"Georgian", "ქართული პოდკასტი: მესამე ეპიზოდი ძველ ქალაქებზე"},
    {"Armenian", "Հայկական փոդքաստ. երրորդ դրվագ հին քաղաքների մասին"},
    {"Ethiopic", "የአማርኛ ፖድካስት፡ ስለ ጥንታዊ ከተሞች ሦስተኛ ክፍል"},
    {"Latin and Arabic", "Tech Talk بالعربية: episode 3 عن الذكاء"},
};

TEST(ScriptTitles, EveryScriptIsDrawnInARealFace) {
    for (const Title& title : titles) {
        SCOPED_TRACE(title.script);
        const TextMeasureRequest request = titleRequest(title.text, 2, 200);
        EXPECT_EQ(sharedRenderer().measurer().missingGlyphs(request), 0u);
        // Nor in the monospaced face that happens to have a script.
        EXPECT_THAT(sharedRenderer().measurer().faceNames(request), Each(Not(HasSubstr("Mono"))));
    }
}

TEST(ScriptTitles, RightToLeftTitlesRunRightToLeftAndAreCutAtTheirLogicalEnd) {
    const PangoFontContext fonts;
    for (const Title& title : titles) {
        if (!title.rightToLeft) continue;
        SCOPED_TRACE(title.script);
        const MeasuredText measured = sharedRenderer().measurer().measure(titleRequest(title.text, 1, 150));
        ASSERT_EQ(measured.lines.size(), 1u);
        const std::string& line = measured.lines.front().text;
        ASSERT_THAT(line, EndsWith("…"));
        // What is shown is the title's beginning: the cut is at its logical end.
        const std::string shown = line.substr(0, line.size() - std::string("…").size());
        EXPECT_THAT(title.text, StartsWith(shown));
        EXPECT_GT(shown.size(), 10u);

        // Drawn, the line runs right to left: its first character at the right, the
        // ellipsis at the left.
        const auto lock = fonts.lock();
        const PangoContextPtr context = fonts.makeContext(fonts.needsFallback(line, titleFont.design));
        const PangoLayoutPtr layout = PangoFontContext::makeLayout(context.get(), line, titleFont);
        PangoRectangle first, ellipsis;
        pango_layout_index_to_pos(layout.get(), 0, &first);
        pango_layout_index_to_pos(layout.get(), static_cast<int>(shown.size()), &ellipsis);
        EXPECT_LT(ellipsis.x, first.x);
        EXPECT_NEAR(pango_units_to_double(std::max(first.x, first.x + first.width)),
                    measured.lines.front().width, 1);
    }
}

}  // namespace
