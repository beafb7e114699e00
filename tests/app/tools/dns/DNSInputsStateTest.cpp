// The DNS tools' states as the window builds them: pasted text names the question.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/ModelTesting.h"
#include "core/SessionManager.h"
#include "core/Tasks.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

constexpr ToolKind dnsTools[]
    = { ToolKind::dnsLookup, ToolKind::dnsLookupAdvanced, ToolKind::dnsPropagation, ToolKind::dnsZone };

std::string nameIn(const ToolInputs& inputs)
{
    return std::visit(
        [](const auto& r) -> std::string {
            if constexpr (requires { r.name; })
                return r.name;
            else
                return "";
        },
        inputs);
}

class DNSStateWindow : public ::testing::Test
{
protected:
    // A paste starts a lookup: stop it, and let its blocking work end and its coroutine finish
    // before the window goes, so no run outlives the test.
    void TearDown() override
    {
        for (ToolKind tool : dnsTools)
            model.state(tool).cancel();
        blockingPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    WindowModel model { testing::fakeServices(), std::nullopt, testing::stateTools() };
};

TEST_F(DNSStateWindow, PastedTextNamesTheQuestionUnlessItIsPEM)
{
    for (ToolKind tool : dnsTools) {
        SCOPED_TRACE(std::string(id(tool)));
        model.setTool(tool);
        testing::paste(model, {}, QStringLiteral("  example.net\n"));
        const ToolInputs named = model.state(tool).snapshot();
        EXPECT_EQ(nameIn(named), "example.net");

        testing::paste(model, {}, QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"));
        EXPECT_EQ(model.state(tool).snapshot(), named);
        EXPECT_EQ(model.tool(), tool);
    }
}

TEST_F(DNSStateWindow, TextThatIsNoShortNameLeavesTheNameAndSaysWhy)
{
    const QString label(63, QLatin1Char('n'));
    const QString longest = QStringList { label, label, label, label }.join(QLatin1Char('.'));
    struct Case
    {
        const char* name;
        QString text;
        QString problem;
    };
    const Case cases[] = {
        { "256 bytes", longest + QLatin1Char('x'), "The pasted name is longer than 255 bytes." },
        { "two lines", QStringLiteral("example.net\nexample.org"), "The pasted name is more than one line." },
        { "a carriage return", QStringLiteral("example.net\rexample.org"),
            "The pasted name is more than one line." },
    };
    for (ToolKind tool : dnsTools) {
        model.setTool(tool);
        testing::paste(model, {}, QStringLiteral("example.com"));
        const ToolInputs before = model.state(tool).snapshot();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(id(tool)) + ", " + c.name);
            QSignalSpy status(&model.state(tool), &ToolState::statusTextChanged);
            testing::paste(model, {}, c.text);
            EXPECT_EQ(model.state(tool).snapshot(), before);
            EXPECT_EQ(model.statusText(), c.problem);
            EXPECT_LT(encodeSession({ model.windowState({}) }).size(), 4096u);
            // The problem's return; an unchanged problem is no change.
            testing::paste(model, {}, c.text);
            EXPECT_LE(status.size(), 1);
        }
        // A name of 255 bytes is taken and clears the problem. Every DNS tool then shows its run
        // (the earlier paste's while it has not ended), or how it ended.
        testing::paste(model, {}, longest);
        EXPECT_EQ(nameIn(model.state(tool).snapshot()), longest.toStdString());
        EXPECT_FALSE(model.statusText().startsWith(QStringLiteral("The pasted name")))
            << model.statusText().toStdString();
    }

    // 20 MB in Lookup: refused before it is kept, so the session entry stays small.
    model.setTool(ToolKind::dnsLookup);
    testing::paste(model, {}, QString(20 * 1024 * 1024, QLatin1Char('x')));
    EXPECT_EQ(model.statusText(), QStringLiteral("The pasted name is longer than 255 bytes."));
    EXPECT_EQ(nameIn(model.state(ToolKind::dnsLookup).snapshot()), longest.toStdString());
    EXPECT_LT(encodeSession({ model.windowState({}) }).size(), 4096u);
}

} // namespace
} // namespace vantrel::app
