// The Inspect view with a bundle of 10,000 certificates, in a document window of the first window's
// size on the offscreen platform (a real raster backing store: rows are painted):
//   InspectFirstRows   the engine's answer landing in the state to the first object row painted
//   InspectAllListed   the same to the last certificate's row painted, the view scrolled to its end
//                      once the first rows are up
//   InspectClick       a click on a row to that row painted as the selected one
// The engine is a scripted one that answers at once with certificates the real engine read once,
// before any timing (an RSA and an EC certificate, copied under 10,000 names), so the rows measure the
// view alone. Run modes as in Measure.h, cold only (the first run in a fresh process, each run a new
// process; also pinned to one core); wall time is the iteration time, cpu_us the process's CPU time
// (user + system).
#include "Measure.h"
#include "core/EngineClient.h"
#include "core/EngineStatus.h"
#include "core/RecentNames.h"
#include "core/Services.h"
#include "core/WindowModel.h"
#include "tools/inspect/InspectState.h"
#include "tools/inspect/ui/InspectView.h"
#include "toolset/ToolList.h"
#include "views/Cards.h"
#include "views/CertificateSections.h"
#include "windows/WindowManagement.h"
#include "windows/WindowRoot.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace vantrel;
using protocol::InspectedObject;

constexpr int bundleSize = 10000;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "InspectListBench";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        new QApplication(argc, argv);
    }
}

bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(600000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Two certificates made by openssl and read by the real engine, once per process.
std::vector<InspectedObject> readPair()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const std::string script = "cd '" + folder.path().toStdString()
        + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out pair.pem -subj /CN=bench-rsa "
          "-days 30 -addext subjectAltName=DNS:bench.test >/dev/null 2>&1 && "
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.pem "
          "-subj /CN=bench-ec -days 30 >/dev/null 2>&1 && cat ec.pem >> pair.pem";
    if (std::system(script.c_str()) != 0)
        return {};
    std::ifstream in(folder.filePath(QStringLiteral("pair.pem")).toStdString());
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    app::EngineClient::Options options;
    options.directory = VANTREL_BIN_DIR;
    options.preferredEngine = [] { return protocol::EngineKind::openssl; };
    app::EngineClient engine(options);
    std::vector<InspectedObject> read;
    bool done = false;
    auto ask = [](app::EngineClient& client, Bytes data, std::vector<InspectedObject>& into,
                   bool& finished) -> QCoro::Task<> {
        auto answer = co_await client.inspect(std::move(data), std::nullopt);
        if (answer.ok())
            into = std::move(*answer);
        finished = true;
    };
    ask(engine, Bytes(pem.begin(), pem.end()), read, done);
    if (!waitFor([&] { return done; }))
        return {};
    return read;
}

// The pair copied under 10,000 names: each copy has its own common name and fingerprint.
std::vector<InspectedObject> bundle()
{
    const std::vector<InspectedObject> pair = readPair();
    std::vector<InspectedObject> objects;
    if (pair.size() != 2)
        return objects;
    objects.reserve(bundleSize);
    for (int i = 0; i < bundleSize; ++i) {
        InspectedObject object = pair[std::size_t(i % 2)];
        auto& certificate = std::get<coding::Case<"certificate", certificates::CertificateInfo>>(object).value;
        const std::string name = "bench-" + std::to_string(i) + ".test";
        for (auto& component : certificate.subject.components)
            component.value = name;
        certificate.subject.oneLine = "CN=" + name;
        for (std::size_t b = 0; b < 4; ++b)
            certificate.fingerprintSHA256[b] = std::uint8_t(i >> (8 * b));
        objects.push_back(std::move(object));
    }
    return objects;
}

// Answers the reading with the bundle, at once: the reply is made before the timing, as the real
// engine client decodes it before the state sees it.
class ScriptedEngine final : public app::EngineService
{
public:
    std::vector<InspectedObject> reply;

    QCoro::Task<app::EngineResult<protocol::EngineResponse>> roundTrip(protocol::EngineRequest,
        std::optional<protocol::EngineKind>, double, std::stop_token) override
    {
        co_return app::EngineResult<protocol::EngineResponse>(protocol::response::Inspected { std::move(reply) });
    }
};

class NoSession final : public app::SessionPort
{
public:
    void windowOpened(app::WindowModel&, QWidget&) override { }
    void windowClosed(const QUuid&) override { }
    void saveNow() override { }
    void scheduleSave() override { }
    void cancelPendingSave() override { }
};

