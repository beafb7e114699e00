#include "engine/Inspect.h"

#include "coding/Json.h"
#include "engine/Describe.h"
#include "engine/EngineError.h"
#include "engine/Parallel.h"
#include "engine/Workers.h"
#include "xpc/Frame.h"

#include <mutex>
#include <optional>
#include <string>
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

// Describes and writes the items on several threads. Each object's text joins the reply, in item
// order, as soon as it and those before it are written, and is dropped then: besides the reply only
// the texts written ahead of the next one in order are held.
void writeObjects(const std::vector<Loaded::Item>& items, std::string& out)
{
    // What one reply frame carries, less room for the wrapper and the frame's own fields.
    constexpr std::size_t maxText = xpc::maxFrameLength - 1024;
    std::vector<std::optional<std::string>> ahead(items.size());
    std::size_t joined = 0;
    std::mutex lock;
    forEachOnThreads(items.size(), [&](std::size_t index) {
        std::string text;
        coding::write(text, inspectedObject(items[index]));
        std::lock_guard guard(lock);
        ahead[index] = std::move(text);
        for (; joined < items.size() && ahead[joined]; ++joined) {
            if (joined > 0)
                out += ',';
            out += *ahead[joined];
            ahead[joined].reset();
        }
        if (out.size() > maxText) {
            fail(protocol::EngineFailure::Code::unsupported,
                 "The description of these " + groupedDigits(items.size()) +
                     " objects is larger than 256 MiB, more than one reply can carry.");
        }
    });
}

} // namespace

// The wrapper is the tagged-union form of response::Inspected: {"inspected":{"_0":[...]}}.
std::string inspectReply(const protocol::InspectRequest& request)
{
    const Loaded loaded = Loaded::load(request.data, request.passphrase);
    std::string out;
    out += '{';
    coding::detail::writeString(out, protocol::response::Inspected::caseName);
    out += ":{\"_0\":[";
    writeObjects(loaded.items, out);
    out += "]}}";
    return out;
}

} // namespace vantrel::engine
