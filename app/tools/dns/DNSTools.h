#pragma once

#include "core/ToolState.h"
#include "core/ToolTable.h"
#include "core/WindowState.h"

#include <optional>

namespace vantrel::app {

// The part of the window entry's "dns" record that one DNS tool keeps: "lookup", "advanced",
// "propagation" or the optional "zone". The record exists in an entry when the window it came from
// had one; a tool with inputs to write creates it.
template <class Record>
ToolSessionCoding dnsSessionCoding(
    std::optional<Record> (*read)(const DNSWindowState&), void (*write)(const Record&, DNSWindowState&))
{
    return {
        [read](const WindowState& entry) -> std::optional<ToolInputs> {
            if (!entry.dns)
                return std::nullopt;
            if (auto record = read(*entry.dns))
                return ToolInputs { std::move(*record) };
            return std::nullopt;
        },
        [write](const ToolInputs& inputs, WindowState& entry) {
            const auto* record = std::get_if<Record>(&inputs);
            if (!record)
                return;
            if (!entry.dns)
                entry.dns.emplace();
            write(*record, *entry.dns);
        },
    };
}

} // namespace vantrel::app
