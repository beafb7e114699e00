#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace vantrel::app {

// One opened, pasted or dropped input of a tool, read whole. Every input gets an id of its own, so
// two reads of the same file are two inputs.
struct SlotInput
{
    QUuid id = QUuid::createUuid();
    QString name; // the file's last path component, or "Pasted text"
    QByteArray data;
    friend bool operator==(const SlotInput&, const SlotInput&) = default;
};

// The name pasted text goes by.
inline const QString pastedTextName = QStringLiteral("Pasted text");

// Pasted text as an input: its UTF-8 bytes under the name "Pasted text".
inline SlotInput pastedTextInput(const QString& text)
{
    return { QUuid::createUuid(), pastedTextName, text.toUtf8() };
}

// A passphrase question a tool state waits on: made when the engine answers that a passphrase is
// required (isRetry false) or was wrong (isRetry true). The state keeps it until the answer or
// cancel comes back; a new question is a new prompt with a new id.
struct PassphrasePrompt
{
    QUuid id = QUuid::createUuid();
    QString message; // the engine's failure message
    bool isRetry = false;
    friend bool operator==(const PassphrasePrompt&, const PassphrasePrompt&) = default;
};

} // namespace vantrel::app
