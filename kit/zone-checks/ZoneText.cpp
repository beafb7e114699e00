#include "zone-checks/ZoneText.h"

#include "certificates/Base64Codec.h"
#include "basics/TextRules.h"
#include "basics/Utf8.h"

#include <algorithm>

namespace vantrel::zonechecks::ZoneChecks {

namespace {

// A label as UTF-8 text, invalid sequences replaced.
std::string labelText(const Bytes& label)
{
    const std::string_view raw(reinterpret_cast<const char*>(label.data()), label.size());
    std::string out;
    for (std::size_t pos = 0; pos < raw.size();) {
        const auto scalar = utf8::decodeAt(raw, pos);
        utf8::append(out, scalar.valid ? scalar.value : U'\uFFFD');
        pos += scalar.length;
    }
    return out;
}

bool isDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string mailbox(const dns::DNSName& rname)
{
    if (rname.labelCount() < 2)
        return rname.unicode();
    std::string local = labelText(rname.labels.front());
    local = replacingAll(std::move(local), "\\.", ".");
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < rname.labels.size(); ++i)
        rest.push_back(labelText(rname.labels[i]));
    return local + "@" + text::joined(rest, ".");
}

std::string serialDateNote(std::uint32_t serial)
{
    const auto digits = std::to_string(serial);
    if (digits.size() != 10 || !isDigits(digits))
        return {};
    const auto year = std::stoi(digits.substr(0, 4));
    const auto month = std::stoi(digits.substr(4, 2));
    const auto day = std::stoi(digits.substr(6, 2));
    if (year < 1990 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31)
        return {};
    return " (dated " + digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2)
        + ", revision " + digits.substr(8, 2) + ")";
}

std::string sortedList(const std::set<std::string>& names)
{
    return sortedList(std::vector<std::string>(names.begin(), names.end()));
}

std::string sortedList(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return text::joined(names, ", ");
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to)
{
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string plural(long long count)
{
    return count == 1 ? "" : "s";
}

std::string hostKey(std::string_view host)
{
    auto key = text::asciiLowercased(host);
    if (key.size() > 1 && key.back() == '.')
        key.pop_back();
    return key;
}

bool sameHost(std::string_view a, std::string_view b)
{
    return hostKey(a) == hostKey(b);
}

bool sameName(const dns::DNSName& a, const dns::DNSName& b)
{
    return a.labels.size() == b.labels.size() && text::asciiEqualsIgnoringCase(a.ascii(), b.ascii());
}

namespace Reference {

std::string rfc(int number)
{
    return "https://www.rfc-editor.org/rfc/rfc" + std::to_string(number);
}

std::string dmarcOverview()
{
    return "https://dmarc.org/overview/";
}

} // namespace Reference

} // namespace vantrel::zonechecks::ZoneChecks

namespace vantrel::zonechecks {

std::vector<NumberedLine> numberedLines(std::string_view text)
{
    std::vector<NumberedLine> lines;
    NumberedLine line { 1, {} };
    bool afterCR = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto scalar = utf8::decodeAt(text, pos);
        const bool isBreak = scalar.valid
            && ((scalar.value >= 0x0A && scalar.value <= 0x0D) || scalar.value == 0x85
                || scalar.value == 0x2028 || scalar.value == 0x2029);
        if (isBreak) {
            if (!(afterCR && scalar.value == 0x0A)) {
                const auto next = line.number + 1;
                if (!line.text.empty())
                    lines.push_back(std::move(line));
                line = { next, {} };
            }
        } else {
            line.text.append(text.substr(pos, scalar.length));
        }
        afterCR = scalar.valid && scalar.value == 0x0D;
        pos += scalar.length;
    }
    if (!line.text.empty())
        lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> nonEmptyLines(std::string_view text)
{
    std::vector<std::string> out;
    for (auto& line : numberedLines(text))
        out.push_back(std::move(line.text));
    return out;
}

std::optional<Bytes> lenientBase64(std::string_view text)
{
    std::string alphabet;
    std::copy_if(text.begin(), text.end(), std::back_inserter(alphabet), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/' || c == '=';
    });
    if (alphabet.empty())
        return Bytes {};
    return certificates::Base64Codec::decode(alphabet);
}

} // namespace vantrel::zonechecks
