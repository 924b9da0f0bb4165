#include <gtest/gtest.h>

#include <algorithm>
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

// What the product's files include: the units of our own, and the units that include a Qt
// header (any <Q...> or <Qt.../...> header, or a <q....h> one).
struct Includes {
    Graph units;
    std::set<std::string> qtUsers;
};

// The layers in order: each may include itself and the layers before it, and nothing
// else; the front ends stand side by side, so no front end includes another.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"image", {"image"}},
    {"convert", {"image", "convert"}},
    {"hotsync", {"image", "convert", "hotsync"}},
    {"app", {"image", "convert", "hotsync", "app"}},
    {"cli", {"image", "convert", "hotsync", "cli"}},
    {"web", {"image", "convert", "hotsync", "web"}},
};

std::string UnitOf(const std::filesystem::path& relative)
{
    std::filesystem::path unit = relative;
    return unit.replace_extension().generic_string();
}

std::string LayerOf(const std::string& unit)
{
    return unit.substr(0, unit.find('/'));
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every unit of the product's folders, and what its files include. A quoted include is
// found from the source folder or, failing that, beside the file.
Includes ProductIncludes()
{
    const std::regex include("#include \"([^\"]+)\"");
    const std::regex qtInclude(R"(#include\s*<(Q[A-Za-z0-9_]*(/[^>]*)?|q[a-z0-9_]+\.h)>)");
    Includes found;
    for (const auto& [folder, allowed] : kAllowed) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            const std::string unit = UnitOf(std::filesystem::relative(entry.path(), kSource));
            const std::string source = ReadText(entry.path());
            found.units[unit];
            for (std::sregex_iterator it(source.begin(), source.end(), include), end; it != end; ++it) {
                std::filesystem::path included = (*it)[1].str();
                if (!std::filesystem::exists(kSource / included))
                    included = std::filesystem::relative(entry.path().parent_path() / included, kSource);
                if (std::filesystem::exists(kSource / included) && UnitOf(included) != unit)
                    found.units[unit].insert(UnitOf(included));
            }
            if (std::regex_search(source, qtInclude))
                found.qtUsers.insert(unit);
        }
    }
    return found;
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

// Everything wrong with `includes`, one line each: loops, includes that reach up or across
// the layers, units outside any layer, and Qt outside the dialog.
std::vector<std::string> Faults(const Includes& includes)
{
    std::vector<std::string> faults;
    for (const auto& [unit, included] : includes.units) {
        const std::vector<std::string> loop = LoopThrough(includes.units, unit);
        if (!loop.empty()) {
            std::string shown = "include loop:";
            for (const std::string& step : loop)
                shown += " " + step;
            faults.push_back(shown);
        }
        const auto rule = kAllowed.find(LayerOf(unit));
        if (rule == kAllowed.end()) {
            faults.push_back(unit + " stands in no layer");
            continue;
        }
        for (const std::string& other : included) {
            if (rule->second.count(LayerOf(other)) == 0)
                faults.push_back(unit + " includes " + other);
        }
    }
    for (const std::string& unit : includes.qtUsers) {
        if (LayerOf(unit) != "app")
            faults.push_back(unit + " includes Qt");
    }
    return faults;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

// No unit includes itself through others, each layer stands only on those before it
// (image, convert, hotsync, then the dialog, the tool and the page side by side), and only
// the dialog includes Qt.
TEST(IncludeGraph, HasNoLoopsAndKeepsTheLayers)
{
    const Includes includes = ProductIncludes();
    // Every layer was read: an empty folder, or one the walk missed, would pass unseen.
    for (const auto& [layer, allowed] : kAllowed) {
        const auto first = includes.units.lower_bound(layer + "/");
        EXPECT_TRUE(first != includes.units.end() && LayerOf(first->first) == layer) << "no units in " << layer;
    }
    EXPECT_FALSE(includes.qtUsers.empty()) << "the dialog's Qt includes were not seen";
    const std::vector<std::string> faults = Faults(includes);
    EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// The same checks find each kind of fault when one include is added to the real graph.
TEST(IncludeGraph, FindsALoopAnUpwardIncludeAndQtOutsideTheDialog)
{
    const Includes real = ProductIncludes();
    ASSERT_TRUE(Faults(real).empty());
    struct Case {
        const char* name;
        std::string from, to;  // an include added, or Qt in `from` when `to` is empty
        std::string fault;     // how a line Faults gives must begin
    };
    const std::vector<Case> cases = {
        {"an image unit back to one that includes it", "image/image_impl", "image/image_object",
         "include loop: image/image_impl image/image_object"},
        {"convert reaching up to hotsync", "convert/conversion", "hotsync/install_aide",
         "convert/conversion includes hotsync/install_aide"},
        {"hotsync reaching up to the tool", "hotsync/install_aide", "cli/options", "hotsync/install_aide includes cli/options"},
        {"the tool reaching across to the dialog", "cli/options", "app/convert_dlg", "cli/options includes app/convert_dlg"},
        {"the page reaching across to the tool", "web/binding", "cli/options",
         "web/binding includes cli/options"},
        {"the dialog reaching across to the page", "app/convert_dlg", "web/binding",
         "app/convert_dlg includes web/binding"},
        {"Qt in the tool", "cli/options", "", "cli/options includes Qt"},
        {"Qt in the engine", "convert/conversion", "", "convert/conversion includes Qt"},
        {"a folder outside the layers", "tests/anything", "image/image_impl", "tests/anything stands in no layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Includes changed = real;
        ASSERT_TRUE(c.from.rfind("tests/", 0) == 0 || real.units.count(c.from) == 1) << c.from;
        if (c.to.empty()) {
            changed.qtUsers.insert(c.from);
        } else {
            ASSERT_EQ(real.units.count(c.to), 1u) << c.to;
            changed.units[c.from].insert(c.to);
        }
        const std::vector<std::string> faults = Faults(changed);
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(),
                                [&c](const std::string& fault) { return fault.rfind(c.fault, 0) == 0; }))
            << Joined(faults);
    }
}
