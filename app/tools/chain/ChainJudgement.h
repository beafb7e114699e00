#pragma once

// What the Chain tool concludes from what it holds: how far the chain is, and the quoting its texts
// share. Pure functions.

#include "tools/chain/ChainState.h"

namespace vantrel::app {

// The text between curly quotes.
QString chainQuoted(const QString& text);

// Where a chain whose top is `top` stands, with the system root that completes it when there is one.
struct StageJudgement
{
    ChainStage stage;
    std::optional<Bytes> systemRootDER;
};
StageJudgement judgeStage(const certificates::CertificateInfo& top,
    const std::optional<certificates::CertificateInfo>& droppedRoot, bool droppedRootInSystemStore,
    const std::optional<trust::ChainVerdict>& verdict, const std::optional<RootRelation>& relation);

} // namespace vantrel::app
