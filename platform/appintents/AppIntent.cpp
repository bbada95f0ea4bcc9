#include "platform/appintents/AppIntent.h"

#include <set>

nlohmann::json AppIntent::parameterValues() const {
    nlohmann::json values = nlohmann::json::object();
    // parameters() hands out the parameters for writing as well; here they are only read.
    for (const NamedParameter& named : const_cast<AppIntent*>(this)->parameters())
        values[std::string(named.name)] = named.parameter->jsonValue();
    return values;
}

Status AppIntent::setParameterValues(const nlohmann::json& values) {
    if (!values.is_object()) return Error{"the parameters of " + intentTypeName() + " are not a JSON object"};
    const std::vector<NamedParameter> declared = parameters();
    std::set<std::string, std::less<>> names;
    for (const NamedParameter& named : declared) names.emplace(named.name);
    for (const auto& item : values.items())
        if (!names.contains(item.key()))
            return Error{intentTypeName() + " has no parameter \"" + item.key() + "\""};
    for (const NamedParameter& named : declared)
        if (!values.contains(named.name))
            return Error{"the parameter \"" + std::string(named.name) + "\" of " + intentTypeName() +
                         " is missing"};
    // A value of the wrong kind puts back the values set before it, so a failure
    // leaves the intent as it was.
    const nlohmann::json before = parameterValues();
    for (std::size_t i = 0; i < declared.size(); ++i) {
        const std::string name(declared[i].name);
        if (Status set = declared[i].parameter->setJSONValue(values.at(name)); !set) {
            for (std::size_t j = 0; j < i; ++j)
                (void)declared[j].parameter->setJSONValue(before.at(std::string(declared[j].name)));
            return Error{"the parameter \"" + name + "\" of " + intentTypeName() + ": " +
                         set.error().message};
        }
    }
    return success();
}
