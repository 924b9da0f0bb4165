#pragma once

#include <QWidget>

class QEvent;
class QPaintEvent;

// A frame in the highlight colour drawn over a widget while it has the keyboard focus, for
// widgets that draw no focus mark of their own (the pane). It lies over its parent, lets
// every mouse event through to it, and follows its size.
class CFocusMark : public QWidget {
    Q_OBJECT

public:
    // A child of `target`, which owns it.
    explicit CFocusMark(QWidget& target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget& m_target;
};
