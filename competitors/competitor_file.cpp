#include "competitors/competitor_file.h"

#include "textio/safe_file_writer.h"
#include "textio/text_lines.h"
#include "textio/text_value.h"

namespace sortivo {

std::optional<std::string_view> ExtractName(std::string_view line, const ParsePatterns& patterns) {
    if (!patterns.from.empty()) {
        const size_t at = FindBytes(line, patterns.from);
        if (at == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(at + patterns.from.size());
    }
    if (!patterns.to.empty()) {
        const size_t at = FindBytes(line, patterns.to);
        if (at == std::string_view::npos)
            return std::nullopt;
        line = line.substr(0, at);
    }
    return line;
}

void ParseCompetitorFile(const std::string& path, const ParsePatterns& patterns, CompetitorPool& pool) {
    ReadTextLines(path, [&](std::string_view line) {
        if (const auto name = ExtractName(line, patterns))
            pool.AddCompetitor(*name);
    });
}

void SaveCompetitorsToFile(const std::string& path, const ParsePatterns& patterns, const CompetitorPool& pool) {
    SafeFileWriter out(path);
    for (size_t i = 0; i < pool.size(); ++i) {
        out.Write(patterns.from);
        out.Write(pool.at(i));
        out.Write(patterns.to);
        out.Write("\r\n");
    }
    out.Commit();
}

} // namespace sortivo