// Writes down which object rows were painted, by title, and whether each was selected then.
class PaintWatch final : public QObject
{
public:
    std::map<QString, bool> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (const auto* row = qobject_cast<app::ObjectRow*>(watched))
                painted[row->title()] = row->isSelected();
        }
        return QObject::eventFilter(watched, event);
    }
};

// One document window on the Inspect tool over the scripted engine.
struct Window
{
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    NoSession session;
    app::KeyWindowTracker tracker;
    std::unique_ptr<app::EngineStatus> status;
    std::unique_ptr<app::WindowManager> manager;
    app::InspectState* state = nullptr;
    app::InspectView* view = nullptr;
    PaintWatch watch;

    bool open()
    {
        engine->reply = bundle();
        if (engine->reply.size() != std::size_t(bundleSize))
            return false;
        app::AppServices services;
        services.engine = engine;
        services.recentNames = std::make_shared<app::RecentNames>(services.settings);
        status = std::make_unique<app::EngineStatus>(
            [](protocol::EngineKind) -> QCoro::Task<app::EngineResult<protocol::EngineVersion>> {
                co_return Failure { app::EngineCallError {} };
            },
            [] { return protocol::EngineKind::openssl; });
        manager = std::make_unique<app::WindowManager>(services, session, *status, tracker, app::standardToolTable());
        app::WindowModel& model = manager->openWindow();
        model.setTool(app::ToolKind::inspect);
        state = model.stateAs<app::InspectState>(app::ToolKind::inspect);
        view = qobject_cast<app::InspectView*>(manager->windows().front()->root()->toolView());
        qApp->installEventFilter(&watch);
        return state && view && waitFor([&] { return view->isVisible(); });
    }

    static QString title(int index) { return QStringLiteral("bench-%1.test").arg(index); }

    // Reads the bundle; true once the row of `index` has been painted.
    bool load(bool scrollToEnd)
    {
        watch.painted.clear();
        state->load("bundle", QStringLiteral("bundle.pem"));
        if (!waitFor([&] { return watch.painted.contains(title(0)); }))
            return false;
        if (!scrollToEnd)
            return true;
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        // The cards of the selected object come after the list: the view goes to the list's end.
        return waitFor([&] {
            if (const app::Card* list = view->objectList())
                bar->setValue(list->geometry().bottom() - view->scrollArea()->viewport()->height());
            return watch.painted.contains(title(bundleSize - 1));
        });
    }

    // Clicks the row of `index`; true once it has been painted as the selected one.
    bool click(int index)
    {
        watch.painted.clear();
        app::ObjectRow* target = nullptr;
        for (app::ObjectRow* row : view->findChildren<app::ObjectRow*>()) {
            if (row->title() == title(index) && row->isVisible())
                target = row;
        }
        if (!target)
            return false;
        const QPointF at = QRectF(target->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        return waitFor([&] {
            const auto found = watch.painted.find(title(index));
            return found != watch.painted.end() && found->second;
        });
    }
};

void measureLoad(benchmark::State& state, const char* name, bool scrollToEnd)
{
    ensureApplication();
    bench::measureRuns(state, state.range(0), name, "10000 certificates", [scrollToEnd] {
        auto window = std::make_shared<Window>();
        const bool opened = window->open();
        return [window, opened, scrollToEnd] { return opened && window->load(scrollToEnd); };
    });
}

void InspectFirstRows(benchmark::State& state) { measureLoad(state, "InspectFirstRows", false); }
void InspectAllListed(benchmark::State& state) { measureLoad(state, "InspectAllListed", true); }

void InspectClick(benchmark::State& state)
{
    ensureApplication();
    bench::measureRuns(state, state.range(0), "InspectClick", "10000 certificates", [] {
        auto window = std::make_shared<Window>();
        const bool ready = window->open() && window->load(false);
        auto next = std::make_shared<int>(1);
        return [window, ready, next] {
            // Each click selects another of the first rows.
            const int index = *next;
            *next = *next % 3 + 1;
            return ready && window->click(index);
        };
    });
}

// Cold runs only: each run reads the one reply its process made.
void registerAll()
{
    for (auto [name, function] : { std::pair { "InspectFirstRows", &InspectFirstRows },
             std::pair { "InspectAllListed", &InspectAllListed }, std::pair { "InspectClick", &InspectClick } }) {
        benchmark::RegisterBenchmark(name, function)
            ->ArgsProduct({ bench::coldModes })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(bench::coldRuns);
    }
}

const bool registered = (registerAll(), true);

} // namespace
