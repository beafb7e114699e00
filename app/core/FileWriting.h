#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QFileDevice;

namespace vantrel::app {

// What a file's bytes (and its content type) say about private keys in it.
enum class KeyMaterial {
    none,
    // A key under a passphrase: an encrypted PEM or PKCS#8 key, a PKCS#12 bundle, a JKS keystore.
    protectedKey,
    // A key anyone who reads the file can use: a PEM "PRIVATE KEY" block without encryption, a
    // DER private key, or a file typed as a private key (ContentTypes.h) whose bytes are not
    // recognisably encrypted.
    unencryptedKey,
};

// Looks at the bytes: PEM blocks whose label ends in "PRIVATE KEY" (encrypted when the label
// holds "ENCRYPTED" or the block has a "Proc-Type: 4,ENCRYPTED" header), JKS and JCEKS magic
// numbers, and DER: a SEQUENCE that starts with an INTEGER (PKCS#8, RSA and EC private keys; a
// PKCS#12 bundle when the integer is 3 and a SEQUENCE follows) or that is a SEQUENCE followed by
// one OCTET STRING (an encrypted PKCS#8 key). Certificates, requests and public keys are none.
// A content type whose table row holds a private key makes the result at least protectedKey.
KeyMaterial keyMaterial(const QByteArray& data, const QString& contentType = {});

// Why a file could not be written, in the system's words, for an errno value: a full disk says so
// ("The disk is full"), as does a used-up quota ("Your disk quota is full"); any other error is
// the system's own text.
QString writeErrorText(int error);
// The same for the failure a file reports (its error string).
QString writeErrorText(const QFileDevice& file);

// Whether a file with these bytes is written readable and writable by its owner only (0600).
inline bool writtenOwnerOnly(KeyMaterial material)
{
    return material != KeyMaterial::none;
}

// The address in the folder under the name, or under the first numbered variant that does not
// exist yet: "name 2.ext", "name 3.ext", ... ("bundle 2" for a name without extension). A dangling
// symbolic link counts as existing. The name must be a single file name (safeFileName).
QString uniqueDestination(const QString& folder, const QString& name);

// Creates a new, empty file in the folder under the name or its first free numbered variant, with
// O_EXCL and without following symbolic links, so that no existing file or link is ever taken
// over, even when another process creates files in the folder meanwhile. Mode 0600 when ownerOnly,
// else 0666 less the umask. Gives the file's path, or what failed (writeErrorText).
struct Reservation
{
    QString path;
    QString error; // empty on success
};
Reservation reserveNewFile(const QString& folder, const QString& name, bool ownerOnly);

// Writes the bytes to the path atomically with QSaveFile: a temporary file in the same folder is
// written, flushed and renamed over the destination, so a failure leaves an earlier file intact.
// ownerOnly: the file ends with mode 0600 and is 0600 from the moment the first byte is written (an
// existing destination is switched to 0600 first and switched back when the write fails; a missing
// one is created empty with 0600 and O_EXCL first). reserved: the destination is an empty file this
// process just made (reserveNewFile) and is removed when the write fails.
// A symbolic link at the path is replaced by the new file, never written through: its target stays
// as it was.
// Gives nothing on success, else what failed (writeErrorText).
std::optional<QString> writeAtomically(
    const QString& path, const QByteArray& data, bool ownerOnly, bool reserved = false);

} // namespace vantrel::app
