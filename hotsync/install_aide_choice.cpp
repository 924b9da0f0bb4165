#include "hotsync/install_aide_choice.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/database_name.h"
#include "hotsync/folder_install_aide.h"
#include "hotsync/install_aide.h"
#include "hotsync/jpilot_install_aide.h"
#include "hotsync/no_install_aide.h"
#include "hotsync/queued_file.h"
#include "hotsync/user_folders.h"
#include "convert/text_encoding.h"

namespace {

namespace fs = std::filesystem;

std::string GetEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}


// The back end a person gave, with where it was given and whether it was understood.
struct GivenChoice {
    InstallAideChoice choice;
    const char* where = "";  // the environment variable, or the setting the value came from
    std::string text;        // the value as given
    bool understood = true;
};

// The back ends the inputs give, in the one order every choice is made in: the
// environment variable, then the Backend setting with the Root setting for its folder.
// A value that names no back end is kept, not understood, so a check can report it; an
// empty one is not given.
std::vector<GivenChoice> GivenBackEnds(const InstallAideInputs& inputs)
{
    std::vector<GivenChoice> given;
    int valid = 0;
    const InstallAideChoice fromEnvironment = ParseInstallAideChoice(inputs.environment, valid);
    if (valid || !TrimSpace(inputs.environment).empty())
        given.push_back({fromEnvironment, kInstallAideEnvironment, inputs.environment, valid != 0});
    InstallAideChoice fromSettings = ParseInstallAideChoice(inputs.backend, valid);
    const bool fromRoot = valid && fromSettings.kind != InstallAideKind::kNone && fromSettings.location.empty();
    if (fromRoot)
        fromSettings.location = inputs.root;
    if (valid || !TrimSpace(inputs.backend).empty())
        given.push_back({fromSettings, fromRoot ? kInstallAideRootKey : kInstallAideBackendKey, inputs.backend,
                         valid != 0});
    return given;
}

std::string FolderOf(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        return choice.location.empty() ? DefaultHotSyncRoot() : choice.location;
    case InstallAideKind::kJpilot:
        return JoinPath(choice.location.empty() ? DefaultJpilotHome() : choice.location, ".jpilot");
    case InstallAideKind::kNone:
        break;
    }
    return {};
}

// A folder the person named must be there; the default ones may be missing.
InstallAideCheck CheckNamedFolder(const InstallAideChoice& choice, const std::string& where)
{
    std::error_code error;
    if (choice.kind == InstallAideKind::kNone || choice.location.empty())
        return {};
    const std::string folder = FolderOf(choice);
    if (fs::is_directory(folder, error))
        return {};
    return {InstallAideProblem::kNoSuchFolder, where, folder, choice.kind};
}

}  // namespace

InstallAideChoice ParseInstallAideChoice(const std::string& text, int& valid)
{
    const std::size_t colon = text.find(':');
    const std::string name = DatabaseNameKey(std::string{TrimSpace(std::string_view(text).substr(0, colon))});
    const std::string location = colon == std::string::npos ? std::string{} : text.substr(colon + 1);
    valid = 1;
    if (name == "none" && colon == std::string::npos)
        return {InstallAideKind::kNone, {}};
    if (name == "folder")
        return {InstallAideKind::kFolder, location};
    if (name == "jpilot")
        return {InstallAideKind::kJpilot, location};
    valid = 0;
    return {};
}

std::string DefaultHotSyncRoot()
{
    return DataFolder() + "/Fernhollow/Quillmark/HotSync";
}

std::string DefaultJpilotHome()
{
    const std::string jpilotHome = GetEnvironment("JPILOT_HOME");
    return jpilotHome.empty() ? HomeFolder() : jpilotHome;
}

InstallAideChoice ChooseInstallAide(const InstallAideInputs& inputs)
{
    for (const GivenChoice& given : GivenBackEnds(inputs)) {
        if (given.understood)
            return given.choice;
    }
    std::error_code error;
    if (fs::is_directory(JoinPath(DefaultJpilotHome(), ".jpilot"), error))
        return {InstallAideKind::kJpilot, {}};
    return {InstallAideKind::kFolder, {}};
}

InstallAideCheck CheckInstallAideInputs(const InstallAideInputs& inputs)
{
    // The first value given decides: a mistyped one is what a person must hear about,
    // even when a later one would be used.
    const std::vector<GivenChoice> given = GivenBackEnds(inputs);
    if (given.empty())
        return {};
    if (!given.front().understood)
        return {InstallAideProblem::kUnknownValue, given.front().where, given.front().text};
    return CheckNamedFolder(given.front().choice, given.front().where);
}

std::string MissingHotSyncFolderText(const std::string& folder)
{
    return "The HotSync folder " + folder + " is not there (is the memory card mounted?)";
}

std::string InstallAideProblemText(const InstallAideCheck& check)
{
    switch (check.problem) {
    case InstallAideProblem::kUnknownValue:
        return check.where + ": unknown install aide '" + check.value + "' (accepted: " + kInstallAideValues + ")";
    case InstallAideProblem::kNoSuchFolder:
        if (check.kind == InstallAideKind::kFolder)
            return check.where + ": " + MissingHotSyncFolderText(check.value);
        return check.where + ": no such folder " + check.value;
    case InstallAideProblem::kNone:
        break;
    }
    return {};
}

std::string WhereUsersComeFrom(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder: {
        const std::string folder = FolderOf(choice);
        // A folder the person named that is missing is most likely on a card not mounted;
        // the default one is missing until the first user is made.
        std::error_code error;
        if (!choice.location.empty() && !fs::is_directory(folder, error))
            return MissingHotSyncFolderText(folder) + ".";
        return "Each folder in " + folder + " is a HotSync user: create one named after the handheld's user.";
    }
    case InstallAideKind::kJpilot:
        return "J-Pilot's user is named by " + JoinPath(FolderOf(choice), "jpilot.rc") +
               ": start J-Pilot once so that its folder exists.";
    case InstallAideKind::kNone:
        break;
    }
    return std::string("Installing is switched off: set ") + kInstallAideEnvironment + " to folder or jpilot.";
}

std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideChoice& choice)
{
    switch (choice.kind) {
    case InstallAideKind::kFolder:
        return OpenFolderInstallAide(FolderOf(choice));
    case InstallAideKind::kJpilot:
        return OpenJpilotInstallAide(FolderOf(choice));
    case InstallAideKind::kNone:
        break;
    }
    return OpenNoInstallAide();
}

std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideInputs& inputs)
{
    return OpenInstallAide(ChooseInstallAide(inputs));
}
