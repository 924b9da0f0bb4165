#pragma once

#include <memory>

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QString>

#include "app/screen_image.h"

class CImageObject;
class QPainter;

// How the pane shows its picture: each pixel as one screen pixel, in its own colours; or as
// the handheld will, each pixel a square block of `zoom` screen pixels (no smoothing), its
// gray laid on the tone of a handheld's screen (white is that light greenish gray).
enum class PaneLook { kTruePixels, kHandheld };
constexpr int kMaxHandheldZoom = 3;

// The preview pane: one picture, painted from the engine's RGB32 export, centred, panned by
// dragging with the left button along an axis where it is larger than the pane, and never
// leaving a gap at either edge of such an axis. In the true-pixel look the pane paints
// nothing but the picture: around a smaller picture the dialog shows through; in the
// handheld look the whole pane is the handheld's screen. The look is chosen in the pane's
// context menu, or with the keys 0 (true pixels) and 1 to 3 (the handheld at that zoom) while
// it has the focus, which its border shows in the highlight colour.
class CPreviewWnd : public QFrame {
    Q_OBJECT

public:
    explicit CPreviewWnd(QWidget* parent = nullptr);
    ~CPreviewWnd() override;

    // The look, and for the handheld one the zoom (clamped to 1..kMaxHandheldZoom); the
    // picture is centred again.
    void SetLook(PaneLook look, int zoom = 1);
    [[nodiscard]] PaneLook GetLook() const { return look; }
    [[nodiscard]] int GetZoom() const { return look == PaneLook::kHandheld ? zoom : 1; }
    // The colour a gray (0 black .. 255 white) of the picture takes in the handheld look.
    [[nodiscard]] static QRgb HandheldColour(int gray);

    // Shows `picture` centred, or nothing for null. The pane holds it while it shows it, so
    // that nothing it paints can go away under it; whoever changes it calls this again.
    void SetImage(std::shared_ptr<const CImageObject> picture);
    // The same, but a picture of the size of the one shown keeps the pan position, so that a
    // refreshed preview stays where the person had moved it.
    void ReplaceImage(std::shared_ptr<const CImageObject> picture);
    [[nodiscard]] const CImageObject* GetImage() const { return picture.get(); }
    // A short text shown over the pane while work is under way ("Loading…"); empty for none.
    void SetBusyText(const QString& text);
    [[nodiscard]] const QString& GetBusyText() const { return busyText; }
    // A short note shown in the pane while it has no picture and no work is under way; empty
    // for none.
    void SetNoteText(const QString& text);
    [[nodiscard]] const QString& GetNoteText() const { return noteText; }
    // A one-line notice laid over the top of the picture shown now (the switch to a fit
    // size); the next picture or preview takes it away. Empty for none.
    void SetBannerText(const QString& text);
    [[nodiscard]] const QString& GetBannerText() const { return bannerText; }
    // Where the picture's top-left corner lies in the client area (inside the border).
    [[nodiscard]] QPoint GetOffset() const { return QPoint(offsetX, offsetY); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A pane that grows or shrinks centres a picture it now holds whole along an axis, and
    // keeps a larger one covering it along the others.
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // The second press of a double click starts no drag.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The picture's size on the screen in the current look.
    [[nodiscard]] QSize ShownSize() const;
    void CentrePicture();
    void PaintTruePixels(QPainter& painter, const QRect& client);
    void PaintHandheld(QPainter& painter, const QRect& client);
    void PaintFocusMark(QPainter& painter, const QRect& client);
    void AddLookAction(const QString& text, const char* name, Qt::Key key, PaneLook newLook, int newZoom);
    void CheckLookAction();
    void OnPaint(QPaintEvent* event);
    void OnLButtonDown(QPoint point);
    void OnLButtonUp();
    void OnMouseMove(QPoint point);
    // Client coordinates of a mouse position.
    [[nodiscard]] QPoint ToClient(const QPointF& position) const;

    std::shared_ptr<const CImageObject> picture;
    bool dragging = false;
    int lastMouseX = 0;
    int lastMouseY = 0;
    int offsetX = 0;
    int offsetY = 0;
    CScreenImageCache screenImage;
    PaneLook look = PaneLook::kTruePixels;
    int zoom = 1;
    QImage handheldImage;  // the picture in the handheld's tones, one pixel a pixel; null until painted
    QString busyText;
    QString noteText;
    QString bannerText;
};
