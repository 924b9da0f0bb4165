#pragma once

#include <memory>
#include <string>

class CInstallAide;

// Which install aide back end serves, chosen once for every front end. First match wins:
// the environment variable QUILLMARK_INSTALL_AIDE ("none", "folder", "folder:ROOT",
// "jpilot", "jpilot:HOME"); then the settings InstallAide/Backend ("none", "folder",
// "jpilot") with InstallAide/Root; then jpilot where its folder exists, else the default
// folder. An unrecognised value counts as not given. The caller reads the environment and
// the settings and passes the values in.

enum class InstallAideKind { kNone, kFolder, kJpilot };

struct InstallAideChoice {
    InstallAideKind kind = InstallAideKind::kNone;
    std::string location;  // the folder root or the jpilot home; "" means that back end's default
};

// What the choice is made from; the caller reads each from where it lives.
struct InstallAideInputs {
    std::string environment;  // the value of kInstallAideEnvironment; "" when unset
    std::string backend;      // the setting kInstallAideBackendKey; "" when absent
    std::string root;         // the setting kInstallAideRootKey; "" when absent
};

// Where the inputs live: one environment variable and two keys of the dialog's settings.
constexpr const char* kInstallAideEnvironment = "QUILLMARK_INSTALL_AIDE";
constexpr const char* kInstallAideBackendKey = "InstallAide/Backend";
constexpr const char* kInstallAideRootKey = "InstallAide/Root";

// The back end named by an environment or settings value ("folder:ROOT" and the like);
// kind kNone with `valid` 0 for text that names none.
[[nodiscard]] InstallAideChoice ParseInstallAideChoice(const std::string& text, int& valid);
// The choice the inputs and the machine make (see CInstallAide).
[[nodiscard]] InstallAideChoice ChooseInstallAide(const InstallAideInputs& inputs);
// The default HotSync folder of the folder back end: ${XDG_DATA_HOME:-$HOME/.local/share}
// followed by /Fernhollow/Quillmark/HotSync.
[[nodiscard]] std::string DefaultHotSyncRoot();
// ${JPILOT_HOME:-$HOME}: the folder that holds .jpilot.
[[nodiscard]] std::string DefaultJpilotHome();

// The values the environment variable and the settings accept, for messages.
constexpr const char* kInstallAideValues = "none, folder, folder:ROOT, jpilot, jpilot:HOME";

// What is wrong with the inputs, in the order ChooseInstallAide reads them.
enum class InstallAideProblem {
    kNone,
    kUnknownValue,  // the environment variable or the Backend setting names no back end
    kNoSuchFolder,  // a folder given by name (folder:ROOT, jpilot:HOME, the Root setting) is missing
};
struct InstallAideCheck {
    InstallAideProblem problem = InstallAideProblem::kNone;
    std::string where;  // kInstallAideEnvironment or kInstallAideBackendKey / kInstallAideRootKey
    std::string value;  // the value not understood, or the folder that is missing
    InstallAideKind kind = InstallAideKind::kNone;  // kNoSuchFolder: the back end whose folder is missing
};
// ChooseInstallAide passes over a value it does not understand; a program that can say so
// asks this first. A mistyped value (non-empty, naming no back end) is kUnknownValue; a
// folder named in a value or the Root setting that does not exist is kNoSuchFolder (for
// jpilot, its .jpilot folder). A missing default folder is no problem: it means no users yet.
[[nodiscard]] InstallAideCheck CheckInstallAideInputs(const InstallAideInputs& inputs);
// "The HotSync folder FOLDER is not there (is the memory card mounted?)": what every front
// end says when the folder back end's HotSync folder is missing.
[[nodiscard]] std::string MissingHotSyncFolderText(const std::string& folder);

// One line for a problem (no final period, no line break), after the place it comes from
// ("QUILLMARK_INSTALL_AIDE: "): "unknown install aide 'foldr' (accepted: ...)" for
// kUnknownValue; MissingHotSyncFolderText for the folder back end's kNoSuchFolder, "no such
// folder" and the folder for J-Pilot's; "" for kNone.
[[nodiscard]] std::string InstallAideProblemText(const InstallAideCheck& check);
// Where the users of the aide `choice` would come from, for a person who sees none: the
// HotSync folder in which to create one folder per user, the J-Pilot folder whose
// jpilot.rc names J-Pilot's user, or that installing is switched off. One sentence. A
// HotSync folder named by the choice that does not exist is named as missing
// (MissingHotSyncFolderText); the default one is missing until its first user is made.
[[nodiscard]] std::string WhereUsersComeFrom(const InstallAideChoice& choice);

// An aide of that back end, its users read now. Never null.
[[nodiscard]] std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideChoice& choice);
// The same for ChooseInstallAide(inputs).
[[nodiscard]] std::unique_ptr<CInstallAide> OpenInstallAide(const InstallAideInputs& inputs);
