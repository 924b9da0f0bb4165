#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kSource = QM_SOURCE_DIR;

// A header and its source are one unit, named by their path without the extension.
using Graph = std::map<std::string, std::set<std::string>>;

std::string UnitOf(const std::filesystem::path& relative)
{
    std::filesystem::path unit = relative;
    return unit.replace_extension().generic_string();
}

// Every unit of the product's folders, and the units its files include.
Graph ProductIncludes()
{
    const std::regex include("#include \"([^\"]+)\"");
    Graph graph;
    for (const char* folder : {"image", "convert", "hotsync", "app", "cli", "web"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            const std::string unit = UnitOf(std::filesystem::relative(entry.path(), kSource));
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            const std::string source = text.str();
            graph[unit];
            for (std::sregex_iterator it(source.begin(), source.end(), include), end; it != end; ++it) {
                const std::filesystem::path included = (*it)[1].str();
                if (std::filesystem::exists(kSource / included) && UnitOf(included) != unit)
                    graph[unit].insert(UnitOf(included));
            }
        }
    }
    return graph;
}

// A path of includes from `unit` back to itself, or empty.
std::vector<std::string> LoopThrough(const Graph& graph, const std::string& unit)
{
    std::vector<std::string> path{unit};
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::vector<std::string>>> pending{{unit, path}};
    while (!pending.empty()) {
        auto [at, trail] = pending.back();
        pending.pop_back();
        const auto found = graph.find(at);
        if (found == graph.end())
            continue;
        for (const std::string& next : found->second) {
            std::vector<std::string> longer = trail;
            longer.push_back(next);
            if (next == unit)
                return longer;
            if (seen.insert(next).second)
                pending.emplace_back(next, longer);
        }
    }
    return {};
}

}  // namespace

// No unit includes itself through others, and each layer stands only on those before it.
TEST(IncludeGraph, HasNoLoopsAndKeepsTheLayers)
{
    const Graph graph = ProductIncludes();
    ASSERT_GT(graph.size(), 50u);
    for (const auto& [unit, includes] : graph) {
        const std::vector<std::string> loop = LoopThrough(graph, unit);
        std::string shown;
        for (const std::string& step : loop)
            shown += step + " ";
        EXPECT_TRUE(loop.empty()) << "include loop: " << shown;
    }
    const std::map<std::string, std::set<std::string>> allowed = {
        {"image", {"image"}},
        {"convert", {"image", "convert"}},
        {"hotsync", {"image", "convert", "hotsync"}},
    };
    for (const auto& [unit, includes] : graph) {
        const std::string layer = unit.substr(0, unit.find('/'));
        const auto rule = allowed.find(layer);
        if (rule == allowed.end())
            continue;
        for (const std::string& included : includes)
            EXPECT_EQ(rule->second.count(included.substr(0, included.find('/'))), 1u) << unit << " includes " << included;
    }
}
