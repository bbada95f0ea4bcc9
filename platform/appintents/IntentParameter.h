#pragma once

#include "platform/appintents/LocalizedStringResource.h"
#include "platform/foundation/Expected.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

// How a parameter takes its value when the intent is chained after another one.
enum class InputConnectionBehavior { default_, connectToPreviousIntentResult };

// How the system lets the user type a text parameter, when it asks for one.
struct IntentInputOptions {
    bool multiline = false;
    bool autocorrect = true;
    bool operator==(const IntentInputOptions&) const = default;
};

// What the system asks when a parameter needs a value from the user.
struct IntentDialog {
    LocalizedStringResource text;
    bool operator==(const IntentDialog&) const = default;
};

// A parameter seen without its value type: how the host stores a parameter with the
// button that holds the intent and restores it before performing.
class AnyIntentParameter {
public:
    virtual ~AnyIntentParameter() = default;
    // The value as JSON; null when the parameter has none.
    virtual nlohmann::json jsonValue() const = 0;
    // Sets the value from JSON: null removes it, a value of another kind fails.
    virtual Status setJSONValue(const nlohmann::json& json) = 0;

protected:
    AnyIntentParameter() = default;
    AnyIntentParameter(const AnyIntentParameter&) = default;
    AnyIntentParameter& operator=(const AnyIntentParameter&) = default;
};

template <class Value>
concept IntentParameterValue = std::same_as<Value, std::string> || std::same_as<Value, bool> ||
    std::same_as<Value, std::int64_t> || std::same_as<Value, double>;

// One parameter of an intent, keeping every argument it was declared with.
template <IntentParameterValue Value>
class IntentParameter final : public AnyIntentParameter {
public:
    IntentParameter(LocalizedStringResource title, std::optional<LocalizedStringResource> description,
                    std::optional<Value> defaultValue, std::optional<IntentInputOptions> inputOptions,
                    std::optional<IntentDialog> requestValueDialog,
                    InputConnectionBehavior inputConnectionBehavior)
        : m_title(std::move(title)),
          m_description(std::move(description)),
          m_default(std::move(defaultValue)),
          m_inputOptions(std::move(inputOptions)),
          m_requestValueDialog(std::move(requestValueDialog)),
          m_inputConnectionBehavior(inputConnectionBehavior) {}

    const LocalizedStringResource& title() const { return m_title; }
    const std::optional<LocalizedStringResource>& description() const { return m_description; }
    const std::optional<Value>& defaultValue() const { return m_default; }
    const std::optional<IntentInputOptions>& inputOptions() const { return m_inputOptions; }
    const std::optional<IntentDialog>& requestValueDialog() const { return m_requestValueDialog; }
    InputConnectionBehavior inputConnectionBehavior() const { return m_inputConnectionBehavior; }

    // The value set, else the default, else none.
    std::optional<Value> value() const { return m_value ? m_value : m_default; }
    void setValue(Value value) { m_value = std::move(value); }
    void removeValue() { m_value.reset(); }

    nlohmann::json jsonValue() const override {
        const std::optional<Value> current = value();
        if (!current) return nullptr;
        return *current;
    }

    Status setJSONValue(const nlohmann::json& json) override {
        if (json.is_null()) {
            removeValue();
            return success();
        }
        if constexpr (std::same_as<Value, std::string>) {
            if (!json.is_string()) return Error{"typeMismatch: expected String"};
            m_value = json.get<std::string>();
        } else if constexpr (std::same_as<Value, bool>) {
            if (!json.is_boolean()) return Error{"typeMismatch: expected Bool"};
            m_value = json.get<bool>();
        } else if constexpr (std::same_as<Value, std::int64_t>) {
            if (json.is_number_unsigned() &&
                json.get<std::uint64_t>() <=
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                m_value = static_cast<std::int64_t>(json.get<std::uint64_t>());
            else if (json.is_number_integer() && !json.is_number_unsigned())
                m_value = json.get<std::int64_t>();
            else
                return Error{"typeMismatch: expected Int64"};
        } else {
            if (!json.is_number()) return Error{"typeMismatch: expected Double"};
            m_value = json.get<double>();
        }
        return success();
    }

private:
    LocalizedStringResource m_title;
    std::optional<LocalizedStringResource> m_description;
    std::optional<Value> m_default;
    std::optional<IntentInputOptions> m_inputOptions;
    std::optional<IntentDialog> m_requestValueDialog;
    InputConnectionBehavior m_inputConnectionBehavior;
    std::optional<Value> m_value;
};
