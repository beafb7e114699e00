#include "toolset/ToolList.h"

#include "tools/base64/ui/Base64View.h"
#include "tools/chain/ui/ChainView.h"
#include "tools/checksum/ui/ChecksumView.h"
#include "tools/convert/ui/ConvertView.h"
#include "tools/inspect/ui/InspectView.h"
#include "tools/lookup/ui/LookupView.h"
#include "tools/match/ui/MatchView.h"
#include "tools/propagation/ui/PropagationView.h"
#include "tools/random/ui/RandomView.h"
#include "tools/revocation/ui/RevocationView.h"
#include "tools/server/ui/ServerView.h"
#include "tools/zone/ui/ZoneView.h"
#include "toolset/ToolViews.h"

namespace vantrel::app {

namespace {

// Each listed view is made over its state, checked once (viewFor).
struct ApplicationViews
{
    template <class State, class View> static ToolRow view(ToolRow row)
    {
        row.makeView = viewFor<State, View>();
        return row;
    }
};

} // namespace

const ToolTable& standardToolTable()
{
    static const ToolTable table(toolList<ApplicationViews>());
    return table;
}

} // namespace vantrel::app
