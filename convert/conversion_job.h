#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/convert_options.h"
#include "convert/database_name.h"

class CImageObject;

// The conversion job every front end runs: the tool, the dialog and the page plan a
// request's pictures here, run each planned picture here and show the line made here, so
// they give the same names, bytes and lines for the same picture. The front ends only
// gather the request and show the outcomes.

// What a person asked for: pictures, where their databases go, one set of options.
struct ConversionRequest {
    std::vector<std::string> inputs;  // the pictures, in order (paths; the page's file names)
    // One input only: the database to write; "" proposes one for each input.
    std::string output;
    // "" puts each database beside its picture; else every database goes into this folder.
    std::string outputFolder;
    // One title for every picture; without it each takes DefaultTitle of its own file name.
    std::optional<std::string> title;
    // The databases are handed back, not written (the page, whose outputs are the names of
    // a download); no output is then compared with the files on the disk.
    bool keepBytes = false;
    // What tells each input apart from other pictures (PictureDigest, one for each of
    // `inputs`, "" for none), for matching the pictures TakenNames::known names; empty
    // when nothing is matched.
    std::vector<std::string> digests;
    // How this front end words a picture too large at its own size, naming its own way to
    // fit it (kTooLargeFitOptionText for the tool); null: the dialog's kTooLargeChooseFitText.
    const char* tooLargeText = nullptr;
};

// A name handed out to a picture before (a HotSync user's naming record): the same picture
// gets it back, so its database replaces its own earlier result.
struct KnownPicture {
    std::string name;
    std::string digest;  // what the picture held then (PictureDigest)
    std::string source;  // where it was then: an absolute path
};

// Database names held before the request is planned (the HotSync user's queue and naming
// record): no picture of the request is given one of them, but for a picture `known` names,
// which gets its own name back, once a run: the same content wherever it is now, else a
// picture changed where it stood.
struct TakenNames {
    std::vector<std::string> databaseNames;
    std::vector<KnownPicture> known;
};

// What a person named, made into the request's inputs: a folder stands for the files
// directly inside it (not those of its subfolders), sorted by name ignoring case; a file of
// a folder also named otherwise is taken once. A name whose extension names no picture this
// program reads, named or in a folder, is kept: its run refuses it with kUnknownType.
[[nodiscard]] std::vector<std::string> ExpandInputs(const std::vector<std::string>& paths);

// One picture of a planned request.
struct PlannedPicture {
    std::string input;
    std::string output;         // the database file to write, or the name its bytes go by
    bool keepBytes = false;     // see ConversionRequest
    const char* tooLargeText = nullptr;  // see ConversionRequest
    std::string title;          // UTF-8
    DatabaseName databaseName;  // unique within the request and the taken names; empty for a blank title
    // Another picture's output was proposed under this file name too: this one takes its
    // database name's ("IMG_0001 2.pdb"), and the line says so. "" when not renamed.
    std::string renamedOutputFrom;
    // Why the picture is refused before it is read (a blank title, an output that would
    // replace an input); nothing when it may be converted.
    std::optional<Failure> refusal;
    // The input whose database this file is, as the request writes it again (a second run
    // over a folder of pictures and their databases): not converted, counted, and replaced
    // by that input's run. "" for a picture of its own.
    std::string resultOf;
};

// The pictures of `request` in its order, each with its title, database name and output:
// names handed out in order (CDatabaseNamer, `taken` reserved first), outputs proposed
// beside the input or in the folder, a clash of two outputs (as a memory card compares
// file names, ignoring case) given the later picture's database name as file name.
[[nodiscard]] std::vector<PlannedPicture> PlanPictures(const ConversionRequest& request, const TakenNames& taken = {});

// The path that two planned pictures would both write, even after the renaming above
// (two names of one file); "" when every output is its own. Standard output is left out.
[[nodiscard]] std::string SharedOutput(const std::vector<PlannedPicture>& pictures);

