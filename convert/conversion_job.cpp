/*
 * Turns what a person named into a request's inputs, plans each picture's title, database name and
 * output file, runs each plan into a written or kept database, and words each result as one line.
 * The path is ExpandInputs, then PlanPictures, then SharedOutput to catch two names of one output,
 * then RunPicture or RunPictureFrom for each plan, then OutcomeLine. The PlannedPicture carries
 * what later steps read: a refusal found while planning, the input a file is the result of, and
 * the name an output was renamed from. Running needs a plan made by PlanPictures, and the line
 * needs both the plan and its outcome.
 */
#include "convert/conversion_job.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <map>
#include <set>

#include "convert/file_identity.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "convert/path_parts.h"
#include "convert/safe_file_name.h"
#include "convert/text_encoding.h"
#include "image/image_object.h"

namespace {

// Two outputs clash when a memory card's file system would take them for one file: the
// same folder, the file names equal but for case.
std::string OutputKey(const std::string& output)
{
    // Normalising first makes "a/./b.pdb" and "a/b.pdb" one key; only the file name is
    // case-folded, so "Cards/IMG.pdb" and "Cards/img.PDB" clash while the folder part is compared
    // as written.
    const std::filesystem::path path = std::filesystem::path(output).lexically_normal();
    return path.parent_path().string() + '/' + FoldCaseUtf8(path.filename().string());
}

// `output` with " 2", " 3", ... before its extension, the first whose key is free.
std::string NumberedOutput(const std::string& output, const std::map<std::string, std::size_t>& keys)
{
    // With no extension dot the number goes at the end; "IMG_0001.pdb" becomes "IMG_0001 2.pdb",
    // then "IMG_0001 3.pdb" if that key is held too. The loop ends because `keys` is finite.
    const std::size_t dot = ExtensionDot(output);
    const std::size_t stemEnd = dot == std::string::npos ? output.size() : dot;
    for (int number = 2;; ++number) {
        std::string candidate = output.substr(0, stemEnd) + " " + std::to_string(number) + output.substr(stemEnd);
        if (keys.count(OutputKey(candidate)) == 0)
            return candidate;
    }
}

// An explicit output wins; for kept bytes only the cleaned file name is used; with a folder, the
// file name beside the input is moved into it.
std::string ProposedOutput(const ConversionRequest& request, const std::string& input)
{
    if (!request.output.empty())
        return request.output;
    const std::string beside = DeriveOutputAndTitle(input).output;
    // A name kept for a download is unpacked anywhere: cleaned as the HotSync copies are,
    // it leads out of no folder.
    if (request.keepBytes)
        return SafeFileName(beside.substr(FileNameStart(beside)));
    if (request.outputFolder.empty())
        return beside;
    return (std::filesystem::path(request.outputFolder) / beside.substr(FileNameStart(beside))).string();
}

// Compares file identities rather than path text, so another spelling of an input's path is still
// that input; `inputs` is empty for kept bytes, and then nothing matches.
bool IsAnInput(const std::string& output, const std::vector<FileIdentity>& inputs)
{
    const FileIdentity identity = IdentifyFile(output);
    return std::find(inputs.begin(), inputs.end(), identity) != inputs.end();
}

// The name `taken` knows input `index` by, when its digest matches and no other picture of
// the run had that name back; null otherwise.
const std::string* OwnName(const TakenNames& taken, const ConversionRequest& request, std::size_t index,
                           std::set<std::string>& givenBack)
{
    // No digests for this index, or no known names, means no name is handed back.
    if (index >= request.digests.size() || taken.known.empty())
        return nullptr;
    const std::string& digest = request.digests[index];
    std::error_code error;
    // If the absolute path cannot be made, `source` stays empty and the match by place below can
    // never succeed.
    const std::filesystem::path absolute = std::filesystem::absolute(request.inputs[index], error);
    const std::string source = error ? std::string() : absolute.lexically_normal().string();
    // Takes the first known picture that matches and whose name key is not yet in `givenBack`; the
    // insert records it, so each known name goes back to one picture a run.
    const auto match = [&](auto&& same) -> const std::string* {
        for (const KnownPicture& known : taken.known) {
            if (same(known) && givenBack.insert(DatabaseNameKey(known.name)).second)
                return &known.name;
        }
        return nullptr;
    };
    // Content is tried before place: the same digest anywhere wins over a changed picture at the
    // old path.
    if (const std::string* name = match([&](const KnownPicture& known) { return !digest.empty() && known.digest == digest; }))
        return name;
    return match([&](const KnownPicture& known) { return !source.empty() && known.source == source; });
}

PictureOutcome Refused(std::string path, Failure failure)
{
    PictureOutcome outcome;
    outcome.path = std::move(path);
    outcome.failure = std::move(failure);
    return outcome;
}

// A database that could not be made is about the output; every other refusal is about
// the input.
PictureOutcome RefusedByConversion(const PlannedPicture& picture, const Failure& failure)
{
    // Only a write failure of a database meant for a file is reported on the output path; with
    // kept bytes it, like every other refusal, names the input.
    const bool aboutOutput = failure.refusal == Refusal::kWriteFailed && !picture.keepBytes;
    return Refused(aboutOutput ? picture.output : picture.input, failure);
}

PictureOutcome ConvertAndWrite(const PlannedPicture& picture, const CImageObject& loaded, const RunSettings& settings,
                               int originalWidth, int originalHeight)
{
    // A copy, so one picture's title and database name never reach the shared settings.
    ConvertOptions options = settings.options;
    options.title = picture.title;
    options.databaseName = picture.databaseName.name;
    // The size guard runs only when the caller gives both dimensions; RunPicture passes 0 x 0, so
    // it is skipped here for that path.
    if (originalWidth > 0 && originalHeight > 0) {
        if (std::optional<Failure> refusal = CheckPictureSize(originalWidth, originalHeight, options))
            return Refused(picture.input, *refusal);
    }
    Halftone used = options.halftone;
    Result<std::vector<std::uint8_t>> database = ConvertPicture(loaded, options, settings.unixTime, &used);
    if (!database)
        return RefusedByConversion(picture, database.Error());
    PictureOutcome outcome;
    // The choice is kept only when Auto was asked, so the halftone note appears only then.
    if (options.halftone == Halftone::kAuto)
        outcome.autoHalftone = used;
    outcome.storedUncompressed = StoredUncompressed(database.Value(), options);
    // Kept bytes are moved into the outcome and no file is touched; otherwise the caller's writer,
    // or WriteFileReplacing, writes the whole output.
    if (picture.keepBytes) {
        outcome.database = std::move(database.Value());
    } else {
        const std::vector<std::uint8_t>& bytes = database.Value();
        const AtomicWriteResult written = settings.write != nullptr
                                              ? settings.write(picture.output, bytes)
                                              : WriteFileReplacing(picture.output, bytes.data(), bytes.size());
        if (!written.Written())
            return Refused(picture.output, {Refusal::kWriteFailed, written.Reason()});
    }
    // Set for kept bytes too: the database was made.
    outcome.written = true;
    outcome.path = picture.output;
    return outcome;
}

}  // namespace

