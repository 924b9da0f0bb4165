#include "app/picture_controller.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include <QFile>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "app/options_form.h"
#include "app/preview_wnd.h"
#include "app/work_stages.h"
#include "convert/atomic_file.h"
#include "convert/convert_image.h"
#include "convert/palm_database.h"
#include "convert/picture_load.h"
#include "image/image_object.h"
#include "image/picture_info.h"

namespace {

std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Converts `picture` and writes the database over `output`; nothing when written, else
// the failure (a write's system reason as its detail).
std::optional<Failure> WriteDatabase(const CImageObject& picture, const ConvertOptions& options,
                                     const std::string& output, bool& storedUncompressed)
{
    Result<std::vector<std::uint8_t>> bytes = ConvertPicture(picture, options, DatabaseTimeNow());
    if (!bytes)
        return bytes.Error();
    storedUncompressed = StoredUncompressed(bytes.Value(), options);
    const AtomicWriteResult written = WriteFileReplacing(output, bytes.Value().data(), bytes.Value().size());
    if (!written.Written())
        return Failure{Refusal::kWriteFailed, written.Reason()};
    return std::nullopt;
}

}  // namespace

CPictureController::CPictureController(CPreviewWnd& pane, const COptionsForm& form, IWorkStages* stages,
                                       QObject* pParent)
    : QObject(pParent), m_pane(pane), m_form(form), m_pStages(stages)
{
}

CPictureController::~CPictureController()
{
    ++m_nWorkGeneration;
    if (m_pWorkPool)
        m_pWorkPool->waitForDone();
}

QThreadPool& CPictureController::Pool()
{
    // Every core, as the tool's -j does, on a pool of the dialog's own: Qt's painting hands
    // work to the global pool and waits for it, and must not queue behind the pictures.
    if (!m_pWorkPool) {
        m_pWorkPool = std::make_unique<QThreadPool>();
        m_pWorkPool->setMaxThreadCount(QThread::idealThreadCount());
    }
    return *m_pWorkPool;
}

void CPictureController::SetInput(const QString& path)
{
    m_strInput = path;
}

void CPictureController::Forget()
{
    if (m_pImage && m_pane.GetImage() == m_pImage.get())
        m_pane.SetImage(nullptr);
    m_pImage.reset();
}

void CPictureController::ReadSize()
{
    PictureInfo info;
    if (ReadPictureInfo(NativePath(m_strInput), info) == 0)
        info = {};
    m_nPictureWidth = info.displayWidth;
    m_nPictureHeight = info.displayHeight;
}

QString CPictureController::SizeText() const
{
    return QString::fromStdString(SizeLabel(m_nPictureWidth, m_nPictureHeight, m_form.ChosenBox()));
}

void CPictureController::LoadFile(const QString& path,
                                  std::function<void(Result<std::unique_ptr<CImageObject>>)> then)
{
    const std::string native = NativePath(path);
    const ConvertOptions options = m_form.Options();
    auto loaded = std::make_shared<std::optional<Result<std::unique_ptr<CImageObject>>>>();
    StartWork(
        tr("Loading\u2026"), true, [native, options, loaded] { *loaded = LoadPictureFor(native, options); },
        [loaded, then = std::move(then)](bool outOfMemory) {
            if (outOfMemory)
                *loaded = Failure{Refusal::kOutOfMemory, {}};
            then(std::move(**loaded));
        });
}

void CPictureController::Take(const QString& path, std::unique_ptr<CImageObject> picture)
{
    Forget();
    m_pImage = std::move(picture);
    m_strInput = path;
    m_strLoadedFile = path;
}

void CPictureController::Load(bool supersedable, WorkThen then)
{
    if (m_pImage && m_strLoadedFile == m_strInput) {
        then(std::nullopt);
        return;
    }
    // The picture goes into m_pImage, which the pane must not show meanwhile.
    Forget();
    const QString inputFile = m_strInput;
    const std::string input = NativePath(inputFile);
    const ConvertOptions options = m_form.Options();
    auto loaded = std::make_shared<std::optional<Result<std::unique_ptr<CImageObject>>>>();
    StartWork(
        tr("Loading\u2026"), supersedable, [input, options, loaded] { *loaded = LoadPictureFor(input, options); },
        [this, inputFile, loaded, then = std::move(then)](bool outOfMemory) {
            if (outOfMemory) {
                then(Failure{Refusal::kOutOfMemory, {}});
                return;
            }
            if (!**loaded) {
                then((*loaded)->Error());
                return;
            }
            m_pImage = std::move((*loaded)->Value());
            m_strLoadedFile = inputFile;
            then(std::nullopt);
        });
}

