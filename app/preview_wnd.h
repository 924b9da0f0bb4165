#pragma once

#include <memory>

#include <QFrame>
#include <QPoint>
#include <QString>

#include "app/screen_image.h"

class CImageObject;

// The preview pane: one picture at its natural size, painted from the engine's RGB32 export,
// centred, panned by dragging with the left button along an axis where it is larger than the
// pane, and never leaving a gap at either edge of such an axis. The pane paints nothing but the picture: around a smaller
// picture the dialog shows through.
class CPreviewWnd : public QFrame {
    Q_OBJECT

public:
    explicit CPreviewWnd(QWidget* parent = nullptr);
    ~CPreviewWnd() override;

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

private:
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
    QString busyText;
    QString noteText;
    QString bannerText;
};
