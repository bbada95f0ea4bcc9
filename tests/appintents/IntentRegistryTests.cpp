/*
 * Checks that the registry turns a type name and a JSON object of parameters back into a working
 * intent, and that it refuses what does not fit. A small sample intent is registered before each
 * test. The tests then go through make(), setParameterValues() or typeInfo(), and where values
 * matter they compare them with parameterValues(), the stored form.
 */
#include "platform/appintents/IntentRegistry.h"
#include "platform/appintents/SystemIntent.h"

#include <gtest/gtest.h>

namespace {

// An intent with two parameters, one of them with a default, to restore into.
class SeekIntent final : public SystemIntent {
public:
    static LocalizedStringResource title() { return "Seek"; }
    static constexpr bool openAppWhenRun = true;

    // The offset declares no default, so the constructor gives it a value. A fresh intent is
    // therefore stored as {"offset": 0, "label": "start"}.
    SeekIntent() { m_offset.setValue(0); }

    std::string intentTypeName() const override { return "SeekIntent"; }
    Expected<IntentResult> perform() const override { return IntentResult::result(); }

    std::optional<std::int64_t> offset() const { return m_offset.value(); }
    std::optional<std::string> label() const { return m_label.value(); }

protected:
    // The names are the keys of the stored form. The pointers lead to this object's own members,
    // so the list must not be used after the intent is gone.
    std::vector<NamedParameter> parameters() override { return {{"offset", &m_offset}, {"label", &m_label}}; }

private:
    // The third argument is the default: unset for the offset, "start" for the label.
    IntentParameter<std::int64_t> m_offset{"offset",     std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, InputConnectionBehavior::default_};
    IntentParameter<std::string> m_label{"label",      std::nullopt, std::string("start"),
                                         std::nullopt, std::nullopt, InputConnectionBehavior::default_};
};

class IntentRegistryTest : public testing::Test {
protected:
    // Runs before every test of the fixture, so registering the same type under its own name again
    // has to succeed. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(IntentRegistry::registerType<SeekIntent>("SeekIntent").hasValue()); }
};

TEST_F(IntentRegistryTest, MakesAnIntentAgainFromItsStoredForm) {
    SeekIntent original;
    const Expected<std::unique_ptr<AppIntent>> restored =
        IntentRegistry::make("SeekIntent", nlohmann::json{{"offset", 30}, {"label", "chapter 2"}});
    ASSERT_TRUE(restored.hasValue()) << restored.error().message;
    // A cast to a reference throws std::bad_cast when the registry has built some other type, so
    // the test fails here instead of reading through a null pointer.
    const auto& seek = dynamic_cast<const SeekIntent&>(**restored);
    EXPECT_EQ(seek.offset(), 30);
    EXPECT_EQ(seek.label(), "chapter 2");
    EXPECT_EQ(seek.kind(), IntentKind::system);

    // The stored form of a fresh intent makes the same intent again; null falls back to the default.
    EXPECT_EQ(original.parameterValues(), (nlohmann::json{{"offset", 0}, {"label", "start"}}));
    auto fallback = IntentRegistry::make("SeekIntent", nlohmann::json{{"offset", -5}, {"label", nullptr}});
    ASSERT_TRUE(fallback.hasValue()) << fallback.error().message;
    EXPECT_EQ((*fallback)->parameterValues(), (nlohmann::json{{"offset", -5}, {"label", "start"}}));
}

TEST_F(IntentRegistryTest, RefusesUnknownTypesAndParametersThatDoNotFit) {
    // Each row breaks one rule. Leaving the label out is refused even though it has a default;
    // only an explicit null, as in the test above, falls back to it.
    const struct {
        const char* name;
        const char* typeName;
        nlohmann::json parameters;
    } cases[] = {
        {"unknown type", "NoSuchIntent", nlohmann::json::object()},
        {"not an object", "SeekIntent", nlohmann::json::array()},
        {"missing parameter", "SeekIntent", nlohmann::json{{"offset", 1}}},
        {"unknown parameter", "SeekIntent", nlohmann::json{{"offset", 1}, {"label", "a"}, {"speed", 2}}},
        {"wrong kind", "SeekIntent", nlohmann::json{{"offset", "1"}, {"label", "a"}}},
        {"fraction for an integer", "SeekIntent", nlohmann::json{{"offset", 1.5}, {"label", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IntentRegistry::make(c.typeName, c.parameters).hasValue());
    }

    // A value of the wrong kind leaves the intent as it was.
    SeekIntent intent;
    // The offset 9 fits and stands before the label that does not. Finding 0 afterwards shows that
    // no value is applied unless all of them fit.
    EXPECT_FALSE(intent.setParameterValues(nlohmann::json{{"offset", 9}, {"label", 3}}).hasValue());
    EXPECT_EQ(intent.parameterValues(), (nlohmann::json{{"offset", 0}, {"label", "start"}}));
}

TEST_F(IntentRegistryTest, KeepsTheTypeLevelValuesAndDefaults) {
    const std::optional<IntentTypeInfo> info = IntentRegistry::typeInfo("SeekIntent");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->title, LocalizedStringResource("Seek"));
    EXPECT_EQ(info->kind, IntentKind::system);
    EXPECT_TRUE(info->openAppWhenRun);
    EXPECT_TRUE(info->isDiscoverable);  // not declared: the framework's default
    EXPECT_FALSE(info->description.has_value());

    // A name other than the one the type reports would make intents no one can find again.
    EXPECT_FALSE(IntentRegistry::registerType<SeekIntent>("Seek").hasValue());
    // A refused registration must leave no entry behind under the wrong name.
    EXPECT_FALSE(IntentRegistry::typeInfo("Seek").has_value());
}

}  // namespace
