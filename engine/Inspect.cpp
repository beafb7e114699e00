#include "engine/Inspect.h"

#include "coding/Coding.h"
#include "engine/Describe.h"
#include "engine/Workers.h"

#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::engine {

namespace {

protocol::InspectedObject inspectedObject(const Loaded::Item& item)
{
    using protocol::InspectedObject;
    return std::visit(
        [](const auto& entry) -> InspectedObject {
            using Entry = std::decay_t<decltype(entry)>;
            if constexpr (std::is_same_v<Entry, Loaded::Certificate>) {
                return std::variant_alternative_t<0, InspectedObject>{certificateInfo(entry.object.get())};
            } else if constexpr (std::is_same_v<Entry, Loaded::PrivateKey>) {
                return std::variant_alternative_t<1, InspectedObject>{
                    keyInfo(entry.object.get(), entry.encoding, entry.wasEncrypted)};
            } else if constexpr (std::is_same_v<Entry, Loaded::CertificateRequest>) {
                return std::variant_alternative_t<2, InspectedObject>{csrInfo(entry.object.get())};
            } else {
                return std::variant_alternative_t<3, InspectedObject>{publicKeyInfo(entry.object.get())};
            }
        },
        item);
}

} // namespace

std::vector<protocol::InspectedObject> inspectedObjects(const Loaded& loaded)
{
    std::vector<protocol::InspectedObject> objects;
    objects.reserve(loaded.items.size());
    for (const Loaded::Item& item : loaded.items)
        objects.push_back(inspectedObject(item));
    return objects;
}

// The container lives until the objects are described; its warnings are not part of the reply.
EngineResponse handleInspect(const protocol::InspectRequest& request)
{
    const Loaded loaded = Loaded::load(request.data, request.passphrase);
    return protocol::response::Inspected{inspectedObjects(loaded)};
}

namespace {

// Describes and writes the items on several threads. Each object's text is appended to the reply in
// item order as soon as it and those before it are ready, and then dropped, so what is held besides
// the reply is the few texts written ahead of the one awaited.
class ParallelWriter
{
public:
    static void write(const std::vector<Loaded::Item>& items, std::string& out)
    {
        ParallelWriter writer(items);
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t threads = std::min({cores, maxThreads, (items.size() + 7) / 8});
        std::vector<std::thread> workers;
        try {
            for (std::size_t k = 0; k < threads; ++k)
                workers.emplace_back([&writer] { writer.work(); });
            writer.append(out);
        } catch (...) {
            writer.fail(std::current_exception());
        }
        for (std::thread& worker : workers)
            worker.join();
        if (writer.m_error)
            std::rethrow_exception(writer.m_error);
    }

private:
    explicit ParallelWriter(const std::vector<Loaded::Item>& items) : m_items(items), m_texts(items.size()) {}

    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(m_lock);
        if (!m_error)
            m_error = error;
        m_stop = true;
        m_changed.notify_all();
    }

    static constexpr std::size_t maxThreads = 8;

    void work()
    {
        ERR_clear_error();
        for (;;) {
            const std::size_t index = m_next.fetch_add(1);
            if (index >= m_items.size() || m_stop.load())
                break;
            std::string text;
            try {
                coding::write(text, inspectedObject(m_items[index]));
            } catch (...) {
                fail(std::current_exception());
                break;
            }
            std::lock_guard lock(m_lock);
            m_texts[index] = std::move(text);
            m_ready.insert(index);
            if (index == m_awaited)
                m_changed.notify_all();
        }
    }

    void append(std::string& out)
    {
        for (std::size_t index = 0; index < m_items.size(); ++index) {
            std::string text;
            {
                std::unique_lock lock(m_lock);
                m_awaited = index;
                m_changed.wait(lock, [&] { return m_stop.load() || m_ready.contains(index); });
                if (!m_ready.contains(index))
                    return;
                m_ready.erase(index);
                text = std::move(m_texts[index]);
            }
            if (index > 0)
                out += ',';
            out += text;
        }
    }

    const std::vector<Loaded::Item>& m_items;
    std::vector<std::string> m_texts;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::size_t> m_ready;
    std::size_t m_awaited = 0;
    std::exception_ptr m_error; // the first thing a thread threw; the reply is then abandoned
};

} // namespace

// The wrapper is the tagged-union form of response::Inspected: {"inspected":{"_0":[...]}}.
std::string inspectReply(const protocol::InspectRequest& request)
{
    const Loaded loaded = Loaded::load(request.data, request.passphrase);
    std::string out;
    out += '{';
    coding::detail::writeString(out, protocol::response::Inspected::caseName);
    out += ":{\"_0\":[";
    ParallelWriter::write(loaded.items, out);
    out += "]}}";
    return out;
}

} // namespace vantrel::engine
