#pragma once

#include "core/ToolTable.h"
#include "tools/base64/Base64Tool.h"
#include "tools/chain/ChainState.h"
#include "tools/checksum/ChecksumTool.h"
#include "tools/convert/ConvertTools.h"
#include "tools/inspect/InspectState.h"
#include "tools/lookup/DNSLookupState.h"
#include "tools/match/MatchTools.h"
#include "tools/propagation/DNSPropagationState.h"
#include "tools/random/RandomTools.h"
#include "tools/revocation/RevocationState.h"
#include "tools/server/ServerTools.h"
#include "tools/zone/DNSZoneState.h"


#include <vector>

namespace vantrel::app {

// The application's tools, one line each, in sidebar order: the tool's row from its folder (its
// state and session coding) and, once the tool has a view, that view named with its state class:
//     Views::template view<ServerState, ServerView>(serverToolRow(ServerState::Kind::standard)),
// `Views` fills the view column. The application's (ToolList.cpp, which includes the view's header)
// makes each view over its state (viewFor in ToolViews.h); StatesOnly leaves the column empty, so
// code without widgets (the core tests) reads this same list: the tool's header in its folder
// declares the view class (`class ServerView;`) and nothing more. A line without a view shows the
// tool's placeholder.
template <class Views> std::vector<ToolRow> toolList()
{
    return {
        Views::template view<ServerState, ServerView>(serverToolRow(ServerState::Kind::standard)),
        Views::template view<ServerState, ServerView>(serverToolRow(ServerState::Kind::advanced)),
        Views::template view<ServerState, ServerView>(serverToolRow(ServerState::Kind::clientAuth)),
        Views::template view<RevocationState, RevocationView>(revocationToolRow()),
        Views::template view<InspectState, InspectView>(inspectToolRow()),
        Views::template view<MatchState, MatchView>(matchToolRow()),
        Views::template view<ChainState, ChainView>(chainToolRow()),
        Views::template view<ConvertState, ConvertView>(convertToolRow()),
        Views::template view<Base64State, Base64View>(base64ToolRow()),
        Views::template view<ChecksumState, ChecksumView>(checksumToolRow()),
        Views::template view<RandomState, RandomView>(randomToolRow()),
        Views::template view<DNSLookupState, LookupView>(lookupToolRow(DNSLookupState::Kind::basic)),
        Views::template view<DNSLookupState, LookupView>(lookupToolRow(DNSLookupState::Kind::advanced)),
        Views::template view<DNSPropagationState, PropagationView>(propagationToolRow()),
        Views::template view<DNSZoneState, ZoneView>(dnsZoneToolRow()),
    };
}

// The list without views: the view classes need only be declared.
struct StatesOnly
{
    template <class State, class View> static ToolRow view(ToolRow row) { return row; }
};

// The application's tool table, views included (ToolList.cpp; widget library only).
const ToolTable& standardToolTable();

} // namespace vantrel::app
