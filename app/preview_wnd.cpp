#include "app/preview_wnd.h"

#include <utility>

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

}  // namespace

CPreviewWnd::CPreviewWnd(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(false);
}

CPreviewWnd::~CPreviewWnd() = default;

void CPreviewWnd::SetImage(std::shared_ptr<const CImageObject> newPicture)
{
    picture = std::move(newPicture);
    bannerText.clear();
    screenImage.Forget();
    if (picture) {
        const QRect client = contentsRect();
        offsetX = CentreOffset(client.width(), picture->GetWidth());
        offsetY = CentreOffset(client.height(), picture->GetHeight());
    }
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
    offsetX = settle(offsetX, client.width(), picture->GetWidth());
    offsetY = settle(offsetY, client.height(), picture->GetHeight());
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

void CPreviewWnd::OnPaint(QPaintEvent* event)
{
    QFrame::paintEvent(event);  // the border
    const QString text = !busyText.isEmpty() ? busyText : picture ? QString() : noteText;
    if (!text.isEmpty()) {
        // The pane's own background while it waits: what was shown before may be gone.
        QPainter painter(this);
        const QRect client = contentsRect();
        painter.fillRect(client, palette().window());
        painter.setPen(palette().windowText().color());
        painter.drawText(client, Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }
    if (!picture)
        return;
    const QImage& screen = screenImage.Get(*picture);
    if (screen.isNull())
        return;
    // Only the part of the picture that lies in the client area is copied: a large picture
    // being dragged costs what the pane shows, not what the picture holds.
    const QRect client = contentsRect();
    const QRect shown = QRect(client.topLeft() + QPoint(offsetX, offsetY), screen.size()) & client;
    if (shown.isEmpty())
        return;
    QPainter painter(this);
    painter.drawImage(shown.topLeft(), screen, shown.translated(-client.topLeft() - QPoint(offsetX, offsetY)));
    if (bannerText.isEmpty())
        return;
    // Over the picture, on the pane's own colour, so that it reads on any picture.
    const QRect room = client.adjusted(4, 2, -4, 0);
    const QRect needed = painter.fontMetrics().boundingRect(room, Qt::AlignHCenter | Qt::TextWordWrap, bannerText);
    QColor band = palette().window().color();
    band.setAlpha(225);
    painter.fillRect(QRect(client.left(), client.top(), client.width(), needed.height() + 4), band);
    painter.setPen(palette().windowText().color());
    painter.drawText(room, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, bannerText);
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
    const int width = picture->GetWidth();
    const int height = picture->GetHeight();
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
