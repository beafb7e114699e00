#include "core/InputDelivery.h"

#include "AppEnvironment.h"
#include "core/InputFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Takes each file, or the first, and writes down what reaches it.
class DeliveryState final : public ToolState
{
public:
    FileInput input = FileInput::eachFile;
    std::vector<QList<SlotInput>> inputs;
    std::vector<std::pair<QString, QString>> unreadable;
    QStringList texts;

    FileInput fileInput() const override { return input; }
    void receiveInputs(QList<SlotInput> list) override { inputs.push_back(std::move(list)); }
    void receiveUnreadableFile(const QString& name, const QString& reason) override
    {
        unreadable.emplace_back(name, reason);
    }
    void receiveText(const QString& text) override { texts << text; }
    bool heard() const { return !inputs.empty() || !unreadable.empty(); }
};

class InputDelivery : public ::testing::Test
{
protected:
    QList<QUrl> files(int count)
    {
        QList<QUrl> out;
        for (int i = 0; i < count; ++i) {
            QFile f(dir.filePath(QStringLiteral("%1.pem").arg(i)));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(i));
            out << QUrl::fromLocalFile(f.fileName());
        }
        return out;
    }
    void deliver(QList<QUrl> urls)
    {
        deliverFiles(&state, std::move(urls));
        // The limit only catches a delivery that never ends; a loaded machine reads the files slowly.
        ASSERT_TRUE(testing::processEventsUntil([&] { return state.heard(); }, 300000));
    }

    QTemporaryDir dir;
    DeliveryState state;
};

TEST_F(InputDelivery, AtMostTheFileLimitIsReadAndALargerBatchIsRefusedWhole)
{
    deliver(files(maxInputFiles));
    ASSERT_EQ(state.inputs.size(), 1u);
    EXPECT_EQ(state.inputs[0].size(), maxInputFiles);
    EXPECT_EQ(state.inputs[0].last().data, QByteArray::number(maxInputFiles - 1));

    state.inputs.clear();
    deliver(files(maxInputFiles + 2));
    EXPECT_TRUE(state.inputs.empty());
    ASSERT_EQ(state.unreadable.size(), 1u);
    EXPECT_EQ(state.unreadable[0].first, QStringLiteral("%1.pem").arg(maxInputFiles));
    EXPECT_EQ(state.unreadable[0].second, QStringLiteral("More than 64 files were given; at most 64 are read at once."));

    // A tool that reads only the first file takes it from any batch.
    state.unreadable.clear();
    state.input = ToolState::FileInput::firstFile;
    deliver(files(maxInputFiles + 2));
    ASSERT_EQ(state.inputs.size(), 1u);
    EXPECT_EQ(state.inputs[0].size(), 1);
}

TEST_F(InputDelivery, AStateGoneDuringTheReadReceivesNothing)
{
    auto gone = std::make_unique<DeliveryState>();
    const QPointer<ToolState> target = gone.get();
    bool finished = false;
    auto run = [](QPointer<ToolState> s, QList<QUrl> urls, bool& done) -> QCoro::Task<> {
        co_await deliverFiles(std::move(s), std::move(urls));
        done = true;
    }(target, files(3), finished);
    gone.reset();
    ASSERT_TRUE(testing::processEventsUntil([&] { return finished; }, 30000));
}

TEST_F(InputDelivery, TextReachesTheStateUnlessItIsEmpty)
{
    deliverText(state, QString());
    deliverText(state, QStringLiteral("example.net"));
    EXPECT_EQ(state.texts, QStringList { QStringLiteral("example.net") });
    EXPECT_TRUE(state.unreadable.empty());
}

} // namespace
} // namespace vantrel::app
