/*
 * Runs the dialog's picture work (loading a chosen file, loading the input for the pane,
 * previewing a conversion, converting) on a thread pool of its own, with each continuation back on
 * the controller's thread. Every start goes through StartWork, which takes a new generation
 * number. A finished watcher whose number is no longer the latest drops its result, so only the
 * newest request reaches its continuation and clears the busy state. Workers get copies of the
 * options and shared pointers to the pixels, so one still running after Forget keeps what it reads
 * alive. Refresh chains Load and then a preview, each a request of its own.
 */
#include "app/picture_controller.h"

#include <exception>
#include <new>
#include <utility>

#include <QFile>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "app/options_form.h"
#include "app/preview_wnd.h"
#include "app/work_stages.h"
#include "convert/convert_image.h"
#include "convert/input_picture.h"
#include "convert/picture_format.h"
#include "convert/picture_load.h"
#include "image/image_object.h"
#include "image/picture_info.h"
#include "image/picture_source.h"

namespace {

// QFile::encodeName gives the local 8-bit file-name encoding, so the std::string opens the file
// the QString names.
std::string NativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace

CPictureController::CPictureController(CPreviewWnd& pane, const COptionsForm& form, IWorkStages* stages,
                                       QObject* pParent)
    : QObject(pParent), m_pane(pane), m_form(form), m_pStages(stages)
{
}

CPictureController::~CPictureController()
{
    // A watcher that still fires after this sees a newer generation and drops its result. The wait
    // keeps workers from running past the pool's owner.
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
        // One thread per core that Qt reports.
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

QString CPictureController::SizeText() const
{
    return QString::fromStdString(SizeLabel(m_nPictureWidth, m_nPictureHeight, m_form.ChosenBox()));
}

void CPictureController::LoadFile(const QString& path, bool chooseSize, std::function<void(ChosenPicture)> then)
{
    const std::string native = NativePath(path);
    const ConvertOptions options = m_form.Options();
    const SizeChoice current = m_form.ChosenSize();
    const SizeChoice lastFit = m_form.LastFitSize();
    // Shared by the worker and the continuation. It starts at the form's size, so pixels load at
    // that size when chooseSize is false or the header is not read.
    auto chosen = std::make_shared<ChosenPicture>();
    chosen->size = current;
    StartWork(
        tr("Loading\u2026"), true,
        [native, options, current, lastFit, chooseSize, chosen] {
            const int type = InputTypeFromPath(native);
            // A path of no known type is refused before anything is opened.
            if (type == kFileTypeNone) {
                chosen->picture = Failure{Refusal::kUnknownType, {}};
                return;
            }
            // One open: the header for the size, then the pixels, through one descriptor.
            CPictureSource source(native);
            ConvertOptions at = options;
            if (source.IsOpen()) {
                const SourceHeader header = ReadSourceHeader(source, type);
                // With the header unread, width and height stay 0 and `at` keeps the form's fit
                // box.
                if (header.read) {
                    chosen->width = header.info.displayWidth;
                    chosen->height = header.info.displayHeight;
                    if (chooseSize)
                        chosen->size =
                            SizeForChosenPicture(chosen->width, chosen->height, current, lastFit, options.depth);
                    // The fit box follows the size picked, so the pixels match chosen->size.
                    at.fit = BoxOf(chosen->size);
                }
            }
            chosen->picture = LoadPictureFor(source, type, at);
        },
        [chosen, then = std::move(then)](bool outOfMemory) {
            // An allocation failure replaces whatever the worker stored.
            if (outOfMemory)
                chosen->picture = Failure{Refusal::kOutOfMemory, {}};
            then(std::move(*chosen));
        });
}

void CPictureController::Take(const QString& path, std::unique_ptr<CImageObject> picture, int width, int height)
{
    // The old pixels leave the pane before the new ones are kept.
    Forget();
    m_pImage = std::move(picture);
    m_strInput = path;
    m_strLoadedFile = path;
    m_nPictureWidth = width;
    m_nPictureHeight = height;
}

void CPictureController::Load(bool supersedable, WorkThen then)
{
    // Already loaded from this input: no work starts, and `then` runs at once on this thread.
    if (m_pImage && m_strLoadedFile == m_strInput) {
        then(std::nullopt);
        return;
    }
    // The picture goes into m_pImage, which the pane must not show meanwhile.
    Forget();
    const QString inputFile = m_strInput;
    const std::string input = NativePath(inputFile);
    const ConvertOptions options = m_form.Options();
    // Empty until the worker stores its result. If the worker throws, it stays empty, but then
    // only the out-of-memory branch runs, so the dereferences below always meet a value.
    auto loaded = std::make_shared<std::optional<Result<std::unique_ptr<CImageObject>>>>();
    StartWork(
        tr("Loading\u2026"), supersedable, [input, options, loaded] { *loaded = LoadPictureFor(input, options); },
        [this, inputFile, loaded, then = std::move(then)](bool outOfMemory) {
            if (outOfMemory) {
                then(Failure{Refusal::kOutOfMemory, {}});
                return;
            }
            // A false Result carries the failure that Error() hands on.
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
    // Keeping the pan only means something when pixels were loaded before this refresh.
    keepPan = keepPan && m_pImage;
    // Lets callers pass an empty `then`.
    const auto answer = [then = std::move(then)](const std::optional<Failure>& refusal) {
        if (then)
            then(refusal);
    };
    Load(true, [this, convert, keepPan, answer](const std::optional<Failure>& refusal) {
        if (refusal) {
            // The pane is cleared so it no longer shows the previous input.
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
        // A second request with its own generation: if a newer one starts between the load and the
        // preview, the preview is never started.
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

void CPictureController::Convert(const PlannedPicture& picture, const RunSettings& settings,
                                 std::function<void(const PictureOutcome&)> then)
{
    auto outcome = std::make_shared<PictureOutcome>();
    // Not supersedable, so TakesChoice is false while it runs. The worker dereferences m_pImage,
    // so the pixels must already be loaded, as through Load.
    StartWork(
        tr("Converting\u2026"), false,
        [image = m_pImage, picture, settings, outcome] { *outcome = RunPictureFrom(picture, *image, settings); },
        [picture, outcome, then = std::move(then)](bool outOfMemory) {
            // The outcome is rebuilt so that nothing partial from the worker is reported.
            if (outOfMemory) {
                *outcome = PictureOutcome{};
                outcome->path = picture.input;
                outcome->failure = Failure{Refusal::kOutOfMemory, {}};
            }
            then(*outcome);
        });
}

void CPictureController::ShowPicture(std::shared_ptr<const CImageObject> picture, bool keepPan)
{
    // ReplaceImage keeps the offsets only when the new picture has the old one's size.
    if (keepPan)
        m_pane.ReplaceImage(std::move(picture));
    else
        m_pane.SetImage(std::move(picture));
}

void CPictureController::StartWork(const QString& text, bool supersedable, std::function<void()> work,
                                   std::function<void(bool outOfMemory)> then)
{
    // The flag recorded here is what TakesChoice reads.
    const std::uint64_t generation = ++m_nWorkGeneration;
    m_bWorkSupersedable = supersedable;
    SetBusy(true, text);
    // Written by the worker before its future finishes, read here after: the future orders them.
    auto failure = std::make_shared<std::exception_ptr>();
    // Parented to the controller and deleted from its own slot once it has fired.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, failure, then = std::move(then)] {
                watcher->deleteLater();
                // A newer request owns the busy state and the pane; this result is stale.
                if (generation != m_nWorkGeneration)
                    return;
                // Only the latest request clears the busy state.
                SetBusy(false, {});
                bool outOfMemory = false;
                if (*failure) {
                    // Only an allocation is expected to fail; anything else goes on up, as it
                    // would have on this thread.
                    try {
                        // Any exception other than std::bad_alloc propagates out of this slot.
                        std::rethrow_exception(*failure);
                    } catch (const std::bad_alloc&) {
                        outOfMemory = true;
                    }
                }
                then(outOfMemory);
            });
    // The worker captures the stages pointer, not `this`.
    watcher->setFuture(QtConcurrent::run(&Pool(), [stages = m_pStages, work = std::move(work), failure] {
        // Nothing may leave a worker's function; the continuation decides what a failure means.
        try {
            // Inside the try, so a throw from BeforeStage is reported like one from the work.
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
    // With nothing running, the generation is left as it is.
    if (!m_bBusy)
        return;
    // The watcher of the older work finds itself outdated and drops its result.
    ++m_nWorkGeneration;
    // The older worker may still run; only its result is dropped.
    SetBusy(false, {});
}

void CPictureController::Occupy(const QString& text)
{
    // Any work still running loses its result, and TakesChoice stays false until Release.
    ++m_nWorkGeneration;
    m_bWorkSupersedable = false;
    SetBusy(true, text);
}

void CPictureController::Release()
{
    // The generation is not bumped here.
    SetBusy(false, {});
}

void CPictureController::SetBusy(bool busy, const QString& text)
{
    // One piece of work following another says what is being done now.
    m_pane.SetBusyText(busy ? text : QString());
    // The text always changes, but the signal fires only on a change of state. For example, Occupy
    // while a load runs replaces "Loading…" with its own text and emits nothing.
    if (busy == m_bBusy)
        return;
    m_bBusy = busy;
    emit busyChanged(busy);
}
