#include "app/preview_wnd.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/window_class.h"
#include "image/image_object.h"

namespace {

constexpr const char* kPreviewWndClass = "PreviewWnd";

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

QWidget* CreatePreviewWnd(QWidget* parent)
{
    return new CAutoPreviewWnd(parent);
}

}  // namespace

CPreviewWnd::CPreviewWnd(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(false);
}

CPreviewWnd::~CPreviewWnd()
{
    picture = nullptr;
}

void CPreviewWnd::SetImage(CImageObject* newPicture)
{
    picture = newPicture;
    screenImage.Forget();
    if (picture) {
        const QRect client = contentsRect();
        offsetX = CentreOffset(client.width(), picture->GetWidth());
        offsetY = CentreOffset(client.height(), picture->GetHeight());
    }
    update();
}

void CPreviewWnd::ReplaceImage(CImageObject* newPicture)
{
    const bool sameSize = picture && newPicture && picture->GetWidth() == newPicture->GetWidth() &&
                          picture->GetHeight() == newPicture->GetHeight();
    if (!sameSize) {
        SetImage(newPicture);
        return;
    }
    picture = newPicture;
    screenImage.Forget();
    update();
}

void CPreviewWnd::SetBusyText(const QString& text)
{
    busyText = text;
    update();
}

void CPreviewWnd::paintEvent(QPaintEvent* event)
{
    OnPaint(event);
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
    if (!busyText.isEmpty()) {
        // The pane's own background while it waits: what was shown before may be gone.
        QPainter painter(this);
        const QRect client = contentsRect();
        painter.fillRect(client, palette().window());
        painter.setPen(palette().windowText().color());
        painter.drawText(client, Qt::AlignCenter | Qt::TextWordWrap, busyText);
        return;
    }
    if (!picture)
        return;
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.setClipRect(client);
    painter.translate(client.topLeft());
    // The engine unpacks the picture for the screen once; Draw then only places it.
    CQtDeviceContext dc(&painter, &screenImage.Get(*picture));
    if (const CPalette* palette = picture->GetPalette()) {
        dc.SelectPalette(palette);
        dc.RealizePalette();
    }
    (void)picture->Draw(&dc, offsetX, offsetY, -1, -1, 0, 0);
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

bool RegisterPreviewWndClass()
{
    if (const WindowFactory registered = FindWindowClass(kPreviewWndClass))
        return registered == &CreatePreviewWnd;
    return RegisterWindowClass(kPreviewWndClass, &CreatePreviewWnd) != 0;
}
