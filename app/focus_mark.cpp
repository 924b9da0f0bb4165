/*
 * Draws a highlight-coloured frame as a child widget laid over its target, shown only while the
 * target has the keyboard focus. The constructor installs the mark as an event filter on the
 * target; focus changes toggle its visibility and raise it above the target's other children, and
 * resizes copy the target's rectangle.
 */
#include "app/focus_mark.h"

#include <QEvent>
#include <QPainter>
#include <QPen>

namespace {

// Wide enough to be seen beside the pane's one-pixel frame.
constexpr int kMarkWidth = 2;

}  // namespace

CFocusMark::CFocusMark(QWidget& target) : QWidget(&target), m_target(target)
{
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Matches the target's current size and focus now, since the filter only reacts to later
    // events.
    setGeometry(target.rect());
    setVisible(target.hasFocus());
    target.installEventFilter(this);
}

bool CFocusMark::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            setVisible(m_target.hasFocus());
            // Raising keeps children added to the target after the mark from covering it.
            raise();
            break;
        case QEvent::Resize:
            setGeometry(m_target.rect());
            break;
        default:
            break;
        }
    }
    // The event is never consumed, so the target still handles its own focus and resize.
    return QWidget::eventFilter(watched, event);
}

void CFocusMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidth(kMarkWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The pen straddles the path; with width 2 an inset of 1 keeps the whole stroke inside the
    // widget.
    painter.drawRect(rect().adjusted(kMarkWidth / 2, kMarkWidth / 2, -kMarkWidth / 2, -kMarkWidth / 2));
}
