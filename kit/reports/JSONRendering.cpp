// The JSON form: the document itself, keys sorted, for other programs to read.

#include "reports/Rendering.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace vantrel::reports {

namespace {

// nlohmann::json keeps its object keys in a std::map, so converting sorts them at every level.
nlohmann::json sortedKeys(const coding::Json& in)
{
    if (in.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = in.begin(); it != in.end(); ++it)
            out[it.key()] = sortedKeys(it.value());
        return out;
    }
    if (in.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : in)
            out.push_back(sortedKeys(element));
        return out;
    }
    if (in.is_string())
        return in.get<std::string>();
    if (in.is_boolean())
        return in.get<bool>();
    if (in.is_number_unsigned())
        return in.get<std::uint64_t>();
    if (in.is_number_integer())
        return in.get<std::int64_t>();
    if (in.is_number_float())
        return in.get<double>();
    return nullptr;
}

} // namespace

Result<std::string, ReportFailure> ReportDocument::renderJSON() const
{
    if (auto clean = wellFormedCopy(*this))
        return clean->renderJSON();
    try {
        // Every text is well-formed by now; the replacing handler only keeps an encoder error
        // from failing the whole export.
        std::string text = sortedKeys(coding::encode(*this)).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
        return text;
    } catch (const std::exception& e) {
        return Failure{ReportFailure{"The report could not be written as JSON: " + std::string(e.what())}};
    }
}

} // namespace vantrel::reports
