#include "engine/Inspect.h"

#include "engine/Describe.h"
#include "engine/Workers.h"

namespace vantrel::engine {

std::vector<protocol::InspectedObject> inspectedObjects(const Loaded& loaded)
{
    using protocol::InspectedObject;
    std::vector<InspectedObject> objects;
    objects.reserve(loaded.items.size());
    for (const Loaded::Item& item : loaded.items) {
        std::visit(
            [&](const auto& entry) {
                using Entry = std::decay_t<decltype(entry)>;
                if constexpr (std::is_same_v<Entry, Loaded::Certificate>) {
                    objects.push_back(std::variant_alternative_t<0, InspectedObject>{certificateInfo(entry.object.get())});
                } else if constexpr (std::is_same_v<Entry, Loaded::PrivateKey>) {
                    objects.push_back(std::variant_alternative_t<1, InspectedObject>{
                        keyInfo(entry.object.get(), entry.encoding, entry.wasEncrypted)});
                } else if constexpr (std::is_same_v<Entry, Loaded::CertificateRequest>) {
                    objects.push_back(std::variant_alternative_t<2, InspectedObject>{csrInfo(entry.object.get())});
                } else {
                    objects.push_back(std::variant_alternative_t<3, InspectedObject>{publicKeyInfo(entry.object.get())});
                }
            },
            item);
    }
    return objects;
}

// The container lives until the objects are described; its warnings are not part of the reply.
EngineResponse handleInspect(const protocol::InspectRequest& request)
{
    const Loaded loaded = Loaded::load(request.data, request.passphrase);
    return protocol::response::Inspected{inspectedObjects(loaded)};
}

} // namespace vantrel::engine
