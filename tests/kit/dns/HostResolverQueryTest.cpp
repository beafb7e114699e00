/*
 * Checks how HostResolverQuery::outcome sorts a resolver result, either response bytes or a
 * failure, into records, no such name, no such record or an error with a message. The helpers
 * build and encode the responses in memory, so no resolver runs here. A last check passes bytes
 * that are no DNS message.
 */
#include "dns/HostResolverQuery.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::dns;

namespace {

DNSResourceRecord aRecord(const DNSName& owner, std::uint8_t last)
{
    return DNSResourceRecord::fromRawRData(owner, DNSRecordType::a, DNSClass::internet, 60, Bytes{192, 0, 2, last});
}

// The question is fixed, so the cases differ only in response code and answers.
Bytes responseBytes(DNSRCode rcode, std::vector<DNSResourceRecord> answers)
{
    const DNSName name = *DNSName::parse("host.example.test");
    const DNSMessage query = DNSMessage::query(7, DNSQuestion{name, DNSRecordType::a}, true, false, std::nullopt);
    return DNSMessage::response(query, DNSHeaderFlags::rd | DNSHeaderFlags::ra, rcode, std::move(answers), {}, {},
                                std::nullopt)
        .encode();
}

} // namespace

TEST(HostResolverOutcome, ReadsTheAnswerByResponseCode)
{
    const DNSName name = *DNSName::parse("host.example.test");
    const DNSName alias = *DNSName::parse("alias.example.test");
    // Gives the NXDOMAIN case a filled answer section, which shows that the response code outranks
    // the records.
    const DNSResourceRecord cname(alias, DNSRecordType::cname, DNSClass::internet, 60, DNSRData::CNAME{name});
    using Outcome = HostResolverQuery::Outcome;

    struct Case
    {
        const char* name;
        Result<Bytes, hostresolver::Error> answer;
        Outcome expected;
    };
    // The first case lists .2 before .1, so an outcome that sorted its records would fail.
    const Case cases[] = {
        {"records in answer order", responseBytes(DNSRCode::noError, {aRecord(name, 2), aRecord(name, 1)}),
         Outcome{Outcome::Records{{aRecord(name, 2), aRecord(name, 1)}}}},
        {"NXDOMAIN whatever came with it", responseBytes(DNSRCode::nxDomain, {cname}), Outcome{Outcome::NoSuchName{}}},
        {"NOERROR without answers", responseBytes(DNSRCode::noError, {}), Outcome{Outcome::NoSuchRecord{}}},
        {"another response code", responseBytes(DNSRCode::formErr, {}),
         Outcome{Outcome::Error{"The host resolver reported FORMERR. The server could not parse the query."}}},
        {"the resolver's failure", Failure{hostresolver::Error{hostresolver::ErrorKind::noAnswer, "It gave up."}},
         Outcome{Outcome::Error{"It gave up."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostResolverQuery::outcome(c.answer), c.expected);
    }

    // Three bytes are less than the 12-byte DNS header, so decoding must fail. Only the start of
    // the message is compared.
    const auto garbage = HostResolverQuery::outcome(Bytes{0, 1, 0x81});
    const auto* error = std::get_if<Outcome::Error>(&garbage.value);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->message.starts_with("The host resolver's answer could not be read. The answer is not a valid"))
        << error->message;
}
