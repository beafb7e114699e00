#pragma once

// Compares what a save writes, in all seven formats, with files <stem>.<extension> in
// tests/kit/reports/data/golden. To regenerate after a deliberate change, run with
// VANTREL_UPDATE_GOLDEN=1 and read every file again before keeping it.

#include "reports/ReportDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vantrel::reports::golden {

inline std::string directory()
{
    return std::string(VANTREL_TEST_SUPPORT) + "/../kit/reports/data/golden";
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Points at the first line that differs rather than printing both files.
inline void expectSameText(const std::string& bytes, const std::string& expected)
{
    if (bytes == expected)
        return;
    std::istringstream got(bytes), want(expected);
    std::string gotLine, wantLine;
    for (int line = 1;; ++line) {
        const bool moreGot = static_cast<bool>(std::getline(got, gotLine));
        const bool moreWant = static_cast<bool>(std::getline(want, wantLine));
        if (!moreGot && !moreWant) {
            ADD_FAILURE() << "files differ only in their final line feed";
            return;
        }
        if (gotLine != wantLine || moreGot != moreWant) {
            ADD_FAILURE() << "line " << line << " differs:\n  rendered: " << gotLine << "\n  golden:   " << wantLine;
            return;
        }
    }
}

inline void expectExports(const ReportDocument& document, const std::string& stem)
{
    const bool update = std::getenv("VANTREL_UPDATE_GOLDEN") != nullptr;
    for (auto format : allReportFormats) {
        const std::string name = stem + "." + std::string(fileExtension(format));
        SCOPED_TRACE(name);
        auto data = document.data(format);
        ASSERT_TRUE(data.ok());
        const std::string bytes(data->begin(), data->end());
        const std::string path = directory() + "/" + name;
        if (update) {
            std::ofstream(path, std::ios::binary) << bytes;
            continue;
        }
        const std::string expected = readFile(path);
        ASSERT_FALSE(expected.empty()) << "missing golden file " << path;
        expectSameText(bytes, expected);
    }
}

} // namespace vantrel::reports::golden
