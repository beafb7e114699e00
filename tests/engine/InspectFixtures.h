#pragma once

// Key material made at test time with the openssl command in a temporary folder, shared by the
// inspect, loader and description tests of one test program and removed when it ends.

#include "basics/Bytes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace vantrel::engine::test {

class InspectMaterial
{
public:
    // The folder with every file listed in make(), made on first use; empty when openssl failed.
    static const InspectMaterial& shared()
    {
        static const InspectMaterial material;
        return material;
    }

    bool ready() const { return m_ready; }
    const std::string& failure() const { return m_failure; }
    std::filesystem::path path(const std::string& name) const { return m_folder / name; }

    Bytes bytes(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string text(const std::string& name) const
    {
        const Bytes b = bytes(name);
        return std::string(b.begin(), b.end());
    }
    // What a shell command prints on standard output, run in the material folder.
    std::string output(const std::string& command) const
    {
        const std::string line = "cd '" + m_folder.string() + "' && " + command + " 2>/dev/null";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(line.c_str(), "r"), ::pclose);
        std::string out;
        if (!pipe)
            return out;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
            out.append(buffer, n);
        return out;
    }

    ~InspectMaterial()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

private:
    InspectMaterial()
    {
        char name[] = "/tmp/vantrel-inspect-XXXXXX";
        if (!::mkdtemp(name)) {
            m_failure = "cannot make a temporary folder";
            return;
        }
        m_folder = name;
        const std::string script = std::string(VANTREL_TEST_DATA) + "/inspect/make-material.sh";
        const std::string command = "bash '" + script + "' '" + m_folder.string() + "' >'" +
                                    (m_folder / "make.log").string() + "' 2>&1";
        m_ready = std::system(command.c_str()) == 0;
        if (!m_ready)
            m_failure = "openssl could not make the test material; see " + (m_folder / "make.log").string();
    }

    std::filesystem::path m_folder;
    bool m_ready = false;
    std::string m_failure;
};

} // namespace vantrel::engine::test
