#pragma once

// Records the engine made from a small openssl PKI (data/records, see make-records.sh there), and
// the texts the report tests compare with.

#include "protocol/Inspect.h"
#include "protocol/TLSSessionReport.h"
#include "reports/ReportDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::reports {

// Readable rows in failure messages.
inline void PrintTo(const ReportRow& row, std::ostream* out)
{
    *out << "{\"" << row.label << "\", \"" << row.value << "\", "
         << (row.tone ? std::string(rawValue(*row.tone)) : std::string("no tone")) << "}";
}

} // namespace vantrel::reports

namespace vantrel::reports::test {

// The texts of a document's headings, in order.
inline std::vector<std::string> headings(const ReportDocument& document)
{
    std::vector<std::string> out;
    for (const auto& block : document.blocks) {
        if (const auto* heading = std::get_if<HeadingBlock>(&block.variant()))
            out.push_back(heading->text);
    }
    return out;
}

// One line per heading ("# text"), row and finding ("label: text [tone]") and line, in document
// order; tables and verbatim text are left out.
inline std::vector<std::string> lines(const std::vector<ReportBlock>& blocks)
{
    const auto mark = [](std::optional<Tone> tone) {
        return tone ? " [" + std::string(rawValue(*tone)) + "]" : std::string();
    };
    std::vector<std::string> out;
    for (const ReportBlock& block : blocks) {
        if (const auto* heading = std::get_if<HeadingBlock>(&block.variant()))
            out.push_back("# " + heading->text);
        else if (const auto* rows = std::get_if<RowsBlock>(&block.variant())) {
            for (const auto& row : rows->rows)
                out.push_back(row.label + ": " + row.value + mark(row.tone));
        } else if (const auto* texts = std::get_if<LinesBlock>(&block.variant())) {
            out.insert(out.end(), texts->lines.begin(), texts->lines.end());
        } else if (const auto* findings = std::get_if<FindingsBlock>(&block.variant())) {
            for (const auto& finding : findings->findings)
                out.push_back(finding.label + ": " + finding.text + mark(finding.tone));
        }
    }
    return out;
}

inline std::string readData(const std::string& relative)
{
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << relative;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline protocol::InspectedObject inspected(const std::string& name)
{
    auto object = coding::decodeJson<protocol::InspectedObject>(readData("records/" + name + ".json"));
    if (!object.ok()) {
        ADD_FAILURE() << "cannot read record " << name << ": " << object.error().text();
        return coding::Case<"certificate", certificates::CertificateInfo>{};
    }
    return std::move(*object);
}

template <class Case>
auto record(const std::string& name)
{
    const auto object = inspected(name);
    const auto* value = std::get_if<Case>(&object);
    if (!value) {
        ADD_FAILURE() << "record " << name << " is not a " << Case::caseName;
        return decltype(Case::value){};
    }
    return value->value;
}

inline certificates::CertificateInfo certificateRecord(const std::string& name)
{
    return record<coding::Case<"certificate", certificates::CertificateInfo>>(name);
}

inline certificates::KeyInfo keyRecord(const std::string& name)
{
    return record<coding::Case<"privateKey", certificates::KeyInfo>>(name);
}

inline certificates::CSRInfo requestRecord(const std::string& name)
{
    return record<coding::Case<"certificateRequest", certificates::CSRInfo>>(name);
}

// A TLS 1.3 probe of leaf.test:443 that served the leaf and its CA.
inline protocol::TLSSessionReport plainSession()
{
    protocol::TLSProbeRequest request{"leaf.test", 443, std::nullopt, std::nullopt, 10, {}, {}, false,
                                      std::nullopt, true, std::nullopt, false, std::nullopt};
    protocol::TLSSessionReport report{
        protocol::EngineVersion{protocol::EngineKind::openssl, "OpenSSL 3.0.19 1 Jul 2025", "OpenSSL 3.0.19"}, request};
    report.resolvedAddress = "127.0.0.1";
    report.protocolVersion = "TLSv1.3";
    report.cipherSuite = "TLS_AES_256_GCM_SHA384";
    report.cipherBits = 256;
    report.keyExchangeGroup = coding::Case<"named", std::string>{"X25519"};
    report.peerChain = {certificateRecord("leaf"), certificateRecord("ca")};
    report.engineVerify = {0, "ok"};
    report.hostnameMatches = true;
    report.handshakeMilliseconds = 14;
    report.connectMilliseconds = 2;
    return report;
}

// 2027-06-01T00:00:00Z: inside the validity of every record here.
inline constexpr Date reportTime{1811808000.0};

// The expected text of a report, in data/expected. With VANTREL_UPDATE_EXPECTED set, the file is
// written from the actual text instead; read every such file before keeping it.
inline void expectText(const std::string& actual, const std::string& name)
{
    const std::string path = std::string(VANTREL_TEST_DATA) + "/expected/" + name;
    if (std::getenv("VANTREL_UPDATE_EXPECTED") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, readData("expected/" + name));
}

} // namespace vantrel::reports::test
