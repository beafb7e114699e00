/*
 * Checks the report on a certificate chain, which opens with a table of the steps, goes on with
 * rows that judge the chain, and closes with the PEM. leafAndCA supplies a two-step chain, and
 * each test then sets the stage and whatever else it needs. One test goes through stages with
 * nothing optional set and expects at most the Chain row; the other fills in the optional parts
 * and checks the whole layout. rowsOf gathers the rows so that both can compare complete lists.
 */
#include "reports/ChainReports.h"

#include "Records.h"

#include <gtest/gtest.h>

namespace vantrel::reports {
namespace {

using test::reportTime;

// Joins the rows of all rows blocks in document order. Comparing the result as a whole therefore
// also catches extra rows and a wrong order, though not where one block ends and the next begins.
// The rows are copied, so a temporary document may be passed in.
std::vector<ReportRow> rowsOf(const ReportDocument& document)
{
    std::vector<ReportRow> out;
    for (const auto& block : document.blocks) {
        if (const auto* rows = std::get_if<RowsBlock>(&block.variant()))
            out.insert(out.end(), rows->rows.begin(), rows->rows.end());
    }
    return out;
}

// Leaves the stage, its name and the root flags to the caller. The text beside each certificate is
// what the Trust store column shows, and it is empty for the leaf.
ChainReportInput leafAndCA()
{
    ChainReportInput chain;
    chain.steps = { { test::certificateRecord("leaf"), "" }, { test::certificateRecord("ca"), "system trusted root" } };
    chain.pem = "PEM\n";
    return chain;
}

TEST(ChainReport, TheChainRowFollowsTheStage)
{
    using Kind = ChainStageKind;
    // The flags matter only in some stages. inStore decides between the good and the warning
    // wording for a dropped root, and includeRoot picks the remark in brackets. A missing issuer
    // gets no such remark even with includeRoot set, and the self-signed sentence does not use the
    // name R.
    const struct
    {
        const char* name;
        Kind stage;
        bool inStore;
        bool includeRoot;
        std::optional<ReportRow> row;
    } cases[] = {
        { "nothing yet", Kind::needLeaf, false, false, std::nullopt },
        { "missing issuer", Kind::needIssuer, false, true,
            ReportRow { "Chain", "Incomplete: the certificate of \u201CR\u201D is missing.", Tone::bad } },
        { "system root", Kind::completeViaSystem, false, false,
            ReportRow { "Chain", "Completed by the system root \u201CR\u201D.", Tone::good } },
        { "system root included", Kind::completeViaSystem, false, true,
            ReportRow { "Chain", "Completed by the system root \u201CR\u201D (included below).", Tone::good } },
        { "trusted dropped root", Kind::completeWithDroppedRoot, true, true,
            ReportRow { "Chain", "Root \u201CR\u201D was given; it is in the system trust store (included below).",
                Tone::good } },
        { "untrusted dropped root", Kind::completeWithDroppedRoot, false, false,
            ReportRow { "Chain", "Root \u201CR\u201D was given; it is NOT in the system trust store (not included).",
                Tone::warning } },
        { "self-signed", Kind::completeWithRoot, false, false,
            ReportRow { "Chain", "The certificate is self-signed: the chain is just that.", Tone::good } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainReportInput chain = leafAndCA();
        chain.stage = c.stage;
        chain.stageName = "R";
        chain.rootInSystemStore = c.inStore;
        chain.includeRoot = c.includeRoot;
        // The verdict, root lines and key are unset here, so they must add no rows of their own.
        const auto rows = rowsOf(TextReport::document(chain, reportTime));
        if (c.row)
            EXPECT_EQ(rows, std::vector<ReportRow> { *c.row });
        else
            EXPECT_TRUE(rows.empty());
    }
}

TEST(ChainReport, StepsTrustKeyAndPEM)
{
    ChainReportInput chain = leafAndCA();
    chain.stage = ChainStageKind::completeViaSystem;
    chain.stageName = "CA";
    chain.system = ChainReportInput::Verdict { "Not trusted.", false };
    chain.rootLines = { "line one" };
    chain.key = ChainReportInput::Key { "EC prime256v1", false };

    const ReportDocument document = TextReport::document(chain, reportTime);
    const auto* table = std::get_if<TableBlock>(&document.blocks.front().variant());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->table.columns, (std::vector<std::string> { "#", "Certificate", "Issued by", "Validity", "Trust store" }));
    ASSERT_EQ(table->table.rows.size(), 2u);
    EXPECT_EQ(table->table.rows[0].cells[0], "1");
    EXPECT_EQ(table->table.rows[0].cells[2], chainIssuerName(chain.steps[0].certificate));
    EXPECT_EQ(table->table.rows[1].cells[4], "system trusted root");
    // Inside its validity period a step has no tone at all, rather than a good one.
    EXPECT_FALSE(table->table.rows[0].tone);
    // The order is fixed: Chain, System, Root, Private key. A failed system verdict is only a
    // warning, since a private root can be intended, but a key that does not belong to the
    // certificate is bad, because a server cannot use the pair.
    EXPECT_EQ(rowsOf(document),
        (std::vector<ReportRow> {
            { "Chain", "Completed by the system root \u201C" "CA\u201D.", Tone::good },
            { "System", "Not trusted.", Tone::warning },
            { "Root", "line one", Tone::good },
            { "Private key", "EC prime256v1 \u2014 does NOT match the server certificate", Tone::bad },
        }));
    const auto* pem = std::get_if<VerbatimBlock>(&document.blocks.back().variant());
    ASSERT_TRUE(pem);
    // The input was PEM with a line feed; the block drops that last line feed.
    EXPECT_EQ(pem->text, "PEM");

    // Out of its validity, a step's row turns bad.
    const ReportDocument later = TextReport::document(chain, Date { 4102444800.0 });
    const auto* laterTable = std::get_if<TableBlock>(&later.blocks.front().variant());
    ASSERT_TRUE(laterTable);
    // Only the date differs from the first document, so the tone is worked out from the time
    // passed in and not stored with the step.
    EXPECT_EQ(laterTable->table.rows[0].tone, Tone::bad);
}

} // namespace
} // namespace vantrel::reports