// How a planned picture is run.
struct RunSettings {
    ConvertOptions options;  // the title and database name come from the planned picture
    // A picture too large at options.fit (the original size) is fitted as the dialog fits a
    // newly chosen one, and its line says so; false refuses it.
    bool chooseSize = false;
    std::int64_t unixTime = 0;  // the database's dates (DatabaseTimeNow)
    // Writes the bytes as the whole output; null writes through WriteFileReplacing. The tool
    // passes its own, which knows standard output.
    AtomicWriteResult (*write)(const std::string& path, const std::vector<std::uint8_t>& bytes) = nullptr;
};

// What became of queueing a written database for a HotSync user (filled by the HotSync
// side, hotsync/picture_queue.h).
struct QueueOutcome {
    std::string user;
    bool queued = false;
    std::vector<std::string> replacedNames;  // queued databases of the same name it took the place of
    std::string failure;                     // "FOLDER: reason" when not queued
};

// What became of one planned picture.
struct PictureOutcome {
    bool written = false;             // the database was made, and written unless its bytes are kept
    bool cancelled = false;           // never started: the cancel flag came first
    bool skipped = false;             // a result of another input (PlannedPicture::resultOf): nothing to do
    std::string path;                 // what a failure is about (the input or the output); the output when written
    std::optional<Failure> failure;   // why nothing was written
    bool storedUncompressed = false;  // see StoredUncompressed
    std::optional<Halftone> autoHalftone;  // what Auto chose for this picture
    SizeChoice fittedTo = SizeChoice::kOriginal;  // what chooseSize switched to; kOriginal when it kept the size
    std::vector<std::uint8_t> database;  // the bytes, for a picture planned to keep them
    std::optional<QueueOutcome> queue;   // when it was to be queued
    [[nodiscard]] bool Succeeded() const { return skipped || (written && (!queue || queue->queued)); }
};

// Loads, converts and writes one planned picture; safe on any thread, never throws (an
// allocation that fails is kOutOfMemory for this picture alone). A picture whose run
// starts after `cancel` was set is left, marked cancelled: one already begun runs to its end,
// so every written file is counted.
[[nodiscard]] PictureOutcome RunPicture(const PlannedPicture& picture, const RunSettings& settings,
                                        const std::atomic<bool>& cancel);
// The same from a picture the caller has decoded already (the dialog's preview, the page):
// converted as it is, with the size guard applied to `originalWidth` x `originalHeight`
// (the picture's size before any fit; 0 x 0 takes the picture's own).
[[nodiscard]] PictureOutcome RunPictureFrom(const PlannedPicture& picture, const CImageObject& loaded,
                                            const RunSettings& settings, int originalWidth = 0,
                                            int originalHeight = 0);

// The one line every front end shows for a picture. Skipped: "OUTPUT: the result of INPUT,
// replaced". Written: "INPUT -> OUTPUT", then its
// notes in one pair of parentheses, "; " between them (stored uncompressed; renamed; the
// output renamed; queued for USER, replacing the queued "NAME"). Not written: "PATH:
// reason". Written but not queued: "OUTPUT: converted, but not queued for USER: FOLDER:
// reason". Text as it is: a front end escapes what it prints.
[[nodiscard]] std::string OutcomeLine(const PlannedPicture& picture, const PictureOutcome& outcome);
// The line of a written picture, "INPUT -> OUTPUT (notes)", queued or not.
[[nodiscard]] std::string WrittenLine(const PlannedPicture& picture, const PictureOutcome& outcome);
// The notes of a written picture's line, in order, each a phrase without parentheses.
[[nodiscard]] std::vector<std::string> OutcomeNotes(const PlannedPicture& picture, const PictureOutcome& outcome);
// "converted, but not queued for USER: FOLDER: reason".
[[nodiscard]] std::string NotQueuedText(const QueueOutcome& queue);
