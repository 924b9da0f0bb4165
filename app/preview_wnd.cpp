#include "app/preview_wnd.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QActionGroup>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "image/image_object.h"

namespace {

// Centres `picture` pixels in `client` pixels; an odd pixel left over falls right or below.
int CentreOffset(int client, int picture)
{
    return (client - picture) / 2;
}

// Keeps a panning axis's picture covering the pane: the offset stays in [client - picture, 0].
int ClampOffset(int offset, int client, int picture)
{
    if (offset < client - picture)
        offset = client - picture;
    if (offset > 0)
        offset = 0;
    return offset;
}

// A handheld's screen: white is a light greenish gray, black a dark olive ink.
constexpr QRgb kHandheldPaper = qRgb(0xC6, 0xCE, 0xB4);
constexpr QRgb kHandheldInk = qRgb(0x1E, 0x24, 0x1A);

// `from` .. `to` as `gray` runs 0 .. 255, rounded.
int Blend(int from, int to, int gray)
{
    return from + ((to - from) * gray + (to > from ? 127 : -127)) / 255;
}

}  // namespace

CPreviewWnd::CPreviewWnd(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(false);
    // The pane takes the focus (by Tab or a click) so that its keys work and its menu opens
    // from the keyboard; it shows it with its mark.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Preview"));
    setAccessibleDescription(tr("The picture as it will be converted. Its menu, or the keys 0 to 3, "
                                "show it at its true pixels or as on the handheld at 1x, 2x or 3x."));
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    AddLookAction(tr("&True Pixels"), "lookTruePixels", Qt::Key_0, PaneLook::kTruePixels, 1);
    AddLookAction(tr("As on the Handheld, &1x"), "lookHandheld1", Qt::Key_1, PaneLook::kHandheld, 1);
    AddLookAction(tr("As on the Handheld, &2x"), "lookHandheld2", Qt::Key_2, PaneLook::kHandheld, 2);
    AddLookAction(tr("As on the Handheld, &3x"), "lookHandheld3", Qt::Key_3, PaneLook::kHandheld, 3);
    for (QAction* action : actions())
        group->addAction(action);
    CheckLookAction();
}

CPreviewWnd::~CPreviewWnd() = default;

void CPreviewWnd::AddLookAction(const QString& text, const char* name, Qt::Key key, PaneLook newLook, int newZoom)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, [this, newLook, newZoom] { SetLook(newLook, newZoom); });
    addAction(action);
}

void CPreviewWnd::CheckLookAction()
{
    const QString name = look == PaneLook::kTruePixels ? QStringLiteral("lookTruePixels")
                                                       : QStringLiteral("lookHandheld%1").arg(zoom);
    for (QAction* action : actions())
        action->setChecked(action->objectName() == name);
}

QRgb CPreviewWnd::HandheldColour(int gray)
{
    gray = std::clamp(gray, 0, 255);
    return qRgb(Blend(qRed(kHandheldInk), qRed(kHandheldPaper), gray),
                Blend(qGreen(kHandheldInk), qGreen(kHandheldPaper), gray),
                Blend(qBlue(kHandheldInk), qBlue(kHandheldPaper), gray));
}

void CPreviewWnd::SetLook(PaneLook newLook, int newZoom)
{
    look = newLook;
    zoom = newLook == PaneLook::kHandheld ? std::clamp(newZoom, 1, kMaxHandheldZoom) : 1;
    CheckLookAction();
    CentrePicture();
    update();
}

QSize CPreviewWnd::ShownSize() const
{
    if (!picture)
        return {};
    return QSize(picture->GetWidth() * GetZoom(), picture->GetHeight() * GetZoom());
}

void CPreviewWnd::CentrePicture()
{
    if (!picture)
        return;
    const QRect client = contentsRect();
    const QSize shown = ShownSize();
    offsetX = CentreOffset(client.width(), shown.width());
    offsetY = CentreOffset(client.height(), shown.height());
}

void CPreviewWnd::SetImage(std::shared_ptr<const CImageObject> newPicture)
{
    picture = std::move(newPicture);
    bannerText.clear();
    screenImage.Forget();
    handheldImage = QImage();
    CentrePicture();
    update();
}

void CPreviewWnd::ReplaceImage(std::shared_ptr<const CImageObject> newPicture)
{
    const bool sameSize = picture && newPicture && picture->GetWidth() == newPicture->GetWidth() &&
                          picture->GetHeight() == newPicture->GetHeight();
    if (!sameSize) {
        SetImage(std::move(newPicture));
        return;
    }
    picture = std::move(newPicture);
    bannerText.clear();
    screenImage.Forget();
    handheldImage = QImage();
    update();
}

void CPreviewWnd::SetBusyText(const QString& text)
{
    busyText = text;
    update();
}

void CPreviewWnd::SetNoteText(const QString& text)
{
    noteText = text;
    update();
}

void CPreviewWnd::SetBannerText(const QString& text)
{
    bannerText = text;
    update();
}

void CPreviewWnd::paintEvent(QPaintEvent* event)
{
    OnPaint(event);
}

void CPreviewWnd::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (!picture)
        return;
    const QRect client = contentsRect();
    const auto settle = [](int offset, int clientSide, int pictureSide) {
        return clientSide >= pictureSide ? CentreOffset(clientSide, pictureSide)
                                         : ClampOffset(offset, clientSide, pictureSide);
    };
    const QSize shown = ShownSize();
    offsetX = settle(offsetX, client.width(), shown.width());
    offsetY = settle(offsetY, client.height(), shown.height());
}

void CPreviewWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(ToClient(event->position()));
}

void CPreviewWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp();
}

void CPreviewWnd::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(ToClient(event->position()));
}

