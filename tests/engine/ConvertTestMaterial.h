#pragma once

// Key and certificate material made at test time by the openssl command, in a scratch folder that
// goes away with the object.

#include "EngineHarness.h"

#include "basics/Bytes.h"
#include "basics/Result.h"
#include "protocol/EngineMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine::test {

class Material
{
public:
    Material()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-material-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_folder = pattern;
        EXPECT_FALSE(m_folder.empty()) << "no scratch folder";
    }
    ~Material()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    // Runs a shell command inside the folder; its output goes to a log that a failure shows.
    bool run(const std::string& command) const
    {
        const std::string full = "cd '" + m_folder.string() + "' && ( " + command + " ) >command.log 2>&1";
        const int status = std::system(full.c_str());
        EXPECT_EQ(status, 0) << command << "\n" << text("command.log");
        return status == 0;
    }

    // Output of a command run inside the folder (standard output and error together), or "" when it failed.
    std::string output(const std::string& command) const
    {
        if (!run(command + " >command.out 2>&1"))
            return {};
        return text("command.out");
    }

    Bytes bytes(const std::string& name) const
    {
        std::ifstream in(m_folder / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string text(const std::string& name) const
    {
        std::ifstream in(m_folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const std::string& name, const Bytes& data) const
    {
        std::ofstream out(m_folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    void write(const std::string& name, const std::string& data) const
    {
        std::ofstream out(m_folder / name, std::ios::binary);
        out << data;
    }

    // A key of "rsa" (2048 bits), "ec" (P-256) or "ed25519", as unencrypted PKCS#8 PEM in <name>.key.
    bool makeKey(const std::string& name, const std::string& type) const
    {
        if (type == "rsa")
            return run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + name + ".key");
        if (type == "ec")
            return run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + name + ".key");
        return run("openssl genpkey -algorithm " + type + " -out " + name + ".key");
    }

    // A self-signed certificate <name>.pem with its key <name>.key (an existing key is used as it is),
    // a CA unless other -addext options are given.
    bool makeRoot(const std::string& name, const std::string& subject, const std::string& type = "ec",
                  const std::string& addext =
                      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign") const
    {
        return (std::filesystem::exists(m_folder / (name + ".key")) || makeKey(name, type))
            && run("openssl req -x509 -new -key " + name + ".key -subj '" + subject + "' -days 30 -out " + name
                   + ".pem " + addext);
    }

    // Extension lines for makeIssued.
    static constexpr const char* caExtensions = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    static constexpr const char* leafExtensions = "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n";

    // A certificate <name>.pem (key <name>.key, request <name>.csr) signed by <issuer>.pem/.key with
    // the given extension lines. An existing <name>.key is used as it is.
    bool makeIssued(const std::string& name, const std::string& subject, const std::string& issuer,
                    const std::string& extensions = leafExtensions, const std::string& type = "ec") const
    {
        write(name + ".ext", extensions);
        return (std::filesystem::exists(m_folder / (name + ".key")) || makeKey(name, type))
            && run("openssl req -new -key " + name + ".key -subj '" + subject + "' -out " + name + ".csr")
            && run("openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer
                   + ".key -CAcreateserial -days 30 -extfile " + name + ".ext -out " + name + ".pem");
    }

private:
    std::filesystem::path m_folder;
};

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The engine's conversion of `inputs`, or nothing with a test failure that shows the reply.
inline std::optional<protocol::ConversionResult> convertWith(RunningEngine& engine, std::vector<Bytes> inputs,
                                                             protocol::ConversionRequest::OutputFormat format,
                                                             std::optional<std::string> passphrase = std::nullopt)
{
    auto reply = engine.ask(protocol::request::Convert{{std::move(inputs), std::move(passphrase), std::move(format)}});
    auto* converted = std::get_if<protocol::response::Converted>(&reply);
    EXPECT_NE(converted, nullptr) << protocol::encodeResponse(reply);
    if (!converted)
        return std::nullopt;
    return converted->value;
}

} // namespace vantrel::engine::test