// The first pass records every path that is not a folder, so a file also found in a folder is
// taken once, at the place where it was named.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& paths)
{
    std::vector<std::string> inputs;
    std::set<FileIdentity> named;
    for (const std::string& path : paths) {
        std::error_code error;
        // An error from is_directory counts as not a folder: the path stays an input and its run
        // reports it.
        if (!std::filesystem::is_directory(path, error))
            named.insert(IdentifyFile(path));
    }
    std::set<FileIdentity> fromFolders;
    for (const std::string& path : paths) {
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            inputs.push_back(path);
            continue;
        }
        std::vector<std::pair<std::string, std::string>> entries;  // (folded name, path)
        // Iteration stops at the first error; entries gathered before it are still used.
        for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            std::error_code kind;
            if (it->is_directory(kind))
                continue;
            const std::string name = it->path().filename().string();
            // Folded name, then '\0', then the name as written: names equal but for case are
            // ordered by their exact spelling, so the order does not depend on the directory.
            entries.emplace_back(FoldCaseUtf8(name) + '\0' + name, (std::filesystem::path(path) / name).string());
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [key, entry] : entries) {
            const FileIdentity identity = IdentifyFile(entry);
            // `fromFolders` drops a file reached again through another folder, such as one folder
            // named twice.
            if (named.count(identity) == 0 && fromFolders.insert(identity).second)
                inputs.push_back(entry);
        }
    }
    return inputs;
}