void CPreviewWnd::mouseDoubleClickEvent(QMouseEvent*)
{
}

void CPreviewWnd::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    update();
}

void CPreviewWnd::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    update();
}

void CPreviewWnd::OnPaint(QPaintEvent* event)
{
    QFrame::paintEvent(event);  // the border
    QPainter painter(this);
    const QRect client = contentsRect();
    const QString text = !busyText.isEmpty() ? busyText : picture ? QString() : noteText;
    if (!text.isEmpty()) {
        // The pane's own background while it waits: what was shown before may be gone.
        painter.fillRect(client, palette().window());
        painter.setPen(palette().windowText().color());
        painter.drawText(client, Qt::AlignCenter | Qt::TextWordWrap, text);
    } else if (look == PaneLook::kHandheld) {
        PaintHandheld(painter, client);
    } else {
        PaintTruePixels(painter, client);
    }
    if (text.isEmpty() && picture && !bannerText.isEmpty()) {
        // Over the picture, on the pane's own colour, so that it reads on any picture.
        const QRect room = client.adjusted(4, 2, -4, 0);
        const QRect needed =
            painter.fontMetrics().boundingRect(room, Qt::AlignHCenter | Qt::TextWordWrap, bannerText);
        QColor band = palette().window().color();
        band.setAlpha(225);
        painter.fillRect(QRect(client.left(), client.top(), client.width(), needed.height() + 4), band);
        painter.setPen(palette().windowText().color());
        painter.drawText(room, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, bannerText);
    }
    PaintFocusMark(painter, client);
}

void CPreviewWnd::PaintTruePixels(QPainter& painter, const QRect& client)
{
    if (!picture)
        return;
    const QImage& screen = screenImage.Get(*picture);
    if (screen.isNull())
        return;
    // Only the part of the picture that lies in the client area is copied: a large picture
    // being dragged costs what the pane shows, not what the picture holds.
    const QRect shown = QRect(client.topLeft() + QPoint(offsetX, offsetY), screen.size()) & client;
    if (shown.isEmpty())
        return;
    painter.drawImage(shown.topLeft(), screen, shown.translated(-client.topLeft() - QPoint(offsetX, offsetY)));
}

void CPreviewWnd::PaintHandheld(QPainter& painter, const QRect& client)
{
    painter.fillRect(client, QColor(kHandheldPaper));
    if (!picture)
        return;
    if (handheldImage.isNull()) {
        const QImage& screen = screenImage.Get(*picture);
        if (screen.isNull())
            return;
        QRgb tones[256];
        for (int gray = 0; gray < 256; ++gray)
            tones[gray] = HandheldColour(gray);
        handheldImage = QImage(screen.size(), QImage::Format_RGB32);
        if (handheldImage.isNull())
            return;
        for (int y = 0; y < screen.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            auto* to = reinterpret_cast<QRgb*>(handheldImage.scanLine(y));
            for (int x = 0; x < screen.width(); ++x)
                to[x] = tones[qGray(from[x])];
        }
    }
    // Only the picture's pixels that show are drawn, each as a block: a large picture at 3x
    // costs what the pane shows. Without smooth transformation QPainter repeats pixels.
    const QPoint origin = client.topLeft() + QPoint(offsetX, offsetY);
    const QRect target = QRect(origin, ShownSize()) & client;
    if (target.isEmpty())
        return;
    const int left = (target.left() - origin.x()) / zoom;
    const int top = (target.top() - origin.y()) / zoom;
    const int right = (target.right() - origin.x()) / zoom;
    const int bottom = (target.bottom() - origin.y()) / zoom;
    const QRect source(left, top, right - left + 1, bottom - top + 1);
    painter.save();
    painter.setClipRect(client);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(origin + QPoint(left * zoom, top * zoom), source.size() * zoom), handheldImage, source);
    painter.restore();
}

void CPreviewWnd::PaintFocusMark(QPainter& painter, const QRect& client)
{
    if (!hasFocus())
        return;
    // The border takes the highlight, as a focused entry field's does; the picture keeps
    // every pixel. A pane without a border marks its outermost pixels instead.
    const QRect outer = frameWidth() > 0 ? rect() : client;
    painter.setClipping(false);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 0));
    painter.setBrush(Qt::NoBrush);
    for (int inset = 0; inset < std::max(frameWidth(), 1); ++inset)
        painter.drawRect(outer.adjusted(inset, inset, -inset - 1, -inset - 1));
}

void CPreviewWnd::OnLButtonDown(QPoint point)
{
    lastMouseX = point.x();
    lastMouseY = point.y();
    dragging = true;
}

void CPreviewWnd::OnLButtonUp()
{
    dragging = false;
}

void CPreviewWnd::OnMouseMove(QPoint point)
{
    if (!dragging || !picture)
        return;
    const QRect client = contentsRect();
    const int width = ShownSize().width();
    const int height = ShownSize().height();
    const bool panX = client.width() < width;
    const bool panY = client.height() < height;
    const int dx = panX ? point.x() - lastMouseX : 0;
    const int dy = panY ? point.y() - lastMouseY : 0;
    if (dx != 0 || dy != 0) {
        if (panX)
            offsetX = ClampOffset(offsetX + dx, client.width(), width);
        if (panY)
            offsetY = ClampOffset(offsetY + dy, client.height(), height);
        update();
    }
    // The remembered position follows the mouse even past a limit, so the picture comes
    // back as soon as the mouse turns.
    if (panX)
        lastMouseX = point.x();
    if (panY)
        lastMouseY = point.y();
}

QPoint CPreviewWnd::ToClient(const QPointF& position) const
{
    return position.toPoint() - contentsRect().topLeft();
}