void CPictureController::Refresh(bool convert, bool keepPan, WorkThen then)
{
    keepPan = keepPan && m_pImage;
    const auto answer = [then = std::move(then)](const std::optional<Failure>& refusal) {
        if (then)
            then(refusal);
    };
    Load(true, [this, convert, keepPan, answer](const std::optional<Failure>& refusal) {
        if (refusal) {
            ShowPicture(nullptr, keepPan);
            m_bPreviewShown = false;
            answer(refusal);
            return;
        }
        if (!convert) {
            ShowPicture(m_pImage, keepPan);
            m_bPreviewShown = false;
            answer(std::nullopt);
            return;
        }
        auto preview = std::make_shared<std::unique_ptr<CImageObject>>();
        StartWork(
            tr("Previewing\u2026"), true,
            [image = m_pImage, options = m_form.Options(), preview] { *preview = ConvertToPreview(*image, options); },
            [this, keepPan, preview, answer](bool outOfMemory) {
                if (outOfMemory) {
                    answer(Failure{Refusal::kOutOfMemory, {}});
                    return;
                }
                // The pane takes the new preview, and frees the old one as it does.
                m_bPreviewShown = *preview != nullptr;
                ShowPicture(std::move(*preview), keepPan);
                answer(std::nullopt);
            });
    });
}

void CPictureController::Convert(const ConvertOptions& options, const std::string& output,
                                 std::function<void(const std::optional<Failure>&, bool storedUncompressed)> then)
{
    struct Written {
        std::optional<Failure> failure;
        bool storedUncompressed = false;
    };
    auto written = std::make_shared<Written>();
    StartWork(
        tr("Converting\u2026"), false,
        [image = m_pImage, options, output, written] {
            written->failure = WriteDatabase(*image, options, output, written->storedUncompressed);
        },
        [written, then = std::move(then)](bool outOfMemory) {
            if (outOfMemory)
                written->failure = Failure{Refusal::kOutOfMemory, {}};
            then(written->failure, written->storedUncompressed);
        });
}

void CPictureController::ShowPicture(std::shared_ptr<const CImageObject> picture, bool keepPan)
{
    if (keepPan)
        m_pane.ReplaceImage(std::move(picture));
    else
        m_pane.SetImage(std::move(picture));
}

void CPictureController::StartWork(const QString& text, bool supersedable, std::function<void()> work,
                                   std::function<void(bool outOfMemory)> then)
{
    const std::uint64_t generation = ++m_nWorkGeneration;
    m_bWorkSupersedable = supersedable;
    SetBusy(true, text);
    // Written by the worker before its future finishes, read here after: the future orders them.
    auto failure = std::make_shared<std::exception_ptr>();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, failure, then = std::move(then)] {
                watcher->deleteLater();
                // A newer request owns the busy state and the pane; this result is stale.
                if (generation != m_nWorkGeneration)
                    return;
                SetBusy(false, {});
                bool outOfMemory = false;
                if (*failure) {
                    // Only an allocation is expected to fail; anything else goes on up, as it
                    // would have on this thread.
                    try {
                        std::rethrow_exception(*failure);
                    } catch (const std::bad_alloc&) {
                        outOfMemory = true;
                    }
                }
                then(outOfMemory);
            });
    watcher->setFuture(QtConcurrent::run(&Pool(), [stages = m_pStages, work = std::move(work), failure] {
        // Nothing may leave a worker's function; the continuation decides what a failure means.
        try {
            if (stages)
                stages->BeforeStage();
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
    }));
}

void CPictureController::Supersede()
{
    if (!m_bBusy)
        return;
    // The watcher of the older work finds itself outdated and drops its result.
    ++m_nWorkGeneration;
    SetBusy(false, {});
}

void CPictureController::Occupy(const QString& text)
{
    ++m_nWorkGeneration;
    m_bWorkSupersedable = false;
    SetBusy(true, text);
}

void CPictureController::Release()
{
    SetBusy(false, {});
}

void CPictureController::SetBusy(bool busy, const QString& text)
{
    // One piece of work following another says what is being done now.
    m_pane.SetBusyText(busy ? text : QString());
    if (busy == m_bBusy)
        return;
    m_bBusy = busy;
    emit busyChanged(busy);
}
