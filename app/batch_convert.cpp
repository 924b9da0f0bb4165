#include "app/batch_convert.h"

#include <memory>
#include <new>
#include <set>

#include <QSet>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "convert/atomic_file.h"
#include "convert/conversion.h"
#include "convert/database_name.h"
#include "convert/file_identity.h"
#include "convert/messages.h"
#include "convert/output_name.h"
#include "convert/palm_database.h"
#include "convert/extension.h"
#include "image/image_object.h"

namespace {

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString FromNative(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString FailureLine(const Failure& failure)
{
    return QString::fromLocal8Bit(FailureText(failure).c_str()).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool Loads(const QString& path)
{
    return TypeFromExtension(FindExtension(NativePath(path))) >= 0;
}

}  // namespace

BatchInputs ExpandBatchInputs(const QStringList& paths)
{
    BatchInputs inputs;
    QSet<QString> seen;
    const auto take = [&inputs, &seen](const QString& path) {
        const QString native = QDir::toNativeSeparators(path);
        if (!seen.contains(QFileInfo(native).absoluteFilePath())) {
            seen.insert(QFileInfo(native).absoluteFilePath());
            inputs.pictures.append(native);
        }
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            if (Loads(path))
                take(path);
            else
                inputs.refused.push_back({QDir::toNativeSeparators(path), FailureLine(Failure{Refusal::kUnknownType, {}})});
            continue;
        }
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            if (Loads(entry.filePath()))
                take(entry.filePath());
            else
                inputs.refused.push_back({QDir::toNativeSeparators(entry.filePath()),
                                          FailureLine(Failure{Refusal::kUnknownType, {}})});
        }
    }
    return inputs;
}

std::vector<BatchPicture> PlanBatch(const QStringList& pictures, const QString& outputFolder,
                                    const std::vector<std::string>& reserved)
{
    CDatabaseNamer namer;
    for (const std::string& name : reserved)
        namer.Reserve(name);
    std::vector<BatchPicture> batch;
    batch.reserve(static_cast<std::size_t>(pictures.size()));
    QSet<QString> outputs;  // in one folder, compared as a memory card's file system does
    for (const QString& input : pictures) {
        const std::string native = NativePath(input);
        BatchPicture picture;
        picture.input = input;
        picture.title = DefaultTitle(native);
        const DatabaseName name = namer.Take(picture.title);
        picture.databaseName = name.name;
        if (name.Renamed())
            picture.renamedNote = RenamedDatabaseNote(name);
        const QString beside = FromNative(DeriveOutputAndTitle(native).output);
        if (outputFolder.isEmpty()) {
            picture.output = beside;
        } else {
            QString fileName = QFileInfo(beside).fileName();
            if (outputs.contains(fileName.toLower()))
                fileName = QString::fromStdString(name.name) + QStringLiteral(".pdb");
            outputs.insert(fileName.toLower());
            picture.output = QDir::toNativeSeparators(QDir(outputFolder).filePath(fileName));
        }
        batch.push_back(std::move(picture));
    }
    return batch;
}

BatchItemResult ConvertBatchPicture(const BatchPicture& picture, const ConvertOptions& options,
                                    const std::atomic<bool>& cancel)
{
    BatchItemResult result;
    if (cancel.load()) {
        result.cancelled = true;
        return result;
    }
    // A worker thread must not let an exception escape; a picture too large for the memory
    // left fails alone.
    try {
        const std::string input = NativePath(picture.input);
        const std::string output = NativePath(picture.output);
        if (SameFile(input, output)) {
            result.reason = QString::fromUtf8(kOutputIsInputText);
            return result;
        }
        const Result<std::unique_ptr<CImageObject>> loaded = LoadPictureFor(input, options);
        if (!loaded) {
            result.reason = FailureLine(loaded.Error());
            return result;
        }
        ConvertOptions titled = options;
        titled.title = picture.title;
        titled.databaseName = picture.databaseName;
        const Result<std::vector<std::uint8_t>> bytes = ConvertPicture(*loaded.Value(), titled, DatabaseTimeNow());
        if (!bytes) {
            result.reason = FailureLine(bytes.Error());
            return result;
        }
        const AtomicWriteResult written = WriteFileReplacing(output, bytes.Value().data(), bytes.Value().size());
        if (!written.Written()) {
            result.reason = FailureLine(Failure{Refusal::kWriteFailed, written.Reason()});
            return result;
        }
        result.written = true;
        result.storedUncompressed = StoredUncompressed(bytes.Value(), titled);
    } catch (const std::bad_alloc&) {
        result.reason = QString::fromUtf8(kOutOfMemoryText);
    }
    return result;
}

QStringList BatchFailureLines(const std::vector<BatchRefusal>& refused, const std::vector<BatchPicture>& batch,
                              const std::vector<BatchItemResult>& results)
{
    QStringList lines;
    for (const BatchRefusal& refusal : refused)
        lines.append(refusal.path + QStringLiteral(": ") + refusal.reason);
    for (std::size_t i = 0; i < results.size() && i < batch.size(); ++i) {
        if (!results[i].written && !results[i].cancelled)
            lines.append(batch[i].input + QStringLiteral(": ") + results[i].reason);
    }
    return lines;
}

qint64 TotalFileBytes(const QStringList& paths)
{
    qint64 total = 0;
    for (const QString& path : paths)
        total += QFileInfo(path).size();
    return total;
}