std::vector<PlannedPicture> PlanPictures(const ConversionRequest& request, const TakenNames& taken)
{
    // Taken names are reserved before any picture is named, so no new name repeats one of them.
    CDatabaseNamer namer;
    for (const std::string& name : taken.databaseNames)
        namer.Reserve(name);
    std::vector<FileIdentity> inputs;
    // Identities are needed only when outputs are files; left empty for kept bytes, which turns
    // off the same-input and output-is-input checks below.
    if (!request.keepBytes) {
        inputs.reserve(request.inputs.size());
        for (const std::string& input : request.inputs)
            inputs.push_back(IdentifyFile(input));
    }

    // A database this request would write for another of its inputs is that input's result,
    // not a picture: a second run over a folder must not convert its first run's output.
    std::vector<std::string> resultOf(request.inputs.size());
    // Only when outputs are proposed: an explicit output is one file for one input.
    if (!request.keepBytes && request.output.empty()) {
        std::map<FileIdentity, std::size_t> writtenBy;
        for (std::size_t index = 0; index < request.inputs.size(); ++index)
            writtenBy.emplace(IdentifyFile(ProposedOutput(request, request.inputs[index])), index);
        for (std::size_t index = 0; index < request.inputs.size(); ++index) {
            // If input Y is the file input X would write, Y is X's result; the identity check
            // keeps a file named twice from being its own result.
            const auto writer = writtenBy.find(inputs[index]);
            if (writer != writtenBy.end() && writer->second != index && inputs[writer->second] != inputs[index])
                resultOf[index] = request.inputs[writer->second];
        }
        // What is no input any more is no output to protect either.
        for (std::size_t index = 0; index < request.inputs.size(); ++index) {
            // A cleared identity makes X's output no longer count as an input, so X is not refused
            // for replacing Y.
            if (!resultOf[index].empty())
                inputs[index] = FileIdentity{};
        }
    }

    std::set<std::string> givenBack;  // known names handed back in this run, by DatabaseNameKey
    std::vector<PlannedPicture> pictures;
    pictures.reserve(request.inputs.size());
    std::map<std::string, std::size_t> proposedBy;  // output key -> the picture that writes it
    for (std::size_t index = 0; index < request.inputs.size(); ++index) {
        const std::string& input = request.inputs[index];
        PlannedPicture picture;
        picture.input = input;
        // A result takes no title or database name; its output is its own path, for the line.
        if (!resultOf[index].empty()) {
            picture.resultOf = resultOf[index];
            picture.output = input;
            pictures.push_back(std::move(picture));
            continue;
        }
        picture.keepBytes = request.keepBytes;
        picture.tooLargeText = request.tooLargeText;
        picture.title = request.title ? *request.title : DefaultTitle(input);
        // A file named only by its extension makes no title, and so no database name.
        if (IsBlankTitle(picture.title))
            picture.refusal = Failure{Refusal::kBlankTitle, {}};
        else if (const std::string* own = OwnName(taken, request, index, givenBack))
            picture.databaseName = DatabaseName{*own, DatabaseNameOf(picture.title)};
        else
            picture.databaseName = namer.Take(picture.title);
        picture.output = ProposedOutput(request, input);
        const std::string key = OutputKey(picture.output);
        // The first picture with a key keeps it; `first` names that picture for the checks below.
        const auto [first, fresh] = proposedBy.emplace(key, index);
        // One file named twice is no second picture: its one output is left shared, for
        // SharedOutput to find, rather than converted twice under two names.
        const bool sameInput = !fresh && !inputs.empty() && inputs[first->second] == inputs[index] &&
                               !(inputs[index] == FileIdentity{});
        // A clash with another file renames this one by number, checked against every key so far,
        // and records the new key so later pictures avoid it too.
        if (!fresh && !sameInput) {
            picture.renamedOutputFrom = picture.output;
            picture.output = NumberedOutput(picture.output, proposedBy);
            proposedBy.emplace(OutputKey(picture.output), index);
        }
        // Checked on the final output, after renaming, and not for kept bytes.
        if (!picture.refusal && !request.keepBytes && IsAnInput(picture.output, inputs))
            picture.refusal = Failure{Refusal::kOutputIsInput, {}};
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// Returns the first output whose file identity repeats; kept bytes, results and "-" are not
// compared.
std::string SharedOutput(const std::vector<PlannedPicture>& pictures)
{
    std::set<FileIdentity> outputs;
    for (const PlannedPicture& picture : pictures) {
        if (!picture.keepBytes && picture.resultOf.empty() && picture.output != "-" && !outputs.insert(IdentifyFile(picture.output)).second)
            return picture.output;
    }
    return {};
}

// The order is cancel, then result, then planned refusal, then loading; only the output-is-input
// refusal is reported on the output path.
PictureOutcome RunPicture(const PlannedPicture& picture, const RunSettings& settings, const std::atomic<bool>& cancel)
{
    if (cancel.load()) {
        PictureOutcome outcome;
        outcome.cancelled = true;
        outcome.path = picture.input;
        return outcome;
    }
    if (!picture.resultOf.empty()) {
        PictureOutcome outcome;
        outcome.skipped = true;
        outcome.path = picture.input;
        return outcome;
    }
    if (picture.refusal)
        return Refused(picture.refusal->refusal == Refusal::kOutputIsInput ? picture.output : picture.input,
                       *picture.refusal);
    // A worker thread must not let an exception escape; a picture too large for the memory
    // left fails alone.
    try {
        // Without chooseSize, or with a fit other than the original size, the picture loads and
        // converts with the options as given.
        if (!settings.chooseSize || !settings.options.fit.IsOriginal()) {
            const Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(picture.input, settings.options);
            if (!loaded)
                return Refused(picture.input, loaded.Error());
            return ConvertAndWrite(picture, *loaded.Value(), settings, 0, 0);
        }
        // LoadPictureChoosingSize sets `chosen`; the conversion then uses that box, and the
        // outcome records it for the fit note.
        SizeChoice chosen = SizeChoice::kOriginal;
        const Result<std::unique_ptr<CImageObject>> loaded =
            LoadPictureChoosingSize(picture.input, settings.options, chosen);
        if (!loaded)
            return Refused(picture.input, loaded.Error());
        RunSettings used = settings;
        used.options.fit = BoxOf(chosen);
        PictureOutcome outcome = ConvertAndWrite(picture, *loaded.Value(), used, 0, 0);
        outcome.fittedTo = chosen;
        return outcome;
    } catch (const std::bad_alloc&) {
        return Refused(picture.input, {Refusal::kOutOfMemory, {}});
    }
}

PictureOutcome RunPictureFrom(const PlannedPicture& picture, const CImageObject& loaded, const RunSettings& settings,
                              int originalWidth, int originalHeight)
{
    // Only the planned refusal is checked here; the cancel flag and results are not looked at.
    if (picture.refusal)
        return Refused(picture.refusal->refusal == Refusal::kOutputIsInput ? picture.output : picture.input,
                       *picture.refusal);
    try {
        return ConvertAndWrite(picture, loaded, settings, originalWidth, originalHeight);
    } catch (const std::bad_alloc&) {
        return Refused(picture.input, {Refusal::kOutOfMemory, {}});
    }
}

// Notes come in a fixed order: fit, Auto's halftone, stored uncompressed, database renamed, output
// renamed, queue.
std::vector<std::string> OutcomeNotes(const PlannedPicture& picture, const PictureOutcome& outcome)
{
    std::vector<std::string> notes;
    if (outcome.fittedTo != SizeChoice::kOriginal)
        notes.push_back(FittedNoticeText(outcome.fittedTo));
    if (outcome.autoHalftone)
        notes.emplace_back(*outcome.autoHalftone == Halftone::kNone ? kAutoChoseNoneText : kAutoChoseDiffusionText);
    if (outcome.storedUncompressed)
        notes.emplace_back(kStoredUncompressedText);
    if (picture.databaseName.Renamed())
        notes.push_back(RenamedDatabaseNote(picture.databaseName));
    if (!picture.renamedOutputFrom.empty())
        notes.push_back(std::string(kOutputRenamedText) + " \"" +
                        picture.renamedOutputFrom.substr(FileNameStart(picture.renamedOutputFrom)) + "\"");
    // A failed queue adds no note here; OutcomeLine words that case through NotQueuedText.
    if (outcome.queue && outcome.queue->queued) {
        std::string note = std::string(kQueuedForUserText) + " " + outcome.queue->user;
        // The first replaced name follows ", " and kReplacingQueuedText, each later one only ", ":
        // USER, then the replacing text and "A", then ", " and "B".
        for (std::size_t i = 0; i < outcome.queue->replacedNames.size(); ++i) {
            note += i == 0 ? std::string(", ") + kReplacingQueuedText + " " : std::string(", ");
            note += "\"" + outcome.queue->replacedNames[i] + "\"";
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

std::string NotQueuedText(const QueueOutcome& queue)
{
    return std::string(kNotQueuedText) + " " + queue.user + ": " + queue.failure;
}

std::string WrittenLine(const PlannedPicture& picture, const PictureOutcome& outcome)
{
    std::string line = picture.input + " -> " + picture.output;
    const std::vector<std::string> notes = OutcomeNotes(picture, outcome);
    // Notes n1 and n2 give " (n1; n2)"; no notes add nothing.
    for (std::size_t i = 0; i < notes.size(); ++i)
        line += (i == 0 ? " (" : "; ") + notes[i];
    if (!notes.empty())
        line += ")";
    return line;
}

std::string OutcomeLine(const PlannedPicture& picture, const PictureOutcome& outcome)
{
    if (outcome.skipped)
        return picture.input + ": " + kResultOfText + " " + picture.resultOf + ", " + kReplacedText;
    // Written and either not queued or queued well gives the written line; written but refused by
    // the queue falls through to NotQueuedText.
    if (outcome.written && !(outcome.queue && !outcome.queue->queued))
        return WrittenLine(picture, outcome);
    // Without a failure the reason is the plain write-failed text; a too-large picture uses the
    // front end's own wording when it gave one.
    std::string reason = outcome.written ? NotQueuedText(*outcome.queue)
                         : !outcome.failure ? std::string(kWriteFailedText)
                         : outcome.failure->refusal == Refusal::kTooLarge && picture.tooLargeText != nullptr
                             ? std::string(picture.tooLargeText)
                             : FailureText(*outcome.failure);
    // A headline of two lines is one line here; a path keeps what it holds.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    // The path is the outcome's, so a failure names the input or the output as RefusedByConversion
    // chose.
    return outcome.path + ": " + reason;
}
